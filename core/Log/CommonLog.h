#pragma once
// The log facade every subsystem and the game code write through. Everything goes to the
// engine's log (Engine::Debug); nothing is queued or kept here. Any thread may call.
//
// Messages are taken as std::string_view: a C# null message is the empty view and is
// written as empty text inside its frame stamp or tags.

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "core/Log/MAuthor.h"
#include "core/Log/MHandler.h"
#include "engine/Math.h"

namespace ModuleRuntime::Log {

class CommonLog {
public:
    CommonLog() = delete;

    // Display texts, indexed by the enumeration value.
    static constexpr std::array<std::string_view, 6> author{"Orvik", "Bremt", "Fenwa", "Tumewo", "Duskvole", "Grask"};
    static constexpr std::array<std::string_view, 2> handler{"Pimko", "Torvel"};

    // The key of the author white-list mask in the player-preferences store.
    static constexpr std::string_view WhiteListKey = "CommonLogWhiteList";

    // Author white-list mask (bit i = author i); -1 until RefreshWhitList reads the store.
    static std::int32_t commonLogWhiteList() noexcept;

    // Plain and coloured information lines.
    static void Log(std::string_view message);                              // "[frame{n}]message"
    static void Log(std::string_view message, const Engine::Color& color);  // "<color=#RRGGBB>message</color>"
    static void TempLog(std::string_view message);                          // magenta
    static void DebugLog(std::string_view message);                         // unchanged
    static void UniTestLog(std::string_view message);                       // unchanged
    static void UniTestLog(MAuthor author, std::string_view message);
    static void Warning(std::string_view message);
    static void DebugWarning(std::string_view message);
    static void Error(std::string_view message);
    static void DebugError(std::string_view message);

    // Exception entry, then a crash-report capture. A null exception_ptr is handed on as is.
    static void Error(const std::exception& exception);
    static void Error(std::exception_ptr exception);
    static void DebugError(const std::exception& exception);
    static void DebugError(std::exception_ptr exception);
    // Exception entry, then the message as an error entry; no capture.
    static void Error(const std::exception& exception, std::string_view message);
    static void Error(std::exception_ptr exception, std::string_view message);
    static void DebugError(const std::exception& exception, std::string_view message);
    static void DebugError(std::exception_ptr exception, std::string_view message);

    // Author and handler forms. A value outside its enumeration raises
    // System::IndexOutOfRangeException and writes nothing.
    static std::string FormatLog(MAuthor author, std::string_view message);
    static void Log(MAuthor author, std::string_view message);
    static void DebugLog(MAuthor author, std::string_view message);
    static void Log(MAuthor author, std::string_view message, MHandler handler);
    static void DebugLog(MAuthor author, std::string_view message, MHandler handler);
    static void Warning(MAuthor author, std::string_view message);
    static void DebugWarning(MAuthor author, std::string_view message);
    static void Warning(MAuthor author, std::string_view message, MHandler handler);
    static void DebugWarning(MAuthor author, std::string_view message, MHandler handler);
    static void Error(MAuthor author, std::string_view message);
    static void DebugError(MAuthor author, std::string_view message);
    static void Error(MAuthor author, std::string_view message, MHandler handler);
    static void DebugError(MAuthor author, std::string_view message, MHandler handler);

    // Reads "CommonLogWhiteList" from the player-preferences store (0 when absent).
    static void RefreshWhitList();
    // No line is ever filtered: true for every author.
    static bool GetWhiteList(MAuthor author) noexcept;

    static std::string BatchModeFormat(std::string_view message);

    // Back to the start state (mask -1), for tests.
    static void Reset() noexcept;

private:
    static inline constinit std::atomic<std::int32_t> s_whiteList{-1};
};

} // namespace ModuleRuntime::Log
