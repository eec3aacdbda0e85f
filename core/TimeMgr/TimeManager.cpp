/*
 * Copies the engine's frame times into atomics on update, and derives server time, intervals and
 * calendar dates from the last synced stamp. Both sync methods store a stamp and restart the
 * stopwatch; ServerTimeStamp adds the elapsed time, and the server-based calculations build on it.
 * Only SynSeverTime also sets the zone name and hour offset. Units differ between methods, some
 * taking Unix milliseconds and others seconds, so check them before passing a value on. Without a
 * sync, ServerTimeStamp logs an error and falls back to the device clock.
 */
#include "core/TimeMgr/TimeManager.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/Log/CommonLog.h"
#include "core/TimeMgr/TimeHelper.h"
#include "engine/Time.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/TimeSpan.h"
#include "runtime/Type.h"

namespace ModuleRuntime::TimeMgr {

using Log::CommonLog;
using System::DateTime;
using System::String;
using System::TimeSpan;

namespace {

// Signed overflow is undefined in C++, so the builtin detects it and the caller gets an exception
// instead of a wrapped time.
std::int64_t CheckedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        throw System::OverflowException(String::Format("Time value overflow: {0} + {1} does not fit in 64 bits.", a, b));
    return r;
}

std::int64_t CheckedSub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        throw System::OverflowException(String::Format("Time value overflow: {0} - {1} does not fit in 64 bits.", a, b));
    return r;
}

std::int64_t CheckedMul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        throw System::OverflowException(String::Format("Time value overflow: {0} * {1} does not fit in 64 bits.", a, b));
    return r;
}

// Whole seconds of a millisecond span, computed in single precision as the client always
// did; a span beyond the 32-bit range is refused rather than cast (undefined in C++).
int SecondsOfSpan(std::int64_t stampOffset) {
    // A float holds 24 significant bits, so spans above 16777216 ms (about 4.7 hours) may be
    // rounded before they are split.
    float seconds = static_cast<float>(stampOffset) * 0.001f;
    if (!(seconds > -2147483648.0f && seconds < 2147483648.0f))
        throw System::OverflowException(
            String::Format("Time span of {0} ms is too long to split into days and hours.", stampOffset));
    // The cast drops the fraction: 1999 ms gives 1 second.
    return static_cast<int>(seconds);
}

std::int64_t UnixMilliseconds(DateTime utc) {
    return (utc.Ticks() - DateTime::UnixEpochTicks) / TimeSpan::TicksPerMillisecond;
}

} // namespace

std::string TimeHelper::GetFormatTimeInHour(int hour) {
    int h = hour < 24 ? hour : hour - 24;
    return String::Format("{0:D2}:00", h);
}

TimeManager::TimeManager() : dateUTCBase(1970, 1, 1, 0, 0, 0) {}

TimeManager::~TimeManager() {
    // A module dropped without its Clear must not leave a stale frame behind.
    if (StartInitialized()) s_publishedFrameCount.store(-1, std::memory_order_relaxed);
}

void TimeManager::OnInit() {
    ModuleBase::OnInit();
    // The static count takes this module's own last value at once, without waiting for the first
    // update.
    s_publishedFrameCount.store(_frameCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void TimeManager::OnClear() {
    // Withdrawn before the base class clears, so no frame count stays published while the module
    // is being taken down.
    s_publishedFrameCount.store(-1, std::memory_order_relaxed);
    ModuleBase::OnClear();
}

void TimeManager::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    ModuleBase::OnUpdate(elapseSeconds, realElapseSeconds);
    // Relaxed stores keep each value whole but do not tie them together: a reader on another
    // thread may see the new time beside the old frame count.
    _time.store(Engine::Time::time(), std::memory_order_relaxed);
    _realtimeSinceStartup.store(Engine::Time::realtimeSinceStartup(), std::memory_order_relaxed);
    _frameCount.store(Engine::Time::frameCount(), std::memory_order_relaxed);
    if (StartInitialized()) s_publishedFrameCount.store(Engine::Time::frameCount(), std::memory_order_relaxed);
    _unscaledDeltaTime.store(Engine::Time::unscaledDeltaTime(), std::memory_order_relaxed);
    _deltaTime.store(Engine::Time::deltaTime(), std::memory_order_relaxed);
}

// The calculations below read the clocks through these three methods, so server time and dates
// follow whatever they return.
std::int64_t TimeManager::ClientElapsedMilliseconds() const { return clientStopwatch.ElapsedMilliseconds(); }
DateTime TimeManager::DeviceUtcNow() const { return DateTime::UtcNow(); }
DateTime TimeManager::DeviceLocalNow() const { return DateTime::Now(); }

// --- server clock ------------------------------------------------------------------------

std::int64_t TimeManager::ServerTimeStamp() const {
    // A stamp of zero or less counts as not synced. With a stamp of 5000 and 200 ms elapsed the
    // result is 5200.
    if (lastServerTimeStamp > 0) return CheckedAdd(lastServerTimeStamp, ClientElapsedMilliseconds());
    CommonLog::Error("Server time stamp not sync");
    return UnixMilliseconds(DeviceUtcNow());
}

void TimeManager::SynSeverTime(std::int64_t serverTimeStamp, int timeOffsetSecond, std::string timeZone) {
    std::int64_t stampMs;
    // Checked before any field changes, so a refused stamp leaves the previous sync intact.
    if (__builtin_mul_overflow(serverTimeStamp, ONE_MILLISECONDS, &stampMs))
        throw System::ArgumentOutOfRangeException(
            "serverTimeStamp",
            String::Format("Server time stamp {0} s does not fit in 64-bit milliseconds.", serverTimeStamp));
    _serverTimeZone = std::move(timeZone);
    // Division drops part hours toward zero: 28800 gives 8, 19800 gives 5. The sign in the name
    // below comes from the seconds, so the hour is formatted as an absolute value: 28800 reads
    // "(UTC +08:00)".
    serverTimeOffset = timeOffsetSecond / static_cast<int>(ONE_HOUR_SEC);
    lastServerTimeStamp = stampMs;
    clientStopwatch.Restart();
    ServerTimeZoneName = std::string("(UTC ") + (timeOffsetSecond < 0 ? "-" : "+") +
                         TimeHelper::GetFormatTimeInHour(std::abs(serverTimeOffset)) + ")";
}

void TimeManager::SynSeverTimeStampMs(std::int64_t serverTimeStamp) {
    // Zone name and hour offset stay as the last SynSeverTime left them.
    lastServerTimeStamp = serverTimeStamp;
    clientStopwatch.Restart();
}

std::int64_t TimeManager::GetTime() const { return ServerTimeStamp(); }

std::int64_t TimeManager::GetSecondTime() const { return MilliSecondsToSeconds(ServerTimeStamp()); }

std::int64_t TimeManager::GetCurrentZoneTime() const {
    // The result is shifted for reading as wall-clock time (offset 8 adds 28800000 ms). It is no
    // longer a Unix stamp, so do not compare it with ServerTimeStamp.
    return CheckedAdd(ServerTimeStamp(), CheckedMul(serverTimeOffset, TimeHelper::ONE_HOUR));
}

// --- intervals ---------------------------------------------------------------------------

std::int64_t TimeManager::GetExpireIntervalMs(std::int64_t targetServerTimeStamp) const {
    // Negative once the target has passed.
    return CheckedSub(targetServerTimeStamp, ServerTimeStamp());
}

std::int64_t TimeManager::GetRemainIntervalMs(std::int64_t startServerTimeStamp, std::int64_t totalInterval) const {
    return CheckedSub(CheckedAdd(startServerTimeStamp, totalInterval), ServerTimeStamp());
}

std::int64_t TimeManager::GetLeftTime(std::int64_t endStamp) const { return CheckedSub(endStamp, ServerTimeStamp()); }

std::int64_t TimeManager::GetCountDownBySecond(std::int64_t totalSeconds) const {
    // The argument acts as an end time in Unix seconds, not a duration, since the current stamp is
    // subtracted from it.
    return CheckedSub(CheckedMul(totalSeconds, ONE_MILLISECONDS), ServerTimeStamp());
}

std::int64_t TimeManager::GetNextResetPointLeftTime(int hour) const {
    // Both values are milliseconds into the UTC day; the server's offset is not applied. At 10:00
    // with hour 5, a is 36000000 and b 18000000, so a day is added and 68400000 ms (19 hours)
    // remain. Exactly at the hour the result is 0.
    std::int64_t a = ServerTimeStamp() % TimeHelper::ONE_DAY;
    std::int64_t b = (static_cast<std::int64_t>(hour) * TimeHelper::ONE_HOUR) % TimeHelper::ONE_DAY;
    return (a > b ? b + TimeHelper::ONE_DAY : b) - a;
}

bool TimeManager::CheckValidTimeStamp(std::int64_t endTimeStampSeconds) const {
    // The current time is rounded up, then one second is added as a margin. At 10200 ms that makes
    // 12, so an end of 13 is still valid and 12 is not. CheckTimeStampSecIsPassing tests the
    // opposite condition.
    return GetSecondTime() + 1 < endTimeStampSeconds;
}

bool TimeManager::CheckTimeStampSecIsPassing(std::int64_t timeStampSeconds) const {
    return GetSecondTime() + 1 >= timeStampSeconds;
}

std::int64_t TimeManager::MilliSecondsToSeconds(std::int64_t milliSeconds) noexcept {
    std::int64_t q = milliSeconds / ONE_MILLISECONDS;
    // Rounds up: 1000 gives 1, 1001 gives 2. Negative values need no correction, because division
    // toward zero already rounds them up.
    return milliSeconds % ONE_MILLISECONDS > 0 ? q + 1 : q;
}

std::int64_t TimeManager::SecondsToMilliSeconds(std::int64_t seconds) { return CheckedMul(seconds, ONE_MILLISECONDS); }

// --- dates -------------------------------------------------------------------------------

int TimeManager::GetCurrentTimeOffset() const {
    // The hours-offset text of the local time ("+8", "-5"), read back as a number.
    std::string text = DeviceLocalNow().ToString("%z");
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

DateTime TimeManager::GetTimeDataByTimeOffset(int timeOffset, std::int64_t stampTime) const {
    // The offset is built into the date itself: stamp 0 with offset 8 gives 08:00 on 1 January
    // 1970.
    std::int64_t ms = CheckedAdd(stampTime, CheckedMul(timeOffset, TimeHelper::ONE_HOUR));
    return dateUTCBase.AddTicks(CheckedMul(ms, TimeSpan::TicksPerMillisecond));
}

DateTime TimeManager::GetTimeDataByServerOffset() const {
    return GetTimeDataByTimeOffset(serverTimeOffset, ServerTimeStamp());
}

DateTime TimeManager::GetTimeDataByServerOffset(std::int64_t stampTime) const {
    return GetTimeDataByTimeOffset(serverTimeOffset, stampTime);
}

DateTime TimeManager::GetTimeDataByLocalOffset() const {
    return GetTimeDataByTimeOffset(GetCurrentTimeOffset(), ServerTimeStamp());
}

DateTime TimeManager::GetServerTimeData(std::int64_t stampTime) const {
    if (_serverTimeZone == "UTC") return GetTimeDataByTimeOffset(GetCurrentTimeOffset(), stampTime).ToUniversalTime();
    if (_serverTimeZone == "CST") return GetTimeDataByTimeOffset(GetCurrentTimeOffset(), stampTime);
    // Only the two names above are handled; any other yields a default DateTime, which callers
    // must expect. Both handled names shift by the device's offset, not the server's.
    return DateTime();
}

DateTime TimeManager::GetDateTimeByTimeStamp(std::int64_t stampTime) const {
    return GetTimeDataByServerOffset(stampTime);
}

DateTime TimeManager::GetDateTimeByStampTime(std::int64_t stampTime) const {
    // Takes seconds and uses the device's offset, whereas GetDateTimeByTimeStamp takes
    // milliseconds and uses the server's.
    return GetTimeDataByTimeOffset(GetCurrentTimeOffset(), CheckedMul(stampTime, ONE_MILLISECONDS));
}

std::int64_t TimeManager::GetTimeStampWithDate(int changeTimeOffest, int year, int month, int day, int hour,
                                               int minute, int second) const {
    DateTime date = DateTime(year, month, day, hour, minute, second)
                        .AddTicks(CheckedMul(changeTimeOffest, TimeSpan::TicksPerHour));
    return (date - dateUTCBase).Ticks() / TimeSpan::TicksPerSecond;
}

std::int64_t TimeManager::GetTimeStampWithDayTime(int changeTimeOffest, std::int64_t stampTime, int hour, int minute,
                                                  int second) const {
    std::int64_t d = static_cast<std::int64_t>(changeTimeOffest) * ONE_HOUR_SEC;
    // Shifting by the offset before dividing finds the start of the local day; the return line
    // shifts back to UTC. With offset 8, stamp 100000 and 05:00:00, the day starts at 86400,
    // adding 18000 gives 104400, and removing 28800 gives 75600.
    std::int64_t day = CheckedMul(CheckedAdd(stampTime, d) / ONE_DAY_SEC, ONE_DAY_SEC);
    std::int64_t timeOfDay = static_cast<std::int64_t>(hour) * ONE_HOUR_SEC +
                             static_cast<std::int64_t>(minute) * ONE_MINUTE_SEC + second;
    return CheckedSub(CheckedAdd(day, timeOfDay), d);
}

TimeManager::DateOffset TimeManager::GetDateOffsetByTimeStamp(std::int64_t stampTime) const {
    // The absolute value drops the direction, so past and future stamps give the same parts.
    // Taking it as a float avoids negating the smallest 64-bit integer, which has no positive
    // counterpart.
    float span = std::fabs(static_cast<float>(CheckedSub(ServerTimeStamp(), stampTime)));
    // 2^63 is the first float past the 64-bit range.
    if (!(span < 9223372036854775808.0f))
        throw System::OverflowException(String::Format("Time span to {0} is too long.", stampTime));
    return GetDateOffsetByOffset(static_cast<std::int64_t>(span));
}

TimeManager::DateOffset TimeManager::GetDateOffsetByOffset(std::int64_t stampOffset) {
    const int s = SecondsOfSpan(stampOffset);
    DateOffset o;
    // Each remainder feeds the next smaller unit, so days are those left after whole months. A
    // negative span gives parts that are zero or negative.
    o.years = s / static_cast<int>(ONE_YEAR_SEC);
    int r = s % static_cast<int>(ONE_YEAR_SEC);
    o.months = r / static_cast<int>(ONE_MONTH_SEC);
    r = r % static_cast<int>(ONE_MONTH_SEC);
    o.days = r / static_cast<int>(ONE_DAY_SEC);
    o.hours = (r % static_cast<int>(ONE_DAY_SEC)) / static_cast<int>(ONE_HOUR_SEC);
    o.minutes = (r % static_cast<int>(ONE_HOUR_SEC)) / static_cast<int>(ONE_MINUTE_SEC);
    o.seconds = r % static_cast<int>(ONE_MINUTE_SEC);
    return o;
}

TimeManager::DHMSOffset TimeManager::GetDateDHMSOffsetByOffset(std::int64_t stampOffset) {
    const int s = SecondsOfSpan(stampOffset);
    DHMSOffset o;
    // Days are not folded into months here: 93784000 ms becomes 1 day, 2 hours, 3 minutes and 4
    // seconds.
    o.days = s / static_cast<int>(ONE_DAY_SEC);
    int r = s % static_cast<int>(ONE_DAY_SEC);
    o.hours = r / static_cast<int>(ONE_HOUR_SEC);
    o.minutes = (r % static_cast<int>(ONE_HOUR_SEC)) / static_cast<int>(ONE_MINUTE_SEC);
    o.seconds = r % static_cast<int>(ONE_MINUTE_SEC);
    return o;
}

std::int64_t TimeManager::GetCurrentSystemStampSeconds() const {
    // Drops the fraction, whereas GetSysUTCSecond rounds to nearest: 1.7 seconds past the epoch
    // gives 1 here and 2 there. Both use the device clock, even after a sync.
    return (DeviceUtcNow() - dateUTCBase).Ticks() / TimeSpan::TicksPerSecond;
}

std::int64_t TimeManager::GetSysUTCSecond() const {
    double seconds = (DeviceUtcNow() - DateTime(1970, 1, 1, 0, 0, 0, System::DateTimeKind::Utc)).TotalSeconds();
    return static_cast<std::int64_t>(std::nearbyint(seconds));
}

// This is the device's local time; the synced stamp plays no part.
DateTime TimeManager::GetNetDateTime() const { return DeviceLocalNow(); }

} // namespace ModuleRuntime::TimeMgr

MR_REGISTER_INTERFACE(ModuleRuntime::TimeMgr::ITimeManager, ModuleRuntime::Modules::IModule)
MR_REGISTER_TYPE(ModuleRuntime::TimeMgr::TimeManager, ModuleRuntime::Modules::ModuleBase,
                 ModuleRuntime::TimeMgr::ITimeManager)
