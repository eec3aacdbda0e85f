// content_build --manifest FILE --source DIR --out DIR
#include <iostream>
#include <string>
#include <string_view>

#include "ContentBuild.h"

int main(int argc, char** argv) {
    std::string manifest, source, out;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string* target = arg == "--manifest" ? &manifest : arg == "--source" ? &source : arg == "--out" ? &out : nullptr;
        if (!target || i + 1 >= argc) {
            std::cerr << "usage: content_build --manifest FILE --source DIR --out DIR\n";
            return 2;
        }
        *target = argv[++i];
    }
    if (manifest.empty() || source.empty() || out.empty()) {
        std::cerr << "usage: content_build --manifest FILE --source DIR --out DIR\n";
        return 2;
    }
    try {
        auto result = ContentBuild::Build(manifest, source, out);
        std::cout << "remote catalogue " << result.remoteCatalogue.string() << "\n"
                  << result.remoteBundles.size() << " remote bundles, " << result.localBundles.size()
                  << " local bundles\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "content_build: " << e.what() << "\n";
        return 1;
    }
}
