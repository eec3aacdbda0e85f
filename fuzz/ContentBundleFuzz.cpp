// libFuzzer target: the content bundle reader over outside bytes. Every input must open or
// raise BundleFormatException, and every entry it opens must lie inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Content/Bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        auto archive = Engine::BundleArchive::Open(bytes);
        for (const auto& name : archive->Names()) {
            auto view = archive->Find(name);
            if (!view || view->size() > size) std::abort();
        }
    } catch (const Engine::BundleFormatException&) {
    }
    return 0;
}
