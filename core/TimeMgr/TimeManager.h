#pragma once
// The time module (slot 1, before every other system module). Each update copies the
// engine's time values; any thread may read them, each value whole, so a reader may mix
// two consecutive frames. The server clock adds a local stopwatch to the last server
// stamp; it and the date operations belong to the main thread.
//
// Stamps are Unix-epoch milliseconds unless the parameter name says seconds. Server values
// are computed in 64 bits: a result that does not fit raises System::OverflowException
// (a stamp whose milliseconds do not fit, ArgumentOutOfRangeException) instead of wrapping.

#include <atomic>
#include <cstdint>
#include <string>

#include "core/Modules/ModuleBase.h"
#include "core/TimeMgr/ITimeManager.h"
#include "runtime/DateTime.h"
#include "runtime/Stopwatch.h"

namespace ModuleRuntime::TimeMgr {

class TimeManager : public Modules::ModuleBase, public virtual ITimeManager {
public:
    static constexpr std::int64_t ONE_MILLISECONDS = 1000;
    static constexpr std::int64_t ONE_YEAR_SEC = 31536000;
    static constexpr std::int64_t ONE_MONTH_SEC = 2592000;
    static constexpr std::int64_t ONE_DAY_SEC = 86400;
    static constexpr std::int64_t ONE_HOUR_SEC = 3600;
    static constexpr std::int64_t ONE_MINUTE_SEC = 60;

    // A span as 365-day years, 30-day months, days, hours, minutes and seconds.
    struct DateOffset {
        int years = 0, months = 0, days = 0, hours = 0, minutes = 0, seconds = 0;
        friend bool operator==(const DateOffset&, const DateOffset&) = default;
    };
    struct DHMSOffset {
        int days = 0, hours = 0, minutes = 0, seconds = 0;
        friend bool operator==(const DHMSOffset&, const DHMSOffset&) = default;
    };

    TimeManager();
    ~TimeManager() override;

    // --- frame cache (0 before the first update; DeltaTime -1) ---------------------------
    float Time() const override { return _time.load(std::memory_order_relaxed); }
    float RealtimeSinceStartup() const override { return _realtimeSinceStartup.load(std::memory_order_relaxed); }
    int FrameCount() const override { return _frameCount.load(std::memory_order_relaxed); }
    // The frame count of the initialised time module, for readers on any thread that must
    // not look the module up; -1 while no time module is initialised.
    static int PublishedFrameCount() noexcept { return s_publishedFrameCount.load(std::memory_order_relaxed); }
    float DeltaTime() const override { return _deltaTime.load(std::memory_order_relaxed); }
    float UnscaledDeltaTime() const override { return _unscaledDeltaTime.load(std::memory_order_relaxed); }

    // --- server clock --------------------------------------------------------------------
    // Unsynchronised: logs "Server time stamp not sync" and answers the device's UTC time.
    std::int64_t ServerTimeStamp() const override;
    // Stamp in seconds, offset in seconds (whole hours are kept), the server's zone name.
    void SynSeverTime(std::int64_t serverTimeStamp, int timeOffsetSecond, std::string timeZone);
    void SynSeverTimeStampMs(std::int64_t serverTimeStamp) override;
    std::int64_t GetTime() const;
    // Server time in seconds, rounded up.
    std::int64_t GetSecondTime() const;
    int GetServerOffset() const noexcept { return serverTimeOffset; }
    const std::string& GetServerTimeZoneName() const noexcept { return ServerTimeZoneName; }
    // Server time shifted by the server's offset.
    std::int64_t GetCurrentZoneTime() const;
    const std::string& ServerTimeZone() const noexcept { return _serverTimeZone; }
    void SetServerTimeZone(std::string value) { _serverTimeZone = std::move(value); }

    // --- intervals -------------------------------------------------------------------------
    std::int64_t GetExpireIntervalMs(std::int64_t targetServerTimeStamp) const override;
    std::int64_t GetRemainIntervalMs(std::int64_t startServerTimeStamp, std::int64_t totalInterval) const override;
    std::int64_t GetLeftTime(std::int64_t endStamp) const;
    // The argument is an absolute stamp in seconds.
    std::int64_t GetCountDownBySecond(std::int64_t totalSeconds) const;
    // Milliseconds to the next `hour`:00 UTC; 0 at that very moment.
    std::int64_t GetNextResetPointLeftTime(int hour) const;
    bool CheckValidTimeStamp(std::int64_t endTimeStampSeconds) const;
    bool CheckTimeStampSecIsPassing(std::int64_t timeStampSeconds) const;
    // Rounded up: 1001 gives 2, -1500 gives -1.
    static std::int64_t MilliSecondsToSeconds(std::int64_t milliSeconds) noexcept;
    static std::int64_t SecondsToMilliSeconds(std::int64_t seconds);

    // --- dates -----------------------------------------------------------------------------
    // The device's offset from UTC in whole hours.
    int GetCurrentTimeOffset() const;
    System::DateTime GetTimeDataByTimeOffset(int timeOffset, std::int64_t stampTime) const;
    System::DateTime GetTimeDataByServerOffset() const;
    System::DateTime GetTimeDataByServerOffset(std::int64_t stampTime) const;
    System::DateTime GetTimeDataByLocalOffset() const;
    // By ServerTimeZone: "UTC" and "CST" are known; any other gives the zero date-time.
    System::DateTime GetServerTimeData(std::int64_t stampTime) const;
    System::DateTime GetDateTimeByTimeStamp(std::int64_t stampTime) const;
    // Stamp in seconds, at the device's offset.
    System::DateTime GetDateTimeByStampTime(std::int64_t stampTime) const;
    // Seconds since the epoch of that date-time shifted by `changeTimeOffest` hours.
    std::int64_t GetTimeStampWithDate(int changeTimeOffest, int year, int month, int day, int hour, int minute,
                                      int second) const;
    // Seconds: that time of day on the day of `stampTime` (seconds) in the zone `changeTimeOffest`.
    std::int64_t GetTimeStampWithDayTime(int changeTimeOffest, std::int64_t stampTime, int hour, int minute,
                                         int second) const;
    DateOffset GetDateOffsetByTimeStamp(std::int64_t stampTime) const;
    static DateOffset GetDateOffsetByOffset(std::int64_t stampOffset);
    static DHMSOffset GetDateDHMSOffsetByOffset(std::int64_t stampOffset);
    std::int64_t GetCurrentSystemStampSeconds() const;
    std::int64_t GetSysUTCSecond() const;
    System::DateTime GetNetDateTime() const;

protected:
    void OnInit() override;
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;
    void OnClear() override;

    // The clocks the server clock reads; tests drive them by hand.
    virtual std::int64_t ClientElapsedMilliseconds() const;
    virtual System::DateTime DeviceUtcNow() const;
    virtual System::DateTime DeviceLocalNow() const;

private:
    System::Diagnostics::Stopwatch clientStopwatch;
    System::DateTime dateUTCBase;
    std::int64_t lastServerTimeStamp = 0;
    int serverTimeOffset = 0;
    std::string ServerTimeZoneName;
    std::string _serverTimeZone;
    std::atomic<float> _time{0.0f};
    std::atomic<float> _realtimeSinceStartup{0.0f};
    std::atomic<int> _frameCount{0};
    std::atomic<float> _deltaTime{-1.0f};
    std::atomic<float> _unscaledDeltaTime{0.0f};
    static inline constinit std::atomic<int> s_publishedFrameCount{-1};
};

} // namespace ModuleRuntime::TimeMgr
