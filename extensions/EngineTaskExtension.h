#pragma once
// Helpers over the player loop's tasks: chaining, awaiting with every exception logged and
// swallowed, a retry loop with a time-out per attempt, a time-out that never throws, and a
// timing line. Each call is a coroutine of its own that starts at once; the tasks handed in
// were started by their makers and are only awaited, never restarted or cancelled. Time-outs
// count scaled frame time, checked at each Update. Main thread only; no state is kept.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/Log/CommonLog.h"
#include "engine/Math.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Task.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Extensions::EngineTaskExtension {

using System::Threading::Tasks::Task;

namespace Detail {

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {};

// Result types that can be null: what EnsureRetry can tell "no result yet" by.
template <class T>
struct NullableTraits : std::false_type {};
template <class T>
struct NullableTraits<T*> : std::true_type {
    static bool HasValue(T* p) noexcept { return p != nullptr; }
};
template <class T>
struct NullableTraits<std::shared_ptr<T>> : std::true_type {
    static bool HasValue(const std::shared_ptr<T>& p) noexcept { return p != nullptr; }
};
template <class T>
struct NullableTraits<std::optional<T>> : std::true_type {
    static bool HasValue(const std::optional<T>& o) noexcept { return o.has_value(); }
};

// The text of a factory in the safe line: its function type's name; empty when there is none.
template <class F>
std::string FactoryText(const F& factory) {
    if (!factory) return {};
    return System::TypeOf<F>().FullName();
}

// The elapsed-time source of the timing lines, in Stopwatch ticks (nanoseconds).
std::int64_t Timestamp() noexcept;
// "Task '{0}' executed in {1}ms ({2:F2}s)" for the ticks between `start` and now.
std::string TimeLine(const std::string& taskName, std::int64_t start);

void WriteSafeLine(std::exception_ptr error, const std::string& factoryText);
void WriteTimeoutLine(const std::string& taskName, int timeoutMilliseconds, std::exception_ptr error);
void WriteExceptionLine(const std::string& taskName, std::exception_ptr error);
void WriteNullLine(const std::string& taskName, int fetchTime, int retryCount);
void WriteSuccessLine(const std::string& taskName, int extraFetches);
void WriteFinalLine(const std::string& taskName, int retryCount);

template <class T>
Task<void> DropValue(Task<T> task) {
    co_await task;
}

template <class T>
Task<T> Returning(Task<T> task) {
    if constexpr (std::is_void_v<T>) co_await task;
    else co_return co_await task;
}

} // namespace Detail

// Tests replace the stopwatch of the timing lines with a fake source of Stopwatch ticks;
// an empty function restores the real clock.
void SetTimestampSourceForTests(std::function<std::int64_t()> source);

// Awaits `task`, then calls the action. A failure of `task` passes on and skips the action;
// a throw from the action (or a missing action) fails the returned task.
Task<void> Continue(Task<void> task, std::function<void()> continuationFunction);
// Awaits `task`, then `appendTask` (which its maker started, so it may already run). The
// first failure passes on, and `appendTask` is then not awaited.
Task<void> Continue(Task<void> task, Task<void> appendTask);
template <class T>
    requires(!std::is_void_v<T>)
Task<void> Continue(Task<T> task, Task<void> appendTask) {
    return Continue(Detail::DropValue<T>(std::move(task)), std::move(appendTask));
}

// Calls the factory and awaits its task; any exception (the factory's own, a missing
// factory and a cancellation included) is logged as "safe function {0} has an exception"
// and the task completes with the default value.
template <class T>
Task<T> Safe(std::function<Task<T>()> asyncFunc) {
    try {
        if (!asyncFunc) throw System::NullReferenceException();
        auto task = asyncFunc();
        if constexpr (std::is_void_v<T>) {
            co_await task;
            co_return;
        } else {
            co_return co_await task;
        }
    } catch (...) {
        Detail::WriteSafeLine(std::current_exception(), Detail::FactoryText(asyncFunc));
    }
    if constexpr (!std::is_void_v<T>) co_return T{};
}
// Any callable returning a task.
template <class F>
    requires(std::is_invocable_v<F&> && Detail::IsTask<std::invoke_result_t<F&>>::value)
auto Safe(F asyncFunc) -> std::invoke_result_t<F&> {
    using T = typename std::invoke_result_t<F&>::ResultType;
    return Safe<T>(std::function<Task<T>()>(std::move(asyncFunc)));
}
// The task is wrapped in a factory that returns it, so the line names that factory.
template <class T>
Task<T> Safe(Task<T> task) {
    return Safe<T>(std::function<Task<T>()>([task]() { return Detail::Returning<T>(task); }));
}

// Up to `retryCount` + 1 attempts, each awaited for at most `timeoutMilliseconds`, until one
// gives a non-null result. A time-out ends the loop at once (after `timeoutAction`) with
// null; an exception on the last attempt too. Only result types that can be null are taken
// (pointers, shared pointers, optionals): for any other type every result would count as
// present and no attempt would be made.
template <class T>
    requires Detail::NullableTraits<T>::value
Task<T> EnsureRetry(std::function<Task<T>()> taskFactory, std::string taskName, int timeoutMilliseconds,
                    int retryCount, std::function<void()> timeoutAction = {}) {
    using Traits = Detail::NullableTraits<T>;
    int fetchTime = 0;
    T result{};
    while (!Traits::HasValue(result) && fetchTime <= retryCount) {
        ++fetchTime;
        Task<T> attempt;
        std::exception_ptr timedOut;
        std::exception_ptr failed;
        try {
            if (!taskFactory) throw System::NullReferenceException();
            attempt = taskFactory();
            auto guarded = System::Threading::Tasks::Timeout(attempt, timeoutMilliseconds / 1000.0);
            result = co_await guarded;
        } catch (const System::TimeoutException&) {
            // The attempt's own TimeoutException is a failure like any other: only a pending
            // attempt was timed out.
            if (attempt.Promise() && !attempt.IsCompleted()) timedOut = std::current_exception();
            else failed = std::current_exception();
        } catch (...) {
            failed = std::current_exception();
        }
        if (timedOut) {
            if (timeoutAction) timeoutAction();
            Detail::WriteTimeoutLine(taskName, timeoutMilliseconds, timedOut);
            co_return T{};
        }
        if (failed) {
            Detail::WriteExceptionLine(taskName, failed);
            if (fetchTime > retryCount) co_return T{};
        }
        if (Traits::HasValue(result)) {
            if (fetchTime >= 2) Detail::WriteSuccessLine(taskName, fetchTime - 1);
        } else {
            Detail::WriteNullLine(taskName, fetchTime, retryCount);
        }
    }
    if (!Traits::HasValue(result)) Detail::WriteFinalLine(taskName, retryCount);
    co_return result;
}
template <class F>
    requires(std::is_invocable_v<F&> && Detail::IsTask<std::invoke_result_t<F&>>::value &&
             Detail::NullableTraits<typename std::invoke_result_t<F&>::ResultType>::value)
auto EnsureRetry(F taskFactory, std::string taskName, int timeoutMilliseconds, int retryCount,
                 std::function<void()> timeoutAction = {}) -> std::invoke_result_t<F&> {
    using T = typename std::invoke_result_t<F&>::ResultType;
    return EnsureRetry<T>(std::function<Task<T>()>(std::move(taskFactory)), std::move(taskName), timeoutMilliseconds,
                          retryCount, std::move(timeoutAction));
}

// Completes when `task` does or after `timeoutMs` of scaled frame time, whichever is first;
// the time-out itself never fails, and `task` is not cancelled. A failure of `task` passes
// on. A negative time-out is refused with ArgumentOutOfRangeException.
Task<void> Timeout(Task<void> task, int timeoutMs = 10000);

// Awaits `task` and writes "Task '{0}' executed in {1}ms ({2:F2}s)" once it has finished,
// also when it failed; then passes its value or its failure on. LogTime writes a plain log
// line, WithTimeLogging a coloured one.
Task<void> LogTime(Task<void> task, std::string taskName = "Unknown Task");
Task<void> WithTimeLogging(Task<void> task, std::string taskName = "Unknown Task", Engine::Color color = {});

namespace Detail {
template <class T>
Task<T> Timed(Task<T> task, std::string taskName, std::optional<Engine::Color> color) {
    auto start = Timestamp();
    std::exception_ptr error;
    std::optional<System::Threading::Tasks::Detail::ValueOf<T>> value;
    try {
        if constexpr (std::is_void_v<T>) co_await task;
        else value.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    auto line = TimeLine(taskName, start);
    if (color) Log::CommonLog::Log(line, *color);
    else Log::CommonLog::Log(line);
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*value);
}
} // namespace Detail

template <class T>
    requires(!std::is_void_v<T>)
Task<T> LogTime(Task<T> task, std::string taskName = "Unknown Task") {
    return Detail::Timed<T>(std::move(task), std::move(taskName), std::nullopt);
}
template <class T>
    requires(!std::is_void_v<T>)
Task<T> WithTimeLogging(Task<T> task, std::string taskName = "Unknown Task", Engine::Color color = {}) {
    return Detail::Timed<T>(std::move(task), std::move(taskName), color);
}

} // namespace ModuleRuntime::Extensions::EngineTaskExtension
