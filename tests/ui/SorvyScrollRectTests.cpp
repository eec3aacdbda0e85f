// The snapping scroll rect under pointer input through the event system: snapping on release,
// the rubber band and its elastic return, inertia, wrapping, eased scrolls, the scrollbar, and
// input that is not finite or has nothing to scroll.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ScrollViewTestSupport.h"
#include "engine/UIControls.h"
#include "runtime/Exception.h"

using namespace ScrollViewTest;
using SR::Ease;
using SR::Easing;
using SR::MovementType;
using SR::SorvyScrollRect;

namespace {

// Fixture with a scroll rect of 10 items, indices 0 to 9, whose two callbacks write into the
// fields below. Tests reset the count or the list just before the action they examine.
class SorvyScrollRectTest : public ScrollSceneFixture {
protected:
    void SetUp() override {
        ScrollSceneFixture::SetUp();
        scroller = AddScrollRect();
        // The callbacks are registered before the total count is set, so what that call reports is
        // recorded too.
        scroller->OnValueChanged([this](float p) {
            ++writes;
            if (!std::isfinite(p)) ++nonFinite;
        });
        scroller->OnSelectionChanged([this](int i) { selections.push_back(i); });
        scroller->SetTotalCount(10);
    }
    void TearDown() override {
        // Runs after each test of this fixture, so a position that is not finite fails the test
        // even if it lasted just a moment.
        EXPECT_EQ(nonFinite, 0);
        ScrollSceneFixture::TearDown();
    }
    // Frames until nothing moves any more (bounded).
    void Settle(int maxFrames = 400) {
        for (int i = 0; i < maxFrames && (scroller->autoScrollState().enable || scroller->Velocity() != 0.0f); ++i)
            Frames(1);
    }

    Engine::Ref<SorvyScrollRect> scroller;
    int writes = 0;
    int nonFinite = 0;
    std::vector<int> selections;
};

TEST_F(SorvyScrollRectTest, ATapSnapsToTheNearestIndexWithHalvesToEven) {
    struct Case {
        float at;
        int selected;
    };
    // Rounding goes to the nearest index and ties go to the even one: 2.5 gives 2 but 3.5 gives 4.
    // The values 2.4 and 2.6 lie on either side of a tie.
    for (Case c : {Case{2.4f, 2}, Case{2.5f, 2}, Case{3.5f, 4}, Case{2.6f, 3}}) {
        SCOPED_TRACE(c.at);
        scroller->SetCurPosition(c.at);
        // Cleared after positioning, so that just the tap's own announcements are compared.
        selections.clear();
        // Press and release fall in separate frames at the same point, so the drag threshold is
        // not passed and this stays a tap.
        Mouse(kCentre, true);
        Mouse(kCentre, false, true);
        // Announced by the release and again by the snap it starts.
        EXPECT_EQ(selections, std::vector<int>(2, c.selected));
        Settle();
        EXPECT_FLOAT_EQ(scroller->CurPosition(), static_cast<float>(c.selected));
    }
}

TEST_F(SorvyScrollRectTest, TheSnapEasesInOutCubicOverItsDuration) {
    scroller->SetCurPosition(2.4f);
    Mouse(kCentre, true);
    Mouse(kCentre, false, true);  // the snap starts in this frame
    Frames(6);                    // 0.15 s: half way along the curve
    // The snap runs from 2.4 to 2.0 in 0.3 s. At half time InOutCubic gives 0.5, so the position
    // is 2.4 - 0.4 * 0.5 = 2.2.
    EXPECT_NEAR(scroller->CurPosition(), 2.2f, 1e-4f);
    EXPECT_TRUE(scroller->autoScrollState().enable);
    Frames(6);  // 0.3 s
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 2.0f);
    EXPECT_FALSE(scroller->autoScrollState().enable);
    EXPECT_EQ(selections, std::vector<int>(2, 2));
}

TEST_F(SorvyScrollRectTest, AScriptedScrollCompletesOnceAtItsEnd) {
    scroller->SetCurPosition(2.4f);
    int completions = 0;
    // Same distance, duration and curve as the snap, but started in code, so the first of the 12
    // frames already counts.
    scroller->ScrollTo(2.0f, 0.3f, Ease::InOutCubic, [&] { ++completions; });
    Frames(6);
    // The action waits for the end of the scroll and must not run half way. The ten further frames
    // below show that it does not run again.
    EXPECT_EQ(completions, 0);
    EXPECT_NEAR(scroller->CurPosition(), 2.2f, 1e-4f);
    Frames(6);
    EXPECT_EQ(completions, 1);
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 2.0f);
    Frames(10);
    EXPECT_EQ(completions, 1);
}

TEST_F(SorvyScrollRectTest, ACompletionMayStartTheNextScroll) {
    int completions = 0;
    scroller->ScrollTo(3.0f, 0.1f, [&] {
        ++completions;
        // A duration of 0 finishes inside the call, so this action runs while the outer one is
        // still on the stack. The end of the first scroll must not overwrite the new position 5
        // with its own target 3.
        scroller->ScrollTo(5.0f, 0.0f, [&] { ++completions; });
    });
    // The first scroll needs 0.1 s, or 4 frames. The remaining frames would reveal a repeated
    // action or a position that drifts back.
    Frames(10);
    EXPECT_EQ(completions, 2);
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 5.0f);
}

TEST_F(SorvyScrollRectTest, AnElasticDragPastTheEndStretchesThenSettlesOnTheLastIndex) {
    // Starts exactly on the last index, so the whole drag counts as overshoot.
    scroller->JumpTo(9);
    selections.clear();
    DragUp(100.0f);  // 100 px of a 200 px viewport at sensitivity 2: one item
    // The rubber band: n - 1 + (1 - 1 / (0.55 / 2 + 1)) * 2.
    EXPECT_NEAR(scroller->CurPosition(), 9.0f + 0.4314f, 1e-3f);
    Release();
    // Unlike a tap inside the range, a release past the end announces the last index once.
    EXPECT_EQ(selections, std::vector<int>{9});
    // After 5 frames the position is on its way back but has not arrived. Settle then runs until
    // it stands on 9 exactly, with no velocity left.
    Frames(5);
    EXPECT_LT(scroller->CurPosition(), 9.4f);
    EXPECT_GT(scroller->CurPosition(), 9.0f);
    Settle();
    EXPECT_EQ(scroller->CurPosition(), 9.0f);
    EXPECT_EQ(scroller->Velocity(), 0.0f);
    EXPECT_FALSE(scroller->autoScrollState().enable);
}

TEST_F(SorvyScrollRectTest, AClampedDragStopsAtTheEnds) {
    scroller->movementType = MovementType::Clamped;
    scroller->JumpTo(9);
    // 300 pixels are three items, which would lead to 12 without the clamp.
    DragUp(300.0f);
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 9.0f);
    // The button has to come up before the next DragUp, which begins with a press of its own.
    Release();
    scroller->JumpTo(0);
    DragUp(-300.0f);
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 0.0f);
    Release();
    Settle();
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 0.0f);
}

TEST_F(SorvyScrollRectTest, AFlingCarriesOnThenSnapsToAWholeIndex) {
    scroller->SetCurPosition(2.0f);
    // Takes the position from 2.0 to about 3.5. Few frames for the distance give the drag a clear
    // velocity when it ends.
    DragUp(150.0f, 3);  // 1.5 items in three frames
    Release();
    float released = scroller->CurPosition();
    EXPECT_GT(scroller->Velocity(), 0.5f);
    Frames(1);
    // Inertia carries the position further in the direction of the drag before the snap takes
    // over.
    EXPECT_GT(scroller->CurPosition(), released);
    Settle();
    float end = scroller->CurPosition();
    EXPECT_EQ(end, std::round(end));
    EXPECT_GT(end, 3.0f);
    ASSERT_FALSE(selections.empty());
    // The last announcement names the index on which the scroll really came to rest.
    EXPECT_EQ(selections.back(), static_cast<int>(end));
}

TEST_F(SorvyScrollRectTest, WithoutInertiaADragStaysWhereItWasReleased) {
    scroller->inertia = false;
    scroller->SetCurPosition(2.0f);
    // 130 pixels are 1.3 items, so the drag ends at 3.3, between two indices.
    DragUp(130.0f, 3);
    Release();
    float released = scroller->CurPosition();
    // 20 frames are 0.5 s, longer than a 0.3 s snap would take. Switching inertia off therefore
    // also means that the release does not snap.
    Frames(20);
    EXPECT_EQ(scroller->CurPosition(), released);
    EXPECT_NEAR(released, 3.3f, 1e-4f);
}

TEST_F(SorvyScrollRectTest, UnrestrictedScrollsTakeTheShortWayRoundTheRing) {
    scroller->movementType = MovementType::Unrestricted;
    scroller->SetCurPosition(1.0f);
    scroller->ScrollTo(9.0f, 0.3f);
    // On a ring of 10, going from 1 to 9 is 8 steps up or 2 steps down. The shorter way gives an
    // end position of 1 - 2 = -1, while the announced index is the wrapped one, 9.
    EXPECT_FLOAT_EQ(scroller->autoScrollState().endPosition - 1.0f, -2.0f);
    EXPECT_EQ(selections, std::vector<int>{9});
    // The direction follows the same shorter way: from 1 to 9 is down and from 9 to 1 is up.
    EXPECT_EQ(scroller->GetMovementDirection(1, 9), SR::MovementDirection::Down);
    EXPECT_EQ(scroller->GetMovementDirection(9, 1), SR::MovementDirection::Up);
    Frames(13);
    // An eased scroll leaves the position unwrapped at -1, which stands for index 9.
    EXPECT_FLOAT_EQ(scroller->CurPosition(), -1.0f);
    // A jump wraps into range at once and runs its action in the call.
    int done = 0;
    // On the ring of 10, -3 becomes -3 + 10 = 7.
    scroller->ScrollTo(-3.0f, 0.0f, [&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 7.0f);
    // A negative duration jumps just as 0 does, and 23.5 - 2 * 10 leaves 3.5. The fraction is
    // kept.
    scroller->ScrollTo(23.5f, -1.0f);
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 3.5f);
}

TEST_F(SorvyScrollRectTest, JumpToChecksItsIndexAndNeverAnimates) {
    // The two values next to the valid range of 0 to 9. The index is checked before anything is
    // announced, so selections is still empty after both calls.
    for (int bad : {-1, 10}) {
        try {
            scroller->JumpTo(bad);
            ADD_FAILURE() << bad;
        } catch (const System::ArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.ParamName(), "index");
        }
    }
    EXPECT_TRUE(selections.empty());
    scroller->JumpTo(7);
    EXPECT_EQ(selections, std::vector<int>{7});
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 7.0f);
    // The position is reached within the call and no eased scroll is left running.
    EXPECT_FALSE(scroller->autoScrollState().enable);
}

TEST_F(SorvyScrollRectTest, WhenNotDraggableInputChangesNothingButScriptsStillScroll) {
    scroller->draggable = false;
    // A position between two indices, so that a snap on release would show as a change.
    scroller->SetCurPosition(2.4f);
    writes = 0;
    DragUp(100.0f);
    Release();
    Wheel({0, 5});
    Frames(5);
    // Compared exactly, because ignored input must not even put the value through arithmetic.
    EXPECT_EQ(scroller->CurPosition(), 2.4f);
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(selections.empty());
    // The flag blocks the pointer and the wheel, not ScrollTo. The scroll takes 0.1 s, or 4
    // frames, and 5 are run.
    scroller->ScrollTo(5.0f, 0.1f);
    Frames(5);
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 5.0f);
}

TEST_F(SorvyScrollRectTest, TheWheelScrollsByTheViewportShareAndClampsWhenClamped) {
    scroller->SetCurPosition(3.0f);
    Wheel({0, -50});  // 50 px down the page: a quarter viewport, half an item
    // 50 / 200 of the viewport times the sensitivity of 2 is 0.5. For a vertical rect a negative y
    // raises the position.
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 3.5f);
    Wheel({20, 10});  // vertical takes x when it is the larger part
    // 20 is larger than 10, so x is used: 20 / 200 * 2 = 0.2. Here a positive value raises the
    // position, the opposite of y.
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 3.7f);
    scroller->movementType = MovementType::Clamped;
    // This would move the position by 50 items towards the start, so it stops at 0.
    Wheel({0, 5000});
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 0.0f);
    scroller->scrollDirection = SR::ScrollDirection::Horizontal;
    scroller->SetCurPosition(3.0f);
    Wheel({-50, 0});  // horizontal: x when it is the larger part
    // Horizontal uses x with its own sign: -50 / 200 * 2 = -0.5.
    EXPECT_FLOAT_EQ(scroller->CurPosition(), 2.5f);
}

TEST_F(SorvyScrollRectTest, TheScrollbarFollowsWithoutNotifyingAndDrivesThePosition) {
    auto barGo = Engine::GameObject::Create("Bar");
    auto bar = barGo->AddComponent<Engine::UI::Scrollbar>();
    int barNotices = 0;
    bar->onValueChanged().AddListener([&](float) { ++barNotices; });
    auto go = Engine::GameObject::Create("Other");
    go->AddComponent<Engine::RectTransform>()->SetSizeDelta({100, 100});
    auto other = go->AddComponent<SorvyScrollRect>();
    other->viewport = go->GetComponent<Engine::RectTransform>();
    other->scrollbar = bar;
    other->SetTotalCount(5);
    std::vector<float> heard;
    other->OnValueChanged([&](float p) { heard.push_back(p); });
    // The bar can drive the rect once this frame has run, so it has to come before the SetValue
    // call below.
    Frames(1);  // start: the rect listens to its scrollbar
    other->SetCurPosition(2.0f);
    // The bar's value is the position divided by the last index: 2 / 4 = 0.5.
    EXPECT_FLOAT_EQ(bar->value(), 0.5f);
    int listenerCallsBefore = barNotices;
    // Moves the bar to 0.25 without notifying its listeners. If it did notify them, the rect would
    // be called back by its own write.
    other->SetCurPosition(1.0f);
    EXPECT_EQ(barNotices, listenerCallsBefore) << "the rect's own writes are silent";
    heard.clear();
    // The other direction multiplies by the last index: 0.75 * 4 = 3. The position callback is
    // heard exactly once, so the change does not echo back from the bar.
    bar->SetValue(0.75f);
    EXPECT_FLOAT_EQ(other->CurPosition(), 3.0f);
    EXPECT_EQ(heard, std::vector<float>{3.0f});
    // Past the ends the value is clamped; one item counts against 0.0001.
    other->SetCurPosition(6.0f);
    EXPECT_FLOAT_EQ(bar->value(), 1.0f);
    other->SetTotalCount(1);
    other->SetCurPosition(0.0f);
    EXPECT_FLOAT_EQ(bar->value(), 0.0f);
}

TEST_F(SorvyScrollRectTest, NothingToScrollKeepsThePositionAtZero) {
    scroller->SetTotalCount(0);
    // Drag, release and wheel each go through the position arithmetic with a count of 0, and none
    // may move the position or leave a remainder.
    DragUp(150.0f);
    Release();
    Wheel({0, -80});
    Frames(30);
    EXPECT_EQ(scroller->CurPosition(), 0.0f);
    // Announcements are allowed here, but they may carry no index other than 0.
    for (int s : selections) EXPECT_EQ(s, 0);
}

TEST_F(SorvyScrollRectTest, AZeroSizeViewportIgnoresDragAndWheel) {
    auto empty = Engine::GameObject::Create("Empty");
    auto rect = empty->AddComponent<Engine::RectTransform>();
    rect->SetSizeDelta({0, 0});
    // Just the viewport is replaced. The scroll area keeps its 200 x 200 image, so pointer events
    // still reach the rect, and the step that would divide by the viewport's size is the one
    // tested.
    scroller->viewport = rect;
    scroller->SetCurPosition(3.0f);
    writes = 0;
    DragUp(150.0f);
    Wheel({0, 30});
    Release();
    Frames(5);
    // 3.0 is already a whole index, so a snap on release would not change it either.
    EXPECT_EQ(scroller->CurPosition(), 3.0f);
}

TEST_F(SorvyScrollRectTest, InputThatIsNotFiniteOrOutOfOrderLeavesEveryValueFinite) {
    auto barGo = Engine::GameObject::Create("Bar");
    scroller->scrollbar = barGo->AddComponent<Engine::UI::Scrollbar>();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The step's name goes into the failure message, since the same checks run many times for each
    // movement type. Position, velocity and bar value are checked together because one bad number
    // could spread from any of them to the others.
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(std::isfinite(scroller->CurPosition()));
        EXPECT_TRUE(std::isfinite(scroller->Velocity()));
        EXPECT_TRUE(std::isfinite(scroller->scrollbar->value()));
    };
    for (MovementType type : {MovementType::Elastic, MovementType::Clamped, MovementType::Unrestricted}) {
        scroller->movementType = type;
        // Resets the position for each movement type, so the checks do not depend on where the
        // previous round ended.
        scroller->SetCurPosition(4.0f);
        // Drag events with no begin.
        Engine::PointerEventData e;
        e.position = kCentre + Engine::Vector2(0, 90);
        // Called directly on the rect, past the event system. Without a begin there is no start
        // point to measure from, so both calls leave the position at exactly 4.
        scroller->OnDrag(e);
        scroller->OnEndDrag(e);
        EXPECT_EQ(scroller->CurPosition(), 4.0f);
        check("drag without begin");
        // A drag whose pointer leaves for positions that are not numbers.
        Mouse(kCentre, true);
        // Passes the drag threshold first, so the bad positions arrive in a drag that is really
        // under way.
        Mouse(kCentre + Engine::Vector2(0, 20));
        for (Engine::Vector2 at : {Engine::Vector2(nan, nan), Engine::Vector2(inf, -inf), Engine::Vector2(-inf, nan)})
            Mouse(at);
        check("pointer not finite");
        // The same event object now carries bad values in both position and delta, because
        // dragging and scrolling read different fields.
        e.position = {nan, inf};
        e.delta = {inf, nan};
        scroller->OnDrag(e);
        scroller->OnScroll(e);
        check("events not finite");
        Release();
        // These values are finite, but later arithmetic can overflow: doubling the largest float
        // gives infinity. Both signs are used, and the second call fills both axes with equal
        // sizes.
        for (float wheel : {1e30f, -1e30f, std::numeric_limits<float>::max()}) {
            Wheel({0, wheel});
            Wheel({wheel, -wheel});
            Frames(3);
            check("huge wheel");
        }
        // A long wait of up to 2000 frames, or 50 s, gives the return from a far position time to
        // run before the last check.
        Settle(2000);
        check("settled");
    }
}

TEST(SorvyScrollEasing, CurvesFollowTheirTable) {
    // Covers the values 0 to 30 of the enumeration. Each curve has to start at 0 and end at 1, or
    // a scroll would jump at its start or miss its target.
    for (int i = 0; i <= 30; ++i) {
        SCOPED_TRACE(i);
        const auto& f = Easing::Get(static_cast<Ease>(i));
        EXPECT_NEAR(f(0.0f), 0.0f, 1e-5f);
        EXPECT_NEAR(f(1.0f), 1.0f, 1e-5f);
    }
    struct Case {
        Ease ease;
        float t;
        float expected;
    };
    // One or more sample points per curve, several on the second half of an InOut curve, where
    // another formula applies. InOutBounce at 0.75, for example, is half of OutBounce at 0.5 plus
    // 0.5: 0.71875 / 2 + 0.5 = 0.859375. The Back and Elastic rows go below 0 or above 1, so
    // results must not be clamped.
    const Case cases[] = {
        {Ease::OutBounce, 0.5f, 0.71875f},
        {static_cast<Ease>(2), 0.5f, 0.28125f},  // InBounce is 2
        {Ease::InOutQuad, 0.25f, 0.125f},
        {Ease::InOutQuad, 0.75f, 0.875f},
        {Ease::OutQuart, 0.5f, 0.9375f},
        {Ease::InOutQuart, 0.75f, 0.96875f},
        {Ease::InOutCubic, 0.5f, 0.5f},
        {Ease::InOutCubic, 0.25f, 0.0625f},
        {Ease::InQuint, 0.5f, 0.03125f},
        {Ease::InSine, 0.5f, 0.2928932f},
        {Ease::OutSine, 0.5f, 0.7071068f},
        {Ease::InOutSine, 0.25f, 0.1464466f},
        {Ease::InCirc, 0.6f, 0.2f},
        {Ease::OutCirc, 0.4f, 0.8f},
        {Ease::InOutCirc, 0.75f, 0.9330127f},
        {Ease::InExpo, 0.5f, 0.03125f},
        {Ease::OutExpo, 0.5f, 0.96875f},
        {Ease::InOutExpo, 0.25f, 0.015625f},
        {Ease::InBack, 0.5f, -0.375f},
        {Ease::OutBack, 0.5f, 1.375f},
        {Ease::InOutBack, 0.25f, -0.1875f},
        {Ease::InElastic, 0.5f, -0.0220971f},
        {Ease::OutElastic, 0.5f, 1.0220971f},
        {Ease::OutBounce, 0.95f, 0.973f},
        {Ease::InOutBounce, 0.75f, 0.859375f},
        {static_cast<Ease>(99), 0.3f, 0.3f},  // unknown: Linear
        {static_cast<Ease>(-1), 0.7f, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ease));
        // Several expected values are rounded to seven decimals and the curves work in float,
        // hence a tolerance instead of an exact comparison.
        EXPECT_NEAR(Easing::Get(c.ease)(c.t), c.expected, 2e-5f);
    }
}

} // namespace
