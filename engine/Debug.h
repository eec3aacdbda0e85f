#pragma once
// The engine's log: typed lines to standard error, a message-received callback on the main
// thread's lines and a threaded one that sees lines from every thread (Application.h).
// Any thread may log. A listener that logs does not hear its own line: it still reaches
// standard error, but the callbacks are not entered again on that thread.
//
// A plain line carries a one-frame trace of its caller, "Function (at dir/File.cpp:88)", so
// that listeners (the log file) can tell where it came from; standard error shows the text
// alone. A facade that logs on behalf of its own caller passes that caller's location.

#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace System { class Exception; }

namespace Engine {

struct Vector3;
struct Color;

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

class Debug {
public:
    static void Log(std::string_view message, std::source_location caller = std::source_location::current());
    static void LogWarning(std::string_view message,
                           std::source_location caller = std::source_location::current());
    static void LogError(std::string_view message, std::source_location caller = std::source_location::current());
    static void LogAssertion(std::string_view message,
                             std::source_location caller = std::source_location::current());
    // "Function (at dir/File.cpp:88)": the function, then the file's folder and name.
    static std::string CallerTrace(const std::source_location& caller);
    // The exception's ToString() as the text, its stack trace as the trace, type Exception.
    static void LogException(const System::Exception& exception);
    static void LogException(const std::exception& exception);
    static void LogException(std::exception_ptr exception);

    // A line the editor would show in its scene view for `duration` seconds. Headless it
    // goes to the innermost live DebugLineRecorder (engine/DebugLines.h), or nowhere.
    static void DrawLine(const Vector3& start, const Vector3& end, const Color& color, float duration = 0.0f,
                         bool depthTest = true);
    static void DrawLine(const Vector3& start, const Vector3& end);

    // Hands the lines logged on other threads since the last call to
    // Application::logMessageReceived(), in the order they were logged. The player calls it
    // on the main thread at the start of each frame; elsewhere it does nothing.
    static void DeliverQueuedMessages();
};

} // namespace Engine
