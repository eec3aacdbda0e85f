#pragma once
// The content cache under the persistent data path:
//   <root>/bundles/<bundle id>/<hash>.bundle      a downloaded bundle, named by its hash
//   <root>/catalogues/<id>.json, <id>.hash         a downloaded catalogue and its hash
// Nothing appears under a final name half-written: a download goes to a ".part" file that
// is size- and CRC-checked, flushed to disk and renamed. A process killed mid-download
// leaves only ".part" files, which RemoveLeftovers deletes. The catalogue is renamed into
// place before its hash, so a hash on disk always names a whole catalogue.
//
// Names come from catalogues (outside input) and are checked again here before they
// become paths. A cached bundle is CRC-checked the first time it is opened in a process;
// one that fails is deleted and counts as missing.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/Content/Bundle.h"
#include "engine/Content/Catalogue.h"

namespace Engine {

class ContentCache {
public:
    explicit ContentCache(std::filesystem::path root);

    const std::filesystem::path& root() const noexcept { return _root; }
    // Deletes the ".part" files a killed download left; the number deleted.
    std::size_t RemoveLeftovers();

    // ArgumentException for a record whose id or hash could not be a plain file name.
    std::filesystem::path BundlePath(const BundleRecord& bundle) const;
    // On disk with its recorded size (its CRC is checked when opened).
    bool IsCached(const BundleRecord& bundle) const;
    // The bytes still to download for these bundles.
    std::uint64_t DownloadSize(const std::vector<BundleRecord>& bundles) const;
    // The cached archive; null when missing, or when it fails its size, CRC or format (the
    // file is then deleted).
    std::shared_ptr<const BundleArchive> Open(const BundleRecord& bundle);

    // One download into the cache.
    class Download {
    public:
        ~Download();  // an unfinished download deletes its ".part" file
        Download(const Download&) = delete;
        Download& operator=(const Download&) = delete;

        // IOException when it cannot be written or the body grows past the recorded size
        // (the part is then deleted).
        void Append(std::string_view bytes);
        std::uint64_t written() const noexcept { return _written; }
        // Checks size and CRC, flushes and renames into place. IOException with "CRC Mismatch"
        // (or the size) in its text when the body is not the recorded one; the part is deleted.
        std::filesystem::path Commit();

    private:
        friend class ContentCache;
        Download(BundleRecord bundle, std::filesystem::path final, std::filesystem::path part);
        void Discard() noexcept;
        BundleRecord _bundle;
        std::filesystem::path _final;
        std::filesystem::path _part;
        std::FILE* _file = nullptr;
        std::uint64_t _written = 0;
        std::uint32_t _crc = 0;
    };
    std::unique_ptr<Download> BeginDownload(const BundleRecord& bundle);

    void StoreCatalogue(std::string_view id, std::string_view json, std::string_view hash);
    struct StoredCatalogue {
        std::string json;
        std::string hash;
    };
    // Both files, or nothing when either is missing.
    std::optional<StoredCatalogue> LoadCatalogue(std::string_view id) const;

private:
    std::filesystem::path _root;
    std::set<std::filesystem::path> _verified;
};

} // namespace Engine
