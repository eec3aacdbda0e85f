/*
 * Checks a span of time held as a signed 64-bit count of 100-nanosecond ticks: its text forms,
 * parsing, construction, arithmetic and the exact error messages. Formatting and parsing are
 * tested apart from tables and then together, by reading back the text a value writes. Many cases
 * sit at the two ends of the range, where the smallest value has no positive counterpart. The
 * tests share only a constant sample value and can run in any order.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "runtime/Format.h"
#include "runtime/TimeSpan.h"
#include "runtime/Type.h"

using System::ArgumentException;
using System::ArgumentOutOfRangeException;
using System::FormatException;
using System::OverflowException;
using System::TimeSpan;

namespace System {
// Readable failures: the constant text.
static void PrintTo(const TimeSpan& t, std::ostream* os) { *os << t.ToString(); }
} // namespace System

namespace {

// 1 day, 2 hours, 3 minutes, 4 seconds, 5 milliseconds.
const TimeSpan kSample(1, 2, 3, 4, 5);

struct FormatCase {
    TimeSpan value;
    const char* format;
    const char* expected;
};

TEST(TimeSpanFormat, MatchesDotNetTexts) {
    // The sample's 5 ms are 50,000 ticks, written as 0050000 in seven places. The c form leaves
    // out days and fraction when they are zero, g also drops trailing zeros, and G writes
    // everything. In custom formats f cuts without rounding, so ff of .005 is 00. F drops trailing
    // zeros but not the literal dot before it, hence 04. with nothing after.
    const FormatCase cases[] = {
        {kSample, "c", "1.02:03:04.0050000"},
        {kSample, "g", "1:2:03:04.005"},
        {kSample, "G", "1:02:03:04.0050000"},
        {kSample, "t", "1.02:03:04.0050000"},
        {-kSample, "c", "-1.02:03:04.0050000"},
        {-kSample, "g", "-1:2:03:04.005"},
        {-kSample, "G", "-1:02:03:04.0050000"},
        {TimeSpan::Zero, "c", "00:00:00"},
        {TimeSpan::Zero, "g", "0:00:00"},
        {TimeSpan::Zero, "G", "0:00:00:00.0000000"},
        {TimeSpan(1), "c", "00:00:00.0000001"},
        {TimeSpan(1), "g", "0:00:00.0000001"},
        {TimeSpan(0, 0, 90), "c", "00:01:30"},
        {TimeSpan::MaxValue, "c", "10675199.02:48:05.4775807"},
        {TimeSpan::MinValue, "c", "-10675199.02:48:05.4775808"},
        {TimeSpan::MinValue, "G", "-10675199:02:48:05.4775808"},
        // Custom formats: separators must be escaped or quoted.
        {kSample, "hh\\:mm\\:ss", "02:03:04"},
        {kSample, "d\\.hh\\:mm", "1.02:03"},
        {kSample, "%d", "1"},
        {kSample, "dd", "01"},
        {kSample, "dddddddd", "00000001"},
        {kSample, "%h", "2"},
        {kSample, "%m' min'", "3 min"},
        {kSample, "fff", "005"},
        {kSample, "ff", "00"},
        {kSample, "ss\\.FF", "04."},
        {kSample, "ss\\.FFF", "04.005"},
        {TimeSpan::FromMilliseconds(500), "FFFFFFF", "5"},
        {TimeSpan::FromMilliseconds(500), "fffffff", "5000000"},
        {kSample, "'T-'hh\"h\"", "T-02h"},
        {kSample, "'a\\'b'", "a'b"},
        // No sign in custom formats: only the magnitude, unless written as a literal.
        {TimeSpan(-1, -30, 0), "hh\\:mm", "01:30"},
        {TimeSpan(-1, -30, 0), "\\-hh\\:mm", "-01:30"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.ToString(c.format), c.expected) << "format " << c.format;
    }
    EXPECT_EQ(kSample.ToString(), "1.02:03:04.0050000");
    // An empty format means the same as no format, the constant form.
    EXPECT_EQ(kSample.ToString(""), "1.02:03:04.0050000");
}

TEST(TimeSpanFormat, RejectsInvalidFormats) {
    // A single letter is read as a standard format, so d and h fail alone and need the percent
    // sign as %d and %h. Other rows run one past the longest allowed repeat, such as nine d or
    // eight f, or leave a quote or backslash unfinished.
    for (const char* format : {"hh:mm", "hhh", "mmm", "sss", "ddddddddd", "ffffffff", "FFFFFFFF", "'abc", "hh\\",
                               "x", "d", "h", "%", "%%", "hh mm", "yyyy"}) {
        EXPECT_THROW(kSample.ToString(format), FormatException) << "format " << format;
    }
    try {
        kSample.ToString("hh:mm");
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.Message(), "Input string was not in a correct format.");
    }
}

TEST(TimeSpanFormat, ComposesThroughStringFormat) {
    EXPECT_EQ(System::String::Format("{0}", kSample), "1.02:03:04.0050000");
    // Only the first colon in a placeholder separates index from format; the escaped one belongs
    // to the format.
    EXPECT_EQ(System::String::Format("[{0:hh\\:mm}] {1:g}", kSample, -TimeSpan(0, 1, 0)), "[02:03] -0:01:00");
    // The text has 8 characters, so width 12 puts 4 spaces in front.
    EXPECT_EQ(System::String::Format("{0,12}|", TimeSpan(0, 1, 2)), "    00:01:02|");
}

struct ParseCase {
    const char* text;
    TimeSpan expected;
};

TEST(TimeSpanParse, AcceptsTheConstantForms) {
    // The number of fields decides their meaning: 6 is days, 6:12 is hours and minutes, and four
    // fields start with days. Fraction digits count from the left, so .1 is 1,000,000 ticks and
    // .3448 is 3,448,000. The sign applies to the whole span, and only with it is the magnitude
    // ending in 808 in range.
    const ParseCase cases[] = {
        {"1.02:03:04.005", kSample},
        {"1.02:03:04.0050000", kSample},
        {"00:00:00", TimeSpan::Zero},
        {"6", TimeSpan(6, 0, 0, 0)},
        {"6:12", TimeSpan(6, 12, 0)},
        {"6:12:14", TimeSpan(6, 12, 14)},
        {"6:12:14:45", TimeSpan(6, 12, 14, 45)},
        {"6.12:14:45", TimeSpan(6, 12, 14, 45)},
        {"6:12:14:45.3448", TimeSpan(6, 12, 14, 45) + TimeSpan(3448000)},
        {"00:00:00.1", TimeSpan(1000000)},
        {"00:00:00.0000001", TimeSpan(1)},
        {" \t-1:30 ", TimeSpan(-1, -30, 0)},
        {"-0:00:01", TimeSpan(0, 0, -1)},
        {"10675199.02:48:05.4775807", TimeSpan::MaxValue},
        {"-10675199.02:48:05.4775808", TimeSpan::MinValue},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeSpan::Parse(c.text), c.expected) << c.text;
        TimeSpan parsed;
        EXPECT_TRUE(TimeSpan::TryParse(c.text, parsed)) << c.text;
        EXPECT_EQ(parsed, c.expected) << c.text;
    }
}

TEST(TimeSpanParse, BadFormsAreFormatErrors) {
    for (const char* text : {"", " ", "abc", "1:", ":1", "1::2", "1.2", "1:2:3:4:5", "1 :2", "--1", "1.2.3", "1:2:3:4.5.6", "0x10"}) {
        EXPECT_THROW(TimeSpan::Parse(text), FormatException) << text;
        // Starting from 5 ticks shows that a failed TryParse resets the result to zero; a default
        // value could hide a result left untouched.
        TimeSpan parsed(5);
        EXPECT_FALSE(TimeSpan::TryParse(text, parsed)) << text;
        EXPECT_EQ(parsed, TimeSpan::Zero);
    }
    try {
        TimeSpan::Parse("abc");
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.Message(), "String 'abc' was not recognized as a valid TimeSpan.");
    }
}

TEST(TimeSpanParse, ComponentsOutOfRangeAreOverflowErrors) {
    // These texts have a valid shape but a component that is too large, which is a different error
    // from a bad shape. The span ending in 808 is one tick above the maximum without a minus sign.
    // Eight fraction digits are too many, and the long run of nines must not wrap round to a valid
    // number.
    for (const char* text : {"24:00", "6:34:14:45", "00:60", "00:00:60", "10675200.00:00:00",
                             "10675199.02:48:05.4775808", "0:0:0.12345678", "99999999999999999999"}) {
        EXPECT_THROW(TimeSpan::Parse(text), OverflowException) << text;
        TimeSpan parsed;
        EXPECT_FALSE(TimeSpan::TryParse(text, parsed)) << text;
    }
    try {
        TimeSpan::Parse("24:00");
        FAIL();
    } catch (const OverflowException& e) {
        EXPECT_EQ(e.Message(), "The TimeSpan string '24:00' could not be parsed because at least one of the numeric "
                               "components is out of range or contains too many digits.");
    }
}

TEST(TimeSpanParse, RoundTripsItsOwnText) {
    // One tick either way needs all seven fraction digits to survive, and the minimum fails if its
    // magnitude is parsed as a positive span before the sign is applied.
    for (TimeSpan value : {kSample, -kSample, TimeSpan::Zero, TimeSpan(1), TimeSpan(-1), TimeSpan::MaxValue,
                           TimeSpan::MinValue, TimeSpan(0, 23, 59, 59, 999)}) {
        EXPECT_EQ(TimeSpan::Parse(value.ToString()), value) << value.ToString();
    }
}

// The argument count picks the meaning: one is ticks, three are hours, minutes and seconds, four
// add days in front, and five add milliseconds at the end.
TEST(TimeSpanConstruct, ComponentsAndTotals) {
    EXPECT_EQ(kSample.Days(), 1);
    EXPECT_EQ(kSample.Hours(), 2);
    EXPECT_EQ(kSample.Minutes(), 3);
    EXPECT_EQ(kSample.Seconds(), 4);
    EXPECT_EQ(kSample.Milliseconds(), 5);
    // Negative spans give negative components.
    TimeSpan negative = -kSample;
    EXPECT_EQ(negative.Days(), -1);
    EXPECT_EQ(negative.Hours(), -2);
    EXPECT_EQ(negative.Minutes(), -3);
    EXPECT_EQ(negative.Seconds(), -4);
    EXPECT_EQ(negative.Milliseconds(), -5);
    // Mixed signs add up as .NET does.
    EXPECT_EQ(TimeSpan(1, -30, 0), TimeSpan(0, 30, 0));

    EXPECT_DOUBLE_EQ(TimeSpan(1, 12, 0, 0).TotalDays(), 1.5);
    EXPECT_DOUBLE_EQ(TimeSpan(1, 12, 0, 0).TotalHours(), 36.0);
    EXPECT_DOUBLE_EQ(TimeSpan(0, 1, 30).TotalMinutes(), 1.5);
    // A millisecond is 10,000 ticks, so 15,000 ticks are 1.5 ms.
    EXPECT_DOUBLE_EQ(TimeSpan(15000).TotalSeconds(), 0.0015);
    EXPECT_DOUBLE_EQ(TimeSpan(15000).TotalMilliseconds(), 1.5);
    // Clamped to whole milliseconds at the ends.
    EXPECT_EQ(TimeSpan::MaxValue.TotalMilliseconds(), 922337203685477.0);
    EXPECT_EQ(TimeSpan::MinValue.TotalMilliseconds(), -922337203685477.0);
}

TEST(TimeSpanConstruct, OutOfRangePartsThrow) {
    // Returns the message so that each case is one comparison. If nothing is thrown, the text
    // returned cannot match and shows what happened.
    auto message = [](auto make) {
        try {
            make();
        } catch (const ArgumentOutOfRangeException& e) {
            return e.Message();
        }
        return std::string("no exception");
    };
    const std::string tooLong = "TimeSpan overflowed because the duration is too long.";
    // The hours alone come to about 7.7e19 ticks, beyond the 64-bit limit of about 9.2e18, so the
    // range check must not rely on a product that has already wrapped.
    EXPECT_EQ(message([] { TimeSpan(INT32_MAX, INT32_MAX, INT32_MAX); }), tooLong);
    EXPECT_EQ(message([] { TimeSpan(INT32_MAX, 0, 0, 0); }), tooLong);
    EXPECT_EQ(message([] { TimeSpan(INT32_MIN, 0, 0, 0, 0); }), tooLong);
    // The largest whole number of days that fits; the maximum is less than three hours longer.
    EXPECT_NO_THROW(TimeSpan(10675199, 0, 0, 0));
}

struct FromCase {
    TimeSpan (*from)(double);
    double value;
    std::int64_t ticks;
};

TEST(TimeSpanConstruct, FromDoublesKeepEveryTick) {
    // Part ticks are cut towards zero, not rounded: -0.00015 ms is -1.5 ticks and gives -1, and
    // 1.00000015 s gives 10,000,001.
    const FromCase cases[] = {
        {&TimeSpan::FromMilliseconds, 1.5, 15000},
        {&TimeSpan::FromMilliseconds, 0.00005, 0},
        {&TimeSpan::FromMilliseconds, -0.00015, -1},
        {&TimeSpan::FromSeconds, 0.1, 1000000},
        {&TimeSpan::FromSeconds, 1.00000015, 10000001},
        {&TimeSpan::FromMinutes, 1.5, 900000000},
        {&TimeSpan::FromHours, -0.5, -18000000000},
        {&TimeSpan::FromDays, 1.5, 1296000000000},
        // value × 10,000 rounds to 2^63 in double: the largest span, without overflow.
        {&TimeSpan::FromMilliseconds, 922337203685477.5807, INT64_MAX},
        {&TimeSpan::FromMilliseconds, -922337203685477.5808, INT64_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.from(c.value).Ticks(), c.ticks) << c.value;
    }
    EXPECT_EQ(TimeSpan::FromTicks(42).Ticks(), 42);
}

TEST(TimeSpanConstruct, FromDoublesRejectNaNAndOverflow) {
    // A billion days is 8.64e20 ticks, far out of range. Infinity counts as overflow too, while
    // NaN has its own error below because it compares false with any limit.
    for (double value : {1e9, -1e9, std::numeric_limits<double>::infinity()}) {
        try {
            TimeSpan::FromDays(value);
            ADD_FAILURE() << value;
        } catch (const OverflowException& e) {
            EXPECT_EQ(e.Message(), "TimeSpan overflowed because the duration is too long.");
        }
    }
    // Doubled on purpose: 922337203685477.6 alone is the same double as the largest case in the
    // table above and would be accepted.
    EXPECT_THROW(TimeSpan::FromMilliseconds(922337203685477.6 * 2), OverflowException);
    try {
        TimeSpan::FromSeconds(std::nan(""));
        FAIL();
    } catch (const ArgumentException& e) {
        EXPECT_EQ(e.Message(), "TimeSpan does not accept floating point Not-a-Number values.");
    }
}

TEST(TimeSpanArithmetic, SumsDifferencesAndScaling) {
    EXPECT_EQ(TimeSpan(0, 1, 0) + TimeSpan(0, 0, 30), TimeSpan(0, 1, 30));
    EXPECT_EQ(TimeSpan(0, 1, 0) - TimeSpan(0, 2, 0), TimeSpan(0, -1, 0));
    EXPECT_EQ((-kSample).Duration(), kSample);
    EXPECT_EQ(kSample.Duration(), kSample);
    TimeSpan t(0, 0, 1);
    t += TimeSpan(0, 0, 2);
    t -= TimeSpan(0, 0, 1);
    EXPECT_EQ(t, TimeSpan(0, 0, 2));
    // Scaling rounds the ticks half to even.
    EXPECT_EQ((TimeSpan(3) * 0.5).Ticks(), 2);
    // Half of 5 is 2.5 and goes down to the even 2, just as 1.5 goes up to it. The division of 7
    // by 2.0 follows the same rule, from 3.5 to 4. The From functions cut instead.
    EXPECT_EQ((TimeSpan(5) * 0.5).Ticks(), 2);
    EXPECT_EQ((2.5 * TimeSpan(0, 0, 2)), TimeSpan(0, 0, 5));
    EXPECT_EQ((TimeSpan(7) / 2.0).Ticks(), 4);
    // A span divided by a span is a plain ratio, not a span.
    EXPECT_DOUBLE_EQ(TimeSpan(0, 3, 0) / TimeSpan(0, 2, 0), 1.5);
    // Dividing by zero gives infinity in floating point, which is reported as overflow.
    EXPECT_THROW(TimeSpan(1) / 0.0, OverflowException);
    EXPECT_THROW(TimeSpan::MaxValue * 2.0, OverflowException);
    EXPECT_THROW(TimeSpan(1) * std::nan(""), ArgumentException);

    EXPECT_LT(-kSample, kSample);
    EXPECT_EQ(TimeSpan::Compare(kSample, -kSample), 1);
    EXPECT_EQ(kSample.CompareTo(kSample), 0);
}

TEST(TimeSpanArithmetic, OverflowThrowsWithDotNetMessages) {
    struct Case {
        const char* name;
        // The operations are stored as functions so that they run inside the try block; evaluated
        // while the table is built, the first would throw out of the test.
        TimeSpan (*op)();
        const char* message;
    };
    const Case cases[] = {
        {"max + 1", [] { return TimeSpan::MaxValue + TimeSpan(1); }, "TimeSpan overflowed because the duration is too long."},
        {"min - 1", [] { return TimeSpan::MinValue - TimeSpan(1); }, "TimeSpan overflowed because the duration is too long."},
        {"min + -1", [] { return TimeSpan::MinValue.Add(TimeSpan(-1)); }, "TimeSpan overflowed because the duration is too long."},
        {"-min", [] { return -TimeSpan::MinValue; }, "Negating the minimum value of a twos complement number is invalid."},
        {"|min|", [] { return TimeSpan::MinValue.Duration(); },
         "The duration cannot be returned for TimeSpan.MinValue because the absolute value of TimeSpan.MinValue "
         "exceeds the value of TimeSpan.MaxValue."},
    };
    for (const auto& c : cases) {
        try {
            c.op();
            ADD_FAILURE() << c.name;
        } catch (const OverflowException& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
        }
    }
    // Values of opposite sign cannot overflow when added: the ends of the range differ by one in
    // magnitude, so the sum is -1 tick.
    EXPECT_EQ(TimeSpan::MaxValue + TimeSpan::MinValue, TimeSpan(-1));
    EXPECT_EQ(-TimeSpan::MaxValue, TimeSpan(INT64_MIN + 1));
}

TEST(TimeSpanArithmetic, OverflowExceptionIsAnArithmeticException) {
    try {
        (void)(TimeSpan::MaxValue + TimeSpan::MaxValue);
        FAIL();
    } catch (const System::ArithmeticException& e) {
        // Catching by reference to the base keeps the thrown object whole, so GetType still
        // reports the derived type.
        EXPECT_EQ(e.GetType().FullName(), "System.OverflowException");
    }
}

} // namespace
