#pragma once
// The content build: packs a source folder, after a manifest, into the two trees the
// content system reads.
//
//   manifest: { "id": "main", "remoteCatalogue": "catalogue_main",
//               "bundles": [ { "id": "base", "remote": false,
//                              "assets": [ { "file": "ui/hello.txt", "keys": ["hello"],
//                                            "labels": ["Base"], "provider": "TextAsset",
//                                            "type": "Engine.TextAsset",
//                                            "dependencies": [], "sign": false } ] } ] }
//
//   <out>/remote/     <remoteCatalogue>.json, <remoteCatalogue>.hash, the remote bundles
//   <out>/streaming/  aa/settings.json, aa/catalogue.json (the built-in catalogue: local
//                     bundles only), the local bundles in aa/
//
// A "SpriteAtlas" asset's source is checked as the player's provider reads it
// (engine/Content/SpriteAtlasProvider.h); a bad one fails the build.
//
// Every address is relative (a bundle's file name beside its catalogue), so the remote tree
// serves unchanged from any static server. The remote catalogue has the built-in one's id:
// loading it replaces the built-in locations with the full set. A type left out stays
// unrecorded (the location patcher can fill it in later). Bundle files carry their content
// hash in their names, so a changed bundle never meets a stale copy in a CDN.
//
// An asset marked "sign" is hot-update code: its bytes are signed with the Ed25519 private
// key given to the build, and the Base64 signature goes on its location in both catalogues.
// The key is only read; it never becomes content (a key file inside the source is refused).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ContentBuild {

class BuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Result {
    std::filesystem::path remoteCatalogue;
    std::filesystem::path streamingSettings;
    std::vector<std::filesystem::path> remoteBundles;
    std::vector<std::filesystem::path> localBundles;
};

// BuildError for a manifest or source that cannot be packed (the trees are not written),
// among them a signed asset without a signing key or with a key that cannot sign.
Result Build(const std::filesystem::path& manifest, const std::filesystem::path& source,
             const std::filesystem::path& out, const std::optional<std::filesystem::path>& signingKey = {});

// The development key the build makes (<build>/keys/hot_update_signing.pem) seen from the
// content build's own executable in <build>/bin; empty when there is none.
std::optional<std::filesystem::path> DevelopmentKeyBeside(const std::filesystem::path& executable);

} // namespace ContentBuild
