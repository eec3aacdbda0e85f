// The extended and draggable buttons under pointers set through Engine::Input: states through
// the state controller, right, double and long-press events, drags within an area.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "UIInteractTestScene.h"
#include "engine/Time.h"
#include "ui/StateControl/StateController.h"
#include "ui/UIInteract/UIInteract.h"

using Lurn::StateControl::StateController;
using Lurn::StateControl::StateRecorderColorImage;
using Lurn::StateControl::StateRecorderSelectable;
using Lurn::UIInteract::UIInteract;
using ProjectRuntime::UI::DraggableUIInteract;
using Engine::Color;
using Engine::GameObject;
using Engine::Ref;
using Engine::Vector2;

namespace {

// One engine frame in seconds. ClickAt relies on it: it stops two frames short of its time and
// steps two more. 1/64 is exact in binary, so summed frame times pick up no rounding error at the
// times used here.
constexpr float Frame = 1.0f / 64;
// Half of the 800 x 600 screen, so MakeWidget places a button here at anchored position (0, 0).
const Vector2 Centre{400, 300};
// Clear of the 100 x 100 button, which covers x 350 to 450 and y 250 to 350.
const Vector2 Outside{50, 50};

// Counts the events of one button.
struct Counts {
    int click = 0, right = 0, dbl = 0, longPress = 0, down = 0, up = 0, enter = 0, exit = 0;
    // The listeners capture this object's address, so a Counts must stay in place for as long as
    // the watched button can raise events.
    void Watch(UIInteract& b) {
        b.onClick().AddListener([this] { ++click; });
        b.onRightClick.AddListener([this] { ++right; });
        b.onDoubleClick.AddListener([this] { ++dbl; });
        b.onLongPress.AddListener([this] { ++longPress; });
        b.onPointerDown.AddListener([this] { ++down; });
        b.onPointerUp.AddListener([this] { ++up; });
        b.onPointerEnter.AddListener([this] { ++enter; });
        b.onPointerExit.AddListener([this] { ++exit; });
    }
};

// A colour recorder with one node per selection state: red = the state index / 10.
Ref<StateRecorderColorImage> FiveStateTint(const Ref<GameObject>& go) {
    // Inactive while the nodes are filled in, so that the recorder wakes with its five nodes in
    // place.
    go->SetActive(false);
    auto rec = go->AddComponent<StateRecorderColorImage>();
    rec->nodeList.resize(5);
    for (int i = 0; i < 5; ++i) {
        rec->nodeList[i].triggerState = i;
        rec->nodeList[i].stateValue = Color(i / 10.0f, 0, 0, 1);
    }
    go->SetActive(true);
    return rec;
}

int ShownState(const Ref<GameObject>& go) {
    // Undoes the r = i / 10 encoding of FiveStateTint. Rounding is needed because values such as
    // 0.3f are not exact; a white graphic reads as 10, which is no state.
    return static_cast<int>(std::lround(go->GetComponent<Engine::Graphic>()->color().r * 10));
}

class UIInteractTest : public UiTest::PointerSceneFixture {
protected:
    // A button at the centre with a controller driving a tint on its own object.
    template <class TButton = UIInteract>
    Ref<TButton> MakeButton(bool withController = true) {
        auto go = MakeWidget("Button", Centre);
        Ref<StateController> controller;
        if (withController) {
            controller = go->AddComponent<StateController>();
            controller->stateNodeRecorderList = {FiveStateTint(go)};
        }
        // The button goes on last, when the controller and its recorder are already on the object
        // for it to find.
        auto b = go->AddComponent<TButton>();
        counts.Watch(*b);
        return b;
    }
    // A click whose release lands at scaled time `t`.
    void ClickAt(float t, int button = 0) {
        // Leaves room for the press and release frames: for t = 2 it runs to 1.96875, presses at
        // 1.984375 and releases at 2. t must be a multiple of 1/64 and at least two frames ahead
        // of the clock, or the check below fails.
        RunUntilTime(t - 2 * Frame);
        Mouse(Centre, true, false, button);
        Mouse(Centre, false, true, button);
        ASSERT_FLOAT_EQ(Engine::Time::time(), t);
    }

    Counts counts;
};

TEST_F(UIInteractTest, TheButtonShowsItsStatesThroughItsControllerAndMarkedNestedControls) {
    auto b = MakeButton();
    auto go = b->gameObject();
    auto controller = go->GetComponent<StateController>();
    EXPECT_EQ(controller->stateNameList, UIInteract::StateNameList());

    // A nested control marked to follow: a plain button that never gets pointer events.
    auto child = GameObject::Create("Nested");
    child->AddComponent<Engine::RectTransform>();
    child->transform()->SetParent(go->transform(), false);
    auto nested = child->AddComponent<Engine::UI::Button>();
    // Joins the list after the button was made, so the checks also show that a late recorder
    // follows the next state change.
    controller->stateNodeRecorderList.push_back(child->AddComponent<StateRecorderSelectable>());

    Mouse(Outside);
    EXPECT_EQ(ShownState(go), 0);
    Mouse(Centre);
    EXPECT_EQ(ShownState(go), 1);
    EXPECT_EQ(b->CurrentState(), "1");
    EXPECT_EQ(nested->tintColor(), nested->colors.highlightedColor);
    Mouse(Centre, true);
    EXPECT_EQ(ShownState(go), 2);
    EXPECT_EQ(nested->tintColor(), nested->colors.pressedColor);
    Mouse(Centre, false, true);
    EXPECT_EQ(ShownState(go), 3);  // selected by the press
    // No frame is stepped before the checks below, so disabling has to reach the controller at
    // once.
    b->SetInteractable(false);
    EXPECT_EQ(ShownState(go), 4);
    EXPECT_EQ(nested->tintColor(), nested->colors.disabledColor);
    // Its own transition is never shown.
    EXPECT_EQ(b->tintColor(), Color::white());
}

TEST_F(UIInteractTest, ToShowsANamedStateUnlessTheControllerAlreadyShowsIt) {
    auto b = MakeButton();
    auto go = b->gameObject();
    auto spy = go->GetComponent<Engine::Graphic>();
    b->ToPressed(true);
    EXPECT_EQ(ShownState(go), 2);
    spy->SetColor(Color(0.9f, 0, 0, 1));  // tampered: To with the same state must not repaint
    b->ToPressed(false);
    EXPECT_FLOAT_EQ(spy->color().r, 0.9f);
    // An unknown name leaves the state as it was, here "2" from ToPressed.
    b->To("Nonsense", false);
    EXPECT_EQ(b->CurrentState(), "2");
    b->ToDisabled(false);
    EXPECT_EQ(ShownState(go), 4);
}

TEST_F(UIInteractTest, WithoutAControllerTheButtonLogsOnceAndShowsNothing) {
    // Capturing starts before the button exists, so an error logged while it is being made counts
    // too. Hovering, clicking, leaving and the direct call all ask for a state, yet one line is
    // expected.
    UiTest::LogCapture log;
    auto b = MakeButton(false);
    Click(Centre);
    Mouse(Outside);
    b->ToPressed(false);
    EXPECT_EQ(log.Count(Engine::LogType::Error, "state controller is null"), 1);
    EXPECT_EQ(b->CurrentState(), "Unknown");
    EXPECT_EQ(counts.click, 1);
}

TEST_F(UIInteractTest, DoubleClicksPairTwoClicksAndForgetThePair) {
    auto b = MakeButton();
    b->enableDoubleClick = true;
    ClickAt(2.0f);
    // 0.25 s after the first click, so this release raises the double click in place of a second
    // click.
    ClickAt(2.25f);
    EXPECT_EQ(counts.click, 1);
    EXPECT_EQ(counts.dbl, 1);
    // 0.125 s after the last release, but that one completed a pair, so this counts as a first
    // click again.
    ClickAt(2.375f);
    EXPECT_EQ(counts.click, 2);
    EXPECT_EQ(counts.dbl, 1);
    // 0.3 s apart is still a pair (inclusive); 0.34 s is not.
    ClickAt(2.671875f);
    // 2.671875 - 2.375 is 0.296875 s, or 19 frames, the longest whole-frame gap within 0.3 s.
    EXPECT_EQ(counts.dbl, 2);
    ClickAt(3.0f);
    // 22 frames after the click at 3.0, so both stand as single clicks and the total goes from 2
    // to 4.
    ClickAt(3.34375f);
    EXPECT_EQ(counts.dbl, 2);
    EXPECT_EQ(counts.click, 4);
}

// If the last click time simply started at zero, a click at 0.05 s would look like the second half
// of a pair.
TEST_F(UIInteractTest, TheFirstClickEarlyInTheClockIsNeverASecondHalf) {
    auto b = MakeButton();
    b->enableDoubleClick = true;
    Click(Centre);  // at about 0.05 s of the clock
    EXPECT_EQ(counts.click, 1);
    EXPECT_EQ(counts.dbl, 0);
}

TEST_F(UIInteractTest, ARightClickRaisesItsOwnEventAndCanCompleteADoubleClick) {
    auto b = MakeButton();
    ClickAt(1.0f, 1);
    EXPECT_EQ(counts.right, 1);
    EXPECT_EQ(counts.click, 0);

    b->enableDoubleClick = true;
    ClickAt(2.0f, 0);
    // Pairs with the left click 0.125 s before it. The double click replaces the right-click
    // event, so that count stays at 1.
    ClickAt(2.125f, 1);
    EXPECT_EQ(counts.click, 1);
    EXPECT_EQ(counts.right, 1);
    EXPECT_EQ(counts.dbl, 1);

    b->SetInteractable(false);
    ClickAt(4.0f, 1);
    EXPECT_EQ(counts.right, 1);
}

TEST_F(UIInteractTest, AHoldRaisesOneLongPressAndLeavingCancelsIt) {
    auto b = MakeButton();
    Mouse(Centre, true);
    Engine::Player::RunFrames(24);  // 25 frames held: 0.39 s
    EXPECT_EQ(counts.longPress, 0);
    EXPECT_TRUE(b->IsPressing());
    // The 26th frame makes 0.40625 s, so the long press falls due between 0.390625 s and here.
    // Raising it ends the pressing state, and the further second of holding adds nothing.
    Engine::Player::RunFrames(1);
    EXPECT_EQ(counts.longPress, 1);
    EXPECT_FALSE(b->IsPressing());
    Engine::Player::RunFrames(64);
    Mouse(Centre, false, true);
    EXPECT_EQ(counts.longPress, 1);
    EXPECT_EQ(counts.click, 1);  // the release still clicks
    EXPECT_EQ(counts.down, 1);
    EXPECT_EQ(counts.up, 1);

    Mouse(Centre, true);
    // Eleven frames held, about 0.17 s, are too few for a long press. The 64 frames after leaving
    // would be enough if the exit had not cancelled it.
    Engine::Player::RunFrames(10);
    Mouse(Outside);  // exit while pressed
    EXPECT_EQ(counts.exit, 1);
    EXPECT_FALSE(b->IsPressing());
    Engine::Player::RunFrames(64);
    Mouse(Outside, false, true);
    EXPECT_EQ(counts.longPress, 1);
}

class DraggableTest : public UIInteractTest {
protected:
    // The base SetUp comes first because MakeButton needs its canvas.
    void SetUp() override {
        UIInteractTest::SetUp();
        b = MakeButton<DraggableUIInteract>();
        b->onDragBegin.AddListener([this] { ++begins; });
        b->onDrag.AddListener([this] { ++drags; });
        b->onDragEnd.AddListener([this] { ++ends; });
        rt = b->GetComponent<Engine::RectTransform>();
    }
    Ref<DraggableUIInteract> b;
    Ref<Engine::RectTransform> rt;
    int begins = 0, drags = 0, ends = 0;
};

TEST_F(DraggableTest, ADragUnderTheThresholdKeepsItsClickAMovingOneDropsItAndTheNextTapClicks) {
    // At 2 pixels the event system begins a drag on the 6 pixel move, which is still under the
    // button's own threshold. That gives a begin and an end with no drag event between them, and
    // the click survives.
    events->pixelDragThreshold = 2;
    Mouse(Centre, true);
    Mouse(Centre + Vector2(6, 0));
    Mouse(Centre + Vector2(6, 0), false, true);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(drags, 0);
    EXPECT_FALSE(b->HasMoved());
    EXPECT_EQ(b->CurrentPosition(), b->OriginalPosition());
    EXPECT_EQ(counts.click, 1);

    Mouse(Centre, true);
    // This move passes the button's threshold. The final position is the full pointer offset (40,
    // 10), so the part under the threshold is not lost.
    Mouse(Centre + Vector2(30, 0));
    Mouse(Centre + Vector2(40, 10));
    EXPECT_TRUE(b->IsDragging());
    Mouse(Centre + Vector2(40, 10), false, true);
    EXPECT_FALSE(b->IsDragging());
    EXPECT_TRUE(b->HasMoved());
    EXPECT_EQ(b->CurrentPosition(), b->OriginalPosition() + Vector2(40, 10));
    EXPECT_EQ(counts.click, 1);  // the moving drag's click is dropped

    // The button now sits at this offset. A moved mark left over from the drag would swallow this
    // click.
    Click(Centre + Vector2(40, 10));
    EXPECT_EQ(counts.click, 2);
    b->ResetToOriginalPosition();
    EXPECT_EQ(b->CurrentPosition(), b->OriginalPosition());
}

TEST_F(DraggableTest, TheDragIsClampedToTheAreaWidenedByHalfTheButton) {
    auto area = GameObject::Create("Area")->AddComponent<Engine::RectTransform>();
    area->SetSizeDelta({200, 200});
    b->dragArea = area;
    b->limitDragArea = true;
    Mouse(Centre, true);
    // The offsets run to (320, -240). x passes its limit of 150 at the fourth step (160) and y at
    // the sixth (-180); the position then stays in the corner.
    for (int i = 1; i <= 8; ++i) Mouse(Centre + Vector2(40.0f * i, -30.0f * i));
    // x in [-100 - 50, 100 + 50], y in [-150, 150]
    EXPECT_EQ(b->CurrentPosition(), Vector2(150, -150));
    Mouse(Centre + Vector2(320, -240), false, true);
}

TEST_F(DraggableTest, DisabledDraggingAndDragEventsWithoutABeginDoNothing) {
    // A believable 50 pixel move handed straight to the handlers, with no OnBeginDrag before it.
    Engine::PointerEventData e;
    e.position = Centre + Vector2(50, 0);
    e.pressPosition = Centre;
    e.delta = {50, 0};
    b->OnDrag(e);
    b->OnEndDrag(e);
    EXPECT_EQ(drags + ends, 0);
    EXPECT_EQ(b->CurrentPosition(), b->OriginalPosition());

    b->enableDrag = false;
    Mouse(Centre, true);
    Mouse(Centre + Vector2(50, 0));
    Mouse(Centre + Vector2(50, 0), false, true);
    EXPECT_EQ(begins + drags + ends, 0);
    EXPECT_EQ(b->CurrentPosition(), b->OriginalPosition());
}

TEST_F(DraggableTest, NonFinitePointersAndDeltasLeaveEveryPositionFinite) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    Mouse(Centre, true);
    Mouse(Centre + Vector2(20, 0));
    // The first and last points spoil one axis each, so a check of a single coordinate would let
    // one of them through.
    for (Vector2 p : {Vector2(nan, 300), Vector2(inf, -inf), Vector2(400, nan)}) Mouse(p);
    Engine::Input::AddMouseScrollDelta({0, 1e30f});
    Mouse(Centre + Vector2(25, 0));
    Engine::Input::AddMouseScrollDelta({0, -1e30f});
    Mouse(Centre + Vector2(25, 0), false, true);

    Engine::PointerEventData e;
    b->OnBeginDrag(e);
    for (Vector2 bad : {Vector2(nan, 0), Vector2(inf, 0), Vector2(0, -inf)}) {
        e.pressPosition = Centre;
        e.position = Centre + Vector2(100, 0);
        // The first call pairs a finite position with a bad delta, the second has both bad;
        // neither may move the button.
        e.delta = bad;
        b->OnDrag(e);
        e.position = bad;
        b->OnDrag(e);
    }
    b->OnEndDrag(e);
    const Vector2 p = b->CurrentPosition();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    // (25, 0) is the last finite mouse offset, so the (100, 0) position that came with a bad delta
    // had no effect either.
    EXPECT_EQ(p, b->OriginalPosition() + Vector2(25, 0));
}

} // namespace
