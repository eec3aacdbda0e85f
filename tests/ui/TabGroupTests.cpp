// The tab group under pointers set through Engine::Input: one selected tab, shown through
// each tab's state controller and reported to the callback.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "UIInteractTestScene.h"
#include "ui/StateControl/StateController.h"
#include "ui/TabGroup/TabGroup.h"

using namespace Extensions::LurnUI::LurnTabGroup::Runtime;
using Lurn::StateControl::StateController;
using Lurn::StateControl::StateRecorderColorImage;
using Engine::Color;
using Engine::GameObject;
using Engine::Ref;
using Engine::Vector2;

namespace {

// A point clear of the tabs, whose row lies at y 300; moving the pointer here ends a hover.
const Vector2 Outside{20, 20};

// Counts the controller's colour writes.
class SpyImage : public Engine::Image {
public:
    int writes = 0;
    void SetColor(Color value) override {
        ++writes;
        Image::SetColor(value);
    }
};

// Three tabs in one row under the canvas, each with a controller whose colour encodes the state on
// show, and a group whose callback appends the index to a list. The tests move the pointer, then
// compare State(), the shown colour and the reported indexes.
class TabGroupTest : public UiTest::PointerSceneFixture {
protected:
    void SetUp() override {
        PointerSceneFixture::SetUp();
        auto groupGo = GameObject::Create("Tabs");
        // Held inactive until btnList is full, so the group wakes with its three tabs in place and
        // can attach to them.
        groupGo->SetActive(false);
        group = groupGo->AddComponent<TabGroup>();
        for (int i = 0; i < 3; ++i) {
            tabs.push_back(MakeTab("Tab" + std::to_string(i), At(i), true));
            group->btnList.push_back(tabs.back());
        }
        groupGo->SetActive(true);
        group->SetOnItemClick([this](int index) { reported.push_back(index); });
        Mouse(Outside);
    }

    static Vector2 At(int i) { return {200.0f + 200.0f * i, 300.0f}; }

    Ref<TabGroupButton> MakeTab(const std::string& name, Vector2 at, bool withController) {
        auto go = GameObject::Create(name);
        go->AddComponent<Engine::RectTransform>();
        go->transform()->SetParent(canvasGo->transform(), false);
        auto rt = go->GetComponent<Engine::RectTransform>();
        // Positions come in as screen points and are stored as offsets from the centre (400, 300):
        // At(0) is (200, 300) and becomes (-200, 0).
        rt->SetAnchoredPosition(at - Vector2(400, 300));
        // Has to be there before the recorder wakes, so that the recorder writes to this image and
        // its writes are counted.
        auto spy = go->AddComponent<SpyImage>();
        if (withController) {
            go->SetActive(false);
            auto rec = go->AddComponent<StateRecorderColorImage>();
            for (int s = 0; s < 5; ++s) {
                rec->nodeList.emplace_back();
                rec->nodeList.back().triggerState = s;
                // Red carries the state number: state 3 is shown as 0.3, which Shown() reads back
                // as 3.
                rec->nodeList.back().stateValue = Color(s / 10.0f, 0, 0, 1);
            }
            go->SetActive(true);
            go->AddComponent<StateController>()->stateNodeRecorderList = {rec};
        }
        return go->AddComponent<TabGroupButton>();
    }

    static int Shown(const Ref<TabGroupButton>& tab) {
        // Rounded because tenths are not exact in binary; a plain cast could turn a value just
        // under 3 into 2.
        return static_cast<int>(std::lround(tab->GetComponent<Engine::Image>()->color().r * 10));
    }
    std::vector<std::string> States() const {
        std::vector<std::string> out;
        for (const auto& t : tabs) out.push_back(t->State());
        return out;
    }

    Ref<TabGroup> group;
    std::vector<Ref<TabGroupButton>> tabs;
    std::vector<int> reported;
};

TEST_F(TabGroupTest, AClickPressesReleasesAndSelectsTheTabAndReportsIt) {
    Mouse(At(1));
    EXPECT_EQ(tabs[1]->State(), "Highlighted");
    EXPECT_EQ(Shown(tabs[1]), 1);
    Mouse(At(1), true);
    EXPECT_EQ(tabs[1]->State(), "Pressed");
    EXPECT_EQ(Shown(tabs[1]), 2);
    // The release over the pressed tab completes the click, which moves the tab to Selected and
    // makes the group report it.
    Mouse(At(1), false, true);
    EXPECT_EQ(States(), (std::vector<std::string>{"Normal", "Selected", "Normal"}));
    EXPECT_EQ(Shown(tabs[1]), 3);
    EXPECT_EQ(group->CurrentSelectedIndex, 1);
    EXPECT_EQ(reported, std::vector<int>{1});

    Click(At(2));
    EXPECT_EQ(States(), (std::vector<std::string>{"Normal", "Normal", "Selected"}));
    EXPECT_EQ(Shown(tabs[1]), 0);
    // The selected tab clicked again is selected and reported again.
    Click(At(2));
    EXPECT_EQ(reported, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(tabs[2]->State(), "Selected");
}

TEST_F(TabGroupTest, HoveringTheSelectedTabPushesSelectedAgainWithoutAChange) {
    Click(At(0));
    Mouse(Outside);
    auto spy = tabs[0]->GetComponent<SpyImage>();
    // The baseline is taken with the tab selected and the pointer away. The hover that follows
    // pushes state 3 onto a colour that is already 0.3, so nothing is written.
    const int writes = spy->writes;
    Mouse(At(0));
    EXPECT_EQ(tabs[0]->State(), "Selected");
    Mouse(Outside);
    EXPECT_EQ(tabs[0]->State(), "Selected");
    EXPECT_EQ(spy->writes, writes);
    EXPECT_EQ(Shown(tabs[0]), 3);
}

TEST_F(TabGroupTest, ADisabledTabIgnoresThePointerButAClickStillSelectsIt) {
    tabs[1]->SetDisabledState();
    // Disabled holds back the state change, not the events: the listeners still hear one enter and
    // one exit.
    int enters = 0, exits = 0;
    tabs[1]->onPointerEnter.AddListener([&] { ++enters; });
    tabs[1]->onPointerExit.AddListener([&] { ++exits; });
    Mouse(At(1));
    EXPECT_EQ(tabs[1]->State(), "Disabled");
    Mouse(At(1), true);
    EXPECT_EQ(tabs[1]->State(), "Disabled");
    // The click goes through the group, which selects the tab without regard to Disabled.
    Mouse(At(1), false, true);
    EXPECT_EQ(tabs[1]->State(), "Selected");
    EXPECT_EQ(reported, std::vector<int>{1});
    Mouse(Outside);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
}

TEST_F(TabGroupTest, OnlyTheLeftButtonMovesATabsState) {
    Mouse(At(0));
    Mouse(At(0), true, false, 1);
    EXPECT_EQ(tabs[0]->State(), "Highlighted");
    Mouse(At(0), false, true, 1);
    EXPECT_EQ(tabs[0]->State(), "Highlighted");
    EXPECT_TRUE(reported.empty());  // the right button does not click a button
}

TEST_F(TabGroupTest, SelectButtonOutsideTheListResetsEveryTabAndStillReports) {
    group->SelectButton(0);
    // Just below and just above the valid range 0 to 2. No tab matches, so the three end up
    // Normal, yet the index is stored and reported as passed.
    for (int index : {-1, 3}) {
        SCOPED_TRACE(index);
        group->SelectButton(index);
        EXPECT_EQ(States(), (std::vector<std::string>{"Normal", "Normal", "Normal"}));
        EXPECT_EQ(group->CurrentSelectedIndex, index);
        EXPECT_EQ(reported.back(), index);
    }
    group->SelectButton(2);
    // Emptied so that the last check sees reports from the reset alone.
    reported.clear();
    group->ResetAllButtonState();
    EXPECT_FALSE(group->CurrentSelectedIndex.has_value());
    EXPECT_EQ(States(), (std::vector<std::string>{"Normal", "Normal", "Normal"}));
    EXPECT_TRUE(reported.empty());
}

TEST_F(TabGroupTest, MissingTabsKeepTheOthersIndexes) {
    auto groupGo = GameObject::Create("Sparse");
    groupGo->SetActive(false);
    auto sparse = groupGo->AddComponent<TabGroup>();
    auto doomed = MakeTab("Doomed", {400, 500}, true);
    // The object goes while doomed still refers to it, so the group meets a dead reference besides
    // the empty one.
    Engine::Object::DestroyImmediate(doomed->gameObject());
    sparse->btnList = {Ref<TabGroupButton>(), doomed, tabs[2]};
    groupGo->SetActive(true);
    std::vector<int> heard;
    sparse->SetOnItemClick([&](int i) { heard.push_back(i); });
    Click(At(2));
    // tabs[2] sits at place 2 of this list; if the missing entries were dropped, it would be
    // reported as 0.
    EXPECT_EQ(heard, std::vector<int>{2});
    sparse->SelectButton(1);
    EXPECT_EQ(heard.back(), 1);
}

TEST_F(TabGroupTest, UnregisterRemovesOnlyTheGroupsOwnListeners) {
    int others = 0;
    tabs[0]->onClick().AddListener([&] { ++others; });
    Engine::Object::DestroyImmediate(group->gameObject());
    Click(At(0));
    EXPECT_EQ(others, 1);
    EXPECT_TRUE(reported.empty());
    // What is left is the listener added above; the group's own went when the group was destroyed.
    EXPECT_EQ(tabs[0]->onClick().listenerCount(), 1);
}

TEST_F(TabGroupTest, ATabWithoutAControllerLogsOnceAndKeepsItsState) {
    UiTest::LogCapture log;
    auto bare = MakeTab("Bare", {400, 500}, false);
    // Hovering, clicking and SetSelectState push several states with no controller to receive
    // them, and the error is still logged a single time.
    Mouse({400, 500});
    Click({400, 500});
    bare->SetSelectState();
    EXPECT_EQ(bare->State(), "Selected");
    EXPECT_EQ(log.Count(Engine::LogType::Error, "state controller is null"), 1);
}

TEST_F(TabGroupTest, BindBtnTakesTheActiveTabsBelowTheGroupInHierarchyOrder) {
    auto root = GameObject::Create("Row");
    root->AddComponent<Engine::RectTransform>();
    auto groupHere = root->AddComponent<TabGroup>();
    std::vector<Ref<TabGroupButton>> made;
    for (int i = 0; i < 3; ++i) {
        auto t = MakeTab("T" + std::to_string(i), {100.0f * i, 100}, true);
        // MakeTab hangs the tab under the canvas, so it is moved below the row, where BindBtn
        // looks.
        t->transform()->SetParent(root->transform(), false);
        made.push_back(t);
    }
    made[1]->gameObject()->SetActive(false);
    groupHere->BindBtn();
    ASSERT_EQ(groupHere->btnList.size(), 2u);
    EXPECT_TRUE(groupHere->btnList[0] == made[0]);
    // An inactive tab leaves no gap here: the third tab gets index 1, unlike a missing entry in a
    // list set by hand.
    EXPECT_TRUE(groupHere->btnList[1] == made[2]);
}

} // namespace

namespace {

TEST_F(TabGroupTest, NonFinitePointersChangeNoTabAndSelectNothing) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    Mouse(At(1));
    // Two of the points share one good coordinate with tab 1 at (400, 300), so a hit test that let
    // a single axis decide would take them for hits.
    for (Vector2 p : {Vector2(nan, nan), Vector2(inf, 300), Vector2(400, -inf)}) {
        Mouse(p, true);
        Mouse(p, false, true);
    }
    // Finite, but large enough that squaring it overflows a float.
    Engine::Input::AddMouseScrollDelta({1e30f, -1e30f});
    Mouse(At(1));
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(States(), (std::vector<std::string>{"Normal", "Highlighted", "Normal"}));
}

} // namespace
