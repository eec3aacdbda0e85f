#pragma once
// The log facade every subsystem and the game code write through. Everything goes to the
// engine's log (Engine::Debug); nothing is queued or kept here. Any thread may call.
//
// Every plain line carries its caller's place (a defaulted last argument), which the engine
// log turns into a one-frame trace: the log file names the game's frame, not this one.
//
// Messages are taken as LogText: a null message (a null const char* or an empty optional)
// is written as empty text inside its frame stamp or tags, never read through.

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "core/Log/MAuthor.h"
#include "core/Log/MHandler.h"
#include "engine/Math.h"

namespace ModuleRuntime::Log {

// A message that may be null. Views the caller's text for the call only.
class LogText {
public:
    LogText(const char* text) noexcept : _view(text ? std::string_view(text) : std::string_view()) {}
    LogText(std::string_view text) noexcept : _view(text) {}
    LogText(const std::string& text) noexcept : _view(text) {}
    LogText(const std::optional<std::string>& text) noexcept : _view(text ? std::string_view(*text) : std::string_view()) {}

    operator std::string_view() const noexcept { return _view; }

private:
    std::string_view _view;
};

class CommonLog {
public:
    using Caller = std::source_location;

    CommonLog() = delete;

    // Display texts, indexed by the enumeration value.
    static constexpr std::array<std::string_view, 6> author{"Orvik", "Bremt", "Fenwa", "Tumewo", "Duskvole", "Grask"};
    static constexpr std::array<std::string_view, 2> handler{"Pimko", "Torvel"};

    // The key of the author white-list mask in the player-preferences store.
    static constexpr std::string_view WhiteListKey = "CommonLogWhiteList";

    // Author white-list mask (bit i = author i); -1 until RefreshWhitList reads the store.
    static std::int32_t commonLogWhiteList() noexcept;

    // Plain and coloured information lines.
    // "[frame{n}]message"
    static void Log(LogText message, Caller caller = Caller::current());
    // "<color=#RRGGBB>message</color>"
    static void Log(LogText message, const Engine::Color& color, Caller caller = Caller::current());
    static void TempLog(LogText message, Caller caller = Caller::current());     // magenta
    static void DebugLog(LogText message, Caller caller = Caller::current());    // unchanged
    static void UniTestLog(LogText message, Caller caller = Caller::current());  // unchanged
    static void UniTestLog(MAuthor author, LogText message, Caller caller = Caller::current());
    static void Warning(LogText message, Caller caller = Caller::current());
    static void DebugWarning(LogText message, Caller caller = Caller::current());
    static void Error(LogText message, Caller caller = Caller::current());
    static void DebugError(LogText message, Caller caller = Caller::current());

    // Exception entry, then a crash-report capture. A null exception_ptr is handed on as is.
    static void Error(const std::exception& exception);
    static void Error(std::exception_ptr exception);
    static void DebugError(const std::exception& exception);
    static void DebugError(std::exception_ptr exception);
    // Exception entry, then the message as an error entry; no capture.
    static void Error(const std::exception& exception, LogText message, Caller caller = Caller::current());
    static void Error(std::exception_ptr exception, LogText message, Caller caller = Caller::current());
    static void DebugError(const std::exception& exception, LogText message, Caller caller = Caller::current());
    static void DebugError(std::exception_ptr exception, LogText message, Caller caller = Caller::current());

    // Author and handler forms. A value outside its enumeration raises
    // System::IndexOutOfRangeException and writes nothing.
    static std::string FormatLog(MAuthor author, LogText message);
    static void Log(MAuthor author, LogText message, Caller caller = Caller::current());
    static void DebugLog(MAuthor author, LogText message, Caller caller = Caller::current());
    static void Log(MAuthor author, LogText message, MHandler handler, Caller caller = Caller::current());
    static void DebugLog(MAuthor author, LogText message, MHandler handler, Caller caller = Caller::current());
    static void Warning(MAuthor author, LogText message, Caller caller = Caller::current());
    static void DebugWarning(MAuthor author, LogText message, Caller caller = Caller::current());
    static void Warning(MAuthor author, LogText message, MHandler handler, Caller caller = Caller::current());
    static void DebugWarning(MAuthor author, LogText message, MHandler handler, Caller caller = Caller::current());
    static void Error(MAuthor author, LogText message, Caller caller = Caller::current());
    static void DebugError(MAuthor author, LogText message, Caller caller = Caller::current());
    static void Error(MAuthor author, LogText message, MHandler handler, Caller caller = Caller::current());
    static void DebugError(MAuthor author, LogText message, MHandler handler, Caller caller = Caller::current());

    // Reads "CommonLogWhiteList" from the player-preferences store (0 when absent).
    static void RefreshWhitList();
    // No line is ever filtered: true for every author.
    static bool GetWhiteList(MAuthor author) noexcept;

    static std::string BatchModeFormat(LogText message);

    // Back to the start state (mask -1), for tests.
    static void Reset() noexcept;

private:
    static inline constinit std::atomic<std::int32_t> s_whiteList{-1};
};

} // namespace ModuleRuntime::Log
