#pragma once
// Content bundles: our own archive of named blobs.
//
//   offset 0   magic "MRBUNDLE", u32 version (1), u32 entry count, u64 index size
//   offset 24  index: per entry u16 name length, name bytes, u64 offset, u64 size
//   then       the blobs; an entry's offset counts from the end of the index
// Integers are little-endian. The catalogue records the CRC-32 (zlib's) of the whole file.
//
// A bundle is outside input: Open refuses it (BundleFormatException) when the header or the
// index runs past the file, an entry points outside the blob area, a name is empty, holds a
// NUL or is given twice. The archive keeps the file's bytes and hands out views into them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Exception.h"

namespace Engine {

MR_DECLARE_EXCEPTION(BundleFormatException, System::FormatException, "The content bundle is malformed.");

// zlib's CRC-32; `crc` continues an earlier value.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

class BundleArchive {
public:
    static constexpr std::string_view Magic = "MRBUNDLE";
    static constexpr std::uint32_t Version = 1;
    static constexpr std::size_t HeaderSize = 24;
    static constexpr std::size_t MaxNameLength = 1024;

    static std::shared_ptr<const BundleArchive> Open(std::string bytes);
    // Reads the whole file; IOException when it cannot be read.
    static std::shared_ptr<const BundleArchive> OpenFile(const std::string& path);

    // The entry's bytes, or nullopt when the bundle has no such entry. The view lives as
    // long as the archive.
    std::optional<std::string_view> Find(std::string_view name) const;
    std::vector<std::string> Names() const;
    std::size_t size() const noexcept { return _bytes.size(); }
    std::uint32_t Crc() const { return Crc32(_bytes); }

    struct Writer {
        // Adding a name again replaces its bytes.
        void Add(std::string name, std::string bytes);
        std::string Build() const;

    private:
        std::map<std::string, std::string> _entries;
    };

private:
    struct Span {
        std::uint64_t offset;
        std::uint64_t size;
    };
    BundleArchive() = default;
    std::string _bytes;
    std::map<std::string, Span, std::less<>> _index;
};

} // namespace Engine
