/*
 * Checks how enum values are listed, turned into text, parsed back and combined as flags.
 * Boost.Describe supplies the member names, and a separate trait marks which enums are flags. The
 * sample enums differ in underlying type, sign, zero member and flag marking, because those
 * properties decide how a value is ordered and printed. Tables pair each input with its exact text
 * or value, including the messages of failed parses.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "runtime/Enum.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"

using namespace System;

namespace Game {

// Defines and describes the enum in one step, with values 0, 1 and 2. It is not marked as flags,
// so a combined value prints as a number by default.
BOOST_DEFINE_ENUM_CLASS(Color, Red, Green, Blue)

enum class Access : unsigned { None = 0, Read = 1, Write = 2, ReadWrite = 3, Execute = 4 };
// ReadWrite equals Read | Write, so the value 3 has a name of its own that must win over listing
// the two parts.
BOOST_DESCRIBE_ENUM(Access, None, Read, Write, ReadWrite, Execute)
MR_FLAGS_ENUM(Access);

// Flags with no zero member, and a byte underneath.
enum class Bits : std::uint8_t { A = 1, B = 2, C = 4 };
BOOST_DESCRIBE_ENUM(Bits, A, B, C)
MR_FLAGS_ENUM(Bits);

// The negative member shows the difference between signed and unsigned handling: it prints as -1
// in decimal, as FF in hex, and sorts after Plus.
enum class Sign : std::int8_t { Minus = -1, Zero = 0, Plus = 1 };
BOOST_DESCRIBE_ENUM(Sign, Minus, Zero, Plus)

enum class Undescribed { One = 1 };

} // namespace Game

namespace Marked {
enum class Layer : int { Default = 0, Ui = 1, Water = 16 };
BOOST_DESCRIBE_ENUM(Layer, Default, Ui, Water)
} // namespace Marked

// Marks Layer by specializing the trait directly instead of through the macro. This has to come
// before anything uses the trait for Layer, since a specialization may not follow its implicit
// instantiation.
template <>
struct System::IsFlags<Marked::Layer> : std::true_type {};

using Game::Access;
using Game::Bits;
using Game::Color;
using Game::Sign;

TEST(Enum, NamesAndValuesInUnsignedOrder) {
    EXPECT_EQ(Enum::GetNames<Color>(), (std::vector<std::string>{"Red", "Green", "Blue"}));
    // -1 sorts last as an unsigned value, as C# lists it.
    EXPECT_EQ(Enum::GetNames<Sign>(), (std::vector<std::string>{"Zero", "Plus", "Minus"}));
    EXPECT_EQ(Enum::GetValues<Sign>(), (std::vector<Sign>{Sign::Zero, Sign::Plus, Sign::Minus}));
    EXPECT_EQ(Enum::GetValues<Access>(),
              (std::vector<Access>{Access::None, Access::Read, Access::Write, Access::ReadWrite, Access::Execute}));
    EXPECT_EQ(Enum::GetName(Color::Blue), "Blue");
    EXPECT_EQ(Enum::GetName(Sign::Minus), "Minus");
    // Seven has no member, so the result is empty instead of the number as text.
    EXPECT_EQ(Enum::GetName(static_cast<Color>(7)), std::nullopt);
    EXPECT_TRUE(Enum::IsDefined(Access::ReadWrite));
    EXPECT_FALSE(Enum::IsDefined(static_cast<Access>(8)));
    // An enum without a description still compiles here and simply lists no names.
    EXPECT_TRUE(Enum::GetNames<Game::Undescribed>().empty());
}

TEST(Enum, ToStringWithFormats) {
    // For flags the larger members are taken first: 7 gives ReadWrite (3) and then Execute (4). In
    // 9 the bit 8 has no name, so the whole value prints as a number instead of a partial list.
    // "X" pads to the size of the underlying type, eight digits for an int and two for a byte.
    struct Case {
        std::string actual;
        const char* expected;
    } cases[] = {
        {Enum::ToString(Color::Green), "Green"},
        {Enum::ToString(static_cast<Color>(3)), "3"},
        {Enum::ToString(static_cast<Color>(3), "F"), "Green, Blue"},  // "F" decomposes even without flags
        {Enum::ToString(Color::Blue, "D"), "2"},
        {Enum::ToString(Color::Blue, "X"), "00000002"},
        {Enum::ToString(Access::None), "None"},
        {Enum::ToString(Access::ReadWrite), "ReadWrite"},
        {Enum::ToString(Access::Read | Access::Execute), "Read, Execute"},
        {Enum::ToString(static_cast<Access>(7)), "ReadWrite, Execute"},
        {Enum::ToString(static_cast<Access>(9)), "9"},
        {Enum::ToString(static_cast<Access>(7), "g"), "ReadWrite, Execute"},
        {Enum::ToString(static_cast<Access>(7), "d"), "7"},
        {Enum::ToString(static_cast<Bits>(0)), "0"},
        {Enum::ToString(Bits::A | Bits::C), "A, C"},
        {Enum::ToString(static_cast<Bits>(9)), "9"},
        {Enum::ToString(Bits::C, "X"), "04"},
        {Enum::ToString(Sign::Minus), "Minus"},
        {Enum::ToString(Sign::Minus, "D"), "-1"},
        {Enum::ToString(Sign::Minus, "X"), "FF"},
        {Enum::ToString(static_cast<Sign>(-7)), "-7"},
        {Enum::ToString(Game::Undescribed::One), "1"},
        {Enum::ToString(Marked::Layer::Ui | Marked::Layer::Water), "Ui, Water"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
    // A format is one letter, so "GG" and "D2" are refused even though they begin with a valid
    // one.
    for (const char* format : {"Q", "GG", "D2"}) EXPECT_THROW(Enum::ToString(Color::Red, format), FormatException) << format;
}

TEST(Enum, FormatsInsideCompositeText) {
    // A width of -7 aligns to the left, so Green is followed by two spaces. Read | Write is 3 and
    // prints as its single name.
    EXPECT_EQ(String::Format("{0}|{0:D}|{0,-7}|{1}", Color::Green, Access::Read | Access::Write),
              "Green|1|Green  |ReadWrite");
    EXPECT_EQ(ToString(Bits::A | Bits::B), "A, B");
}

TEST(Enum, Parse) {
    struct Case {
        const char* text;
        bool ignoreCase;
        Access expected;
    } cases[] = {
        {"Read", false, Access::Read},
        {"  Execute ", false, Access::Execute},
        {"read", true, Access::Read},
        {"Read, Write", false, Access::ReadWrite},
        {"Read,Execute", false, Access::Read | Access::Execute},
        {"6", false, static_cast<Access>(6)},
        {"+2", false, Access::Write},
        {"99", false, static_cast<Access>(99)},  // numbers need no name, as in C#
    };
    // Parse and TryParse must agree on every row. Names in a list are combined with OR, so "Read,
    // Write" gives 1 | 2 = 3, which is ReadWrite.
    for (const auto& c : cases) {
        EXPECT_EQ(Enum::Parse<Access>(c.text, c.ignoreCase), c.expected) << c.text;
        Access out{};
        EXPECT_TRUE(Enum::TryParse(c.text, c.ignoreCase, out)) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
    }
    EXPECT_EQ(Enum::Parse<Sign>("-1"), Sign::Minus);
    EXPECT_EQ(Enum::Parse<Color>("Blue"), Color::Blue);
}

TEST(Enum, ParseRejectsBadText) {
    // Case matters in these rows, which is why "read" fails. Text of blanks alone counts as empty
    // and gets the other message, and the leading blanks of "  Nope" are gone from the message.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"read", "Requested value 'read' was not found."},
        {"Read,", "Requested value 'Read,' was not found."},
        {"Read, Nope", "Requested value 'Read, Nope' was not found."},
        {"  Nope", "Requested value 'Nope' was not found."},
        {"-1", "Requested value '-1' was not found."},  // outside an unsigned type
        {"1x", "Requested value '1x' was not found."},
        {"", "Must specify valid information for parsing in the string. (Parameter 'value')"},
        {"   ", "Must specify valid information for parsing in the string. (Parameter 'value')"},
    };
    for (const auto& c : cases) {
        try {
            Enum::Parse<Access>(c.text);
            ADD_FAILURE() << "no exception for '" << c.text << "'";
        } catch (const ArgumentException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // Starts at a value other than zero, so that None afterwards proves a failed TryParse
        // resets its output.
        Access out = Access::Write;
        EXPECT_FALSE(Enum::TryParse(c.text, out)) << c.text;
        EXPECT_EQ(out, Access::None);
    }
    Sign sign{};
    EXPECT_FALSE(Enum::TryParse("128", sign));  // past an sbyte
    // The lowest value of the type is accepted although no member has it; only the range limits a
    // number.
    EXPECT_TRUE(Enum::TryParse("-128", sign));
    EXPECT_EQ(static_cast<int>(sign), -128);
}

TEST(Enum, FlagOperators) {
    // Checked at compile time: the macro and the direct specialization both set the trait, and an
    // unmarked enum stays without it.
    static_assert(IsFlags<Access>::value && IsFlags<Marked::Layer>::value && !IsFlags<Color>::value);
    Access a = Access::Read;
    a |= Access::Execute;
    EXPECT_EQ(a, static_cast<Access>(5));
    EXPECT_EQ(a & Access::Execute, Access::Execute);
    EXPECT_EQ(a ^ Access::Read, Access::Execute);
    // The complement also sets bits that have no member, 0xFE in a byte; the mask of A | B reduces
    // it to B.
    EXPECT_EQ(~Bits::A & (Bits::A | Bits::B), Bits::B);
    // a is 5 here, and 5 & 1 leaves Read.
    a &= Access::Read;
    EXPECT_EQ(a, Access::Read);
}
