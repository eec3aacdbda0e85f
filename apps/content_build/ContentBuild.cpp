/*
 * Packs the assets named in a JSON manifest into bundle archives and writes them with two
 * catalogues: a full one for the remote tree and one holding just the local bundles for the
 * streaming tree. Build goes through the manifest once, keeping the archives and records in memory
 * while the helpers read, check, sign and hash. Dependencies can be checked only after that pass,
 * and then both catalogues are parsed back. Writing starts last, so a manifest that is refused
 * leaves the output folder untouched.
 */
#include "ContentBuild.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "engine/Content/Bundle.h"
#include "engine/Content/Catalogue.h"
#include "engine/Content/SpriteAtlasProvider.h"
#include "engine/HotUpdate/Signature.h"

namespace ContentBuild {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Binary mode keeps the bytes exactly as they are on disk, which matters because they are signed,
// hashed and packed.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError("cannot read " + path.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes beside the target under a ".part" name and renames it into place, so a reader finds the
// old file or the whole new one and not half of one.
void WriteFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    fs::path part = path;
    part += ".part";
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A stream that failed to open or write stays failed, so this one test after the flush
        // covers all three steps.
        if (!out.flush()) throw BuildError("cannot write " + path.string());
    }
    fs::rename(part, path);
}

// Gives two lowercase digits per byte, high half first: the byte 0x3f becomes "3f", and the 16
// bytes of an MD5 become 32 characters.
std::string Md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr))
        throw BuildError("cannot hash the content");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// A missing field counts as an empty list, but a field that is there must be an array of non-empty
// strings; an explicit null is refused.
std::vector<std::string> Strings(const json& object, const char* field) {
    std::vector<std::string> out;
    auto it = object.find(field);
    if (it == object.end()) return out;
    if (!it->is_array()) throw BuildError(std::string("\"") + field + "\" must be a list of names");
    for (const auto& v : *it) {
        if (!v.is_string() || v.get<std::string>().empty())
            throw BuildError(std::string("\"") + field + "\" must be a list of names");
        out.push_back(v.get<std::string>());
    }
    return out;
}

// Another provider gives an empty type, and Build records that instead of failing.
std::string DefaultType(const std::string& provider) {
    if (provider == "TextAsset") return "Engine.TextAsset";
    if (provider == "Template") return "Engine.GameObject";
    if (provider == Engine::SpriteAtlasProviderId) return "Engine.SpriteAtlas";
    return {};
}

// A path inside the source folder: relative, no "..", no link leading out.
fs::path SourceFile(const fs::path& source, const std::string& file) {
    fs::path relative(file);
    if (file.empty() || relative.is_absolute()) throw BuildError("the asset file " + file + " must be relative");
    // This test looks at the text alone, so "a/../b" is refused even though it would end inside
    // the folder. Links are dealt with below.
    for (const auto& part : relative)
        if (part == "..") throw BuildError("the asset file " + file + " leaves the source folder");
    std::error_code ec;
    fs::path root = fs::weakly_canonical(source, ec);
    fs::path full = fs::weakly_canonical(source / relative, ec);
    // Both paths have their links resolved and are compared by component, not by character. With
    // the root /data/src, the file /data/src-old/a stops matching at the last root component, so r
    // does not reach the end and the file is refused.
    auto [r, f] = std::mismatch(root.begin(), root.end(), full.begin(), full.end());
    if (ec || r != root.end()) throw BuildError("the asset file " + file + " leaves the source folder");
    if (!fs::is_regular_file(full)) throw BuildError("the asset file " + file + " is missing");
    return full;
}

} // namespace

// For /build/bin/content_build this looks for /build/keys/hot_update_signing.pem. Links are
// resolved first, since the caller passes /proc/self/exe, whose unresolved grandparent would be
// /proc.
std::optional<fs::path> DevelopmentKeyBeside(const fs::path& executable) {
    std::error_code ec;
    fs::path self = fs::weakly_canonical(executable, ec);
    if (ec) return std::nullopt;
    fs::path key = self.parent_path().parent_path() / "keys" / "hot_update_signing.pem";
    if (!fs::is_regular_file(key, ec)) return std::nullopt;
    return key;
}

Result Build(const fs::path& manifestPath, const fs::path& source, const fs::path& out,
             const std::optional<fs::path>& signingKey) {
    std::optional<std::string> keyPem;  // read at the first signed asset
    // Reads the key once and keeps it for later assets. A build with no signed asset therefore
    // needs no key at all.
    auto signer = [&](const std::string& file, std::string_view bytes) {
        if (!signingKey) throw BuildError("the asset " + file + " is signed code, and no signing key was given");
        if (!keyPem) keyPem = ReadFile(*signingKey);
        try {
            using namespace Engine::HotUpdate::Signature;
            return SignatureToText(Sign(AsBytes(bytes), *keyPem));
        } catch (const std::exception& e) {
            throw BuildError("cannot sign " + file + ": " + e.what());
        }
    };
    // With exceptions turned off, malformed text gives a discarded value. That is no object
    // either, so the next check catches both cases.
    json manifest = json::parse(ReadFile(manifestPath), nullptr, false);
    if (!manifest.is_object()) throw BuildError("the manifest is not a JSON object");
    std::string id = manifest.value("id", std::string("main"));
    std::string remoteName = manifest.value("remoteCatalogue", "catalogue_" + id);
    // The remote name becomes part of a path under the output folder, so it must not carry
    // separators.
    if (!Engine::IsSafeFileName(id) || !Engine::IsSafeFileName(remoteName))
        throw BuildError("the catalogue id and name must be plain names");
    if (!manifest.contains("bundles") || !manifest["bundles"].is_array())
        throw BuildError("the manifest needs a list of bundles");

    Engine::ContentCatalogue full, builtIn;
    full.id = builtIn.id = id;
    // Holds the finished archives by bundle id until the checks are over; this is one reason the
    // ids must be unique.
    std::map<std::string, std::string> bundleBytes;
    std::set<std::string> bundleIds, localKeys, allKeys;
    Result result;
    for (const auto& b : manifest["bundles"]) {
        if (!b.is_object() || !b.contains("id") || !b["id"].is_string()) throw BuildError("a bundle needs an id");
        Engine::BundleRecord record;
        record.id = b["id"].get<std::string>();
        record.remote = b.value("remote", false);
        if (!Engine::IsSafeFileName(record.id)) throw BuildError("the bundle id " + record.id + " is not a plain name");
        if (!bundleIds.insert(record.id).second) throw BuildError("the bundle id " + record.id + " is given twice");
        Engine::BundleArchive::Writer writer;
        std::set<std::string> entries;
        for (const auto& a : b.value("assets", json::array())) {
            if (!a.is_object() || !a.contains("file") || !a["file"].is_string())
                throw BuildError("an asset of bundle " + record.id + " needs a file");
            std::string file = a["file"].get<std::string>();
            // Entry names are unique within one bundle; the set starts afresh for the next, so two
            // bundles may pack the same file.
            if (!entries.insert(file).second) throw BuildError("the file " + file + " is packed twice in " + record.id);
            fs::path path = SourceFile(source, file);
            if (signingKey) {
                std::error_code ec;
                // Compares the files themselves and not their names, so the key is found under
                // another spelling or through a link too.
                if (fs::equivalent(path, *signingKey, ec))
                    throw BuildError("the asset " + file + " is the signing key, which never goes into content");
            }
            std::string assetBytes = ReadFile(path);
            Engine::LocationRecord location;
            location.provider = a.value("provider", std::string("TextAsset"));
            // An atlas source is checked here, so a bad one never reaches a player.
            if (location.provider == Engine::SpriteAtlasProviderId) {
                try {
                    Engine::CheckSpriteAtlasSource(assetBytes);
                } catch (const std::exception& e) {
                    throw BuildError("the atlas " + file + " cannot be read: " + e.what());
                }
            }
            if (a.contains("sign") && !a["sign"].is_boolean()) throw BuildError("\"sign\" of " + file + " must be true or false");
            // The signature covers the asset's own bytes, not the archive, and must be made before
            // the next statement moves those bytes away.
            if (a.value("sign", false)) location.signature = signer(file, assetBytes);
            writer.Add(file, std::move(assetBytes));
            location.keys = Strings(a, "keys");
            // An asset without keys is addressed by its file path. Each location thus has at least
            // one key, which the dependency check relies on when it takes keys[0].
            if (location.keys.empty()) location.keys.push_back(file);
            location.labels = Strings(a, "labels");
            location.type = a.contains("type") ? a["type"].get<std::string>() : DefaultType(location.provider);
            location.bundle = record.id;
            location.entry = file;
            location.dependencies = Strings(a, "dependencies");
            for (const auto& k : location.keys) {
                allKeys.insert(k);
                if (!record.remote) localKeys.insert(k);
            }
            full.locations.push_back(location);
            if (!record.remote) builtIn.locations.push_back(location);
        }
        std::string bytes = writer.Build();
        // Size, checksum and hash describe the whole archive and must be taken before the bytes
        // are moved into the map. The bundle "base" gets the file name base_, 32 hex digits and
        // .bundle.
        record.size = bytes.size();
        record.crc = Engine::Crc32(bytes);
        record.hash = Md5Hex(bytes);
        record.file = record.id + "_" + record.hash + ".bundle";
        bundleBytes[record.id] = std::move(bytes);
        full.bundles.push_back(record);
        if (!record.remote) builtIn.bundles.push_back(record);
    }
    // Runs after all bundles are read, because an asset may depend on a key that a later bundle
    // defines.
    for (const auto& l : full.locations)
        for (const auto& d : l.dependencies) {
            if (!allKeys.count(d)) throw BuildError("the dependency " + d + " is no key of the manifest");
            // The built-in catalogue has no remote locations, so a remote key could not be found
            // there. A local "hello" that depends on a remote "hero" is refused; the other way
            // round is allowed.
            if (localKeys.count(l.keys[0]) && !localKeys.count(d))
                throw BuildError("the local asset " + l.keys[0] + " cannot depend on the remote key " + d);
        }

    // Both catalogues pass the reader's own checks before anything is written.
    std::string fullJson = full.ToJson(), builtInJson = builtIn.ToJson();
    try {
        // The parsed results are dropped; only whether Parse throws matters here.
        Engine::ContentCatalogue::Parse(fullJson);
        Engine::ContentCatalogue::Parse(builtInJson);
    } catch (const std::exception& e) {
        throw BuildError(std::string("the catalogue would be refused: ") + e.what());
    }

    fs::path remote = out / "remote", aa = out / "streaming" / "aa";
    for (const auto& record : full.bundles) {
        fs::path path = (record.remote ? remote : aa) / record.file;
        // Bundles go out before the catalogues, so the files a new catalogue names are already in
        // place when it appears.
        WriteFile(path, bundleBytes[record.id]);
        (record.remote ? result.remoteBundles : result.localBundles).push_back(path);
    }
    WriteFile(aa / "catalogue.json", builtInJson);
    WriteFile(aa / "settings.json", json{{"catalogue", "catalogue.json"}, {"id", id}}.dump(1, '\t'));
    // The hash last: a hash on the server always names a whole catalogue.
    result.remoteCatalogue = remote / (remoteName + ".json");
    WriteFile(result.remoteCatalogue, fullJson);
    // Hashes the same string that was just written, so it matches the catalogue file byte for
    // byte.
    WriteFile(remote / (remoteName + ".hash"), Md5Hex(fullJson));
    result.streamingSettings = aa / "settings.json";
    return result;
}

} // namespace ContentBuild
