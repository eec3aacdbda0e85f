/*
 * Computes MD5 digests through OpenSSL's EVP calls and turns them into hex text or a pair of
 * signed 64-bit halves. Three routes lead to a digest: files are read in blocks through a context
 * of their own, byte ranges go through the one-shot EVP_Digest, and texts or whole spans go
 * through the shared Digest object. ReadBigEndian and MD5LongToHexStr are inverses, so text made
 * from the halves shows the digest bytes in their original order. The short file forms take bytes
 * 4 to 11 but GetMD5Str takes bytes 0 to 7, so the two do not match for equal content.
 */
#include "extensions/MD5Creater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "core/Log/CommonLog.h"
#include "runtime/Base64.h"
#include "runtime/Exception.h"
#include "runtime/IOException.h"

namespace ModuleRuntime::Extensions {
namespace {

using Bytes16 = std::array<std::uint8_t, 16>;

constexpr std::string_view HexStrError = "输入参数HEX字符串不正确";

[[noreturn]] void ThrowDigestFailure() { throw System::InvalidOperationException("The MD5 digest failed."); }

struct CtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_MD_CTX, CtxDeleter>;

CtxPtr NewContext() {
    CtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx) throw std::bad_alloc();
    return ctx;
}

// Needs 8 readable bytes at `p`. The value is built unsigned so that shifting into the top bit is
// defined: 00 00 00 00 00 00 01 02 gives 258, and a first byte of 0x80 or more gives a negative
// result.
std::int64_t ReadBigEndian(const std::uint8_t* p) noexcept {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

// High nibble first and two digits for each byte, so 0x3f gives "3f" and 0x05 keeps its zero as
// "05".
void AppendHex(std::string& out, const std::uint8_t* p, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 0xF]);
    }
}

// Closes the descriptor on every exit.
struct FileHandle {
    int fd;
    ~FileHandle() {
        // A failed open leaves -1 here, which is no descriptor to close.
        if (fd >= 0) ::close(fd);
    }
};

Bytes16 HashFile(const std::string& path) {
    // Read and write access, as the stored file forms were always made with: a file that
    // cannot be written is refused.
    FileHandle file{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
    // errno is read before another call can overwrite it.
    if (file.fd < 0) System::IO::ThrowForOpenError(errno, path);
    auto ctx = NewContext();
    if (EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) ThrowDigestFailure();
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before it delivered data; the file position has not
            // moved, so the same read is simply repeated.
            if (errno == EINTR) continue;
            System::IO::ThrowForIoError(errno, path);
        }
        if (n == 0) break;
        // A read may fill only part of the buffer. Just the `n` bytes delivered are hashed, as the
        // rest still holds data from earlier rounds.
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n)) != 1) ThrowDigestFailure();
    }
    Bytes16 digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1 || size != digest.size()) ThrowDigestFailure();
    return digest;
}

std::span<const std::uint8_t> Utf8Bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

// --- MD5Struct ------------------------------------------------------------------------------

MD5Creater::MD5Struct MD5Creater::MD5Struct::CreateFromBytes(std::span<const std::uint8_t> md5s) {
    // Both halves are read without further checks, the second from bytes 8 to 15, so this test
    // guards them both.
    if (md5s.size() < 16) throw System::IndexOutOfRangeException();
    return {ReadBigEndian(md5s.data()), ReadBigEndian(md5s.data() + 8)};
}

MD5Creater::MD5Struct MD5Creater::MD5Struct::CreateFromHexStr(std::string_view hex) {
    if (hex.empty()) {
        Log::CommonLog::Error(HexStrError);
        return {};
    }
    auto bytes = System::Base64::Decode(hex);
    // A digest written as 32 hex digits also passes as Base64 text, but decodes to 32 / 4 * 3 = 24
    // bytes and so ends here.
    if (bytes.size() != 16) {
        Log::CommonLog::Error(HexStrError);
        return {};
    }
    return CreateFromBytes(bytes);
}

bool MD5Creater::MD5Struct::Equals(const std::any& obj) const noexcept {
    // The pointer form of any_cast returns null on an empty or foreign value instead of throwing,
    // which this noexcept method relies on.
    const auto* other = std::any_cast<MD5Struct>(&obj);
    return other != nullptr && Equals(*other);
}

std::string MD5Creater::MD5Struct::GetMD5Str(bool isShort) const {
    std::string out = MD5LongToHexStr(MD51);
    if (!isShort) out += MD5LongToHexStr(MD52);
    return out;
}

std::int32_t MD5Creater::MD5Struct::GetHashCode() const noexcept {
    // XORs the low and high 32 bits, so 0x0000000100000002 folds to 3.
    auto fold = [](std::int64_t x) {
        auto u = static_cast<std::uint64_t>(x);
        return static_cast<std::uint32_t>(u) ^ static_cast<std::uint32_t>(u >> 32);
    };
    // Wrapping 32-bit arithmetic, done unsigned so that it is defined.
    std::uint32_t h = fold(MD51) * static_cast<std::uint32_t>(-1521134295) + fold(MD52) -
                      static_cast<std::uint32_t>(2021584455);
    return static_cast<std::int32_t>(h);
}

// --- the shared digest --------------------------------------------------------------------

MD5Creater::Digest::Digest() : _ctx(EVP_MD_CTX_new()) {
    if (!_ctx) throw std::bad_alloc();
}

MD5Creater::Digest::~Digest() { EVP_MD_CTX_free(_ctx); }

std::array<std::uint8_t, 16> MD5Creater::Digest::ComputeHash(std::span<const std::uint8_t> bytes) {
    Bytes16 digest{};
    unsigned int size = 0;
    // Initialising on each call clears what the previous hash, even a failed one, left in `_ctx`.
    // The three steps share that context, so two overlapping calls would mix their input.
    if (EVP_DigestInit_ex(_ctx, EVP_md5(), nullptr) != 1 || EVP_DigestUpdate(_ctx, bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(_ctx, digest.data(), &size) != 1 || size != digest.size())
        ThrowDigestFailure();
    return digest;
}

// The pointer is never deleted, so the object stays usable even while other statics are destroyed
// at exit.
MD5Creater::Digest& MD5Creater::Md5Instance() {
    // Kept for the process, as the digest it stands for is never released.
    static Digest* md5 = new Digest();
    return *md5;
}

// --- MD5Creater -----------------------------------------------------------------------------

std::string MD5Creater::MD5File(const std::string& filePathName, bool isShort) {
    auto digest = HashFile(filePathName);
    std::string out;
    out.reserve(32);
    // Bytes 4 to 11, the same eight that MD5FileShortLong returns as a number: passing that number
    // to MD5LongToHexStr gives this text.
    if (isShort) AppendHex(out, digest.data() + 4, 8);
    else AppendHex(out, digest.data(), digest.size());
    return out;
}

std::int64_t MD5Creater::MD5FileShortLong(const std::string& filePathName) {
    auto digest = HashFile(filePathName);
    return ReadBigEndian(digest.data() + 4);
}

MD5Creater::MD5Struct MD5Creater::GenerateMd5Code(std::span<const std::uint8_t> bytes, int offset, int len) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    std::int64_t count = len == -1 ? size - offset : len;
    // Tested before the offset, so an empty range never throws: with 10 bytes, offset 12 and `len`
    // -1 the count is -2 and the result is all zero. Other negative lengths end here too.
    if (count <= 0) return {};
    if (offset < 0) throw System::ArgumentOutOfRangeException("offset", "Non-negative number required.");
    // The start may be at most `size - count`: with 10 bytes and offset 4, a `len` of 6 just fits
    // and 7 throws.
    if (count > size || size - count < offset)
        throw System::ArgumentException(
            "Offset and length were out of bounds for the array or count is greater than the number of elements from "
            "index to the end of the source collection.");
    Bytes16 digest{};
    unsigned int digestSize = 0;
    if (EVP_Digest(bytes.data() + offset, static_cast<std::size_t>(count), digest.data(), &digestSize, EVP_md5(),
                   nullptr) != 1 ||
        digestSize != digest.size())
        ThrowDigestFailure();
    return MD5Struct::CreateFromBytes(digest);
}

std::string MD5Creater::Md5String(std::string_view source, bool isShort) {
    return Md5Struct(source).GetMD5Str(isShort);
}

std::string MD5Creater::MD5LongToHexStr(std::int64_t md5) {
    std::uint8_t bytes[8];
    auto v = static_cast<std::uint64_t>(md5);
    // Filled from the last byte backwards, lowest bits first, so the most significant byte lands
    // at index 0. The value 1 gives fifteen zeros and a 1; -1 gives sixteen f digits.
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
    std::string out;
    out.reserve(16);
    AppendHex(out, bytes, 8);
    return out;
}

MD5Creater::MD5Struct MD5Creater::Md5Struct(std::span<const std::uint8_t> inputs) {
    return MD5Struct::CreateFromBytes(Md5Bytes(inputs));
}

MD5Creater::MD5Struct MD5Creater::Md5Struct(std::string_view source) { return Md5Struct(Utf8Bytes(source)); }

std::array<std::uint8_t, 16> MD5Creater::Md5Bytes(std::span<const std::uint8_t> inputs) {
    return Md5Instance().ComputeHash(inputs);
}

} // namespace ModuleRuntime::Extensions
