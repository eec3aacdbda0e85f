// Utility::Time on a fixed clock, in UTC and in a zone eight hours east.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "UtilityTimeTestSupport.h"
#include "utility/Time/Time.h"

using Time = ModuleRuntime::Utility::Time;
using UtilityTests::FixedClockTest;

namespace {

constexpr const char* kZones[] = {"UTC0", "CST-8"};
const std::string kEmptyLine = "Invalid ISO time format: empty string";
// Only the common start of the line; each test appends the part that quotes the rejected input.
const std::string kExpected = "Invalid ISO time format. Expected format: HH:MM or HH:MM:SS, got";

TEST(UtilityTimeDuration, TextsOfDurations) {
    struct Case {
        std::int64_t start, current;
        const char* text;
    };
    // The text shows current minus start. Hours are not folded into days, so 90,061,000 ms is
    // 25:01:01, and fractions are cut towards zero: 59,999 gives 59 seconds and -1,500 gives -1.
    const Case cases[] = {
        {0, 90'061'000, "25:01:01"},
        {0, 59'999, "00:00:59"},
        {0, -1'500, "00:00:-01"},
        {0, 360'000'000'000, "100000:00:00"},
        {1'000, 3'601'000, "01:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Time::FormatTimeByTimeStampMs(c.start, c.current), c.text) << c.current;
    EXPECT_EQ(Time::TillNowMsToIsotime(3'600'000), "01:00:00");
    // In a negative duration each part carries its own sign: -61,000 ms is 0 hours, -1 minute and
    // -1 second.
    EXPECT_EQ(Time::TillNowMsToIsotime(-61'000), "00:-01:-01");
}

TEST_F(FixedClockTest, MachineTimeStampIsUnixMilliseconds) {
    SetUtcNow(System::DateTime(2026, 12, 26, 0, 0, 1, 234, System::DateTimeKind::Utc));
    EXPECT_EQ(Time::MachineCurrentTimeStamp(), 1'798'243'201'234);
}

TEST_F(FixedClockTest, DailyWindowOnTheLocalClock) {
    struct Case {
        int hour, minute, second, ms;
        const char *open, *close;
        bool inside;
    };
    // Both ends belong to the window, down to the millisecond: 18:00:00.000 is inside and
    // 18:00:00.001 is not. A close of "24:00" covers the last half second of the day, but "24:30"
    // does not. A window whose close is earlier than its open does not run over midnight; it
    // contains neither 23:00 nor 01:00.
    const Case cases[] = {
        {9, 0, 0, 0, "09:00:00", "18:00:00", true},
        {18, 0, 0, 0, "09:00:00", "18:00:00", true},
        {18, 0, 0, 1, "09:00:00", "18:00:00", false},
        {8, 59, 59, 999, "09:00", "18:00", false},
        {23, 59, 59, 0, "09:00", "24:30", true},
        {23, 59, 59, 500, "09:00", "24:30", false},
        {23, 59, 59, 500, "00:00", "24:00", true},
        {0, 0, 0, 0, "00:00", "24:00", true},
        {23, 0, 0, 0, "22:00", "02:00", false},
        {1, 0, 0, 0, "22:00", "02:00", false},
        {12, 0, 0, 0, " 11 : 30 ", "+12:+0:+0", true},
    };
    for (const char* zone : kZones) {
        UseZone(zone);
        for (const auto& c : cases) {
            // This has to follow UseZone, since the fixed instant is computed from the local time
            // in the current zone.
            SetLocalNow(2026, 6, 15, c.hour, c.minute, c.second, c.ms);
            EXPECT_EQ(Time::InDailyTimeRange(c.open, c.close), c.inside)
                << zone << " " << c.hour << ":" << c.minute << ":" << c.second << "." << c.ms << " in " << c.open
                << ".." << c.close;
        }
    }
    // Blanks, plus signs and an hour of 24 are accepted silently, without a log line.
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(FixedClockTest, DailyWindowBadInputsLogTheirLine) {
    SetLocalNow(2026, 6, 15, 12, 0, 0);
    EXPECT_FALSE(Time::InDailyTimeRange("", "18:00"));
    EXPECT_FALSE(Time::InDailyTimeRange("09:00", ""));
    EXPECT_FALSE(Time::InDailyTimeRange("9", "18"));
    // Empty texts and a missing colon are reported as plain errors; only a part that is not a
    // number, as in "aa:00" below, reaches the log as an exception.
    EXPECT_EQ(TakeExceptions(), 0);
    EXPECT_FALSE(Time::InDailyTimeRange("aa:00", "18:00"));
    EXPECT_EQ(TakeExceptions(), 1);
    // The lines come in the order of the calls. The pair "9" and "18" produces a single line
    // naming both texts.
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{kEmptyLine, kEmptyLine, kExpected + " open: 9, close: 18",
                                                      "Error in InDailyTimeRange"}));
}

TEST_F(FixedClockTest, CountdownToTheNextOccurrence) {
    for (const char* zone : kZones) {
        UseZone(zone);
        SetLocalNow(2026, 3, 1, 10, 20, 30);
        // A time equal to now counts as tomorrow's, so the result is a full day and not 0.
        EXPECT_EQ(Time::IsotimeTillNowMs("10:20:30"), 86'400'000) << zone;
        EXPECT_EQ(Time::IsotimeTillNowMs("10:21:30"), 60'000) << zone;
        // Without seconds the text means 10:20:00, which passed 30 seconds ago, so the next one is
        // a day less 30 seconds away.
        EXPECT_EQ(Time::IsotimeTillNowMs("10:20"), 86'400'000 - 30'000) << zone;
        EXPECT_EQ(Time::IsotimeTillNow("10:21:30"), "00:01:00") << zone;
        EXPECT_EQ(Time::IsotimeTillNow("10:20:29"), "23:59:59") << zone;
        SetLocalNow(2026, 3, 1, 10, 20, 30, 250);
        // Milliseconds of the clock count: from 30.250 to 31 seconds is 750 ms.
        EXPECT_EQ(Time::IsotimeTillNowMs("10:20:31"), 750) << zone;
    }
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(FixedClockTest, CountdownBadInputs) {
    SetLocalNow(2026, 3, 1, 10, 20, 30);
    // Every bad text is given to both functions, so each kind of error line appears twice below;
    // only "10:x" adds exceptions, one from each function.
    EXPECT_EQ(Time::IsotimeTillNowMs(""), 0);
    EXPECT_EQ(Time::IsotimeTillNow(""), "00:00:00");
    EXPECT_EQ(Time::IsotimeTillNowMs("10"), 0);
    EXPECT_EQ(Time::IsotimeTillNow("10"), "00:00:00");
    EXPECT_EQ(Time::IsotimeTillNowMs("10:x"), 0);
    EXPECT_EQ(Time::IsotimeTillNow("10:x"), "00:00:00");
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{kEmptyLine, kEmptyLine, kExpected + ": 10", kExpected + ": 10",
                                                      "Error in IsotimeTillNowMs", "Error in IsotimeTillNow"}));
    EXPECT_EQ(TakeExceptions(), 2);
}

TEST_F(FixedClockTest, DifferenceFromADateText) {
    using Result = std::tuple<int, int, int, int, bool>;
    for (const char* zone : kZones) {
        UseZone(zone);
        // Now is set in UTC, so the results must be the same in both zones.
        SetUtcNow(System::DateTime(2026, 12, 26, 10, 20, 0, System::DateTimeKind::Utc));
        // From the 25th 08:16:56 to the 26th 10:20:00 is 1 day, 2 hours, 3 minutes and 4 seconds.
        // The last value is false for a date in the past.
        EXPECT_EQ(Time::GetTimeSpanFromUtc("2026-12-25T08:16:56Z"), Result(1, 2, 3, 4, false)) << zone;
        // 16:16:56 at +08:00 is the same instant as 08:16:56Z, so the result is the same.
        EXPECT_EQ(Time::GetTimeSpanFromUtc("2026-12-25T16:16:56+08:00"), Result(1, 2, 3, 4, false)) << zone;
        // No zone: read as UTC.
        EXPECT_EQ(Time::GetTimeSpanFromUtc("2026-12-26 12:20:30"), Result(0, 2, 0, 30, true)) << zone;
        // The date is 0.4 seconds ahead: the whole parts are all 0, yet the flag still says it
        // lies in the future.
        EXPECT_EQ(Time::GetTimeSpanFromUtc("2026-12-26T10:20:00.4Z"), Result(0, 0, 0, 0, true)) << zone;
    }
    EXPECT_TRUE(TakeErrors().empty());
    // An unreadable text gives the same values as a date equal to now or less than a second past,
    // so only the log line tells them apart.
    EXPECT_EQ(Time::GetTimeSpanFromUtc("not a date"), Result(0, 0, 0, 0, false));
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Error in GetTimeSpanFromUtc"});
    EXPECT_EQ(TakeExceptions(), 1);
}

TEST_F(FixedClockTest, TimeSpanIsFixedAtTheFirstRead) {
    // The value is kept once it has been read, so it must be cleared here for the read below to be
    // the first.
    Time::ResetForTesting();
    UseZone("CST-8");
    SetUtcNow(System::DateTime(1970, 1, 2, 0, 0, 0, System::DateTimeKind::Utc));
    auto first = Time::timeSpan();
    // Midnight UTC on the second day is 08:00 local time, hence 1 day and 8 hours since 1970-01-01
    // 00:00.
    EXPECT_EQ(first, System::TimeSpan(1, 8, 0, 0));  // local wall clock, no zone correction
    SetUtcNow(System::DateTime(1970, 1, 2, 1, 0, 0, System::DateTimeKind::Utc));
    // The clock is now an hour further on, but the value of the first read must come back.
    EXPECT_EQ(Time::timeSpan(), first);
    // Clears the kept value so that no later test sees this one's 1970 clock.
    Time::ResetForTesting();
}

// Broken texts give the neutral result and one error line each, never an exception.
TEST_F(FixedClockTest, BrokenClockAndDateTexts) {
    SetLocalNow(2026, 3, 1, 10, 20, 30);
    // Covers missing parts, blanks inside a number, signs and hex prefixes, digits outside ASCII,
    // and hours that are too large: 99999999999 does not fit in an int, while 2147483647 does but
    // is no hour.
    const char* clocks[] = {" ",         ":",          "::",          "12:",     ":30",        "ab:cd",
                            "1 2:00",    "99999999999:00", "2147483647:00", "12:00:xx", "--1:00", "0x10:00",
                            "١٢:٠٠", "12;00",      "\t\n"};
    for (const char* text : clocks) {
        EXPECT_EQ(Time::IsotimeTillNowMs(text), 0) << text;
        // TakeErrors empties the list, so each of the three functions is held to one line of its
        // own.
        EXPECT_EQ(TakeErrors().size(), 1u) << text;
        EXPECT_EQ(Time::IsotimeTillNow(text), "00:00:00") << text;
        EXPECT_EQ(TakeErrors().size(), 1u) << text;
        EXPECT_FALSE(Time::InDailyTimeRange(text, "12:00")) << text;
        EXPECT_EQ(TakeErrors().size(), 1u) << text;
    }
    // Besides plain nonsense, these are well-formed texts with impossible values: month 13, 30
    // February, hour 25, a five-digit year and an offset of 99 hours.
    const char* dates[] = {"", " ", "2026-13-01", "2026-02-30T00:00:00Z", "99999-01-01", "2026-01-01T25:00:00",
                           "yesterday", "2026-01-01T00:00:00+99:00"};
    for (const char* text : dates) {
        EXPECT_EQ(Time::GetTimeSpanFromUtc(text), std::make_tuple(0, 0, 0, 0, false)) << text;
        EXPECT_EQ(TakeErrors().size(), 1u) << text;
    }
}

} // namespace
