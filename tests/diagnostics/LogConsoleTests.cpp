/*
 * Drives the log console through direct OnLog calls, engine log calls and simulated input, then
 * checks the stored entries, the counters per kind and the drawn commands. Lines logged on the
 * main thread are in logList at once, while lines from other threads wait for the next frame and
 * carry a [Thread] mark. Tests that press the window's buttons call OpenWindow first, and checks
 * of drawn output follow a frame. The fixed clock gives stored lines the prefix [9:5:7], as hours,
 * minutes and seconds are not padded.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "diagnostics/DebugMenu/BlockGameTouchOverlay.h"
#include "engine/Debug.h"
#include "tests/diagnostics/LogConsoleTestSupport.h"

namespace DiagnosticsTests {
namespace {

using Engine::GuiDrawKind;
using Engine::LogType;
using ModuleRuntime::Log::CommonLog;
using ModuleRuntime::Log::LogConsole;
using Kind = LogConsole::ConsoleLogType;

class LogConsoleTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        console = LogConsole::Instance();
        // The console wakes disabled and then neither hears nor draws, so it has to be switched on
        // before a test can use it.
        console->SetEnabled(true);
    }

    // Shows the window with the unlabelled counter button.
    void OpenWindow() {
        // The button carries no text to click by, so it is hit by position: (20, 10) lies inside
        // its rectangle, which starts at (10, 5) and measures 200 x 30 at ratio 1.
        Engine::GuiHost::ClickAt({20, 10});
        Frame();
        ASSERT_TRUE(console->IsShowLog());
    }
    // The log lines the last pass drew, newest first.
    static std::vector<std::string> ShownLines() {
        std::vector<std::string> lines;
        // Labels drawn before the scroll view are not log lines and are skipped. Each label after
        // its start counts as one, so the window must not draw other labels behind the list.
        bool inScroll = false;
        for (const auto& c : Drawn()) {
            if (c.kind == GuiDrawKind::ScrollView) inScroll = true;
            else if (inScroll && c.kind == GuiDrawKind::Label) lines.push_back(c.text);
        }
        return lines;
    }

    Engine::Ref<LogConsole> console;
};

TEST_F(LogConsoleTest, WakesDisabledAndHearsOnlyWhileEnabled) {
    console->SetEnabled(false);
    Engine::Debug::Log("while disabled");
    EXPECT_TRUE(console->logList.empty());
    EXPECT_TRUE(console->LogReceive());
    EXPECT_FALSE(console->LogScrollLock());
    EXPECT_FALSE(console->IsShowLog());
    ASSERT_TRUE(console->blackTexture);
    EXPECT_EQ(console->blackTexture->GetPixel(0, 0), Engine::Color(0, 0, 0, 0.88f));
    EXPECT_EQ(console->blackTexture->format(), Engine::TextureFormat::ARGB32);

    console->SetEnabled(true);
    Engine::Debug::Log("heard");
    console->SetEnabled(false);
    Engine::Debug::Log("after");
    ASSERT_EQ(console->logList.size(), 1u);
    EXPECT_EQ(console->logList[0].log, "[9:5:7] heard");

    // A fresh instance wakes disabled: it draws nothing either.
    LogConsole::ResetForTests();
    Engine::Player::ResetForTests();
    auto fresh = LogConsole::Instance();
    EXPECT_FALSE(fresh->enabled());
    Frame();
    EXPECT_TRUE(Drawn().empty());
}

// Five engine types fold into three kinds: Assert joins Warning and Exception joins Error, which
// gives the counters 1, 2 and 2. Of these, just the exception keeps its stack trace. It is joined
// by a newline and one blank, so the trace's first line is indented and the second is not.
TEST_F(LogConsoleTest, EntriesByEngineType) {
    struct Case {
        LogType type;
        Kind kind;
        std::string text;
    } cases[] = {
        {LogType::Log, Kind::ConsoleLogInfo, "[9:5:7] m"},
        {LogType::Warning, Kind::ConsoleLogWarning, "[9:5:7] m"},
        {LogType::Assert, Kind::ConsoleLogWarning, "[9:5:7] m"},
        {LogType::Error, Kind::ConsoleLogErro, "[9:5:7] m"},
        {LogType::Exception, Kind::ConsoleLogErro, "[9:5:7] m\n at A()\nat B()"},
    };
    for (const Case& c : cases) {
        console->OnLog("m", "at A()\nat B()", c.type);
        ASSERT_FALSE(console->logList.empty());
        EXPECT_EQ(console->logList.back().logType, c.kind) << static_cast<int>(c.type);
        EXPECT_EQ(console->logList.back().log, c.text) << static_cast<int>(c.type);
    }
    EXPECT_EQ(console->infoCnt, 1);
    EXPECT_EQ(console->warningCnt, 2);
    EXPECT_EQ(console->erroCnt, 2);
}

TEST_F(LogConsoleTest, KeepsTheNewest599WithCountersOfWhatRemains) {
    const LogType types[] = {LogType::Log, LogType::Warning, LogType::Error};
    for (int i = 0; i < 700; ++i) console->OnLog("line " + std::to_string(i), "", types[i % 3]);
    ASSERT_EQ(console->logList.size(), 599u);
    EXPECT_EQ(console->logList.front().log, "[9:5:7] line 101");
    EXPECT_EQ(console->logList.back().log, "[9:5:7] line 699");
    int info = 0, warning = 0, error = 0;
    for (const auto& e : console->logList) {
        info += e.logType == Kind::ConsoleLogInfo;
        warning += e.logType == Kind::ConsoleLogWarning;
        error += e.logType == Kind::ConsoleLogErro;
    }
    EXPECT_EQ(console->infoCnt, info);
    EXPECT_EQ(console->warningCnt, warning);
    EXPECT_EQ(console->erroCnt, error);
}

// The mask has bit 1 for info, 2 for warning and 4 for error, and starts with all three set. With
// the info bit off a plain line is neither stored nor counted, so switching info on again cannot
// bring it back.
TEST_F(LogConsoleTest, InfoOffStopsPlainLinesAtTheDoor) {
    OpenWindow();
    ClickAndFrame("Info:0");
    EXPECT_EQ(console->logType(), 2 | 4);
    Engine::Debug::Log("plain");
    Engine::Debug::LogWarning("warned");
    ASSERT_EQ(console->logList.size(), 1u);
    EXPECT_EQ(console->logList[0].log, "[9:5:7] warned");
    EXPECT_EQ(console->infoCnt, 0);
}

// The error bit works differently from the info bit: it hides errors when drawing, but they are
// still stored and counted. Clear removes the kinds whose bit is set, so the hidden error and its
// counter outlive it while "fine" goes.
TEST_F(LogConsoleTest, ErrorOffStoresErrorsHidesThemAndClearKeepsThem) {
    OpenWindow();
    ClickAndFrame("Error:0");
    EXPECT_EQ(console->logType(), 1 | 2);
    Engine::Debug::LogError("bad");
    Engine::Debug::Log("fine");
    EXPECT_EQ(console->erroCnt, 1);
    Frame();
    EXPECT_EQ(ShownLines(), std::vector<std::string>{"[9:5:7] fine"});

    ClickAndFrame("Clear");
    ASSERT_EQ(console->logList.size(), 1u);
    EXPECT_EQ(console->logList[0].log, "[9:5:7] bad");
    EXPECT_EQ(console->erroCnt, 1);
    EXPECT_EQ(console->infoCnt, 0);
}

// All three kinds are shown by default, so Clear empties the list. The counters are kept apart
// from the entries and have to be zeroed along with them.
TEST_F(LogConsoleTest, ClearRemovesShownKindsAndZeroesTheirCounters) {
    console->OnLog("a", "", LogType::Log);
    console->OnLog("b", "", LogType::Warning);
    console->OnLog("c", "", LogType::Error);
    OpenWindow();
    ClickAndFrame("Clear");
    EXPECT_TRUE(console->logList.empty());
    EXPECT_EQ(console->infoCnt + console->warningCnt + console->erroCnt, 0);
}

TEST_F(LogConsoleTest, LinesFromOtherThreadsArriveAtTheNextUpdateInOrder) {
    std::thread worker([] {
        for (int i = 0; i < 3; ++i) Engine::Debug::Log("from worker " + std::to_string(i));
    });
    worker.join();
    // After the join the lines have been handed over, yet the list is still empty: they enter it
    // in the next frame, on the main thread.
    EXPECT_TRUE(console->logList.empty());
    Frame();
    ASSERT_EQ(console->logList.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(console->logList[static_cast<std::size_t>(i)].log, "[9:5:7] [Thread] from worker " + std::to_string(i));
}

TEST_F(LogConsoleTest, AHandOverLargerThanTheCapKeepsTheNewestAndTheirCounts) {
    for (int i = 0; i < 5; ++i) console->OnLog("old " + std::to_string(i), "", LogType::Error);
    std::thread worker([this] {
        const LogType types[] = {LogType::Log, LogType::Warning};
        for (int i = 0; i < 700; ++i) console->OnLog("line " + std::to_string(i), "", types[i % 2]);
    });
    worker.join();
    Frame();
    ASSERT_EQ(console->logList.size(), 599u);
    EXPECT_EQ(console->logList.front().log, "[9:5:7] [Thread] line 101");
    EXPECT_EQ(console->logList.back().log, "[9:5:7] [Thread] line 699");
    EXPECT_EQ(console->erroCnt, 0);
    EXPECT_EQ(console->infoCnt, 299);
    EXPECT_EQ(console->warningCnt, 300);
}

TEST_F(LogConsoleTest, ThreadsLogWhileFramesRun) {
    // Three threads with 150 lines each make 450, which stays below the cap of 599. No line is
    // dropped, so the exact count and each thread's full sequence can be checked.
    constexpr int perThread = 150;
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                Engine::Debug::Log("t" + std::to_string(t) + " " + std::to_string(i));
        });
    // The GUI writes the mask and the switch while the workers read them.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    OpenWindow();
    while (console->infoCnt < 3 * perThread && std::chrono::steady_clock::now() < deadline) Frame();
    for (auto& w : workers) w.join();
    // Lines handed over after the loop's last frame still wait, so one more frame collects them
    // once the workers have ended.
    Frame();
    EXPECT_EQ(console->infoCnt, 3 * perThread);
    // Each thread's lines keep their order.
    for (int t = 0; t < 3; ++t) {
        // Lines of different threads may interleave, so each thread is followed by its own mark.
        // The number after the mark must equal the count so far, which catches a lost, repeated or
        // swapped line.
        int next = 0;
        std::string mark = "[Thread] t" + std::to_string(t) + " ";
        for (const auto& e : console->logList) {
            auto at = e.log.find(mark);
            if (at == std::string::npos) continue;
            EXPECT_EQ(e.log.substr(at + mark.size()), std::to_string(next));
            ++next;
        }
        EXPECT_EQ(next, perThread);
    }
}

// A press moves the size by 2 and stops at the limits: six presses from 20 reach 32 exactly, a
// seventh would change nothing, and 14 stays 14. An odd start stays odd, as 17 becomes 15.
TEST_F(LogConsoleTest, FontButtonsStepByTwoWithinFourteenAndThirtyTwo) {
    struct Case {
        int start;
        const char* button;
        int presses;
        int expected;
    } cases[] = {{20, "大", 6, 32}, {32, "大", 1, 32}, {16, "小", 1, 14}, {17, "小", 1, 15}, {14, "小", 1, 14}};
    OpenWindow();
    for (const Case& c : cases) {
        console->logFontSize = c.start;
        for (int i = 0; i < c.presses; ++i) ClickAndFrame(c.button);
        EXPECT_EQ(console->logFontSize, c.expected) << c.start << " " << c.button;
    }
    // The log's labels follow it (ratio 1).
    console->OnLog("x", "", LogType::Log);
    // The last case left the size at 14, which is what the label must show at ratio 1.
    Frame();
    auto line = FindDrawn("[9:5:7] x");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->fontSize, 14);
    EXPECT_EQ(line->style.fontStyle, Engine::FontStyle::Bold);
}

// The fixed clock gives the three repeated lines the same text including the time prefix, so they
// form one run. Four drawn lines become two, and logList is not what changes the view.
TEST_F(LogConsoleTest, CollapseShowsARunOfEqualLinesOnce) {
    for (const char* m : {"same", "same", "same", "other"}) Engine::Debug::Log(m);
    OpenWindow();
    EXPECT_EQ(ShownLines().size(), 4u);
    ClickAndFrame("Collapse");
    EXPECT_EQ(ShownLines(), (std::vector<std::string>{"[9:5:7] other", "[9:5:7] same"}));
}

// Infos and warnings are tinted through the GUI's content colour, errors through the label's own
// text colour, so the checks read different fields. The content colour carries over to later
// controls, and must be white again when the "Info:1" control is drawn.
TEST_F(LogConsoleTest, EntriesAreDrawnInTheColourOfTheirKind) {
    console->OnLog("i", "", LogType::Log);
    console->OnLog("w", "", LogType::Warning);
    console->OnLog("e", "", LogType::Error);
    OpenWindow();
    EXPECT_EQ(FindDrawn("[9:5:7] i")->contentColor, LogConsole::VERBOSE_LOG_COLOR);
    EXPECT_EQ(FindDrawn("[9:5:7] w")->contentColor, LogConsole::WARNING_LOG_COLOR);
    EXPECT_EQ(FindDrawn("[9:5:7] e")->textColor, LogConsole::ERROR_LOG_COLOR);
    // Nothing after the log list is tinted.
    EXPECT_EQ(FindDrawn("Info:1")->contentColor, Engine::Color::white());
}

// Labels take slots a third of the button wide and start 2 to the right of their slot. A zero
// counter takes no slot, so the others move left, but the slots keep their width: with two labels
// the second is at 12 + 200/3, not at half the button. At height 900 the ratio is 1.25, which
// scales the left edge from 10 to 12.5 but not the gap of 2.
TEST_F(LogConsoleTest, CounterLabelsSitOnTheButton) {
    struct Case {
        int height;
        bool errors, warnings, infos;
        std::vector<float> xs;
        int fontSize;
    } cases[] = {
        {720, true, true, true, {12, 10 + 200.0f / 3 + 2, 10 + 400.0f / 3 + 2}, 26},
        {720, false, true, true, {12, 12 + 200.0f / 3}, 26},
        {720, true, false, true, {12, 10 + 200.0f / 3 + 2}, 26},
        // ratio 1.25: 32.5 rounds to the even 32.
        {900, false, false, true, {12.5f + 2}, 32},
    };
    for (const Case& c : cases) {
        // The counters are set by hand over an empty list, because the labels depend on the
        // counters and not on the stored entries.
        console->logList.clear();
        console->infoCnt = c.infos ? 3 : 0;
        console->warningCnt = c.warnings ? 2 : 0;
        console->erroCnt = c.errors ? 1 : 0;
        Engine::Screen::SetSize(1280, c.height);
        Frame();
        auto labels = DrawnOf(GuiDrawKind::Label);
        ASSERT_EQ(labels.size(), c.xs.size()) << c.height;
        std::vector<Engine::Color> colours;
        // Colours are gathered in the order in which the labels are drawn, errors, warnings,
        // infos, so that index i fits both lists.
        if (c.errors) colours.push_back(LogConsole::ERROR_LOG_COLOR);
        if (c.warnings) colours.push_back(LogConsole::WARNING_LOG_COLOR);
        if (c.infos) colours.push_back(LogConsole::VERBOSE_LOG_COLOR);
        float r = static_cast<float>(c.height) / 720.0f;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_FLOAT_EQ(labels[i].rect.x, c.xs[i]) << c.height << " label " << i;
            EXPECT_FLOAT_EQ(labels[i].rect.width, 100 * r);
            EXPECT_FLOAT_EQ(labels[i].rect.height, 30 * r);
            EXPECT_EQ(labels[i].textColor, colours[i]);
            EXPECT_EQ(labels[i].fontSize, c.fontSize);
            EXPECT_TRUE(labels[i].style.wordWrap);
        }
        auto buttons = DrawnOf(GuiDrawKind::Button);
        ASSERT_EQ(buttons.size(), 1u);
        EXPECT_EQ(buttons[0].rect, Engine::Rect(10 * r, 5 * r, 200 * r, 30 * r));
    }
}

// The margin is 40 on each side: 1280 - 80 = 1200 wide and 720 - 80 = 640 high.
TEST_F(LogConsoleTest, WindowFillsTheScreenInsideItsMargin) {
    OpenWindow();
    auto windows = DrawnOf(GuiDrawKind::Window);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].windowId, 123456);
    EXPECT_EQ(windows[0].text, "Console");
    EXPECT_EQ(windows[0].rect, Engine::Rect(40, 40, 1200, 640));
    EXPECT_EQ(windows[0].style.onActive.background.Get(), console->blackTexture.Get());
    ClickAndFrame(" X ");
    EXPECT_FALSE(console->IsShowLog());
    // The window is closed from inside its own drawing, so another pass is needed before its
    // absence can be checked.
    Frame();
    EXPECT_TRUE(DrawnOf(GuiDrawKind::Window).empty());
}

TEST_F(LogConsoleTest, OverlayLivesExactlyWhileTheWindowIsShownWithInputMask) {
    using ModuleRuntime::DebugMenu::BlockGameTouchOverlay;
    EXPECT_FALSE(console->blockOverlay);
    OpenWindow();
    ASSERT_TRUE(console->blockOverlay);
    EXPECT_EQ(console->blockOverlay->name(), "BlockGameTouchOverlay");
    EXPECT_TRUE(console->blockOverlay->GetComponent<BlockGameTouchOverlay>());
    // A second reference to the same object. It turns false when the object is destroyed, so the
    // later check shows more than that the console's field was cleared.
    auto first = console->blockOverlay;
    Frame();
    EXPECT_EQ(console->blockOverlay.Get(), first.Get());  // one overlay, not one per pass

    ClickAndFrame("inputMask");
    EXPECT_FALSE(console->inputMask);
    EXPECT_FALSE(first);  // destroyed at once
    ClickAndFrame("inputMask");
    EXPECT_TRUE(console->blockOverlay);
    ClickAndFrame(" X ");  // hidden from inside the window: the overlay goes next pass
    Frame();
    EXPECT_FALSE(console->blockOverlay);
}

// Dragging up scrolls down by the distance moved: 400 to 360 adds 40 and 360 to 350 adds 10,
// giving 50. The drag after MouseUp must not count, or 250 more would be added. The window is
// never opened here, so tracking does not depend on it.
TEST_F(LogConsoleTest, DraggingScrollsUnlessLocked) {
    Frame();
    Engine::GuiHost::QueueEvent(Engine::EventType::MouseDown, {300, 400});
    Engine::GuiHost::QueueEvent(Engine::EventType::MouseDrag, {300, 360});
    Engine::GuiHost::QueueEvent(Engine::EventType::MouseDrag, {300, 350});
    Engine::GuiHost::QueueEvent(Engine::EventType::MouseUp, {300, 350});
    Engine::GuiHost::QueueEvent(Engine::EventType::MouseDrag, {300, 100});
    Frames(5);
    EXPECT_FLOAT_EQ(console->scrollPosition.y, 50);
    EXPECT_FALSE(console->is_mouse_down);

    // With the lock on, a drag of 100 leaves the position at 50.
    console->SetLogScrollLock(true);
    Engine::GuiHost::QueueEvent(Engine::EventType::MouseDown, {300, 400});
    Engine::GuiHost::QueueEvent(Engine::EventType::MouseDrag, {300, 300});
    Frames(2);
    EXPECT_FLOAT_EQ(console->scrollPosition.y, 50);
}

// An error is used because the kind filter would still store it; the receive switch drops even
// that.
TEST_F(LogConsoleTest, ReceiveToggleStopsTheLog) {
    OpenWindow();
    ClickAndFrame("Receive log");
    EXPECT_FALSE(console->LogReceive());
    Engine::Debug::LogError("lost");
    EXPECT_TRUE(console->logList.empty());
}

TEST_F(LogConsoleTest, DebugMenuToggleOpensTheMenu) {
    OpenWindow();
    ClickAndFrame("DebugMenu");
    EXPECT_TRUE(ModuleRuntime::DebugMenu::DebugMenuManager::Instance()->openGUI);
    ClickAndFrame("DebugMenu");
    EXPECT_FALSE(ModuleRuntime::DebugMenu::DebugMenuManager::Instance()->openGUI);
}

class LogConsoleWhiteListTest : public LogConsoleTest {
protected:
    void ShowWhiteList() {
        OpenWindow();
        ClickAndFrame("白名单");
        ASSERT_TRUE(console->showWhiteList);
        // The click sets showWhiteList during a pass, and the next frame draws the list with its
        // toggles.
        Frame();
    }
    // Toggles whose text is not an author name are skipped. The states come in draw order, which
    // the tests compare with the bits from the lowest up.
    static std::vector<bool> AuthorToggles() {
        std::vector<bool> on;
        for (const auto& c : DrawnOf(GuiDrawKind::Toggle))
            for (auto name : CommonLog::author)
                if (c.text == name) on.push_back(c.on);
        return on;
    }
};

TEST_F(LogConsoleWhiteListTest, MissingKeyDrawsEveryAuthorOnAndStoresAllBits) {
    ShowWhiteList();
    EXPECT_EQ(AuthorToggles(), std::vector<bool>(CommonLog::author.size(), true));
    // The fallback of -5 differs from the full mask, so a match shows that the key was really
    // written. Six authors give six bits.
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("CommonLogWhiteList", -5), 0b111111);
    EXPECT_EQ(CommonLog::commonLogWhiteList(), 0b111111);
    // The skin's shared button style took the log's font size.
    EXPECT_EQ(Engine::GUI::skin().button.fontSize, 20);
}

TEST_F(LogConsoleWhiteListTest, TogglesSetTheStoredBitsAndCommonLogSeesThem) {
    // The key is stored before the list is shown, since showing it fills a missing key with all
    // bits. Bit i belongs to the author at index i, so 0b000101 has the first and third on. The
    // second toggle then adds 2, giving 7, and the first takes away 1, giving 6. CommonLog's own
    // value must follow each step.
    Engine::PlayerPrefs::SetInt("CommonLogWhiteList", 0b000101);
    ShowWhiteList();
    EXPECT_EQ(AuthorToggles(), (std::vector<bool>{true, false, true, false, false, false}));
    ClickAndFrame("Bremt");
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("CommonLogWhiteList"), 0b000111);
    EXPECT_EQ(CommonLog::commonLogWhiteList(), 0b000111);
    ClickAndFrame("Orvik");
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("CommonLogWhiteList"), 0b000110);
    EXPECT_EQ(CommonLog::commonLogWhiteList(), 0b000110);
}

TEST_F(LogConsoleWhiteListTest, ResetWhiteListOnlyFillsAMissingKey) {
    console->ResetWhiteList();
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("CommonLogWhiteList"), 0b111111);
    Engine::PlayerPrefs::SetInt("CommonLogWhiteList", 2);
    console->ResetWhiteList();
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("CommonLogWhiteList"), 2);
}

} // namespace
} // namespace DiagnosticsTests
