// The time module: the frame cache, and the server clock's stamps, count-downs and dates
// with the clocks driven by hand.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/TimeMgr/TimeHelper.h"
#include "core/TimeMgr/TimeManager.h"
#include "engine/Application.h"
#include "engine/Player.h"
#include "engine/Time.h"
#include "runtime/DateTime.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"

namespace TimeManagerTests {

using ModuleRuntime::TimeMgr::TimeHelper;
using ModuleRuntime::TimeMgr::TimeManager;
using System::DateTime;
using System::DateTimeKind;

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The server clock with its stopwatch and the device's clocks set by the test.
class ManualTime : public TimeManager {
public:
    // Added to the last synchronised stamp to give now. A synchronisation does not put it back to
    // zero here, so a test that sets 40 before synchronising reads the stamp plus 40.
    std::int64_t elapsedMs = 0;
    DateTime utcNow{1970, 1, 1, 0, 0, 0, DateTimeKind::Utc};
    DateTime localNow{2024, 6, 1, 12, 0, 0, DateTimeKind::Local};

protected:
    std::int64_t ClientElapsedMilliseconds() const override { return elapsedMs; }
    DateTime DeviceUtcNow() const override { return utcNow; }
    DateTime DeviceLocalNow() const override { return localNow; }
};

// Collects the text of Error log lines for as long as it lives. The callback holds `this`, so the
// destructor unsubscribes before the members go away, and the lock covers callbacks that come from
// other threads while Errors() copies the list.
class ErrorCapture {
public:
    ErrorCapture() {
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) {
                std::lock_guard lock(_mutex);
                if (type == Engine::LogType::Error) _errors.push_back(text);
            });
    }
    ~ErrorCapture() { Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token); }
    std::vector<std::string> Errors() {
        std::lock_guard lock(_mutex);
        return _errors;
    }

private:
    Engine::CallbackToken _token = 0;
    std::mutex _mutex;
    std::vector<std::string> _errors;
};

// The process's zone for one test, by a POSIX TZ rule (no zone files needed).
class ScopedZone {
public:
    // POSIX rules count hours west of Greenwich, so "XST-8" means UTC+8. The tzset call makes the
    // C library take up the new rule.
    explicit ScopedZone(const char* rule) {
        if (const char* old = getenv("TZ")) _old = old;
        setenv("TZ", rule, 1);
        tzset();
    }
    ~ScopedZone() {
        // An unset TZ and an empty one are different settings, so the optional keeps them apart
        // and an unset variable is removed again.
        if (_old) setenv("TZ", _old->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> _old;
};

// Resets the engine's player around each test, because the frame count is engine-wide and the
// tests below expect exact frames, such as 4 and 5, counted from a fresh start.
class TimeManagerTest : public ::testing::Test {
protected:
    void SetUp() override { Engine::Player::ResetForTests(); }
    void TearDown() override { Engine::Player::ResetForTests(); }
    // Synchronised so that now is `nowMs`.
    void SetNow(std::int64_t nowMs) {
        // Now is the synchronised stamp plus the elapsed time: for 1,000,500 the stamp is
        // 1,000,250 and the stopwatch adds 250. With the split, a method that leaves out the
        // elapsed part gives a wrong result.
        time.SynSeverTimeStampMs(nowMs - 250);
        time.elapsedMs = 250;
    }
    ManualTime time;
};

// --- frame cache ---------------------------------------------------------------------------

TEST_F(TimeManagerTest, FrameCacheHoldsTheLastUpdatesValues) {
    auto module = std::make_shared<ManualTime>();
    EXPECT_EQ(module->Time(), 0.0f);
    EXPECT_EQ(module->FrameCount(), 0);
    EXPECT_EQ(module->DeltaTime(), -1.0f);
    EXPECT_EQ(module->UnscaledDeltaTime(), 0.0f);

    Engine::Time::SetTimeScale(0.5f);
    Engine::Player::RunFrames(3);
    module->Update(Engine::Time::deltaTime(), Engine::Time::unscaledDeltaTime(), nullptr);
    const float t = Engine::Time::time(), real = Engine::Time::realtimeSinceStartup();
    const float dt = Engine::Time::deltaTime(), udt = Engine::Time::unscaledDeltaTime();
    const int frame = Engine::Time::frameCount();
    ASSERT_NE(dt, udt);  // scaled and unscaled must not be swapped

    Engine::Player::Step();  // the engine moves on; the cache keeps the update's values
    EXPECT_EQ(module->Time(), t);
    EXPECT_EQ(module->RealtimeSinceStartup(), real);
    EXPECT_EQ(module->FrameCount(), frame);
    EXPECT_EQ(module->DeltaTime(), dt);
    EXPECT_EQ(module->UnscaledDeltaTime(), udt);
}

TEST_F(TimeManagerTest, FrameCacheIsReadFromAnotherThreadWhileUpdated) {
    auto module = std::make_shared<ManualTime>();
    std::atomic<bool> done{false};
    std::atomic<bool> backwards{false};
    // The reader checks that frame numbers do not go back while the main thread updates. The time
    // and delta reads just add concurrent load on the cache, with no check of their values.
    std::thread reader([&] {
        int last = 0;
        while (!done.load()) {
            int frame = module->FrameCount();
            if (frame < last) backwards = true;
            last = frame;
            (void)module->Time();
            (void)module->DeltaTime();
        }
    });
    for (int i = 0; i < 50; ++i) {
        Engine::Player::Step();
        module->Update(0.016f, 0.016f, nullptr);
    }
    done = true;
    reader.join();
    EXPECT_FALSE(backwards.load());
    EXPECT_EQ(module->FrameCount(), Engine::Time::frameCount());
}

// Readers off the main thread (the log file) take the frame from here instead of looking the
// module up: published from Init to Clear only.
TEST_F(TimeManagerTest, FrameCountIsPublishedWhileTheModuleIsInitialised) {
    using ModuleRuntime::TimeMgr::TimeManager;
    auto module = std::make_shared<ManualTime>();
    Engine::Player::RunFrames(4);
    // Frame 4 has run, yet constructing the module publishes nothing; -1 is the answer without an
    // initialised module.
    EXPECT_EQ(TimeManager::PublishedFrameCount(), -1);
    module->Update(0.016f, 0.016f, nullptr);  // the first update initialises it
    EXPECT_EQ(TimeManager::PublishedFrameCount(), 4);
    Engine::Player::Step();
    module->Update(0.016f, 0.016f, nullptr);
    EXPECT_EQ(TimeManager::PublishedFrameCount(), 5);
    // -2 is neither a frame nor the unpublished -1, so a thread that stored nothing would show.
    std::atomic<int> seen{-2};
    std::thread([&] { seen = TimeManager::PublishedFrameCount(); }).join();
    EXPECT_EQ(seen.load(), 5);
    module->Clear();
    EXPECT_EQ(TimeManager::PublishedFrameCount(), -1);

    module->Init();
    EXPECT_EQ(TimeManager::PublishedFrameCount(), 5);
    // This is the last reference, so the destructor runs here and has to withdraw the published
    // count.
    module.reset();  // dropped without Clear
    EXPECT_EQ(TimeManager::PublishedFrameCount(), -1);
}

// The module table creates the time module by its full name in the system's assembly.
TEST(TimeManagerTypeTest, IsCreatedByItsFullNameAsTheTimeModule) {
    const System::Type* type = System::Type::GetType("ModuleRuntime.TimeMgr.TimeManager");
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->Assembly(), nullptr);
    EXPECT_EQ(type->Assembly()->Name(), "ModuleRuntime");
    auto created = type->CreateInstance();
    EXPECT_NE(std::dynamic_pointer_cast<ModuleRuntime::TimeMgr::ITimeManager>(created), nullptr);
    EXPECT_TRUE(System::TypeOf<ModuleRuntime::TimeMgr::ITimeManager>().IsInterface());
}

// --- server clock ----------------------------------------------------------------------------

TEST_F(TimeManagerTest, UnsynchronisedClockLogsAndAnswersTheDevicesUtcTime) {
    time.utcNow = DateTime(2024, 3, 1, 10, 0, 0, 123, DateTimeKind::Utc);
    const std::int64_t deviceMs = 1709287200123;
    ErrorCapture log;
    EXPECT_EQ(time.ServerTimeStamp(), deviceMs);
    // The .123 s fraction rounds up to the next whole second, and this second read logs the error
    // again, hence two lines below.
    EXPECT_EQ(time.GetSecondTime(), 1709287201);
    EXPECT_EQ(log.Errors(), (std::vector<std::string>{"Server time stamp not sync", "Server time stamp not sync"}));

    time.SynSeverTimeStampMs(5000);
    ErrorCapture quiet;
    EXPECT_EQ(time.ServerTimeStamp(), 5000);
    EXPECT_TRUE(quiet.Errors().empty());
}

TEST_F(TimeManagerTest, SynSeverTimeKeepsWholeHoursAndNamesTheZone) {
    struct Case {
        int offsetSeconds;
        int hours;
        const char* name;
    };
    // Division drops the fraction towards zero: 19,800 s is 5.5 hours and gives 5, and -1,800 s
    // gives 0. The name takes its sign from the seconds, so -1,800 reads "-00:00", and it takes
    // one day off 30 hours to show 06 while the offset stays 30.
    const std::vector<Case> cases = {
        {28800, 8, "(UTC +08:00)"},  {-18000, -5, "(UTC -05:00)"}, {-1800, 0, "(UTC -00:00)"},
        {0, 0, "(UTC +00:00)"},      {19800, 5, "(UTC +05:00)"},   {108000, 30, "(UTC +06:00)"},
    };
    for (const auto& c : cases) {
        time.elapsedMs = 40;
        time.SynSeverTime(1'700'000'000, c.offsetSeconds, "CST");
        EXPECT_EQ(time.GetServerOffset(), c.hours) << c.offsetSeconds;
        EXPECT_EQ(time.GetServerTimeZoneName(), c.name) << c.offsetSeconds;
        EXPECT_EQ(time.ServerTimeZone(), "CST");
        EXPECT_EQ(time.ServerTimeStamp(), 1'700'000'000'040);
        // The shift uses the whole hours, not the seconds: for 19,800 s it adds 18,000,000 ms.
        EXPECT_EQ(time.GetCurrentZoneTime(), 1'700'000'000'040 + c.hours * 3'600'000LL);
    }
    time.SynSeverTimeStampMs(42);  // milliseconds; the zone stays
    EXPECT_EQ(time.GetServerOffset(), 30);
    EXPECT_EQ(time.GetServerTimeZoneName(), "(UTC +06:00)");
}

TEST_F(TimeManagerTest, RealStopwatchRestartsAtEachSynchronisation) {
    TimeManager real;
    real.SynSeverTimeStampMs(1'000'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GE(real.ServerTimeStamp(), 1'000'200);
    // The same stamp again: without a restart the 200 ms already slept would still count and the
    // result would be at least 1,000,200.
    real.SynSeverTimeStampMs(1'000'000);
    EXPECT_LT(real.ServerTimeStamp(), 1'000'200);
}

TEST_F(TimeManagerTest, IntervalsAndCountDownsAgainstNow) {
    SetNow(1'000'500);
    EXPECT_EQ(time.GetTime(), 1'000'500);
    // 1,000.5 s rounds up to 1001, which shifts the limits of the validity checks below.
    EXPECT_EQ(time.GetSecondTime(), 1001);
    EXPECT_EQ(time.GetExpireIntervalMs(1'002'000), 1500);
    EXPECT_EQ(time.GetLeftTime(1'002'000), 1500);
    EXPECT_EQ(time.GetLeftTime(1'000'000), -500);
    EXPECT_EQ(time.GetRemainIntervalMs(1'000'000, 2000), 1500);
    EXPECT_EQ(time.GetCountDownBySecond(1002), 1500);

    // Second time 1001, plus one: 1002 is passing, 1003 still valid.
    struct Case {
        std::int64_t stampSeconds;
        bool valid;
    };
    for (const Case c : {Case{1001, false}, Case{1002, false}, Case{1003, true}, Case{5000, true}}) {
        EXPECT_EQ(time.CheckValidTimeStamp(c.stampSeconds), c.valid) << c.stampSeconds;
        EXPECT_EQ(time.CheckTimeStampSecIsPassing(c.stampSeconds), !c.valid) << c.stampSeconds;
    }
}

TEST(TimeManagerConversionTest, MillisecondsToSecondsRoundsUp) {
    struct Case {
        std::int64_t ms, seconds;
    };
    // Up means towards positive infinity, so -1.5 s gives -1 and -1 ms gives 0. The extremes rule
    // out adding 999 before the division: kMax + 999 would overflow, while the right answer is
    // kMax / 1000 + 1 because kMax ends in 807.
    for (const Case c : {Case{1001, 2}, Case{1000, 1}, Case{-1500, -1}, Case{0, 0}, Case{1, 1}, Case{-1, 0},
                         Case{kMax, kMax / 1000 + 1}, Case{kMin, kMin / 1000}})
        EXPECT_EQ(TimeManager::MilliSecondsToSeconds(c.ms), c.seconds) << c.ms;
    EXPECT_EQ(TimeManager::SecondsToMilliSeconds(-7), -7000);
    EXPECT_THROW(TimeManager::SecondsToMilliSeconds(kMax / 999), System::OverflowException);
}

TEST_F(TimeManagerTest, NextResetPointIsCountedInUtc) {
    const std::int64_t midnight = 19'723 * kDay;  // 2024-01-01 00:00 UTC
    struct Case {
        std::int64_t now;
        int hour;
        std::int64_t left;
    };
    // Exactly at the reset hour the rest is 0, and one millisecond later it is almost a full day.
    // At 09:00 the next 08:00 is 23 hours off. 2,000,000,000 hours leave 8 after division by 24,
    // so from midnight 28,800,000 ms remain.
    const std::vector<Case> cases = {
        {midnight, 0, 0},
        {midnight + 1, 0, kDay - 1},
        {midnight, 8, 8 * 3'600'000LL},
        {midnight + 9 * 3'600'000LL, 8, 23 * 3'600'000LL},
        {midnight, 25, 3'600'000},  // hours wrap by the day
        {midnight, 2'000'000'000, (2'000'000'000LL * 3'600'000) % kDay},  // no 32-bit overflow
    };
    for (const auto& c : cases) {
        SetNow(c.now);
        EXPECT_EQ(time.GetNextResetPointLeftTime(c.hour), c.left) << c.now - midnight << " " << c.hour;
    }
}

TEST(TimeManagerConversionTest, DateOffsetsSplitASpan) {
    using DO = TimeManager::DateOffset;
    struct Case {
        std::int64_t ms;
        DO expected;
    };
    // Fields run year, month, day, hour, minute, second, with a year of 365 days and a month of
    // 30. 90,061 s is 86,400 + 3,600 + 60 + 1, one of each from the day down. A span under a
    // second gives zeros, and a negative one has its sign on each non-zero part.
    const std::vector<Case> cases = {
        {90'061'000, {0, 0, 1, 1, 1, 1}},
        {2'592'000'000, {0, 1, 0, 0, 0, 0}},
        // Single precision, as the client always computed it: past about 99 days the
        // seconds drift (34,131,661 s reads as 34,131,664 s).
        {31'536'000'000 + 2'592'000'000 + 3'661'000, {1, 1, 0, 1, 1, 4}},
        {999, {0, 0, 0, 0, 0, 0}},
        {-90'061'000, {0, 0, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeManager::GetDateOffsetByOffset(c.ms), c.expected) << c.ms;

    EXPECT_EQ(TimeManager::GetDateDHMSOffsetByOffset(90'061'000), (TimeManager::DHMSOffset{1, 1, 1, 1}));
    EXPECT_EQ(TimeManager::GetDateDHMSOffsetByOffset(2'592'000'000), (TimeManager::DHMSOffset{30, 0, 0, 0}));
    // Seconds beyond 32 bits cannot be split: refused, not wrapped.
    EXPECT_THROW(TimeManager::GetDateOffsetByOffset(10'000'000'000'000), System::OverflowException);
    EXPECT_THROW(TimeManager::GetDateDHMSOffsetByOffset(kMin), System::OverflowException);
}

TEST_F(TimeManagerTest, DateOffsetByTimeStampIsTheDistanceEitherWay) {
    SetNow(1'000'000'000);
    const TimeManager::DateOffset oneDayEtc{0, 0, 1, 1, 1, 1};
    // The distance is positive before it is split, so a stamp in the past gives no negative parts,
    // unlike the split of a negative span in the test above.
    EXPECT_EQ(time.GetDateOffsetByTimeStamp(1'000'000'000 - 90'061'000), oneDayEtc);
    EXPECT_EQ(time.GetDateOffsetByTimeStamp(1'000'000'000 + 90'061'000), oneDayEtc);
    EXPECT_THROW(time.GetDateOffsetByTimeStamp(kMin), System::OverflowException);
}

// --- dates -------------------------------------------------------------------------------------

TEST_F(TimeManagerTest, DatesFromStampsAndStampsFromDates) {
    EXPECT_EQ(time.GetTimeDataByTimeOffset(8, 0), DateTime(1970, 1, 1, 8, 0, 0));
    EXPECT_EQ(time.GetTimeDataByTimeOffset(-5, 1'704'067'200'000), DateTime(2023, 12, 31, 19, 0, 0));
    time.SynSeverTime(1'704'067'200, 28800, "CST");
    EXPECT_EQ(time.GetTimeDataByServerOffset(), DateTime(2024, 1, 1, 8, 0, 0));
    // A given stamp takes the place of now, so 0 is the epoch seen at the server's eight hours
    // rather than a request for the current time.
    EXPECT_EQ(time.GetTimeDataByServerOffset(0), DateTime(1970, 1, 1, 8, 0, 0));
    EXPECT_EQ(time.GetDateTimeByTimeStamp(0), DateTime(1970, 1, 1, 8, 0, 0));

    EXPECT_EQ(time.GetTimeStampWithDate(0, 2024, 1, 1, 0, 0, 0), 1'704'067'200);
    // The offset is added to the given date: 08:00 plus -8 hours is 00:00 UTC.
    // GetTimeStampWithDayTime below takes the opposite sign, where UTC+8 is passed as 8.
    EXPECT_EQ(time.GetTimeStampWithDate(-8, 2024, 1, 1, 8, 0, 0), 1'704'067'200);
    // 05:00 of 2024-01-01 in UTC+8 is 21:00 UTC the day before.
    EXPECT_EQ(time.GetTimeStampWithDayTime(8, 1'704'067'200, 5, 0, 0), 1'704'056'400);
    EXPECT_EQ(time.GetTimeStampWithDayTime(0, 1'704'067'200 + 86'399, 23, 59, 59), 1'704'067'200 + 86'399);

    // Outside the date range: the date-time's own range error, not a wrapped date.
    EXPECT_THROW(time.GetTimeDataByTimeOffset(0, kMax), System::OverflowException);
    // 400,000,000,000,000 ms is over 12,000 years past 1970, beyond the year 9999 where DateTime
    // ends; kMax already fails in the arithmetic.
    EXPECT_THROW(time.GetTimeDataByTimeOffset(0, 400'000'000'000'000), System::ArgumentOutOfRangeException);
}

TEST_F(TimeManagerTest, LocalOffsetAndServerZones) {
    struct Zone {
        const char* rule;
        int hours;
    };
    // The half hour of "XST-5:30" is dropped, so UTC+5:30 counts as 5.
    for (const Zone z : {Zone{"XST-8", 8}, Zone{"XST+5", -5}, Zone{"XST-5:30", 5}, Zone{"UTC0", 0}}) {
        ScopedZone zone(z.rule);
        EXPECT_EQ(time.GetCurrentTimeOffset(), z.hours) << z.rule;
    }

    ScopedZone zone("XST-8");
    time.SynSeverTimeStampMs(0);
    EXPECT_EQ(time.GetTimeDataByLocalOffset(), DateTime(1970, 1, 1, 8, 0, 0));
    // Seconds, not milliseconds: one hour after the epoch is 09:00 in UTC+8.
    EXPECT_EQ(time.GetDateTimeByStampTime(3600), DateTime(1970, 1, 1, 9, 0, 0));

    time.SetServerTimeZone("CST");
    EXPECT_EQ(time.GetServerTimeData(0), DateTime(1970, 1, 1, 8, 0, 0));
    time.SetServerTimeZone("UTC");  // the local-offset date read back as local time
    EXPECT_EQ(time.GetServerTimeData(0), DateTime(1970, 1, 1, 0, 0, 0));
    // The names are compared exactly, so lower-case "utc" counts as unknown and, like an empty
    // name, gives the default date.
    for (const char* other : {"", "utc", "PST"}) {
        time.SetServerTimeZone(other);
        EXPECT_EQ(time.GetServerTimeData(0), DateTime()) << other;
    }
}

TEST_F(TimeManagerTest, DeviceSecondsTruncateOrRoundHalfToEven) {
    struct Case {
        int millisecond;
        int second;
        std::int64_t truncated, rounded;
    };
    // A half goes to the even neighbour, so 1.5 and 2.5 both round to 2. 499 and 501 ms sit on
    // either side of the half, and truncation ignores the milliseconds.
    for (const Case c : {Case{500, 1, 1, 2}, Case{500, 2, 2, 2}, Case{499, 2, 2, 2}, Case{501, 2, 2, 3}}) {
        time.utcNow = DateTime(1970, 1, 1, 0, 0, c.second, c.millisecond, DateTimeKind::Utc);
        EXPECT_EQ(time.GetCurrentSystemStampSeconds(), c.truncated);
        EXPECT_EQ(time.GetSysUTCSecond(), c.rounded) << c.second << "." << c.millisecond;
    }
    EXPECT_EQ(time.GetNetDateTime(), time.localNow);
}

TEST(TimeHelperTest, HourTextLosesOneDayAtMost) {
    struct Case {
        int hour;
        const char* text;
    };
    // 24 is taken off once, not as a remainder: 30 becomes 06, but 50 becomes 26 rather than 02.
    for (const Case c : {Case{0, "00:00"}, Case{8, "08:00"}, Case{23, "23:00"}, Case{24, "00:00"}, Case{30, "06:00"},
                         Case{50, "26:00"}})
        EXPECT_EQ(TimeHelper::GetFormatTimeInHour(c.hour), c.text) << c.hour;
}

// --- server values that do not fit ---------------------------------------------------------------

TEST_F(TimeManagerTest, OverflowingServerValuesAreRefused) {
    SetNow(1'000'000);
    // Seconds whose milliseconds do not fit: refused, the clock as it was.
    EXPECT_THROW(time.SynSeverTime(kMax / 100, 0, "UTC"), System::ArgumentOutOfRangeException);
    EXPECT_THROW(time.SynSeverTime(kMin / 100, 0, "UTC"), System::ArgumentOutOfRangeException);
    // The failed calls changed nothing: now is still the value from SetNow and the zone name is
    // still empty, so the range check comes before the zone is stored.
    EXPECT_EQ(time.ServerTimeStamp(), 1'000'000);
    EXPECT_EQ(time.ServerTimeZone(), "");

    EXPECT_THROW(time.GetExpireIntervalMs(kMin), System::OverflowException);
    EXPECT_THROW(time.GetLeftTime(kMin + 5), System::OverflowException);
    EXPECT_THROW(time.GetRemainIntervalMs(kMax, kMax), System::OverflowException);
    // The seconds are turned into milliseconds first, and that product overflows.
    EXPECT_THROW(time.GetCountDownBySecond(kMax / 10), System::OverflowException);

    // A stamp this close to the limit is accepted, since it fits by itself; the overflow comes
    // when a read adds the 100 ms.
    time.SynSeverTimeStampMs(kMax - 10);
    time.elapsedMs = 100;
    EXPECT_THROW(time.ServerTimeStamp(), System::OverflowException);
}

} // namespace TimeManagerTests
