// Utility::Marshal: structure images through the cached block, its growth in whole blocks,
// start offsets, sizes other than the structure's and the checks in their order.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/Exception.h"
#include "utility/Marshal.h"
#include "tests/support/MessageOf.h"

using Marshal = ModuleRuntime::Utility::Marshal;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The fields fill all 12 bytes (4 + 2 + 1 + 1 + 4) because pad is spelled out as a member, so the
// image holds no compiler-inserted padding of unspecified content. That is what lets the tests
// compare images byte by byte.
struct Packet {
    std::int32_t id;
    std::uint16_t flags;
    std::uint8_t kind;
    std::uint8_t pad;
    float value;
    friend bool operator==(const Packet&, const Packet&) = default;
};
static_assert(sizeof(Packet) == 12);

using TestSupport::MessageOf;

// The block belongs to static functions and outlives a test, so it is released on both sides.
// Without that, the sizes expected below would depend on which test ran before.
class UtilityMarshal : public ::testing::Test {
protected:
    void SetUp() override { Marshal::FreeCachedHGlobal(); }
    void TearDown() override { Marshal::FreeCachedHGlobal(); }
};

TEST_F(UtilityMarshal, BlockGrowsInWholeBlocks) {
    EXPECT_EQ(Marshal::CachedHGlobalSize(), 0);
    EXPECT_EQ(Marshal::CachedHGlobalPtr(), nullptr);
    Marshal::EnsureCachedHGlobalSize(1);
    // One byte is rounded up to a whole block of 4096.
    EXPECT_EQ(Marshal::CachedHGlobalSize(), 4096);
    const void* block = Marshal::CachedHGlobalPtr();
    // An exact fit must leave the block where it is, so the pointer is compared and not just the
    // size.
    Marshal::EnsureCachedHGlobalSize(4096);
    EXPECT_EQ(Marshal::CachedHGlobalPtr(), block);
    // One byte over the block needs a second one: 4097 becomes 8192.
    Marshal::EnsureCachedHGlobalSize(4097);
    EXPECT_EQ(Marshal::CachedHGlobalSize(), 8192);
    Marshal::EnsureCachedHGlobalSize(10);
    EXPECT_EQ(Marshal::CachedHGlobalSize(), 8192);  // never shrinks
    Marshal::FreeCachedHGlobal();
    EXPECT_EQ(Marshal::CachedHGlobalSize(), 0);
    // A size of zero on a freed block still yields a usable pointer, while the recorded size stays
    // 0. A null pointer is therefore the sign of a freed block, not a size of 0.
    Marshal::EnsureCachedHGlobalSize(0);
    EXPECT_NE(Marshal::CachedHGlobalPtr(), nullptr);
    EXPECT_EQ(Marshal::CachedHGlobalSize(), 0);

    // Rounding in 64 bits: past the 32-bit range is refused, not wrapped.
    EXPECT_EQ(MessageOf([] { Marshal::EnsureCachedHGlobalSize(-1); }), "Ensure size is invalid.");
    // INT_MAX would round up to 2147483648, one more than an int can hold.
    EXPECT_EQ(MessageOf([] { Marshal::EnsureCachedHGlobalSize(INT_MAX); }), "Ensure size is invalid.");
    // This is the smallest size that must be refused: 2147479553 is one past 524287 blocks, so it
    // rounds up to 2147483648 as well.
    EXPECT_EQ(MessageOf([] { Marshal::EnsureCachedHGlobalSize(INT_MAX - 4094); }), "Ensure size is invalid.");
}

TEST_F(UtilityMarshal, RoundTripAndStartOffsets) {
    Packet p{-7, 0xBEEF, 3, 0, 1.5f};
    Bytes image = Marshal::StructureToBytes(p);
    ASSERT_EQ(image.size(), sizeof(Packet));
    // The image is little-endian: -7 is 0xFFFFFFF9, so its low byte F9 comes first, and 0xBEEF at
    // offset 4 is stored as EF, BE.
    EXPECT_EQ(image[0], 0xF9);
    EXPECT_EQ(image[4], 0xEF);
    EXPECT_EQ(image[5], 0xBE);
    EXPECT_EQ(Marshal::BytesToStructure<Packet>(image), p);
    EXPECT_EQ(Marshal::CachedHGlobalSize(), 4096);

    // Twelve bytes from index 2 cover indexes 2 to 13. The 0xAA filling at 0, 1 and 14 shows that
    // nothing is written on either side of the image.
    Bytes result(16, 0xAA);
    Marshal::StructureToBytes(p, result, 2);
    EXPECT_EQ(result[0], 0xAA);
    EXPECT_EQ(result[1], 0xAA);
    EXPECT_EQ(result[14], 0xAA);
    EXPECT_EQ(Marshal::BytesToStructure<Packet>(result, 2), p);
    // With an explicit size the argument order changes: the size comes before the buffer, and the
    // start index may be left out, which means 0.
    Marshal::StructureToBytes(p, 12, result);
    EXPECT_EQ(Marshal::BytesToStructure<Packet>(12, result), p);
    EXPECT_EQ(Marshal::BytesToStructure<Packet>(12, result, 0), p);
}

TEST_F(UtilityMarshal, SizesOtherThanTheStructures) {
    Packet p{0x01020304, 0x0506, 7, 8, 2.0f};
    // Below: only s bytes go out, and in only s bytes come back, the rest zero.
    Bytes four = Marshal::StructureToBytes(p, 4);
    // The first four bytes are id alone, low byte first, so 0x01020304 comes out as 4, 3, 2, 1.
    EXPECT_EQ(four, (Bytes{4, 3, 2, 1}));
    Packet back = Marshal::BytesToStructure<Packet>(4, four);
    EXPECT_EQ(back, (Packet{0x01020304, 0, 0, 0, 0.0f}));
    // Above: bytes past the structure are zero, whatever an earlier call left in the block.
    Marshal::StructureToBytes(Packet{-1, 0xFFFF, 0xFF, 0xFF, -1.0f}, 64);
    // The call before this one filled the structure's part with other values, and this one must
    // show none of them: 12 bytes of p, then 8 zeros.
    Bytes wide = Marshal::StructureToBytes(p, 20);
    ASSERT_EQ(wide.size(), 20u);
    EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 12), Marshal::StructureToBytes(p));
    EXPECT_EQ(Bytes(wide.begin() + 12, wide.end()), Bytes(8, 0));
    // Reading 20 bytes into a 12-byte structure takes the first 12 and ignores the rest.
    EXPECT_EQ(Marshal::BytesToStructure<Packet>(20, wide), p);
    // Size zero is valid in both directions: an empty image going out, an all-zero structure
    // coming back.
    EXPECT_EQ(Marshal::StructureToBytes(p, 0), Bytes{});
    EXPECT_EQ(Marshal::BytesToStructure<Packet>(0, Bytes{}), Packet{});
}

// Most calls here break more than one rule at once, so the message tells which check came first:
// size, then the array, then the start index, then the length.
TEST_F(UtilityMarshal, ChecksInOrderAndNothingWritten) {
    Packet p{};
    Bytes result(12, 0xAA);
    System::BytesRef none(nullptr);
    EXPECT_EQ(MessageOf([&] { Marshal::StructureToBytes(p, -1); }), "Structure size is invalid.");
    EXPECT_EQ(MessageOf([&] { Marshal::StructureToBytes(p, -1, none, -1); }), "Structure size is invalid.");
    EXPECT_EQ(MessageOf([&] { Marshal::StructureToBytes(p, none, -1); }), "Result is invalid.");
    EXPECT_EQ(MessageOf([&] { Marshal::StructureToBytes(p, result, -1); }), "Start index is invalid.");
    // The image needs 1 + 12 = 13 bytes and the array has 12.
    EXPECT_EQ(MessageOf([&] { Marshal::StructureToBytes(p, result, 1); }), "Result length is not enough.");
    // 4 + INT_MAX does not fit in an int. A wrapped, negative sum would pass the length check, so
    // this case and its mirror below guard the arithmetic.
    EXPECT_EQ(MessageOf([&] { Marshal::StructureToBytes(p, 4, result, INT_MAX); }), "Result length is not enough.");
    EXPECT_EQ(MessageOf([&] { Marshal::StructureToBytes(p, INT_MAX, result, 1); }), "Result length is not enough.");
    // None of the refused calls may have touched the array, not even partly.
    EXPECT_EQ(result, Bytes(12, 0xAA));

    System::ConstBytesRef noBuffer(nullptr);
    // Reading checks in the same order as writing, with its own wording for the buffer.
    EXPECT_EQ(MessageOf([&] { Marshal::BytesToStructure<Packet>(-1, noBuffer, -1); }), "Structure size is invalid.");
    EXPECT_EQ(MessageOf([&] { Marshal::BytesToStructure<Packet>(noBuffer, -1); }), "Buffer is invalid.");
    EXPECT_EQ(MessageOf([&] { Marshal::BytesToStructure<Packet>(result, -1); }), "Start index is invalid.");
    EXPECT_EQ(MessageOf([&] { Marshal::BytesToStructure<Packet>(result, 1); }), "Buffer length is not enough.");
    EXPECT_EQ(MessageOf([&] { Marshal::BytesToStructure<Packet>(4, result, INT_MAX); }), "Buffer length is not enough.");
}

TEST_F(UtilityMarshal, ThreadsShareTheBlockSafely) {
    std::vector<std::thread> threads;
    // All four threads may increment this, so it is atomic; it is read only after the joins.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                // The id differs for every thread and step (t * 100000 + i with i below 2000), so
                // bytes left by another thread would show up as a mismatch.
                Packet p{t * 100000 + i, static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(t), 0, float(i)};
                // The sizes are 12, 1012, 2012 and 3012, so each thread uses a different length of
                // the shared block, yet all fit in one block of 4096.
                if (Marshal::BytesToStructure<Packet>(Marshal::StructureToBytes(p, 12 + t * 1000)) != p) ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
