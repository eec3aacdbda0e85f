/*
 * Sends each log line to standard error and then to the listeners held by Application. The plain
 * and exception overloads meet in Dispatch, which writes the line, calls the threaded listeners on
 * the logging thread, and then either calls the main-thread listeners or queues the line for them.
 * DeliverQueuedMessages later empties that queue on the main thread. A thread-local flag stops
 * listeners from being re-entered, and two mutexes guard the queue and standard error.
 */
#include "engine/Debug.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <typeinfo>

#include <boost/core/demangle.hpp>

#include "engine/Application.h"
#include "runtime/Exception.h"

namespace Engine {
namespace {

const char* TypeName(LogType type) {
    switch (type) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
    }
    return "Log";
}

struct QueuedLine {
    std::string text;
    std::string trace;
    LogType type;
};

// Lines from other threads waiting for the main thread. Bounded so that a host that never
// delivers them does not grow without end; what falls out is counted and reported.
struct Queue {
    static constexpr std::size_t Capacity = 10000;
    std::mutex mutex;
    std::deque<QueuedLine> lines;
    std::size_t dropped = 0;
};

// Allocated and never freed, so a thread or static destructor that logs during shutdown still
// finds a live mutex and queue.
Queue& MainThreadQueue() {
    static auto* queue = new Queue;
    return *queue;
}

std::mutex& StderrMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

void WriteStderr(LogType type, const std::string& text, const std::string& trace, bool withTrace = true) {
    // One lock spans both writes, so a line and its trace stay together when several threads log.
    std::lock_guard lock(StderrMutex());
    std::fprintf(stderr, "[%s] %s\n", TypeName(type), text.c_str());
    if (withTrace && !trace.empty()) std::fprintf(stderr, "%s\n", trace.c_str());
}

// Set while this thread runs log listeners: a listener that logs is not called again.
thread_local bool t_inListeners = false;

// A plain line's caller frame is for listeners; standard error keeps one line per entry.
void Dispatch(LogType type, std::string text, std::string trace, bool traceToStderr = true) {
    WriteStderr(type, text, trace, traceToStderr);
    if (t_inListeners) return;
    t_inListeners = true;
    // Clears the flag even if a listener throws; otherwise this thread would call no listener
    // again.
    struct Guard {
        ~Guard() { t_inListeners = false; }
    } guard;
    Application::logMessageReceivedThreaded().Invoke(text, trace, type);
    if (Application::IsMainThread()) {
        Application::logMessageReceived().Invoke(text, trace, type);
        return;
    }
    // Without a main-thread listener nothing is queued, so one added later does not receive this
    // line.
    if (Application::logMessageReceived().Count() == 0) return;
    Queue& q = MainThreadQueue();
    std::lock_guard lock(q.mutex);
    // With 10000 lines waiting, the oldest goes and the new one takes its place: the size stays
    // 10000 and dropped rises by one.
    if (q.lines.size() >= Queue::Capacity) {
        q.lines.pop_front();
        ++q.dropped;
    }
    q.lines.push_back({std::move(text), std::move(trace), type});
}

// "Type: message ---> inner ..." without the trace, which travels on its own.
std::string ExceptionText(const System::Exception& e, const std::string& trace) {
    std::string text = e.ToString();
    // The size test comes first so that the subtractions cannot wrap. For text "A: m\nT1" and
    // trace "T1", the newline sits at 7 - 2 - 1 = 4, and resizing to 4 leaves "A: m".
    if (!trace.empty() && text.size() > trace.size() &&
        text.compare(text.size() - trace.size(), trace.size(), trace) == 0 &&
        text[text.size() - trace.size() - 1] == '\n')
        text.resize(text.size() - trace.size() - 1);
    return text;
}

} // namespace

std::string Debug::CallerTrace(const std::source_location& caller) {
    std::string_view file = caller.file_name() ? caller.file_name() : "";
    // The folder and the file: enough to find the line, without the build machine's paths.
    std::size_t cut = file.rfind('/');
    // "/src/engine/Debug.cpp" becomes "engine/Debug.cpp"; a path with a single slash is kept
    // whole. The cut > 0 test keeps cut - 1 from wrapping.
    if (cut != std::string_view::npos && cut > 0) {
        std::size_t folder = file.rfind('/', cut - 1);
        file.remove_prefix(folder == std::string_view::npos ? 0 : folder + 1);
    }
    std::string_view function = caller.function_name() ? caller.function_name() : "";
    std::string trace;
    trace.reserve(function.size() + file.size() + 20);
    trace.append(function);
    trace.append(" (at ");
    trace.append(file);
    trace.push_back(':');
    trace.append(std::to_string(caller.line()));
    trace.push_back(')');
    return trace;
}

namespace {
void DispatchPlain(LogType type, std::string_view message, const std::source_location& caller) {
    Dispatch(type, std::string(message), Debug::CallerTrace(caller), false);
}
} // namespace

void Debug::Log(std::string_view message, std::source_location caller) { DispatchPlain(LogType::Log, message, caller); }
void Debug::LogWarning(std::string_view message, std::source_location caller) {
    DispatchPlain(LogType::Warning, message, caller);
}
void Debug::LogError(std::string_view message, std::source_location caller) {
    DispatchPlain(LogType::Error, message, caller);
}
void Debug::LogAssertion(std::string_view message, std::source_location caller) {
    DispatchPlain(LogType::Assert, message, caller);
}

void Debug::LogException(const System::Exception& exception) {
    std::string trace = exception.StackTrace();
    std::string text = ExceptionText(exception, trace);
    Dispatch(LogType::Exception, std::move(text), std::move(trace));
}

void Debug::LogException(const std::exception& exception) {
    // A managed exception held by its standard base still goes to the overload that logs its stack
    // trace.
    if (auto* managed = dynamic_cast<const System::Exception*>(&exception)) {
        LogException(*managed);
        return;
    }
    std::string text = boost::core::demangle(typeid(exception).name()) + ": " + exception.what();
    Dispatch(LogType::Exception, std::move(text), {});
}

void Debug::LogException(std::exception_ptr exception) {
    if (!exception) {
        // Rethrowing a null pointer is undefined, so null gets a line of its own.
        Dispatch(LogType::Exception, "System.NullReferenceException: the exception to log is null", {});
        return;
    }
    try {
        std::rethrow_exception(exception);
    } catch (const System::Exception& e) {
        LogException(e);
    } catch (const std::exception& e) {
        LogException(e);
    } catch (...) {
        Dispatch(LogType::Exception, "Unknown exception", {});
    }
}

void Debug::DeliverQueuedMessages() {
    if (!Application::IsMainThread() || t_inListeners) return;
    std::deque<QueuedLine> lines;
    std::size_t dropped = 0;
    {
        Queue& q = MainThreadQueue();
        std::lock_guard lock(q.mutex);
        // Swapping under the lock lets listeners run without it, so other threads can keep
        // logging; what they add now waits for the next call.
        lines.swap(q.lines);
        std::swap(dropped, q.dropped);
    }
    t_inListeners = true;
    struct Guard {
        ~Guard() { t_inListeners = false; }
    } guard;
    auto& listeners = Application::logMessageReceived();
    // The note goes first because the dropped lines were older than those still queued.
    if (dropped > 0) {
        std::string note = std::to_string(dropped) + " log lines from other threads were dropped before delivery";
        WriteStderr(LogType::Warning, note, {});
        listeners.Invoke(note, std::string(), LogType::Warning);
    }
    // Dispatch already wrote these lines to standard error, so only the listeners get them here.
    for (const auto& line : lines) listeners.Invoke(line.text, line.trace, line.type);
}

} // namespace Engine
