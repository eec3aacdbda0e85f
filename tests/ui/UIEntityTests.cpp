// The pointer-input base: hover, click filters, continuous click, long press, timer slots and
// run-once jobs, driven by pointer events and the deterministic player.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "UiTestSupport.h"
#include "engine/Time.h"
#include "runtime/Task.h"
#include "ui/EntityFramework/UIEntity.h"

using ModuleRuntime::EntityFramework::UIEntity;
using Engine::GameObject;
using Engine::PointerButton;
using Engine::PointerEventData;
using Engine::Ref;
namespace Tasks = System::Threading::Tasks;

namespace {

// Counts the click, hover and timer hooks instead of acting on them, so a test can read back how
// often the base called each one. The using lines lift four base members into the public part so
// that test bodies can call them on the view directly.
class CountingView : public UIEntity {
public:
    CountingView() = default;
    CountingView(const CountingView&) = default;
    int left = 0, right = 0, repeats = 0, longPressing = 0, longClicks = 0, hoverOn = 0, hoverOff = 0;
    int timerFinishes = 0;
    bool throwInRepeat = false;

    using UIEntity::ExecuteDelay;
    using UIEntity::ExecuteOnce;
    using UIEntity::SetTimer;
    using UIEntity::AnyAsync;

protected:
    void OnLeftClick() override { ++left; }
    void OnRightClick() override { ++right; }
    void OnContinuousClick() override {
        ++repeats;
        // The count goes up before the throw, so a failing repeat is still counted and can be
        // matched against the number of logged exceptions.
        if (throwInRepeat) throw std::runtime_error("repeat failed");
    }
    void OnLongPressing() override { ++longPressing; }
    void OnLongPressClick() override { ++longClicks; }
    // The conditional picks one of the two counters as an lvalue, so a single increment serves
    // both directions.
    void OnPointerHover(bool hovered) override { ++(hovered ? hoverOn : hoverOff); }
    void OnTimerFinish(int, ModuleRuntime::IndexedTimer&) override { ++timerFinishes; }
};

PointerEventData At(float x, float y, PointerButton button = PointerButton::Left) {
    PointerEventData e;
    e.position = Engine::Vector2(x, y);
    e.button = button;
    return e;
}

// Holds one live view with listeners on its click and hover signals, so a test can check the
// signal path as well as the virtual hooks. The listeners capture the fixture, not the view, so
// they could still record a late signal after the view is destroyed.
class UIEntityTest : public UiTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        go = GameObject::Create("View");
        view = go->AddComponent<CountingView>();
        view->ClickSignal.AddListener(System::Delegate<void()>([this] { ++clickSignals; }));
        // The vector keeps the order of the on and off signals, which the two hover counters of
        // the view cannot show.
        view->HoverSignal.AddListener(System::Delegate<void(bool, PointerEventData)>(
            [this](bool on, PointerEventData) { hoverSignals.push_back(on); }));
    }
    void TearDown() override {
        // The player is set through a static call and may hold a lambda that refers to locals of a
        // finished test, so it is cleared before the next test can press anything.
        UIEntity::SetClickSoundPlayer(nullptr);
        EngineFixture::TearDown();
    }
    // Frames until the scaled clock reaches `seconds` (frames are 1/64 s).
    static void RunUntilTime(float seconds) {
        // The small tolerance avoids one extra frame when the clock lands a rounding error short
        // of the target. The guard ends the loop if the clock stands still, and a target already
        // passed runs no frame.
        for (int guard = 0; guard < 100000 && Engine::Time::time() < seconds - 1e-6f; ++guard) Engine::Player::Step();
    }
    // Rounds to whole frames: 0.5 s is 32 frames exactly, while 0.1 s is 6.4 and so runs 6 frames,
    // or 0.09375 s. Spans that are not multiples of 1/64 s therefore come out slightly long or
    // short.
    static void RunSeconds(float seconds) { Engine::Player::RunFrames(static_cast<int>(std::lround(seconds * 64))); }

    Ref<GameObject> go;
    Ref<CountingView> view;
    int clickSignals = 0;
    std::vector<bool> hoverSignals;
};

TEST_F(UIEntityTest, DragFilterDropsAClickReleasedAtTheDistanceOrFarther) {
    view->enableDragClick = false;
    // The press is at x 100, so these releases lie 5, 4.9, 0 and NaN away. Five itself is already
    // a drag, and a NaN distance must count as a drag too, although it compares false with every
    // limit.
    struct Case {
        float releaseX;
        bool accepted;
    } cases[] = {{105.0f, false}, {104.9f, true}, {100.0f, true}, {std::numeric_limits<float>::quiet_NaN(), false}};
    float now = 1.0f;
    for (const auto& c : cases) {
        RunUntilTime(now);
        now += 1.0f;  // far past the repeat filter
        const int before = view->left;
        view->OnPointerDown(At(100, 100));
        view->OnPointerUp(At(c.releaseX, 100));
        view->OnPointerClick(At(c.releaseX, 100));
        // Compares with the count before this case, so one wrong case does not make the following
        // ones fail as well.
        EXPECT_EQ(view->left - before, c.accepted ? 1 : 0) << "released at x " << c.releaseX;
    }
}

TEST_F(UIEntityTest, RepeatFilterKeepsTheLastAcceptedClickTime) {
    // 1.0 kept (first of its life), 1.125 dropped, 1.3125 kept (the dropped click moved
    // nothing), 1.5 dropped (0.1875 after the last accepted one).
    struct Case {
        float at;
        // The last gap is 1.625 - 1.3125 = 0.3125 s, long enough again. Had the dropped click at
        // 1.125 moved the time, 1.3125 would be only 0.1875 s later and would be dropped. The
        // times are whole frames, so the clock hits them exactly.
        bool accepted;
    } cases[] = {{1.0f, true}, {1.125f, false}, {1.3125f, true}, {1.5f, false}, {1.625f, true}};
    for (const auto& c : cases) {
        RunUntilTime(c.at);
        const int before = view->left;
        view->OnPointerClick(At(10, 10));
        EXPECT_EQ(view->left - before, c.accepted ? 1 : 0) << "click at " << c.at;
    }
    // The signal follows the filter: five clicks came in and three were accepted, so dropped
    // clicks raise no signal either.
    EXPECT_EQ(clickSignals, 3);
}

TEST_F(UIEntityTest, RightClicksPassEveryFilterAndOtherButtonsDoNothing) {
    view->enableDragClick = false;
    view->OnPointerDown(At(0, 0));
    // Three right clicks in one frame, far from the press at the origin, would fail both the drag
    // and the repeat filter if those applied to this button.
    for (int i = 0; i < 3; ++i) view->OnPointerClick(At(500, 500, PointerButton::Right));
    view->OnPointerClick(At(0, 0, PointerButton::Middle));
    EXPECT_EQ(view->right, 3);
    EXPECT_EQ(view->left, 0);
    // Right clicks leave the last-click time alone: the first left click is still accepted.
    view->OnPointerClick(At(0, 0));
    EXPECT_EQ(view->left, 1);
}

TEST_F(UIEntityTest, ContinuousClickRepeatsFromEachPressOnItsOwnAccumulator) {
    // The repeats are timed by frames while the pointer is down, so the test steps the player and
    // sends no further click events.
    view->enableContinuousClick = true;
    view->continuousClickSpan = 0.1f;
    RunUntilTime(2.0f);
    view->OnPointerClick(At(0, 0));  // a clock time is now the last click
    EXPECT_EQ(view->left, 1);
    view->OnPointerDown(At(0, 0));
    Engine::Player::Step();
    EXPECT_EQ(view->repeats, 0) << "the first repeat waits a full span";
    RunSeconds(0.5f);
    // With the step above, 33 frames or about 0.516 s have passed. That gives five repeats if the
    // remainder of a span is carried over, and four if each repeat restarts from zero and so takes
    // 7 frames. The bounds accept both.
    EXPECT_GE(view->repeats, 4);
    EXPECT_LE(view->repeats, 5);
    view->OnPointerUp(At(0, 0));
    const int held = view->repeats;
    RunSeconds(0.5f);
    EXPECT_EQ(view->repeats, held);
    // A second hold starts from zero again; a throwing hook is logged and the hold goes on.
    view->throwInRepeat = true;
    UiTest::LogCapture log;
    view->OnPointerDown(At(0, 0));
    RunSeconds(0.25f);
    // Sixteen frames hold two spans of 0.1 s and not a third. The second repeat shows that the
    // first exception did not end the hold.
    EXPECT_EQ(view->repeats - held, 2);
    EXPECT_EQ(log.Count(Engine::LogType::Exception, "repeat failed"), 2);
}

TEST_F(UIEntityTest, LongPressFiresOnceAfterTheSpanWhileThePointerStaysNear) {
    view->enableLongPressClick = true;
    // The near check reads the current mouse position from the input, not the press event, so the
    // test must put the mouse where the press happens.
    Engine::Input::SetMousePosition(Engine::Vector3(200, 200, 0));
    view->OnPointerDown(At(200, 200));
    RunSeconds(1.0f);
    // The span must be exceeded, not just reached: 64 frames make exactly 1.0 s and do not fire,
    // and frame 65 does.
    EXPECT_EQ(view->longClicks, 0) << "1.0 s of hold is not past the span";
    EXPECT_GE(view->longPressing, 4);
    Engine::Player::Step();
    EXPECT_EQ(view->longClicks, 1);
    RunSeconds(1.5f);
    EXPECT_EQ(view->longClicks, 1) << "once per press";
    view->OnPointerUp(At(200, 200));
    const int pressing = view->longPressing;
    RunSeconds(0.5f);
    EXPECT_EQ(view->longPressing, pressing);
}

TEST_F(UIEntityTest, LongPressWaitsForThePointerToComeBack) {
    view->enableLongPressClick = true;
    // The mouse is 5 units from the press, which is already too far for the long click. At 201 the
    // distance is 1 and the click may come.
    Engine::Input::SetMousePosition(Engine::Vector3(205, 200, 0));
    view->OnPointerDown(At(200, 200));
    RunSeconds(1.5f);
    EXPECT_EQ(view->longClicks, 0);
    EXPECT_GT(view->longPressing, 0) << "the long-pressing callbacks do not test the distance";
    Engine::Input::SetMousePosition(Engine::Vector3(201, 200, 0));
    Engine::Player::Step();
    // One frame is enough after the return, so the time held while the pointer was away still
    // counts towards the span.
    EXPECT_EQ(view->longClicks, 1);
}

TEST_F(UIEntityTest, DisablingTheViewEndsBothHoldsAndResetsTheSpan) {
    view->enableLongPressClick = view->enableContinuousClick = true;
    view->continuousClickSpan = 0.4f;
    view->resetClickSpan = 0.05f;
    // One press starts both holds, and the view is disabled before a frame has run, so neither had
    // the chance to call a hook.
    view->OnPointerDown(At(0, 0));
    view->SetEnabled(false);
    EXPECT_FLOAT_EQ(view->continuousClickSpan, 0.05f);
    view->SetEnabled(true);
    // Puts the mouse back on the press point, so the missing long click is due to the ended hold
    // and not to the distance check.
    Engine::Input::SetMousePosition(Engine::Vector3(0, 0, 0));
    RunSeconds(2.0f);
    EXPECT_EQ(view->repeats, 0);
    EXPECT_EQ(view->longClicks, 0);
    EXPECT_EQ(view->longPressing, 0);
}

TEST_F(UIEntityTest, HoverComesAfterTheWaitAndExitEndsItOnce) {
    view->OnPointerEnter(At(1, 1));
    RunSeconds(0.1f);
    view->OnPointerExit(At(1, 1));
    RunSeconds(0.5f);
    // The exit came after 6 frames, before the hover wait was over. It still sends its one
    // unhover, though no hover came before it, and the cancelled wait adds nothing in the
    // following 0.5 s.
    EXPECT_EQ(hoverSignals, (std::vector<bool>{false}));
    EXPECT_EQ(view->hoverOn, 0);

    hoverSignals.clear();
    view->OnPointerEnter(At(1, 1));
    view->OnPointerEnter(At(1, 1));  // the first wait ends with an unhover
    RunSeconds(0.25f);
    EXPECT_EQ(hoverSignals, (std::vector<bool>{false, true}));

    // An inactive object ignores enter and exit.
    hoverSignals.clear();
    // The list is emptied before this call, so the check below also covers the deactivation
    // itself, which must send no unhover for the hover still on.
    go->SetActive(false);
    view->OnPointerEnter(At(1, 1));
    view->OnPointerExit(At(1, 1));
    EXPECT_TRUE(hoverSignals.empty());
}

TEST_F(UIEntityTest, DestroyedViewsWaitsAndJobsEndUntouched) {
    auto never = std::make_shared<Tasks::TaskCompletionSource<void>>();
    view->OnPointerEnter(At(1, 1));
    // The job stays pending because its task is completed by hand further down. The lambda shares
    // ownership of the source, so the source lives as long as the job may need it.
    EXPECT_TRUE(view->ExecuteOnce(System::Delegate<Tasks::Task<>()>([never] { return never->Task(); }), false, [] {}));
    EXPECT_TRUE(view->AnyAsync());
    Engine::Object::DestroyImmediate(go);
    // Completing the task after the destruction lets whatever waits on it continue with the view
    // already gone, and the frames below give the hover wait the same chance.
    never->TrySetResult();
    RunSeconds(0.5f);
    EXPECT_TRUE(hoverSignals.empty());
}

TEST_F(UIEntityTest, ClickSoundPlaysOnEveryPressBeforeAnyFilter) {
    std::vector<std::pair<std::string, float>> played;
    UIEntity::SetClickSoundPlayer([&](const std::string& group, float volume) { played.emplace_back(group, volume); });
    view->enableDragClick = false;
    view->OnPointerDown(At(0, 0));
    // This click is 50 units from the press, so the drag filter drops it. The sound belongs to the
    // press, which is why two presses give two entries while the left count stays at zero.
    view->OnPointerClick(At(50, 0));
    view->OnPointerDown(At(0, 0));
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0], (std::pair<std::string, float>{"BtnClick", 1.0f}));
    EXPECT_EQ(view->left, 0);
}

TEST_F(UIEntityTest, TimerSlotsGrowRefuseBadIndexesAndReportFullArrays) {
    UiTest::LogCapture log;
    EXPECT_EQ(view->TimerCount(), 3);
    // Using index 7 grows the three slots to 8, just enough to hold it. A negative index and a
    // read past the end are logged instead and add no slot.
    view->SetTimer(0.5f, 7, false);
    EXPECT_EQ(view->TimerCount(), 8);
    view->SetTimer(0.5f, -1, false);
    EXPECT_EQ(log.Count(Engine::LogType::Error, "timer index -1 is illegal"), 1);
    EXPECT_EQ(view->GetTimerState(20), nullptr);
    EXPECT_EQ(log.Count(Engine::LogType::Error, "get timer index 20 is illegal"), 1);
    RunSeconds(0.5f);
    // The timer in slot 7 is the only one running, and 32 frames reach its 0.5 s exactly, so the
    // finish hook has run once.
    EXPECT_EQ(view->timerFinishes, 1);

    int delayed = 0;
    view->ExecuteDelay([&] { ++delayed; }, 0.0f);
    // Fills the eight slots with timers far longer than the test, so the next delayed call finds
    // none free. No frame runs between the zero delay call above and this loop.
    for (int i = 0; i < 8; ++i) view->SetTimer(10.0f, i, false);
    view->ExecuteDelay([&] { ++delayed; }, 0.1f);
    EXPECT_EQ(log.Count(Engine::LogType::Error, "No available timer index found"), 1);
    RunSeconds(0.5f);
    EXPECT_EQ(delayed, 0);
}

TEST_F(UIEntityTest, RunOnceJobsHonourAutoReleaseAndCancellationFinishesThem) {
    int runs = 0;
    // The yield keeps the first run unfinished while the second call is made. The delegate is kept
    // in a variable because the same delegate is what marks the calls as one job.
    System::Delegate<Tasks::Task<>()> job([&]() -> Tasks::Task<> {
        ++runs;
        co_await Tasks::Yield();
    });
    EXPECT_TRUE(view->ExecuteOnce(job, false, nullptr));
    EXPECT_TRUE(view->ExecuteOnce(job, false, nullptr)) << "running: not started again";
    Engine::Player::RunFrames(2);
    EXPECT_EQ(runs, 1);
    // Without auto-release the finished job stays known, so asking again returns false and does
    // not run it.
    EXPECT_FALSE(view->ExecuteOnce(job, false, nullptr));

    int released = 0;
    // This job ends without suspending, so with auto-release it is already forgotten when the
    // second call comes, and both calls run it within one frame.
    System::Delegate<Tasks::Task<>()> again([&]() -> Tasks::Task<> {
        ++released;
        co_return;
    });
    EXPECT_TRUE(view->ExecuteOnce(again, true, nullptr));
    EXPECT_TRUE(view->ExecuteOnce(again, true, nullptr));
    EXPECT_EQ(released, 2);

    // A job that ends cancelled counts as finished: an auto-release key runs again.
    int cancelled = 0;
    System::Delegate<Tasks::Task<>()> cancels([&]() -> Tasks::Task<> {
        ++cancelled;
        throw System::OperationCanceledException();
        // Not reached, but its presence makes the lambda a coroutine, so the exception ends up in
        // the returned task instead of leaving the call itself.
        co_return;
    });
    EXPECT_TRUE(view->ExecuteOnce(cancels, true, nullptr));
    EXPECT_FALSE(view->AnyAsync());
    EXPECT_TRUE(view->ExecuteOnce(cancels, true, nullptr));
    EXPECT_EQ(cancelled, 2);
}

TEST_F(UIEntityTest, BadPointerInputNeverCrashesOrPoisonsTheState) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    view->enableDragClick = false;
    view->enableLongPressClick = true;
    view->OnPointerUp(At(0, 0));  // a release without a press
    view->OnPointerClick(At(nan, nan));
    view->OnPointerDown(At(nan, inf));
    // With a NaN press and a NaN mouse the distance is NaN too, which must not pass as near, so
    // 1.5 s of holding gives no long click.
    Engine::Input::SetMousePosition(Engine::Vector3(nan, nan, 0));
    RunSeconds(1.5f);
    EXPECT_EQ(view->longClicks, 0);
    view->OnPointerClick(At(-1e30f, 1e30f));
    // Covers both bad clicks above: the NaN one without a press, and the one very far away from a
    // press at NaN.
    EXPECT_EQ(view->left, 0);
    view->OnPointerUp(At(0, 0));
    // Moves the clock well on, so the repeat filter cannot be what decides the last click.
    RunUntilTime(4.0f);
    view->OnPointerDown(At(3, 3));
    view->OnPointerClick(At(3, 3));
    EXPECT_EQ(view->left, 1) << "a sound press after the bad ones still clicks";
}

} // namespace
