// Utility::Encryption: XOR masking by absolute index, its own inverse, with every check.

#include <gtest/gtest.h>

#include <climits>
#include <array>
#include <numeric>
#include <span>
#include <vector>

#include "runtime/Exception.h"
#include "utility/Encryption.h"
#include "tests/support/MessageOf.h"

using Encryption = ModuleRuntime::Utility::Encryption;
using Bytes = std::vector<std::uint8_t>;

namespace {

using TestSupport::MessageOf;

// Byte i holds i modulo 256, so a value tells its position within each run of 256; index 297, for
// example, holds 41.
Bytes Sequence(std::size_t n) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), 0);
    return b;
}

TEST(UtilityEncryptionMask, RangeUsesAbsoluteKeyPositions) {
    Bytes bytes = Sequence(10), key{0x10, 0x20, 0x30, 0x40};
    // The key index is the position in the array modulo the key length, not the distance from the
    // start of the range. Positions 2, 3 and 4 with a key of four therefore use key bytes 2, 3 and
    // 0: 0x30, 0x40, 0x10.
    Encryption::GetSelfXorBytes(bytes, 2, 3, key);
    Bytes expected = Sequence(10);
    expected[2] ^= 0x30;
    expected[3] ^= 0x40;
    expected[4] ^= 0x10;
    EXPECT_EQ(bytes, expected);

    // Masking a range gives what masking the whole array gives there.
    Bytes whole = Sequence(300), part = Sequence(300), key5{1, 2, 3, 4, 5};
    Encryption::GetSelfXorBytes(whole, key5);
    // Start 7 is no multiple of the key length 5, so a mask that restarted the key at the range's
    // start would differ: position 7 must use key byte 2.
    Encryption::GetSelfXorBytes(part, 7, 200, key5);
    EXPECT_TRUE(std::equal(whole.begin() + 7, whole.begin() + 207, part.begin() + 7));
    // The seven bytes before the range must keep their first values.
    EXPECT_TRUE(std::equal(part.begin(), part.begin() + 7, Sequence(7).begin()));

    Encryption::GetSelfXorBytes(whole, key5);
    EXPECT_EQ(whole, Sequence(300));  // its own inverse
}

TEST(UtilityEncryptionMask, AnyByteStorageAsArrayAndKey) {
    // A fixed scratch array and a key held as a span or a pointer, as binary-stream code keeps them.
    std::array<std::uint8_t, 8> scratch{1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes keyStorage{0xF0};
    std::span<const std::uint8_t> key(keyStorage);
    // Masks indexes 0 to 2 only, so 1 becomes 0xF1 while index 3 keeps its 4.
    Encryption::GetSelfXorBytes(scratch, 0, 3, key);
    EXPECT_EQ(scratch[0], 0xF1);
    EXPECT_EQ(scratch[3], 4);
    // The same mask passed through a pointer undoes the one above, which shows that both ways of
    // holding the key reach the same bytes.
    Encryption::GetSelfXorBytes(scratch, 0, 3, &keyStorage);
    EXPECT_EQ(scratch[0], 1);
    // A null pointer to a vector must count as a missing key, not as an empty one; the two have
    // different messages.
    const Bytes* noKey = nullptr;
    EXPECT_EQ(MessageOf([&] { Encryption::GetSelfXorBytes(scratch, noKey); }), "Code is invalid.");
}

TEST(UtilityEncryptionMask, CopyingAndQuickForms) {
    Bytes input = Sequence(300), key{0xFF, 0x01};
    auto copy = Encryption::GetQuickXorBytes(input, key);
    ASSERT_TRUE(copy);
    EXPECT_EQ(input, Sequence(300));
    // The quick forms mask the first 220 bytes and copy the rest. Index 219 is the last one
    // changed, using key byte 219 % 2 = 1, and index 220 keeps its value.
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ((*copy)[i], i < 220 ? static_cast<std::uint8_t>(i ^ key[i % 2]) : static_cast<std::uint8_t>(i)) << i;
    Bytes self = Sequence(300);
    Encryption::GetQuickSelfXorBytes(self, key);
    EXPECT_EQ(self, *copy);

    // The range 298 + 2 ends exactly at the array's size. Index 298 is even and holds 42, so it is
    // masked with 0xFF and becomes 213, while 297 before it is only copied.
    auto ranged = Encryption::GetXorBytes(input, 298, 2, key);
    ASSERT_TRUE(ranged);
    EXPECT_EQ((*ranged)[297], 297 % 256);
    EXPECT_EQ((*ranged)[298], (298 % 256) ^ 0xFF);
    // An empty array gives an empty result that is present, unlike a null array, which gives none.
    EXPECT_EQ(Encryption::GetXorBytes(Bytes{}, key), Bytes{});
}

// A null array ends the call before the key and range are looked at, so even a missing key with
// -5, -5 raises nothing: the copying forms return no result and the in-place forms just return.
TEST(UtilityEncryptionMask, NullArraysDoNothingBeforeAnyCheck) {
    System::ConstBytesRef none(nullptr);
    EXPECT_FALSE(Encryption::GetXorBytes(none, none));
    EXPECT_FALSE(Encryption::GetXorBytes(none, -5, -5, none));
    EXPECT_FALSE(Encryption::GetQuickXorBytes(none, none));
    EXPECT_NO_THROW(Encryption::GetSelfXorBytes(System::BytesRef(nullptr), none));
    EXPECT_NO_THROW(Encryption::GetSelfXorBytes(System::BytesRef(nullptr), 0, 99, none));
    EXPECT_NO_THROW(Encryption::GetQuickSelfXorBytes(System::BytesRef(nullptr), none));
}

// The key is checked before the range, and a missing key before an empty one. Each failure must
// leave the array as it was, for the in-place and the copying form alike.
TEST(UtilityEncryptionMask, ErrorsInOrderAndNothingChanged) {
    Bytes bytes = Sequence(10), key{1};
    struct Case {
        int start, length;
        System::ConstBytesRef code;
        const char* message;
    };
    const Bytes empty;
    // The rows 8, 3 and 11, 0 pass the end of the ten bytes; a length of 0 does not excuse a start
    // beyond the end. The INT_MAX rows catch a check that adds start and length in int and wraps.
    const Case cases[] = {
        {-1, -1, nullptr, "Code is invalid."},
        {-1, -1, empty, "Code length is invalid."},
        {-1, 1, key, "Start index or length is invalid."},
        {0, -1, key, "Start index or length is invalid."},
        {8, 3, key, "Start index or length is invalid."},
        {11, 0, key, "Start index or length is invalid."},
        {INT_MAX, 1, key, "Start index or length is invalid."},
        {1, INT_MAX, key, "Start index or length is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.length));
        EXPECT_EQ(MessageOf([&] { Encryption::GetSelfXorBytes(bytes, c.start, c.length, c.code); }), c.message);
        EXPECT_EQ(MessageOf([&] { Encryption::GetXorBytes(bytes, c.start, c.length, c.code); }), c.message);
        EXPECT_EQ(bytes, Sequence(10));
    }
    EXPECT_EQ(MessageOf([&] { Encryption::GetSelfXorBytes(bytes, empty); }), "Code length is invalid.");
    // The quick forms need their full 220 bytes: an array of 100 is refused and not masked as far
    // as it goes.
    EXPECT_EQ(MessageOf([&] { Encryption::GetQuickXorBytes(Sequence(100), key); }), "Start index or length is invalid.");
    EXPECT_EQ(MessageOf([&] { Encryption::GetQuickSelfXorBytes(bytes, key); }), "Start index or length is invalid.");
    Encryption::GetSelfXorBytes(bytes, 10, 0, key);  // an empty range at the end is fine
    EXPECT_EQ(bytes, Sequence(10));
}

} // namespace
