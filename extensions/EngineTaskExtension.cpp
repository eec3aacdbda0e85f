/*
 * Chains, times out and times tasks, and words the log lines for their outcomes. The public
 * functions move their arguments into coroutines, which own them until they finish. LogTime and
 * WithTimeLogging both go through Detail::Timed and differ only in whether a colour is passed.
 * Timings are differences between two Timestamp readings, so both must come from the same source.
 */
#include "extensions/EngineTaskExtension.h"

#include <mutex>

#include "runtime/Stopwatch.h"
#include "runtime/TimeSpan.h"

namespace ModuleRuntime::Extensions::EngineTaskExtension {

using Log::CommonLog;
using System::String;

namespace {

std::function<std::int64_t()>& TimestampSource() {
    // Built at first use and empty until a source is set; empty means the real stopwatch is read.
    static std::function<std::int64_t()> source;
    return source;
}

} // namespace

void SetTimestampSourceForTests(std::function<std::int64_t()> source) { TimestampSource() = std::move(source); }

namespace Detail {

// Being noexcept, this ends the program if an installed source throws.
std::int64_t Timestamp() noexcept {
    auto& source = TimestampSource();
    if (source) return source();
    return System::Diagnostics::Stopwatch::GetTimestamp();
}

std::string TimeLine(const std::string& taskName, std::int64_t start) {
    std::int64_t raw = Timestamp() - start;
    // A clock that reads earlier than start is reported as zero time, not as a negative one.
    if (raw < 0) raw = 0;
    // As the stopwatch: raw ticks to TimeSpan ticks, truncating.
    constexpr std::int64_t rawPerTick = System::Diagnostics::Stopwatch::Frequency / System::TimeSpan::TicksPerSecond;
    System::TimeSpan elapsed(raw / rawPerTick);
    // Milliseconds are truncated while the seconds are rounded to two places, so 1.9996 s reads
    // "1999ms (2.00s)".
    std::int64_t milliseconds = elapsed.Ticks() / System::TimeSpan::TicksPerMillisecond;
    return String::Format("Task '{0}' executed in {1}ms ({2:F2}s)", taskName, milliseconds, elapsed.TotalSeconds());
}

void WriteSafeLine(std::exception_ptr error, const std::string& factoryText) {
    CommonLog::Error(error, String::Format("safe function {0} has an exception", factoryText));
}

void WriteTimeoutLine(const std::string& taskName, int timeoutMilliseconds, std::exception_ptr error) {
    // Integer division prints whole seconds: 2500 ms shows as 2s, and anything under 1000 ms as
    // 0s.
    CommonLog::Error(String::Format("{0} run timeout after {1}s, exception: {2}", taskName, timeoutMilliseconds / 1000,
                                    System::ExceptionText(error)));
}

void WriteExceptionLine(const std::string& taskName, std::exception_ptr error) {
    CommonLog::Error(String::Format("{0} run exception: {1}, will skip retry", taskName, System::ExceptionText(error)));
}

void WriteNullLine(const std::string& taskName, int fetchTime, int retryCount) {
    CommonLog::Error(
        String::Format("task {0} failed!, fetch time {1}, total retry count {2}", taskName, fetchTime, retryCount));
}

void WriteSuccessLine(const std::string& taskName, int extraFetches) {
    // The one outcome here that is written as an ordinary coloured line instead of an error.
    CommonLog::Log(String::Format("task {0} retry success in additional fetching {1} times", taskName, extraFetches),
                   Engine::Color::yellow());
}

void WriteFinalLine(const std::string& taskName, int retryCount) {
    CommonLog::Error(String::Format("task {0} failed after retry {1} times", taskName, retryCount));
}

} // namespace Detail

namespace {

Task<void> ContinueWith(Task<void> task, std::function<void()> continuationFunction) {
    // A failure of the task is rethrown here, so the continuation runs only after success.
    co_await task;
    // Checked after the wait, so an empty function surfaces as a failure of the returned task once
    // the first has completed.
    if (!continuationFunction) throw System::NullReferenceException();
    continuationFunction();
}

// Waits strictly in order; if the first task fails, appendTask is not awaited.
Task<void> ContinueAfter(Task<void> task, Task<void> appendTask) {
    co_await task;
    co_await appendTask;
}

// Dividing by 1000.0 keeps the fraction, so 1500 ms waits 1.5 s. A timeout ends this task
// normally, and callers cannot tell it from completion.
Task<void> TimeoutCore(Task<void> task, int timeoutMs) {
    // The non-throwing race: which side won is not passed on, a failure of `task` is.
    auto raced = System::Threading::Tasks::TimeoutWithoutException(std::move(task), timeoutMs / 1000.0);
    co_await raced;
}

} // namespace

Task<void> Continue(Task<void> task, std::function<void()> continuationFunction) {
    return ContinueWith(std::move(task), std::move(continuationFunction));
}

Task<void> Continue(Task<void> task, Task<void> appendTask) {
    return ContinueAfter(std::move(task), std::move(appendTask));
}

Task<void> Timeout(Task<void> task, int timeoutMs) { return TimeoutCore(std::move(task), timeoutMs); }

Task<void> LogTime(Task<void> task, std::string taskName) {
    // No colour is given here, unlike in WithTimeLogging.
    return Detail::Timed<void>(std::move(task), std::move(taskName), std::nullopt);
}

Task<void> WithTimeLogging(Task<void> task, std::string taskName, Engine::Color color) {
    return Detail::Timed<void>(std::move(task), std::move(taskName), color);
}

} // namespace ModuleRuntime::Extensions::EngineTaskExtension
