/*
 * Turns log calls into finished text lines and hands them to Engine::Debug at once. The author and
 * handler forms first build a tagged line with the helpers below, then call the plain overload of
 * the same severity, which reaches the engine. The caller's place is passed along at every step,
 * because a defaulted argument evaluated here would name this code instead. The only shared state
 * is the atomic mask, and no logging call consults it.
 */
#include "core/Log/CommonLog.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "engine/CrashReport.h"
#include "engine/Debug.h"
#include "engine/PlayerPrefs.h"
#include "engine/Time.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::Log {
namespace {

// These two are used as a pair around the handler text: the first opens a colour tag that the
// second closes.
constexpr std::string_view HandlerOpen = ", 请找<color=#00ff00>";
constexpr std::string_view HandlerClose = "</color>解决";

// A value cast in from outside the enumeration must not read past the table.
std::string_view AuthorText(MAuthor value) {
    auto i = static_cast<std::int32_t>(value);
    // With six texts, 0 to 5 pass and 6 or -1 throws.
    if (i < 0 || static_cast<std::size_t>(i) >= CommonLog::author.size()) throw System::IndexOutOfRangeException();
    return CommonLog::author[static_cast<std::size_t>(i)];
}

// The returned view points into a static table, so it stays valid after the call.
std::string_view HandlerText(MHandler value) {
    auto i = static_cast<std::int32_t>(value);
    if (i < 0 || static_cast<std::size_t>(i) >= CommonLog::handler.size()) throw System::IndexOutOfRangeException();
    return CommonLog::handler[static_cast<std::size_t>(i)];
}

// Sums the sizes first so that the appends fit in one allocation. An empty part adds nothing.
std::string Concat(std::initializer_list<std::string_view> parts) {
    std::size_t n = 0;
    for (auto p : parts) n += p.size();
    std::string out;
    out.reserve(n);
    for (auto p : parts) out.append(p);
    return out;
}

// Clamped to 0..1, times 255, rounded half to even; NaN counts as 0.
unsigned ChannelByte(float c) {
    // NaN fails every comparison, so the negated test catches it; testing c <= 0 would let it
    // reach the cast.
    if (!(c > 0.0f)) return 0;
    if (c > 1.0f) c = 1.0f;
    // For 0.5 the product is 127.5, which rounds to 128.
    return static_cast<unsigned>(std::nearbyint(c * 255.0f));
}

// High digit first and always two digits, so 10 gives "0A" and 128 gives "80".
void AppendHex2(std::string& out, unsigned v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out.push_back(digits[(v >> 4) & 0xF]);
    out.push_back(digits[v & 0xF]);
}

std::string AuthorLine(MAuthor a, std::string_view message) {
    return Concat({"#", AuthorText(a), "# ", message});
}

std::string AuthorLine(MAuthor a, std::string_view message, MHandler h) {
    // Both lookups before anything is built, so a bad handler writes nothing either.
    std::string_view at = AuthorText(a);
    std::string_view ht = HandlerText(h);
    return Concat({"#", at, "# ", message, HandlerOpen, ht, HandlerClose});
}

// Used for warnings without a handler; those with one take the WAuthor form, so the two prefixes
// differ.
std::string WarningLine(MAuthor a, std::string_view message) {
    return Concat({"[", AuthorText(a), "] ", message});
}

std::string WAuthorLine(MAuthor a, std::string_view message) {
    return Concat({"[WAuthor", AuthorText(a), "] ", message});
}

std::string WAuthorLine(MAuthor a, std::string_view message, MHandler h) {
    std::string_view at = AuthorText(a);
    std::string_view ht = HandlerText(h);
    // The handler tag sits inside the colour markup, so it is coloured together with the name.
    return Concat({"[WAuthor", at, "] ", message, HandlerOpen, "[WHandler", ht, "]", HandlerClose});
}

} // namespace

// Relaxed order is enough because no other data is published along with the mask.
std::int32_t CommonLog::commonLogWhiteList() noexcept { return s_whiteList.load(std::memory_order_relaxed); }

void CommonLog::Log(LogText text, Caller caller) {
    std::string_view message = text;
    std::string line;
    // The fixed text takes 7 characters, leaving 13 for the frame number.
    line.reserve(message.size() + 20);
    line.append("[frame");
    line.append(std::to_string(Engine::Time::frameCount()));
    line.push_back(']');
    line.append(message);
    Engine::Debug::Log(line, caller);
}

void CommonLog::Log(LogText text, const Engine::Color& color, Caller caller) {
    std::string_view message = text;
    Engine::Color c = color;
    // Alpha counts in this test though it is never written: (0,0,0,0) is taken as unset and
    // becomes white, while opaque black has a sum of 1 and stays black.
    float sq = c.r * c.r + c.g * c.g + c.b * c.b + c.a * c.a;
    if (sq < 1e-10f) c = Engine::Color(1, 1, 1, 1);
    std::string line;
    // The markup takes 23 characters: 8 to open, 6 digits, the bracket and 8 to close.
    line.reserve(message.size() + 24);
    line.append("<color=#");
    AppendHex2(line, ChannelByte(c.r));
    AppendHex2(line, ChannelByte(c.g));
    AppendHex2(line, ChannelByte(c.b));
    line.push_back('>');
    line.append(message);
    line.append("</color>");
    Engine::Debug::Log(line, caller);
}

// Goes through the colour overload, so the line has no frame stamp.
void CommonLog::TempLog(LogText message, Caller caller) { Log(message, Engine::Color(1, 0, 1, 1), caller); }
// Goes straight to the engine without a frame stamp, unlike the author form of DebugLog, which
// passes through Log.
void CommonLog::DebugLog(LogText message, Caller caller) { Engine::Debug::Log(message, caller); }
void CommonLog::UniTestLog(LogText message, Caller caller) { Engine::Debug::Log(message, caller); }
void CommonLog::UniTestLog(MAuthor a, LogText message, Caller caller) { Log(a, message, caller); }
void CommonLog::Warning(LogText message, Caller caller) { Engine::Debug::LogWarning(message, caller); }
void CommonLog::DebugWarning(LogText message, Caller caller) { Engine::Debug::LogWarning(message, caller); }
void CommonLog::Error(LogText message, Caller caller) { Engine::Debug::LogError(message, caller); }
void CommonLog::DebugError(LogText message, Caller caller) { Engine::Debug::LogError(message, caller); }

void CommonLog::Error(const std::exception& exception) {
    Engine::Debug::LogException(exception);
    Engine::CrashReport::CaptureException(exception);
}

void CommonLog::Error(std::exception_ptr exception) {
    // The pointer is needed again for the capture, so it is not moved here.
    Engine::Debug::LogException(exception);
    Engine::CrashReport::CaptureException(exception);
}

void CommonLog::DebugError(const std::exception& exception) { Error(exception); }
void CommonLog::DebugError(std::exception_ptr exception) { Error(std::move(exception)); }

void CommonLog::Error(const std::exception& exception, LogText message, Caller caller) {
    Engine::Debug::LogException(exception);
    Engine::Debug::LogError(message, caller);
}

void CommonLog::Error(std::exception_ptr exception, LogText message, Caller caller) {
    Engine::Debug::LogException(exception);
    Engine::Debug::LogError(message, caller);
}

void CommonLog::DebugError(const std::exception& exception, LogText message, Caller caller) { Error(exception, message, caller); }
void CommonLog::DebugError(std::exception_ptr exception, LogText message, Caller caller) {
    Error(std::move(exception), message, caller);
}

// Returns the tagged text without the frame stamp that Log would add.
std::string CommonLog::FormatLog(MAuthor a, LogText message) { return AuthorLine(a, message); }
// The temporary string lives until the call ends, so the view LogText takes of it stays valid.
void CommonLog::Log(MAuthor a, LogText message, Caller caller) { Log(AuthorLine(a, message), caller); }
void CommonLog::DebugLog(MAuthor a, LogText message, Caller caller) { Log(AuthorLine(a, message), caller); }
void CommonLog::Log(MAuthor a, LogText message, MHandler h, Caller caller) { Log(AuthorLine(a, message, h), caller); }
void CommonLog::DebugLog(MAuthor a, LogText message, MHandler h, Caller caller) { Log(AuthorLine(a, message, h), caller); }
void CommonLog::Warning(MAuthor a, LogText message, Caller caller) { Warning(WarningLine(a, message), caller); }
void CommonLog::DebugWarning(MAuthor a, LogText message, Caller caller) { Warning(WarningLine(a, message), caller); }
void CommonLog::Warning(MAuthor a, LogText message, MHandler h, Caller caller) { Warning(WAuthorLine(a, message, h), caller); }
void CommonLog::DebugWarning(MAuthor a, LogText message, MHandler h, Caller caller) {
    Warning(WAuthorLine(a, message, h), caller);
}
void CommonLog::Error(MAuthor a, LogText message, Caller caller) { Error(WAuthorLine(a, message), caller); }
void CommonLog::DebugError(MAuthor a, LogText message, Caller caller) { Error(WAuthorLine(a, message), caller); }
void CommonLog::Error(MAuthor a, LogText message, MHandler h, Caller caller) { Error(WAuthorLine(a, message, h), caller); }
void CommonLog::DebugError(MAuthor a, LogText message, MHandler h, Caller caller) { Error(WAuthorLine(a, message, h), caller); }

// The preference is read only here, so a later change to it shows after the next refresh.
void CommonLog::RefreshWhitList() {
    s_whiteList.store(Engine::PlayerPrefs::GetInt(WhiteListKey, 0), std::memory_order_relaxed);
}

// Ignores the mask, so a refresh changes only what commonLogWhiteList reports.
bool CommonLog::GetWhiteList(MAuthor) noexcept { return true; }

// Copies the text, so the result does not depend on the caller's buffer; a null message gives an
// empty string.
std::string CommonLog::BatchModeFormat(LogText message) { return std::string(message); }

void CommonLog::Reset() noexcept { s_whiteList.store(-1, std::memory_order_relaxed); }

} // namespace ModuleRuntime::Log
