/*
 * Keeps downloaded bundles and catalogues on disk and hands them back later. A bundle arrives
 * through BeginDownload, then Append for each piece of its body, then Commit; Open reads it back,
 * and _verified remembers the paths whose archives have already opened through this cache object.
 * Commit and WriteAtomically both finish with FlushAndClose, a rename and SyncDirectory, in that
 * order.
 */
#include "engine/Content/ContentCache.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "runtime/IOException.h"

namespace Engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PartSuffix = ".part";

std::optional<std::string> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Flushes the file to disk before the rename makes it visible under its final name.
void FlushAndClose(std::FILE* file, const fs::path& path) {
    // fclose runs even when the flush failed, so the handle is gone on every path and callers must
    // not close it again.
    bool ok = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) System::IO::ThrowForIoError(errno, path.string());
}

// A rename is recorded in the directory, so the directory is synced as well as the file. This is
// best effort: a directory that cannot be opened is skipped.
void SyncDirectory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void WriteAtomically(const fs::path& path, std::string_view bytes) {
    // The suffix goes after the full name, so "main.json" is written as "main.json.part" in the
    // same folder, where a rename can replace the target in one step.
    fs::path part = path;
    part += PartSuffix;
    std::FILE* file = std::fopen(part.c_str(), "wb");
    if (!file) System::IO::ThrowForOpenError(errno, part.string());
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        // errno is saved first because fclose and remove may overwrite it.
        int error = errno;
        std::fclose(file);
        fs::remove(part);
        System::IO::ThrowForIoError(error, part.string());
    }
    FlushAndClose(file, part);
    fs::rename(part, path);
    SyncDirectory(path.parent_path());
}

} // namespace

ContentCache::ContentCache(fs::path root) : _root(std::move(root)) {}

std::size_t ContentCache::RemoveLeftovers() {
    std::size_t removed = 0;
    std::error_code ec;
    if (!fs::exists(_root, ec)) return 0;
    // An error on one file is overwritten by the increment that follows it, so the walk ends early
    // just when the step itself fails.
    for (auto it = fs::recursive_directory_iterator(_root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto& path = it->path();
        if (it->is_regular_file(ec) && path.string().ends_with(PartSuffix) && fs::remove(path, ec)) ++removed;
    }
    return removed;
}

fs::path ContentCache::BundlePath(const BundleRecord& bundle) const {
    if (!IsSafeFileName(bundle.id) || !IsHexHash(bundle.hash))
        throw System::ArgumentException("A bundle's id and hash must be plain names.", "bundle");
    // Id "remote_a" with hash "9f3c" gives <root>/bundles/remote_a/9f3c.bundle. New content has a
    // new hash and so a new path.
    return _root / "bundles" / bundle.id / (bundle.hash + ".bundle");
}

bool ContentCache::IsCached(const BundleRecord& bundle) const {
    std::error_code ec;
    auto size = fs::file_size(BundlePath(bundle), ec);
    return !ec && size == bundle.size;
}

std::uint64_t ContentCache::DownloadSize(const std::vector<BundleRecord>& bundles) const {
    std::uint64_t total = 0;
    // A record listed twice is counted twice; callers pass a list without repeats.
    for (const auto& b : bundles)
        if (!IsCached(b)) total += b.size;
    return total;
}

std::shared_ptr<const BundleArchive> ContentCache::Open(const BundleRecord& bundle) {
    fs::path path = BundlePath(bundle);
    auto bytes = ReadAll(path);
    if (!bytes) return nullptr;
    bool verified = _verified.count(path) > 0;
    // The size is compared first, which spares the CRC of a truncated file.
    if (!verified && (bytes->size() != bundle.size || Crc32(*bytes) != bundle.crc)) {
        std::error_code ec;
        fs::remove(path, ec);
        return nullptr;
    }
    try {
        auto archive = BundleArchive::Open(std::move(*bytes));
        // Marked after the archive has parsed, so a path in the set has passed size, CRC and
        // format once.
        _verified.insert(path);
        return archive;
    } catch (const BundleFormatException&) {
        std::error_code ec;
        fs::remove(path, ec);
        _verified.erase(path);
        return nullptr;
    }
}

std::unique_ptr<ContentCache::Download> ContentCache::BeginDownload(const BundleRecord& bundle) {
    fs::path final = BundlePath(bundle);
    fs::create_directories(final.parent_path());
    fs::path part = final;
    // With process id 4711 the part is "9f3c.bundle.4711.part": two processes write different
    // files, and the ending still matches what RemoveLeftovers looks for.
    part += "." + std::to_string(::getpid()) + std::string(PartSuffix);
    // The constructor is private, so make_unique cannot call it. If the open below fails, the
    // throw destroys this object and Discard tidies up.
    std::unique_ptr<Download> download(new Download(bundle, final, part));
    download->_file = std::fopen(part.c_str(), "wb");
    if (!download->_file) System::IO::ThrowForOpenError(errno, part.string());
    return download;
}

ContentCache::Download::Download(BundleRecord bundle, fs::path final, fs::path part)
    : _bundle(std::move(bundle)), _final(std::move(final)), _part(std::move(part)) {}

ContentCache::Download::~Download() { Discard(); }

// Clears both members as it goes, so a second call does nothing; after a successful Commit both
// are already empty and the destructor leaves the final file alone.
void ContentCache::Download::Discard() noexcept {
    if (_file) {
        std::fclose(_file);
        _file = nullptr;
    }
    if (!_part.empty()) {
        std::error_code ec;
        fs::remove(_part, ec);
        _part.clear();
    }
}

void ContentCache::Download::Append(std::string_view bytes) {
    if (!_file) throw System::InvalidOperationException("The download has ended.");
    // _written never passes the recorded size, so the subtraction cannot wrap. With 65000 of 65536
    // bytes written, a piece of 600 is refused because 536 remain.
    if (bytes.size() > _bundle.size - _written) {
        Discard();
        throw System::IO::IOException("The body of bundle " + _bundle.id + " is longer than its recorded size " +
                                      std::to_string(_bundle.size) + ".");
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), _file) != bytes.size()) {
        int error = errno;
        // Copied because Discard empties _part before the error text is made.
        std::string part = _part.string();
        Discard();
        System::IO::ThrowForIoError(error, part);
    }
    _written += bytes.size();
    // The CRC so far is passed back in, so Commit has the whole body's CRC without reading the
    // file again.
    _crc = Crc32(bytes, _crc);
}

fs::path ContentCache::Download::Commit() {
    if (!_file) throw System::InvalidOperationException("The download has ended.");
    if (_written != _bundle.size) {
        Discard();
        throw System::IO::IOException("The body of bundle " + _bundle.id + " is " + std::to_string(_written) +
                                      " bytes, not its recorded " + std::to_string(_bundle.size) + ".");
    }
    if (_crc != _bundle.crc) {
        Discard();
        throw System::IO::IOException("CRC Mismatch: bundle " + _bundle.id + " has CRC " + std::to_string(_crc) +
                                      ", the catalogue records " + std::to_string(_bundle.crc) + ".");
    }
    std::FILE* file = _file;
    // FlushAndClose closes the file even when it throws, so the member is cleared first. _part
    // stays set until the rename is done, so a failure here still lets the destructor delete the
    // part.
    _file = nullptr;
    FlushAndClose(file, _part);
    fs::rename(_part, _final);
    _part.clear();
    SyncDirectory(_final.parent_path());
    return _final;
}

void ContentCache::StoreCatalogue(std::string_view id, std::string_view json, std::string_view hash) {
    if (!IsSafeFileName(id) || !IsHexHash(hash))
        throw System::ArgumentException("A catalogue's id and hash must be plain names.", "id");
    fs::path dir = _root / "catalogues";
    fs::create_directories(dir);
    WriteAtomically(dir / (std::string(id) + ".json"), json);
    WriteAtomically(dir / (std::string(id) + ".hash"), hash);
}

std::optional<ContentCache::StoredCatalogue> ContentCache::LoadCatalogue(std::string_view id) const {
    // An unusable id reads as "nothing stored" here, whereas StoreCatalogue throws for it.
    if (!IsSafeFileName(id)) return std::nullopt;
    fs::path dir = _root / "catalogues";
    auto hash = ReadAll(dir / (std::string(id) + ".hash"));
    auto json = ReadAll(dir / (std::string(id) + ".json"));
    if (!hash || !json || !IsHexHash(*hash)) return std::nullopt;
    return StoredCatalogue{std::move(*json), std::move(*hash)};
}

} // namespace Engine
