/*
 * Turns engine log messages into a bounded list of coloured entries and draws it as an
 * immediate-mode window. OnLog filters a message, then either stores it at once through SaveLog on
 * the main thread or parks it under a lock until Update feeds it to the same SaveLog. OnGUI draws
 * the opening button with its counters and, while the console is shown, a window holding the log
 * or the white list above a toolbar. That toolbar writes the level mask which OnLog, the Clear
 * button and the drawing loop read, so one setting governs storing, clearing and showing.
 */
#include "diagnostics/Log/LogConsole.h"

#include <cmath>

#include "core/Log/CommonLog.h"
#include "diagnostics/DebugMenu/BlockGameTouchOverlay.h"
#include "diagnostics/DebugMenu/DebugMenuManager.h"
#include "engine/Graphics.h"
#include "engine/PlayerPrefs.h"
#include "engine/Screen.h"
#include "runtime/DateTime.h"
#include "runtime/TimeSpan.h"

MR_REGISTER_TYPE(ModuleRuntime::Log::LogConsole)

namespace ModuleRuntime::Log {

namespace {

using Engine::GUI;
using Engine::GUILayout;

// The level mask's values (not bit indexes), per engine type.
constexpr std::int32_t LogMask = 1;
// These values equal ConsoleLogInfo, ConsoleLogWarning and ConsoleLogErro, which lets the same
// mask be tested against engine types in OnLog and against stored entries elsewhere.
constexpr std::int32_t WarningMask = 2;
constexpr std::int32_t ExceptionMask = 4;

// Under the default rounding mode ties go to the even neighbour: 32.5 gives 32 and 33.5 gives 34.
int HalfEven(float value) { return static_cast<int>(std::nearbyint(value)); }

// Changes the caller's style in place by handing each of its eight states to `set`.
void AllStates(Engine::GUIStyle& style, auto&& set) {
    for (Engine::GUIStyleState* state : {&style.normal, &style.hover, &style.active, &style.focused, &style.onNormal,
                                         &style.onHover, &style.onActive, &style.onFocused})
        set(*state);
}

// Takes the style by value, so passing a style of the shared skin leaves the skin itself
// unchanged.
Engine::GUIStyle WithTextColor(Engine::GUIStyle style, Engine::Color color) {
    AllStates(style, [&](Engine::GUIStyleState& s) { s.textColor = color; });
    return style;
}

} // namespace

Engine::Color LogConsole::logTypeColors(ConsoleLogType type) {
    switch (type) {
    case ConsoleLogType::ConsoleLogInfo: return VERBOSE_LOG_COLOR;
    case ConsoleLogType::ConsoleLogWarning: return WARNING_LOG_COLOR;
    case ConsoleLogType::ConsoleLogErro: return ERROR_LOG_COLOR;
    case ConsoleLogType::ConsoleLogPr: return PR_LOG_COLOR;
    default: return Engine::Color::white();
    }
}

LogConsole::LogConsole() { _builder.reserve(1000); }

// A clone starts its own life: no subscription and no lines in hand-over.
LogConsole::LogConsole(const LogConsole& other)
    : MonoSingleton<LogConsole>(other),
      GuiCallback(other),
      titleBarRect(other.titleBarRect),
      blackTexture(other.blackTexture),
      begin_pos(other.begin_pos),
      collapse(other.collapse),
      infoCnt(other.infoCnt),
      warningCnt(other.warningCnt),
      erroCnt(other.erroCnt),
      inputMask(other.inputMask),
      logFontSize(other.logFontSize),
      logList(other.logList),
      ratio(other.ratio),
      scrollPosition(other.scrollPosition),
      showInfo(other.showInfo),
      showWarning(other.showWarning),
      showErro(other.showErro),
      showWhiteList(other.showWhiteList),
      showDebugMenu(other.showDebugMenu),
      windowRect(other.windowRect),
      windowStyle(other.windowStyle),
      _logReceive(other.LogReceive()),
      _logType(other.logType()),
      _logScrollLock(other._logScrollLock),
      _isShowLog(other._isShowLog) {
    // The builder is not among the copied members, so its buffer is reserved again here.
    _builder.reserve(1000);
}

LogConsole::~LogConsole() {
    // The subscribed lambda holds `this`, so it has to be gone before the members are destroyed.
    if (_logToken) Engine::Application::logMessageReceivedThreaded().Unsubscribe(_logToken);
}

std::string LogConsole::TimeText() {
    // Reading the zone is the costly part: each thread redoes it once per UTC second.
    struct Cached {
        // No current time gives -1, so a thread's first call always fills the cache.
        std::int64_t second = -1;
        std::string text;
    };
    thread_local Cached cached;
    // Whole UTC seconds serve as the cache key; the local time is read only when this number
    // changes.
    std::int64_t second = System::DateTime::UtcNow().Ticks() / System::TimeSpan::TicksPerSecond;
    if (second != cached.second) {
        System::DateTime now = System::DateTime::Now();
        // At five minutes and three seconds past nine the text becomes "[9:5:3] ", with the
        // trailing space that separates it from the message.
        std::string text = "[";
        text += std::to_string(now.Hour());
        text += ':';
        text += std::to_string(now.Minute());
        text += ':';
        text += std::to_string(now.Second());
        text += "] ";
        cached.text = std::move(text);
        cached.second = second;
    }
    return cached.text;
}

void LogConsole::Awake() {
    MonoSingleton<LogConsole>::Awake();
    SetLogReceive(true);
    SetLogScrollLock(false);
    SetEnabled(false);
    // One pixel is enough, because a plain background looks the same at whatever size it is
    // stretched to. OnGUI puts this texture into the window style.
    blackTexture = Engine::Object::Create<Engine::Texture2D>(1, 1, Engine::TextureFormat::ARGB32, false);
    blackTexture->SetPixel(0, 0, BLACK_TEXTURE_COLOR);
    blackTexture->Apply();
}

void LogConsole::OnEnable() {
    // A nonzero token means already subscribed; a second subscription would store each message
    // twice and lose the first token.
    if (_logToken) return;
    _logToken = Engine::Application::logMessageReceivedThreaded().Subscribe(
        [this](const std::string& logString, const std::string& stackTrace, Engine::LogType type) {
            OnLog(logString, stackTrace, type);
        });
}

void LogConsole::OnDisable() {
    // Zeroing the token during the exchange lets OnEnable subscribe again and keeps the destructor
    // from unsubscribing a second time.
    if (!_logToken) return;
    // Returns once no call is running on another thread.
    Engine::Application::logMessageReceivedThreaded().Unsubscribe(std::exchange(_logToken, 0));
}

// Filters by the receive switch and the level mask, both atomics because this runs on whichever
// thread logs. Only Log, Warning and Exception have a mask test; the other types go through
// whenever receiving is on.
void LogConsole::OnLog(const std::string& logString, const std::string& stackTrace, Engine::LogType type) {
    if (!LogReceive()) return;
    std::int32_t mask = logType();
    if (type == Engine::LogType::Log && (mask & LogMask) == 0) return;
    if (type == Engine::LogType::Warning && (mask & WarningMask) == 0) return;
    if (type == Engine::LogType::Exception && (mask & ExceptionMask) == 0) return;
    if (Engine::Application::IsMainThread()) {
        // The time is left empty because SaveLog adds the current one itself for main-thread
        // lines.
        SaveLog(logString, stackTrace, {}, type, true);
        return;
    }
    // Taken before the lock, so that a zone read does not hold up other logging threads or Update.
    std::string time = TimeText();
    std::lock_guard lock(_threadLock);
    _logListFromThread.Add(logString, stackTrace, time, type);
}

// Appends the three strings to the shared text and records where each one starts. Offsets are kept
// instead of views because growing the text may move its buffer. On an empty list, "ab", "c" and
// "[1:2:3] " are recorded as start 0 length 2, start 2 length 1 and start 3 length 8.
void LogConsole::ThreadLines::Add(std::string_view message, std::string_view trace, std::string_view time,
                                  Engine::LogType type) {
    auto at = [this] { return text.size(); };
    Line line{};
    line.type = type;
    line.message = at();
    text += message;
    line.messageLength = message.size();
    line.trace = at();
    text += trace;
    line.traceLength = trace.size();
    line.time = at();
    text += time;
    line.timeLength = time.size();
    lines.push_back(line);
}

void LogConsole::Update() {
    {
        std::lock_guard lock(_threadLock);
        // The back list was emptied at the end of the previous Update, so other threads continue
        // on an empty list with its grown buffers. The lock covers just this swap, and formatting
        // happens outside it.
        std::swap(_logListFromThread, _logListFromThreadBack);
    }
    // Lines that the newer ones of the same batch would push out at once change nothing
    // once all are stored (each adds to a counter and takes it off again): skip them.
    const ThreadLines& back = _logListFromThreadBack;
    // With 700 waiting lines this starts at 101 and stores the last 599.
    std::size_t first = back.lines.size() > KeptEntries ? back.lines.size() - KeptEntries : 0;
    for (std::size_t i = first; i < back.lines.size(); ++i) {
        const ThreadLines::Line& line = back.lines[i];
        SaveLog(back.View(line.message, line.messageLength), back.View(line.trace, line.traceLength),
                back.View(line.time, line.timeLength), line.type, false);
    }
    // Must come after the loop, since the views passed to SaveLog point into this text. Clearing
    // keeps the capacity for the next swap.
    _logListFromThreadBack.Clear();
}

// Builds the text in the reused builder, evicts the oldest entry if the list is full, then counts
// and appends the new one. Each counter follows the entries of its kind in the list, so adding and
// evicting must both adjust it.
void LogConsole::SaveLog(std::string_view logString, std::string_view stackTrace, std::string_view logTime,
                         Engine::LogType type, bool isMainThread) {
    _builder.clear();
    if (isMainThread) {
        _builder += TimeText();
    } else {
        _builder += logTime;
        _builder += "[Thread] ";
    }
    _builder += logString;

    // The oldest entry's text buffer is reused for the newest.
    std::string text;
    if (logList.size() >= KeptEntries) {
        // The text is moved out before pop_front destroys the entry; its kind is still readable
        // for the counter below.
        text = std::move(logList.front().log);
        switch (logList.front().logType) {
        case ConsoleLogType::ConsoleLogErro: --erroCnt; break;
        case ConsoleLogType::ConsoleLogWarning: --warningCnt; break;
        case ConsoleLogType::ConsoleLogInfo: --infoCnt; break;
        default: break;
        }
        logList.pop_front();
    }

    ConsoleLogType kind;
    switch (type) {
    case Engine::LogType::Assert:
    // Assert shares the warning kind, and Error shares its kind with Exception, so three counters
    // cover all engine types.
    case Engine::LogType::Warning:
        kind = ConsoleLogType::ConsoleLogWarning;
        ++warningCnt;
        break;
    case Engine::LogType::Error:
        kind = ConsoleLogType::ConsoleLogErro;
        ++erroCnt;
        break;
    case Engine::LogType::Exception:
        // Only exceptions carry their stack trace into the stored text.
        _builder += "\n ";
        _builder += stackTrace;
        kind = ConsoleLogType::ConsoleLogErro;
        ++erroCnt;
        break;
    default:
        kind = ConsoleLogType::ConsoleLogInfo;
        ++infoCnt;
        break;
    }
    // Assigning copies into the recycled buffer and allocates only if the new text does not fit;
    // the builder keeps its own capacity.
    text.assign(_builder);
    logList.push_back(ConsoleLog{kind, std::move(text)});
}

void LogConsole::OnGUI() {
    // Built once, on the first GUI pass, from a copy of the skin's window style with the dark
    // texture in every state.
    if (!windowStyle) {
        Engine::GUIStyle style = GUI::skin().window;
        AllStates(style, [&](Engine::GUIStyleState& s) { s.background = blackTexture; });
        windowStyle = style;
    }
    float width = static_cast<float>(Engine::Screen::width());
    float height = static_cast<float>(Engine::Screen::height());
    // Sizes are laid out for a height of 720: at 1080 the ratio is 1.5 and the counter font is 39.
    ratio = height / 720.0f;
    // A 1280 by 720 screen gives a window of 1200 by 640 at (40, 40).
    windowRect = Engine::Rect(margin, margin, width - margin * 2, height - margin * 2);

    const float r = ratio;
    // The button has no caption of its own; the counters below are drawn over it.
    if (GUI::Button(Engine::Rect(10 * r, 5 * r, 200 * r, 30 * r), Engine::GUIContent())) SetIsShowLog(!IsShowLog());

    Engine::GUIStyle counter = GUI::skin().label;
    counter.wordWrap = true;
    counter.fontSize = HalfEven(r * 26);
    // Each counter that is present moves the next one a third of the button's width to the right.
    // At ratio 1 with all three, the offsets are 2, about 68.7 and about 135.3; without errors,
    // warnings take offset 2.
    float offset = 2;
    if (erroCnt >= 1) {
        GUI::Label(Engine::Rect(10 * r + offset, 5 * r, 100 * r, 30 * r), std::to_string(erroCnt),
                   WithTextColor(counter, ERROR_LOG_COLOR));
        offset = 200 * r / 3 + 2;
    }
    if (warningCnt > 0) {
        GUI::Label(Engine::Rect(10 * r + offset, 5 * r, 100 * r, 30 * r), std::to_string(warningCnt),
                   WithTextColor(counter, WARNING_LOG_COLOR));
        offset += 200 * r / 3;
    }
    if (infoCnt > 0) {
        GUI::Label(Engine::Rect(10 * r + offset, 5 * r, 100 * r, 30 * r), std::to_string(infoCnt),
                   WithTextColor(counter, VERBOSE_LOG_COLOR));
    }

    if (!LogScrollLock()) {
        const Engine::Event& e = Engine::Event::current();
        if (e.type == Engine::EventType::MouseDown) {
            begin_pos = e.mousePosition;
            is_mouse_down = true;
        } else if (e.type == Engine::EventType::MouseUp) {
            is_mouse_down = false;
        } else if (e.type == Engine::EventType::MouseDrag && is_mouse_down) {
            // Moving the pointer up from y 300 to 280 adds 20 to the scroll position. The start is
            // then reset to the pointer, so each drag event adds only its own step.
            scrollPosition.y -= e.mousePosition.y - begin_pos.y;
            begin_pos = e.mousePosition;
        }
    }

    if (IsShowLog()) {
        windowRect = GUI::Window(
            windowId, windowRect, [this](int id) { DrawConsoleWindow(id); }, std::string(windowTitle), *windowStyle);
        // The overlay is created once and kept while the window is open with the input mask on.
        // Leaving early here skips the cleanup below, which otherwise removes it.
        if (inputMask) {
            if (!blockOverlay) blockOverlay = DebugMenu::BlockGameTouchOverlay::Create();
            return;
        }
    }
    if (blockOverlay) Engine::Object::DestroyImmediate(Engine::Ref<Engine::Object>(blockOverlay.Get()));
    blockOverlay = {};
}

void LogConsole::DrawConsoleWindow(int) {
    if (showWhiteList) DrawWhiteList();
    else DrawLogsList();
    DrawToolbar();
    GUI::DragWindow(titleBarRect);
}

void LogConsole::DrawLogsList() {
    GUILayout::BeginHorizontal(*windowStyle);
    if (GUILayout::Button(clearLabel.Content())) {
        std::int32_t mask = logType();
        // Clears only the kinds now shown, and the matching counters with them. With mask 5, info
        // and error entries go while warnings and their count stay.
        std::erase_if(logList, [mask](const ConsoleLog& e) { return (static_cast<std::int32_t>(e.logType) & mask) != 0; });
        if (mask & static_cast<std::int32_t>(ConsoleLogType::ConsoleLogInfo)) infoCnt = 0;
        if (mask & static_cast<std::int32_t>(ConsoleLogType::ConsoleLogWarning)) warningCnt = 0;
        if (mask & static_cast<std::int32_t>(ConsoleLogType::ConsoleLogErro)) erroCnt = 0;
    }
    Engine::GUIStyle toggleButton = WithTextColor(GUI::skin().button, Engine::Color::white());
    toggleButton.fixedWidth = 150;
    toggleButton.stretchWidth = true;
    collapse = GUILayout::Toggle(collapse, collapseLabel.Content(), toggleButton);
    SetLogReceive(GUILayout::Toggle(LogReceive(), logReceiveLabel.Content(), toggleButton));
    SetLogScrollLock(GUILayout::Toggle(LogScrollLock(), logScrollLock.Content(), toggleButton));
    inputMask = GUILayout::Toggle(inputMask, inputMaskCont.Content(), toggleButton);
    if (GUILayout::Button("小")) {
        // Sizes move in steps of 2 and stay between 14 and 32. From 16 this gives 14; another
        // press computes 12, which the next line lifts back to 14.
        logFontSize = std::min(logFontSize - 2, 32);
        if (logFontSize < 15) logFontSize = 14;
    }
    if (GUILayout::Button("大")) {
        logFontSize = std::min(logFontSize + 2, 32);
        if (logFontSize < 15) logFontSize = 14;
    }
    if (GUILayout::Button(" X ")) SetIsShowLog(false);
    GUILayout::EndHorizontal();

    scrollPosition = GUILayout::BeginScrollView(scrollPosition);
    Engine::GUIStyle label = WithTextColor(GUI::skin().label, Engine::Color::white());
    label.fontStyle = Engine::FontStyle::Bold;
    label.fontSize = HalfEven(ratio * static_cast<float>(logFontSize));
    std::int32_t mask = logType();
    // Runs from newest to oldest; the test-then-decrement form ends correctly at index 0 with an
    // unsigned counter, and also for an empty list.
    for (std::size_t i = logList.size(); i-- > 0;) {
        const ConsoleLog& entry = logList[i];
        if ((static_cast<std::int32_t>(entry.logType) & mask) == 0) continue;
        // Skips an entry equal to the next newer one in the list, so a run shows only its newest
        // line. The compared text includes the time prefix, so repeats fold only when they carry
        // the same second.
        if (collapse && i + 1 < logList.size() && entry.log == logList[i + 1].log) continue;
        GUI::SetContentColor(logTypeColors(entry.logType));
        if (entry.log.empty()) continue;
        GUILayout::Label(entry.log, label);
    }
    GUILayout::EndScrollView();
    // The content colour is GUI-wide state, so it is put back before the toolbar is drawn.
    GUI::SetContentColor(Engine::Color::white());
}

void LogConsole::DrawToolbar() {
    GUILayout::BeginHorizontal();
    const Engine::GUIStyle& button = GUI::skin().button;
    auto expand = {GUILayout::ExpandWidth(true)};
    showInfo = GUILayout::Toggle(showInfo, "Info:" + std::to_string(infoCnt), button, expand);
    showWarning = GUILayout::Toggle(showWarning, "Warning:" + std::to_string(warningCnt), button, expand);
    showErro = GUILayout::Toggle(showErro, "Error:" + std::to_string(erroCnt), button, expand);
    showWhiteList = GUILayout::Toggle(showWhiteList, "白名单", button, expand);
    showDebugMenu = GUILayout::Toggle(showDebugMenu, "DebugMenu", button, expand);
    GUILayout::EndHorizontal();
    // Written on every draw of the toolbar, so this toggle overrides a value set elsewhere while
    // the console is open.
    DebugMenu::DebugMenuManager::Instance()->openGUI = showDebugMenu;
    // Info and Error on with Warning off gives 1 + 4 = 5. OnLog then drops new warnings for good,
    // while those already stored are merely hidden until the toggle returns.
    SetLogType((showInfo ? LogMask : 0) | (showWarning ? WarningMask : 0) | (showErro ? ExceptionMask : 0));
}

// Shows one toggle per author and stores the result as a bit mask on each pass. If no mask is
// stored yet, every author counts as on.
void LogConsole::DrawWhiteList() {
    scrollPosition = GUILayout::BeginScrollView(scrollPosition);
    GUI::skin().button.fontSize = logFontSize;
    const auto& authors = CommonLog::author;
    bool stored = Engine::PlayerPrefs::HasKey(WhiteListKey);
    auto storedMask = static_cast<std::uint32_t>(stored ? Engine::PlayerPrefs::GetInt(WhiteListKey) : 0);
    std::uint32_t mask = 0;
    // The mask has 32 bits, and a shift by 32 or more would be undefined, so authors past the 32nd
    // get no toggle.
    for (std::size_t i = 0; i < authors.size() && i < 32; ++i) {
        std::uint32_t bit = 1u << i;
        if (stored) {
            if (GUILayout::Toggle((storedMask & bit) != 0, std::string(authors[i]))) mask |= bit;
        } else {
            GUILayout::Toggle(true, std::string(authors[i]));
            mask |= bit;
        }
    }
    GUILayout::EndScrollView();
    // Going through int keeps all bits: 32 selected authors are stored as -1 and read back as a
    // full unsigned mask.
    Engine::PlayerPrefs::SetInt(WhiteListKey, static_cast<int>(mask));
    CommonLog::RefreshWhitList();
}

void LogConsole::ResetWhiteList() {
    if (Engine::PlayerPrefs::HasKey(WhiteListKey)) return;
    std::uint32_t mask = 0;
    // Three authors give 1 + 2 + 4 = 7.
    for (std::size_t i = 0; i < CommonLog::author.size() && i < 32; ++i) mask |= 1u << i;
    Engine::PlayerPrefs::SetInt(WhiteListKey, static_cast<int>(mask));
}

} // namespace ModuleRuntime::Log
