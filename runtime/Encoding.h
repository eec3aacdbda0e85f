#pragma once
// System.Text.Encoding over the system's UTF-8 texts: UTF-8 (the default, no byte-order
// mark), UTF-16 little- and big-endian, ASCII, and every other name glibc's iconv knows.
// Encoding never fails on content: broken UTF-8 in a text is encoded as U+FFFD (ASCII and
// iconv targets write "?" for what they cannot hold); decoding writes U+FFFD for broken
// input, one per maximal broken sequence (ASCII: "?" per byte above 0x7F). No byte-order
// mark is written or expected. Encodings live for the process; share them freely.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Bytes.h"

namespace System::Text {

class Encoding {
public:
    virtual ~Encoding() = default;
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;

    static const Encoding* UTF8();
    static const Encoding* Unicode();           // UTF-16 little-endian
    static const Encoding* BigEndianUnicode();  // UTF-16 big-endian
    static const Encoding* ASCII();
    static const Encoding* Default() { return UTF8(); }
    // By name, ignoring case ("utf-8", "utf-16BE", "gb2312", "shift_jis", ...).
    // ArgumentException ("name") for a name nothing here knows.
    static const Encoding* GetEncoding(std::string_view name);

    const std::string& WebName() const noexcept { return _webName; }
    // 65001, 1200, 1201, 20127; 0 for encodings reached through iconv.
    int CodePage() const noexcept { return _codePage; }

    int GetByteCount(std::string_view s) const;
    std::vector<std::uint8_t> GetBytes(std::string_view s) const;
    // The whole text into `bytes` from `byteIndex`; the number of bytes written. Raises,
    // before anything is written, ArgumentNullException ("bytes"),
    // ArgumentOutOfRangeException ("byteIndex") or ArgumentException ("bytes") when the
    // encoded text does not fit.
    int GetBytes(std::string_view s, BytesRef bytes, int byteIndex) const;

    // ArgumentNullException ("bytes"), ArgumentOutOfRangeException ("index", "count",
    // "bytes") for a range outside the array.
    std::string GetString(ConstBytesRef bytes, int index, int count) const;
    std::string GetString(ConstBytesRef bytes) const;

protected:
    Encoding(std::string webName, int codePage) : _webName(std::move(webName)), _codePage(codePage) {}

    virtual void Encode(std::string_view s, std::vector<std::uint8_t>& out) const = 0;
    virtual std::string Decode(std::span<const std::uint8_t> bytes) const = 0;

private:
    std::string _webName;
    int _codePage;
};

} // namespace System::Text
