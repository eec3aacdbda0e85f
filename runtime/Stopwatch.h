#pragma once
// .NET's System.Diagnostics.Stopwatch over the monotonic clock. Raw ticks (ElapsedTicks,
// GetTimestamp) count nanoseconds, so Frequency is 1,000,000,000 as .NET has it on Linux;
// Elapsed converts them to TimeSpan's 100-ns ticks, truncating.

#include <chrono>
#include <cstdint>

#include "runtime/TimeSpan.h"

namespace System::Diagnostics {

class Stopwatch {
public:
    static constexpr std::int64_t Frequency = 1'000'000'000;
    static constexpr bool IsHighResolution = true;

    Stopwatch() noexcept = default;

    static Stopwatch StartNew() noexcept {
        Stopwatch s;
        s.Start();
        return s;
    }

    static std::int64_t GetTimestamp() noexcept {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    }

    void Start() noexcept {
        if (!_running) {
            _startTimestamp = GetTimestamp();
            _running = true;
        }
    }

    void Stop() noexcept {
        if (_running) {
            _elapsed += GetTimestamp() - _startTimestamp;
            _running = false;
        }
    }

    void Reset() noexcept {
        _elapsed = 0;
        _running = false;
        _startTimestamp = 0;
    }

    void Restart() noexcept {
        _elapsed = 0;
        _startTimestamp = GetTimestamp();
        _running = true;
    }

    bool IsRunning() const noexcept { return _running; }

    std::int64_t ElapsedTicks() const noexcept {
        return _running ? _elapsed + (GetTimestamp() - _startTimestamp) : _elapsed;
    }
    TimeSpan Elapsed() const noexcept { return TimeSpan(ElapsedTicks() / (Frequency / TimeSpan::TicksPerSecond)); }
    std::int64_t ElapsedMilliseconds() const noexcept { return Elapsed().Ticks() / TimeSpan::TicksPerMillisecond; }

private:
    using Clock = std::chrono::steady_clock;

    std::int64_t _elapsed = 0; // raw ticks of the finished intervals
    std::int64_t _startTimestamp = 0;
    bool _running = false;
};

} // namespace System::Diagnostics
