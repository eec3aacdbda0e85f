// Int32.Parse's rules, System.Random's ranges and errors, and the replaceable clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "runtime/DateTime.h"
#include "runtime/Exception.h"
#include "runtime/Int32.h"
#include "runtime/Random.h"

using System::Int32;

namespace {

TEST(Int32Parse, DotNetIntegerStyle) {
    struct Ok {
        const char* text;
        std::int32_t value;
    };
    // White space around the number, one sign and leading zeros are accepted; the zeros do not
    // count towards overflow, as the 20-digit 1 shows. The minimum is written as a subtraction
    // because the literal 2147483648 does not fit an int before the minus applies.
    const Ok ok[] = {{"0", 0},       {"42", 42},   {" 42 ", 42},         {"\t-7\n", -7},
                     {"+5", 5},      {"-0", 0},    {"007", 7},           {"2147483647", 2147483647},
                     {"-2147483648", -2147483647 - 1}, {"  +00000000000000000001", 1}};
    for (const auto& c : ok) EXPECT_EQ(Int32::Parse(c.text), c.value) << c.text;
    // The last entry is a digit outside ASCII, which is refused like a letter.
    const char* format[] = {"", " ", "+", "-", "--1", "+-1", "1 2", "12a", "0x10", "1.0", "1e3", "١"};
    for (const char* text : format) {
        EXPECT_THROW(Int32::Parse(text), System::FormatException) << text;
        // Starts at 9 so that the 0 afterwards proves that a failed TryParse writes its output.
        std::int32_t out = 9;
        EXPECT_FALSE(Int32::TryParse(text, out));
        EXPECT_EQ(out, 0);
    }
    // One above the maximum, one below the minimum, and one too long even for 64 bits.
    const char* overflow[] = {"2147483648", "-2147483649", "99999999999999999999999"};
    for (const char* text : overflow) EXPECT_THROW(Int32::Parse(text), System::OverflowException) << text;
    // Overflow is told only for text that is a number at all.
    EXPECT_THROW(Int32::Parse("99999999999x"), System::FormatException);
}

TEST(SystemRandom, SeededSequencesRepeat) {
    System::Random a(7), b(7), c(8);
    std::vector<int> va, vb, vc;
    for (int i = 0; i < 20; ++i) {
        // The draws alternate between the generators, so equal sequences also show that a and b do
        // not disturb each other.
        va.push_back(a.Next(1000));
        vb.push_back(b.Next(1000));
        vc.push_back(c.Next(1000));
    }
    EXPECT_EQ(va, vb);
    EXPECT_NE(va, vc);
}

TEST(SystemRandom, RangesAndErrors) {
    using L = std::numeric_limits<std::int32_t>;
    System::Random r(1);
    EXPECT_THROW(r.Next(-1), System::ArgumentOutOfRangeException);
    EXPECT_THROW(r.Next(1, 0), System::ArgumentOutOfRangeException);
    EXPECT_THROW(r.NextBytes(nullptr), System::ArgumentNullException);
    try {
        r.Next(2, 1);
    } catch (const System::ArgumentOutOfRangeException& e) {
        // With the bounds in the wrong order the error names the lower one.
        EXPECT_EQ(e.ParamName(), "minValue");
    }
    // The upper bound is exclusive, but an empty range is allowed and returns its lower bound,
    // here and in the next call.
    EXPECT_EQ(r.Next(0), 0);
    EXPECT_EQ(r.Next(L::max(), L::max()), L::max());
    for (int i = 0; i < 10000; ++i) {
        auto n = r.Next();
        ASSERT_TRUE(n >= 0 && n < L::max());
        // The width of this range is 4294967295, which does not fit a signed 32-bit difference.
        auto m = r.Next(L::min(), L::max());
        ASSERT_LT(m, L::max());
        // Only -3 and -2 are possible, since -1 is the excluded bound.
        auto s = r.Next(-3, -1);
        ASSERT_TRUE(s == -3 || s == -2);
        double d = r.NextDouble();
        ASSERT_TRUE(d >= 0.0 && d < 1.0);
    }
}

std::int64_t FixedTicks() { return System::DateTime(2030, 5, 6, 7, 8, 9, System::DateTimeKind::Utc).Ticks(); }
std::int64_t BadTicks() { return -1; }

TEST(DateTimeNowSource, TestsFixTheClock) {
    System::DateTime::SetUtcNowSource(&FixedTicks);
    EXPECT_EQ(System::DateTime::UtcNow(), System::DateTime(2030, 5, 6, 7, 8, 9, System::DateTimeKind::Utc));
    EXPECT_EQ(System::DateTime::UtcNow().Kind(), System::DateTimeKind::Utc);
    // Now is local time, so it has to be converted back before its ticks can match, whatever the
    // machine's time zone.
    EXPECT_EQ(System::DateTime::Now().ToUniversalTime().Ticks(), FixedTicks());
    System::DateTime::SetUtcNowSource(&BadTicks);
    // The source's value is checked when the clock is read; installing the source did not throw.
    EXPECT_THROW(System::DateTime::UtcNow(), System::ArgumentOutOfRangeException);
    // Null brings the real clock back. The source is shared by the whole process, so without this
    // line later tests would still read BadTicks.
    System::DateTime::SetUtcNowSource(nullptr);
    EXPECT_GT(System::DateTime::UtcNow().Year(), 2025);
}

} // namespace
