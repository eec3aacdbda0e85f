/*
 * Computes CRC-32 checksums of byte ranges and streams and writes them out as four bytes. The
 * GetCrc32 overloads validate their input, start from the default seed, pass the data to
 * UpdateStandard and invert the final value. UpdateStandard folds long input with carry-less
 * multiplication where the processor allows it and gives the rest to Slice8. Crc32 objects with
 * another polynomial go through their own table byte by byte. The running value stays uninverted
 * between steps, so data can arrive in chunks of varying size without changing the result.
 */
#include "utility/Verifier.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string.h>

#include "runtime/Exception.h"
#include "utility/Encryption.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MR_CRC_CLMUL 1
#endif

namespace ModuleRuntime {
namespace {

using Crc32 = Utility::Verifier::Crc32;

// Slicing by eight: table k gives a byte's effect k bytes further on.
struct SliceTables {
    std::uint32_t t[8][256];
    SliceTables() {
        const auto& base = Crc32::StandardTable();
        for (int i = 0; i < 256; ++i) t[0][i] = base[static_cast<std::size_t>(i)];
        // Row k is row k - 1 moved on by one more zero byte, so the rows must be filled in rising
        // order of k.
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

// Built on first use; C++ makes the initialisation of a local static safe when several threads
// arrive together.
const SliceTables& Slices() {
    static const SliceTables tables;
    return tables;
}

std::uint32_t Slice8(std::uint32_t crc, const std::uint8_t* p, std::size_t n) noexcept {
    const auto& t = Slices().t;
    // Eight bytes per round, then single bytes: 13 bytes take one round and five single steps.
    while (n >= 8) {
        std::uint32_t lo, hi;
        // Copied with memcpy because p may be unaligned.
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        // The lookups below expect p[0] in the lowest byte of lo, which a big-endian load would
        // put at the top.
        if constexpr (std::endian::native == std::endian::big) {
            lo = __builtin_bswap32(lo);
            hi = __builtin_bswap32(hi);
        }
        // The running value is 32 bits wide, so it affects only the first four bytes of the block.
        lo ^= crc;
        // The table index is the number of bytes that follow within the block: p[0] has seven
        // after it and uses t[7], while p[7] uses t[0].
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#ifdef MR_CRC_CLMUL
// Moves acc forward over the data by multiplying its low half with the low half of k (0x00) and
// its high half with the high half (0x11), then adds next. Addition without carries is XOR.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold16(__m128i acc, __m128i next, __m128i k) noexcept {
    __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

// Folding by carry-less multiplication (Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ", bit-reflected constants). Four 128-bit lanes fold 64 bytes
// per round; `n` is at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldClmul(std::uint32_t crc, const std::uint8_t* p,
                                                                  std::size_t n) noexcept {
    // k1k2 moves a lane across 64 bytes and k3k4 across 16; the other two serve the final
    // reduction. They all belong to the standard polynomial, so this function cannot serve another
    // one.
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30));
    // The previous value enters through the first four bytes, as in Slice8, which lets a call
    // continue an earlier one.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    p += 64;
    n -= 64;

    // With n = 176, 64 bytes are loaded above, one round here takes 64 more, and the remaining 48
    // go through three single folds below.
    while (n >= 64) {
        // The low products are saved in x5 to x8 first, because the high products overwrite x1 to
        // x4.
        __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30)));
        p += 64;
        n -= 64;
    }

    // Merges the lanes in data order: each one starts 16 bytes after the one before, the distance
    // k3k4 covers.
    x1 = Fold16(x1, x2, k3k4);
    x1 = Fold16(x1, x3, k3k4);
    x1 = Fold16(x1, x4, k3k4);
    while (n >= 16) {
        x1 = Fold16(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k3k4);
        p += 16;
        n -= 16;
    }

    // 128 bits to 64, then to 32 by Barrett reduction.
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    // Folds the low 64 bits onto the upper half; the next line does the same with the low 32 bits
    // of that result.
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, mask32), k5k0, 0x00));
    // The two multiplications by the halves of poly build the multiple of the polynomial that
    // cancels the low 32 bits. The remainder is then left in the second 32-bit element, hence the
    // index 1 in the extraction.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    x = _mm_xor_si128(x, t);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x, 1));
}

// FoldClmul is compiled for instructions that some x86 processors lack, and running it there would
// be an illegal instruction. The answer is kept after the first call.
bool HasClmul() noexcept {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

// Below this length the tables beat the set-up of the folding.
constexpr std::size_t FoldThreshold = 64;

void CheckRange(const System::ConstBytesRef& bytes, int offset, int length) {
    // Null is tested first so that it gets its own message.
    if (bytes.IsNull()) throw System::InvalidOperationException("Bytes is invalid.");
    if (!bytes.HasRange(offset, length)) throw System::InvalidOperationException("Offset or length is invalid.");
}

System::IO::Stream& CheckStream(System::IO::Stream* stream) {
    if (!stream) throw System::InvalidOperationException("Stream is invalid.");
    return *stream;
}

// The per-call chunk buffer, cleared when the call ends however it ends.
struct ChunkBuffer {
    std::uint8_t bytes[Utility::Verifier::CachedBytesLength];
    // explicit_bzero is used because a compiler may drop a plain memset on memory that is about to
    // go away. The buffer can hold unmasked stream data.
    ~ChunkBuffer() { explicit_bzero(bytes, sizeof bytes); }
};

} // namespace

std::uint32_t Crc32::UpdateStandard(std::uint32_t value, const std::uint8_t* data, std::size_t length) noexcept {
#ifdef MR_CRC_CLMUL
    if (length >= FoldThreshold && HasClmul()) {
        // Rounds down to a multiple of 16 as FoldClmul requires: of 100 bytes, 96 are folded and 4
        // go to Slice8. The threshold ensures that at least 64 are folded.
        std::size_t body = length & ~static_cast<std::size_t>(15);
        value = FoldClmul(value, data, body);
        data += body;
        length -= body;
    }
#endif
    return Slice8(value, data, length);
}

const Crc32::Table& Crc32::StandardTable() {
    static const Table table = InitializeTable(DefaultPolynomial);
    return table;
}

Crc32::Table Crc32::InitializeTable(std::uint32_t polynomial) {
    Table table{};
    for (std::uint32_t i = 0; i < TableLength; ++i) {
        std::uint32_t v = i;
        // Works from the lowest bit up. Entry 128 shifts down to 1 in seven steps, and the eighth
        // turns it into the polynomial itself.
        for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ polynomial : v >> 1;
        table[i] = v;
    }
    return table;
}

Crc32::Crc32(std::uint32_t polynomial, std::uint32_t seed)
    : m_Seed(seed), m_Table(InitializeTable(polynomial)), m_Hash(seed), m_Standard(polynomial == DefaultPolynomial) {}

void Crc32::HashCore(const std::uint8_t* data, std::size_t length) noexcept {
    // UpdateStandard has the standard polynomial built into its tables and constants, so other
    // polynomials must use the loop below.
    if (m_Standard) {
        m_Hash = UpdateStandard(m_Hash, data, length);
        return;
    }
    std::uint32_t v = m_Hash;
    for (std::size_t i = 0; i < length; ++i) v = m_Table[(data[i] ^ v) & 0xFF] ^ (v >> 8);
    m_Hash = v;
}

void Crc32::HashCore(System::ConstBytesRef bytes, int offset, int length) {
    // Returns before the range check, so a length of zero or less is accepted even with null
    // bytes.
    if (length <= 0) return;
    CheckRange(bytes, offset, length);
    HashCore(bytes.data() + offset, static_cast<std::size_t>(length));
}

std::uint32_t Crc32::CalculateHash(const Table& table, std::uint32_t value, System::ConstBytesRef bytes, int offset,
                                   int length) {
    if (length <= 0) return value;
    CheckRange(bytes, offset, length);
    const std::uint8_t* data = bytes.data() + offset;
    // Compares addresses, not contents: a copy of the standard table takes the loop below and
    // gives the same value.
    if (&table == &StandardTable()) return UpdateStandard(value, data, static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) value = table[(data[i] ^ value) & 0xFF] ^ (value >> 8);
    return value;
}

int Utility::Verifier::GetCrc32(System::ConstBytesRef bytes) {
    if (bytes.IsNull()) throw System::InvalidOperationException("Bytes is invalid.");
    // The cast keeps the bit pattern, so checksums above 0x7FFFFFFF come out negative.
    return static_cast<int>(~Crc32::UpdateStandard(Crc32::DefaultSeed, bytes.data(), bytes.size()));
}

int Utility::Verifier::GetCrc32(System::ConstBytesRef bytes, int offset, int length) {
    CheckRange(bytes, offset, length);
    return static_cast<int>(
        ~Crc32::UpdateStandard(Crc32::DefaultSeed, bytes.data() + offset, static_cast<std::size_t>(length)));
}

int Utility::Verifier::GetCrc32(System::IO::Stream* stream) {
    auto& s = CheckStream(stream);
    ChunkBuffer buffer;
    std::uint32_t value = Crc32::DefaultSeed;
    // A short read does no harm, since the value carries on from chunk to chunk; a result of 0 or
    // less ends the loop.
    for (int n; (n = s.Read(std::span<std::uint8_t>(buffer.bytes))) > 0;)
        value = Crc32::UpdateStandard(value, buffer.bytes, static_cast<std::size_t>(n));
    return static_cast<int>(~value);
}

int Utility::Verifier::GetCrc32(System::IO::Stream* stream, System::ConstBytesRef code, int length) {
    auto& s = CheckStream(stream);
    if (code.IsNull()) throw System::InvalidOperationException("Code is invalid.");
    if (code.size() == 0) throw System::InvalidOperationException("Code length is invalid.");
    // A length that is negative or past the end unmasks everything that can be read, which
    // needs no Length: so a stream that cannot seek works too.
    std::int64_t remaining = length < 0 ? INT64_MAX : length;
    std::size_t position = 0;  // key position carries over from chunk to chunk
    ChunkBuffer buffer;
    std::uint32_t value = Crc32::DefaultSeed;
    for (int n; (n = s.Read(std::span<std::uint8_t>(buffer.bytes))) > 0;) {
        if (remaining > 0) {
            auto masked = static_cast<std::size_t>(std::min<std::int64_t>(n, remaining));
            Utility::Encryption::XorAt(buffer.bytes, masked, position, code.data(), code.size());
            position += masked;
            // Subtracts the whole chunk, not just the masked part. With length 10 and reads of 8
            // bytes, the first unmasks 8 and the second 2, leaving -6, so later chunks stay as
            // they are.
            remaining -= n;
        }
        // Runs after the XOR, so the checksum covers the unmasked bytes. Only the buffer is
        // changed, not the stream.
        value = Crc32::UpdateStandard(value, buffer.bytes, static_cast<std::size_t>(n));
    }
    return static_cast<int>(~value);
}

std::vector<std::uint8_t> Utility::Verifier::GetCrc32Bytes(int crc32) {
    std::vector<std::uint8_t> bytes(4);
    GetCrc32Bytes(crc32, bytes, 0);
    return bytes;
}

void Utility::Verifier::GetCrc32Bytes(int crc32, System::BytesRef bytes) { GetCrc32Bytes(crc32, bytes, 0); }

void Utility::Verifier::GetCrc32Bytes(int crc32, System::BytesRef bytes, int offset) {
    if (bytes.IsNull()) throw System::InvalidOperationException("Result is invalid.");
    // All four bytes must fit from offset on; nothing is written otherwise.
    if (!bytes.HasRange(offset, 4)) throw System::InvalidOperationException("Offset or length is invalid.");
    auto v = static_cast<std::uint32_t>(crc32);
    // Highest byte first, whatever the machine's byte order: 0x12345678 is stored as 12 34 56 78.
    bytes[offset] = static_cast<std::uint8_t>(v >> 24);
    bytes[offset + 1] = static_cast<std::uint8_t>(v >> 16);
    bytes[offset + 2] = static_cast<std::uint8_t>(v >> 8);
    bytes[offset + 3] = static_cast<std::uint8_t>(v);
}

} // namespace ModuleRuntime
