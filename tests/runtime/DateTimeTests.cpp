/*
 * Pins down the behavior of DateTime: its texts, construction, arithmetic, parsing and conversion
 * between local time and UTC. Most tests run a table of cases through one loop and label failures
 * with the case's text or name, so a new case is usually a new row. Equality ignores the kind,
 * which is why the parsing and conversion tests check Kind() separately. The tests in the zone
 * fixture change the process-wide TZ variable and rely on the fixture to put it back. Elsewhere,
 * expected local values are computed with ToLocalTime() or Today(), so they do not assume a
 * particular zone.
 */
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/DateTime.h"
#include "runtime/Format.h"

using System::ArgumentException;
using System::ArgumentOutOfRangeException;
using System::DateTime;
using System::DateTimeKind;
using System::DateTimeStyles;
using System::DayOfWeek;
using System::FormatException;
using System::TimeSpan;

namespace System {
// Readable failures: the round-trip text and the kind.
static void PrintTo(const DateTime& d, std::ostream* os) {
    *os << d.ToString("o") << " (" << static_cast<int>(d.Kind()) << ")";
}
} // namespace System

namespace {

const DateTime kSample(2024, 3, 14, 15, 9, 26, 535);                   // a Thursday afternoon
// One tick is 100 nanoseconds, so 1234567 ticks are 0.1234567 seconds. All seven fraction digits
// are in use and differ, which exposes a dropped or misplaced digit.
const DateTime kPrecise = DateTime(2024, 3, 14, 15, 9, 26).AddTicks(1234567);
// Has no fraction, for formats that cannot carry one and for checking that optional fraction
// digits disappear.
const DateTime kWhole(2024, 3, 14, 15, 9, 26);
// Hour 0 must print as 12 AM on a 12-hour clock, and the one-digit parts show whether a specifier
// pads with zeros.
const DateTime kMorning(2005, 1, 2, 0, 5, 7);                          // a Sunday, just after midnight
// Same clock reading as kSample with another kind, so a difference in their "o" texts, such as the
// final Z, comes from the kind alone.
const DateTime kUtc(2024, 3, 14, 15, 9, 26, 535, DateTimeKind::Utc);

// Shortens expected values in UTC. The time parts default to midnight, so Utc(1601, 1, 1) is the
// start of that day.
DateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return DateTime(y, mo, d, h, mi, s, DateTimeKind::Utc);
}

struct FormatCase {
    DateTime value;
    const char* format;
    const char* expected;
};

// None of these depends on the local zone.
TEST(DateTimeFormat, MatchesInvariantTexts) {
    // A lone letter is a standard format, and a leading % makes it a custom one: "d" gives
    // 03/14/2024 while "%d" gives 14. Fractions are cut, not rounded: "ffff" on .1234567 gives
    // 1234, where rounding would give 1235. Uppercase F drops trailing zeros, and the dot too if
    // no digit remains, so kWhole with "HH:mm:ss.FFF" ends at the seconds. "r" and "u" append GMT
    // and Z to an Unspecified value without converting it.
    const FormatCase cases[] = {
        {kSample, "d", "03/14/2024"},
        {kSample, "D", "Thursday, 14 March 2024"},
        {kSample, "f", "Thursday, 14 March 2024 15:09"},
        {kSample, "F", "Thursday, 14 March 2024 15:09:26"},
        {kSample, "g", "03/14/2024 15:09"},
        {kSample, "G", "03/14/2024 15:09:26"},
        {kSample, "M", "March 14"},
        {kSample, "m", "March 14"},
        {kSample, "o", "2024-03-14T15:09:26.5350000"},
        {kSample, "O", "2024-03-14T15:09:26.5350000"},
        {kSample, "r", "Thu, 14 Mar 2024 15:09:26 GMT"},
        {kSample, "R", "Thu, 14 Mar 2024 15:09:26 GMT"},
        {kSample, "s", "2024-03-14T15:09:26"},
        {kSample, "t", "15:09"},
        {kSample, "T", "15:09:26"},
        {kSample, "u", "2024-03-14 15:09:26Z"},
        {kSample, "y", "2024 March"},
        {kSample, "Y", "2024 March"},
        {kUtc, "o", "2024-03-14T15:09:26.5350000Z"},
        {kUtc, "U", "Thursday, 14 March 2024 15:09:26"},
        {DateTime::MinValue, "o", "0001-01-01T00:00:00.0000000"},
        {DateTime::MaxValue, "o", "9999-12-31T23:59:59.9999999"},
        {DateTime::MaxValue, "G", "12/31/9999 23:59:59"},
        // The forms the log file and the JSON writer use.
        {kSample, "yyyy-MM-dd_HH-mm-ss", "2024-03-14_15-09-26"},
        {kSample, "MM/dd HH:mm:ss.fff", "03/14 15:09:26.535"},
        {kSample, "MM/dd/yyyy HH:mm:ss", "03/14/2024 15:09:26"},
        // Custom specifiers.
        {kSample, "d/M/yy h:m:s tt", "14/3/24 3:9:26 PM"},
        {kSample, "%d", "14"},
        {kSample, "%M", "3"},
        {kSample, "%y", "24"},
        {kSample, "%h", "3"},
        {kSample, "%H", "15"},
        {kSample, "%m", "9"},
        {kSample, "%s", "26"},
        {kSample, "%t", "P"},
        {kSample, "%f", "5"},
        {kSample, "ddd dddd MMM MMMM", "Thu Thursday Mar March"},
        {kSample, "dddddd MMMMMM", "Thursday March"},
        {kSample, "yyy", "2024"},
        {kSample, "yyyyy", "02024"},
        {kSample, "hhh", "03"},
        {kSample, "gg yyyy", "A.D. 2024"},
        {kSample, "'Date:' yyyy", "Date: 2024"},
        {kSample, "\"at\" HH", "at 15"},
        {kSample, "'it''s'", "its"},
        {kSample, "'a\\'b'", "a'b"},
        {kSample, "\\y\\e\\a\\r yyyy", "year 2024"},
        {kSample, "HH:mm:ss.FFF", "15:09:26.535"},
        {kSample, "%K", ""},
        {kPrecise, "fffffff", "1234567"},
        {kPrecise, "ffff", "1234"},
        {kPrecise, "FFFFFFF", "1234567"},
        {kPrecise, "o", "2024-03-14T15:09:26.1234567"},
        {kWhole, "HH:mm:ss.FFF", "15:09:26"},
        {kWhole, "ss.fff", "26.000"},
        {kMorning, "h:mm tt", "12:05 AM"},
        {kMorning, "hh", "12"},
        {kMorning, "%y yy", "5 05"},
        {kMorning, "%d dd dddd", "2 02 Sunday"},
        {DateTime(2024, 1, 1, 12, 0, 0), "h tt", "12 PM"},
        {DateTime::MinValue, "%y yy dddd", "1 01 Monday"},
        {kUtc, "%K", "Z"},
        {kUtc, "%z", "+0"},
        {kUtc, "zz", "+00"},
        {kUtc, "zzz", "+00:00"},
    };
    // The format is added to the message because many rows share the same value.
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.ToString(c.format), c.expected) << "format " << c.format;
    }
    // With no format given, the text is the same as for "G".
    EXPECT_EQ(kSample.ToString(), "03/14/2024 15:09:26");
    EXPECT_EQ(kSample.ToString(""), "03/14/2024 15:09:26");
}

TEST(DateTimeFormat, RejectsInvalidFormats) {
    // Covers fractions longer than seven digits, quotes left open, a backslash or % with nothing
    // to act on, and lone letters that are no standard format. "h", "z" and "K" are in the last
    // group: they are valid custom specifiers, but alone they need the % prefix, as in "%h".
    for (const char* format : {"fffffffff", "FFFFFFFF", "'abc", "yyyy\"", "abc\\", "\\", "%", "%%", "X", "Q", "e", "a", "K", "z", "h"}) {
        EXPECT_THROW(kSample.ToString(format), FormatException) << "format " << format;
    }
    // An open quote has a message of its own, while an unknown letter gets the general one below.
    // FAIL() sits after the call so that a missing exception is reported instead of letting the
    // test pass.
    try {
        kSample.ToString("yyyy 'abc");
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.Message(), "Cannot find a matching quote character for the character '''.");
    }
    try {
        kSample.ToString("X");
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.Message(), "Input string was not in a correct format.");
    }
}

TEST(DateTimeFormat, ComposesThroughStringFormat) {
    using System::String;
    // Only the first colon separates the index from the format; the later one belongs to "HH:mm".
    EXPECT_EQ(String::Format("{0:HH:mm}", kSample), "15:09");
    EXPECT_EQ(String::Format("{0}", kSample), "03/14/2024 15:09:26");
    EXPECT_EQ(String::Format("[{0:MM/dd HH:mm:ss.fff}]{1}", kSample, 1234), "[03/14 15:09:26.535]1234");
    EXPECT_EQ(String::Format("gamelog_{0:yyyy-MM-dd_HH-mm-ss}.log", kSample), "gamelog_2024-03-14_15-09-26.log");
    // A negative width aligns to the left: the ten characters of 03/14/2024 are padded with two
    // spaces to twelve. The two enum values print as their names.
    EXPECT_EQ(String::Format("{0,-12}|{1}|{2}", kSample.ToString("d"), kSample.DayOfWeek(), kUtc.Kind()),
              "03/14/2024  |Thursday|Utc");
    EXPECT_EQ(String::Format("{0:o}", kUtc), "2024-03-14T15:09:26.5350000Z");
}

TEST(DateTimeConstruct, ComponentsOfKnownDates) {
    EXPECT_EQ(kSample.Year(), 2024);
    EXPECT_EQ(kSample.Month(), 3);
    EXPECT_EQ(kSample.Day(), 14);
    EXPECT_EQ(kSample.Hour(), 15);
    EXPECT_EQ(kSample.Minute(), 9);
    EXPECT_EQ(kSample.Second(), 26);
    EXPECT_EQ(kSample.Millisecond(), 535);
    EXPECT_EQ(kSample.DayOfWeek(), DayOfWeek::Thursday);
    // January and February of a leap year plus 14 days make day 74.
    EXPECT_EQ(kSample.DayOfYear(), 31 + 29 + 14);
    EXPECT_EQ(kSample.Date(), DateTime(2024, 3, 14));
    EXPECT_EQ(kSample.TimeOfDay(), TimeSpan(0, 15, 9, 26, 535));
    // Cutting off the time must keep the kind.
    EXPECT_EQ(kUtc.Date().Kind(), DateTimeKind::Utc);

    // The last day of the year shows the leap day being counted: 366 in 2024 against 365 in 2023.
    EXPECT_EQ(DateTime(2024, 12, 31).DayOfYear(), 366);
    EXPECT_EQ(DateTime(2023, 12, 31).DayOfYear(), 365);
    EXPECT_EQ(DateTime(2000, 2, 29).DayOfWeek(), DayOfWeek::Tuesday);
    EXPECT_EQ(DateTime(1970, 1, 1).DayOfWeek(), DayOfWeek::Thursday);
    // The two ends of the range guard the weekday calculation against an offset error that dates
    // near the present might not show.
    EXPECT_EQ(DateTime::MinValue.DayOfWeek(), DayOfWeek::Monday);
    EXPECT_EQ(DateTime::MaxValue.Year(), 9999);
    EXPECT_EQ(DateTime::MaxValue.Month(), 12);
    EXPECT_EQ(DateTime::MaxValue.Day(), 31);
    EXPECT_EQ(DateTime::MaxValue.Millisecond(), 999);
    EXPECT_EQ(DateTime::MaxValue.DayOfWeek(), DayOfWeek::Friday);

    EXPECT_EQ(DateTime(1970, 1, 1).Ticks(), DateTime::UnixEpochTicks);
    EXPECT_EQ(DateTime::UnixEpoch.Kind(), DateTimeKind::Utc);
    // From 1970-01-01 to 2024-03-14 there are 19796 days; times 86400000 milliseconds this gives
    // 1710374400000.
    EXPECT_EQ((Utc(2024, 3, 14) - DateTime::UnixEpoch).TotalMilliseconds(), 1710374400000.0);
    EXPECT_EQ(DateTime(2024, 3, 14, 15, 9, 26).Ticks(), 638460257660000000);

    // Every day of four centuries comes back from its ticks.
    for (int year : {1600, 1700, 1900, 1999, 2000, 2001, 2100}) {
        // The years include century years that are leap years (1600, 2000) and some that are not
        // (1700, 1900, 2100). DaysInMonth() sets the bound of the inner loop, so it must agree
        // with the constructor, or a valid-looking day would throw.
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= DateTime::DaysInMonth(year, month); ++day) {
                DateTime d(year, month, day);
                // ASSERT ends the test at the first wrong part, so one calendar error does not
                // produce hundreds of failures.
                ASSERT_EQ(d.Year(), year);
                ASSERT_EQ(d.Month(), month);
                ASSERT_EQ(d.Day(), day);
            }
        }
    }
}

TEST(DateTimeConstruct, CalendarRules) {
    // A year divisible by 100 is a leap year only if 400 divides it too: 2000 has a February 29,
    // while 1900 does not.
    EXPECT_EQ(DateTime::DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DateTime::DaysInMonth(2023, 2), 28);
    EXPECT_EQ(DateTime::DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DateTime::DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DateTime::DaysInMonth(2024, 4), 30);
    EXPECT_TRUE(DateTime::IsLeapYear(2000));
    EXPECT_FALSE(DateTime::IsLeapYear(2100));
    // Years run from 1 to 9999, and the leap year query rejects values just outside that range
    // instead of calculating with them.
    EXPECT_THROW(DateTime::IsLeapYear(0), ArgumentOutOfRangeException);
    EXPECT_THROW(DateTime::IsLeapYear(10000), ArgumentOutOfRangeException);
    try {
        // The year is valid here, so the error must name the month parameter.
        DateTime::DaysInMonth(2024, 13);
        FAIL();
    } catch (const ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.Message(), "Month must be between one and twelve. (Parameter 'month')");
    }
}

TEST(DateTimeConstruct, BadPartsThrowWithDotNetMessages) {
    // A plain function pointer is enough because the lambdas capture nothing.
    struct Case {
        const char* name;
        void (*make)();
        const char* message;
    };
    // Bad date parts share one message and bad time parts another, neither naming a parameter.
    // Milliseconds and ticks have messages that do name theirs.
    const char* ymd = "Year, Month, and Day parameters describe an un-representable DateTime.";
    const char* hms = "Hour, Minute, and Second parameters describe an un-representable DateTime.";
    // Each row breaks one part and keeps the others valid, so the message can only come from that
    // part. The std::int64_t in the "ticks -1" row makes the single argument a tick count.
    const Case cases[] = {
        {"Feb 29 2023", [] { DateTime(2023, 2, 29); }, ymd},
        {"year 0", [] { DateTime(0, 1, 1); }, ymd},
        {"year 10000", [] { DateTime(10000, 1, 1); }, ymd},
        {"month 13", [] { DateTime(2024, 13, 1); }, ymd},
        {"day 0", [] { DateTime(2024, 1, 0); }, ymd},
        {"hour 24", [] { DateTime(2024, 1, 1, 24, 0, 0); }, hms},
        {"minute -1", [] { DateTime(2024, 1, 1, 0, -1, 0); }, hms},
        {"second 60", [] { DateTime(2024, 1, 1, 0, 0, 60); }, hms},
        {"ms 1000", [] { DateTime(2024, 1, 1, 0, 0, 0, 1000); },
         "Valid values are between 0 and 999, inclusive. (Parameter 'millisecond')"},
        {"ticks -1", [] { DateTime(std::int64_t{-1}); },
         "Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks. (Parameter 'ticks')"},
        {"ticks max+1", [] { DateTime(DateTime::MaxTicks + 1, DateTimeKind::Utc); },
         "Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks. (Parameter 'ticks')"},
    };
    // ADD_FAILURE, unlike FAIL, does not leave the function, so the remaining rows still run after
    // a constructor that failed to throw.
    for (const auto& c : cases) {
        try {
            c.make();
            ADD_FAILURE() << c.name;
        } catch (const ArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
        }
    }
    // Zero ticks are valid, so the undefined kind is what must be rejected.
    EXPECT_THROW(DateTime(0, static_cast<DateTimeKind>(7)), ArgumentException);
}

TEST(DateTimeConstruct, KindsAndComparisons) {
    // The three values share their ticks and differ only in kind. SpecifyKind() relabels a value
    // without moving its clock, unlike ToLocalTime() and ToUniversalTime().
    DateTime utc(kSample.Ticks(), DateTimeKind::Utc);
    DateTime local = DateTime::SpecifyKind(kSample, DateTimeKind::Local);
    EXPECT_EQ(utc.Kind(), DateTimeKind::Utc);
    EXPECT_EQ(local.Kind(), DateTimeKind::Local);
    EXPECT_EQ(local.Ticks(), kSample.Ticks());
    // The kind takes no part in comparisons.
    EXPECT_EQ(utc, local);
    EXPECT_EQ(DateTime::Compare(utc, kSample), 0);
    EXPECT_LT(kSample, kSample.AddTicks(1));
    // The result must be exactly 1 although the values differ by a single tick.
    EXPECT_EQ(kSample.AddTicks(1).CompareTo(kSample), 1);
    EXPECT_EQ(kUtc.AddDays(1).Kind(), DateTimeKind::Utc);
    // A default value equals the start of the range and has no kind.
    EXPECT_EQ(DateTime().Ticks(), 0);
    EXPECT_EQ(DateTime().Kind(), DateTimeKind::Unspecified);

    // File times count ticks from the start of 1601 in UTC. 2024-03-14 lies 154570 days later, and
    // at 864000000000 ticks a day that makes 133548480000000000. A negative file time is rejected,
    // even though DateTime itself reaches back to year 1.
    EXPECT_EQ(DateTime::FromFileTimeUtc(0), Utc(1601, 1, 1));
    EXPECT_EQ(DateTime::FromFileTimeUtc(0).Kind(), DateTimeKind::Utc);
    EXPECT_EQ(Utc(2024, 3, 14).ToFileTimeUtc(), 133548480000000000);
    EXPECT_THROW(DateTime::FromFileTimeUtc(-1), ArgumentOutOfRangeException);
}

TEST(DateTimeConstruct, ClockReadings) {
    // The clocks are read one after another, so they cannot match exactly. The comparisons below
    // allow five seconds for the time that passes between the readings.
    DateTime utc = DateTime::UtcNow();
    DateTime now = DateTime::Now();
    DateTime today = DateTime::Today();
    EXPECT_EQ(utc.Kind(), DateTimeKind::Utc);
    EXPECT_EQ(now.Kind(), DateTimeKind::Local);
    EXPECT_EQ(today.Kind(), DateTimeKind::Local);
    EXPECT_EQ(today.TimeOfDay(), TimeSpan::Zero);
    auto unixSeconds = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_NEAR(static_cast<double>((utc - DateTime::UnixEpoch).Ticks() / TimeSpan::TicksPerSecond),
                static_cast<double>(unixSeconds), 5.0);
    // Converting the local reading back must give the UTC reading in whatever zone the machine
    // uses.
    EXPECT_NEAR((now.ToUniversalTime() - utc).TotalSeconds(), 0.0, 5.0);
}

TEST(DateTimeArithmetic, MonthsAndYearsClampTheDay) {
    struct Case {
        DateTime from;
        int months;
        DateTime expected;
    };
    // The month is moved first and the day then cut to the length of the new month: January 31
    // plus one month is February 29 in 2024 and February 28 in 2023. Going back 13 months from
    // January 2024 crosses two year boundaries and ends in December 2022. The last row spans 9998
    // years and 11 months, or 119987 months, and still fits in the range.
    const Case cases[] = {
        {DateTime(2024, 1, 31), 1, DateTime(2024, 2, 29)},
        {DateTime(2023, 1, 31), 1, DateTime(2023, 2, 28)},
        {DateTime(2024, 3, 31), -1, DateTime(2024, 2, 29)},
        {DateTime(2024, 5, 31), 1, DateTime(2024, 6, 30)},
        {DateTime(2024, 1, 15), -1, DateTime(2023, 12, 15)},
        {DateTime(2024, 1, 15), -13, DateTime(2022, 12, 15)},
        {DateTime(2024, 12, 15), 1, DateTime(2025, 1, 15)},
        {DateTime(2024, 12, 15), 25, DateTime(2027, 1, 15)},
        {DateTime(2024, 2, 29), 12, DateTime(2025, 2, 28)},
        {DateTime(1, 1, 1), 119987, DateTime(9999, 12, 1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.from.AddMonths(c.months), c.expected) << c.from.ToString("d") << " + " << c.months;
    }
    // Clamping changes the day but must leave the time of day alone.
    EXPECT_EQ(DateTime(2024, 2, 29, 13, 14, 15).AddYears(1), DateTime(2025, 2, 28, 13, 14, 15));
    // 2020 is a leap year as well, so February 29 stays.
    EXPECT_EQ(DateTime(2024, 2, 29).AddYears(-4), DateTime(2020, 2, 29));
    EXPECT_EQ(kUtc.AddMonths(1).Kind(), DateTimeKind::Utc);
}

TEST(DateTimeArithmetic, FractionalUnitsRoundToMilliseconds) {
    const DateTime base(2024, 1, 1);
    struct Case {
        DateTime result;
        std::int64_t ticks;
    };
    // The amount is converted to milliseconds and rounded before it becomes ticks. 1.0005 seconds
    // is 1000.5 ms, which rounds to 1001 ms or 10010000 ticks, while 1.0004 seconds rounds down to
    // 1000 ms.
    const Case cases[] = {
        {base.AddMilliseconds(0.5), 10000},  // halves go away from zero
        {base.AddMilliseconds(0.4), 0},
        {base.AddMilliseconds(1.49), 10000},
        {base.AddMilliseconds(-0.5), -10000},
        {base.AddSeconds(1.0004), 10000000},
        {base.AddSeconds(1.0005), 10010000},
        {base.AddMinutes(1.5), 900000000},
        {base.AddHours(-0.5), -18000000000},
        {base.AddDays(1.5), 1296000000000},
        {base.AddDays(-1), -864000000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.Ticks() - base.Ticks(), c.ticks);
    }
    // The number of TimeSpan arguments sets their meaning: one is ticks, three are hours, minutes
    // and seconds, and four start with days.
    EXPECT_EQ(base + TimeSpan(1), base.AddTicks(1));
    EXPECT_EQ(base - TimeSpan(1, 0, 0), DateTime(2023, 12, 31, 23, 0, 0));
    // The difference counts the leap day, so February 2024 gives 29 days.
    EXPECT_EQ(DateTime(2024, 3, 1) - DateTime(2024, 2, 1), TimeSpan(29, 0, 0, 0));
    // The widest negative difference must still fit in a TimeSpan.
    EXPECT_EQ(DateTime::MinValue - DateTime::MaxValue, TimeSpan(-DateTime::MaxTicks));
    // One day forward and twelve hours back from midnight leaves noon of the first day.
    DateTime d = base;
    d += TimeSpan(1, 0, 0, 0);
    d -= TimeSpan(0, 12, 0, 0);
    EXPECT_EQ(d, DateTime(2024, 1, 1, 12, 0, 0));
}

TEST(DateTimeArithmetic, LeavingTheRangeThrows) {
    struct Case {
        const char* name;
        void (*op)();
        const char* message;
    };
    // The parameter named in the message depends on the entry point: 't' for the operators,
    // 'value' for the methods, 'months' or 'years' for calendar steps. Amounts such as 1e10 days,
    // NaN or 120001 months are out of range by themselves and have other messages than a result
    // outside the range. INT64_MAX ticks on top of MaxValue does not fit in 64 bits, so the range
    // must be checked without relying on that sum.
    const Case cases[] = {
        {"max + tick", [] { DateTime::MaxValue.AddTicks(1); },
         "The added or subtracted value results in an un-representable DateTime. (Parameter 'value')"},
        {"min - tick", [] { DateTime::MinValue.Add(TimeSpan(-1)); },
         "The added or subtracted value results in an un-representable DateTime. (Parameter 'value')"},
        {"min - span", [] { (void)(DateTime::MinValue - TimeSpan(1)); },
         "The added or subtracted value results in an un-representable DateTime. (Parameter 't')"},
        {"max + span", [] { (void)(DateTime::MaxValue + TimeSpan(1)); },
         "The added or subtracted value results in an un-representable DateTime. (Parameter 't')"},
        {"max + max span", [] { DateTime::MaxValue.AddTicks(INT64_MAX); },
         "The added or subtracted value results in an un-representable DateTime. (Parameter 'value')"},
        {"max - min span", [] { DateTime::MaxValue.Subtract(TimeSpan::MinValue); },
         "The added or subtracted value results in an un-representable DateTime. (Parameter 'value')"},
        {"max + 1 day", [] { DateTime::MaxValue.AddDays(1); },
         "The added or subtracted value results in an un-representable DateTime. (Parameter 'value')"},
        {"huge days", [] { DateTime::MinValue.AddDays(1e10); }, "Value to add was out of range. (Parameter 'value')"},
        {"NaN days", [] { kSample.AddDays(std::nan("")); }, "Value to add was out of range. (Parameter 'value')"},
        {"max + month", [] { DateTime::MaxValue.AddMonths(1); },
         "The added or subtracted value results in an un-representable DateTime. (Parameter 'months')"},
        {"months beyond 120000", [] { kSample.AddMonths(120001); },
         "Months value must be between +/-120000. (Parameter 'months')"},
        {"min - year", [] { DateTime::MinValue.AddYears(-1); },
         "The added or subtracted value results in an un-representable DateTime. (Parameter 'years')"},
        {"years beyond 10000", [] { kSample.AddYears(-10001); },
         "Years value must be between +/-10000. (Parameter 'years')"},
    };
    // The full message is compared, which tells apart the different checks that throw the same
    // exception type.
    for (const auto& c : cases) {
        try {
            c.op();
            ADD_FAILURE() << c.name;
        } catch (const ArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
        }
    }
}

// The kind has its own field because comparing with the expected value would not notice a wrong
// one.
struct ParseCase {
    const char* text;
    DateTimeStyles styles;
    DateTime expected;
    DateTimeKind kind;
};

TEST(DateTimeParse, ReadsTheInvariantForms) {
    using enum DateTimeStyles;
    const DateTime t(2024, 3, 14, 15, 9, 26);
    // A leading four-digit number is the year; otherwise a numeric date is read month first.
    // Fractions beyond seven digits are rounded: .123456789 becomes 1234568 ticks. An offset is
    // subtracted to reach UTC, so 15:09:26+08:00 is 07:09:26 and 15:09:26-0130 is 16:39:26.
    // RoundtripKind keeps a Z text as UTC but turns one with a numeric offset into local time. The
    // Assume styles supply a zone where the text has none.
    const ParseCase cases[] = {
        {"2024-03-14 15:09:26", None, t, DateTimeKind::Unspecified},
        {"2024-03-14", None, DateTime(2024, 3, 14), DateTimeKind::Unspecified},
        {"2024/03/14 15:09:26", None, t, DateTimeKind::Unspecified},
        {"03/14/2024 15:09:26", None, t, DateTimeKind::Unspecified},
        {"3/14/2024 3:09:26 PM", None, t, DateTimeKind::Unspecified},
        {"2024-03-14 03:09:26 am", None, DateTime(2024, 3, 14, 3, 9, 26), DateTimeKind::Unspecified},
        {"2024-03-14 12:00 AM", None, DateTime(2024, 3, 14), DateTimeKind::Unspecified},
        {"  2024-3-4  ", None, DateTime(2024, 3, 4), DateTimeKind::Unspecified},
        {"2024-03-14T15:09", None, DateTime(2024, 3, 14, 15, 9, 0), DateTimeKind::Unspecified},
        {"2024-03-14T15:09:26.5350000", None, t.AddMilliseconds(535), DateTimeKind::Unspecified},
        {"2024-03-14T15:09:26.123456789", None, t.AddTicks(1234568), DateTimeKind::Unspecified},
        {"2024-03-14 15:09:26,5", None, t.AddMilliseconds(500), DateTimeKind::Unspecified},
        {"14 Mar 2024 15:09:26", None, t, DateTimeKind::Unspecified},
        {"Thursday, 14 March 2024 15:09:26", None, t, DateTimeKind::Unspecified},
        {"03/14/24", None, DateTime(2024, 3, 14), DateTimeKind::Unspecified},
        {"03/14/50", None, DateTime(1950, 3, 14), DateTimeKind::Unspecified},
        {"2024-03-14T15:09:26Z", RoundtripKind, Utc(2024, 3, 14, 15, 9, 26), DateTimeKind::Utc},
        {"2024-03-14T15:09:26+08:00", AdjustToUniversal, Utc(2024, 3, 14, 7, 9, 26), DateTimeKind::Utc},
        {"2024-03-14T15:09:26-0130", AdjustToUniversal, Utc(2024, 3, 14, 16, 39, 26), DateTimeKind::Utc},
        {"2024-03-14 15:09:26 +8", AdjustToUniversal, Utc(2024, 3, 14, 7, 9, 26), DateTimeKind::Utc},
        {"Thu, 14 Mar 2024 15:09:26 GMT", AdjustToUniversal, Utc(2024, 3, 14, 15, 9, 26), DateTimeKind::Utc},
        {"2024-03-14 15:09:26", AssumeUniversal | AdjustToUniversal, Utc(2024, 3, 14, 15, 9, 26), DateTimeKind::Utc},
        {"2024-03-14 15:09:26", AssumeLocal, t, DateTimeKind::Local},
        // A zone without AdjustToUniversal or RoundtripKind gives local time.
        {"2024-03-14T15:09:26Z", None, Utc(2024, 3, 14, 15, 9, 26).ToLocalTime(), DateTimeKind::Local},
        {"2024-03-14T15:09:26+08:00", RoundtripKind, Utc(2024, 3, 14, 7, 9, 26).ToLocalTime(), DateTimeKind::Local},
        {"2024-03-14 15:09:26", AssumeUniversal, Utc(2024, 3, 14, 15, 9, 26).ToLocalTime(), DateTimeKind::Local},
    };
    for (const auto& c : cases) {
        DateTime parsed = DateTime::Parse(c.text, c.styles);
        EXPECT_EQ(parsed, c.expected) << c.text;
        EXPECT_EQ(parsed.Kind(), c.kind) << c.text;
        // TryParse must accept the same texts and return the same value as Parse.
        DateTime tried;
        EXPECT_TRUE(DateTime::TryParse(c.text, c.styles, tried)) << c.text;
        EXPECT_EQ(tried, c.expected) << c.text;
    }
    // A time alone is today's.
    DateTime noon = DateTime::Parse("12:30");
    // The date is compared with the current one, since the text "12:30" has none to offer.
    EXPECT_EQ(noon.Date(), DateTime::Today());
    EXPECT_EQ(noon.TimeOfDay(), TimeSpan(12, 30, 0));
}

// Two-digit years: 00 to 49 are this century, 50 to 99 the last one, in both parsers.
TEST(DateTimeParse, TwoDigitYearsPivotBetween49And50) {
    // The pairs sit on both sides of the pivot and at the two ends of the range.
    const std::pair<const char*, int> cases[] = {{"00", 2000}, {"49", 2049}, {"50", 1950}, {"99", 1999}};
    for (const auto& [yy, year] : cases) {
        SCOPED_TRACE(yy);
        EXPECT_EQ(DateTime::Parse(std::string("03/14/") + yy), DateTime(year, 3, 14));
        EXPECT_EQ(DateTime::ParseExact(std::string("14.3.") + yy, "d.M.yy"), DateTime(year, 3, 14));
    }
}

TEST(DateTimeParse, RejectsWhatIsNoDate) {
    // Besides text that is no date, this covers values out of range (month 13, 25:00, offset
    // +25:00), missing parts ("2024-03", an hour without minutes), mixed or absent separators, and
    // contradictions such as "13:00 PM".
    for (const char* text : {"", "   ", "abc", "2024-13-01", "2024-02-30", "2024-03-14 25:00", "2024-03-14 12:60",
                             "2024-03-14T", "2024-03-14 15:09:26 +25:00", "2024-03-14 15:09:26 xyz", "2024-03",
                             "2024-03/14", "20240314", "13:00 PM", "Thursday", "Foo, 14 Mar 2024", "2024-03-14 12",
                             "0000-01-01", "10000-01-01"}) {
        EXPECT_THROW(DateTime::Parse(text), FormatException) << text;
        // Starting from a real date proves that a failed TryParse overwrites the result with
        // MinValue rather than leaving it alone. The queue's TryDequeue does the opposite.
        DateTime result = kSample;
        EXPECT_FALSE(DateTime::TryParse(text, result)) << text;
        EXPECT_EQ(result, DateTime::MinValue) << text;
    }
    try {
        DateTime::Parse("abc");
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.Message(), "String 'abc' was not recognized as a valid DateTime.");
    }
    try {
        // March 14, 2024 was a Thursday. The text is well formed and the date exists, so the
        // message must name the weekday as the cause.
        DateTime::Parse("Wed, 14 Mar 2024 15:09:26");
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.Message(), "String 'Wed, 14 Mar 2024 15:09:26' was not recognized as a valid DateTime because "
                               "the day of week was incorrect.");
    }
}

TEST(DateTimeParse, ContradictoryStylesAreArgumentErrors) {
    using enum DateTimeStyles;
    DateTime result;
    // The text is a valid date, so the styles must cause the exception. TryParse throws here too:
    // its false result is for bad text, not for a wrong call.
    for (DateTimeStyles styles : {AssumeLocal | AssumeUniversal, RoundtripKind | AdjustToUniversal,
                                  RoundtripKind | AssumeLocal, static_cast<DateTimeStyles>(256)}) {
        EXPECT_THROW(DateTime::Parse("2024-03-14", styles), ArgumentException);
        EXPECT_THROW(DateTime::TryParse("2024-03-14", styles, result), ArgumentException);
        EXPECT_THROW(DateTime::ParseExact("2024-03-14", "yyyy-MM-dd", styles), ArgumentException);
    }
}

// Adds the format to the fields of ParseCase, again with the kind apart because equality ignores
// it.
struct ExactCase {
    const char* text;
    const char* format;
    DateTimeStyles styles;
    DateTime expected;
    DateTimeKind kind;
};

TEST(DateTimeParseExact, ReadsCustomAndStandardFormats) {
    using enum DateTimeStyles;
    const DateTime t(2024, 3, 14, 15, 9, 26);
    // A format with a month but no year takes the current year, so those rows cannot hold a fixed
    // one.
    const int thisYear = DateTime::Now().Year();
    // Parts missing from the format start at their lowest value, so "2024 Q1" is January 1. Year 1
    // in an expected value marks a text with only a time, and the loop below may replace that date
    // with today's. With ".FFF" both the fraction and its dot may be absent. Blanks around or
    // inside the text need a style that allows them. Offsets convert as in Parse: 15:09 at +05:30
    // is 09:39 UTC, and 15:09 at -3 is 18:09 UTC.
    const ExactCase cases[] = {
        {"2024-03-14_15-09-26", "yyyy-MM-dd_HH-mm-ss", None, t, DateTimeKind::Unspecified},
        {"12/01/2024 08:30:00", "MM/dd/yyyy HH:mm:ss", None, DateTime(2024, 12, 1, 8, 30, 0), DateTimeKind::Unspecified},
        {"2024-03-14 15:09:26", "yyyy-MM-dd HH:mm:ss", None, t, DateTimeKind::Unspecified},
        {"2024/03/14", "yyyy/MM/dd", None, DateTime(2024, 3, 14), DateTimeKind::Unspecified},
        {"14/3/24 3:09 pm", "d/M/yy h:mm tt", None, DateTime(2024, 3, 14, 15, 9, 0), DateTimeKind::Unspecified},
        {"12:05 A", "hh:mm t", None, DateTime(1, 1, 1, 0, 5, 0), DateTimeKind::Unspecified},
        {"Thursday, 14 March 2024", "D", None, DateTime(2024, 3, 14), DateTimeKind::Unspecified},
        {"thu, 14 MAR 2024", "ddd, dd MMM yyyy", None, DateTime(2024, 3, 14), DateTimeKind::Unspecified},
        {"15:09:26.5", "HH:mm:ss.FFF", None, DateTime(1, 1, 1, 15, 9, 26, 500), DateTimeKind::Unspecified},
        {"15:09:26", "HH:mm:ss.FFF", None, DateTime(1, 1, 1, 15, 9, 26), DateTimeKind::Unspecified},
        {"2024 Q1", "yyyy 'Q1'", None, DateTime(2024, 1, 1), DateTimeKind::Unspecified},
        {"2024Q", "yyyy\\Q", None, DateTime(2024, 1, 1), DateTimeKind::Unspecified},
        {"20240314150926", "yyyyMMddHHmmss", None, t, DateTimeKind::Unspecified},
        {"3", "%M", None, DateTime(thisYear, 3, 1), DateTimeKind::Unspecified},
        {"03/14", "MM/dd", None, DateTime(thisYear, 3, 14), DateTimeKind::Unspecified},
        {"  2024-03-14 ", "yyyy-MM-dd", AllowWhiteSpaces, DateTime(2024, 3, 14), DateTimeKind::Unspecified},
        {"2024 - 03-14", "yyyy-MM-dd", AllowInnerWhite, DateTime(2024, 3, 14), DateTimeKind::Unspecified},
        {"2024-03-14T15:09:26.5350000", "o", None, t.AddMilliseconds(535), DateTimeKind::Unspecified},
        {"2024-03-14T15:09:26.5350000Z", "o", RoundtripKind, Utc(2024, 3, 14, 15, 9, 26).AddMilliseconds(535),
         DateTimeKind::Utc},
        {"2024-03-14T15:09:26.0000000+05:30", "o", AdjustToUniversal, Utc(2024, 3, 14, 9, 39, 26), DateTimeKind::Utc},
        {"2024-03-14 15:09 +05:30", "yyyy-MM-dd HH:mm zzz", AdjustToUniversal, Utc(2024, 3, 14, 9, 39, 0),
         DateTimeKind::Utc},
        {"2024-03-14 15:09 -3", "yyyy-MM-dd HH:mm z", AdjustToUniversal, Utc(2024, 3, 14, 18, 9, 0), DateTimeKind::Utc},
        // "r" and "u" take GMT and Z as written, with no conversion.
        {"Thu, 14 Mar 2024 15:09:26 GMT", "r", None, t, DateTimeKind::Unspecified},
        {"2024-03-14 15:09:26Z", "u", None, t, DateTimeKind::Unspecified},
        {"Thursday, 14 March 2024 15:09:26", "U", AdjustToUniversal, Utc(2024, 3, 14, 15, 9, 26), DateTimeKind::Utc},
        {"Thursday, 14 March 2024 15:09:26", "U", RoundtripKind, Utc(2024, 3, 14, 15, 9, 26), DateTimeKind::Utc},
        {"15:09 GMT", "HH:mm GMT", AdjustToUniversal | NoCurrentDateDefault, Utc(1, 1, 1, 15, 9, 0), DateTimeKind::Utc},
        {"15:09", "HH:mm", NoCurrentDateDefault, DateTime(1, 1, 1, 15, 9, 0), DateTimeKind::Unspecified},
    };
    for (const auto& c : cases) {
        DateTime parsed;
        // An unexpected exception is turned into a failure with its text and format, and the loop
        // goes on to the next row.
        try {
            parsed = DateTime::ParseExact(c.text, c.format, c.styles);
        } catch (const FormatException& e) {
            ADD_FAILURE() << c.text << " / " << c.format << ": " << e.Message();
            continue;
        }
        // A time alone takes today's date, unless NoCurrentDateDefault.
        DateTime expected = c.expected;
        // All three conditions matter. "12:05 A" meets them and becomes 00:05 today, while "15:09"
        // with NoCurrentDateDefault fails the last one and keeps January 1 of year 1.
        if (c.expected.Year() == 1 && c.kind == DateTimeKind::Unspecified && c.styles == None)
            expected = DateTime::Today().Add(c.expected.TimeOfDay());
        EXPECT_EQ(parsed, expected) << c.text << " / " << c.format;
        EXPECT_EQ(parsed.Kind(), c.kind) << c.text << " / " << c.format;
    }
}

TEST(DateTimeParseExact, RejectsTextsThatDoNotMatch) {
    struct Case {
        const char* text;
        const char* format;
    };
    // Matching is strict: "MM" needs two digits, "yyyy" four and "fff" three, and stray blanks
    // fail without a style that allows them. "hh" stops at 12 and "HH" at 23. A weekday must fit
    // the date, a part given twice must agree with itself, and +15:00 is too large an offset. "G"
    // includes seconds, so a text without them does not match.
    const Case cases[] = {
        {"2024-03-14", "yyyy/MM/dd"},
        {"2024-3-14", "yyyy-MM-dd"},
        {"24-03-14", "yyyy-MM-dd"},
        {"2024-03-14 ", "yyyy-MM-dd"},
        {" 2024-03-14", "yyyy-MM-dd"},
        {"2024-03-14x", "yyyy-MM-dd"},
        {"2024-03", "yyyy-MM-dd"},
        {"15:09:26.53", "HH:mm:ss.fff"},
        {"13:00 PM", "hh:mm tt"},
        {"13:00", "hh:mm"},
        {"24:00", "HH:mm"},
        {"2024-02-30", "yyyy-MM-dd"},
        {"Wed, 14 Mar 2024", "ddd, dd MMM yyyy"},
        {"2024-03-14 2024-03-15", "yyyy-MM-dd yyyy-MM-dd"},
        {"2024-03-14T15:09:26.5350000+15:00", "o"},
        {"2024 Q2", "yyyy 'Q1'"},
        {"03/14/2024 15:09", "G"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(DateTime::ParseExact(c.text, c.format), FormatException) << c.text << " / " << c.format;
        // As with TryParse, a failure must replace the old value with MinValue.
        DateTime result = kSample;
        EXPECT_FALSE(DateTime::TryParseExact(c.text, c.format, result)) << c.text << " / " << c.format;
        EXPECT_EQ(result, DateTime::MinValue);
    }
    // Here one message covers every kind of bad format. ToString() differs, since it reports an
    // open quote separately.
    for (const char* format : {"", "fffffffff", "'abc", "yyyy\\", "%", "X"}) {
        try {
            DateTime::ParseExact("2024", format);
            ADD_FAILURE() << format;
        } catch (const FormatException& e) {
            EXPECT_EQ(e.Message(), "Format specifier was invalid.") << format;
        }
    }
}

TEST(DateTimeParseExact, RoundTripsEveryPrintedForm) {
    using enum DateTimeStyles;
    // The "o" text carries the kind: Z for UTC, an offset for local, nothing for Unspecified.
    // RoundtripKind reads it back, so both the ticks and the kind must survive. The ends of the
    // range and a local value are included as the likeliest to break.
    const DateTime values[] = {kSample, kPrecise, kUtc, kMorning, DateTime::MinValue, DateTime::MaxValue,
                               DateTime(2024, 7, 1, 12, 0, 0, 0, DateTimeKind::Local)};
    for (const DateTime& v : values) {
        std::string text = v.ToString("o");
        DateTime exact = DateTime::ParseExact(text, "o", RoundtripKind);
        EXPECT_EQ(exact, v) << text;
        EXPECT_EQ(exact.Kind(), v.Kind()) << text;
        DateTime parsed = DateTime::Parse(text, RoundtripKind);
        EXPECT_EQ(parsed, v) << text;
        EXPECT_EQ(parsed.Kind(), v.Kind()) << text;
    }
    // These formats keep a full date, a full time and seven fraction digits, so no tick may be
    // lost. The ones with a 12-hour clock need their AM/PM marker, because without it 3:09 could
    // be morning or afternoon.
    const char* formats[] = {"yyyy-MM-dd HH:mm:ss.fffffff", "dddd, dd MMMM yyyy hh:mm:ss.FFFFFFF tt",
                             "yyyyMMddHHmmssfffffff", "d/M/yyyy H:m:s.FFFFFFF", "MMM d yyyy h:mm:ss.fffffff t"};
    for (const char* format : formats) {
        for (const DateTime& v : {kSample, kPrecise, kMorning, DateTime::MaxValue}) {
            std::string text = v.ToString(format);
            EXPECT_EQ(DateTime::ParseExact(text, format), v) << format << ": " << text;
        }
    }
    // None of these prints a fraction, so kWhole is used; kSample would come back without its 535
    // milliseconds.
    for (const char* format : {"s", "u", "r", "G", "F"}) {
        std::string text = kWhole.ToString(format);
        EXPECT_EQ(DateTime::ParseExact(text, format), kWhole) << format << ": " << text;
    }
}

// Each test sets a zone of its own and restores the process's zone afterwards.
class DateTimeZone : public ::testing::Test {
protected:
    // The value is copied into a string because a later setenv() may invalidate the pointer that
    // getenv() returned.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) _saved = tz;
    }
    // A variable that was absent is removed again rather than set to some value, since the two can
    // mean different zones. The tzset() call makes the C library read the restored setting.
    void TearDown() override {
        if (_saved) ::setenv("TZ", _saved->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    // Why a zone test cannot run, or empty when the zone is set.
    static std::string Use(const char* zone) {
        // The file is checked first because the C library does not report an unknown zone name; it
        // would carry on with another offset, and the expectations would fail for a misleading
        // reason.
        const auto file = std::filesystem::path("/usr/share/zoneinfo") / zone;
        if (!std::filesystem::exists(file))
            return "no zone data: " + file.string() + " is missing (scripts/setup installs tzdata)";
        ::setenv("TZ", zone, 1);
        ::tzset();
        return {};
    }
    // Builds a local value from its clock parts alone. Unlike a result of ToLocalTime(), it has no
    // record of the instant it came from, which matters in the hour that repeats in autumn.
    static DateTime Local(int y, int mo, int d, int h, int mi, int s = 0) {
        return DateTime(y, mo, d, h, mi, s, DateTimeKind::Local);
    }

private:
    // Stays empty if TZ was not set when the test began.
    std::optional<std::string> _saved;
};

TEST_F(DateTimeZone, BerlinSpringForward) {
    if (auto why = Use("Europe/Berlin"); !why.empty()) GTEST_SKIP() << why;
    // 2024-03-31 01:00 UTC: 02:00 CET becomes 03:00 CEST.
    DateTime before = Utc(2024, 3, 31, 0, 59, 59).ToLocalTime();
    // Only one second after the previous instant, yet the local clock moves from 01:59:59 to
    // 03:00:00.
    DateTime after = Utc(2024, 3, 31, 1, 0, 0).ToLocalTime();
    EXPECT_EQ(before, DateTime(2024, 3, 31, 1, 59, 59));
    EXPECT_EQ(before.Kind(), DateTimeKind::Local);
    EXPECT_EQ(after, DateTime(2024, 3, 31, 3, 0, 0));
    // Each text must show the offset in force at its own instant, not the one that applies to the
    // day or the zone in general.
    EXPECT_EQ(before.ToString("o"), "2024-03-31T01:59:59.0000000+01:00");
    EXPECT_EQ(after.ToString("o"), "2024-03-31T03:00:00.0000000+02:00");
    EXPECT_EQ(before.ToUniversalTime(), Utc(2024, 3, 31, 0, 59, 59));
    EXPECT_EQ(after.ToUniversalTime(), Utc(2024, 3, 31, 1, 0, 0));
    EXPECT_EQ(after.ToUniversalTime().Kind(), DateTimeKind::Utc);
    // 02:30 never happens that night; it is read as standard time.
    EXPECT_EQ(Local(2024, 3, 31, 2, 30).ToUniversalTime(), Utc(2024, 3, 31, 1, 30));
    // Summer and winter, and Unspecified counting as local.
    EXPECT_EQ(Local(2024, 7, 1, 12, 0).ToUniversalTime(), Utc(2024, 7, 1, 10, 0));
    // An Unspecified value is read according to the direction of the conversion: as local time on
    // the way to UTC (12:00 becomes 11:00), and as UTC on the way to local time (12:00 becomes
    // 13:00).
    EXPECT_EQ(DateTime(2024, 1, 15, 12, 0, 0).ToUniversalTime(), Utc(2024, 1, 15, 11, 0));
    EXPECT_EQ(DateTime(2024, 1, 15, 12, 0, 0).ToLocalTime(), DateTime(2024, 1, 15, 13, 0, 0));
    EXPECT_EQ(Local(2024, 7, 1, 12, 0).ToString("%z"), "+2");
    EXPECT_EQ(Local(2024, 1, 1, 12, 0).ToString("%z"), "+1");
    // For an Unspecified value "zzz" prints the local offset, while "%K" prints nothing because
    // the kind names no zone. A Local value prints its offset with both.
    EXPECT_EQ(DateTime(2024, 7, 1, 12, 0, 0).ToString("zzz"), "+02:00");
    EXPECT_EQ(DateTime(2024, 7, 1, 12, 0, 0).ToString("%K"), "");
    EXPECT_EQ(Local(2024, 7, 1, 12, 0).ToString("%K"), "+02:00");
}

TEST_F(DateTimeZone, BerlinFallBackKeepsTheInstant) {
    if (auto why = Use("Europe/Berlin"); !why.empty()) GTEST_SKIP() << why;
    // 2024-10-27 01:00 UTC: 03:00 CEST becomes 02:00 CET, so 02:30 happens twice.
    DateTime first = Utc(2024, 10, 27, 0, 30).ToLocalTime();
    // One hour after the first instant, but the same 02:30 on the clock.
    DateTime second = Utc(2024, 10, 27, 1, 30).ToLocalTime();
    EXPECT_EQ(first, DateTime(2024, 10, 27, 2, 30, 0));
    EXPECT_EQ(second, DateTime(2024, 10, 27, 2, 30, 0));
    // The two values have equal clock readings and differ only in a record of which 02:30 was
    // meant. The printed offset and the way back to UTC both depend on that record.
    EXPECT_EQ(first.ToString("o"), "2024-10-27T02:30:00.0000000+02:00");
    EXPECT_EQ(second.ToString("o"), "2024-10-27T02:30:00.0000000+01:00");
    EXPECT_EQ(first.ToUniversalTime(), Utc(2024, 10, 27, 0, 30));
    EXPECT_EQ(second.ToUniversalTime(), Utc(2024, 10, 27, 1, 30));
    // Without that history the repeated hour reads as standard time.
    EXPECT_EQ(Local(2024, 10, 27, 2, 30).ToUniversalTime(), Utc(2024, 10, 27, 1, 30));
    // Relabelling a value, even with the kind it already has, drops the record, so the result is
    // an hour later than the instant it came from. The loop below steps through the change by
    // quarters of an hour; the UTC times 00:00 to 00:45 and 01:00 to 01:45 share their clock
    // readings and must still return to different instants.
    EXPECT_EQ(DateTime::SpecifyKind(first, DateTimeKind::Local).ToUniversalTime(), Utc(2024, 10, 27, 1, 30));
    // Every instant of the night survives the trip through local time.
    for (DateTime u = Utc(2024, 10, 26, 23, 0); u < Utc(2024, 10, 27, 3, 0); u = u.AddMinutes(15))
        EXPECT_EQ(u.ToLocalTime().ToUniversalTime(), u) << u.ToString("o");
}

TEST_F(DateTimeZone, NewYorkChanges) {
    // A skip, unlike a failure, keeps the suite usable on machines without zone data.
    if (auto why = Use("America/New_York"); !why.empty()) GTEST_SKIP() << why;
    // 2024-03-10: 02:00 EST becomes 03:00 EDT; 2024-11-03: 02:00 EDT becomes 01:00 EST.
    EXPECT_EQ(Local(2024, 3, 10, 1, 59, 59).ToUniversalTime(), Utc(2024, 3, 10, 6, 59, 59));
    // 02:30 does not exist on this night. Read as standard time, five hours behind UTC, it gives
    // 07:30, which is later than the 07:00 of the existing 03:00 below.
    EXPECT_EQ(DateTime(2024, 3, 10, 2, 30, 0).ToUniversalTime(), Utc(2024, 3, 10, 7, 30));
    EXPECT_EQ(Local(2024, 3, 10, 3, 0).ToUniversalTime(), Utc(2024, 3, 10, 7, 0));
    // Built from clock parts, the repeated 01:30 counts as standard time and gives 06:30 UTC. The
    // value converted from 05:30 UTC shows the same clock but remembers that it is daylight time.
    EXPECT_EQ(Local(2024, 11, 3, 1, 30).ToUniversalTime(), Utc(2024, 11, 3, 6, 30));
    DateTime daylight = Utc(2024, 11, 3, 5, 30).ToLocalTime();
    EXPECT_EQ(daylight, DateTime(2024, 11, 3, 1, 30, 0));
    EXPECT_EQ(daylight.ToString("zzz"), "-04:00");
    EXPECT_EQ(daylight.ToUniversalTime(), Utc(2024, 11, 3, 5, 30));
    EXPECT_EQ(Local(2024, 7, 1, 8, 0).ToString("o"), "2024-07-01T08:00:00.0000000-04:00");
    // "zz" pads the hour of the offset and "%z" does not.
    EXPECT_EQ(Local(2024, 1, 1, 8, 0).ToString("zz %z"), "-05 -5");

    // Texts with a zone come out as local time.
    DateTime parsed = DateTime::Parse("2024-07-01T12:00:00Z");
    // In July the zone is four hours behind UTC, so noon UTC is 08:00.
    EXPECT_EQ(parsed, DateTime(2024, 7, 1, 8, 0, 0));
    EXPECT_EQ(parsed.Kind(), DateTimeKind::Local);
    // The offset in the text is applied before the local one: 12:00+02:00 is 10:00 UTC and so
    // 06:00 here.
    EXPECT_EQ(DateTime::Parse("2024-07-01 12:00:00+02:00"), DateTime(2024, 7, 1, 6, 0, 0));
    EXPECT_EQ(DateTime::Parse("2024-07-01 12:00:00", DateTimeStyles::AssumeUniversal), DateTime(2024, 7, 1, 8, 0, 0));
    // The styles work in sequence: the text is first taken as local time and then converted, so
    // 08:00 becomes 12:00 UTC.
    EXPECT_EQ(DateTime::Parse("2024-07-01 08:00:00", DateTimeStyles::AssumeLocal | DateTimeStyles::AdjustToUniversal),
              Utc(2024, 7, 1, 12, 0));
    // "U" reads its text as UTC. Without a style that keeps UTC, the result is converted to local
    // time.
    EXPECT_EQ(DateTime::ParseExact("Monday, 01 July 2024 12:00:00", "U"), DateTime(2024, 7, 1, 8, 0, 0));
    // The offset in the text equals the zone's own on that date, so the clock reading comes back
    // unchanged.
    DateTime roundTrip = DateTime::ParseExact("2024-07-01T08:00:00.0000000-04:00", "o", DateTimeStyles::RoundtripKind);
    EXPECT_EQ(roundTrip, DateTime(2024, 7, 1, 8, 0, 0));
    EXPECT_EQ(roundTrip.Kind(), DateTimeKind::Local);
}

TEST_F(DateTimeZone, ZoneChangesTakeEffectAtOnce) {
    if (auto why = Use("Asia/Shanghai"); !why.empty()) GTEST_SKIP() << why;
    // Midnight UTC is 08:00 at eight hours ahead, which proves the first zone is active before it
    // is replaced.
    EXPECT_EQ(Utc(2024, 3, 14).ToLocalTime(), DateTime(2024, 3, 14, 8, 0, 0));
    EXPECT_EQ(Utc(2024, 3, 14).ToLocalTime().ToString("%z"), "+8");
    ::setenv("TZ", "UTC", 1); // no tzset(): conversions must still see it
    // A conversion that kept the earlier offset would still give 08:00 here.
    EXPECT_EQ(Utc(2024, 3, 14).ToLocalTime(), DateTime(2024, 3, 14));
    // Reading the current time must follow the new zone as well: with an offset of zero, the local
    // and UTC clocks agree to within the time between the two calls.
    EXPECT_NEAR((DateTime::Now() - DateTime::UtcNow()).TotalSeconds(), 0.0, 5.0);
}

} // namespace
