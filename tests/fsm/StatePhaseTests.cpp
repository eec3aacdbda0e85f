// Running a machine: enter and exit phases (synchronous and asynchronous), finish chains,
// Leave, Reset, previous transitions, ChangeState, and states freed mid-phase.

#include "FsmTestSupport.h"

#include "runtime/Exception.h"

namespace FsmTests {
namespace {

using System::Threading::Tasks::DelayFrame;

// The members are null until BuildAB is called. It adds no transitions besides the entry and does
// not start the machine, so a test can still set hooks and transitions.
class PhaseTest : public FsmTest {
protected:
    // Root machine "R" with sub-states A and B, entering A.
    void BuildAB() {
        root = MakeRec("R", journal);
        // Only the root is given a board here; A and B are added without one of their own.
        root->SetBlackboard(Board());
        a = MakeRec("A", journal);
        b = MakeRec("B", journal);
        root->AddState("A", a);
        root->AddState("B", b);
        root->AddEntryTrans("A");
    }
    std::shared_ptr<Rec> root, a, b;
};

// Neither hook waits for anything, so one Tick runs both in order and also closes the phase.
TEST_F(PhaseTest, SynchronousHooksFinishThePhaseInTheSameUpdate) {
    BuildAB();
    Drive(root);
    Tick();
    EXPECT_EQ(root->CurrentStateName(), "A");
    EXPECT_FALSE(root->InTransition());
    EXPECT_TRUE(root->EnterFinished());
    EXPECT_EQ(LinesOf("A"), (std::vector<std::string>{"A.OnEnter", "A.OnEnterAsync"}));
}

TEST_F(PhaseTest, AnAsynchronousEnterHoldsTheMachinesUpdateUntilItFinishes) {
    BuildAB();
    // Has to be set before the machine starts, since A is entered in the first update.
    a->enterAsync = [] { return DelayFrame(2); };
    Drive(root);
    int frames = 0;
    Tick();
    EXPECT_TRUE(root->InTransition());
    EXPECT_FALSE(a->EnterFinished());
    // The limit of 10 makes an enter that never finishes fail the checks below instead of hanging
    // the test.
    while (!a->EnterFinished() && frames < 10) {
        EXPECT_EQ(root->updates, 0) << "the machine ran while its sub-state was entering";
        Tick();
        ++frames;
    }
    EXPECT_GE(frames, 2);
    // The update after the enter finished ends the phase.
    if (root->InTransition()) Tick();
    EXPECT_FALSE(root->InTransition());
    EXPECT_GT(root->updates, 0);
    EXPECT_EQ(a->updates, 0);  // the entered state is not updated during its phase
    Tick();
    EXPECT_EQ(a->updates, 1);
}

// Exit and enter are held by separate tasks so that they can be finished one at a time. Finishing
// the enter alone must not end the phase.
TEST_F(PhaseTest, APhaseEndsOnlyWhenTheExitAndTheEnterAreBothDone) {
    BuildAB();
    TaskCompletionSource<void> exitDone, enterDone;
    a->exitAsync = [&] { return exitDone.Task(); };
    b->enterAsync = [&] { return enterDone.Task(); };
    root->AddTrans("A", "B", 0, false, Is(1));
    Drive(root);
    Tick();
    root->SetBool(Flags::A, true);
    Tick();
    // The name changes when the phase begins, not when it ends, so B is already current while A is
    // still exiting.
    EXPECT_EQ(root->CurrentStateName(), "B");
    EXPECT_TRUE(root->InTransition());
    enterDone.SetResult();
    Tick();
    EXPECT_TRUE(root->InTransition()) << "the exit of A is still running";
    // The machine holds on to the state being left until its exit is done, and only then tells it
    // that the transition has finished.
    EXPECT_EQ(root->CacheExitState(), a.get());
    exitDone.SetResult();
    Tick();
    EXPECT_FALSE(root->InTransition());
    EXPECT_EQ(a->transitionFinishes, 1);
    EXPECT_EQ(root->PreviousStateName(), "A");
}

// A state with sub-states counts as finished only when its current sub-state has finished too.
// Finishing A alone leaves the machine where it is; A1 completes the chain.
TEST_F(PhaseTest, AFinishTransitionWaitsForTheWholeChain) {
    BuildAB();
    auto a1 = MakeRec("A1", journal);
    a->AddState("A1", a1);
    a->AddEntryTrans("A1");
    // The last argument makes this a finish transition, which needs no condition.
    root->AddTrans("A", "B", 0, true);
    Drive(root);
    Tick();
    ASSERT_EQ(a->CurrentStateName(), "A1");
    a->Finish();
    Tick();
    EXPECT_EQ(root->CurrentStateName(), "A") << "A1 has not finished";
    a1->Finish();
    Tick();
    EXPECT_EQ(root->CurrentStateName(), "B");
    EXPECT_EQ(LinesOf("A1").back(), "A1.OnExitAsync");  // left with its machine
}

// Leave ends A without choosing a successor. The current state becomes null but its name is kept,
// and the next update uses it to find the transition from A to B.
TEST_F(PhaseTest, LeaveMakesTheParentsFinishTransitionsMet) {
    BuildAB();
    root->AddTrans("A", "B", 0, true);
    Drive(root);
    Tick();
    a->Leave();
    EXPECT_EQ(root->CurrentState(), nullptr);
    EXPECT_EQ(root->CurrentStateName(), "A");
    EXPECT_TRUE(a->IsLeaved());
    a->Leave();  // a second call does nothing
    Tick();
    EXPECT_EQ(root->CurrentStateName(), "B");
}

// The two refusals have different causes: the root has no parent to leave, and B has one but is
// not its current state.
TEST_F(PhaseTest, LeaveIsRefusedWithoutAParentOrWhenNotCurrent) {
    BuildAB();
    Drive(root);
    Tick();
    try {
        root->Leave();
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "can only exit with a parent fsm");
    }
    try {
        b->Leave();
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "can only exit the current state in parent fsm, which, this is not");
    }
}

TEST_F(PhaseTest, ResetRestartsTheMachine) {
    BuildAB();
    root->AddTrans("A", "B", 0, false, Is(1));
    Drive(root);
    Tick();
    root->SetBool(Flags::A, true);
    Tick();
    ASSERT_EQ(root->CurrentStateName(), "B");
    // If A stayed set, the restarted machine would at once meet the transition to B again.
    root->SetBool(Flags::A, false);
    journal->clear();

    root->Reset(true);
    // Stops as soon as A is back, so no further update adds lines, and gives up after 10 to avoid
    // an endless loop.
    for (int i = 0; i < 10 && root->CurrentStateName() != "A"; ++i) Tick();
    EXPECT_EQ(root->CurrentStateName(), "A");
    // The restart is a full exit and a new enter, announced by OnReset. The sub-state B is exited
    // with its machine and not entered again.
    EXPECT_EQ(LinesOf("R"), (std::vector<std::string>{"R.OnReset", "R.OnExit", "R.OnExitAsync", "R.OnEnter",
                                                        "R.OnEnterAsync"}));
    EXPECT_EQ(LinesOf("B"), (std::vector<std::string>{"B.OnExit", "B.OnExitAsync"}));
    EXPECT_EQ(LinesOf("A"), (std::vector<std::string>{"A.OnEnter", "A.OnEnterAsync"}));
}

// The target is not named in the transition but looked up when it is taken: coming from A, the way
// back from B leads to A.
TEST_F(PhaseTest, APreviousTransitionReturnsToTheStateBefore) {
    BuildAB();
    root->AddTrans("A", "B", 0, false, Is(1));
    root->AddPreviousTrans("B", 0, false, Is(2));
    Drive(root);
    Tick();
    root->SetBool(Flags::A, true);
    Tick();
    ASSERT_EQ(root->CurrentStateName(), "B");
    EXPECT_EQ(root->PreviousStateName(), "A");
    // Flag A is lowered first, because otherwise the transition from A to B would be met again
    // after the return.
    root->SetBool(Flags::A, false);
    root->SetBool(Flags::B, true);
    Tick();
    EXPECT_EQ(root->CurrentStateName(), "A");

    // Once the machine has exited, the previous name is gone.
    root->Clear();
    EXPECT_EQ(root->PreviousStateName(), "");
    // Built by hand and started directly, since after Clear no update would choose it. With no
    // previous name there is no state to look up.
    Transition previous;
    previous.Previous();
    EXPECT_THROW(root->StartTransition(&previous), System::Collections::Generic::KeyNotFoundException);
}

// All changes happen inside the calls, without a Tick, because the hooks here do not wait.
TEST_F(PhaseTest, ChangeStateReentersAndTheNoRepeatFormDoesNot) {
    BuildAB();
    Drive(root);
    Tick();
    journal->clear();
    root->ChangeStateNoRepeat("A");
    EXPECT_TRUE(journal->empty());
    root->ChangeState("A");
    EXPECT_EQ(*journal, (std::vector<std::string>{"A.OnExit", "A.OnExitAsync", "A.OnEnter", "A.OnEnterAsync"}));
    EXPECT_FALSE(root->InTransition());
    root->ChangeStateNoRepeat("B");
    EXPECT_EQ(root->CurrentStateName(), "B");
    EXPECT_EQ(root->PreviousStateName(), "A");
}

// An empty state has nothing to wait for and counts as finished. It is still entered in one update
// and left in the next, never passed over in the same one.
TEST_F(PhaseTest, AnEmptyStateIsLeftAtTheFirstEvaluationAfterItsPhase) {
    root = MakeRec("R", journal);
    root->SetBlackboard(Board());
    root->AddState("E", std::make_shared<EmptyState>());
    root->AddState("B", MakeRec("B", journal));
    root->AddEntryTrans("E");
    root->AddTrans("E", "B", 0, true);
    Drive(root);
    Tick();
    EXPECT_EQ(root->CurrentStateName(), "E");
    EXPECT_FALSE(root->InTransition());
    Tick();
    EXPECT_EQ(root->CurrentStateName(), "B");
}

TEST_F(PhaseTest, ErrorsInsideAnUpdateAreLoggedAndTheStateLeftStaysLeft) {
    BuildAB();
    // Adding a transition to an unknown state is accepted; the name is looked up only when the
    // transition is taken.
    root->AddTrans("A", "Missing", 0, false, Is(1));
    Drive(root);
    Tick();
    root->SetBool(Flags::A, true);
    Tick();
    // A was left before the target was looked up, so there is no current state any more, although
    // the name still says A. The update logs the error and does not throw it.
    EXPECT_EQ(root->CurrentState(), nullptr);
    EXPECT_EQ(root->CurrentStateName(), "A");
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("R Can't transit from A state to Missing, no state instance provided!"),
              std::string::npos)
        << errors.back();
}

TEST_F(PhaseTest, AFailingEnterIsLoggedAndStillCompletes) {
    BuildAB();
    // Has no co_await and so throws at the call itself, before there is any task to wait for. The
    // state must still reach the finished mark, or the machine would stay in this phase.
    a->enterAsync = []() -> Task<> { throw System::InvalidOperationException("enter broke"); };
    Drive(root);
    Tick();
    EXPECT_TRUE(a->EnterFinished());
    EXPECT_FALSE(root->InTransition());
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("enter broke"), std::string::npos);
}

// --- building errors -------------------------------------------------------------------------

std::string MessageOf(const std::function<void()>& body) {
    // Only this exception type is turned into text. Any other passes through and fails the test.
    try {
        body();
    } catch (const System::InvalidOperationException& e) {
        return e.Message();
    }
    // Marks that nothing was thrown, so a missing refusal shows up as a readable mismatch.
    return "<no error>";
}

// M holds C and C holds G. Adding M below either of them would close a loop, and the check must
// walk up all parents to see it, not just the nearest.
TEST_F(PhaseTest, AddStateRefusals) {
    auto m = MakeRec("M");
    auto child = MakeRec("C");
    auto grandChild = MakeRec("G");
    m->AddState("c", child);
    child->AddState("g", grandChild);
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* message;
    };
    const Case cases[] = {
        {"Exit", [&] { m->AddState("Exit", MakeRec("X")); },
         "State name illegal, must not be [Previous] or [Entry] or [Exit"},
        {"Entry", [&] { m->AddState("Entry", MakeRec("X")); },
         "State name illegal, must not be [Previous] or [Entry] or [Exit"},
        {"Previous", [&] { m->AddState("Previous", MakeRec("X")); },
         "State name illegal, must not be [Previous] or [Entry] or [Exit"},
        {"empty name", [&] { m->AddState("", MakeRec("X")); }, "state name is empty"},
        {"null", [&] { m->AddState("x", nullptr); }, "state is empty"},
        {"self", [&] { m->AddState("x", m); }, "adding self as a state!"},
        {"parent", [&] { child->AddState("x", m); }, "adding self as a state!"},
        {"grandparent", [&] { grandChild->AddState("x", m); }, "adding self as a state!"},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageOf(c.body), c.message) << c.name;

    // From here on the machine runs and its set of states is fixed.
    m->Init();
    EXPECT_EQ(MessageOf([&] { m->AddState("late", MakeRec("L")); }), "adding state late L to a running fsm");
    // Refusals change nothing.
    EXPECT_EQ(m->SubStates().size(), 1u);
    EXPECT_EQ(child->ParentFsm(), m.get());
}

// These rules are checked while the graph is being built, before any run, so a wrong transition is
// reported where it is added.
TEST_F(PhaseTest, TransitionValidation) {
    auto m = MakeRec("M");
    EXPECT_EQ(MessageOf([&] { m->AddTrans("A", "B"); }),
              "non-entry transition must be either [WhenFinish] or [Condition]");
    EXPECT_EQ(MessageOf([&] { m->AddGlobalTrans("", 0, true); }),
              "non-exit or previous trans' target state must not be null");
    EXPECT_EQ(MessageOf([&] { m->AddTrans(std::vector<std::string>{}, "B", 0, true); }), "no from states!");
    EXPECT_EQ(MessageOf([&] { m->StartTransition(nullptr); }), "no next transition provided!");
    EXPECT_EQ(MessageOf([&] { m->SetBool(static_cast<Flags>(0), true); }),
              "the bit 0 in enum FsmTests.Flags is 0, make sure all bits are signed");
    // The flag is valid this time, so the call gets past the check above and stops at the absent
    // board.
    EXPECT_THROW(m->SetBool(Flags::A, true), System::NullReferenceException) << "no blackboard";
    // A refused transition stays in its list; valid ones from several names go to each.
    ASSERT_NE(m->TransitionsFrom("A"), nullptr);
    EXPECT_EQ(m->TransitionsFrom("A")->Count(), 1);
    m->AddTrans(std::vector<std::string>{"X", "Y"}, "B", 0, true);
    EXPECT_EQ(m->TransitionsFrom("X")->Count(), 1);
    EXPECT_EQ(m->TransitionsFrom("Y")->Count(), 1);
    // An exit needs no target, and an entry needs neither a condition nor a finished state, so
    // both are accepted where a plain transition would be refused.
    EXPECT_NO_THROW(m->AddExitTrans("A", 0, true));
    EXPECT_NO_THROW(m->AddEntryTrans("A"));
}

// --- lifetime -------------------------------------------------------------------------------

TEST_F(PhaseTest, AStateFreedWhileItsEnterIsSuspendedIsNotTouched) {
    // Declared outside the inner block, so it outlives the machine and can resume the hook
    // afterwards.
    TaskCompletionSource<void> gate;
    std::weak_ptr<Rec> watch;
    {
        BuildAB();
        a->enterAsync = [&] { return gate.Task(); };
        root->Init();
        ASSERT_FALSE(a->EnterFinished());
        watch = a;
        // These are the owning pointers the test has. If the suspended enter held one as well, the
        // weak pointer below would not expire.
        root.reset();
        a.reset();
        b.reset();
    }
    EXPECT_TRUE(watch.expired());
    gate.SetResult();  // the enter resumes, finds its state gone and stops
    EXPECT_TRUE(errors.empty());
}

TEST_F(PhaseTest, AStateFreedWhileItsExitIsSuspendedIsNotTouched) {
    TaskCompletionSource<void> gate;
    {
        BuildAB();
        a->exitAsync = [&] { return gate.Task(); };
        root->Init();
        // Clear starts the exit, which then hangs on the gate. The enter was already done in Init,
        // as its hook does not wait.
        root->Clear();
        ASSERT_FALSE(a->ExitFinished());
        root.reset();
        a.reset();
        b.reset();
    }
    gate.SetResult();
    EXPECT_TRUE(errors.empty());
}

// A typed state is built from a reference to its owner and uses the owner's board, so a flag set
// through the state can be read on the owner.
TEST_F(PhaseTest, TypedStatesReachTheirOwnerAndItsBoard) {
    struct Owner : CondState<> {};
    Owner owner;
    owner.SetBlackboard(Board());
    CondState<Owner> typed(owner);
    State<Owner> plain(owner);
    EXPECT_EQ(typed.Fsm, &owner);
    EXPECT_EQ(plain.Fsm, &owner);
    EXPECT_EQ(typed.Blackboard(), owner.Blackboard());
    typed.SetBool(Flags::C, true);
    EXPECT_TRUE(owner.IsTrue(Flags::C));
}

} // namespace
} // namespace FsmTests

namespace FsmTests {
namespace {

// Game code builds its tree in the machine's constructor, before a shared_ptr holds it.
class SelfBuilt : public CondState<> {
public:
    // No shared_ptr owns the object yet, so shared_from_this cannot work here, and AddState has to
    // link the child to its parent without it.
    explicit SelfBuilt(Journal journal) {
        SetName("SelfBuilt");
        a = MakeRec("A", journal);
        AddState("A", a);
        AddEntryTrans("A");
    }
    std::shared_ptr<Rec> a;
};

// Checks the parent link at three points: straight after construction, across a restart, and after
// the parent has been destroyed.
TEST_F(PhaseTest, ATreeBuiltInTheConstructorKnowsItsParent) {
    auto machine = std::make_shared<SelfBuilt>(journal);
    EXPECT_EQ(machine->a->ParentFsm(), machine.get());
    Drive(machine);
    Tick();
    EXPECT_EQ(machine->a->DisplayName(), "[SelfBuilt-A]");
    machine->Reset(true);
    for (int i = 0; i < 10 && machine->CurrentStateName() != "A"; ++i) Tick();
    EXPECT_EQ(machine->CurrentStateName(), "A") << "the exit sub-state restarted the machine";
    // Keeps the sub-state alive beyond its machine, so that its link to the parent can be asked
    // afterwards.
    auto keep = machine->a;
    // The machine must be taken from the host first, so that the reset below can really destroy
    // it.
    host->UnRegister(machine, false, false);
    machine.reset();
    EXPECT_EQ(keep->ParentFsm(), nullptr) << "the parent is gone";
}

} // namespace
} // namespace FsmTests
