// The legacy blackboard machine and its sub-machine: entry at run, prioritised transitions,
// flags, and the sub-machine's exit path.

#include <map>

#include "LegacyFsmTestSupport.h"

namespace LegacyFsmTests {
namespace {

using ModuleRuntime::Fsm::Blackboard;
using ModuleRuntime::Fsm::BlackboardCondition;
using ModuleRuntime::Fsm::ConditionHelper::Is;
using ModuleRuntime::Legacy::Fsm::Base::IState;
using ModuleRuntime::Legacy::Fsm::BlackboardFsm::BlackboardStateMachine;
using ModuleRuntime::Legacy::Fsm::BlackboardFsm::IStateFactory;
using ModuleRuntime::Legacy::Fsm::BlackboardFsm::SubBlackboardStateMachine;
using ModuleRuntime::Legacy::Fsm::BlackboardFsm::Transition::ConditionalTransition;
using ModuleRuntime::Legacy::Fsm::BlackboardFsm::Transition::FinishTransition;

// The values start at 1 and have no hole, as the machine needs: a flag of value 0 is refused when
// it is set, and a gap is refused at run. The tests pass the same numbers to Is, so Is(1) is met
// by A and Is(3) by C.
enum class Flags : std::int8_t { A = 1, B, C, D };
BOOST_DESCRIBE_ENUM(Flags, A, B, C, D)
enum class GapFlags : std::int8_t { A = 1, C = 3 };
// The numbers go 1, 3, so 2 is the hole that AFlagEnumerationWithAGapIsRefusedAtRun relies on.
BOOST_DESCRIBE_ENUM(GapFlags, A, C)

enum class EState { Idle, Walk, Run, Jump, Last };
// The described list has to be kept in step with the enumerators by hand, since
// BeforeRunNoMemberIsTheCurrentState walks the members through reflection. Last is a normal key,
// not an end marker.
BOOST_DESCRIBE_ENUM(EState, Idle, Walk, Run, Jump, Last)
enum class ERoot { Sub, Other };
BOOST_DESCRIBE_ENUM(ERoot, Sub, Other)

template <class TKey>
class MapFactory : public IStateFactory<TKey> {
public:
    // Hands out the stored object again on each request for a key, so a re-entered state is the
    // same instance and must have been cleared first. An unknown key gives null, which the machine
    // turns into an exception, and that request is counted too.
    std::shared_ptr<IState> Produce(TKey key) override {
        ++produced;
        auto it = states.find(key);
        return it == states.end() ? nullptr : it->second;
    }
    // Filled by the fixtures before Init. A test erases a key here to play a factory that cannot
    // supply a state.
    std::map<TKey, std::shared_ptr<IState>> states;
    // Counts the calls to Produce, which lets a test tell a real re-entry from a state that simply
    // stayed current.
    int produced = 0;
};

// A complete machine for tests: it owns its board and factory and answers the base class's hooks
// with pointers to them, so both live exactly as long as the machine.
template <class TKey, class TFlags>
class BoardMachine : public BlackboardStateMachine<TKey, TFlags> {
public:
    explicit BoardMachine(std::string name = "Machine") : name(std::move(name)) {}
    std::string BeanName() const override { return name; }
    ModuleRuntime::Fsm::IBlackboard* Blackboard() const override { return &board; }
    IStateFactory<TKey>* StateFactory() const override { return &factory; }

    std::string name;
    // Mutable, like the factory, because the const accessors above hand out non-const pointers to
    // them.
    mutable ModuleRuntime::Fsm::Blackboard<TFlags> board;
    mutable MapFactory<TKey> factory;
    // Set this before Init. With false, Init leaves the machine waiting until Run is called.
    bool autoRun = true;

protected:
    bool OnCheckAutoRun() override { return autoRun; }
};

using Machine = BoardMachine<EState, Flags>;

// Gives each test a machine whose factory knows Idle, Walk, Run and Jump. Last has no state here.
// No transition is added and Init is not called, so each test sets up its own graph first.
class LegacyBlackboardTest : public LegacyFsmTest {
protected:
    void SetUp() override {
        // Must come first: the base creates the journal that the states below take a copy of.
        LegacyFsmTest::SetUp();
        machine = std::make_shared<Machine>();
        for (auto [key, tag] : {std::pair{EState::Idle, "Idle"}, std::pair{EState::Walk, "Walk"},
                                std::pair{EState::Run, "Run"}, std::pair{EState::Jump, "Jump"}}) {
            auto state = std::make_shared<Rec<Machine>>(tag, journal);
            // The same object goes into both maps, so finishing a state through this one finishes
            // the state the machine is running.
            states[key] = state;
            machine->factory.states[key] = state;
        }
    }
    std::shared_ptr<Machine> machine;
    std::map<EState, std::shared_ptr<Rec<Machine>>> states;
};

// Flag A is never set, so the entry to Walk is not met and the unconditional entry to Idle is
// taken. No state is running that could finish, so the exit time does not delay the entry.
TEST_F(LegacyBlackboardTest, RunEntersTheMetEntryStateAtOnceEvenWithExitTime) {
    machine->AddEntryTransition(EState::Walk, Is(1));
    machine->AddEntryTransition(EState::Idle);  // exit time by default
    machine->Init();
    EXPECT_TRUE(machine->IsInState(EState::Idle));
    EXPECT_FALSE(machine->IsInTransition());
    EXPECT_TRUE(Journaled("Idle.Run"));
}

// The only entry needs flag A, which is not set. Init does not throw for this; the refusal shows
// in the error log and in the machine staying inactive.
TEST_F(LegacyBlackboardTest, NoMetEntryTransitionFailsTheRun) {
    machine->AddEntryTransition(EState::Walk, Is(1));
    machine->Init();
    EXPECT_TRUE(Logged("Machine's Entry transition not defined, or all are not met at run"));
    EXPECT_FALSE(machine->IsActivated());
}

TEST_F(LegacyBlackboardTest, AFlagEnumerationWithAGapIsRefusedAtRun) {
    // A blackboard over such flags cannot even be made: the machine has none.
    class GapMachine : public BlackboardStateMachine<EState, GapFlags> {
    public:
        ModuleRuntime::Fsm::IBlackboard* Blackboard() const override { return nullptr; }
        IStateFactory<EState>* StateFactory() const override { return &factory; }
        mutable MapFactory<EState> factory;
    };
    auto gapped = std::make_shared<GapMachine>();
    gapped->AddEntryTransition(EState::Idle);
    gapped->Init();
    EXPECT_TRUE(Logged("which constitutes a gap in the number order"));
    EXPECT_FALSE(gapped->IsActivated());
}

// Idle has the value 0, so a current key that was merely left at zero would show up in this loop
// as a false match.
TEST_F(LegacyBlackboardTest, BeforeRunNoMemberIsTheCurrentState) {
    machine->autoRun = false;
    machine->AddEntryTransition(EState::Idle);
    machine->Init();
    for (EState s : System::Enum::GetValues<EState>()) EXPECT_FALSE(machine->IsInState(s));
    EXPECT_EQ(machine->CurrentStateName(), "Fsm not activated");
}

// Both transitions are met at once, so priority alone decides. With 0 against 0 the state's own
// transition wins the tie, with 1 against 0 it wins outright, and with 0 against 1 the global one
// is taken.
TEST_F(LegacyBlackboardTest, StateAndGlobalTransitionsByPriority) {
    struct Case {
        int statePriority, globalPriority;
        EState expected;
    };
    for (const Case c : {Case{0, 0, EState::Walk}, Case{1, 0, EState::Walk}, Case{0, 1, EState::Run}}) {
        // A fresh fixture per case: the whole of it, so its log subscription is not doubled.
        TearDown();
        SetUp();
        machine->AddEntryTransition(EState::Idle);
        // This one keeps its exit time and so waits for Idle to finish, while the global one below
        // does not wait.
        machine->AddTransition(EState::Idle, EState::Walk, Is(1))->SetPriority(c.statePriority);
        machine->AddGlobalTransition(EState::Run, Is(1))->SetPriority(c.globalPriority).SetNoExitTime();
        machine->Init();
        // Idle finishes as soon as it is asked to leave, so the transition with exit time can
        // complete within the single Tick below.
        states[EState::Idle]->finishOnLeave = true;
        machine->SetBlackboardBool(Flags::A, true);
        Tick(machine);
        EXPECT_TRUE(machine->IsInState(c.expected))
            << c.statePriority << " vs " << c.globalPriority << ": in " << machine->CurrentStateName();
    }
}

// The target equals the current state, yet the transition is not skipped. The factory is asked a
// second time and returns the same object, which therefore has to be shut down and cleared before
// it can run again.
TEST_F(LegacyBlackboardTest, AGlobalTransitionToTheCurrentStateReentersItFromTheFactory) {
    machine->AddEntryTransition(EState::Idle);
    machine->AddGlobalTransition(EState::Idle, Is(1))->SetNoExitTime();
    machine->Init();
    // The entry accounts for the first request, so the 2 checked later means exactly one more.
    ASSERT_EQ(machine->factory.produced, 1);
    machine->SetBlackboardBool(Flags::A, true);
    Tick(machine);
    EXPECT_EQ(machine->factory.produced, 2);
    EXPECT_TRUE(Journaled("Idle.ShutDown"));
    EXPECT_TRUE(Journaled("Idle.Clear"));
    EXPECT_EQ(Times("Idle.Run"), 2);
    EXPECT_TRUE(states[EState::Idle]->IsActivated());
}

TEST_F(LegacyBlackboardTest, AFactoryWithoutTheStateFails) {
    // Only the factory entry goes. The key remains a valid enumerator, so the error comes from the
    // lookup and not from the transition itself.
    machine->factory.states.erase(EState::Jump);
    machine->AddEntryTransition(EState::Idle);
    machine->Init();
    try {
        // Called directly and not from an update, so the exception reaches the test instead of the
        // log.
        machine->StartTransition(EState::Jump, false);
        // Reached only if nothing was thrown. FAIL returns from the test at once.
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        // Searching backwards from position 0 can match only at the start, so this checks a
        // prefix. The text between the two checked pieces is left open.
        EXPECT_EQ(e.Message().rfind("Fsm Machine 's factory ", 0), 0u) << e.Message();
        EXPECT_NE(e.Message().find(" failed to provide state:Jump"), std::string::npos) << e.Message();
    }
}

// The machine's setter and the board's own query must agree, which shows that the machine keeps no
// flags of its own beside the board.
TEST_F(LegacyBlackboardTest, FlagsGoThroughTheBlackboard) {
    machine->AddEntryTransition(EState::Idle);
    machine->Init();
    machine->SetBlackboardBool(Flags::C, true);
    EXPECT_TRUE(machine->IsBlackboardTrue(Flags::C));
    EXPECT_TRUE(machine->board.Has(Flags::C));
    EXPECT_FALSE(machine->IsBlackboardTrue(Flags::B));
    try {
        // Zero is not a flag of the enumeration, and the cast is the only way to pass it.
        machine->SetBlackboardBool(static_cast<Flags>(0), true);
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), System::String::Format("the bit 0 in enum {0} is 0, make sure all bits are signed",
                                                      System::TypeOf<Flags>().FullName()));
    }
    // The refused call must leave the board as it was, with only the bit of C, whose value is 3.
    EXPECT_EQ(machine->board.Value(), ModuleRuntime::Fsm::FlagBit(3));
}

// Calls Check on the transition objects directly, without adding them to the machine, so no Tick
// is needed and the machine stays in Idle throughout.
TEST_F(LegacyBlackboardTest, ConditionalAndFinishTransitionTests) {
    machine->AddEntryTransition(EState::Idle);
    // Keeps the machine without a current state after Init, for the first check of the finish
    // transition.
    machine->autoRun = false;
    machine->Init();
    FinishTransition finish;
    EXPECT_TRUE(finish.Check(*machine)) << "no current state counts as finished";

    machine->Run();
    machine->SetBlackboardBool(Flags::A, true);
    ConditionalTransition plain(Is(1));
    ConditionalTransition whenFinished(Is(1));
    // Adds a second demand to the condition: the current state must also have finished. The checks
    // below pass through both stages, first with the condition alone and then with both.
    whenFinished.SetCheckWhenFinish();
    EXPECT_TRUE(plain.Check(*machine));
    EXPECT_FALSE(whenFinished.Check(*machine)) << "the condition holds, the state is unfinished";
    EXPECT_FALSE(finish.Check(*machine));
    states[EState::Idle]->Finish();
    EXPECT_TRUE(whenFinished.Check(*machine));
    EXPECT_TRUE(finish.Check(*machine));
    EXPECT_EQ(plain.ToString(), "2, 0");
}

// There are 150 met transitions. Those to Walk have priorities 0 to 6 from i % 7, while number 120
// to Run and number 130 to Jump both have 50. Run wins because it was added before its equal.
TEST_F(LegacyBlackboardTest, ManyMetTransitionsTakeTheHighestEarliest) {
    machine->AddEntryTransition(EState::Idle);
    for (int i = 0; i < 150; ++i) {
        const EState to = i == 120 ? EState::Run : i == 130 ? EState::Jump : EState::Walk;
        machine->AddGlobalTransition(to, Is(1))->SetPriority(i == 120 || i == 130 ? 50 : i % 7).SetNoExitTime();
    }
    machine->Init();
    machine->SetBlackboardBool(Flags::A, true);
    Tick(machine);
    EXPECT_TRUE(machine->IsInState(EState::Run)) << machine->CurrentStateName();
}

TEST_F(LegacyBlackboardTest, FinishTransitionWaitsForTheStateToFinish) {
    // Has to be set before Init, because the state reads it when it runs. At 0.1 seconds a Tick,
    // the 0.2 seconds are up during the second update, and the third one makes the move.
    states[EState::Idle]->delayOnRun = 0.2f;
    machine->AddEntryTransition(EState::Idle);
    machine->AddFinishTransition(EState::Idle, EState::Walk);
    machine->Init();
    Tick(machine);
    EXPECT_TRUE(machine->IsInState(EState::Idle));
    Tick(machine);  // the timer fires after this update's evaluation
    Tick(machine);
    EXPECT_TRUE(machine->IsInState(EState::Walk));
    EXPECT_EQ(machine->PreviousState(), EState::Idle);
}

// --- sub-machine -------------------------------------------------------------------------

class Root;
// A machine that is also a state of another machine; the last template argument names the type its
// root must have. It has a board of its own, so setting a flag on the root does not set it here,
// and the tests must pick the right one.
class Sub : public SubBlackboardStateMachine<EState, Flags, Root> {
public:
    std::string BeanName() const override { return "Sub"; }
    ModuleRuntime::Fsm::IBlackboard* Blackboard() const override { return &board; }
    IStateFactory<EState>* StateFactory() const override { return &factory; }
    mutable ModuleRuntime::Fsm::Blackboard<Flags> board;
    mutable MapFactory<EState> factory;
};
// The type that Sub is bound to. A root of another type is refused, as
// ARootOfTheWrongTypeIsRefused shows.
class Root : public BoardMachine<ERoot, Flags> {
public:
    Root() : BoardMachine("Root") {}
};

// Builds a root with the states Sub and Other, where Sub runs its own Walk, Jump and Last. The
// tests add the exits of the sub-machine themselves, before the root is started.
class LegacySubMachineTest : public LegacyFsmTest {
protected:
    void SetUp() override {
        LegacyFsmTest::SetUp();
        root = std::make_shared<Root>();
        sub = std::make_shared<Sub>();
        other = std::make_shared<Rec<Root>>("Other", journal);
        // The root gets the sub-machine from its factory like any other state. The test keeps a
        // second reference so that it can look inside.
        root->factory.states[ERoot::Sub] = sub;
        root->factory.states[ERoot::Other] = other;
        for (auto [key, tag] : {std::pair{EState::Walk, "Walk"}, std::pair{EState::Jump, "Jump"},
                                std::pair{EState::Last, "Last"}}) {
            auto state = std::make_shared<Rec<Sub>>(tag, journal);
            subStates[key] = state;
            sub->factory.states[key] = state;
        }
        // Without a condition, so each run of the sub-machine starts in Walk again.
        sub->AddEntryTransition(EState::Walk);
        root->AddEntryTransition(ERoot::Sub);
        // Flag B on the root's board asks the sub-machine to leave. Because of the exit time the
        // root stays in Sub until the sub-machine reports that it is ready.
        root->AddTransition(ERoot::Sub, ERoot::Other, Is(2));  // with exit time
    }
    // Runs the root into the sub-machine, then asks it to move on.
    void LeaveSub() {
        // Starting the root also starts the sub-machine, with no Tick in between. The ASSERT lines
        // need a void function and, when they fail, end only this helper and not the test that
        // called it.
        root->Init();
        ASSERT_TRUE(root->IsInState(ERoot::Sub));
        ASSERT_TRUE(sub->IsInState(EState::Walk));
        ASSERT_EQ(sub->RootFsm(), root.get());
        root->SetBlackboardBool(Flags::B, true);
        Tick(root);
        ASSERT_TRUE(sub->IsShuttingDown());
        // The request to leave outlasts the flag that caused it: the tests still see the root move
        // on after B has been lowered.
        root->SetBlackboardBool(Flags::B, false);
    }

    std::shared_ptr<Root> root;
    std::shared_ptr<Sub> sub;
    std::shared_ptr<Rec<Root>> other;
    std::map<EState, std::shared_ptr<Rec<Sub>>> subStates;
};

// Walk is asked to leave but does not finish by itself, so the sub-machine waits. After Walk has
// finished, one update shuts it down and marks the sub-machine ready, and the root moves to Other
// only in the next.
TEST_F(LegacySubMachineTest, ADirectExitSkipsTheLastSubState) {
    sub->AddDirectExitTransition(EState::Walk, Is(1));
    // Set on the sub-machine's board before the leave request, so the exit is already met when the
    // request comes.
    sub->SetBlackboardBool(Flags::A, true);
    LeaveSub();
    EXPECT_TRUE(Journaled("Walk.Leave"));
    // Several updates, to show that the wait depends on Walk finishing and not on the number of
    // frames.
    for (int i = 0; i < 3; ++i) Tick(root);
    EXPECT_TRUE(root->IsInState(ERoot::Sub)) << "Walk has not finished";
    EXPECT_FALSE(sub->IsReadyToShutdown());

    subStates[EState::Walk]->Finish();
    Tick(root);
    EXPECT_TRUE(Journaled("Walk.ShutDown"));
    EXPECT_TRUE(sub->IsReadyToShutdown());
    Tick(root);
    EXPECT_TRUE(root->IsInState(ERoot::Other));
    EXPECT_FALSE(Journaled("Last.Run"));
}

// Here the exit has a target, so finishing Walk leads into Last, which then holds the sub-machine
// until it has finished too.
TEST_F(LegacySubMachineTest, AnExitTransitionLeavesThroughTheLastSubState) {
    sub->AddExitTransition(EState::Walk, EState::Last, Is(1));
    sub->SetBlackboardBool(Flags::A, true);
    LeaveSub();
    subStates[EState::Walk]->Finish();
    Tick(root);
    EXPECT_TRUE(sub->IsInState(EState::Last));
    // Last is asked to leave without a new request from the test, because the sub-machine is still
    // on its way out.
    for (int i = 0; i < 3; ++i) Tick(root);
    EXPECT_TRUE(Journaled("Last.Leave"));
    EXPECT_TRUE(root->IsInState(ERoot::Sub)) << "Last has not finished";

    subStates[EState::Last]->Finish();
    Tick(root);
    Tick(root);
    EXPECT_TRUE(Journaled("Last.ShutDown"));
    EXPECT_TRUE(root->IsInState(ERoot::Other));
}

// The leave request alone moves nothing, since flag A is not set and the direct exit is therefore
// not met. The sub-machine goes on with its normal transitions, and C takes it to Jump while the
// root stays in Sub.
TEST_F(LegacySubMachineTest, AskedToLeaveWithoutAMetExitItKeepsEvaluating) {
    sub->AddDirectExitTransition(EState::Walk, Is(1));
    sub->AddTransition(EState::Walk, EState::Jump, Is(3))->SetNoExitTime();
    LeaveSub();
    EXPECT_FALSE(sub->IsReadyToShutdown());
    sub->SetBlackboardBool(Flags::C, true);
    Tick(root);
    EXPECT_TRUE(sub->IsInState(EState::Jump));
    EXPECT_TRUE(root->IsInState(ERoot::Sub));
}

// No leave request is made and Walk has not finished. An exit whose condition holds is enough, and
// the answer changes without a Tick in between.
TEST_F(LegacySubMachineTest, ItsRootSeesItFinishedOnceAnExitIsAvailable) {
    sub->AddDirectExitTransition(EState::Walk, Is(1));
    root->Init();
    EXPECT_FALSE(root->CurrentStateFinished());
    sub->SetBlackboardBool(Flags::A, true);
    EXPECT_TRUE(root->CurrentStateFinished());
}

// Goes through the sub-machine twice. The first run leaves by its direct exit, and the second has
// no met exit, so only a mark left over from the first could let it out.
TEST_F(LegacySubMachineTest, ANewRunClearsTheExitFlags) {
    sub->AddDirectExitTransition(EState::Walk, Is(1));
    sub->SetBlackboardBool(Flags::A, true);
    // The way back from Other, with no exit time because Other does not finish by itself.
    root->AddTransition(ERoot::Other, ERoot::Sub, Is(3))->SetNoExitTime();
    LeaveSub();
    subStates[EState::Walk]->Finish();
    Tick(root);
    Tick(root);
    ASSERT_TRUE(root->IsInState(ERoot::Other));

    // Lowered while the sub-machine is not running, so its exit is not met at any time in the
    // second run.
    sub->SetBlackboardBool(Flags::A, false);
    root->SetBlackboardBool(Flags::C, true);
    Tick(root);
    root->SetBlackboardBool(Flags::C, false);
    ASSERT_TRUE(root->IsInState(ERoot::Sub));
    ASSERT_TRUE(sub->IsInState(EState::Walk));

    root->SetBlackboardBool(Flags::B, true);
    Tick(root);
    root->SetBlackboardBool(Flags::B, false);
    // The factory returned the same Walk object, so the Finish of the first run no longer counts
    // and has to be given again.
    subStates[EState::Walk]->Finish();
    for (int i = 0; i < 3; ++i) Tick(root);
    EXPECT_FALSE(sub->IsReadyToShutdown()) << "no exit is met in this run";
    EXPECT_TRUE(root->IsInState(ERoot::Sub));
}

// The sub-machine expects Root but is entered by a machine of another type. Init reports this in
// the error log, naming the required type.
TEST_F(LegacySubMachineTest, ARootOfTheWrongTypeIsRefused) {
    auto stranger = std::make_shared<Machine>("Stranger");
    // Idle is the key in the stranger's own table and has nothing to do with the sub-states of the
    // sub-machine.
    stranger->factory.states[EState::Idle] = sub;
    stranger->AddEntryTransition(EState::Idle);
    stranger->Init();
    EXPECT_TRUE(Logged(System::String::Format("State Sub is init by fsm Stranger, which is not {0}",
                                              System::TypeOf<Root>().FullName())));
}

} // namespace
} // namespace LegacyFsmTests
