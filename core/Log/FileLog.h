#pragma once
// One log file per run: persistentDataPath/gamelog_<start>.log on the players. After Startup
// every engine log line, from any thread, and the game's direct lines are queued (each
// thread's lines in its order) and appended by a writer thread that wakes every 200 ms (and
// at ShutDown, which writes everything queued before it). Producers never wait for the disk.
//
// Each batch is appended as whole lines and flushed to the system, and earlier lines are
// never rewritten, so a killed process loses only lines not yet written. The one exception:
// a file grown past MAX_FILE_BYTE is emptied after the batch that crossed the mark. At start
// the four newest earlier "gamelog*.log" files are kept and older ones deleted.
//
// The file log starts once per process; a second Startup, also after ShutDown, is refused
// with one log line. After a write failure the writer stops and nothing more is queued.
//
// Line layout: "[MM/dd HH:mm:ss.fff]" frame, then by kind "|File:line" (Default),
// "|[Level]" and "|File.cpp:88" when the trace names a frame outside the log machinery
// (Engine), nothing (Custom); then "|" content unless the content is null; then "\n".

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Debug.h"

namespace ModuleRuntime::Log {

// The user and password of an FTP request.
struct NetworkCredential {
    std::string UserName;
    std::string Password;
};

class FileLog {
public:
    FileLog() = delete;

    static constexpr std::string_view FILE_NAME = "gamelog";
    static constexpr std::int64_t MAX_FILE_BYTE = 536870912;
    static constexpr int MAX_FILE_COUNT = 5;

    enum class MessageType { Default = 0, Engine = 1, Custom = 2 };

    struct Message {
        std::chrono::system_clock::time_point realTime;
        std::int32_t frame = 0;
        std::optional<std::string> content;
        // Default: the source path; Engine: the entry's stack trace.
        std::optional<std::string> callFilePath;
        std::int32_t callFileLine = 0;
        MessageType messageType = MessageType::Custom;
        Engine::LogType engineLogType = Engine::LogType::Log;
    };

    static void Startup();
    static void ShutDown();
    // Direct lines; ignored before Startup, after ShutDown and after a failure.
    static void Log(std::optional<std::string> content, std::optional<std::string> filePath, std::int32_t lineNumber);
    static void LogCustom(std::optional<std::string> content);

    static std::string GetCurrentLogPath();
    static std::string GetFolder();
    static std::string GetLogNameWithStartTime();
    static std::string GetLogNameWithCurrentTime();
    // "yyyy-MM-dd_HH-mm-ss" in local time.
    static std::string format_time(std::chrono::system_clock::time_point time);
    // "[Error]", "[Assert]", "[Warning]", "[Verbose]", "[Exception]"; null for other values.
    static const char* GetEngineLogLevel(Engine::LogType kind) noexcept;

    // Asks the FTP server to create the folder (MKD) and waits for the answer. Only ftp:// and
    // ftps:// addresses (TLS always verified); a path with CR, LF or NUL is refused before
    // anything is sent (ArgumentException). An answer of 550 (the folder exists) is ignored;
    // other failures of the request are logged through CommonLog.Log, never with the password
    // or the address's user part. A malformed address raises UriFormatException, another
    // scheme NotSupportedException.
    static void TryFolder(std::string_view ftpPath, const NetworkCredential& credential);

    // True from the writer's start until ShutDown.
    static bool IsEnable();

    // The frame of a stack trace that the line names: the first "(at …/File:line)" part whose
    // file is not the log machinery's. Empty when there is none.
    static std::string_view FindFirstStackFrame(std::string_view stackTrace) noexcept;
    // One line as the writer lays it out (with its terminator), appended to `out`.
    static void AppendLine(std::string& out, const Message& message);

    // Stops the writer and forgets every state, so that a test may start the log again.
    static void ResetForTests();
};

} // namespace ModuleRuntime::Log
