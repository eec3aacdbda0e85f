// Utility::Verifier: the standard CRC-32 (checked against zlib's crc32 on every length and
// alignment the fast road treats differently), masked streams, big-endian bytes and the
// range checks.

#include <gtest/gtest.h>

#include <zlib.h>

#include <climits>
#include <atomic>
#include <numeric>
#include <thread>
#include <random>
#include <vector>

#include "runtime/Exception.h"
#include "runtime/IO/Stream.h"
#include "utility/Encryption.h"
#include "utility/Verifier.h"
#include "tests/support/MessageOf.h"

using Verifier = ModuleRuntime::Utility::Verifier;
using Crc32 = Verifier::Crc32;
using System::IO::MemoryStream;
using Bytes = std::vector<std::uint8_t>;

namespace {

using TestSupport::MessageOf;

// The same seed gives the same bytes, so a failing length or offset can be repeated.
Bytes Random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// zlib returns an unsigned value; the cast gives the signed form that Verifier returns, with the
// same bits.
int Zlib(const std::uint8_t* p, std::size_t n) { return static_cast<int>(crc32(0, p, static_cast<uInt>(n))); }

// Reads in small pieces and cannot seek, as a socket would.
class TrickleStream : public System::IO::Stream {
public:
    explicit TrickleStream(Bytes data) : _data(std::move(data)) {}
    bool CanRead() const override { return true; }
    bool CanSeek() const override { return false; }
    bool CanWrite() const override { return false; }
    std::int64_t Length() const override { ThrowNotSeekable(); }
    std::int64_t Position() const override { ThrowNotSeekable(); }
    void SetPosition(std::int64_t) override { ThrowNotSeekable(); }
    std::int64_t Seek(std::int64_t, System::IO::SeekOrigin) override { ThrowNotSeekable(); }
    void SetLength(std::int64_t) override { ThrowNotSeekable(); }
    // Gives at most 1,000 bytes a call and 0 at the end. A reader that took a short read for the
    // end would stop after the first piece.
    int Read(std::span<std::uint8_t> buffer) override {
        std::size_t n = std::min<std::size_t>({buffer.size(), _data.size() - _pos, 1000});
        std::copy_n(_data.begin() + static_cast<std::ptrdiff_t>(_pos), n, buffer.begin());
        _pos += n;
        return static_cast<int>(n);
    }
    void Write(std::span<const std::uint8_t>) override { ThrowNotWritable(); }

private:
    Bytes _data;
    std::size_t _pos = 0;
};

TEST(UtilityVerifierCrc, EqualsZlibOnEveryLengthAndAlignment) {
    Bytes data = Random(70000, 7);
    std::vector<std::size_t> lengths;
    // The short lengths cover each possible tail, and the longer ones below lie on and beside
    // powers of two.
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (std::size_t n : {1023u, 1024u, 4095u, 4096u, 4097u, 65536u, 65537u, 69000u}) lengths.push_back(n);
    // The largest case ends at 69,000 + 15 = 69,015, inside the 70,000 bytes, so the bound in the
    // inner loop drops no offset.
    for (std::size_t n : lengths)
        for (std::size_t offset = 0; offset < 16 && offset + n <= data.size(); ++offset)
            ASSERT_EQ(Verifier::GetCrc32(data, static_cast<int>(offset), static_cast<int>(n)), Zlib(data.data() + offset, n))
                << "length " << n << " offset " << offset;
    EXPECT_EQ(Verifier::GetCrc32(data), Zlib(data.data(), data.size()));
}

TEST(UtilityVerifierCrc, CheckValueAndBigEndianBytes) {
    Bytes text{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    int crc = Verifier::GetCrc32(text);
    // The top bit is set, so the int is negative; the cast allows a comparison with the unsigned
    // constant.
    EXPECT_EQ(static_cast<std::uint32_t>(crc), 0xCBF43926u);
    EXPECT_EQ(Verifier::GetCrc32Bytes(crc), (Bytes{0xCB, 0xF4, 0x39, 0x26}));
    EXPECT_EQ(Verifier::GetCrc32(text), crc);  // nothing carried over from the last call
    // No input gives 0, because the all-ones start value is inverted at the end.
    EXPECT_EQ(Verifier::GetCrc32(Bytes{}), 0);
    EXPECT_EQ(Verifier::GetCrc32(text, 3, 0), 0);

    // Four bytes from offset 3 fill a buffer of 7 exactly, the tightest fit that is still valid.
    Bytes out(7, 0);
    Verifier::GetCrc32Bytes(crc, out, 3);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0xCB, 0xF4, 0x39, 0x26}));
    Verifier::GetCrc32Bytes(crc, out);
    EXPECT_EQ(out[0], 0xCB);
}

TEST(UtilityVerifierCrc, RangeErrors) {
    Bytes ten(10);
    // {5, 6} would end at 11 in a buffer of 10, and {11, 0} starts past the end although it asks
    // for nothing. With INT_MAX, adding offset and length would overflow an int, so the range
    // check can't rely on that sum.
    const struct {
        int offset, length;
    } bad[] = {{-1, 1}, {0, -1}, {5, 6}, {11, 0}, {INT_MAX, 1}, {1, INT_MAX}, {INT_MIN, 0}};
    for (auto c : bad) {
        SCOPED_TRACE(std::to_string(c.offset) + "," + std::to_string(c.length));
        EXPECT_EQ(MessageOf([&] { Verifier::GetCrc32(ten, c.offset, c.length); }), "Offset or length is invalid.");
    }
    // A null buffer is an error, whereas an empty one has the checksum 0.
    EXPECT_EQ(MessageOf([] { Verifier::GetCrc32(System::ConstBytesRef(nullptr)); }), "Bytes is invalid.");
    EXPECT_EQ(MessageOf([] { Verifier::GetCrc32(System::ConstBytesRef(nullptr), 0, 0); }), "Bytes is invalid.");
    Bytes six(6);
    // The result needs four bytes, and 3 + 4 is more than 6.
    EXPECT_EQ(MessageOf([&] { Verifier::GetCrc32Bytes(1, six, 3); }), "Offset or length is invalid.");
    EXPECT_EQ(MessageOf([&] { Verifier::GetCrc32Bytes(1, six, INT_MAX); }), "Offset or length is invalid.");
    EXPECT_EQ(MessageOf([&] { Verifier::GetCrc32Bytes(1, six, -1); }), "Offset or length is invalid.");
    // The refused calls must have written nothing.
    EXPECT_EQ(six, Bytes(6));
    EXPECT_EQ(MessageOf([] { Verifier::GetCrc32Bytes(1, System::BytesRef(nullptr)); }), "Result is invalid.");
    // The cast picks the stream overload, as a bare nullptr could also mean a byte buffer.
    EXPECT_EQ(MessageOf([] { Verifier::GetCrc32(static_cast<System::IO::Stream*>(nullptr)); }), "Stream is invalid.");
}

TEST(UtilityVerifierStream, PlainAndMaskedStreams) {
    Bytes data = Random(5000, 3), key{0x11, 0x22, 0x33};
    MemoryStream plain{std::span<const std::uint8_t>(data)};
    EXPECT_EQ(Verifier::GetCrc32(&plain), Zlib(data.data(), data.size()));

    // The stream holds the masked bytes; the checksum is that of the unmasked copy. The key
    // index carries over the 4,096-byte chunk border.
    Bytes masked = data;
    // XOR with the same key masks and unmasks, so this call produces what the checksum has to
    // undo.
    ModuleRuntime::Utility::Encryption::GetSelfXorBytes(masked, key);
    MemoryStream stream{std::span<const std::uint8_t>(masked)};
    EXPECT_EQ(Verifier::GetCrc32(&stream, key, 5000), Zlib(data.data(), data.size()));
    // 4096 = 3 * 1365 + 1, so byte 4096 uses key[1]. An index restarted at the chunk border would
    // use key[0].
    EXPECT_EQ(masked[4096] ^ key[1], data[4096]);

    // Only the first `length` bytes are unmasked; negative or long lengths mean all.
    Bytes half = data;
    // Masks the first 4,500 bytes and leaves the last 500 plain, so unmasking must stop inside the
    // second chunk.
    ModuleRuntime::Utility::Encryption::GetSelfXorBytes(half, 0, 4500, key);
    MemoryStream s2{std::span<const std::uint8_t>(half)};
    EXPECT_EQ(Verifier::GetCrc32(&s2, key, 4500), Zlib(data.data(), data.size()));
    for (int length : {-1, 5000, 99999, INT_MAX}) {
        // Each pass needs a new stream, because a checksum reads it to its end.
        MemoryStream s{std::span<const std::uint8_t>(masked)};
        EXPECT_EQ(Verifier::GetCrc32(&s, key, length), Zlib(data.data(), data.size())) << length;
    }
    // Length 0 unmasks nothing, so this stream holds the plain data.
    MemoryStream s0{std::span<const std::uint8_t>(data)};
    EXPECT_EQ(Verifier::GetCrc32(&s0, key, 0), Zlib(data.data(), data.size()));

    // From the current position; a stream that cannot seek works as well.
    MemoryStream from{std::span<const std::uint8_t>(data)};
    // The checksum covers bytes 100 to 4,999 and doesn't go back to the start.
    from.SetPosition(100);
    EXPECT_EQ(Verifier::GetCrc32(&from), Zlib(data.data() + 100, data.size() - 100));
    // Here the reads end each 1,000 bytes, so the key index has to follow the bytes read, not the
    // read calls.
    TrickleStream trickle(masked);
    EXPECT_EQ(Verifier::GetCrc32(&trickle, key, -1), Zlib(data.data(), data.size()));
}

// The threads share the input buffers, which they only read, while each pass has its own stream.
// Mismatches are counted atomically and checked once after the joins.
TEST(UtilityVerifierStream, CallsOnSeveralThreadsKeepTheirOwnState) {
    Bytes data = Random(20000, 11), key{7, 9};
    int expected = Zlib(data.data(), data.size());
    Bytes masked = data;
    ModuleRuntime::Utility::Encryption::GetSelfXorBytes(masked, key);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                MemoryStream s{std::span<const std::uint8_t>(masked)};
                // Masked and plain checksums alternate, so state shared between the two roads
                // would show up as a wrong value.
                if (Verifier::GetCrc32(&s, key, -1) != expected || Verifier::GetCrc32(data) != expected) ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Each call has one valid argument more than the one before, which fixes the order of the checks:
// stream, key, key length, then the read.
TEST(UtilityVerifierStream, MaskedStreamErrorsInOrder) {
    MemoryStream s;
    Bytes empty, key{1};
    EXPECT_EQ(MessageOf([&] { Verifier::GetCrc32(nullptr, System::ConstBytesRef(nullptr), 1); }), "Stream is invalid.");
    EXPECT_EQ(MessageOf([&] { Verifier::GetCrc32(&s, System::ConstBytesRef(nullptr), 1); }), "Code is invalid.");
    EXPECT_EQ(MessageOf([&] { Verifier::GetCrc32(&s, empty, 1); }), "Code length is invalid.");
    s.Dispose();
    EXPECT_THROW(Verifier::GetCrc32(&s, key, 1), System::ObjectDisposedException);  // the read's own error
}

TEST(UtilityVerifierCalculator, OtherPolynomialsAndTheRunningValue) {
    // CRC-32C, byte by byte, as a second polynomial: its check value is 0xE3069283.
    Crc32 c(0x82F63B78u, 0xFFFFFFFFu);
    Bytes text{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // Four bytes and then five have to give the same value as all nine in one call, as the running
    // value passes from one call to the next.
    c.HashCore(text, 0, 4);
    c.HashCore(text, 4, 5);
    EXPECT_EQ(c.HashFinal(), 0xE3069283u);
    EXPECT_EQ(c.HashFinal(), 0xE3069283u);  // HashFinal keeps the running value
    // Without this the next nine bytes would continue the old value instead of starting from the
    // seed.
    c.Initialize();
    c.HashCore(text, 0, 9);
    EXPECT_EQ(c.HashFinal(), 0xE3069283u);
    // A negative length is ignored here, while GetCrc32 refuses it.
    c.HashCore(text, 0, -5);  // nothing
    EXPECT_EQ(c.HashFinal(), 0xE3069283u);
    EXPECT_EQ(MessageOf([&] { c.HashCore(text, INT_MAX, 1); }), "Offset or length is invalid.");

    auto table = Crc32::InitializeTable(Crc32::DefaultPolynomial);
    EXPECT_EQ(table, Crc32::StandardTable());
    EXPECT_EQ(table[1], 0x77073096u);
    Bytes data = Random(1000, 5);
    // A copy of the standard table takes the byte-wise road; both agree with zlib.
    EXPECT_EQ(~Crc32::CalculateHash(table, Crc32::DefaultSeed, data, 0, 1000), static_cast<std::uint32_t>(Zlib(data.data(), 1000)));
    EXPECT_EQ(~Crc32::CalculateHash(Crc32::StandardTable(), Crc32::DefaultSeed, data, 0, 1000),
              static_cast<std::uint32_t>(Zlib(data.data(), 1000)));
    Crc32 standard;
    standard.HashCore(data, 0, 1000);
    EXPECT_EQ(standard.HashFinal(), static_cast<std::uint32_t>(Zlib(data.data(), 1000)));
}

} // namespace
