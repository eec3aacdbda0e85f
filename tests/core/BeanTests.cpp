// The bean model: lifecycle with synchronous and asynchronous initialisation, children,
// pause, timers, the once-per-frame rule and behaviours.

#include "EntityTestSupport.h"

#include <gmock/gmock.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Legacy/BeanFramework/Bean.h"
#include "core/Legacy/BeanFramework/BeanIoc.h"
#include "core/Patterns/Behavior.h"
#include "runtime/Exception.h"

namespace {

using ModuleRuntime::Legacy::BeanFramework::Bean;
using ModuleRuntime::Legacy::BeanFramework::BeanIoc;
using ModuleRuntime::Legacy::BeanFramework::BeanTaskState;
using ModuleRuntime::Legacy::BeanFramework::IBean;
using ModuleRuntime::Patterns::Behavior;
using ModuleRuntime::Patterns::IBehavior;
using Engine::LogType;
using System::Threading::Tasks::Task;
using System::Threading::Tasks::TaskCompletionSource;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Drives beans frame by frame and checks which hooks run, in which update and with what times. The
// probe counts its hooks and forwards some of them to optional functions, through which a test
// injects errors, pending tasks or changes to the tree at an exact point. Tests usually tick just
// the root, since a parent's Update walks its children, and a new frame must begin before each
// tick because a running bean refuses a second update in the same one. Asynchronous initialisation
// is held back by a TaskCompletionSource that the test completes itself. Logged errors are read
// back through the fixture.
class ProbeBean : public Bean {
public:
    explicit ProbeBean(std::string name = "probe") : _name(std::move(name)) {}

    std::string BeanName() const override { return _name; }
    bool IsProtectUpdateInPause() const override { return protectInPause; }

    // When set, the bean keeps receiving Update and FixedUpdate while its parent is paused.
    bool protectInPause = false;
    // When false, the bean is initialised but does not start by itself, which gives tests an idle
    // bean.
    bool autoRun = true;
    int inits = 0, runs = 0, leaves = 0, shutdowns = 0, clears = 0, fixedUpdates = 0, unpausedUpdates = 0;
    std::vector<float> updates, lateUpdates;
    std::vector<int> finishedTimers;
    // While empty, the base initialisation is used, and that one completes within Init.
    std::function<Task<>()> initAsync;
    std::function<void(ProbeBean&)> onUpdate, onRun;
    std::function<void(ProbeBean&, int)> onTimer;

    using Bean::_beans;
    using Bean::timers;

protected:
    void OnInit() override { ++inits; }
    Task<> OnInitAsync() override { return initAsync ? initAsync() : Bean::OnInitAsync(); }
    void OnUpdate(float elapse, float) override {
        // The time is recorded before the injected function runs, so an update that throws still
        // leaves its entry.
        updates.push_back(elapse);
        if (onUpdate) onUpdate(*this);
    }
    // Tests use this count to see whether a walk reached the bean, without depending on the pause
    // or on recorded times.
    void OnUpdateWithOutPauseCtrl(float, float) override { ++unpausedUpdates; }
    void OnLateUpdate(float elapse, float) override { lateUpdates.push_back(elapse); }
    void OnFixedUpdate() override { ++fixedUpdates; }
    void OnRun() override {
        // Counted before onRun, so a run that throws counts too: one failure and one successful
        // retry give 2.
        ++runs;
        if (onRun) onRun(*this);
    }
    void OnLeaveAttempt() override { ++leaves; }
    void OnShutDown() override { ++shutdowns; }
    void OnClear() override { ++clears; }
    bool OnCheckAutoRun() override { return autoRun; }
    void OnTimerFinish(int index, BeanTaskState&) override {
        finishedTimers.push_back(index);
        if (onTimer) onTimer(*this, index);
    }

private:
    std::string _name;
};

std::shared_ptr<ProbeBean> MakeBean(std::string name) { return std::make_shared<ProbeBean>(std::move(name)); }

class BeanTest : public EntityTests::EntityTest {
protected:
    // Update in a new engine frame.
    static void Tick(const std::shared_ptr<Bean>& bean, float seconds = 0.1f) {
        // The frame has to advance first; a second tick of a running bean would otherwise throw.
        NextFrame();
        // Both time arguments get the same value, so ordinary and real-time timers advance alike
        // under Tick.
        bean->Update(seconds, seconds, nullptr);
    }
    // A bean whose asynchronous initialisation waits for `gate`.
    static std::shared_ptr<ProbeBean> Waiting(std::string name, std::shared_ptr<TaskCompletionSource<>> gate) {
        auto bean = MakeBean(std::move(name));
        // The lambda owns a share of the gate and returns the same task on each call, so the test
        // can complete it after Init has returned.
        bean->initAsync = [gate]() { return gate->Task(); };
        return bean;
    }
};

// --- lifecycle ---------------------------------------------------------------------------

TEST_F(BeanTest, ImmediateInitialisationWithoutChildrenRunsWithinInit) {
    auto bean = MakeBean("b");
    EXPECT_FALSE(bean->ValidateInitialization());
    EXPECT_THAT(Texts(LogType::Error), ElementsAre("b is not all initialized"));
    // With no children and a task that is already finished, Init goes all the way to OnRun without
    // needing an Update.
    bean->Init();
    EXPECT_TRUE(bean->StartInitialized());
    EXPECT_TRUE(bean->IsSelfInitialized());
    EXPECT_TRUE(bean->IsAllInitialized());
    EXPECT_TRUE(bean->IsActivated());
    EXPECT_EQ(bean->runs, 1);
    EXPECT_EQ(bean->TimerCount(), 3);
    EXPECT_TRUE(bean->ValidateInitialization());
    // A repeated Init is ignored until Clear, so OnInit is not called twice.
    bean->Init();  // once only
    EXPECT_EQ(bean->inits, 1);
}

TEST_F(BeanTest, ParentWaitsForAChildStillInitialisingThenRunsAFrameLater) {
    auto gate = std::make_shared<TaskCompletionSource<>>();
    auto parent = MakeBean("parent");
    auto child = Waiting("child", gate);
    parent->AddBean(child);
    parent->Init();
    EXPECT_EQ(child->inits, 1);
    EXPECT_TRUE(parent->IsSelfInitialized());
    EXPECT_FALSE(parent->IsAllInitialized());
    EXPECT_FALSE(child->IsSelfInitialized());

    Tick(parent);
    EXPECT_FALSE(parent->IsAllInitialized());
    // The child's completion runs inside this call, so the child is active before any further
    // tick.
    gate->SetResult();
    EXPECT_TRUE(child->IsActivated());  // its own completion runs it
    // This update finds the child ready and marks the parent as fully initialised, but does not
    // run it yet.
    Tick(parent);
    EXPECT_TRUE(parent->IsAllInitialized());
    EXPECT_FALSE(parent->IsActivated());
    // This update runs the parent. It does not reach OnUpdate, so the list of times is still
    // empty.
    Tick(parent);
    EXPECT_TRUE(parent->IsActivated());
    EXPECT_EQ(parent->runs, 1);
    EXPECT_TRUE(parent->updates.empty());
    // The first OnUpdate gets just this frame's 0.25; the time spent waiting for the child is not
    // added.
    Tick(parent, 0.25f);
    EXPECT_THAT(parent->updates, ElementsAre(0.25f));
}

TEST_F(BeanTest, ClearDuringAPendingInitialisationMakesItsCompletionDoNothing) {
    auto first = std::make_shared<TaskCompletionSource<>>();
    auto second = std::make_shared<TaskCompletionSource<>>();
    auto bean = MakeBean("b");
    bean->initAsync = [first]() { return first->Task(); };
    bean->Init();
    // Taken before Clear, so that it belongs to the initialisation that is about to be abandoned.
    auto token = bean->CancellationToken();
    bean->Clear();
    EXPECT_TRUE(token.IsCancellationRequested());

    // Initialised again, waiting for a second gate: the first one's completion is stale.
    bean->initAsync = [second]() { return second->Task(); };
    bean->Init();
    // The bean is initialising again at this moment, so a check for a pending initialisation would
    // not be enough: the completion has to recognise that it belongs to the earlier one.
    first->SetResult();
    EXPECT_FALSE(bean->IsSelfInitialized());
    EXPECT_EQ(bean->runs, 0);

    second->SetResult();
    EXPECT_TRUE(bean->IsSelfInitialized());
    EXPECT_EQ(bean->runs, 1);

    // A stale failure by cancellation is silent.
    auto third = std::make_shared<TaskCompletionSource<>>();
    bean->Clear();
    bean->initAsync = [third]() { return third->Task(); };
    bean->Init();
    bean->Clear();
    // The cancellation arrives after Clear, so it must leave neither a changed state nor a logged
    // error.
    third->SetCanceled();
    EXPECT_FALSE(bean->IsSelfInitialized());
    EXPECT_THAT(Texts(LogType::Error), IsEmpty());
}

TEST_F(BeanTest, ABeanGoneBeforeItsInitialisationEndsIsLeftAlone) {
    auto gate = std::make_shared<TaskCompletionSource<>>();
    std::weak_ptr<ProbeBean> weak;
    {
        // This is the sole owner. The bean expires at the end of the block although the gate is
        // still open, so a pending initialisation must not own its bean.
        auto bean = Waiting("b", gate);
        weak = bean;
        bean->Init();
    }
    EXPECT_TRUE(weak.expired());
    gate->SetResult();
    EXPECT_THAT(Texts(LogType::Error), IsEmpty());
}

TEST_F(BeanTest, FailedInitialisationsAreLogged) {
    auto bean = MakeBean("b");
    // This lambda is not a coroutine, so the exception leaves the call itself and not a returned
    // task. It is logged as an asynchronous failure all the same.
    bean->initAsync = []() -> Task<> { throw std::runtime_error("async boom"); };
    bean->Init();
    EXPECT_FALSE(bean->IsSelfInitialized());
    EXPECT_EQ(CountContaining("bean b InitAsync Error : "), 1);
    EXPECT_EQ(CountContaining("async boom"), 1);

    struct Negative : ProbeBean {
        // The negative count makes Init fail before it reaches OnInit, which is why inits stays 0.
        int DefaultTimerCount() const override { return -1; }
    };
    auto negative = std::make_shared<Negative>();
    lines.clear();
    negative->Init();
    EXPECT_EQ(CountContaining("Bean init Error : "), 1);
    EXPECT_EQ(negative->inits, 0);
}

TEST_F(BeanTest, RunFailureIsRetriedByTheNextUpdate) {
    auto bean = MakeBean("b");
    int failures = 1;
    bean->onRun = [&](ProbeBean&) {
        // The first call sees 1 and throws; the second sees 0 and succeeds.
        if (failures-- > 0) throw std::runtime_error("run boom");
    };
    bean->Init();
    EXPECT_FALSE(bean->IsActivated());
    EXPECT_EQ(CountContaining("Bean Run Error : run boom"), 1);
    // The bean stayed initialised but not active, so the next update simply tries to run it again.
    Tick(bean);
    EXPECT_TRUE(bean->IsActivated());
    EXPECT_EQ(bean->runs, 2);
}

TEST_F(BeanTest, ManualRunBeforeInitialisationWarnsAndRuns) {
    auto gate = std::make_shared<TaskCompletionSource<>>();
    auto bean = Waiting("b", gate);
    bean->Init();
    // A manual run does not wait for the gate: the bean becomes active and the early start is
    // logged as an error.
    bean->Run();
    EXPECT_TRUE(bean->IsActivated());
    EXPECT_THAT(Texts(LogType::Error),
                ElementsAre("Bean Run Warning : the bean b is called run manually before it's async initialized, "
                            "meanwhile all sub beans will run immediately if they were in initAsync."));
    gate->SetResult();
    EXPECT_EQ(bean->runs, 1);  // already running
}

TEST_F(BeanTest, LeaveFinishShutDownAndClearWithChildren) {
    auto parent = MakeBean("parent");
    auto child = MakeBean("child");
    parent->AddBean(child);
    parent->Init();
    // Having a child moves the parent's start out of Init, even when both are ready at once. This
    // tick finds everything ready and the next one runs the parent.
    Tick(parent);  // everything initialised at once: ready
    Tick(parent);
    ASSERT_TRUE(parent->IsActivated());
    ASSERT_TRUE(child->IsActivated());
    // Five seconds cannot elapse in this test, so the slot is still active when ShutDown has to
    // switch it off.
    parent->SetTimer(5, 0, false);

    parent->LeaveAttempt();
    // The second attempt is ignored, so the leave hooks of parent and child run once.
    parent->LeaveAttempt();
    EXPECT_EQ(parent->leaves, 1);
    EXPECT_EQ(child->leaves, 1);
    EXPECT_TRUE(parent->IsShuttingDown());
    // Finish ends the shutting-down state and marks the bean as ready; ShutDown itself is a
    // separate call.
    parent->Finish();
    EXPECT_TRUE(parent->IsReadyToShutdown());
    EXPECT_FALSE(parent->IsShuttingDown());

    parent->ShutDown();
    EXPECT_FALSE(parent->IsActivated());
    EXPECT_EQ(child->shutdowns, 1);
    EXPECT_FALSE(parent->GetTimerState(0)->isActive);
    EXPECT_EQ(parent->PrintBeanState(), "HasInitialized:True\nIsActivated: False\nIsReadyToShutdownTrue\nIsShuttingDown:False");
    // Not running any more: no automatic run.
    Tick(parent);
    EXPECT_FALSE(parent->IsActivated());

    // Clear reaches the child as well and then leaves the parent with an empty child list.
    parent->Clear();
    EXPECT_EQ(parent->clears, 1);
    EXPECT_EQ(child->clears, 1);
    EXPECT_FALSE(child->StartInitialized());
    EXPECT_EQ(parent->Beans().Count(), 0);
    EXPECT_FALSE(parent->StartInitialized());
    EXPECT_FALSE(parent->IsReadyToShutdown());
    EXPECT_EQ(parent->TimerCount(), 3);  // the array stays
    EXPECT_THAT(Texts(LogType::Error), IsEmpty());

    // A cleared bean starts again.
    parent->Init();
    // The child list is empty now, so the parent runs inside Init this time instead of two ticks
    // later.
    EXPECT_TRUE(parent->IsActivated());
    EXPECT_EQ(parent->runs, 2);
}

TEST_F(BeanTest, ShutDownOfABeanNotRunningOnlyDropsItsFlags) {
    auto parent = MakeBean("parent");
    // The parent stays initialised but idle, while the child starts by itself during its own
    // initialisation.
    parent->autoRun = false;
    auto child = MakeBean("child");
    parent->AddBean(child);
    parent->Init();
    ASSERT_TRUE(child->IsActivated());
    // Since the parent is not running, its shutdown hook is skipped and the call is not passed on,
    // so the child keeps running.
    parent->ShutDown();
    EXPECT_EQ(parent->shutdowns, 0);
    EXPECT_EQ(child->shutdowns, 0);
    EXPECT_TRUE(child->IsActivated());

    auto fresh = MakeBean("fresh");
    // A bean that was never initialised has nothing to undo, so its OnClear is not called.
    fresh->Clear();
    EXPECT_EQ(fresh->clears, 0);
}

TEST_F(BeanTest, AHookMayDropTheBeansLastOwner) {
    // The hook captures the holder by value, so holder and bean keep each other alive until the
    // hook resets the pointer. From then on the test owns nothing, and Init must keep the bean
    // alive until it returns.
    auto owner = std::make_shared<std::shared_ptr<ProbeBean>>(MakeBean("run"));
    (*owner)->onRun = [owner](ProbeBean&) { owner->reset(); };
    (*owner)->Init();  // runs at once, inside Init
    EXPECT_EQ(*owner, nullptr);

    auto updated = std::make_shared<std::shared_ptr<ProbeBean>>(MakeBean("update"));
    (*updated)->Init();
    (*updated)->SetTimer(0.1f, 0, false);
    (*updated)->onTimer = [updated](ProbeBean&, int) { updated->reset(); };
    // A raw pointer adds no owner that would hide an early destruction. It must not be used after
    // Update, so the check looks at the holder instead.
    ProbeBean* raw = updated->get();
    NextFrame();
    raw->Update(0.1f, 0.1f, nullptr);
    EXPECT_EQ(*updated, nullptr);
}

TEST_F(BeanTest, RegisterAndUnRegisterAreNotSupported) {
    auto bean = MakeBean("b");
    EXPECT_THROW(bean->Register(nullptr, false, false), System::NotImplementedException);
    EXPECT_THROW(bean->UnRegister(nullptr, false, false), System::NotImplementedException);
}

TEST_F(BeanTest, DefaultNameAndBeanIoc) {
    auto plain = std::make_shared<BeanIoc<int>>(42);
    EXPECT_EQ(plain->Ioc, 42);
    // The default name is built from the type, whose printed form can vary, so just parts of it
    // are compared.
    EXPECT_THAT(plain->BeanName(), HasSubstr("Bean Name Not Set["));
    EXPECT_THAT(plain->BeanName(), HasSubstr("BeanIoc"));
    EXPECT_EQ(plain->ToString(), plain->BeanName());
}

// --- the frame rule ------------------------------------------------------------------------

TEST_F(BeanTest, SecondUpdateOfARunningBeanInOneFrameThrowsAfterItsChildren) {
    auto parent = MakeBean("parent");
    auto child = MakeBean("child");
    parent->AddBean(child);
    parent->Init();
    Tick(parent);
    Tick(parent);
    ASSERT_TRUE(parent->IsActivated());
    // Update is called directly from here on, because Tick would begin a new frame for each call.
    NextFrame();
    parent->Update(0.1f, 0.1f, nullptr);
    const int childUpdates = child->unpausedUpdates;
    const std::size_t parentUpdates = parent->updates.size();
    try {
        // The child walk comes before the frame check, so the child's count rises by one while the
        // parent's list of times stays the same.
        parent->Update(0.1f, 0.1f, nullptr);
        FAIL() << "no error";
    } catch (const System::InvalidOperationException& e) {
        // Both updates fell into the current frame, so the message names the same number twice.
        const int frame = Engine::Time::frameCount();
        EXPECT_EQ(e.Message(), " Bean parent's Update has been called multiple times this frame, last update frame " +
                                   std::to_string(frame) + ", this frame " + std::to_string(frame));
    }
    EXPECT_EQ(child->unpausedUpdates, childUpdates + 1);  // walked again before the check
    EXPECT_EQ(parent->updates.size(), parentUpdates);

    // Paused, or not running: several updates in one frame are fine.
    parent->SetIsUpdatePause(true);
    // The frame is still the one that just raised; the pause alone lifts the rule.
    EXPECT_NO_THROW(parent->Update(0.1f, 0.1f, nullptr));
    auto idle = MakeBean("idle");
    idle->autoRun = false;
    idle->Init();
    EXPECT_NO_THROW(idle->Update(0.1f, 0.1f, nullptr));
    EXPECT_NO_THROW(idle->Update(0.1f, 0.1f, nullptr));
}

// --- pause ---------------------------------------------------------------------------------

TEST_F(BeanTest, PausedTimeIsPassedOnByTheFirstUnpausedUpdate) {
    auto parent = MakeBean("parent");
    auto plain = MakeBean("plain");
    auto guarded = MakeBean("guarded");
    // This child ignores the parent's pause, while plain has to wait like the parent.
    guarded->protectInPause = true;
    parent->AddBean(plain);
    parent->AddBean(guarded);
    parent->Init();
    Tick(parent);
    Tick(parent);
    ASSERT_TRUE(parent->IsActivated());
    // Longer than the three paused frames together (0.3) and than a single frame (0.1). It can
    // finish in the first unpaused update only if that update brings the saved 0.3 plus its own
    // 0.1.
    parent->SetTimer(0.35f, 0, false);
    // The two ticks above already left entries, so the journals are emptied to count from the
    // pause on.
    parent->updates.clear();
    parent->lateUpdates.clear();
    parent->fixedUpdates = 0;
    plain->updates.clear();
    guarded->updates.clear();

    parent->SetIsUpdatePause(true);
    for (int i = 0; i < 3; ++i) {
        Tick(parent, 0.1f);
        parent->LateUpdate(0.1f, 0.1f, nullptr);
        parent->FixedUpdate(nullptr);
    }
    EXPECT_TRUE(parent->updates.empty());
    EXPECT_TRUE(parent->lateUpdates.empty());
    EXPECT_EQ(parent->fixedUpdates, 0);
    EXPECT_TRUE(plain->updates.empty());
    EXPECT_EQ(plain->fixedUpdates, 0);
    // A protected child gets each frame as it comes, three times 0.1, and nothing is saved up for
    // it.
    EXPECT_EQ(guarded->updates.size(), 3u);  // plain frame times
    EXPECT_FLOAT_EQ(guarded->updates[0], 0.1f);
    EXPECT_EQ(guarded->fixedUpdates, 3);
    // The protection does not extend to LateUpdate, which stays silent for this child too.
    EXPECT_TRUE(guarded->lateUpdates.empty());
    EXPECT_EQ(parent->finishedTimers.size(), 0u);

    parent->SetIsUpdatePause(false);
    Tick(parent, 0.1f);
    ASSERT_EQ(parent->updates.size(), 1u);
    // 0.3 saved and 0.1 new, added up in floats, hence the tolerance.
    EXPECT_NEAR(parent->updates[0], 0.4f, 1e-6);
    ASSERT_EQ(plain->updates.size(), 1u);
    EXPECT_NEAR(plain->updates[0], 0.4f, 1e-6);
    EXPECT_THAT(parent->finishedTimers, ElementsAre(0));  // the timer saw 0.4 too
    // Update has already handed over its 0.4, so the time for LateUpdate must be saved in a way
    // that Update does not use up.
    parent->LateUpdate(0.1f, 0.1f, nullptr);
    ASSERT_EQ(parent->lateUpdates.size(), 1u);
    EXPECT_NEAR(parent->lateUpdates[0], 0.4f, 1e-6);

    Tick(parent, 0.1f);  // the accumulators are empty again
    EXPECT_FLOAT_EQ(parent->updates.back(), 0.1f);
    parent->LateUpdate(0.1f, 0.1f, nullptr);
    EXPECT_FLOAT_EQ(parent->lateUpdates.back(), 0.1f);
}

// --- timers --------------------------------------------------------------------------------

TEST_F(BeanTest, LoopingTimerFinishesOnceAndRestartsFromZero) {
    auto bean = MakeBean("b");
    bean->Init();
    // 1.5 s covers this 1 s timer with 0.5 s to spare. The surplus is dropped: one finish, and the
    // loop restarts at 0 instead of 0.5.
    bean->SetTimer(1, 0, true);
    // A one-shot timer in slot 1, which must end inactive, unlike the looping one.
    bean->SetRealTimer(0.5f, 1, false);
    Tick(bean, 1.5f);
    EXPECT_THAT(bean->finishedTimers, ElementsAre(0, 1));
    auto loop = bean->GetTimerState(0);
    EXPECT_TRUE(loop->isActive);
    EXPECT_FLOAT_EQ(loop->timer, 0);
    EXPECT_FALSE(bean->GetTimerState(1)->isActive);
}

TEST_F(BeanTest, SettingAnIndexPastTheEndGrowsTheArray) {
    struct Case {
        int count, index, length;
    };
    // When the index lies past the end, the lengths fit the larger of twice the old count and
    // index + 1: 3 gives 6, 4 gives 8 and 0 gives 1. Index 2 fits into 3 slots, so nothing grows.
    for (const Case c : {Case{3, 5, 6}, Case{4, 5, 8}, Case{3, 2, 3}, Case{0, 0, 1}}) {
        SCOPED_TRACE(c.count);
        auto bean = MakeBean("b");
        // Has to come before Init, which creates the array with this count.
        bean->SetDefaultTimerCount(c.count);
        bean->Init();
        bean->SetTimer(2, c.index, false);
        EXPECT_EQ(bean->TimerCount(), c.length);
        EXPECT_TRUE(bean->GetTimerState(c.index)->isActive);
    }
}

TEST_F(BeanTest, TimerSlotRules) {
    BeanTaskState slot;
    // A negative duration becomes 0 without a warning, while a duration of exactly 0 warns.
    slot.On(-1, false);
    EXPECT_FLOAT_EQ(slot.duration, 0);
    EXPECT_THAT(Texts(LogType::Warning), IsEmpty());
    slot.On(0, true);
    EXPECT_THAT(Texts(LogType::Warning), ElementsAre("timer duration set is 0, timer will finish in next frame"));

    auto bean = MakeBean("b");
    bean->Init();
    lines.clear();
    bean->ProtectTimer(1, "kept");
    bean->SetTimer(1, 1, false);
    // A negative index is refused with an error, whereas an index past the end would grow the
    // array.
    bean->SetTimer(1, -1, false);
    // Protecting does not grow the array: with 3 slots, index 9 is an error.
    bean->ProtectTimer(9, "x");
    EXPECT_EQ(bean->GetTimerState(-2), nullptr);
    EXPECT_THAT(Texts(LogType::Error),
                ElementsAre("b's timer index 1 is protected, set it again will cause unexpected behavior",
                            "timer index -1 is illegal", "timer index 9 is illegal to protect",
                            "get timer index -2 is illegal"));
    bean->SetRealTimer(1, 1, true);
    // Clears the active, protected and loop flags but leaves useRealTime and protectInfo. A
    // leftover text therefore does not mean that the slot is still protected.
    bean->ResetAllTimers();
    auto reset = bean->GetTimerState(1);
    EXPECT_FALSE(reset->isActive || reset->isProtected || reset->isLoop);
    EXPECT_TRUE(reset->useRealTime);
    EXPECT_EQ(reset->protectInfo, "kept");
}

TEST_F(BeanTest, TimerCallsBeforeInitSeeAnEmptyArray) {
    auto bean = MakeBean("b");
    // There are no slots before Init, so even index 0 is illegal. This call and the ProtectTimer
    // below give the two errors counted later.
    EXPECT_EQ(bean->GetTimerState(0), nullptr);
    bean->ProtectTimer(0, "x");
    bean->ResetAllTimers();
    // Setting a timer works before Init and grows the empty array to index + 1, here 2 slots.
    bean->SetTimer(1, 1, false);
    EXPECT_EQ(bean->TimerCount(), 2);
    EXPECT_EQ(CountContaining("illegal"), 2);
    // Init makes a new array of the default length, so the timer set earlier is lost.
    bean->Init();
    EXPECT_EQ(bean->TimerCount(), 3);
    EXPECT_FALSE(bean->GetTimerState(1)->isActive);
}

TEST_F(BeanTest, FinishHookMayGrowTheArrayUnderTheWalk) {
    auto bean = MakeBean("b");
    bean->Init();
    bean->SetTimer(0.1f, 0, true);
    bean->onTimer = [](ProbeBean& self, int index) {
        if (index == 0) {
            // Several times the array's size: its storage moves while the walk stands on slot 0.
            self.SetTimer(0.05f, 40, false);
            // The two calls grow the array from 3 to 41 and then to 201 slots. A reference into
            // the old storage would dangle after the hook returns.
            self.SetTimer(5, 200, false);
        }
    };
    // The 0.1 s also covers the 0.05 s of slot 40, because the walk goes by the current length.
    // Slot 200 needs 5 s and stays active.
    Tick(bean, 0.1f);
    // The slot made during the walk is reached by the same walk.
    EXPECT_THAT(bean->finishedTimers, ElementsAre(0, 40));
    EXPECT_EQ(bean->TimerCount(), 201);
    EXPECT_TRUE(bean->GetTimerState(0)->isActive);
    EXPECT_TRUE(bean->GetTimerState(200)->isActive);
}

TEST_F(BeanTest, ErrorsOfHooksAreLoggedWithTheirTexts) {
    auto bean = MakeBean("b");
    bean->Init();
    bean->onUpdate = [](ProbeBean&) { throw System::InvalidOperationException("update boom"); };
    bean->onTimer = [](ProbeBean&, int) { throw std::runtime_error("timer boom"); };
    bean->SetTimer(0.1f, 0, false);
    // The two hooks fail independently within one tick: the error of one does not keep the other
    // from running, so each leaves its own message.
    Tick(bean);
    EXPECT_EQ(CountContaining("b timer finish error : "), 1);
    EXPECT_EQ(CountContaining("Error in updating bean b: update boom "), 1);
}

// --- children ------------------------------------------------------------------------------

TEST_F(BeanTest, SafeChangesDuringTheWalkApplyAfterIt) {
    auto parent = MakeBean("parent");
    auto first = MakeBean("first");
    auto late = MakeBean("late");
    parent->AddBean(first);
    parent->Init();
    Tick(parent);
    Tick(parent);
    // Runs in the middle of the parent's walk over its children. The addition is queued, so late
    // joins the list after the walk and gets no update in this tick.
    first->onUpdate = [&](ProbeBean&) { parent->AddBeanSafe(late); };
    Tick(parent);
    EXPECT_EQ(late->unpausedUpdates, 0);
    EXPECT_TRUE(parent->IsParentOf(late));
    first->onUpdate = nullptr;

    // Removed and added back within one frame: still a child.
    parent->RemoveBeanSafe(late);
    // Both requests wait until the next update, and the later one decides: late remains a child.
    parent->AddBeanSafe(late);
    Tick(parent);
    EXPECT_TRUE(parent->IsParentOf(late));
    EXPECT_EQ(late->unpausedUpdates, 0);  // pending again this frame: left out of the walk
    Tick(parent);
    EXPECT_EQ(late->unpausedUpdates, 1);
    parent->AddBeanSafe(first);
    // The reverse order: first is already a child, and the removal that comes last wins.
    parent->RemoveBeanSafe(first);
    Tick(parent);
    EXPECT_FALSE(parent->IsParentOf(first));
}

TEST_F(BeanTest, DirectChangeDuringTheWalkEndsItWithAnError) {
    auto parent = MakeBean("parent");
    auto first = MakeBean("first");
    auto second = MakeBean("second");
    parent->AddBean(first);
    parent->AddBean(second);
    parent->Init();
    Tick(parent);
    // AddBean changes the list at once, under the walk. The walk raises when it goes on after
    // first returns, so second is never reached.
    first->onUpdate = [&](ProbeBean&) { parent->AddBean(MakeBean("direct")); };
    const int secondUpdates = second->unpausedUpdates;
    const std::size_t parentUpdates = parent->updates.size();
    NextFrame();
    EXPECT_THROW(parent->Update(0.1f, 0.1f, nullptr), System::InvalidOperationException);
    EXPECT_EQ(second->unpausedUpdates, secondUpdates);
    EXPECT_EQ(parent->updates.size(), parentUpdates);  // the rest of Update did not run
}

TEST_F(BeanTest, BadChildrenAreRefused) {
    auto parent = MakeBean("parent");
    auto child = MakeBean("child");
    EXPECT_THROW(parent->AddBean(nullptr), System::ArgumentNullException);
    EXPECT_THROW(parent->AddBeanSafe(nullptr), System::ArgumentNullException);
    EXPECT_THROW(parent->AddBean(parent), System::InvalidOperationException);
    parent->AddBean(child);
    // Adding the same child again is ignored without an error, so the count stays 1.
    parent->AddBean(child);
    EXPECT_EQ(parent->Beans().Count(), 1);
    // parent already holds child, so this would close a cycle.
    EXPECT_THROW(child->AddBean(parent), System::InvalidOperationException);
    parent->AddBeans(std::vector<std::shared_ptr<ProbeBean>>{MakeBean("x"), MakeBean("y")});
    EXPECT_EQ(parent->Beans().Count(), 3);
}

TEST_F(BeanTest, ChildInitFailureIsLoggedAndTheWalkGoesOn) {
    struct FailingInit : ProbeBean {
        FailingInit() : ProbeBean("failing") {}
        // Replaces Init itself and not OnInit, so the exception passes the bean's own handling and
        // reaches the parent, which has to log it and go on.
        void Init() override { throw std::runtime_error("init boom"); }
    };
    auto parent = MakeBean("parent");
    parent->autoRun = false;
    // Initialised before it has children, so the two added below get their Init from the walk of
    // the next update.
    parent->Init();
    auto failing = std::make_shared<FailingInit>();
    auto after = MakeBean("after");
    parent->AddBean(failing);
    parent->AddBean(after);
    Tick(parent);
    EXPECT_EQ(CountContaining("parent Error in init this sub bean failing: "), 1);
    EXPECT_EQ(after->inits, 1);
}

// --- behaviours ------------------------------------------------------------------------------

class Walker : public Behavior {};
// Unrelated to Walker, so a Walker stored under this type exists but fails the cast to Runner.
class Runner : public Behavior {};

TEST_F(BeanTest, ASecondBehaviourOfATypeReplacesAndClearsTheFirst) {
    auto owner = MakeBean("owner");
    auto first = std::make_shared<Walker>();
    auto second = std::make_shared<Walker>();
    EXPECT_TRUE(first->HasBehavior());
    // SetBehavior initialises the behaviour at once, although the owner itself has not been
    // initialised.
    owner->SetBehavior<Walker>(first);
    EXPECT_TRUE(first->StartInitialized());
    // The old behaviour is cleared and taken out of the children, so the owner never holds two for
    // one type.
    owner->SetBehavior<Walker>(second);
    EXPECT_FALSE(first->StartInitialized());
    EXPECT_FALSE(owner->IsParentOf(first));
    EXPECT_TRUE(owner->IsParentOf(second));
    EXPECT_EQ(owner->GetBehavior<Walker>(), second);
    // Treating the same object as a replacement would clear the behaviour that is still in use.
    owner->SetBehavior<Walker>(second);  // the same again: kept as it is
    EXPECT_TRUE(second->StartInitialized());
    EXPECT_EQ(owner->Beans().Count(), 1);
}

TEST_F(BeanTest, MissingBehaviourFallsBackOrThrows) {
    auto owner = MakeBean("owner");
    try {
        // Neither a stored behaviour nor a fallback exists yet, so the lookup throws instead of
        // returning null.
        owner->GetBehavior<Runner>();
        FAIL() << "no error";
    } catch (const System::InvalidCastException& e) {
        EXPECT_THAT(e.Message(), HasSubstr("Runner NoBehavior Cast failed, check the instance type"));
    }
    auto fallback = std::make_shared<Runner>();
    owner->SetNoBehaviorCache(fallback);
    EXPECT_EQ(owner->GetBehavior<Runner>(), fallback);
    // The slot is chosen by the template argument, not by the object's own type. It now counts as
    // filled, so the lookup returns null and no longer uses the fallback.
    owner->SetBehavior<Runner>(std::make_shared<Walker>());  // stored, but not a Runner
    EXPECT_EQ(owner->GetBehavior<Runner>(), nullptr);
    EXPECT_THROW(owner->SetBehavior<Runner>(nullptr), System::ArgumentNullException);
}

// --- under an entity ------------------------------------------------------------------------

TEST_F(BeanTest, AnEntityDrivesABeanChild) {
    auto parent = EntityTests::MakeProbe("entity");
    auto bean = MakeBean("bean");
    parent->Init();
    parent->Register(bean, false, false);
    // Three frames leave room for the bean's initialisation, its run and its first updates; the
    // test does not fix which frame does what.
    for (int i = 0; i < 3; ++i) {
        NextFrame();
        parent->Update(0.1f, 0.1f, nullptr);
        parent->LateUpdate(0.1f, 0.1f, nullptr);
    }
    EXPECT_TRUE(bean->IsActivated());
    EXPECT_FALSE(bean->updates.empty());
    EXPECT_FALSE(bean->lateUpdates.empty());
    // Clearing the entity also clears the bean registered with it, which could then be initialised
    // again.
    parent->Clear();
    EXPECT_FALSE(bean->StartInitialized());
    EXPECT_EQ(bean->clears, 1);
}

} // namespace
