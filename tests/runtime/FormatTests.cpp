/*
 * Checks composite formatting such as {0,8:X4} and the number formats beneath it against tables of
 * expected texts. A composite call parses each item, formats its argument through FormatArg or a
 * Formatter specialization, and pads the result to the item's width. ToString reaches the same
 * number formats without the braces. Bad input ends in a FormatException, and the output string
 * then keeps what it held before the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "runtime/Exception.h"
#include "runtime/Format.h"

using namespace System;

namespace {

struct Vec2 {
    double x, y;
};

// Prints only through the virtual ToString, so its text shows that an argument was formatted as an
// Object, by reference or by pointer.
class Player : public Object {
public:
    explicit Player(std::string name) : _name(std::move(name)) {}
    std::string ToString() const override { return "Player(" + _name + ")"; }

private:
    std::string _name;
};

struct Exploding {};

} // namespace

// A value type of later code: the item's format reaches each component.
template <>
struct System::Formatter<Vec2> {
    // The format is handed on unread, so 0.00 turns {1, 2.5} into (1.00, 2.50); an empty one gives
    // each component its default text.
    static void Format(std::string& out, const Vec2& v, std::string_view format) {
        out += '(';
        FormatArg(v.x).AppendTo(out, format);
        out += ", ";
        FormatArg(v.y).AppendTo(out, format);
        out += ')';
    }
};

template <>
struct System::Formatter<Exploding> {
    // Writes before it throws, so a caller that failed to undo the output would be left with
    // "partial" in it.
    static void Format(std::string& out, const Exploding&, std::string_view) {
        out += "partial";
        throw InvalidOperationException("boom");
    }
};

namespace {

// Turns the outcome into a text that can be compared in one table. The prefix keeps an unexpected
// success from looking like a message; exceptions other than FormatException pass through.
std::string FormatMessage(const std::string& format, const FormatArg* args, std::size_t count) {
    try {
        std::string out;
        FormatCore(out, format, args, count);
        return "no exception: " + out;
    } catch (const FormatException& e) {
        return e.Message();
    }
}

const char* const kBadInput = "Input string was not in a correct format.";
const char* const kBadIndex =
    "Index (zero based) must be greater than or equal to zero and less than the size of the argument list.";
const char* const kBadSpecifier = "Format specifier was invalid.";

} // namespace

TEST(FormatComposite, ItemsAlignmentAndBraces) {
    const std::optional<std::string> none;
    // Positions matter, since the formats below refer to them. Items 5 and 6, the null pointer and
    // the empty optional, become empty text but still take padding: {5,3} gives three spaces.
    const FormatArg args[] = {42, "ab", -3.5, true, 'x', nullptr, none, 1234.5, "中文", "😀"};
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"{0}", "42"},
        {"{0} {1} {2} {3} {4}", "42 ab -3.5 True x"},
        {"[{5}][{6}]", "[][]"},
        {"{1}{0}{1}", "ab42ab"},
        {"{{{0}}}", "{42}"},
        {"}}{{", "}{"},
        {"{{0}}", "{0}"},
        {"{0,5}|", "   42|"},
        {"{0,-5}|", "42   |"},
        {"{1,1}", "ab"},
        {"{0 ,5}", "   42"},
        {"{0, -5 }|", "42   |"},
        {"{0:}", "42"},
        {"{0:D5}", "00042"},
        {"{0,8:X4}", "    002A"},
        {"{0,-8:F2}|", "42.00   |"},
        {"{7:N1}", "1,234.5"},
        {"{3:X}|{1:D5}", "True|ab"},  // texts and bool ignore the item format
        {"{5,3}|", "   |"},
        {"{8,4}|{8,-4}|", "  中文|中文  |"},  // width counts UTF-16 units, as C# does
        {"{9,3}", " 😀"},
    };
    // Doubled braces are read in pairs from the left: in {{{0}}} the first two give a brace, then
    // comes the item, then the last two give the closing brace. The item format is applied before
    // the padding, so {0,8:X4} makes 002A out of 42 and then puts four spaces before it. A width
    // smaller than the text changes nothing.
    for (const auto& c : cases) {
        std::string out;
        FormatCore(out, c.format, args, std::size(args));
        EXPECT_EQ(out, c.expected) << "format: " << c.format;
    }
}

TEST(FormatComposite, MalformedItemsAndIndexes) {
    // With two arguments the valid indexes are 0 and 1, so {2} is well formed but out of range and
    // gets the index message, not the syntax one.
    const FormatArg args[] = {1, 2};
    struct Case {
        const char* format;
        const char* message;
    } cases[] = {
        {"{", kBadInput},      {"}", kBadInput},       {"a}b", kBadInput},      {"{0", kBadInput},
        {"{a}", kBadInput},    {"{ 0}", kBadInput},    {"{-1}", kBadInput},     {"{0,}", kBadInput},
        {"{0,-}", kBadInput},  {"{0,x}", kBadInput},   {"{0:D2", kBadInput},    {"{0:{}", kBadInput},
        {"{0x}", kBadInput},   {"{0}}", kBadInput},    {"{2}", kBadIndex},      {"{1}{2}", kBadIndex},
        {"{99,5:X}", kBadIndex}, {"{0:Q}", kBadSpecifier},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatMessage(c.format, args, std::size(args)), c.message) << c.format;
    // With a count of 0 even index 0 is refused, so the null array is not read.
    EXPECT_EQ(FormatMessage("{0}", nullptr, 0), kBadIndex);
}

TEST(FormatComposite, FailureLeavesOutputUntouched) {
    std::string out = "kept";
    // The first item is valid and only the second lacks an argument, so text for the first must
    // not stay behind.
    EXPECT_THROW(String::FormatTo(out, "{0} and {1}", 1), FormatException);
    EXPECT_EQ(out, "kept");
    // Here the failure comes from the argument's own formatter, after both 7 and "partial" were
    // produced; neither may remain.
    EXPECT_THROW(String::FormatTo(out, "{0} {1}", 7, Exploding{}), InvalidOperationException);
    EXPECT_EQ(out, "kept");
    // A successful call appends to the existing text instead of replacing it.
    String::FormatTo(out, "+{0}", 1);
    EXPECT_EQ(out, "kept+1");
}

TEST(FormatComposite, ArgumentKinds) {
    const std::string s = "str";
    const std::string_view sv = "view";
    // A null C string formats as empty text, like an empty optional.
    const char* nullText = nullptr;
    const std::optional<std::string> some = "opt";
    const std::optional<int> number = 5;
    auto player = std::make_shared<Player>("ann");
    std::shared_ptr<Player> noPlayer;
    const Object* noObject = nullptr;
    const Object& asObject = *player;

    EXPECT_EQ(String::Format("{0}|{1}|{2}|{3}|{4}", s, sv, nullText, some, number), "str|view||opt|5");
    // Shared pointers, raw pointers and references all end in Player's ToString; the two null
    // pointers give empty text.
    EXPECT_EQ(String::Format("{0}|{1}|{2}|{3}|{4}", player, noPlayer, noObject, asObject, player.get()),
              "Player(ann)|||Player(ann)|Player(ann)");
    // UTF-16 and UTF-32 characters come out as UTF-8, as the byte strings they are compared with.
    EXPECT_EQ(String::Format("{0}{1}{2}|{3}", 'a', u'中', U'😀', false), "a中😀|False");
    // C#'s byte and sbyte are numbers, not characters.
    EXPECT_EQ(String::Format("{0} {1} {2}", std::uint8_t{200}, std::int8_t{-5}, std::uint16_t{65535}), "200 -5 65535");
    // Two items may use the same argument with different formats.
    EXPECT_EQ(String::Format("{0:F1} {0:0.00}", Vec2{1, 2.5}), "(1.0, 2.5) (1.00, 2.50)");
    EXPECT_EQ(ToString(Vec2{0.5, -1}), "(0.5, -1)");
}

// For D and X the precision is a minimum number of digits and leaves the sign out: -42 with D5 is
// -00042. X prints a negative number as its 32-bit two's complement and pads with zeros, so -1
// with X10 is 00FFFFFFFF. G counts significant digits and turns to an exponent when they cannot
// hold the number: 12345 with G3 is 1.23E+04. The case of the letter carries over to the output.
TEST(FormatIntegers, StandardFormats) {
    struct Case {
        std::int32_t value;
        const char* format;
        // The currency sign is written as bytes in a literal of its own, because a hex escape
        // takes in all hex digits that follow and would swallow the 1 of the amount.
        const char* expected;
    } cases[] = {
        {0, "", "0"},
        {-42, "", "-42"},
        {std::numeric_limits<std::int32_t>::min(), "", "-2147483648"},
        {12345, "G", "12345"},
        {12345, "G0", "12345"},
        {12345, "G10", "12345"},
        {12345, "G3", "1.23E+04"},
        {12355, "G3", "1.24E+04"},
        {-12345, "g2", "-1.2e+04"},
        {42, "D", "42"},
        {42, "D5", "00042"},
        {-42, "D5", "-00042"},
        {0, "D0", "0"},
        {255, "X", "FF"},
        {255, "x", "ff"},
        {255, "X4", "00FF"},
        {-1, "X", "FFFFFFFF"},
        {-255, "x", "ffffff01"},
        {-1, "X10", "00FFFFFFFF"},
        {42, "F", "42.00"},
        {42, "F0", "42"},
        {-42, "F3", "-42.000"},
        {1234567, "N", "1,234,567.00"},
        {1234567, "N0", "1,234,567"},
        {-1234567, "N1", "-1,234,567.0"},
        {123, "N0", "123"},
        {12345, "E", "1.234500E+004"},
        {12345, "E2", "1.23E+004"},
        {12355, "E2", "1.24E+004"},
        {-12345, "e0", "-1e+004"},
        {0, "E1", "0.0E+000"},
        {1, "P", "100.00 %"},
        {-1, "P0", "-100 %"},
        {1234, "C", "\xC2\xA4" "1,234.00"},
        {-1234, "C0", "(\xC2\xA4" "1,234)"},
    };
    // The exponent has at least two digits with G but three with E. P multiplies by 100 first, so
    // 1 becomes 100.00 %, and C puts a negative amount in parentheses instead of using a minus.
    for (const auto& c : cases) EXPECT_EQ(ToString(c.value, c.format), c.expected) << c.value << " " << c.format;
}

// The number of hex digits follows the argument's own type, so small types must not be widened
// with their sign first: -1 as int16 is FFFF. Padding beyond that width uses zeros, so -128 as
// int8 with x4 is 0080.
TEST(FormatIntegers, WidthsAndHexOfNegatives) {
    EXPECT_EQ(ToString(std::int16_t{-1}, "X"), "FFFF");
    EXPECT_EQ(ToString(std::int8_t{-1}, "X"), "FF");
    EXPECT_EQ(ToString(std::int8_t{-128}, "x4"), "0080");
    EXPECT_EQ(ToString(std::int64_t{-1}, "X"), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(ToString(std::uint16_t{65535}, "X"), "FFFF");
    // The magnitude of this value is one more than int64 can hold, so simply negating it would
    // overflow.
    EXPECT_EQ(ToString(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(ToString(std::numeric_limits<std::int64_t>::min(), "N0"), "-9,223,372,036,854,775,808");
    EXPECT_EQ(ToString(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(ToString(std::numeric_limits<std::uint64_t>::max(), "X"), "FFFFFFFFFFFFFFFF");
}

TEST(FormatIntegers, InvalidSpecifiers) {
    // A letter with digits after it is read as a standard specifier, so unknown letters fail
    // instead of being printed as custom text. F is valid by itself; its precision of one billion
    // is what is refused.
    for (const char* format : {"Z", "K5", "Y0", "F1000000000"})
        EXPECT_THROW(ToString(5, format), FormatException) << format;
}

// The default text has the fewest digits that read back as the same double, so 0.1 + 0.2 shows its
// difference from 0.3. Small numbers change to an exponent below 0.0001, so 0.00001 is 1E-05.
// Large ones stay plain while their own digits fill the places: 1234567890123456 has 16 digits for
// 16 places, but 1e15 has one digit for 16. Negative zero keeps its sign.
TEST(FormatDoubles, DefaultTextIsShortestRoundTrip) {
    struct Case {
        double value;
        const char* expected;
    } cases[] = {
        {0.1 + 0.2, "0.30000000000000004"},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {1.0 / 3, "0.3333333333333333"},
        {2.0 / 3, "0.6666666666666666"},
        {100.0, "100"},
        {-60.0, "-60"},
        {123456789.0, "123456789"},
        {1e20, "1E+20"},
        {1e14, "100000000000000"},
        {1e15, "1E+15"},  // more places than 15 and than its digits: exponent form
        {1234567890123456.0, "1234567890123456"},
        {123456789012345678.0, "1.2345678901234568E+17"},
        {1e100, "1E+100"},
        {1.5e-5, "1.5E-05"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1.7976931348623157e308, "1.7976931348623157E+308"},
        {-1.7976931348623157e308, "-1.7976931348623157E+308"},
        {5e-324, "5E-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToString(c.value), c.expected) << c.expected;
        // R, and G without a precision, mean the default text, and so does a plain item in a
        // composite format.
        EXPECT_EQ(ToString(c.value, "R"), c.expected) << c.expected;
        EXPECT_EQ(ToString(c.value, "G"), c.expected) << c.expected;
        EXPECT_EQ(String::Format("{0}", c.value), c.expected);
    }
}

// Rounding works on the exact binary value, not on its short text: 2.675 is stored slightly below
// the tie and gives 2.67, while 0.125 is stored exactly and goes away from zero to 0.13. F20 shows
// those stored digits. NaN and the infinities ignore the format.
TEST(FormatDoubles, StandardFormatsRoundTheExactValue) {
    struct Case {
        double value;
        const char* format;
        const char* expected;
    } cases[] = {
        {1234.5678, "F", "1234.57"},
        {1234.5678, "F0", "1235"},
        {2.675, "F2", "2.67"},    // 2.67499999999999982...
        {1.005, "F2", "1.00"},    // 1.00499999999999989...
        {0.125, "F2", "0.13"},    // an exact tie goes away from zero
        {2.5, "F0", "3"},
        {-2.5, "F0", "-3"},
        {0.25, "F1", "0.3"},
        {-0.0, "F2", "-0.00"},
        {1e20, "F2", "100000000000000000000.00"},
        {0.1, "F20", "0.10000000000000000555"},
        {1e-10, "F3", "0.000"},
        {1234567.891, "N", "1,234,567.89"},
        {-1234.5678, "N2", "-1,234.57"},
        {999.995, "N2", "1,000.00"},  // 999.99500000000000454...
        {0.5, "N0", "1"},
        {0.001, "N", "0.00"},
        {12345.6789, "E", "1.234568E+004"},
        {12345.6789, "e2", "1.23e+004"},
        {0.0, "E", "0.000000E+000"},
        {1e-10, "E3", "1.000E-010"},
        {1.0, "E0", "1E+000"},
        {1.5, "E0", "2E+000"},
        {-1.25, "E1", "-1.3E+000"},
        {1e300, "E2", "1.00E+300"},
        {0.1, "G17", "0.10000000000000001"},
        {1234.5678, "G3", "1.23E+03"},
        {1234.5678, "g6", "1234.57"},
        {0.00012345678, "G5", "0.00012346"},
        {1.0, "G5", "1"},
        {0.125, "G2", "0.13"},
        {0.125, "P", "12.50 %"},
        {0.12345, "P2", "12.35 %"},
        {0.5, "P0", "50 %"},
        {-0.1234, "P1", "-12.3 %"},
        {1234.5, "C", "\xC2\xA4" "1,234.50"},
        {-1.5, "C", "(\xC2\xA4" "1.50)"},
        {std::numeric_limits<double>::quiet_NaN(), "F2", "NaN"},
        {-std::numeric_limits<double>::infinity(), "N", "-Infinity"},
    };
    // G picks its layout by exponent and precision: 1234.5678 needs four places, so G3 gives
    // 1.23E+03, while g6 has room for 1234.57.
    for (const auto& c : cases) EXPECT_EQ(ToString(c.value, c.format), c.expected) << c.value << " " << c.format;
}

TEST(FormatDoubles, IntegerOnlySpecifiersAreInvalid) {
    // D and X are valid for integers, so this refusal depends on the argument's type and not on
    // the letter alone.
    for (const char* format : {"D", "D2", "X", "x8", "Z"}) {
        EXPECT_THROW(ToString(1.5, format), FormatException) << format;
        EXPECT_THROW(ToString(1.5f, format), FormatException) << format;
    }
    // EXPECT_THROW checks only the type, so the call is repeated to compare the message; FAIL is
    // reached if nothing was thrown.
    try {
        ToString(1.5, "D");
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.Message(), kBadSpecifier);
    }
}

// The shortest text is found among floats, which need fewer digits: 0.1f is 0.1, although F20
// shows the value it really holds. The change to an exponent also comes earlier than for double:
// 1e7f gives 1E+07, while 16777216 stays plain because its eight digits fill all eight places.
TEST(FormatFloats, UseFloatShortestAndFloatExactDigits) {
    struct Case {
        float value;
        const char* format;
        const char* expected;
    } cases[] = {
        {0.1f, "", "0.1"},
        {1.0f / 3, "", "0.33333334"},
        {16777216.0f, "", "16777216"},
        {1e7f, "", "1E+07"},
        {1234567.0f, "", "1234567"},
        {3.4028235e38f, "", "3.4028235E+38"},
        {1e-5f, "", "1E-05"},
        {-0.0f, "", "-0"},
        {0.1f, "R", "0.1"},
        {0.1f, "G9", "0.100000001"},
        {0.1f, "F20", "0.10000000149011611938"},
        {2.5f, "F0", "3"},
        {1234.5f, "N1", "1,234.5"},
        {0.1f, "0.00", "0.10"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToString(c.value, c.format), c.expected) << c.value << " " << c.format;
    EXPECT_EQ(ToString(static_cast<double>(0.1f)), "0.10000000149011612");  // the double of it is not "0.1"
}

// A 0 prints a digit in any case, while # drops a zero that carries nothing, so 0.5 with #.## is
// .5 and zero with # is empty. A comma between digits groups, but each one after the last digit
// divides by 1000: 1234567 with #,##0, becomes 1234.567 and then 1,235. The percent sign
// multiplies by 100 and the per mille sign by 1000.
TEST(FormatCustom, DigitsGroupsScalingAndSections) {
    struct Case {
        double value;
        const char* format;
        const char* expected;
    } cases[] = {
        {1234.5678, "0.00", "1234.57"},
        {123.0, "0.00", "123.00"},
        {0.1 + 0.2, "0.00", "0.30"},
        {1.005, "0.00", "1.01"},  // custom formats round the 15-digit text, as .NET does
        {1234.5678, "#,##0.00", "1,234.57"},
        {-1234.0, "#,##0", "-1,234"},
        {123456789.0, "#,##0.00", "123,456,789.00"},
        {1234567.0, "#,##0,", "1,235"},
        {1234567890.0, "#,,", "1235"},
        {0.5, "#.##", ".5"},
        {-0.5, "#.##", "-.5"},
        {-0.5, "0", "-1"},
        {5.0, "00", "05"},
        {123.0, "00000", "00123"},
        {12.0, "#", "12"},
        {0.0, "#", ""},
        {0.0, "0", "0"},
        {0.5, "0%", "50%"},
        {0.1234, "0.0%", "12.3%"},
        {1.5, "0.0\xE2\x80\xB0", "1500.0\xE2\x80\xB0"},
        {12345.0, "0.###E+0", "1.235E+4"},
        {0.00012345, "0.00E+00", "1.23E-04"},
        {1234.0, "0.0e0", "1.2e3"},
        {1234.0, "0.0E-00", "1.2E03"},
        {5.0, "'#'0", "#5"},
        {5.0, "\\#0", "#5"},
        {5.0, "\"x\"0\"y\"", "x5y"},
        {5.0, "#;(#);zero", "5"},
        {-5.0, "#;(#);zero", "(5)"},
        {0.0, "#;(#);zero", "zero"},
        {0.001, "0.00;-0.00;zero", "zero"},  // rounds to zero: the zero section
        {-1234.5, "#,##0.00;(#,##0.00)", "(1,234.50)"},
        {-7.0, "0;", "-7"},  // an empty negative section falls back to the first
    };
    // Sections are split by semicolons into positive, negative and zero. A negative section of its
    // own gets the number without its sign, so -5 with (#) is (5) and not (-5). Quotes and the
    // backslash make the next characters plain text, even a #.
    for (const auto& c : cases) EXPECT_EQ(ToString(c.value, c.format), c.expected) << c.value << " " << c.format;
}

// The 18-digit value has more digits than a double can hold exactly, so integers must not take the
// double's path. A comma just before the point scales as well: 1500 with 0,.0 is 1.5. The sign is
// not counted among the digits, so -5 with 00 is -05.
TEST(FormatCustom, IntegersUseAllTheirDigits) {
    struct Case {
        std::int64_t value;
        const char* format;
        const char* expected;
    } cases[] = {
        {1234567, "#,##0", "1,234,567"},
        {123456789012345678, "0", "123456789012345678"},
        {123456789012345678, "#,##0.0", "123,456,789,012,345,678.0"},
        {-5, "00", "-05"},
        {0, "00.00", "00.00"},
        {7, "#,##0.###", "7"},
        {-9, "0;(0)", "(9)"},
        {1500, "0,.0", "1.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToString(c.value, c.format), c.expected) << c.value << " " << c.format;
}
