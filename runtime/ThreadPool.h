#pragma once
// The process's pool threads (one per hardware thread, at least two) and the single timer
// thread behind PoolTask delays. Both start on first use and are joined at process exit or
// by Shutdown.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace System::Threading {

class ThreadPool {
public:
    // Runs `work` on a pool thread. `work` must not throw: an escaping exception ends the
    // process, as an unhandled exception on a pool thread does in .NET.
    static void QueueUserWorkItem(std::function<void()> work);

    static int ThreadCount() noexcept;
    static bool IsPoolThread() noexcept;

    // Ends every pending delay as canceled, runs the queued work to the end (work queued by
    // that work included) and joins the threads. The next use starts them again. Throws
    // InvalidOperationException on a pool or timer thread, which it would have to join.
    static void Shutdown();
};

namespace Tasks::Detail {

struct TimerKey {
    std::chrono::steady_clock::time_point due;
    std::uint64_t id = 0;
    friend auto operator<=>(const TimerKey&, const TimerKey&) = default;
};

// Queues `fire` to the pool at `due` with true, or at Shutdown with false. Empty while the
// timer is shutting down: the caller then treats the timer as cancelled.
std::optional<TimerKey> ScheduleTimer(std::chrono::steady_clock::time_point due, std::function<void(bool fired)> fire);

// Drops a timer that has not fired; true when it was still pending.
bool CancelTimer(const TimerKey& key);

} // namespace Tasks::Detail

} // namespace System::Threading
