/*
 * Tests the debug menu from stored switches through collecting entries to drawing and touch input.
 * Entries come either from the fixture's providers, selected by a shared mode, or are pushed
 * straight into the catalogue. After a frame is run, the recorded draw calls are searched for
 * buttons and labels, and clicks are made by button text. Switches are checked through the player
 * preferences they write. The mode, the action counter and the menu instance are shared state, so
 * each test starts from a silent mode and a zero counter.
 */
#include <gtest/gtest.h>

#include <map>

#include "DebugMenuFixture.h"
#include "diagnostics/DebugMenu/BlockGameTouchOverlay.h"
#include "engine/Canvas.h"
#include "engine/Graphics.h"
#include "tests/diagnostics/LogConsoleTestSupport.h"

namespace DiagnosticsTests {
namespace {

using Engine::GuiDrawKind;
using Engine::PlayerPrefs;
using namespace ModuleRuntime::DebugMenu;

class DebugMenuTest : public GuiFixture {
protected:
    // The base fixture must be ready before the menu instance is fetched. The mode is silenced
    // first, so no provider adds entries until a test asks for them.
    void SetUp() override {
        GuiFixture::SetUp();
        DebugMenuFixture::CurrentMode() = DebugMenuFixture::Mode::Silent;
        DebugMenuFixture::ActionRuns() = 0;
        menu = DebugMenuManager::Instance();
    }
    void TearDown() override {
        DebugMenuFixture::CurrentMode() = DebugMenuFixture::Mode::Silent;
        GuiFixture::TearDown();
    }

    // Reads the top level only and needs a list that is not null, so tests check the result of Sub
    // before passing it on.
    static std::vector<std::string> Names(const SubMenu& list) {
        std::vector<std::string> names;
        for (const auto& e : *list) names.push_back(e.name);
        return names;
    }
    // Gives null when the entry holds an action or toggle instead of a sub-menu. The index is not
    // checked and must be within the list.
    static SubMenu Sub(const SubMenu& list, std::size_t index) {
        const SubMenu* sub = std::get_if<SubMenu>(&(*list)[index].value);
        return sub ? *sub : nullptr;
    }
    // Names count up from 0: "e" with 20 gives e0 to e19. The actions share the fixture's run
    // counter, so it tells how many ran but not which one.
    void AddActions(const SubMenu& list, int count, const std::string& prefix) {
        for (int i = 0; i < count; ++i)
            list->push_back(MenuEntry{prefix + std::to_string(i), std::function<void()>([] { ++DebugMenuFixture::ActionRuns(); })});
    }
    // Buttons drawn in the last pass, by their left edge.
    static std::map<float, std::vector<std::string>> Columns() {
        std::map<float, std::vector<std::string>> columns;
        // Buttons of one column share the same left edge, so it serves as the key. The map keeps
        // columns sorted from left to right, and each list keeps the drawing order.
        for (const auto& c : DrawnOf(GuiDrawKind::Button)) columns[c.rect.x].push_back(c.text);
        return columns;
    }

    Engine::Ref<DebugMenuManager> menu;
};

// Stored switches.

TEST_F(DebugMenuTest, SetDebugFuncValueStoresAndLogsOnlyWhenEnabled) {
    LogCapture log;
    // The menu has not been enabled yet, so the call must leave no trace in the preferences or the
    // log.
    DebugConfig::SetDebugFuncValue(DebugKeyType::Debug_ShowFPS, true);
    EXPECT_FALSE(PlayerPrefs::HasKey("Debug_ShowFPS"));
    EXPECT_FALSE(DebugConfig::CheckFuncOpen(DebugKeyType::Debug_ShowFPS));
    EXPECT_FALSE(DebugConfig::Debug_Open());
    EXPECT_EQ(log.All().find("keyName"), std::string::npos);

    DebugMenuManager::SetEnable(true);
    DebugConfig::SetDebugFuncValue(DebugKeyType::Debug_ShowFPS, true);
    // The fallback of -1 separates a missing key from a stored 0, which matters for the
    // switched-off case below.
    EXPECT_EQ(PlayerPrefs::GetInt("Debug_ShowFPS", -1), 1);
    EXPECT_TRUE(DebugConfig::CheckFuncOpen(DebugKeyType::Debug_ShowFPS));
    EXPECT_NE(log.All().find("keyName = [Debug_ShowFPS] value =  [True]\n"), std::string::npos) << log.All();
    DebugConfig::SetDebugFuncValue(DebugKeyType::Debug_ShowFPS, false);
    EXPECT_EQ(PlayerPrefs::GetInt("Debug_ShowFPS", -1), 0);
    EXPECT_NE(log.Lines().back().find("value =  [False]"), std::string::npos);
}

TEST_F(DebugMenuTest, RegisterDebugReadsOnlyAStoredOneAsOn) {
    // One key holds 1 and the others hold non-zero values that are not 1. Treating any non-zero
    // value as on would wrongly accept 2 and -1.
    PlayerPrefs::SetInt("Debug_HideUI", 1);
    PlayerPrefs::SetInt("Release", 2);
    PlayerPrefs::SetInt("AIROOBOT", -1);
    DebugConfig::RegisterDebug();
    EXPECT_TRUE(DebugConfig::DebugKeyDic().empty());  // inert while disabled

    DebugMenuManager::SetEnable(true);
    DebugConfig::RegisterDebug();
    // Keys without a stored value are entered too, so the dictionary holds the full set and not
    // just the three written above.
    EXPECT_EQ(DebugConfig::DebugKeyDic().size(), 27u);
    EXPECT_TRUE(DebugConfig::CheckFuncOpen(DebugKeyType::Debug_HideUI));
    EXPECT_FALSE(DebugConfig::CheckFuncOpen(DebugKeyType::Release));
    EXPECT_FALSE(DebugConfig::CheckFuncOpen(DebugKeyType::AIROOBOT));
    EXPECT_FALSE(DebugConfig::CheckFuncOpen(DebugKeyType::Staging));
    EXPECT_EQ(DebugKeyName(DebugKeyType::Release), "Release");
}

TEST_F(DebugMenuTest, ReversedToggleShowsTheInverseAndPassesTheStoredValue) {
    DebugMenuManager::SetEnable(true);
    std::vector<bool> heard;
    // Both toggles work on the same stored key, so one switch changes what both show, in opposite
    // ways.
    DebugToggle reversed(DebugKeyType::Debug_HideUI, [&](bool v) { heard.push_back(v); }, true);
    DebugToggle plain(DebugKeyType::Debug_HideUI);
    EXPECT_TRUE(reversed.IsOn());
    EXPECT_FALSE(plain.IsOn());
    // Nothing is stored yet, which the reversed toggle shows as on. Switching writes 1 and passes
    // true to the callback, although the toggle now shows off.
    reversed.Switch();
    EXPECT_EQ(PlayerPrefs::GetInt("Debug_HideUI"), 1);
    EXPECT_EQ(heard, std::vector<bool>{true});
    EXPECT_FALSE(reversed.IsOn());
    EXPECT_TRUE(plain.IsOn());
    plain.Switch();
    EXPECT_EQ(PlayerPrefs::GetInt("Debug_HideUI"), 0);
}

// Collecting providers.

TEST_F(DebugMenuTest, ProvidersAreAskedByPriority) {
    DebugMenuFixture::CurrentMode() = DebugMenuFixture::Mode::Order;
    LogCapture log;
    menu->AddMenus();
    EXPECT_EQ(Names(menu->catalogue), (std::vector<std::string>{"p0", "p1", "p5"}));
    // The expected prefix comes from the logger's own formatter, so the test does not repeat its
    // layout.
    std::string orvik = ModuleRuntime::Log::CommonLog::FormatLog(ModuleRuntime::Log::MAuthor::Orvik, "");
    EXPECT_NE(log.All().find(orvik + "Begin AddMenus\n"), std::string::npos) << log.All();
    EXPECT_NE(log.All().find(orvik + "add type to menus ProviderZero\n"), std::string::npos);
    // Every call appends.
    menu->AddMenus();
    EXPECT_EQ(menu->catalogue->size(), 6u);
    menu->ClearMenus();
    EXPECT_TRUE(menu->catalogue->empty());
}

TEST_F(DebugMenuTest, PathsShareSubMenusAndTakeThePushedPrefix) {
    DebugMenuFixture::CurrentMode() = DebugMenuFixture::Mode::Paths;
    LogCapture log;
    menu->AddMenus();
    // Five entries were yielded but four names remain, because "A/x" and "A\y" land in the same
    // sub-menu. The backslash separates parts just as the slash does.
    EXPECT_EQ(Names(menu->catalogue), (std::vector<std::string>{"A", "P", "Top", "Top"}));
    ASSERT_TRUE(Sub(menu->catalogue, 0));
    EXPECT_EQ(Names(Sub(menu->catalogue, 0)), (std::vector<std::string>{"x", "y"}));
    ASSERT_TRUE(Sub(menu->catalogue, 1));
    EXPECT_EQ(Names(Sub(menu->catalogue, 1)), std::vector<std::string>{"Run"});
    // "Top" is an action: the path through it logs and adds a sub-menu beside it.
    EXPECT_FALSE(Sub(menu->catalogue, 2));
    ASSERT_TRUE(Sub(menu->catalogue, 3));
    EXPECT_EQ(Names(Sub(menu->catalogue, 3)), std::vector<std::string>{"deeper"});
    EXPECT_NE(log.All().find("Top founded is not a menu list"), std::string::npos) << log.All();
    // The provider's prefix handle has removed its part again, so later entries would not inherit
    // it.
    EXPECT_TRUE(menu->menuPathStack.empty());
}

TEST_F(DebugMenuTest, FailingProviderEndsAddMenusKeepingEarlierEntries) {
    DebugMenuFixture::CurrentMode() = DebugMenuFixture::Mode::Fail;
    // The failing provider has the lowest priority and is asked first. The other two would yield
    // p1 and p5 in this mode, so their absence shows that collecting stopped.
    EXPECT_THROW(menu->AddMenus(), std::runtime_error);
    EXPECT_EQ(Names(menu->catalogue), std::vector<std::string>{"before"});
}

TEST_F(DebugMenuTest, PathHandlePopsOnce) {
    {
        auto outer = menu->PushMenu("a");
        auto inner = menu->PushMenu("b");
        EXPECT_EQ(menu->menuPathStack, (std::vector<std::string>{"a", "b"}));
        inner.Dispose();
        // Neither this second call nor the destructor later may pop again, or "a" would be lost
        // along with "b".
        inner.Dispose();
        EXPECT_EQ(menu->menuPathStack, std::vector<std::string>{"a"});
    }
    EXPECT_TRUE(menu->menuPathStack.empty());
    // The path splits into "a", an empty part and "b". Sub-menus are made for all but the last
    // part, which is returned for the caller to add.
    auto [list, last] = menu->FindOrCreateCatalogParentByPath("a//b", menu->catalogue, false);
    EXPECT_EQ(last, "b");
    EXPECT_EQ(Names(Sub(menu->catalogue, 0)), std::vector<std::string>{""});  // empty parts kept
}

// Drawing.

TEST_F(DebugMenuTest, TwentyEntriesMakeColumnsOfNineNineAndTwo) {
    AddActions(menu->catalogue, 20, "e");
    menu->openGUI = true;
    Frame();
    auto columns = Columns();
    ASSERT_EQ(columns.size(), 3u);
    auto it = columns.begin();
    EXPECT_EQ(it->second.size(), 9u);
    // Only the first nine buttons carry a number. The tenth is drawn as plain "e9", so tests that
    // click by text must include the number for early entries.
    EXPECT_EQ(it->second.front(), "1: e0");
    EXPECT_EQ(it->second.back(), "9: e8");
    EXPECT_EQ((++it)->second.size(), 9u);
    EXPECT_EQ(it->second.front(), "e9");
    EXPECT_EQ((++it)->second, (std::vector<std::string>{"e18", "e19"}));
    // Scaled styles at ratio 1, and the red backgrounds of unselected entries.
    auto first = DrawnOf(GuiDrawKind::Button).front();
    EXPECT_EQ(first.fontSize, 25);
    EXPECT_EQ(first.style.margin.left, 15);
    EXPECT_EQ(first.style.padding.top, 10);
    EXPECT_EQ(first.style.padding.left, 5);
    EXPECT_EQ(first.backgroundColor, DebugMenuManager::BG_COLOR);
}

TEST_F(DebugMenuTest, AnInvokedEntryRunsOnceAndFlashesItsName) {
    AddActions(menu->catalogue, 2, "act");
    menu->openGUI = true;
    Frame();
    ClickAndFrame("2: act1");
    EXPECT_EQ(DebugMenuFixture::ActionRuns(), 1);
    // Running an action selects nothing, whereas clicking a sub-menu records its index.
    EXPECT_TRUE(menu->layerOptIdxList.empty());
    auto flash = FindDrawn("act1");
    ASSERT_TRUE(flash);
    EXPECT_EQ(flash->rect, Engine::Rect(640, 360, 300, 100));
    EXPECT_EQ(flash->fontSize, 21);
    // The strength starts at 1.5 times the normal opacity; red is kept and green is removed.
    EXPECT_FLOAT_EQ(flash->textColor.a, 1.5f * Engine::GUI::skin().label.normal.textColor.a);
    EXPECT_FLOAT_EQ(flash->textColor.r, Engine::GUI::skin().label.normal.textColor.r);
    EXPECT_FLOAT_EQ(flash->textColor.g, 0);
    // 1.5 s at 60 frames a second.
    Frames(85);
    EXPECT_TRUE(FindDrawn("act1"));
    // Together with the 85 frames before, this makes 93, past the 90 that 1.5 seconds take. The
    // earlier check falls just short of that limit.
    Frames(8);
    EXPECT_FALSE(FindDrawn("act1"));
    EXPECT_FALSE(menu->currentClickName);
    // Drawing the flash for many frames must not run the action again.
    EXPECT_EQ(DebugMenuFixture::ActionRuns(), 1);
}

TEST_F(DebugMenuTest, SubMenusOpenToTheRightAndStaleSelectionsSelectNothing) {
    auto sub = std::make_shared<MenuList>();
    AddActions(sub, 2, "inner");
    menu->catalogue->push_back(MenuEntry{"Sub", sub});
    AddActions(menu->catalogue, 1, "outer");
    menu->openGUI = true;
    Frame();
    EXPECT_FALSE(FindDrawn("1: inner0"));
    ClickAndFrame("1: Sub");
    // The list holds one selected index per level, so {0} means that the first root entry is open.
    EXPECT_EQ(menu->layerOptIdxList, std::vector<int>{0});
    auto parent = FindDrawn("1: Sub");
    auto child = FindDrawn("1: inner0");
    ASSERT_TRUE(parent && child);
    EXPECT_GT(child->rect.x, parent->rect.x);
    Frame();
    EXPECT_TRUE(FindDrawn("2: inner1"));  // stays open while selected
    EXPECT_EQ(FindDrawn("1: Sub")->backgroundColor, DebugMenuManager::HOVER_COLOR);
    EXPECT_EQ(FindDrawn("2: outer0")->backgroundColor, DebugMenuManager::BG_COLOR);

    // Selections pointing past a shorter tree.
    menu->layerOptIdxList = {7, 3};
    // Index 7 lies past the two root entries, so no sub-menu opens and only the root column is
    // drawn. The deeper 3 is then never looked up.
    Frame();
    EXPECT_EQ(Columns().size(), 1u);
    menu->ClearMenus();
    // Here the tree is empty while the selection still names two levels, as can happen when menus
    // are cleared while open.
    menu->layerOptIdxList = {0, 0};
    Frame();
    EXPECT_TRUE(DrawnOf(GuiDrawKind::Button).empty());
}

TEST_F(DebugMenuTest, ToggleEntriesShowTheirStateAndSwitch) {
    // Needed because a switch is stored only while the debug menu is enabled.
    DebugMenuManager::SetEnable(true);
    menu->catalogue->push_back(MenuEntry{"fps", DebugToggle(DebugKeyType::Debug_ShowFPS)});
    menu->openGUI = true;
    Frame();
    EXPECT_EQ(FindDrawn("1: fps")->backgroundColor, DebugMenuManager::TOGGLE_OFF_COLOR);
    ClickAndFrame("1: fps");
    EXPECT_EQ(PlayerPrefs::GetInt("Debug_ShowFPS"), 1);
    // Another frame is drawn before the colour is checked, so the button reflects the new state.
    Frame();
    EXPECT_EQ(FindDrawn("1: fps")->backgroundColor, DebugMenuManager::TOGGLE_ON_COLOR);
}

TEST_F(DebugMenuTest, IntegerActionsGetTheirArgument) {
    int got = 0;
    // The number is kept in the entry beside the function, so the click itself supplies no value.
    menu->catalogue->push_back(MenuEntry{"n", DebugIntAction{[&](int v) { got = v; }, 42}});
    menu->openGUI = true;
    Frame();
    ClickAndFrame("1: n");
    EXPECT_EQ(got, 42);
}

// The gesture and the overlay.

TEST_F(DebugMenuTest, FourFingersOpenAndTwoAfterLiftingClose) {
    struct Step {
        int touches;
        int frames;
        bool open;  // after the frames
    };
    // The steps build on each other. Three fingers let the hold time run but do not open the menu,
    // so after 60 frames the fourth finger opens it at once. Two fingers do not count towards it,
    // so the last hold starts from zero and needs 29 + 1 frames, half a second at 60 a second.
    const std::vector<Step> opening = {
        {3, 60, false},  // three fingers for a second never open
        {4, 1, true},    // the fourth opens on the next frame
        {4, 20, true},   // held: stays open
        {0, 1, true},    // lifted
        {2, 1, false},   // two touches close
        {2, 40, false},  // two never open
        {4, 29, false},  // four for less than half a second
        {4, 1, true},
    };
    auto run = [&](const std::vector<Step>& steps, const char* label) {
        int index = 0;
        for (const Step& s : steps) {
            std::vector<Engine::Touch> touches(static_cast<std::size_t>(s.touches));
            // Each touch gets an identifier of its own, so they count as separate fingers.
            for (int i = 0; i < s.touches; ++i) touches[static_cast<std::size_t>(i)].fingerId = i;
            for (int f = 0; f < s.frames; ++f) {
                // The touches are set again before each frame, so a held finger is present in all
                // of them.
                Engine::Input::SetTouches(touches);
                Frame();
            }
            EXPECT_EQ(menu->openGUI, s.open) << label << " step " << index;
            ++index;
        }
    };
    // Four fingers for a full second must do nothing while the menu is disabled.
    run({{4, 60, false}}, "disabled");
    DebugMenuManager::SetEnable(true);
    run(opening, "enabled");
}

TEST_F(DebugMenuTest, OverlayFollowsTheMenuAndBlocksInput) {
    menu->openGUI = true;
    Frame();
    ASSERT_TRUE(menu->blockOverlay);
    // A second reference is kept because the menu drops its own on closing, and the test still has
    // to see whether the object was destroyed.
    auto overlay = menu->blockOverlay;
    Frame();  // the overlay starts
    auto canvas = overlay->GetComponent<Engine::Canvas>();
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->renderMode, Engine::Canvas::RenderMode::ScreenSpaceOverlay);
    // A very high order puts the overlay above ordinary canvases, so it meets touches before they
    // do.
    EXPECT_EQ(canvas->sortingOrder(), 999999);
    EXPECT_TRUE(overlay->GetComponent<Engine::GraphicRaycaster>());
    auto image = overlay->GetComponent<Engine::Image>();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->color(), Engine::Color(0, 0, 0, 0.45f));
    // The image must accept raycasts; dimming the screen alone would let touches through to the
    // game's interface.
    EXPECT_TRUE(image->raycastTarget());

    menu->openGUI = false;
    Frame();
    EXPECT_FALSE(menu->blockOverlay);
    EXPECT_FALSE(overlay);  // destroyed at the end of that frame
    // One more frame with the menu closed must not create the overlay again.
    Frame();
    EXPECT_FALSE(menu->blockOverlay);
}

} // namespace
} // namespace DiagnosticsTests
