// content_build --manifest FILE --source DIR --out DIR [--signing-key PRIVATE_KEY.pem]
// Without --signing-key, signed assets use the development key of the build this tool was
// built in (<build>/keys), when there is one.
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "ContentBuild.h"

namespace {
// Returns the exit status for a wrong command line, 2, which scripts can tell from 1 for a failed
// build.
int Usage() {
    std::cerr << "usage: content_build --manifest FILE --source DIR --out DIR [--signing-key PRIVATE_KEY.pem]\n";
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    std::string manifest, source, out, key;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string* target = arg == "--manifest"      ? &manifest
                              : arg == "--source"      ? &source
                              : arg == "--out"         ? &out
                              : arg == "--signing-key" ? &key
                                                       : nullptr;
        // Refuses both an unknown option and a known one that stands last with no value after it.
        // When an option is repeated, the last value wins.
        if (!target || i + 1 >= argc) return Usage();
        *target = argv[++i];
    }
    // The key is not tested here because it is optional.
    if (manifest.empty() || source.empty() || out.empty()) return Usage();
    try {
        std::optional<std::filesystem::path> signingKey;
        if (!key.empty()) signingKey = key;
        else signingKey = ContentBuild::DevelopmentKeyBeside("/proc/self/exe");
        auto result = ContentBuild::Build(manifest, source, out, signingKey);
        std::cout << "remote catalogue " << result.remoteCatalogue.string() << "\n"
                  << result.remoteBundles.size() << " remote bundles, " << result.localBundles.size()
                  << " local bundles\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "content_build: " << e.what() << "\n";
        return 1;
    }
}
