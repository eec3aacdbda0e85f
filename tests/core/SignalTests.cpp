// Signals: the listener sets under change while they are walked, once-listeners, follow
// rules, exceptions by arity and nested dispatch.

#include "EntityTestSupport.h"

#include <gmock/gmock.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Signal/FixedLinkedSignal.h"
#include "core/Signal/OnceCallBackButton.h"
#include "engine/GameObject.h"

namespace {

using namespace ModuleRuntime::Signal;
using Engine::LogType;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using SignalTest = EntityTests::EntityTest;

// A named listener that records its calls in a shared journal.
struct Journal {
    std::vector<std::string> calls;
    // The returned callback holds a raw pointer to this journal, so the journal must stay in place
    // for as long as the callback can run. The name is recorded before the extra action, so a
    // callback that throws or destroys its signal still leaves its entry.
    EventVoid Make(const std::string& name, std::function<void()> extra = nullptr) {
        return EventVoid([this, name, extra] {
            calls.push_back(name);
            if (extra) extra();
        });
    }
    // Hands over the calls so far and leaves the journal empty, so the check after a second
    // dispatch sees that dispatch alone.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }
    // Listeners that name themselves: held here, seen weakly by their own closure.
    std::shared_ptr<EventVoid> Self() {
        // Starts as an empty callback that the caller fills by assignment, because the closure
        // needs a pointer to the very object it is stored in. A closure holding that pointer
        // strongly would keep itself alive, hence the weak one.
        auto self = std::make_shared<EventVoid>();
        selves.push_back(self);
        return self;
    }
    // These strong references are what make weak.lock() succeed inside the closures once the setup
    // function has returned.
    std::vector<std::shared_ptr<EventVoid>> selves;
};

// --- the walk-mutation table ------------------------------------------------------------

struct WalkCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    // Builds the listeners; the journal names them.
    std::function<void(FixedLinkedSignal<>&, Journal&)> setup;
    // Expected names in call order for two dispatches in a row; the second list shows what the
    // first dispatch left behind in the sets.
    std::vector<std::string> first, second;
};

class SignalWalk : public SignalTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(SignalWalk, DispatchesTwice) {
    const WalkCase& c = GetParam();
    FixedLinkedSignal<> signal;
    Journal j;
    // The listeners keep references to both locals, which therefore have to outlive the two
    // dispatches below.
    c.setup(signal, j);
    signal.Dispatch();
    EXPECT_THAT(j.Take(), ElementsAreArray(c.first)) << "first dispatch";
    signal.Dispatch();
    EXPECT_THAT(j.Take(), ElementsAreArray(c.second)) << "second dispatch";
    // A lock left set would make later adds and removes wait in the cache, so both sets must be
    // open again after a dispatch, even one in which a listener removed everything halfway.
    EXPECT_FALSE(signal.Listener().IsLockForeach());
    EXPECT_FALSE(signal.OnceListener().IsLockForeach());
}

// Members walk in the order they were added (the set keeps .NET's order), which the tables
// below use to say "a later member".
const WalkCase kWalkCases[] = {
    {"NoListeners", [](auto&, auto&) {}, {}, {}},
    {"SameCallbackTwiceIsOneMember",
     [](FixedLinkedSignal<>& s, Journal& j) {
         // Made once and added twice, so both adds carry the same callback and the second one
         // changes nothing: one call per dispatch.
         auto a = j.Make("a");
         s.AddListener(a);
         s.AddListener(a);
     },
     {"a"},
     {"a"}},
    {"OnceListenerOnlyOnce", [](FixedLinkedSignal<>& s, Journal& j) { s.AddOnce(j.Make("once")); }, {"once"}, {}},
    {"RemovesItself",
     [](FixedLinkedSignal<>& s, Journal& j) {
         auto self = j.Self();
         *self = j.Make("a", [&s, weak = std::weak_ptr<EventVoid>(self)] { s.RemoveListener(*weak.lock()); });
         // Added after the assignment, since the set refuses an empty callback. A member that
         // removes itself must not disturb the walk: b still follows in the first dispatch and is
         // alone in the second.
         s.AddListener(*self);
         s.AddListener(j.Make("b"));
     },
     {"a", "b"},
     {"b"}},
    {"RemovesALaterMember",
     [](FixedLinkedSignal<>& s, Journal& j) {
         // Must exist before a, whose closure holds a copy of it; the copy counts as the same
         // member, so removing it removes the one in the set. The removal already counts in the
         // running walk: a walks first, and b is not called even once.
         auto b = j.Make("b");
         s.AddListener(j.Make("a", [&s, b] { s.RemoveListener(b); }));
         s.AddListener(b);
     },
     {"a"},
     {"a"}},
    {"AddedDuringTheWalkWaitsForTheNextDispatch",
     [](FixedLinkedSignal<>& s, Journal& j) {
         // The second dispatch makes a add this callback again, but by then it is a member, so it
         // still runs once.
         auto late = j.Make("late");
         s.AddListener(j.Make("a", [&s, late] { s.AddListener(late); }));
     },
     {"a"},
     {"a", "late"}},
    {"RemoveOfANonMemberThenAddLeavesItOut",
     [](FixedLinkedSignal<>& s, Journal& j) {
         // Not a member, yet its removal is recorded, and the first recorded change of an item
         // wins, so the add that follows is refused. When the walk ends the removal finds nothing
         // to take out. The second dispatch repeats the same sequence.
         auto x = j.Make("x");
         s.AddListener(j.Make("a", [&s, x] {
             s.RemoveListener(x);
             s.AddListener(x);
         }));
     },
     {"a"},
     {"a"}},
    {"RemoveAllFromInsideStopsTheWalkAndTheOnceListeners",
     [](FixedLinkedSignal<>& s, Journal& j) {
         // Neither the later member b nor the once-listener runs after this call, and the second
         // dispatch finds both sets empty.
         s.AddListener(j.Make("a", [&s] { s.RemoveAllListener(); }));
         s.AddListener(j.Make("b"));
         s.AddOnce(j.Make("once"));
     },
     {"a"},
     {}},
    {"OnceAddedByARegularListenerRunsInTheSameDispatch",
     [](FixedLinkedSignal<>& s, Journal& j) {
         auto once = j.Make("once");
         // Held by pointer so that copies of the closure share one flag. The exchange yields true
         // on the first call alone; without it the second dispatch would add the once-listener
         // again and give "a", "once" instead of "a".
         auto armed = std::make_shared<bool>(true);
         s.AddListener(j.Make("a", [&s, once, armed] {
             if (std::exchange(*armed, false)) s.AddOnce(once);
         }));
     },
     {"a", "once"},
     {"a"}},
    {"OnceAddingItselfAgainRunsAtTheNextDispatch",
     [](FixedLinkedSignal<>& s, Journal& j) {
         auto self = j.Self();
         // The first call makes this 1 and adds the listener again; the second makes it 2 and adds
         // nothing, so the chain ends after two dispatches.
         auto times = std::make_shared<int>(0);
         *self = j.Make("again", [&s, weak = std::weak_ptr<EventVoid>(self), times] {
             if (++*times == 1) s.AddOnce(*weak.lock());
         });
         // The listener puts itself back during its own walk without running twice in it: "plain"
         // comes next, and the second "again" belongs to the following dispatch.
         s.AddOnce(*self);
         s.AddOnce(j.Make("plain"));
     },
     {"again", "plain"},
     {"again"}},
    {"RegularAddedDuringTheOnceWalkIsCalledNextTime",
     [](FixedLinkedSignal<>& s, Journal& j) {
         auto late = j.Make("late");
         // The regular walk of this dispatch is already over when the once-listener runs, so the
         // new member gets its first call in the second dispatch.
         s.AddOnce(j.Make("once", [&s, late] { s.AddListener(late); }));
     },
     {"once"},
     {"late"}},
};

INSTANTIATE_TEST_SUITE_P(Table, SignalWalk, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignalTest, SafeFirstListDefersAndTheFirstChangeOfAnItemWins) {
    // Exercises the list by itself, without a signal: changes take effect at once while it is
    // unlocked and wait in a cache while it is locked.
    SafeFirstList<EventVoid> list(4);
    EventVoid a([] {}), b([] {}), none;
    EXPECT_FALSE(list.Add(none));
    EXPECT_TRUE(list.Add(a));
    EXPECT_FALSE(list.Add(a));
    // The cache does not exist until a change has to wait; the adds so far went straight into the
    // list.
    EXPECT_EQ(list.OperateCache(), nullptr);

    list.LockForeach();
    EXPECT_TRUE(list.Remove(b));  // not a member: recorded all the same
    EXPECT_FALSE(list.Add(b));    // refused silently
    EXPECT_TRUE(list.Add(a));     // a member: recorded for adding
    // The same change recorded twice is refused with a message. The count of 1 below also shows
    // that the refused add of b did not log this text.
    EXPECT_FALSE(list.Add(a));
    EXPECT_EQ(CountContaining("向缓存队列重复添加事件 "), 1);
    EXPECT_FALSE(list.Remove(b));
    EXPECT_EQ(CountContaining("向缓存队列重复删除事件"), 1);
    // Under the lock, clearing has to wait like other changes, and for a it comes second to the
    // add already recorded, so a survives the unlock.
    list.Clear();  // a keeps its recorded add
    EXPECT_EQ(list.Count(), 1);
    // Applies the records: the removal of b finds no member, and the add of a finds it already
    // there, so the count stays 1.
    list.UnlockForeach();
    EXPECT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.Data().Contains(a));
    ASSERT_NE(list.OperateCache(), nullptr);
    EXPECT_EQ(list.OperateCache()->Count(), 0);  // emptied, kept

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(SignalTest, OneArgumentSignalPassesTheArgumentAndReportsListeners) {
    FixedLinkedSignal<int> signal;
    EXPECT_FALSE(signal.HasListener());
    std::vector<int> seen;
    EventInt regular([&](int v) { seen.push_back(v); });
    // Added before the regular listener but called after it, since the regular set is walked
    // first: dispatching 7 records 7, then -7.
    signal.AddOnce(EventInt([&](int v) { seen.push_back(-v); }));
    EXPECT_TRUE(signal.HasListener());
    signal.AddListener(regular);
    signal.Dispatch(7);
    EXPECT_THAT(seen, ElementsAre(7, -7));
    signal.RemoveListener(regular);
    // The once-listener left during the dispatch, so removing the regular one leaves both sets
    // empty.
    EXPECT_FALSE(signal.HasListener());
}

TEST_F(SignalTest, AKeyCodeSignalPassesTheKey) {
    FixedLinkedSignal<Engine::KeyCode> signal;
    std::vector<Engine::KeyCode> seen;
    signal.AddListener(EventKeyCode([&](Engine::KeyCode key) { seen.push_back(key); }));
    signal.Dispatch(Engine::KeyCode::Return);
    signal.Dispatch(Engine::KeyCode::A);
    EXPECT_THAT(seen, ElementsAre(Engine::KeyCode::Return, Engine::KeyCode::A));
}

TEST_F(SignalTest, ListenersOfEveryArityGetTheSameArguments) {
    FixedLinkedSignal<int, std::string, float, bool> signal;
    std::vector<std::string> seen;
    // The string is taken by value, so a dispatch that moved its argument into the first listener
    // would show up as "12t" for the second. The float is cut to an int to keep the text short: 1,
    // "x", 2.0 and true give "1x2t".
    auto record = [&](int i, std::string s, float f, bool b) {
        seen.push_back(std::to_string(i) + s + std::to_string(static_cast<int>(f)) + (b ? "t" : "f"));
    };
    signal.AddListener(EventT<int, std::string, float, bool>(record));
    signal.AddOnce(EventT<int, std::string, float, bool>(record));
    signal.Dispatch(1, "x", 2.0f, true);
    EXPECT_THAT(seen, ElementsAre("1x2t", "1x2t"));
}

// --- follow rules -----------------------------------------------------------------------

class Followed : public Engine::MonoBehaviour {};

// The values index the target names in FollowName, so a new state needs a name at the same
// position there.
enum class Target { Enabled, Disabled, ObjectInactive, Destroyed };
// Skipped means not called but still a member; Removed means not called and taken out of the set
// together with its follow rule.
enum class Outcome { Called, Skipped, Removed };

struct FollowCase {
    eFollowTargetMode mode;
    Target target;
    Outcome outcome;
};

// Both arrays are indexed by enum values, for instance Target::Destroyed is 3 and picks the fourth
// name. They must keep the order of the enumerators, or the test names would describe the wrong
// case.
std::string FollowName(const ::testing::TestParamInfo<FollowCase>& info) {
    static const char* modes[] = {"NoneDoNothing", "NoneDoStop", "DisactiveDoNothing", "DisactiveDoJump",
                                  "DisactiveDoStop"};
    static const char* targets[] = {"Enabled", "Disabled", "ObjectInactive", "Destroyed"};
    return std::string(modes[static_cast<int>(info.param.mode)]) + "_" + targets[static_cast<int>(info.param.target)];
}

class SignalFollow : public SignalTest, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(SignalFollow, ModeDecidesOnEachDispatch) {
    const FollowCase& c = GetParam();
    auto go = Engine::GameObject::Create("followed");
    Engine::Ref<Followed> component = go->AddComponent<Followed>();
    // Puts the component into its state before the listener is added and dispatched to. In the
    // Destroyed case the signal is handed a reference to a component that is already gone, and has
    // to accept it.
    switch (c.target) {
    case Target::Enabled: break;
    case Target::Disabled: component->SetEnabled(false); break;
    case Target::ObjectInactive: go->SetActive(false); break;
    case Target::Destroyed: Engine::Object::DestroyImmediate(component); break;
    }
    FixedLinkedSignal<int, int> signal;
    int calls = 0;
    EventT<int, int> listener([&](int, int) { ++calls; });
    signal.AddListener(listener, component, c.mode);
    signal.Dispatch(1, 2);
    // Read after the dispatch, because changes made during a walk reach the set when the walk
    // ends.
    const bool stillMember = signal.Listener().Data().Contains(listener);
    switch (c.outcome) {
    case Outcome::Called:
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(stillMember);
        break;
    case Outcome::Skipped:
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(stillMember);
        break;
    case Outcome::Removed:
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(stillMember);
        // Asserted rather than expected, since the next line dereferences the pointer.
        ASSERT_NE(signal.ListenerFollowInfo(), nullptr);
        EXPECT_FALSE(signal.ListenerFollowInfo()->contains(listener));
        break;
    }
    EXPECT_THAT(Texts(LogType::Error), IsEmpty());
}

using M = eFollowTargetMode;
// A destroyed component removes the listener in four of the five modes; TargetNoneDoNothing still
// calls it. TargetDisactiveDoNothing ignores disabling and deactivation but not destruction.
// TargetNoneDoStop and TargetDisactiveDoJump have the same outcomes here: skip while inactive,
// remove when destroyed. TargetDisactiveDoStop removes in both situations.
const FollowCase kFollowCases[] = {
    {M::TargetNoneDoNothing, Target::Enabled, Outcome::Called},
    {M::TargetNoneDoNothing, Target::Disabled, Outcome::Called},
    {M::TargetNoneDoNothing, Target::Destroyed, Outcome::Called},
    {M::TargetNoneDoStop, Target::Enabled, Outcome::Called},
    {M::TargetNoneDoStop, Target::Disabled, Outcome::Skipped},
    {M::TargetNoneDoStop, Target::ObjectInactive, Outcome::Skipped},
    {M::TargetNoneDoStop, Target::Destroyed, Outcome::Removed},
    {M::TargetDisactiveDoNothing, Target::Enabled, Outcome::Called},
    {M::TargetDisactiveDoNothing, Target::Disabled, Outcome::Called},
    {M::TargetDisactiveDoNothing, Target::ObjectInactive, Outcome::Called},
    {M::TargetDisactiveDoNothing, Target::Destroyed, Outcome::Removed},
    {M::TargetDisactiveDoJump, Target::Enabled, Outcome::Called},
    {M::TargetDisactiveDoJump, Target::Disabled, Outcome::Skipped},
    {M::TargetDisactiveDoJump, Target::ObjectInactive, Outcome::Skipped},
    {M::TargetDisactiveDoJump, Target::Destroyed, Outcome::Removed},
    {M::TargetDisactiveDoStop, Target::Enabled, Outcome::Called},
    {M::TargetDisactiveDoStop, Target::Disabled, Outcome::Removed},
    {M::TargetDisactiveDoStop, Target::ObjectInactive, Outcome::Removed},
    {M::TargetDisactiveDoStop, Target::Destroyed, Outcome::Removed},
};

INSTANTIATE_TEST_SUITE_P(Table, SignalFollow, ::testing::ValuesIn(kFollowCases), FollowName);

TEST_F(SignalTest, JumpListenerComesBackWhenItsComponentIsEnabledAgain) {
    auto go = Engine::GameObject::Create("followed");
    Engine::Ref<Followed> component = go->AddComponent<Followed>();
    FixedLinkedSignal<> signal;
    int calls = 0;
    signal.AddListener(EventVoid([&] { ++calls; }), component, eFollowTargetMode::TargetDisactiveDoJump);
    component->SetEnabled(false);
    signal.Dispatch();
    component->SetEnabled(true);
    signal.Dispatch();
    // One call shows two things: the dispatch while disabled skipped the listener, and it also
    // kept it, or the second dispatch could not have reached it.
    EXPECT_EQ(calls, 1);
}

TEST_F(SignalTest, NullFollowedDependsOnTheArity) {
    int one = 0, two = 0, zero = 0;
    FixedLinkedSignal<int> s1;
    s1.AddListener(EventInt([&](int) { ++one; }), nullptr);  // no rule for a null component
    FixedLinkedSignal<int, int> s2;
    // With an explicit mode, a null component is treated like a destroyed one: the stop rule takes
    // the listener out without a call.
    s2.AddListener(EventT<int, int>([&](int, int) { ++two; }), nullptr, eFollowTargetMode::TargetNoneDoStop);
    FixedLinkedSignal<> s0;
    s0.AddListener(EventVoid([&] { ++zero; }), nullptr);  // default mode TargetDisactiveDoStop
    // Two rounds tell a lasting listener from one that gets a single call: the first counter must
    // reach 2, while the other two stay at 0.
    for (int i = 0; i < 2; ++i) {
        s1.Dispatch(0);
        s2.Dispatch(0, 0);
        s0.Dispatch();
    }
    EXPECT_EQ(one, 2);
    EXPECT_EQ(s1.ListenerFollowInfo(), nullptr);
    EXPECT_EQ(two, 0);
    EXPECT_EQ(s2.Listener().Count(), 0);
    EXPECT_EQ(zero, 0);
}

TEST_F(SignalTest, DefaultModeOfTwoToFourArgumentsRecordsNoRule) {
    auto go = Engine::GameObject::Create("followed");
    Engine::Ref<Followed> component = go->AddComponent<Followed>();
    // The listener is dispatched to once with the component disabled and once with it destroyed. A
    // recorded stop rule would have blocked both calls; without a rule the count reaches 2.
    component->SetEnabled(false);
    FixedLinkedSignal<int, int, int> signal;
    int calls = 0;
    signal.AddListener(EventT<int, int, int>([&](int, int, int) { ++calls; }), component);
    signal.Dispatch(1, 2, 3);
    Engine::Object::DestroyImmediate(component);
    signal.Dispatch(1, 2, 3);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(signal.ListenerFollowInfo(), nullptr);
}

TEST_F(SignalTest, AddingAMemberAgainKeepsItsRuleOutsideAWalk) {
    auto go = Engine::GameObject::Create("followed");
    Engine::Ref<Followed> component = go->AddComponent<Followed>();
    FixedLinkedSignal<> signal;
    int calls = 0;
    EventVoid listener([&] { ++calls; });
    signal.AddListener(listener, component, eFollowTargetMode::TargetDisactiveDoJump);
    signal.AddListener(listener, component, eFollowTargetMode::TargetDisactiveDoStop);
    // Disabling tells the two rules apart: jump skips the listener and keeps it, count 1, whereas
    // stop would remove it, count 0.
    component->SetEnabled(false);
    signal.Dispatch();
    EXPECT_EQ(signal.Listener().Count(), 1);  // still the jump rule: skipped, kept
    EXPECT_EQ(signal.ListenerFollowInfo()->at(listener).Mode, eFollowTargetMode::TargetDisactiveDoJump);
}

// --- exceptions by arity -----------------------------------------------------------------

// What one dispatch with a throwing listener gave.
struct Result {
    bool escaped = false;
    std::vector<std::string> called;
    // True if the exception's text reached standard output; lines in the error log are counted
    // separately below.
    bool printed = false;
    int errors = 0;
    // After the dispatch: members left in each set.
    int regularLeft = 0, onceLeft = 0;
};

// Listeners "r1", "r2" (regular) and "o1", "o2" (once); the one named `thrower` throws.
template <class... A>
Result Throwing(const std::string& thrower, std::vector<std::string>& errorsOut, const std::vector<EntityTests::LogLine>& lines,
                A... args) {
    // The type arguments choose the signal's arity and args are the values dispatched; an empty
    // pack gives the signal without arguments.
    FixedLinkedSignal<A...> signal;
    Result r;
    auto make = [&](const std::string& name) {
        return Event<A...>([&r, name, thrower](A...) {
            // Recorded before the throw, so the throwing listener appears in the list too.
            r.called.push_back(name);
            if (name == thrower) throw std::runtime_error("boom " + name);
        });
    };
    signal.AddListener(make("r1"));
    signal.AddListener(make("r2"));
    signal.AddOnce(make("o1"));
    signal.AddOnce(make("o2"));
    // The log is a live reference that grows during the dispatch. Its size at this point separates
    // older lines from those the dispatch adds, and an index stays valid when the vector
    // reallocates.
    const std::size_t before = lines.size();
    ::testing::internal::CaptureStdout();
    // Catching here lets the code below end the output capture whether or not the dispatch throws.
    // An exception of another type would pass through and leave the capture open.
    try {
        signal.Dispatch(args...);
    } catch (const std::runtime_error&) {
        r.escaped = true;
    }
    r.printed = ::testing::internal::GetCapturedStdout().find("boom") != std::string::npos;
    for (std::size_t i = before; i < lines.size(); ++i)
        if (lines[i].type == LogType::Error) {
            ++r.errors;
            errorsOut.push_back(lines[i].text);
        }
    r.regularLeft = signal.Listener().Count();
    r.onceLeft = signal.OnceListener().Count();
    // The locks must be released even when an exception ends the walk, or later changes would wait
    // for a walk that is already over.
    EXPECT_FALSE(signal.Listener().IsLockForeach());
    EXPECT_FALSE(signal.OnceListener().IsLockForeach());
    return r;
}

struct ThrowCase {
    const char* name;
    int arity;
    const char* thrower;
    bool escaped;
    std::vector<std::string> called;
    bool printed;
    int errors;
    int onceLeft;
};

class SignalThrow : public SignalTest, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(SignalThrow, ArityDecides) {
    const ThrowCase& c = GetParam();
    std::vector<std::string> errors;
    Result r;
    switch (c.arity) {
    // The arity is a compile-time choice and the table holds a plain number, so the switch maps
    // one to the other. A number outside 0 to 4 would leave the default Result.
    case 0: r = Throwing<>(c.thrower, errors, lines); break;
    case 1: r = Throwing<int>(c.thrower, errors, lines, 1); break;
    case 2: r = Throwing<int, int>(c.thrower, errors, lines, 1, 2); break;
    case 3: r = Throwing<int, int, int>(c.thrower, errors, lines, 1, 2, 3); break;
    case 4: r = Throwing<int, int, int, int>(c.thrower, errors, lines, 1, 2, 3, 4); break;
    }
    EXPECT_EQ(r.escaped, c.escaped);
    EXPECT_THAT(r.called, ElementsAreArray(c.called));
    EXPECT_EQ(r.printed, c.printed);
    EXPECT_EQ(r.errors, c.errors);
    for (const auto& e : errors) EXPECT_THAT(e, HasSubstr("boom"));
    // A throw does not cost a regular listener its membership, not even the one that threw.
    EXPECT_EQ(r.regularLeft, 2);
    // Once-listeners already called leave, the others stay for the next dispatch.
    EXPECT_EQ(r.onceLeft, c.onceLeft);
}

// With one argument, a regular listener's exception is logged and the walk goes on. With two, it
// is printed and logged, r2 is passed over, and the once-listeners still run. With none, three or
// four, it is printed and leaves Dispatch before the once walk, so both once-listeners remain. A
// throwing once-listener ends its walk, and its exception escapes except with two arguments, where
// it is logged.
const ThrowCase kThrowCases[] = {
    {"NoArgRegular", 0, "r1", true, {"r1"}, true, 0, 2},
    {"NoArgOnce", 0, "o1", true, {"r1", "r2", "o1"}, false, 0, 1},
    {"OneArgRegular", 1, "r1", false, {"r1", "r2", "o1", "o2"}, false, 1, 0},
    {"OneArgOnce", 1, "o1", true, {"r1", "r2", "o1"}, false, 0, 1},
    {"TwoArgRegular", 2, "r1", false, {"r1", "o1", "o2"}, true, 1, 0},
    {"TwoArgOnce", 2, "o1", false, {"r1", "r2", "o1"}, false, 1, 1},
    {"ThreeArgRegular", 3, "r2", true, {"r1", "r2"}, true, 0, 2},
    {"ThreeArgOnce", 3, "o2", true, {"r1", "r2", "o1", "o2"}, false, 0, 0},
    {"FourArgRegular", 4, "r1", true, {"r1"}, true, 0, 2},
    {"FourArgOnce", 4, "o1", true, {"r1", "r2", "o1"}, false, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, SignalThrow, ::testing::ValuesIn(kThrowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignalTest, AWalkEndedByAnExceptionStillAppliesItsChanges) {
    FixedLinkedSignal<> signal;
    Journal j;
    auto late = j.Make("late");
    auto gone = j.Make("gone");
    signal.AddListener(j.Make("a", [&] {
        // Both changes are recorded before the throw, and the walk does not get as far as the
        // second member. The unwinding has to apply the records as a normal end would.
        signal.AddListener(late);
        signal.RemoveListener(gone);
        throw std::runtime_error("boom");
    }));
    signal.AddListener(gone);
    ::testing::internal::CaptureStdout();
    // This arity prints the exception before passing it on, and the capture around the call takes
    // up that text.
    EXPECT_THROW(signal.Dispatch(), std::runtime_error);
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(signal.Listener().IsLockForeach());
    EXPECT_TRUE(signal.Listener().Data().Contains(late));
    EXPECT_FALSE(signal.Listener().Data().Contains(gone));
    // The set is usable again: adds and removes take effect at once.
    signal.RemoveListener(late);
    EXPECT_FALSE(signal.Listener().Data().Contains(late));
}

// --- nested dispatch ---------------------------------------------------------------------

TEST_F(SignalTest, NestedDispatchChangesNothingUnderTheOuterWalk) {
    FixedLinkedSignal<int> signal;
    std::vector<std::string> calls;
    EventInt added([&](int depth) { calls.push_back("added@" + std::to_string(depth)); });
    signal.AddListener(EventInt([&](int depth) {
        calls.push_back("a@" + std::to_string(depth));
        // Ends the recursion: the nested dispatch calls this listener with 1 and goes no deeper.
        if (depth == 0) {
            signal.AddListener(added);
            // Walks both sets to the end, giving a@1, b@1 and once@1. Its end must not unlock the
            // regular set, because the outer walk is still inside it and has b@0 to come.
            signal.Dispatch(1);
            // Applied only when the outermost walk ends.
            EXPECT_FALSE(signal.Listener().Data().Contains(added));
        }
    }));
    signal.AddListener(EventInt([&](int depth) { calls.push_back("b@" + std::to_string(depth)); }));
    signal.AddOnce(EventInt([&](int depth) { calls.push_back("once@" + std::to_string(depth)); }));
    signal.Dispatch(0);
    // The once-listener runs in the nested dispatch, and only there.
    EXPECT_THAT(calls, ElementsAre("a@0", "a@1", "b@1", "once@1", "b@0"));
    EXPECT_TRUE(signal.Listener().Data().Contains(added));
    EXPECT_EQ(signal.OnceListener().Count(), 0);
    calls.clear();
    signal.Dispatch(2);
    // The order is left open here; what counts is that the deferred listener is now called with
    // the others.
    EXPECT_THAT(calls, UnorderedElementsAre("a@2", "b@2", "added@2"));
}

TEST_F(SignalTest, OnceListenerDispatchingAgainCallsEachOnceListenerOnce) {
    FixedLinkedSignal<> signal;
    Journal j;
    bool nested = false;
    signal.AddOnce(j.Make("o1", [&] {
        // The flag flips on the first call, so a repeated call of o1 would not dispatch again and
        // the recursion stays bounded.
        if (!std::exchange(nested, true)) signal.Dispatch();
    }));
    signal.AddOnce(j.Make("o2"));
    signal.AddListener(j.Make("r"));
    signal.Dispatch();
    // The outer dispatch calls r and o1, and the nested one starts with r again but passes over
    // o1, which is still running. The journal does not tell which of the two dispatches called o2,
    // just that it ran once.
    EXPECT_THAT(j.Take(), ElementsAre("r", "o1", "r", "o2"));
    EXPECT_EQ(signal.OnceListener().Count(), 0);
    signal.Dispatch();
    EXPECT_THAT(j.Take(), ElementsAre("r"));
}

TEST_F(SignalTest, AListenerMayDestroyTheSignalWhileItDispatches) {
    auto signal = std::make_unique<FixedLinkedSignal<>>();
    Journal j;
    signal->AddListener(j.Make("a", [&] { signal.reset(); }));
    signal->AddListener(j.Make("b"));
    signal->AddOnce(j.Make("once"));
    // Used to enter Dispatch and for nothing else: it dangles as soon as the first listener resets
    // the owner.
    FixedLinkedSignal<>* raw = signal.get();
    raw->Dispatch();
    EXPECT_EQ(signal, nullptr);
    // The walks run to their end after the signal is gone, so what they need must not live in the
    // destroyed object.
    EXPECT_THAT(j.Take(), ElementsAre("a", "b", "once"));
}

TEST_F(SignalTest, MovingASignalTakesItsListenersAndLeavesAnEmptyOne) {
    FixedLinkedSignal<> source;
    Journal j;
    source.AddListener(j.Make("a"));
    FixedLinkedSignal<> target(std::move(source));
    // The moved-from signal stays usable: it dispatches to nobody here and takes a new listener
    // further down.
    source.Dispatch();
    EXPECT_THAT(j.Take(), IsEmpty());
    target.Dispatch();
    EXPECT_THAT(j.Take(), ElementsAre("a"));
    source.AddListener(j.Make("b"));
    // Move assignment replaces the target's listeners instead of joining the two sets, so "a" is
    // gone and "b" alone is called.
    target = std::move(source);
    target.Dispatch();
    EXPECT_THAT(j.Take(), ElementsAre("b"));
}

// --- OnceCallBackButton -------------------------------------------------------------------

TEST_F(SignalTest, OnceCallBackButtonFiresOnceUntilReset) {
    int calls = 0;
    OnceCallBackButton button;
    // Without a callback the click is not used up, so the button can still fire once a callback is
    // set.
    button.Dispatch();
    EXPECT_FALSE(button.Clicked);  // no callback: still armed
    button.SetCallBack(EventVoid([&] {
        ++calls;
        button.Dispatch();  // re-entry does nothing
    }));
    // The button has to count as clicked before the callback runs, otherwise the dispatch inside
    // the callback would recurse without end.
    button.Dispatch();
    button.Dispatch();
    EXPECT_EQ(calls, 1);
    // Rearms the button and keeps its callback, which brings the count to 2.
    button.ResetClickAgain();
    button.Dispatch();
    EXPECT_EQ(calls, 2);
    // A new callback does not rearm a used button: the count stays 2 instead of becoming 12.
    button.SetCallBack(EventVoid([&] { calls += 10; }));
    button.Dispatch();
    EXPECT_EQ(calls, 2);
}

} // namespace
