/*
 * Builds bundle archives in memory and opens them again for look-up by name. Writer collects
 * entries in a sorted map, and Build lays out header, index and blobs from it. Open takes
 * ownership of the file's bytes, walks header and index through Reader, which checks bounds on
 * each read, and stores absolute spans. Find then only cuts a view out of the kept bytes, so
 * nothing is copied per entry. Any rule the data breaks ends in BundleFormatException and no
 * archive is returned.
 */
#include "engine/Content/Bundle.h"

#include <fstream>
#include <iterator>
#include <limits>

#include <zlib.h>

#include "runtime/IOException.h"

namespace Engine {

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
    // zlib takes at most a uInt per call.
    uLong value = crc;
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t left = bytes.size();
    // Empty input skips the loop and returns `crc` unchanged. Feeding parts in turn gives the
    // checksum of the whole: Crc32(b, Crc32(a)) equals that of a followed by b.
    while (left > 0) {
        uInt chunk = left > (std::numeric_limits<uInt>::max)() ? (std::numeric_limits<uInt>::max)() : static_cast<uInt>(left);
        value = crc32(value, data, chunk);
        data += chunk;
        left -= chunk;
    }
    return static_cast<std::uint32_t>(value);
}

namespace {

template <class T>
void Put(std::string& out, T value) {
    // Shifting writes the lowest byte first whatever the host's byte order: a 16-bit 0x0102
    // becomes 02 01. The width comes from T, so callers cast to the exact field type.
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : _bytes(bytes) {}
    template <class T>
    T Get() {
        // `_at` never passes the size, so this subtraction cannot wrap, while adding a large
        // length to `_at` could.
        if (_bytes.size() - _at < sizeof(T)) Fail("it ends inside its index");
        T value = 0;
        // Going through unsigned char stops a byte such as 0xFF from being sign-extended over the
        // higher bits.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<T>(static_cast<unsigned char>(_bytes[_at + i])) << (8 * i);
        _at += sizeof(T);
        return value;
    }
    std::string_view Take(std::size_t n) {
        if (_bytes.size() - _at < n) Fail("it ends inside its index");
        auto view = _bytes.substr(_at, n);
        _at += n;
        return view;
    }
    std::size_t at() const noexcept { return _at; }
    [[noreturn]] static void Fail(const std::string& why) { throw BundleFormatException("Content bundle refused: " + why); }

private:
    std::string_view _bytes;
    std::size_t _at = 0;
};

} // namespace

void BundleArchive::Writer::Add(std::string name, std::string bytes) {
    // Open applies the same limits, so a name accepted here can be read back; 1024 also fits the
    // 16-bit length field.
    if (name.empty() || name.size() > MaxNameLength || name.find('\0') != std::string::npos)
        throw System::ArgumentException("A bundle entry name must be 1 to 1024 bytes without NUL.", "name");
    _entries[std::move(name)] = std::move(bytes);
}

std::string BundleArchive::Writer::Build() const {
    std::string index;
    std::uint64_t offset = 0;
    // Entries "a" of 3 bytes and "b" of 5 get offsets 0 and 3. Each takes 19 index bytes, so the
    // index is 38 long, the blobs start at 62 and the bundle has 70 bytes.
    for (const auto& [name, bytes] : _entries) {
        Put(index, static_cast<std::uint16_t>(name.size()));
        index += name;
        Put(index, offset);
        Put(index, static_cast<std::uint64_t>(bytes.size()));
        offset += bytes.size();
    }
    std::string out(Magic);
    Put(out, Version);
    Put(out, static_cast<std::uint32_t>(_entries.size()));
    Put(out, static_cast<std::uint64_t>(index.size()));
    out += index;
    out.reserve(out.size() + offset);
    // This must visit the entries in the same order as the index loop, or the offsets would point
    // at the wrong blobs.
    for (const auto& [name, bytes] : _entries) out += bytes;
    return out;
}

std::shared_ptr<const BundleArchive> BundleArchive::Open(std::string bytes) {
    std::shared_ptr<BundleArchive> archive(new BundleArchive());
    // The bytes move to their final place before any Reader is made, since its views point into
    // that storage.
    archive->_bytes = std::move(bytes);
    Reader reader(archive->_bytes);
    if (reader.Take(Magic.size()) != Magic) Reader::Fail("not a bundle");
    if (reader.Get<std::uint32_t>() != Version) Reader::Fail("unknown version");
    auto count = reader.Get<std::uint32_t>();
    auto indexSize = reader.Get<std::uint64_t>();
    // The reads above have consumed all 24 header bytes, so the size is at least HeaderSize and
    // the subtraction cannot wrap.
    if (indexSize > archive->_bytes.size() - HeaderSize) Reader::Fail("its index runs past the file");
    // Each entry takes at least 19 bytes of index: a count the index cannot hold is refused
    // before anything is allocated for it.
    if (count > indexSize / 19) Reader::Fail("its entry count does not fit its index");
    const std::uint64_t blobStart = HeaderSize + indexSize;
    const std::uint64_t blobSize = archive->_bytes.size() - blobStart;
    Reader index(std::string_view(archive->_bytes).substr(HeaderSize, indexSize));
    for (std::uint32_t i = 0; i < count; ++i) {
        auto nameLength = index.Get<std::uint16_t>();
        if (nameLength == 0 || nameLength > MaxNameLength) Reader::Fail("an entry name has a bad length");
        auto name = index.Take(nameLength);
        if (name.find('\0') != std::string_view::npos) Reader::Fail("an entry name holds NUL");
        // Braces evaluate left to right, so the offset is read before the size; function-call
        // parentheses would not promise that order.
        Span span{index.Get<std::uint64_t>(), index.Get<std::uint64_t>()};
        // Comparing with the space left avoids overflow in offset + size. With 10 blob bytes,
        // offset 8 and size 3 is refused, while offset 10 and size 0 is a valid empty entry.
        if (span.offset > blobSize || span.size > blobSize - span.offset) Reader::Fail("an entry points outside the bundle");
        // From here the offset counts from the start of the file, which is what Find uses.
        span.offset += blobStart;
        if (!archive->_index.emplace(std::string(name), span).second) Reader::Fail("an entry name is given twice");
    }
    if (index.at() != indexSize) Reader::Fail("its index has trailing bytes");
    return archive;
}

std::shared_ptr<const BundleArchive> BundleArchive::OpenFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw System::IO::IOException("Could not read the bundle file.");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw System::IO::IOException("Could not read the bundle file.");
    return Open(std::move(bytes));
}

std::optional<std::string_view> BundleArchive::Find(std::string_view name) const {
    auto it = _index.find(name);
    // A missing entry is nullopt; an entry of zero bytes is found and gives an empty view.
    if (it == _index.end()) return std::nullopt;
    return std::string_view(_bytes).substr(it->second.offset, it->second.size);
}

std::vector<std::string> BundleArchive::Names() const {
    std::vector<std::string> names;
    for (const auto& [name, span] : _index) names.push_back(name);
    return names;
}

} // namespace Engine
