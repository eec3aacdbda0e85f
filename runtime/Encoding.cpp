/*
 * Converts text held as UTF-8 strings to bytes in a chosen encoding and back. The public methods
 * check their arguments and pass the work to the virtual Encode and Decode of a concrete class;
 * UTF-8, UTF-16 and ASCII are done in this code, and other names go through iconv. Malformed or
 * unmappable text is replaced instead of rejected. The built-in encodings are one static object
 * each, and iconv encodings live in a cache guarded by a mutex, so callers get plain pointers that
 * they must not delete.
 */
#include "runtime/Encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "runtime/Exception.h"
#include "runtime/Text.h"

namespace System::Text {
namespace {

// The length of the valid UTF-8 prefix of s (RFC 3629: no overlongs, no surrogates).
std::size_t ValidUtf8Prefix(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        while (i + 8 <= n) {
            // The word is loaded with memcpy because p + i may be unaligned. The mask picks the
            // top bit of each of the eight bytes, so one non-ASCII byte is enough to fall back to
            // the byte-wise code below.
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        // The range allowed for the second byte depends on the lead byte, and this is what keeps
        // out overlongs, surrogates and values above U+10FFFF. E0 needs A0 or more, as E0 9F would
        // encode something below U+0800; ED stops at 9F, as ED A0 would begin U+D800; F4 stops at
        // 8F, the last being U+10FFFF.
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return i;
        }
        // A sequence cut off by the end of the input counts as broken, so the prefix ends before
        // its lead byte. This test must come before the reads of p[i + 1] and beyond.
        if (i + len > n) return i;
        if (p[i + 1] < lo || p[i + 1] > hi) return i;
        for (std::size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return i;
        i += len;
    }
    return n;
}

// s as valid UTF-8: itself when it is, else with U+FFFD for each broken sequence.
std::string_view ValidUtf8(std::string_view s, std::string& storage) {
    // The result views either the caller's bytes or storage, so both must outlive it. Valid input
    // is not copied.
    if (ValidUtf8Prefix(s) == s.size()) return s;
    storage.clear();
    System::Utf16::Detail::AppendValid(storage, s);
    return storage;
}

class Utf8Encoding final : public Encoding {
public:
    Utf8Encoding() : Encoding("utf-8", 65001) {}

protected:
    void Encode(std::string_view s, std::vector<std::uint8_t>& out) const override {
        std::string storage;
        auto v = ValidUtf8(s, storage);
        out.assign(v.begin(), v.end());
    }
    std::string Decode(std::span<const std::uint8_t> bytes) const override {
        std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::string storage;
        // An unchanged data pointer means that the input was already valid and storage was not
        // used.
        if (ValidUtf8(s, storage).data() == s.data()) return std::string(s);
        return storage;
    }
};

class Utf16Encoding final : public Encoding {
public:
    explicit Utf16Encoding(bool bigEndian)
        : Encoding(bigEndian ? "utf-16BE" : "utf-16", bigEndian ? 1201 : 1200), _bigEndian(bigEndian) {}

protected:
    void Encode(std::string_view s, std::vector<std::uint8_t>& out) const override {
        std::u16string u = System::Utf16::ToUtf16(s);
        out.resize(u.size() * 2);
        // Each UTF-16 unit becomes two bytes, with no byte order mark put in front: U+20AC gives
        // AC 20 in little-endian order and 20 AC in big-endian.
        for (std::size_t i = 0; i < u.size(); ++i) {
            auto hi = static_cast<std::uint8_t>(u[i] >> 8), lo = static_cast<std::uint8_t>(u[i] & 0xFF);
            out[2 * i] = _bigEndian ? hi : lo;
            out[2 * i + 1] = _bigEndian ? lo : hi;
        }
    }
    std::string Decode(std::span<const std::uint8_t> bytes) const override {
        std::u16string u;
        u.reserve(bytes.size() / 2 + 1);
        std::size_t i = 0;
        // The test on i + 1 stops before an odd last byte, which is then turned into U+FFFD: 41 00
        // 42 in little-endian order decodes to "A" and U+FFFD.
        for (; i + 1 < bytes.size(); i += 2)
            u.push_back(_bigEndian ? static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1])
                                   : static_cast<char16_t>(bytes[i + 1] << 8 | bytes[i]));
        if (i < bytes.size()) u.push_back(u'\uFFFD');  // a lone trailing byte
        return System::Utf16::ToUtf8(u);
    }

private:
    bool _bigEndian;
};

class AsciiEncoding final : public Encoding {
public:
    AsciiEncoding() : Encoding("us-ascii", 20127) {}

protected:
    void Encode(std::string_view s, std::vector<std::uint8_t>& out) const override {
        // Going through UTF-16 makes the count of "?" follow characters and not UTF-8 bytes: "é"
        // is two bytes in s but gives one "?".
        std::u16string u = System::Utf16::ToUtf16(s);
        out.clear();
        out.reserve(u.size());
        for (std::size_t i = 0; i < u.size(); ++i) {
            char16_t c = u[i];
            if (c < 0x80) {
                out.push_back(static_cast<std::uint8_t>(c));
                continue;
            }
            // One "?" per character, a surrogate pair included.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) ++i;
            out.push_back('?');
        }
    }
    std::string Decode(std::span<const std::uint8_t> bytes) const override {
        // The string starts as all "?", so bytes of 0x80 and above need no branch of their own.
        std::string s(bytes.size(), '?');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] < 0x80) s[i] = static_cast<char>(bytes[i]);
        return s;
    }
};

// Owns one iconv descriptor for a scope. iconv_open reports failure as -1 cast to iconv_t, not as
// null, so ok() must be checked before cd is used.
struct IconvHandle {
    iconv_t cd;
    explicit IconvHandle(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Reads the length from the lead byte alone, so it holds only for text already validated, with c
// at the start of a sequence.
std::size_t Utf8SequenceLength(unsigned char c) {
    return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

// Any encoding that iconv knows by name. Each call opens its own descriptor, because a descriptor
// carries conversion state and cannot serve two threads at once, while this object is shared
// through the cache.
class IconvEncoding final : public Encoding {
public:
    IconvEncoding(std::string webName, std::string iconvName)
        : Encoding(std::move(webName), 0), _name(std::move(iconvName)) {
        // What a character the target cannot hold becomes: "?" in the target's form.
        IconvHandle h(_name.c_str(), "UTF-8");
        char q = '?';
        char* in = &q;
        std::size_t inLeft = 1;
        char buf[16];
        char* out = buf;
        std::size_t outLeft = sizeof buf;
        // If the conversion fails, _question stays empty and Encode then drops unmappable
        // characters without a substitute.
        if (h.ok() && iconv(h.cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1))
            _question.assign(buf, out);
    }

protected:
    void Encode(std::string_view s, std::vector<std::uint8_t>& out) const override {
        std::string storage;
        auto v = ValidUtf8(s, storage);
        IconvHandle h(_name.c_str(), "UTF-8");
        if (!h.ok()) throw InvalidOperationException("The encoding '" + WebName() + "' is not available.");
        out.clear();
        char* in = const_cast<char*>(v.data());
        std::size_t inLeft = v.size();
        // Run holds in and inLeft by reference, so the callback moves the same position that the
        // loop reads. It skips the whole UTF-8 sequence, since resuming in the middle of one would
        // report its remaining bytes as further errors.
        Run(h.cd, in, inLeft, out, [&](std::vector<std::uint8_t>& o) {
            o.insert(o.end(), _question.begin(), _question.end());
            std::size_t skip = std::min(inLeft, Utf8SequenceLength(static_cast<unsigned char>(*in)));
            in += skip;
            inLeft -= skip;
        });
    }
    std::string Decode(std::span<const std::uint8_t> bytes) const override {
        IconvHandle h("UTF-8", _name.c_str());
        if (!h.ok()) throw InvalidOperationException("The encoding '" + WebName() + "' is not available.");
        std::vector<std::uint8_t> out;
        char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes.data()));
        std::size_t inLeft = bytes.size();
        // Only one byte is skipped per error, so decoding tries again from the very next byte and
        // a valid character there is not lost.
        Run(h.cd, in, inLeft, out, [&](std::vector<std::uint8_t>& o) {
            static constexpr std::uint8_t fffd[] = {0xEF, 0xBF, 0xBD};
            o.insert(o.end(), fffd, fffd + 3);
            ++in;
            --inLeft;
        });
        return std::string(out.begin(), out.end());
    }

private:
    // Feeds the input through iconv in pieces of up to 4096 output bytes, then calls it with null
    // input to write any closing shift sequence. Each call to onBad must consume at least one byte
    // of input, or the loop would meet the same error forever.
    template <class OnBad>
    static void Run(iconv_t cd, char*& in, std::size_t& inLeft, std::vector<std::uint8_t>& out, OnBad onBad) {
        char buf[4096];
        for (;;) {
            char* o = buf;
            std::size_t oLeft = sizeof buf;
            std::size_t r = inLeft ? iconv(cd, &in, &inLeft, &o, &oLeft) : iconv(cd, nullptr, nullptr, &o, &oLeft);
            // errno is saved at once, because the insert below may allocate and change it. That
            // insert comes before the error handling so that text converted ahead of a bad
            // sequence stays ahead of its replacement.
            int err = errno;
            out.insert(out.end(), buf, o);
            if (r != static_cast<std::size_t>(-1)) {
                // For "A" to a single-byte target, the first pass writes one byte and goes round
                // again; the second is the flush, which writes nothing and ends the loop.
                if (inLeft == 0) {
                    if (r == 0 && o == buf) break;  // flushed
                    continue;
                }
                continue;
            }
            // E2BIG only means that buf is full. Its content is already in out and in has moved
            // on, so the next pass continues with an empty buffer.
            if (err == E2BIG) continue;
            // EILSEQ is an invalid or unmappable sequence, EINVAL one cut off at the end of the
            // input. With no input left the error came from the flush, and there is nothing for
            // onBad to skip.
            if (err == EILSEQ || err == EINVAL) {
                if (inLeft == 0) break;
                onBad(out);
                continue;
            }
            throw InvalidOperationException(std::string("Text conversion failed: ") + std::strerror(err));
        }
    }

    std::string _name;
    std::string _question;
};

// Changes only A to Z, so name matching does not depend on the locale.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

[[noreturn]] void ThrowTooSmall(const Encoding& e) {
    throw ArgumentException("The output byte buffer is too small to contain the encoded data, encoding codepage '" +
                                std::to_string(e.CodePage()) + "' and fallback 'System.Text.EncoderReplacementFallback'.",
                            "bytes");
}

} // namespace

// The one UTF-8 object; GetByteCount and GetBytes compare this with its address to choose their
// fast path.
const Encoding* Encoding::UTF8() {
    static const Utf8Encoding e;
    return &e;
}
const Encoding* Encoding::Unicode() {
    static const Utf16Encoding e(false);
    return &e;
}
const Encoding* Encoding::BigEndianUnicode() {
    static const Utf16Encoding e(true);
    return &e;
}
const Encoding* Encoding::ASCII() {
    static const AsciiEncoding e;
    return &e;
}

// Built-in names are answered before the lock is taken. Other names are cached by their lower-case
// spelling, so two aliases of one charset give two objects. Entries are never removed, which keeps
// returned pointers valid.
const Encoding* Encoding::GetEncoding(std::string_view name) {
    std::string key = Lower(name);
    if (key == "utf-8" || key == "utf8") return UTF8();
    if (key == "utf-16" || key == "utf-16le" || key == "unicode" || key == "ucs-2") return Unicode();
    if (key == "utf-16be" || key == "unicodefffe") return BigEndianUnicode();
    if (key == "us-ascii" || key == "ascii") return ASCII();

    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<IconvEncoding>, std::less<>> cache;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second.get();
    // A slash is refused because iconv implementations read suffixes such as "//TRANSLIT" as
    // options, which would change how unmappable characters are handled.
    bool known = !key.empty() && key.find('/') == std::string::npos;
    if (known) {
        // Both directions are tried, as Encode and Decode each need one. An unknown name throws
        // before the cache is touched, so failures leave no entry.
        IconvHandle to(key.c_str(), "UTF-8"), from("UTF-8", key.c_str());
        known = to.ok() && from.ok();
    }
    if (!known)
        throw ArgumentException("'" + std::string(name) +
                                    "' is not a supported encoding name. For information on defining a custom encoding, "
                                    "see the documentation for the Encoding.RegisterProvider method.",
                                "name");
    auto& slot = cache[key];
    slot = std::make_unique<IconvEncoding>(key, key);
    return slot.get();
}

// Valid UTF-8 needs no conversion, so its size is the answer; otherwise the text is really encoded
// and the result measured, since replacements change the length.
int Encoding::GetByteCount(std::string_view s) const {
    if (this == UTF8()) {
        if (ValidUtf8Prefix(s) == s.size()) return static_cast<int>(s.size());
    }
    std::vector<std::uint8_t> out;
    Encode(s, out);
    return static_cast<int>(out.size());
}

std::vector<std::uint8_t> Encoding::GetBytes(std::string_view s) const {
    std::vector<std::uint8_t> out;
    Encode(s, out);
    return out;
}

int Encoding::GetBytes(std::string_view s, BytesRef bytes, int byteIndex) const {
    if (bytes.IsNull()) throw ArgumentNullException("bytes");
    // byteIndex may equal the length, which leaves no room but still accepts text that encodes to
    // nothing.
    if (byteIndex < 0 || byteIndex > bytes.Length())
        throw ArgumentOutOfRangeException(
            "byteIndex", "Index was out of range. Must be non-negative and less than or equal to the size of the collection.");
    auto room = static_cast<std::size_t>(bytes.Length() - byteIndex);
    // Valid UTF-8 is copied straight from s without a temporary vector. On both paths the size is
    // checked before the copy, so a buffer that is too small is left unchanged: length 10 and
    // byteIndex 8 leave room for 2 bytes, and a 3-byte result throws.
    if (this == UTF8() && ValidUtf8Prefix(s) == s.size()) {
        if (s.size() > room) ThrowTooSmall(*this);
        if (!s.empty()) std::memcpy(bytes.data() + byteIndex, s.data(), s.size());
        return static_cast<int>(s.size());
    }
    std::vector<std::uint8_t> out;
    Encode(s, out);
    if (out.size() > room) ThrowTooSmall(*this);
    if (!out.empty()) std::memcpy(bytes.data() + byteIndex, out.data(), out.size());
    return static_cast<int>(out.size());
}

std::string Encoding::GetString(ConstBytesRef bytes) const {
    if (bytes.IsNull()) throw ArgumentNullException("bytes");
    return Decode(bytes.Span());
}

std::string Encoding::GetString(ConstBytesRef bytes, int index, int count) const {
    if (bytes.IsNull()) throw ArgumentNullException("bytes");
    // Negative values are refused before the range test, and index is the one named when both are
    // negative.
    if (index < 0 || count < 0)
        throw ArgumentOutOfRangeException(index < 0 ? "index" : "count", "Non-negative number required.");
    if (!bytes.HasRange(index, count))
        throw ArgumentOutOfRangeException("bytes", "Index and count must refer to a location within the buffer.");
    return Decode(bytes.Span().subspan(static_cast<std::size_t>(index), static_cast<std::size_t>(count)));
}

} // namespace System::Text
