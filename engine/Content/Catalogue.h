#pragma once
// Content catalogues, our JSON:
//   { "version": 1, "id": "main",
//     "bundles":   [ { "id": "remote_a", "file": "remote_a.bundle", "size": 65536,
//                      "crc": 3735928559, "hash": "9f3c...", "remote": true } ],
//     "locations": [ { "keys": ["intro"], "labels": ["Remote"], "type": "Engine.TextAsset",
//                      "bundle": "remote_a", "entry": "intro.txt", "provider": "TextAsset",
//                      "dependencies": ["atlas"], "signature": "<Base64>" } ] }
// A catalogue is outside input: Parse refuses it whole (CatalogueFormatException) when a
// bundle's id or file could leave its folder ("/", "\", ".."), a hash is not hex, a size or
// CRC is out of range, a location names a bundle or a dependency the catalogue lacks, or a
// location's signature is not the Base64 of one Ed25519 signature (64 bytes).
//
// The locator maps each key and label to the union of its locations over the catalogues
// added, in the order they were added.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Content/ResourceLocation.h"
#include "runtime/Exception.h"

namespace Engine {

MR_DECLARE_EXCEPTION(CatalogueFormatException, System::FormatException, "The content catalogue is malformed.");

inline constexpr const char* BundleProviderId = "Bundle";

struct BundleRecord {
    std::string id;
    std::string file;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::string hash;
    bool remote = false;
};

struct LocationRecord {
    std::vector<std::string> keys;
    std::vector<std::string> labels;
    std::string type;  // a registered full type name; empty when not known
    std::string bundle;
    std::string entry;
    std::string provider;
    std::vector<std::string> dependencies;  // keys of this catalogue
    // Signed code: the Base64 Ed25519 signature of the entry's bytes; empty when unsigned.
    std::string signature;
};

struct ContentCatalogue {
    static constexpr std::uint64_t MaxBundleSize = std::uint64_t{1} << 34;  // 16 GiB

    int version = 1;
    std::string id;
    std::vector<BundleRecord> bundles;
    std::vector<LocationRecord> locations;

    static ContentCatalogue Parse(std::string_view json);
    std::string ToJson() const;
    const BundleRecord* FindBundle(std::string_view bundleId) const;
};

// A single file or folder name: not empty, no separator, not "." or "..", no control byte.
bool IsSafeFileName(std::string_view name);
// Hexadecimal digits only, 1 to 128 of them.
bool IsHexHash(std::string_view hash);

class ResourceLocator {
public:
    // Where a catalogue's bundles are read from: local bundles under the streaming folder,
    // remote ones under the catalogue's own base address.
    struct Bases {
        std::string local;
        std::string remote;
    };

    // Adds (or replaces, by id) a catalogue's locations.
    void Add(const ContentCatalogue& catalogue, const Bases& bases);
    bool Remove(std::string_view catalogueId);
    void Clear() { _catalogues.clear(); }

    // The union of the key's locations over every catalogue, without repeats.
    std::vector<LocationPtr> Locate(std::string_view key) const;
    // The union over several keys.
    std::vector<LocationPtr> Locate(const std::vector<std::string>& keys) const;
    std::vector<std::string> CatalogueIds() const;
    // The bundle record behind a bundle location of a loaded catalogue; null for any other.
    const BundleRecord* BundleOf(const IResourceLocation& location) const;
    // The Base64 signature recorded on an asset location of a loaded catalogue; empty for a
    // location without one, or one the locator did not make.
    const std::string& SignatureOf(const IResourceLocation& location) const;

private:
    struct Entry {
        std::string id;
        std::map<std::string, std::vector<LocationPtr>, std::less<>> byKey;
        std::map<const IResourceLocation*, BundleRecord> bundles;
        std::map<const IResourceLocation*, std::string> signatures;
    };
    std::vector<Entry> _catalogues;
};

} // namespace Engine
