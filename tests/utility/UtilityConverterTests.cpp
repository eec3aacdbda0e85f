// Utility::Converter: little-endian primitives, texts through encodings, screen lengths,
// and the checks that keep every write inside the caller's buffer.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/Exception.h"
#include "utility/Converter.h"
#include "tests/support/MessageOf.h"

using Converter = ModuleRuntime::Utility::Converter;
using System::InvalidOperationException;
using System::Text::Encoding;
using Bytes = std::vector<std::uint8_t>;

namespace {

using TestSupport::MessageOf;

TEST(UtilityConverterPrimitives, BytesOfEachKindAndBack) {
    EXPECT_EQ(Converter::GetBytes(true), Bytes{1});
    EXPECT_EQ(Converter::GetBytes(false), Bytes{0});
    // The letter is code point U+00E9, a single UTF-16 unit, so it takes two bytes with the low
    // one first.
    EXPECT_EQ(Converter::GetBytes(u'é'), (Bytes{0xE9, 0x00}));
    EXPECT_EQ(Converter::GetBytes(std::int16_t{-2}), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(Converter::GetBytes(std::uint16_t{0x1234}), (Bytes{0x34, 0x12}));
    EXPECT_EQ(Converter::GetBytes(1), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(Converter::GetBytes(0x89ABCDEFu), (Bytes{0xEF, 0xCD, 0xAB, 0x89}));
    EXPECT_EQ(Converter::GetBytes(std::int64_t{-1}), Bytes(8, 0xFF));
    EXPECT_EQ(Converter::GetBytes(std::uint64_t{0x0102030405060708}), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(Converter::GetBytes(1.0f), (Bytes{0x00, 0x00, 0x80, 0x3F}));
    // The double -2.5 has the bit pattern 0xC004000000000000; lowest byte first, that puts six
    // zero bytes before 0x04 and 0xC0.
    EXPECT_EQ(Converter::GetBytes(-2.5), (Bytes{0, 0, 0, 0, 0, 0, 0x04, 0xC0}));

    // The same two bytes must read as -1 when signed and as 65535 when unsigned.
    Bytes ff{0xFF, 0xFF};
    EXPECT_EQ(Converter::GetInt16(ff), -1);
    EXPECT_EQ(Converter::GetUInt16(ff), 65535);
    // Any nonzero byte reads as true, not just the 1 that GetBytes(true) writes.
    EXPECT_TRUE(Converter::GetBoolean(Bytes{0x7F}));
    EXPECT_EQ(Converter::GetChar(Bytes{0xE9, 0x00}), u'é');
    // Starting at index 1, the bytes 1, 0, 0, 0 give 1; a reader that ignored the start would see
    // 0, 1, 0, 0 and give 256.
    EXPECT_EQ(Converter::GetInt32(Bytes{0, 1, 0, 0, 0}, 1), 1);
    EXPECT_EQ(Converter::GetUInt32(Bytes{0xEF, 0xCD, 0xAB, 0x89}), 0x89ABCDEFu);
    EXPECT_EQ(Converter::GetInt64(Bytes(8, 0xFF)), -1);
    EXPECT_EQ(Converter::GetUInt64(Bytes{8, 7, 6, 5, 4, 3, 2, 1}), 0x0102030405060708u);
    EXPECT_EQ(Converter::GetSingle(Bytes{0x00, 0x00, 0x80, 0x3F}), 1.0f);
    EXPECT_EQ(Converter::GetDouble(Converter::GetBytes(-2.5)), -2.5);
    // Bit patterns survive, NaN payloads included.
    float nan = std::bit_cast<float>(0x7FC00123u);
    // The bits are compared because a NaN is unequal even to itself, and because a changed payload
    // would still be a NaN.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(Converter::GetSingle(Converter::GetBytes(nan))), 0x7FC00123u);
    EXPECT_TRUE(Converter::IsLittleEndian());
}

TEST(UtilityConverterPrimitives, WritersStayInsideTheBuffer) {
    // The filler 0xAA differs from every value written below, so a byte that was touched by
    // mistake is visible.
    Bytes buffer(8, 0xAA);
    // Start 4 is the last one that fits: four bytes fill indexes 4 to 7 of the eight.
    Converter::GetBytes(0x04030201, buffer, 4);
    EXPECT_EQ(buffer, (Bytes{0xAA, 0xAA, 0xAA, 0xAA, 1, 2, 3, 4}));
    Converter::GetBytes(std::int16_t{0x0605}, buffer);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(buffer[1], 6);
    EXPECT_EQ(buffer[2], 0xAA);

    // An int needs start + 4 <= 8. Start 5 misses by one byte, 8 is the size itself, and for
    // INT_MAX the sum start + 4 would overflow, so the check must not depend on it.
    const struct {
        int start;
    } bad[] = {{7}, {5}, {-1}, {8}, {INT_MAX}, {INT_MIN}};
    for (auto c : bad) {
        SCOPED_TRACE(c.start);
        Bytes before = buffer;
        EXPECT_EQ(MessageOf([&] { Converter::GetBytes(1, buffer, c.start); }), "Start index is invalid.");
        // At start 7 the first byte would still fit, so this shows that the range is checked
        // before anything is written.
        EXPECT_EQ(buffer, before);
    }
    EXPECT_EQ(MessageOf([&] { Converter::GetBytes(1.0, System::BytesRef(nullptr)); }), "Buffer is invalid.");
    // An empty buffer is not a missing one: the complaint is about the start index, since even one
    // byte has no room at 0.
    EXPECT_EQ(MessageOf([&] { Converter::GetBytes(true, Bytes{}, 0); }), "Start index is invalid.");
}

// Readers tell three faults apart: missing bytes, a start outside the array, and a valid start
// with too few bytes after it.
TEST(UtilityConverterPrimitives, ReadersRaiseArgumentErrors) {
    Bytes four{1, 2, 3, 4};
    EXPECT_THROW(Converter::GetInt32(System::ConstBytesRef(nullptr)), System::ArgumentNullException);
    EXPECT_THROW(Converter::GetInt32(four, -1), System::ArgumentOutOfRangeException);
    EXPECT_THROW(Converter::GetInt32(four, 4), System::ArgumentOutOfRangeException);
    EXPECT_THROW(Converter::GetInt32(four, INT_MAX), System::ArgumentOutOfRangeException);
    // Start 1 is inside the array but leaves three bytes for a four-byte value.
    EXPECT_THROW(Converter::GetInt32(four, 1), System::ArgumentException);
    EXPECT_THROW(Converter::GetDouble(four), System::ArgumentException);
    // With no bytes at all, even the default start of 0 lies outside the array.
    EXPECT_THROW(Converter::GetBoolean(Bytes{}), System::ArgumentOutOfRangeException);
    EXPECT_EQ(Converter::GetInt16(four, 2), 0x0403);
}

TEST(UtilityConverterTexts, EncodesAndDecodes) {
    // With no encoding given the text is written as UTF-8, where é takes the two bytes C3 A9.
    EXPECT_EQ(Converter::GetBytes("hé"), (Bytes{0x68, 0xC3, 0xA9}));
    EXPECT_EQ(Converter::GetString(Bytes{0x68, 0xC3, 0xA9}), "hé");
    EXPECT_EQ(Converter::GetBytes("hé", Encoding::Unicode()), (Bytes{0x68, 0, 0xE9, 0}));
    EXPECT_EQ(Converter::GetString(Bytes{0x68, 0, 0xE9, 0}, Encoding::Unicode()), "hé");
    // Start and length count bytes, not characters: the two characters of "hé" take three bytes
    // here.
    EXPECT_EQ(Converter::GetString(Bytes{'x', 0x68, 0xC3, 0xA9, 'y'}, 1, 3), "hé");
    EXPECT_EQ(Converter::GetString(Bytes{'x', 'a', 0, 'y'}, 1, 2, Encoding::Unicode()), "a");
    EXPECT_EQ(Converter::GetBytes(""), Bytes{});

    // The binary-stream helpers' form: from index 0 of a scratch array, the count returned.
    Bytes scratch(256);
    // Five characters give six bytes. The returned count is needed because the scratch array is
    // longer than the text, and the next line passes that count back to read it.
    EXPECT_EQ(Converter::GetBytes(std::string("héllo"), scratch), 6);
    EXPECT_EQ(Converter::GetString(scratch, 0, 6), "héllo");
    Bytes at(5, 0);
    EXPECT_EQ(Converter::GetBytes("ab", at, 3), 2);
    EXPECT_EQ(at, (Bytes{0, 0, 0, 'a', 'b'}));
    // Writes over the result of the previous call: four bytes from index 1 replace 0, 0, 'a', 'b'
    // with 0, 'a', 0, 'b', high byte first, and index 0 stays as it was.
    EXPECT_EQ(Converter::GetBytes("ab", Encoding::BigEndianUnicode(), at, 1), 4);
    EXPECT_EQ(at, (Bytes{0, 0, 'a', 0, 'b'}));
}

// Text is checked before encoding, and buffer faults come last, as exceptions of the encoder's own
// argument types.
TEST(UtilityConverterTexts, MissingTextThenEncodingThenTheEncodersErrors) {
    const System::Text::Encoding* none = nullptr;
    Bytes buffer(2, 0xAA);
    // Both arguments are missing here, so the message shows that the text is looked at first.
    EXPECT_EQ(MessageOf([&] { Converter::GetBytes(nullptr, none); }), "Value is invalid.");
    // An empty optional counts as missing text, in contrast to an empty string, which encodes to
    // no bytes.
    EXPECT_EQ(MessageOf([&] { Converter::GetBytes(std::optional<std::string>(), buffer); }), "Value is invalid.");
    EXPECT_EQ(MessageOf([&] { Converter::GetBytes("a", none); }), "Encoding is invalid.");
    EXPECT_EQ(MessageOf([&] { Converter::GetBytes("a", none, buffer, 0); }), "Encoding is invalid.");
    EXPECT_EQ(MessageOf([&] { Converter::GetString(System::ConstBytesRef(nullptr), none); }), "Value is invalid.");
    EXPECT_EQ(MessageOf([&] { Converter::GetString(System::ConstBytesRef(nullptr), 0, 0); }), "Value is invalid.");
    EXPECT_EQ(MessageOf([&] { Converter::GetString(buffer, 0, 1, none); }), "Encoding is invalid.");
    // A text too long for the buffer raises before a byte lands past its end.
    EXPECT_THROW(Converter::GetBytes("abc", buffer), System::ArgumentException);
    EXPECT_THROW(Converter::GetBytes("a", buffer, 3), System::ArgumentOutOfRangeException);
    // Checked after both failed calls: neither the text that was too long nor the start past the
    // end left a partial write.
    EXPECT_EQ(buffer, Bytes(2, 0xAA));
    EXPECT_THROW(Converter::GetBytes("a", System::BytesRef(nullptr)), System::ArgumentNullException);
    EXPECT_THROW(Converter::GetString(buffer, INT_MAX, 1), System::ArgumentOutOfRangeException);
}

// The DPI is static state shared by all tests. Setting it to 0 brings back the unset state, in
// which the conversions throw.
class UtilityConverterScreen : public ::testing::Test {
protected:
    void TearDown() override { Converter::SetScreenDpi(0); }
};

TEST_F(UtilityConverterScreen, LengthsFromTheDpi) {
    // NaN needs a row of its own, because a test such as dpi <= 0 is false for it and would let it
    // through into the divisions.
    for (float dpi : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Converter::SetScreenDpi(dpi);
        EXPECT_EQ(MessageOf([] { Converter::GetCentimetersFromPixels(1); }), "You must set screen DPI first.");
        EXPECT_EQ(MessageOf([] { Converter::GetPixelsFromCentimeters(1); }), "You must set screen DPI first.");
        EXPECT_EQ(MessageOf([] { Converter::GetInchesFromPixels(1); }), "You must set screen DPI first.");
        EXPECT_EQ(MessageOf([] { Converter::GetPixelsFromInches(1); }), "You must set screen DPI first.");
    }
    // At 160 dots per inch, 160 pixels are one inch or 2.54 centimetres, which gives the round
    // numbers below.
    Converter::SetScreenDpi(160);
    EXPECT_FLOAT_EQ(Converter::GetInchesFromPixels(160), 1.0f);
    EXPECT_FLOAT_EQ(Converter::GetCentimetersFromPixels(160), 2.54f);
    EXPECT_FLOAT_EQ(Converter::GetPixelsFromInches(2), 320.0f);
    EXPECT_FLOAT_EQ(Converter::GetPixelsFromCentimeters(2.54f), 160.0f);
    // Compared exactly, unlike the lines above: multiplying by 2.54 before dividing by the DPI is
    // part of the expected result, as another order may round the last bit differently.
    EXPECT_EQ(Converter::GetCentimetersFromPixels(100), 100 * 2.54f / 160);
}

} // namespace
