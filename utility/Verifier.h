#pragma once
// Utility::Verifier: the standard CRC-32 (zlib's, gzip's and PNG's: reflected, initial value
// 0xFFFFFFFF, final complement) of byte ranges and streams, written big-endian. A stream
// whose first bytes are XOR-masked can be checksummed as its unmasked content.
// Every call starts from the seed and keeps no state between calls: any thread may call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/Bytes.h"
#include "runtime/IO/Stream.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::Verifier {
public:
    Verifier() = delete;

    class Crc32 {
    public:
        static constexpr int TableLength = 256;
        static constexpr std::uint32_t DefaultPolynomial = 0xEDB88320u;  // reflected 0x04C11DB7
        static constexpr std::uint32_t DefaultSeed = 0xFFFFFFFFu;
        using Table = std::array<std::uint32_t, TableLength>;

        Crc32() : Crc32(DefaultPolynomial, DefaultSeed) {}
        Crc32(std::uint32_t polynomial, std::uint32_t seed);

        // Running value = seed.
        void Initialize() noexcept { m_Hash = m_Seed; }
        // Feeds bytes [offset, offset + length); a length of 0 or below changes nothing.
        // "Bytes is invalid." / "Offset or length is invalid." for a range outside the array.
        void HashCore(System::ConstBytesRef bytes, int offset, int length);
        void HashCore(const std::uint8_t* data, std::size_t length) noexcept;
        // The complement of the running value; the running value stays.
        std::uint32_t HashFinal() const noexcept { return ~m_Hash; }

        static Table InitializeTable(std::uint32_t polynomial);
        // The running value after the range, with the table of any polynomial (checked as
        // HashCore). The standard table takes the fast road.
        static std::uint32_t CalculateHash(const Table& table, std::uint32_t value, System::ConstBytesRef bytes,
                                           int offset, int length);

        // The standard polynomial's table, built once.
        static const Table& StandardTable();
        // The standard CRC's running value after `data` (no complement on either side).
        static std::uint32_t UpdateStandard(std::uint32_t value, const std::uint8_t* data, std::size_t length) noexcept;

    private:
        std::uint32_t m_Seed;
        Table m_Table;
        std::uint32_t m_Hash;
        bool m_Standard;
    };

    // Stream reads go in chunks of this size.
    static constexpr int CachedBytesLength = 4096;

    // Checksums as signed 32-bit integers holding the CRC's bits.
    // "Bytes is invalid.", "Offset or length is invalid.".
    static int GetCrc32(System::ConstBytesRef bytes);
    static int GetCrc32(System::ConstBytesRef bytes, int offset, int length);
    // From the stream's position to its end. "Stream is invalid." for null; a failing read
    // raises its own error.
    static int GetCrc32(System::IO::Stream* stream);
    // As above, with the first `length` bytes read (all of them when length is negative or
    // past the end) XORed with code[i mod code length] first; the stream is not changed.
    // "Stream is invalid.", "Code is invalid.", "Code length is invalid.".
    static int GetCrc32(System::IO::Stream* stream, System::ConstBytesRef code, int length);

    // Big-endian: bits 31..24 first. "Result is invalid.", "Offset or length is invalid.".
    static std::vector<std::uint8_t> GetCrc32Bytes(int crc32);
    static void GetCrc32Bytes(int crc32, System::BytesRef bytes);
    static void GetCrc32Bytes(int crc32, System::BytesRef bytes, int offset);
};

} // namespace ModuleRuntime
