#pragma once
// MD5 digests (RFC 1321) of files, byte ranges and texts, and their fixed text and number
// forms: 32 lower-case hex digits for the whole digest; 16 digits of bytes 4 to 11 for the
// file forms; 16 digits of bytes 0 to 7 (MD51) for the others. These forms are stored and
// compared by others: they never change.
//
// Md5Bytes, Md5Struct and Md5String hash through one shared digest object and must be called
// from one thread at a time (the main thread); the file and range forms use their own.

#include <any>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace ModuleRuntime::Extensions {

class MD5Creater {
public:
    MD5Creater() = delete;

    // A digest as two signed big-endian halves; both 0 stands for a missing digest.
    struct MD5Struct {
        std::int64_t MD51 = 0;  // digest bytes 0 to 7, byte 0 most significant
        std::int64_t MD52 = 0;  // digest bytes 8 to 15

        // The first 16 bytes; further bytes are ignored. Fewer raise IndexOutOfRangeException.
        static MD5Struct CreateFromBytes(std::span<const std::uint8_t> md5s);
        // `hex` is the Base64 text of the 16 digest bytes (not hex digits, despite the name).
        // Empty or a decoding of any other length: the error line "输入参数HEX字符串不正确"
        // and the all-zero value; text that is not Base64 raises FormatException, unlogged.
        static MD5Struct CreateFromHexStr(std::string_view hex);
        static MD5Struct CreateFromLong(std::int64_t md5short, std::int64_t md5shortafter) noexcept {
            return {md5short, md5shortafter};
        }

        // MD5LongToHexStr(MD51), then MD5LongToHexStr(MD52) unless `isShort`.
        std::string GetMD5Str(bool isShort) const;
        std::int64_t GetShortMD5Long() const noexcept { return MD51; }

        bool Equals(const MD5Struct& other) const noexcept { return MD51 == other.MD51 && MD52 == other.MD52; }
        // True only for an MD5Struct with both halves equal; nothing, or another type, is false.
        bool Equals(const std::any& obj) const noexcept;
        std::int32_t GetHashCode() const noexcept;

        friend bool operator==(const MD5Struct& a, const MD5Struct& b) noexcept { return a.Equals(b); }
    };

    // The shared digest object, made on first use and kept for the process.
    class Digest {
    public:
        Digest();
        Digest(const Digest&) = delete;
        Digest& operator=(const Digest&) = delete;
        ~Digest();
        std::array<std::uint8_t, 16> ComputeHash(std::span<const std::uint8_t> bytes);

    private:
        evp_md_ctx_st* _ctx;
    };
    static Digest& Md5Instance();

    // The file is opened for reading and writing, so one that cannot be written fails. Open
    // and read errors raise the runtime's file errors (FileNotFoundException, ...).
    static std::string MD5File(const std::string& filePathName, bool isShort = false);
    static std::int64_t MD5FileShortLong(const std::string& filePathName);

    // `len` bytes from `offset`; -1 means to the end. A length of 0 or less gives the
    // all-zero value without hashing. A negative offset raises ArgumentOutOfRangeException, a
    // range past the end ArgumentException.
    static MD5Struct GenerateMd5Code(std::span<const std::uint8_t> bytes, int offset = 0, int len = -1);

    // Of the UTF-8 bytes of `source`.
    static std::string Md5String(std::string_view source, bool isShort);
    // The 8 bytes of `md5`, most significant first, as 16 lower-case digits.
    static std::string MD5LongToHexStr(std::int64_t md5);
    static MD5Struct Md5Struct(std::span<const std::uint8_t> inputs);
    static MD5Struct Md5Struct(std::string_view source);
    static std::array<std::uint8_t, 16> Md5Bytes(std::span<const std::uint8_t> inputs);
};

} // namespace ModuleRuntime::Extensions
