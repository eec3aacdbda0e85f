// System::Text::Encoding: the built-in encodings, iconv's, broken input and the checks made
// before anything is written into a caller's buffer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/Encoding.h"
#include "runtime/Exception.h"

using namespace System;
using System::Text::Encoding;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs each row both ways, text to bytes and back, and checks that the byte count announced agrees
// with the bytes produced.
TEST(EncodingTable, EncodesAndDecodes) {
    struct Case {
        const Encoding* encoding;
        std::string text;
        Bytes bytes;
    };
    // The emoji needs a surrogate pair in UTF-16. U+1F600 less 0x10000 is 0xF600, whose upper ten
    // bits give 0xD83D and lower ten 0xDE00; with the low byte first that is 3D D8 00 DE.
    const Case cases[] = {
        {Encoding::UTF8(), "hé", {0x68, 0xC3, 0xA9}},
        {Encoding::UTF8(), "😀", {0xF0, 0x9F, 0x98, 0x80}},
        {Encoding::Unicode(), "hé", {0x68, 0x00, 0xE9, 0x00}},
        {Encoding::Unicode(), "😀", {0x3D, 0xD8, 0x00, 0xDE}},
        {Encoding::BigEndianUnicode(), "hé", {0x00, 0x68, 0x00, 0xE9}},
        {Encoding::ASCII(), "ab", {'a', 'b'}},
        {Encoding::GetEncoding("iso-8859-1"), "hé", {0x68, 0xE9}},
        {Encoding::GetEncoding("GB2312"), "中", {0xD6, 0xD0}},
        {Encoding::GetEncoding("shift_jis"), "日本", {0x93, 0xFA, 0x96, 0x7B}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding->WebName() + " " + c.text);
        EXPECT_EQ(c.encoding->GetBytes(c.text), c.bytes);
        EXPECT_EQ(c.encoding->GetByteCount(c.text), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(c.encoding->GetString(c.bytes), c.text);
    }
}

TEST(EncodingTable, BrokenInputReadsAsReplacement) {
    const std::string fffd = "\xEF\xBF\xBD";
    // A cut sequence, a stray continuation byte, an overlong form, an encoded surrogate.
    EXPECT_EQ(Encoding::UTF8()->GetString(Bytes{'a', 0xE4, 0xB8}), "a" + fffd);
    EXPECT_EQ(Encoding::UTF8()->GetString(Bytes{0x80, 'b'}), fffd + "b");
    // One replacement for each byte, because 0xC0 can never start a valid sequence and 0xAF cannot
    // stand alone. The cut sequence above differs: its two bytes form a valid beginning and yield
    // a single replacement.
    EXPECT_EQ(Encoding::UTF8()->GetString(Bytes{0xC0, 0xAF}), fffd + fffd);
    EXPECT_EQ(Encoding::UTF8()->GetString(Bytes{0xED, 0xA0, 0x80}), fffd + fffd + fffd);
    // Broken text encodes as U+FFFD: the output is always valid UTF-8.
    EXPECT_EQ(Encoding::UTF8()->GetBytes(std::string("x\xFF")), (Bytes{'x', 0xEF, 0xBF, 0xBD}));
    // UTF-16 takes two bytes per unit, so the odd byte at the end becomes one replacement.
    EXPECT_EQ(Encoding::Unicode()->GetString(Bytes{'a', 0, 'b'}), "a" + fffd);
    EXPECT_EQ(Encoding::Unicode()->GetString(Bytes{0x00, 0xD8, 'a', 0}), fffd + "a");  // lone surrogate
    // One question mark per character, not per byte: the emoji takes four bytes in UTF-8 and still
    // gives a single one.
    EXPECT_EQ(Encoding::ASCII()->GetBytes("é😀!"), (Bytes{'?', '?', '!'}));
    EXPECT_EQ(Encoding::ASCII()->GetString(Bytes{0xC3, 'a'}), "?a");
    EXPECT_EQ(Encoding::GetEncoding("iso-8859-1")->GetBytes("a中b"), (Bytes{'a', '?', 'b'}));
    // 0xD6 opens a two-byte character whose second byte is missing.
    EXPECT_EQ(Encoding::GetEncoding("gb2312")->GetString(Bytes{'a', 0xD6}), "a" + fffd);
}

TEST(EncodingNames, KnownNamesAndUnknownOnes) {
    // Compares pointers, so a lookup by name must return the same object as the accessor, whatever
    // the letter case.
    EXPECT_EQ(Encoding::GetEncoding("UTF-8"), Encoding::UTF8());
    EXPECT_EQ(Encoding::GetEncoding("utf-16"), Encoding::Unicode());
    EXPECT_EQ(Encoding::GetEncoding("UTF-16BE"), Encoding::BigEndianUnicode());
    EXPECT_EQ(Encoding::GetEncoding("us-ascii"), Encoding::ASCII());
    EXPECT_EQ(Encoding::GetEncoding("gb2312"), Encoding::GetEncoding("GB2312"));
    EXPECT_EQ(Encoding::UTF8()->CodePage(), 65001);
    try {
        Encoding::GetEncoding("no-such-encoding");
        FAIL();
    } catch (const ArgumentException& e) {
        EXPECT_EQ(e.ParamName(), "name");
        EXPECT_NE(e.Message().find("'no-such-encoding' is not a supported encoding name."), std::string::npos);
    }
    EXPECT_THROW(Encoding::GetEncoding(""), ArgumentException);
}

TEST(EncodingBuffer, TooSmallRaisesBeforeAnyByteIsWritten) {
    Bytes buffer(6, 0xAA);
    // Three bytes written from index 3 end exactly at the buffer's size of 6. The return value is
    // the number of bytes written, not the end position.
    EXPECT_EQ(Encoding::UTF8()->GetBytes("hé", buffer, 3), 3);
    EXPECT_EQ(buffer, (Bytes{0xAA, 0xAA, 0xAA, 0x68, 0xC3, 0xA9}));
    Bytes small(6, 0xAA);
    for (const Encoding* e : {Encoding::UTF8(), Encoding::Unicode()}) {
        try {
            // Only two bytes remain from index 4, while the text needs three in UTF-8 and four in
            // UTF-16.
            e->GetBytes("hé", small, 4);
            FAIL();
        } catch (const ArgumentException& error) {
            EXPECT_EQ(error.ParamName(), "bytes");
        }
        EXPECT_EQ(small, Bytes(6, 0xAA));
    }
    EXPECT_THROW(Encoding::UTF8()->GetBytes("a", small, -1), ArgumentOutOfRangeException);
    EXPECT_THROW(Encoding::UTF8()->GetBytes("a", small, 7), ArgumentOutOfRangeException);
    EXPECT_THROW(Encoding::UTF8()->GetBytes("a", BytesRef(nullptr), 0), ArgumentNullException);
    // An index equal to the size is valid when there is nothing to write; 7 above is already past
    // the end.
    EXPECT_EQ(Encoding::UTF8()->GetBytes("", small, 6), 0);
}

TEST(EncodingBuffer, RangeChecksOfGetString) {
    Bytes b{'a', 'b', 'c'};
    EXPECT_EQ(Encoding::UTF8()->GetString(b, 1, 2), "bc");
    // Starting at the very end is allowed for an empty range.
    EXPECT_EQ(Encoding::UTF8()->GetString(b, 3, 0), "");
    EXPECT_THROW(Encoding::UTF8()->GetString(b, -1, 1), ArgumentOutOfRangeException);
    EXPECT_THROW(Encoding::UTF8()->GetString(b, 0, -1), ArgumentOutOfRangeException);
    EXPECT_THROW(Encoding::UTF8()->GetString(b, 2, 2), ArgumentOutOfRangeException);
    // Adding index and count as int would overflow here, so the range check must not depend on
    // that sum.
    EXPECT_THROW(Encoding::UTF8()->GetString(b, INT_MAX, 1), ArgumentOutOfRangeException);
    // Null is refused even though the requested range is empty.
    EXPECT_THROW(Encoding::UTF8()->GetString(ConstBytesRef(nullptr), 0, 0), ArgumentNullException);
}

} // namespace
