// libFuzzer target: the content catalogue reader over outside text. Every input must parse
// or raise CatalogueFormatException; what parses names only plain files and hex hashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Content/Catalogue.h"

// The reader alone is fuzzed: the locator, which resolves type names, is not linked.
const System::Type* Engine::FindResourceType(std::string_view) { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto catalogue = Engine::ContentCatalogue::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
        for (const auto& b : catalogue.bundles)
            if (!Engine::IsSafeFileName(b.file) || !Engine::IsSafeFileName(b.id) || !Engine::IsHexHash(b.hash))
                std::abort();
        Engine::ContentCatalogue::Parse(catalogue.ToJson());
    } catch (const Engine::CatalogueFormatException&) {
    }
    return 0;
}
