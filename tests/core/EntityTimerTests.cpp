/*
 * Checks how timer slots advance in an entity's update, and how delayed, looping and asynchronous
 * calls make use of them. A test arms slots, ticks the entity by chosen amounts of time and
 * compares the finished indexes, the state of the slots and the log. The tests near the end arm or
 * replace slots through the array itself and check that the update still notices them.
 */
#include "EntityTestSupport.h"

#include "runtime/Exception.h"

namespace EntityTests {
namespace {

using Engine::LogType;
using ModuleRuntime::TimerSlots;

// One engine frame with the entity updated from the engine's clock.
void EngineFrame(const std::shared_ptr<Entity>& e) {
    // The step has to come first, as it sets the two deltas read below. Unlike Tick, this passes
    // scaled and unscaled time separately, so the time scale takes effect.
    Engine::Player::Step();
    e->Update(Engine::Time::deltaTime(), Engine::Time::unscaledDeltaTime(), nullptr);
}

TEST_F(EntityTest, TimeScaleZeroHoldsScaledTimersButNotRealOnes) {
    Engine::Player::SetDeterministic(0.1);
    auto e = MakeProbe("e");
    e->Init();
    e->SetTimer(0.25f, 0, false);
    e->SetRealTimer(0.25f, 1, false);
    Engine::Time::SetTimeScale(0);
    // The real timer collects 0.1, 0.2 and 0.3 s and passes 0.25 in the third frame. The scaled
    // one is given 0 each time.
    for (int i = 0; i < 3; ++i) EngineFrame(e);
    EXPECT_EQ(e->finishedTimers, (std::vector<int>{1}));
    EXPECT_TRUE(e->GetTimerState(0)->isActive);
    EXPECT_FLOAT_EQ(e->GetTimerState(0)->timer, 0);

    Engine::Time::SetTimeScale(1);
    for (int i = 0; i < 3; ++i) EngineFrame(e);
    EXPECT_EQ(e->finishedTimers, (std::vector<int>{1, 0}));
}

TEST_F(EntityTest, LoopingSlotFinishesOncePerUpdateAndDropsTheOvershoot) {
    auto e = MakeProbe("e");
    e->Init();
    e->SetTimer(0.5f, 0, true);
    // 1.2 s holds two whole periods of 0.5 s, yet the slot finishes once and starts again from 0.
    Tick(e, 1.2f);
    EXPECT_EQ(e->finishedTimers, (std::vector<int>{0}));
    auto slot = e->GetTimerState(0);
    EXPECT_TRUE(slot->isActive);
    EXPECT_TRUE(slot->isLoop);
    EXPECT_FLOAT_EQ(slot->timer, 0);
    // If any of the overshoot had been kept, for example 0.2 s, these 0.4 s would have finished
    // the slot again.
    Tick(e, 0.4f);
    EXPECT_EQ(e->finishedTimers.size(), 1u);
    // 0.4 + 0.1 s reaches the duration exactly, and reaching it is enough.
    Tick(e, 0.1f);
    EXPECT_EQ(e->finishedTimers.size(), 2u);
}

TEST_F(EntityTest, ZeroDurationWarnsAndFinishesAtTheNextUpdate) {
    auto e = MakeProbe("e");
    e->Init();
    e->SetTimer(0, 0, false);
    EXPECT_EQ(Texts(LogType::Warning), (std::vector<std::string>{"timer duration set is 0, timer will finish in next frame"}));
    e->SetTimer(-1, 1, false);  // negative: 0 without the warning
    EXPECT_EQ(Texts(LogType::Warning).size(), 1u);
    EXPECT_FLOAT_EQ(e->GetTimerState(1)->duration, 0);
    // Even a tick of 0 s finishes both slots, as their time of 0 already equals their duration.
    // They finish in index order.
    Tick(e, 0);
    EXPECT_EQ(e->finishedTimers, (std::vector<int>{0, 1}));
    EXPECT_FALSE(e->GetTimerState(0)->isActive);
}

TEST_F(EntityTest, SlotIndexErrorsAreLoggedAndIgnored) {
    auto e = MakeProbe("e");
    e->Init();
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string line;
    };
    // Index 3 is the first one past the default slots. ProtectTimer refuses it, whereas SetTimer
    // would grow the array, so only a negative index is an error there.
    const Case cases[] = {
        {"set", [&] { e->SetTimer(1, -1, false); }, "timer index -1 is illegal"},
        {"protect", [&] { e->ProtectTimer(3, "x"); }, "timer index 3 is illegal to protect"},
        {"get", [&] { EXPECT_EQ(e->GetTimerState(-2), nullptr); }, "get timer index -2 is illegal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        c.call();
        EXPECT_EQ(Texts(LogType::Error), (std::vector<std::string>{c.line}));
    }
    EXPECT_EQ(e->TimerCount(), 3);

    lines.clear();
    e->ProtectTimer(0, "busy");
    e->SetTimer(1, 0, false);
    EXPECT_EQ(Texts(LogType::Error),
              (std::vector<std::string>{"e's timer index 0 is protected, set it again will cause unexpected behavior"}));
    EXPECT_TRUE(e->GetTimerState(0)->isActive);  // armed all the same
}

TEST_F(EntityTest, FullSlotsRefuseScheduledCallsAndSetTimerGrowsTheArray) {
    auto e = MakeProbe("e");
    e->Init();
    for (int i = 0; i < 3; ++i) e->SetTimer(1, i, false);
    int runs = 0;
    // A scheduled call needs a free slot and does not grow the array as SetTimer does. With all
    // three armed it is dropped, and the 0.5 s tick below runs nothing.
    e->ExecuteDelay([&] { ++runs; }, 0.1f);
    EXPECT_EQ(Texts(LogType::Error), (std::vector<std::string>{"No available timer index found"}));
    Tick(e, 0.5f);
    EXPECT_EQ(runs, 0);

    // Twice the length of 3 is 6, which just covers index 5.
    e->SetTimer(1.0f, 5, false);
    EXPECT_EQ(e->TimerCount(), 6);
    e->SetTimer(1.0f, 6, false);
    EXPECT_EQ(e->TimerCount(), 12);  // twice the length
}

TEST_F(EntityTest, DelayedCallRunsOnceAndItsActionStaysWithTheSlot) {
    auto e = MakeProbe("e");
    e->Init();
    int runs = 0;
    e->ExecuteDelay([&] { ++runs; }, 1);
    e->ExecuteDelay([&] { ++runs; }, 0);  // nothing for delay <= 0
    Tick(e, 0.6f);
    EXPECT_EQ(runs, 0);
    Tick(e, 0.6f);
    EXPECT_EQ(runs, 1);
    Tick(e, 5);
    EXPECT_EQ(runs, 1);

    e->SetTimer(2, 0, false);  // re-arming the slot keeps the earlier call
    // Slot 0 is the one the delayed call took. Its action was not removed when it ran, so the
    // re-armed slot runs it a second time after 2 s.
    Tick(e, 2);
    EXPECT_EQ(runs, 2);
}

TEST_F(EntityTest, LoopingCallRepeatsAndItsFailuresAreLogged) {
    auto e = MakeProbe("e");
    e->Init();
    int runs = 0;
    e->ExecuteLoop(
        [&] {
            if (++runs == 2) throw std::runtime_error("tick failed");
        },
        0.5f);
    // Six ticks make 1.5 s, and the slot finishes on the second, fourth and sixth. The failure in
    // the second run does not keep the third from happening.
    for (int i = 0; i < 6; ++i) Tick(e, 0.25f);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(CountContaining("ExecuteDelayLoop error: tick failed"), 1);

    e->Clear();  // the loop stops with the entity
    // This tick initialises the entity again, and 1 s would be enough to fire a loop that had
    // survived the Clear.
    Tick(e, 1);
    EXPECT_EQ(runs, 3);
}

TEST_F(EntityTest, AsyncLoopStartsTheNextIntervalWhenTheWorkHasEnded) {
    auto e = MakeProbe("e");
    e->Init();
    std::vector<TaskCompletionSource<void>> works;
    // The return type Task<> selects the loop that waits for its work. The void lambda in the test
    // above repeats without waiting.
    e->ExecuteLoop(
        [&]() -> Task<> {
            works.emplace_back();
            return works.back().Task();
        },
        1.0f);
    Tick(e, 1);
    ASSERT_EQ(works.size(), 1u);
    Tick(e, 5);  // the work still runs: no new interval
    EXPECT_EQ(works.size(), 1u);

    works[0].SetException(std::runtime_error("work failed"));
    EXPECT_EQ(CountContaining("ExecuteLoopAsync error: work failed"), 1);
    // The interval counts from the end of the work: the 5 s that passed meanwhile are not
    // credited, and 0.5 + 0.5 s are needed. Failed work is logged and the loop goes on.
    Tick(e, 0.5f);
    EXPECT_EQ(works.size(), 1u);
    Tick(e, 0.5f);
    EXPECT_EQ(works.size(), 2u);

    // Cleared and initialised again while the work runs: the old loop does not come back.
    e->Clear();
    e->Init();
    // The work ends in the entity's new life. Its loop must not arm a slot there, or the three
    // ticks of 1 s would start a third piece of work.
    works[1].SetResult();
    for (int i = 0; i < 3; ++i) Tick(e, 1);
    EXPECT_EQ(works.size(), 2u);
}

// The loop's slot is idle while its work runs; a call that takes a slot meanwhile must get
// another one, or it would fire at the loop's interval and the loop would never run again.
TEST_F(EntityTest, AsyncLoopKeepsItsSlotWhileItsWorkRuns) {
    auto e = MakeProbe("e");
    e->Init();
    std::vector<TaskCompletionSource<void>> works;
    works.reserve(8);
    e->ExecuteLoop(
        [&]() -> Task<> {
            works.emplace_back();
            return works.back().Task();
        },
        1.0f);
    Tick(e, 1);
    ASSERT_EQ(works.size(), 1u);
    EXPECT_FALSE(e->GetTimerState(0)->isActive);
    // Slot 0 is idle but still held by the loop, so the first one on offer is 1.
    EXPECT_EQ(e->GetAvailableTimerIndex(), 1);

    int delayed = 0;
    e->ExecuteDelay([&] { ++delayed; }, 0.5f);
    works[0].SetResult();
    // Both slots advance by 0.5 s: the delayed call in slot 1 is due, and the loop in slot 0,
    // armed again when its work ended, is halfway through its 1 s.
    Tick(e, 0.5f);
    EXPECT_EQ(delayed, 1);
    EXPECT_EQ(works.size(), 1u);
    Tick(e, 0.5f);
    ASSERT_EQ(works.size(), 2u);  // the loop goes on at its own interval
    EXPECT_EQ(delayed, 1);

    // Slots reset while the work runs: the loop no longer holds its slot and leaves it to
    // the call that took it since.
    e->ResetAllTimers();
    e->ExecuteDelay([&] { ++delayed; }, 3.0f);
    EXPECT_EQ(e->GetTimerState(0)->duration, 3.0f);
    works[1].SetResult();
    // Had the old loop taken its slot back, the duration would now be its own 1.0.
    EXPECT_EQ(e->GetTimerState(0)->duration, 3.0f);
    Tick(e, 1);
    Tick(e, 1);
    EXPECT_EQ(delayed, 1);
    Tick(e, 1);
    EXPECT_EQ(delayed, 2);
    EXPECT_EQ(works.size(), 2u);
}

TEST_F(EntityTest, TimerCallbackErrorIsLoggedAndSkipsTheAction) {
    // Replaces the hook that Probe uses to record finished slots with one that fails.
    class Failing : public Probe {
    public:
        using Probe::Probe;

    protected:
        void OnTimerFinish(int, IndexedTimer&) override { throw std::runtime_error("hook failed"); }
    };
    auto e = std::make_shared<Failing>("f");
    e->Init();
    int runs = 0;
    e->ExecuteDelay([&] { ++runs; }, 0.1f);
    Tick(e, 0.2f);
    // The hook runs before the slot's action, so its exception keeps the action from running.
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(CountContaining("f timer finish error : hook failed"), 1);
}

TEST_F(EntityTest, FailedUpdateHookSkipsThatFramesTimersButStillWalksTheChildren) {
    auto parent = MakeProbe("parent");
    auto child = MakeProbe("child");
    parent->Init();
    parent->Register(child, false, false);
    parent->SetTimer(0.15f, 0, false);
    // Fails in the first update only. Probe raises the counter before it calls this, so the first
    // call sees 1.
    parent->onUpdate = [](Probe& self) {
        if (self.updates == 1) throw std::runtime_error("hook failed");
    };
    Tick(parent);
    EXPECT_EQ(CountContaining("Error in updating bean parent: hook failed"), 1);
    EXPECT_FLOAT_EQ(parent->GetTimerState(0)->timer, 0);
    EXPECT_EQ(child->updates, 1);

    // The failed frame added nothing, so the slot stands at 0.1 s after this tick and passes 0.15
    // at the next, with 0.2.
    Tick(parent);
    EXPECT_TRUE(parent->finishedTimers.empty());
    Tick(parent);
    EXPECT_EQ(parent->finishedTimers, (std::vector<int>{0}));
    EXPECT_EQ(child->updates, 3);
}

// Slots a subclass arms through the array itself, also by replacing one, count like any other.
TEST_F(EntityTest, SlotsArmedDirectlyThroughTheArrayAreStepped) {
    class Direct : public Probe {
    public:
        void ArmDirectly() {
            timers[1]->On(0.1f, false);
            auto fresh = std::make_shared<IndexedTimer>();
            fresh->duration = 0.1f;
            fresh->isActive = true;
            timers[2] = fresh;
        }
    };
    auto e = std::make_shared<Direct>();
    e->Init();
    // One update with no slot armed comes first, so arming has to be noticed by an entity that was
    // idle.
    Tick(e);
    e->ArmDirectly();
    Tick(e, 0.05f);
    EXPECT_TRUE(e->finishedTimers.empty());
    Tick(e, 0.05f);
    EXPECT_EQ(e->finishedTimers, (std::vector<int>{1, 2}));
    EXPECT_FALSE(e->GetTimerState(2)->isActive);
}

// The armed count behind an idle entity's update: every way a slot is armed, disarmed, put in
// or taken out keeps it exact, so no armed slot is skipped and an idle one is never stepped.
TEST_F(EntityTest, EveryWayOfArmingASlotIsSeenByTheUpdate) {
    class Direct : public Probe {
    public:
        // Opens the protected slot array to the cases, which change it between two updates.
        TimerSlots& Slots() { return timers; }
    };
    struct Case {
        const char* name;
        std::function<void(Direct&)> change;
        std::vector<int> finished;  // after two ticks of 0.1 s
    };
    const Case cases[] = {
        {"through the handle GetTimerState gives", [](Direct& e) { e.GetTimerState(0)->On(0.1f, false); }, {0}},
        {"by the flag alone", [](Direct& e) {
             e.Slots()[1]->duration = 0.1f;
             e.Slots()[1]->isActive = true;
         }, {1}},
        {"armed then disarmed by the flag", [](Direct& e) {
             e.Slots()[1]->On(0.1f, false);
             e.Slots()[1]->isActive = false;
         }, {}},
        {"armed, then replaced by an idle slot", [](Direct& e) {
             e.Slots()[2]->On(0.1f, false);
             e.Slots()[2] = std::make_shared<IndexedTimer>();
         }, {}},
        {"the same armed slot at two places, one of them replaced", [](Direct& e) {
             // The same slot sits at index 0 and 1. After the first place is replaced it is still
             // armed at the second, so it must be stepped there and finish as 1.
             e.Slots()[0]->On(0.1f, false);
             e.Slots()[1] = e.Slots()[0];
             e.Slots()[0] = std::make_shared<IndexedTimer>();
         }, {1}},
        {"a copy armed in place of the slot", [](Direct& e) {
             // The copy is outside the array, so arming it alone arms nothing in the entity.
             // Assigning it to the slot has to carry the armed state over.
             IndexedTimer copy = *e.Slots()[0];
             copy.On(0.1f, false);
             *e.Slots()[0] = copy;
         }, {0}},
        {"armed by SetTimer past the default slots", [](Direct& e) { e.SetTimer(0.1f, 7, false); }, {7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = std::make_shared<Direct>();
        e->Init();
        Tick(e);
        c.change(*e);
        Tick(e);
        // The slots are not looping, so they finish in the tick before, and this one shows that
        // none finishes twice.
        Tick(e);
        EXPECT_EQ(e->finishedTimers, c.finished);
        // A finished slot has to leave the count as well. Otherwise an idle entity would go on
        // stepping its slots.
        EXPECT_EQ(e->Slots().Armed(), 0);
    }
}

// A slot handle kept past its entity stays usable and counts for nobody.
TEST_F(EntityTest, ASlotOutlivesItsEntity) {
    std::shared_ptr<IndexedTimer> kept;
    {
        auto e = MakeProbe("e");
        e->Init();
        e->SetTimer(1.0f, 0, false);
        kept = e->GetTimerState(0);
    }
    // The entity and its array are gone by now, so switching the slot off and on must not reach
    // for the count it used to belong to.
    kept->Off();
    kept->On(1.0f, true);
    EXPECT_TRUE(kept->isActive);
}

} // namespace
} // namespace EntityTests
