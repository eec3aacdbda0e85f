// The lazy machine: pooled states by class and pooled variables by name.

#include "LegacyFsmTestSupport.h"

#include "collections/Variable/Variable.h"
#include "core/ReferencePool/ReferencePool.h"
#include "fsm/Legacy/LazyStateMachine.h"
#include "runtime/Type.h"

namespace LegacyLazyTests {

using LegacyFsmTests::Rec;
using ModuleRuntime::IReference;
using ModuleRuntime::ReferencePool;
using ModuleRuntime::DataStructures::Variables::Variable;
using ModuleRuntime::Legacy::Fsm::Base::IState;
using ModuleRuntime::Legacy::Fsm::LazyFsm::LazyStateMachine;

// Declared ahead because the states name their machine type as a template argument, while the
// machine names StateA as its entry.
class Lazy;
// The pool builds these states without arguments, so they start with an empty tag and no journal
// and record nothing until a test gives them one.
class StateA : public Rec<Lazy> {};
class StateB : public Rec<Lazy> {};
// Adds nothing to StateA. It exists to show that a derived class does not count as its base.
class DerivedA : public StateA {};
// Can be pooled but is not a state, so asking the machine to change to it must be refused.
class NotAState : public System::Object, public IReference {
public:
    void Clear() override {}
};

// The entry state is given as a class and not as an object; the machine fetches the object from
// the pool when it runs.
class Lazy : public LazyStateMachine {
public:
    std::string BeanName() const override { return "Lazy"; }
    // Replace this before Init, as the run then enters whatever class it names.
    const System::Type* entry = &System::TypeOf<StateA>();

protected:
    const System::Type* EntryState() const override { return entry; }
};

} // namespace LegacyLazyTests

// Stands outside the namespace and after the class definitions, with full names. DerivedA is
// registered under StateA, and NotAState under IReference alone, without a link to IState.
MR_REGISTER_TYPE(LegacyLazyTests::StateA, ModuleRuntime::Legacy::Fsm::Base::IState)
MR_REGISTER_TYPE(LegacyLazyTests::StateB, ModuleRuntime::Legacy::Fsm::Base::IState)
MR_REGISTER_TYPE(LegacyLazyTests::DerivedA, LegacyLazyTests::StateA)
MR_REGISTER_TYPE(LegacyLazyTests::NotAState, ModuleRuntime::IReference)

namespace LegacyLazyTests {
namespace {

// The caller picks the counter as a pointer to a member function. Pools are matched by the address
// of their Type object, so each class must have a single one.
int Count(const System::Type& type, int (ModuleRuntime::ReferencePoolInfo::*counter)() const noexcept) {
    for (const auto& info : ReferencePool::GetAllReferencePoolInfos())
        if (info.Type() == &type) return (info.*counter)();
    // A class without a pool record also counts as 0, so a zero does not prove that the class was
    // ever pooled.
    return 0;
}
int Using(const System::Type& type) {
    for (const auto& info : ReferencePool::GetAllReferencePoolInfos())
        if (info.Type() == &type) return info.UsingReferenceCount();
    return 0;
}
// Takes the class as a template argument and forwards to the overload above, which gives the
// objects taken from the pool and not yet released.
template <class T>
int Using() {
    return Using(System::TypeOf<T>());
}

// Expects a non-null state that is also a Bean, because activation is asked of the Bean side and
// the cast result is used directly.
bool Active(const std::shared_ptr<IState>& state) {
    return std::dynamic_pointer_cast<ModuleRuntime::Legacy::BeanFramework::Bean>(state)->IsActivated();
}

// The base fixture resets the pool before and after each test, so the exact counts below start
// from nothing. Init is left to the tests, which may change the machine first.
class LegacyLazyTest : public LegacyFsmTests::LegacyFsmTest {
protected:
    void SetUp() override {
        LegacyFsmTest::SetUp();
        machine = std::make_shared<Lazy>();
    }
    std::shared_ptr<Lazy> machine;
};

TEST_F(LegacyLazyTest, RunEntersAPooledEntryState) {
    machine->Init();
    EXPECT_TRUE(machine->IsInState<StateA>());
    EXPECT_EQ(Using<StateA>(), 1);
    EXPECT_TRUE(Active(machine->CurrentState()));
    EXPECT_EQ(machine->CurrentStateName(), System::TypeOf<StateA>().FullName());
}

// The old state is released before the new one is taken, so the pool hands the same object
// straight back. That is why the Run line carries the tag given to the first state.
TEST_F(LegacyLazyTest, ChangingToTheCurrentClassEntersAPooledObject) {
    machine->Init();
    auto first = std::dynamic_pointer_cast<StateA>(machine->CurrentState());
    // The entry run has already happened with no journal set, so the first line recorded is the
    // Leave.
    first->journal = journal;
    first->tag = "first";
    machine->ChangeState<StateA>();
    EXPECT_TRUE(machine->IsInState<StateA>());
    EXPECT_EQ(*journal, (std::vector<std::string>{"first.Leave", "first.ShutDown", "first.Clear", "first.Run"}))
        << "left, cleared, released and, being the idle one, taken again";
    EXPECT_TRUE(Active(machine->CurrentState()));
    EXPECT_EQ(Using<StateA>(), 1);
    EXPECT_EQ(Count(System::TypeOf<StateA>(), &ModuleRuntime::ReferencePoolInfo::ReleaseReferenceCount), 1);
    // Two taken, at entry and at the change, less one released leaves the single object in use
    // checked above.
    EXPECT_EQ(Count(System::TypeOf<StateA>(), &ModuleRuntime::ReferencePoolInfo::AcquireReferenceCount), 2);
    machine->ChangeState<StateB>();
    machine->ChangeState<StateA>();
    EXPECT_EQ(Using<StateA>(), 1);
    EXPECT_EQ(Using<StateB>(), 0);
}

// Without a run there is nothing to leave or enter. The request is only held, which shows as being
// in transition while there is no current state.
TEST_F(LegacyLazyTest, ChangeBeforeRunWaitsForTheRun) {
    class Manual : public Lazy {
    protected:
        bool OnCheckAutoRun() override { return false; }
    };
    auto manual = std::make_shared<Manual>();
    manual->Init();
    manual->ChangeState<StateB>();
    EXPECT_EQ(manual->CurrentState(), nullptr);
    EXPECT_TRUE(manual->IsInTransition());
    EXPECT_FALSE(manual->IsInState<StateB>());
}

TEST_F(LegacyLazyTest, IsInStateIsAnExactClassMatch) {
    machine->entry = &System::TypeOf<DerivedA>();
    machine->Init();
    EXPECT_TRUE(machine->IsInState<DerivedA>());
    EXPECT_FALSE(machine->IsInState<StateA>());
    // A null class is answered with false and not with an exception, unlike in ChangeState.
    EXPECT_FALSE(machine->IsInState(nullptr));
}

// The machine leaves its state before it looks at the new class, so a refused change ends with no
// current state. The second case therefore starts from none and must still be refused with its own
// message.
TEST_F(LegacyLazyTest, ClassesThatCannotProvideAState) {
    machine->Init();
    struct Case {
        const System::Type* type;
        std::string message;
    };
    const Case cases[] = {
        {nullptr, "State type is invalid."},
        {&System::TypeOf<NotAState>(), "State type " + System::TypeOf<NotAState>().FullName() + " is invalid."},
    };
    for (const auto& c : cases) {
        try {
            machine->ChangeState(c.type);
            ADD_FAILURE() << c.message;
        } catch (const System::InvalidOperationException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(machine->CurrentState(), nullptr) << "the old state was already left";
    }
    // The entry state went back to the pool despite the exception, and no object of the refused
    // class stays in use.
    EXPECT_EQ(Using<StateA>(), 0);
    EXPECT_EQ(Using<NotAState>(), 0);
}

// Shutting down must release the state as a change does, or the pool would count it as in use for
// good.
TEST_F(LegacyLazyTest, ShutDownGivesTheStateBack) {
    machine->Init();
    machine->ShutDown();
    EXPECT_EQ(machine->CurrentState(), nullptr);
    EXPECT_EQ(Using<StateA>(), 0);
}

// --- data ----------------------------------------------------------------------------

TEST_F(LegacyLazyTest, SetDataReleasesTheValueItReplaces) {
    // The test keeps its own pointer, so it can still read the object after the machine has
    // released it and see that its value was cleared.
    auto first = Variable<int>::Create(1);
    auto second = Variable<int>::Create(2);
    machine->SetData("hp", first);
    machine->SetData("hp", second);
    EXPECT_EQ(Using<Variable<int>>(), 1) << "the first went back to the pool";
    EXPECT_EQ(first->Value(), 0) << "cleared by the pool";
    EXPECT_EQ(machine->GetData<Variable<int>>("hp"), second);
    EXPECT_EQ(machine->GetData<Variable<int>>("hp")->Value(), 2);
}

// Replacing normally releases the old value. When old and new are the same object, doing so would
// clear the value that is still stored.
TEST_F(LegacyLazyTest, SettingTheStoredValueAgainChangesNothing) {
    auto value = Variable<int>::Create(7);
    machine->SetData("hp", value);
    machine->SetData("hp", value);
    EXPECT_EQ(Using<Variable<int>>(), 1);
    EXPECT_EQ(value->Value(), 7);
    // If the stored object had been released, the pool could hand it out here and two owners would
    // share it.
    auto next = Variable<int>::Create(8);
    EXPECT_NE(next, value) << "the stored value must not be idle in the pool";
}

// Null does not delete the entry. Use RemoveData or ClearData for that.
TEST_F(LegacyLazyTest, NullDataIsIgnored) {
    auto value = Variable<int>::Create(7);
    machine->SetData("hp", value);
    machine->SetData("hp", nullptr);
    EXPECT_EQ(machine->GetData("hp"), value);
}

// The count stays at 1 after the name is gone, so releasing the value is up to the caller.
// ClearData differs in this and gives its values back itself.
TEST_F(LegacyLazyTest, RemoveDataDropsWithoutReleasing) {
    machine->SetData("hp", Variable<int>::Create(7));
    EXPECT_TRUE(machine->RemoveData("hp"));
    EXPECT_FALSE(machine->RemoveData("hp"));
    EXPECT_FALSE(machine->HasData("hp"));
    EXPECT_EQ(Using<Variable<int>>(), 1);
}

TEST_F(LegacyLazyTest, ClearDataReleasesEveryValue) {
    machine->SetData("a", Variable<int>::Create(1));
    machine->SetData("b", Variable<int>::Create(2));
    machine->ClearData();
    EXPECT_FALSE(machine->HasData("a"));
    EXPECT_FALSE(machine->HasData("b"));
    EXPECT_EQ(Using<Variable<int>>(), 0);
}

// The flag decides what a missing name does: false gives null, true throws. An empty name throws
// even with false.
TEST_F(LegacyLazyTest, MissingNamesAndBadNames) {
    EXPECT_EQ(machine->GetData("x", false), nullptr);
    EXPECT_EQ(machine->GetData<Variable<int>>("x"), nullptr);
    try {
        machine->GetData("x", true);
        FAIL();
    } catch (const System::ArgumentException& e) {
        EXPECT_EQ(e.Message(), "Get Data x not found");
    }
    // GetData reports an empty name with another exception type than HasData, SetData and
    // RemoveData, so callers cannot catch the same one for all four.
    EXPECT_THROW(machine->GetData("", false), System::InvalidOperationException);
    try {
        machine->HasData("");
        FAIL();
    } catch (const System::ArgumentException& e) {
        EXPECT_EQ(e.Message(), "Data name is invalid.");
    }
    EXPECT_THROW(machine->SetData("", Variable<int>::Create(1)), System::ArgumentException);
    EXPECT_THROW(machine->RemoveData(""), System::ArgumentException);
}

// A stored value of the wrong type throws, while a missing name gives null, so the two cases can
// be told apart.
TEST_F(LegacyLazyTest, AValueOfAnotherKindIsACastError) {
    machine->SetData("hp", Variable<int>::Create(1));
    EXPECT_THROW(machine->GetData<Variable<float>>("hp"), System::InvalidCastException);
}

} // namespace
} // namespace LegacyLazyTests
