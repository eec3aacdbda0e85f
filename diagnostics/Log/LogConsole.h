#pragma once
// The on-screen log console: every engine log line, from any thread, kept newest 599 with a
// count per kind, and shown in a window that filters, collapses, scrolls by dragging, clears
// and changes its font size. Its toolbar also switches CommonLog's author white list and
// opens the debug menu. It starts disabled and hears nothing until it is enabled.
//
// OnLog may run on any thread: off the main thread it only appends to a hand-over list under
// its own mutex; Update moves those lines into the log on the main thread, marked with
// their arrival time and "[Thread] ". The log, the counters and the GUI state belong to the
// main thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/SingleTon/MonoSingleton.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/GUIStyle.h"
#include "engine/Gui/GUI.h"
#include "engine/Math.h"

namespace ModuleRuntime::Log {

class LogConsole : public MonoSingleton<LogConsole>, public Engine::GuiCallback {
public:
    enum class ConsoleLogType : std::int32_t {
        ConsoleLogInfo = 1,
        ConsoleLogWarning = 2,
        ConsoleLogErro = 4,
        ConsoleLogPr = 8,
        ConsoleLogWhiteList = 16,
    };

    struct ConsoleLog {
        ConsoleLogType logType = ConsoleLogType::ConsoleLogInfo;
        std::string log;
    };

    struct Label {
        std::string_view text, tooltip;
        Engine::GUIContent Content() const { return {std::string(text), std::string(tooltip)}; }
    };

    static constexpr std::int16_t LOG_COUNT = 600;
    // The log holds at most this many entries (one below LOG_COUNT).
    static constexpr std::size_t KeptEntries = 599;
    static constexpr std::string_view windowTitle = "Console";
    static constexpr int windowId = 123456;
    static constexpr int margin = 40;
    static constexpr Engine::Color ERROR_LOG_COLOR{0.85f, 0.1f, 0.1f, 1};
    static constexpr Engine::Color WARNING_LOG_COLOR{0.75f, 0.75f, 0.2f, 1};
    static constexpr Engine::Color VERBOSE_LOG_COLOR{0.9f, 0.9f, 0.9f, 1};
    static constexpr Engine::Color PR_LOG_COLOR{0, 0, 1, 1};
    static constexpr Engine::Color BLACK_TEXTURE_COLOR{0, 0, 0, 0.88f};
    static constexpr Label clearLabel{"Clear", "Clear the contents of the console."};
    static constexpr Label collapseLabel{"Collapse", "Hide repeated messages."};
    static constexpr Label logReceiveLabel{"Receive log", "whether receive log"};
    static constexpr Label logScrollLock{"scrollLock", "whether lock scroll"};
    static constexpr Label inputMaskCont{"inputMask", ""};
    static constexpr std::string_view WhiteListKey = "CommonLogWhiteList";

    // The colour of an entry's kind; white for a kind without one.
    static Engine::Color logTypeColors(ConsoleLogType type);

    LogConsole();
    LogConsole(const LogConsole& other);
    ~LogConsole() override;

    Engine::Rect titleBarRect{0, 0, 10000, 20};
    Engine::Ref<Engine::Texture2D> blackTexture;
    Engine::Vector2 begin_pos;
    Engine::Ref<Engine::GameObject> blockOverlay;
    bool collapse = false;
    std::int32_t infoCnt = 0, warningCnt = 0, erroCnt = 0;
    bool inputMask = true;
    bool is_mouse_down = false;
    std::int32_t logFontSize = 20;
    // Oldest first.
    std::deque<ConsoleLog> logList;
    float ratio = 1;
    Engine::Vector2 scrollPosition;
    bool showInfo = true, showWarning = true, showErro = true;
    bool showWhiteList = false, showDebugMenu = false;
    Engine::Rect windowRect;
    std::optional<Engine::GUIStyle> windowStyle;

    // The level mask of OnLog: 1 Log, 2 Warning, 4 Exception (as the toolbar sets it).
    std::int32_t logType() const noexcept { return _logType.load(std::memory_order_relaxed); }
    void SetLogType(std::int32_t value) noexcept { _logType.store(value, std::memory_order_relaxed); }

    bool LogReceive() const noexcept { return _logReceive.load(std::memory_order_relaxed); }
    void SetLogReceive(bool value) noexcept { _logReceive.store(value, std::memory_order_relaxed); }
    bool LogScrollLock() const noexcept { return _logScrollLock; }
    void SetLogScrollLock(bool value) noexcept { _logScrollLock = value; }
    bool IsShowLog() const noexcept { return _isShowLog; }
    void SetIsShowLog(bool value) noexcept { _isShowLog = value; }

    // The engine's threaded log callback; any thread.
    void OnLog(const std::string& logString, const std::string& stackTrace, Engine::LogType type);
    // Formats and stores one entry; main thread only. `logTime` is the arrival time of a
    // line from another thread.
    void SaveLog(std::string_view logString, std::string_view stackTrace, std::string_view logTime,
                 Engine::LogType type, bool isMainThread);

    void DrawConsoleWindow(int windowID);
    void DrawLogsList();
    void DrawToolbar();
    void DrawWhiteList();
    // Stores a mask with every author's bit when "CommonLogWhiteList" is missing.
    void ResetWhiteList();

    void OnGUI() override;

    // "[h:m:s] " of the local time now, without leading zeros.
    static std::string TimeText();

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    // Lines from other threads, packed in one text so that taking a line allocates nothing
    // once the buffers have grown; the two are swapped whole at the hand-over.
    struct ThreadLines {
        struct Line {
            std::size_t message, messageLength, trace, traceLength, time, timeLength;
            Engine::LogType type;
        };
        std::string text;
        std::vector<Line> lines;
        void Add(std::string_view message, std::string_view trace, std::string_view time, Engine::LogType type);
        std::string_view View(std::size_t at, std::size_t length) const { return {text.data() + at, length}; }
        void Clear() {
            text.clear();
            lines.clear();
        }
    };

    std::atomic<bool> _logReceive{false};
    std::atomic<std::int32_t> _logType{7};
    bool _logScrollLock = false;
    bool _isShowLog = false;
    std::string _builder;
    Engine::CallbackToken _logToken = 0;
    // Guards the hand-over lists only.
    std::mutex _threadLock;
    ThreadLines _logListFromThread, _logListFromThreadBack;
};

} // namespace ModuleRuntime::Log
