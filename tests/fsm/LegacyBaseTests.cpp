// The legacy machine base: pending transitions, exit time, activation, delayed finish and
// the failures of a transition attempt.

#include <map>

#include "LegacyFsmTestSupport.h"

namespace LegacyFsmTests {
namespace {

using ModuleRuntime::Legacy::Fsm::Base::IState;
using ModuleRuntime::Legacy::Fsm::Base::StateMachineBase;

// Runs a small keyed machine through its transitions and checks the order of leaving, releasing
// and starting states. The tests fill the machine's state map, start it in A, request another key
// and advance time with Tick. Recording states write their hooks to a shared journal, which shows
// what happened to the old state even when the transition itself fails.
enum class EKey { None, A, B, C };
BOOST_DESCRIBE_ENUM(EKey, None, A, B, C)

// Hands out the states it was given; a key it has none for gives null.
class KeyMachine : public StateMachineBase<EKey, IState> {
public:
    std::string BeanName() const override { return "KeyMachine"; }
    // The map owns the states and is filled by the tests. A key left out, such as C, makes the
    // lookup give null and the transition fail.
    std::map<EKey, std::shared_ptr<IState>> states;
    // With false, Init leaves the machine inactive until Run is called. It must be changed before
    // Init to have that effect.
    bool autoRun = true;

protected:
    bool OnCheckAutoRun() override { return autoRun; }
    std::shared_ptr<IState> GetStateInstance(const EKey& key) override {
        auto it = states.find(key);
        return it == states.end() ? nullptr : it->second;
    }
    // Clears the state but leaves it in the map, so a later transition to the same key gets the
    // same object again.
    void ReleaseLeavingState(const std::shared_ptr<IState>& state) override { state->Clear(); }
};

// Adds no behaviour; it exists as a distinct type, so that a state can be written for a machine
// that KeyMachine is not.
class OtherMachine : public KeyMachine {};

class LegacyBaseTest : public LegacyFsmTest {
protected:
    void SetUp() override {
        // Runs first because Make passes the base fixture's journal on to the states.
        LegacyFsmTest::SetUp();
        machine = std::make_shared<KeyMachine>();
        a = Make("A", EKey::A);
        b = Make("B", EKey::B);
    }
    std::shared_ptr<Rec<KeyMachine>> Make(const std::string& tag, EKey key) {
        auto state = std::make_shared<Rec<KeyMachine>>(tag, journal);
        machine->states[key] = state;
        return state;
    }
    // Initialised and running in A.
    void StartInA() {
        machine->Init();
        machine->StartTransition(EKey::A, false);
        // A fatal check in a helper ends the helper alone; the calling test goes on and reports
        // its own failures as well.
        ASSERT_EQ(machine->CurrentState(), a);
    }

    std::shared_ptr<KeyMachine> machine;
    std::shared_ptr<Rec<KeyMachine>> a, b;
};

TEST_F(LegacyBaseTest, ExitTimeWaitsForTheCurrentStateToFinish) {
    StartInA();
    // The true asks for exit time: A is told to leave at once, but stays current until it is
    // finished.
    machine->StartTransition(EKey::B, true);
    EXPECT_TRUE(Journaled("A.Leave"));
    for (int i = 0; i < 3; ++i) Tick(machine, 0.5f);
    EXPECT_TRUE(machine->IsInTransition());
    EXPECT_TRUE(machine->CurrentTransitionHasExitTime());
    EXPECT_EQ(machine->CurrentState(), a);
    // Three updates of 0.5 give 1.5, so time in A keeps counting while the transition waits.
    EXPECT_FLOAT_EQ(machine->CurrentStateTime(), 1.5f);
    EXPECT_EQ(Times("A.Leave"), 1) << "a state already leaving is not asked again";

    a->Finish();
    // Finish just marks the state as ready; the switch to B takes place in this update.
    Tick(machine);
    EXPECT_EQ(machine->CurrentState(), b);
    EXPECT_FALSE(machine->IsInTransition());
    EXPECT_EQ(machine->PreviousState(), EKey::A);
    EXPECT_EQ(machine->CurrentStateName(), "B");
}

TEST_F(LegacyBaseTest, WithoutExitTimeSwitchesInTheSameCall) {
    StartInA();
    // No update runs between the request and the checks, so A is shut down, cleared and replaced
    // by B within this call.
    machine->StartTransition(EKey::B, false);
    EXPECT_EQ(machine->CurrentState(), b);
    EXPECT_FALSE(machine->IsInTransition());
    EXPECT_TRUE(Journaled("A.ShutDown"));
    EXPECT_TRUE(Journaled("A.Clear"));
    EXPECT_TRUE(Journaled("B.Run"));
    EXPECT_FLOAT_EQ(machine->CurrentStateTime(), 0);
}

TEST_F(LegacyBaseTest, BeforeRunATransitionWaitsAndIsTriedAfter) {
    machine->autoRun = false;
    machine->Init();
    EXPECT_EQ(machine->CurrentStateName(), "Fsm not activated");
    // The request is kept, not refused, although the machine is not running yet.
    machine->StartTransition(EKey::A, false);
    EXPECT_TRUE(machine->IsInTransition());
    EXPECT_EQ(machine->CurrentState(), nullptr);
    EXPECT_TRUE(machine->CurrentStateFinished()) << "no current state counts as finished";

    machine->Run();
    EXPECT_EQ(machine->CurrentState(), nullptr) << "tried at the next update, not at run";
    Tick(machine);
    EXPECT_EQ(machine->CurrentState(), a);
    EXPECT_EQ(machine->CurrentStateName(), "A");
}

TEST_F(LegacyBaseTest, DelayFinishFinishesAfterScaledTimeAndGuardsItsSlot) {
    a->delayOnRun = 2.0f;
    StartInA();
    // Three updates add up to 1.5, short of the delay of 2.0; the fourth reaches it exactly, and
    // that is enough to finish.
    for (int i = 0; i < 3; ++i) Tick(machine, 0.5f);
    EXPECT_FALSE(a->IsReadyToShutdown());
    Tick(machine, 0.5f);
    EXPECT_TRUE(a->IsReadyToShutdown());
    // The first delay logged no error, so the message looked for below comes from the two requests
    // that follow on slot 0.
    EXPECT_TRUE(errors.empty());

    a->DelayFinish(1.0f);
    a->DelayFinish(1.0f);
    EXPECT_TRUE(Logged("timer index 0 is protected"));
}

TEST_F(LegacyBaseTest, DelayFinishOnAnotherSlot) {
    StartInA();
    // The second argument picks the timer slot. Two updates of 0.1 then reach the delay of 0.2.
    a->DelayFinish(0.2f, 2);
    EXPECT_EQ(a->UniqueFinishTimerIndex(), 2);
    Tick(machine, 0.1f);
    EXPECT_FALSE(a->IsReadyToShutdown());
    Tick(machine, 0.1f);
    EXPECT_TRUE(a->IsReadyToShutdown());
}

TEST_F(LegacyBaseTest, AMissingInstanceFailsAfterTheOldStateWasLeft) {
    StartInA();
    try {
        machine->StartTransition(EKey::C, false);
        FAIL() << "no instance for C";
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "KeyMachine Can't transit from A state to C");
    }
    // The failure is not rolled back: A is already shut down, the key says C and there is no
    // current state. Code that catches the exception cannot count on A still running.
    EXPECT_FALSE(machine->IsInTransition());
    EXPECT_EQ(machine->PreviousState(), EKey::A);
    EXPECT_EQ(machine->CurrentStateKey(), EKey::C);
    EXPECT_EQ(machine->CurrentState(), nullptr);
    EXPECT_TRUE(Journaled("A.ShutDown"));
}

TEST_F(LegacyBaseTest, AStateOfAnotherMachineTypeIsRefused) {
    // OtherMachine derives from KeyMachine, not the other way round, so a KeyMachine does not
    // satisfy a state that asks for an OtherMachine.
    auto foreign = std::make_shared<Rec<OtherMachine>>("F", journal);
    machine->states[EKey::C] = foreign;
    StartInA();
    try {
        machine->StartTransition(EKey::C, false);
        FAIL() << "the state works for OtherMachine";
    } catch (const System::InvalidOperationException& e) {
        // The machine's part of the text is its BeanName, while the required type is printed by
        // its full name.
        EXPECT_EQ(e.Message(), System::String::Format("State F is init by fsm KeyMachine, which is not {0}",
                                                      System::TypeOf<OtherMachine>().FullName()));
    }
}

TEST_F(LegacyBaseTest, ShutDownLeavesTheCurrentState) {
    StartInA();
    machine->ShutDown();
    EXPECT_TRUE(Journaled("A.ShutDown"));
    EXPECT_EQ(machine->CurrentState(), nullptr);
    // After shutdown the name reads the same as on a machine that was never run.
    EXPECT_EQ(machine->CurrentStateName(), "Fsm not activated");
}

TEST_F(LegacyBaseTest, TheCurrentStateIsUpdatedByTheMachine) {
    a->delayOnRun = 0.3f;
    StartInA();
    // The test never updates A itself, so its delay can run down only if the machine passes time
    // on. Two updates of 0.2 make 0.4, which is past the delay of 0.3.
    Tick(machine, 0.2f);
    Tick(machine, 0.2f);
    EXPECT_TRUE(machine->CurrentStateFinished());
}

} // namespace
} // namespace LegacyFsmTests
