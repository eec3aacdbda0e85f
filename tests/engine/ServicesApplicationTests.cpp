// The application: where its folders go, its platform names, quitting, URLs, focus and
// pause, and the screen and input state the host feeds in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Player.h"
#include "engine/PlayerPrefs.h"
#include "engine/Screen.h"
#include "runtime/Exception.h"

using namespace Engine;
namespace fs = std::filesystem;

namespace {

// A fresh data root per test; everything the engine writes goes there.
class ServicesApplication : public ::testing::Test {
protected:
    // Reopening the preferences comes last, after the new root is set, so that they work on this
    // test's folder and not on an earlier one.
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/mr-app-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _root = pattern;
        Application::Reset();
        Application::SetDataRoot(_root.string());
        PlayerPrefs::Reopen();
    }
    void TearDown() override {
        PlayerPrefs::Reopen();
        Application::Reset();
        // Cleared here as well, because a failing ASSERT can leave a test before its own cleanup.
        unsetenv("MODULERUNTIME_DATA_ROOT");
        // With an error code remove_all does not throw, so a failed cleanup does not count as a
        // failed test.
        std::error_code ec;
        fs::remove_all(_root, ec);
    }
    fs::path _root;
};

// Compares the paths as text, without touching the disk. With root "/r", the path "/r/a" gives "a"
// and passes, while "/x" gives "../x" and fails. The relative path is empty when none can be
// formed, for example between a relative and an absolute path, and that fails too.
bool Under(const std::string& path, const fs::path& root) {
    auto rel = fs::path(path).lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

TEST_F(ServicesApplication, EveryFolderLivesUnderTheChosenRootAndIsCreated) {
    fs::path chosen = _root / "chosen root";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string env; // empty: unset
        fs::path expected;
    };
    // The option wins over the environment, in both its spellings, and an unknown option beside it
    // does no harm. A relative folder is resolved against the working folder.
    const Case cases[] = {
        {"option", {"player", "--data-root", chosen.string(), "--other"}, "", chosen},
        {"option=", {"player", "--data-root=" + chosen.string()}, "", chosen},
        {"option beats environment", {"player", "--data-root", chosen.string()}, "/nonexistent-env-root", chosen},
        {"environment", {"player"}, (_root / "from env").string(), _root / "from env"},
        {"relative option", {"player", "--data-root", "rel"}, "", fs::current_path() / "rel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set or cleared for each case, so a value from an earlier case cannot decide a later one.
        if (!c.env.empty()) setenv("MODULERUNTIME_DATA_ROOT", c.env.c_str(), 1);
        else unsetenv("MODULERUNTIME_DATA_ROOT");
        std::vector<const char*> argv;
        // The pointers refer to strings inside cases, which outlive the call, so nothing is
        // copied.
        for (const auto& a : c.args) argv.push_back(a.c_str());
        ASSERT_TRUE(Application::Initialize(static_cast<int>(argv.size()), argv.data()));
        EXPECT_EQ(Application::DataRoot(), c.expected.lexically_normal().string());
        if (std::string(c.name) == "relative option") continue; // don't litter the working folder
        // All four getters run while the list is built, before the loop body looks at the disk.
        // Each folder must exist by the time its getter has returned.
        for (const auto& path : {Application::dataPath(), Application::streamingAssetsPath(),
                                 Application::persistentDataPath(), Application::temporaryCachePath()}) {
            EXPECT_TRUE(Under(path, c.expected)) << path;
            EXPECT_TRUE(fs::is_directory(path)) << path;
        }
        EXPECT_TRUE(Under(PlayerPrefs::DatabasePath(), c.expected));
    }
    // With neither option nor variable the root falls back to a fixed folder name under the
    // working folder.
    unsetenv("MODULERUNTIME_DATA_ROOT");
    std::vector<const char*> plain{"player"};
    ASSERT_TRUE(Application::Initialize(1, plain.data()));
    EXPECT_EQ(Application::DataRoot(), (fs::current_path() / "ModuleRuntimeData").string());
}

TEST_F(ServicesApplication, DataRootOptionWithoutFolderIsRefused) {
    Application::SetDataRoot(_root.string());
    // One command line ends right after the option, the other has nothing behind the equals sign.
    // Both make Initialize return false and leave the root set above in force.
    for (std::vector<const char*> argv : {std::vector<const char*>{"player", "--data-root"},
                                          std::vector<const char*>{"player", "--data-root="}}) {
        EXPECT_FALSE(Application::Initialize(static_cast<int>(argv.size()), argv.data()));
        EXPECT_EQ(Application::DataRoot(), _root.string());
    }
}

TEST_F(ServicesApplication, PlatformNamesAreTheEngines) {
    struct Case {
        RuntimePlatform platform;
        const char* name;
        bool editor;
        bool mobile;
    };
    // Editor and mobile are separate questions: WebGLPlayer and LinuxPlayer are neither, and no
    // row is both.
    const Case cases[] = {
        {RuntimePlatform::Android, "Android", false, true},
        {RuntimePlatform::IPhonePlayer, "IPhonePlayer", false, true},
        {RuntimePlatform::WebGLPlayer, "WebGLPlayer", false, false},
        {RuntimePlatform::LinuxPlayer, "LinuxPlayer", false, false},
        {RuntimePlatform::LinuxEditor, "LinuxEditor", true, false},
        {RuntimePlatform::WindowsEditor, "WindowsEditor", true, false},
    };
    for (const auto& c : cases) {
        Application::SetPlatform(c.platform);
        EXPECT_EQ(ToString(Application::platform()), c.name);
        EXPECT_EQ(Application::isEditor(), c.editor) << c.name;
        EXPECT_EQ(Application::isMobilePlatform(), c.mobile) << c.name;
    }
}

TEST_F(ServicesApplication, OpenUrlIsRecordedAndNeverRun) {
    fs::path marker = _root / "pwned";
    // The text holds a semicolon and backticks. If it went through a shell, either would run touch
    // and create the marker file, so the missing file shows that the URL was only stored.
    std::string url = "https://example.invalid/a?b=1; touch " + marker.string() + " `touch " + marker.string() + "`";
    Application::OpenURL(url);
    Application::OpenURL("market://details?id=com.game");
    // The URLs are kept unchanged and in the order of the calls, including one whose scheme is not
    // a web one.
    EXPECT_EQ(Application::OpenedURLs(), (std::vector<std::string>{url, "market://details?id=com.game"}));
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ServicesApplication, QuitRaisesQuittingOnceAndSavesPreferences) {
    int quitting = 0;
    auto token = Application::quitting().Subscribe([&] {
        ++quitting;
        // Written while quitting is being raised, so it is kept only if the saving comes after the
        // listeners have run.
        PlayerPrefs::SetInt("set while quitting", 7);
    });
    PlayerPrefs::SetString("unsaved before quit", "kept");
    Application::Quit(3);
    // The second call is ignored: the listener does not run again and the exit code stays 3.
    Application::Quit(5);
    // The listener captures a local by reference, so it must be gone before the test returns.
    Application::quitting().Unsubscribe(token);

    EXPECT_EQ(quitting, 1);
    EXPECT_TRUE(Application::isQuitting());
    EXPECT_EQ(Application::exitCode(), 3);
    EXPECT_TRUE(Player::QuitRequested());
    Player::ResetForTests();
    // Reopening makes the reads below come from what was stored, not from values still in memory.
    PlayerPrefs::Reopen();
    EXPECT_EQ(PlayerPrefs::GetString("unsaved before quit"), "kept");
    EXPECT_EQ(PlayerPrefs::GetInt("set while quitting"), 7);
}

// AddComponent creates the watcher without passing arguments, so it finds its list through this
// pointer. It must be set before the first focus or pause message and stay valid until the watcher
// is destroyed.
std::vector<std::string>* g_heard = nullptr;

class FocusWatcher : public MonoBehaviour {
protected:
    void OnApplicationFocus(bool hasFocus) override { g_heard->push_back(hasFocus ? "script focus" : "script blur"); }
    void OnApplicationPause(bool paused) override { g_heard->push_back(paused ? "script pause" : "script resume"); }
};

TEST_F(ServicesApplication, FocusAndPauseListenersHearOnlyChanges) {
    std::vector<std::string> heard;
    g_heard = &heard;
    auto go = GameObject::Create("watcher");
    go->AddComponent<FocusWatcher>();
    auto f = Application::focusChanged().Subscribe([&](bool v) { heard.push_back(v ? "focus" : "blur"); });
    auto p = Application::pauseChanged().Subscribe([&](bool v) { heard.push_back(v ? "pause" : "resume"); });
    // The application starts out focused, so this call is no change and nothing is heard.
    Application::SetFocus(true); // already focused
    Application::SetFocus(false);
    Application::SetPause(true);
    Application::SetPause(true);
    Application::SetPause(false);
    Application::SetFocus(true);
    Application::focusChanged().Unsubscribe(f);
    Application::pauseChanged().Unsubscribe(p);
    // Destroyed before the pointer is cleared, so no watcher is left that could write through
    // null.
    Object::DestroyImmediate(go);
    g_heard = nullptr;
    // Six calls make four real changes, and each is heard twice, first by the script and then by
    // the subscriber. That gives eight entries.
    EXPECT_EQ(heard, (std::vector<std::string>{"script blur", "blur", "script pause", "pause", "script resume",
                                               "resume", "script focus", "focus"}));
}

TEST(ServicesScreen, ChangesAreSeenFromTheNextFrame) {
    // The screen is shared by the whole program and this test has no fixture, so it resets at both
    // ends.
    Screen::Reset();
    Screen::SetSize(2400, 1080);
    Screen::SetOrientation(ScreenOrientation::LandscapeLeft);
    Screen::SetDpi(440);
    // Still the frame that started before the change.
    EXPECT_EQ(Screen::width(), 1080);
    // 1080 by 1920 in portrait is the state after a reset. The new values wait, so that code
    // running within one frame does not see the size change halfway.
    EXPECT_EQ(Screen::height(), 1920);
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::Portrait);

    Screen::CommitPendingForFrame();
    EXPECT_EQ(Screen::width(), 2400);
    EXPECT_EQ(Screen::height(), 1080);
    // No safe area has been set yet, so it covers the whole screen.
    EXPECT_EQ(Screen::safeArea(), Rect(0, 0, 2400, 1080)); // follows the size
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::LandscapeLeft);
    EXPECT_EQ(Screen::dpi(), 440.0f);

    // The left inset is 88, and 2400 - 88 - 2224 leaves 88 on the right.
    Screen::SetSafeArea(Rect(88, 0, 2224, 1080)); // a notch on each side
    // The negative width refuses the whole call, so the next commit finds no new size and the safe
    // area set above stands.
    Screen::SetSize(-1, 5);                       // refused
    Screen::CommitPendingForFrame();
    EXPECT_EQ(Screen::safeArea(), Rect(88, 0, 2224, 1080));
    EXPECT_EQ(Screen::width(), 2400);
    Screen::Reset();
}

TEST(ServicesInput, PressAndReleaseFlagsLastOneFrame) {
    Input::Reset();
    Input::SetMousePosition(Vector3(10, 20, 5));
    EXPECT_EQ(Input::mousePosition().x, 10);
    EXPECT_EQ(Input::mousePosition().y, 20);
    // A mouse position has no depth: the 5 given for z is dropped.
    EXPECT_EQ(Input::mousePosition().z, 0);

    Input::SetMouseButton(0, true);
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_FALSE(Input::GetMouseButtonUp(0));
    // Ending the frame clears the press and release flags but not the held state, which lasts
    // until the button is released.
    Input::EndFrame();
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    Input::SetMouseButton(0, true); // no new press while held
    EXPECT_FALSE(Input::GetMouseButtonDown(0));

    // Released and pressed again between two frames: both edges show.
    Input::SetMouseButton(1, true);
    Input::SetMouseButton(1, false);
    // The button is up again, yet both flags are set for this frame. A click shorter than a frame
    // is therefore not lost to code that asks once per frame.
    EXPECT_FALSE(Input::GetMouseButton(1));
    EXPECT_TRUE(Input::GetMouseButtonDown(1));
    EXPECT_TRUE(Input::GetMouseButtonUp(1));
    Input::EndFrame();
    EXPECT_FALSE(Input::GetMouseButtonDown(1));
    EXPECT_FALSE(Input::GetMouseButtonUp(1));

    // Valid buttons run from 0 to MouseButtonCount - 1. The two calls go just past either end, one
    // reading and one writing.
    EXPECT_THROW(Input::GetMouseButton(-1), System::ArgumentOutOfRangeException);
    EXPECT_THROW(Input::SetMouseButton(Input::MouseButtonCount, true), System::ArgumentOutOfRangeException);
    Input::Reset();
}

TEST(ServicesInput, TouchesAgeFromFrameToFrame) {
    Input::Reset();
    Input::SetTouches({{1, {10, 10}, {2, 2}, 0.016f, 1, TouchPhase::Began},
                       {2, {50, 50}, {}, 0.016f, 1, TouchPhase::Moved},
                       {3, {90, 90}, {}, 0.016f, 1, TouchPhase::Ended}});
    ASSERT_EQ(Input::touchCount(), 3);
    // A touch that has ended stays visible for the frame in which it ended, so code can still
    // react to it.
    EXPECT_EQ(Input::GetTouch(2).phase, TouchPhase::Ended);
    Input::EndFrame();
    // The next frame drops the ended touch. The other two count as stationary with no movement
    // until the host reports again, so the old delta of (2, 2) is not applied twice.
    ASSERT_EQ(Input::touchCount(), 2);
    // GetTouch takes a position in the list, not a finger id: position 0 holds finger 1. With two
    // touches left, position 2 is out of range.
    EXPECT_EQ(Input::GetTouch(0).fingerId, 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition.x, 0);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition.y, 0);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Stationary);
    EXPECT_THROW(Input::GetTouch(2), System::ArgumentOutOfRangeException);
    EXPECT_THROW(Input::GetTouch(-1), System::ArgumentOutOfRangeException);
    Input::Reset();
}

} // namespace
