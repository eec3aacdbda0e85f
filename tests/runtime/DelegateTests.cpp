/*
 * Checks how a single delegate compares, hashes, calls, names and keeps its target, and how a
 * multicast list adds, removes and calls its handlers. Free functions, small objects and delegate
 * factories supply the targets, and tables of delegate pairs state which must be equal. The
 * factories build a new delegate on each call, so equality between two results has to come from
 * the lambda expression and what it captured. The multicast tests let handlers log their calls or
 * change the list while it is running, then compare the log and the count with the expected order.
 */
#include "runtime/Delegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace DelegateFixture {

int Twice(int x) { return 2 * x; }
int Thrice(int x) { return 3 * x; }

// Add and Sub return the running total, so a result shows that the call arrived and also which
// object's state it changed.
struct Counter {
    int total = 0;
    int Add(int x) { return total += x; }
    int Sub(int x) { return total -= x; }
    // Ignores its argument and is const, so it fits the int(int) signature while covering the
    // binding of const member functions.
    int Peek(int) const { return total; }
};

struct Base {
    virtual ~Base() = default;
    virtual int Value(int x) { return x; }
};
struct Derived : Base {
    // The extra 100 makes dispatch visible: calling Value(1) through a Base gives 101 if the
    // override runs and 1 if it does not.
    int Value(int x) override { return x + 100; }
};

// A target reached through a base that is not the first one.
struct Padding {
    virtual ~Padding() = default;
    virtual int Pad(int x) { return x; }
    long pad = 0;
};
// Padding is the second base so that its subobject lies at another address than the Listener.
// TargetIsTheWholeObject relies on that difference.
struct Listener : System::Object, Padding {
    int got = 0;
    int On(int x) { return got = x; }
};

using D = System::Delegate<int(int)>;

// Each call evaluates the same lambda expression again, as code that subscribes from a
// method does on every call.
struct Owner {
    int total = 0;
    // Holds only the Owner's address, so two calls on one Owner give equal delegates and both add
    // into the same total.
    D UsesThis() { return D([this](int x) { return total += x; }); }
    // The closure does not hold this, so the delegates of two different Owners still compare
    // equal.
    D Captureless() { return D([](int x) { return x; }); }
};
D Adding(int k) { return D([k](int x) { return x + k; }); }
// Larger than a delegate keeps in place.
D AddingMany(long a, long b, long c) { return D([a, b, c](int x) { return static_cast<int>(x + a + b + c); }); }
D Scaling(float f) { return D([f](int x) { return static_cast<int>(x * f); }); }
// A pointer and an int: the closure has padding, which must not take part.
[[gnu::noinline]] D Offsetting(const int* base, int k) { return D([base, k](int x) { return x + *base + k; }); }
// Leaves a pattern on the stack where the next call's closure will be made.
[[gnu::noinline]] void Scribble() {
    // volatile keeps the compiler from dropping writes to an array that nothing reads.
    volatile unsigned char junk[512];
    for (auto& b : junk) b = 0xA5;
}
// The identity is the variable referred to, not its value: the test passes two variables that are
// both 0 and expects them to differ.
D Referring(int& total) { return D([&total](int x) { return total += x; }); }
// A std::string capture makes the closure non-trivial to copy, and equal text in two closures does
// not make the delegates equal.
D Naming(std::string name) { return D([name](int x) { return x + static_cast<int>(name.size()); }); }
// The count lives in the closure and changes with each call, so two evaluations stay distinct even
// while both counts are 0.
D Counting() { return D([n = 0](int x) mutable { return n += x; }); }
// std::function hides the lambda inside it, so two wraps differ although the bare captureless
// lambda would compare equal to itself.
D Wrapped() { return D(std::function<int(int)>([](int x) { return x; })); }

} // namespace DelegateFixture

namespace {

using namespace DelegateFixture;
using System::Delegate;
using System::MulticastDelegate;

// One row of an identity table: name labels a failure, and equal is the expected result of a == b.
struct IdentityCase {
    const char* name;
    D a;
    D b;
    bool equal;
};

TEST(DelegateTests, IdentityFollowsFunctionObjectAndMethod) {
    static Counter c1, c2;
    static auto sharedCounter = std::make_shared<Counter>();
    auto lambda = [](int x) { return x; };
    // Built once and then copied into both sides of its row, so that row compares copies and not
    // two constructions.
    D lambdaDelegate = lambda;
    int captured = 5;
    D capturing = [captured](int x) { return x + captured; };

    // Every lambda expression has a closure type of its own. That is why two expressions with the
    // same text are expected to differ, while one lambda object wrapped twice is equal.
    const std::vector<IdentityCase> cases = {
        {"same free function", D(&Twice), D(&Twice), true},
        {"different free functions", D(&Twice), D(&Thrice), false},
        {"same object and method", D(&c1, &Counter::Add), D(&c1, &Counter::Add), true},
        {"pointer and reference to one object", D(&c1, &Counter::Add), D(c1, &Counter::Add), true},
        {"shared_ptr and raw pointer to one object", D(sharedCounter, &Counter::Add),
         D(sharedCounter.get(), &Counter::Add), true},
        {"named and plain forms", MR_DELEGATE(&c1, Counter::Add), D(&c1, &Counter::Add), true},
        {"const member function", D(&c1, &Counter::Peek), D(c1, &Counter::Peek), true},
        {"different objects, same method", D(&c1, &Counter::Add), D(&c2, &Counter::Add), false},
        {"same object, different methods", D(&c1, &Counter::Add), D(&c1, &Counter::Sub), false},
        {"member against free function", D(&c1, &Counter::Add), D(&Twice), false},
        {"copies of a lambda delegate", lambdaDelegate, lambdaDelegate, true},
        {"copies of a capturing delegate", capturing, capturing, true},
        {"one lambda wrapped twice", D(lambda), D(lambda), true},
        {"two lambda expressions alike", D([](int x) { return x; }), D([](int x) { return x; }), false},
        {"two empty delegates", D(), D(nullptr), true},
        {"empty against bound", D(), D(&Twice), false},
        {"null function pointer is empty", D(static_cast<int (*)(int)>(nullptr)), D(), true},
        {"empty std::function is empty", D(std::function<int(int)>()), D(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
        // Equal delegates must hash alike or an unordered container could miss them. Unequal ones
        // may collide, so nothing is asked of their hashes.
        if (c.equal) {
            EXPECT_EQ(std::hash<D>{}(c.a), std::hash<D>{}(c.b));
        }
    }
}

// One lambda expression evaluated again: C#'s cached lambda, or its lambda bound to `this`.
TEST(DelegateTests, LambdaIdentityIsItsExpressionAndWhatItHolds) {
    Owner first, second;
    static const int kBase = 10;
    int total = 0, other = 0;
    // Adding(1) and AddingMany(1, 0, 0) give the same sums but come from different expressions, so
    // they differ. In the first padded row the comma operator runs Scribble before Offsetting, so
    // that closure is made over 0xA5 bytes; it must still equal the one made without that step.
    const std::vector<IdentityCase> cases = {
        {"captures nothing", first.Captureless(), second.Captureless(), true},
        {"uses this, same object", first.UsesThis(), first.UsesThis(), true},
        {"uses this, other object", first.UsesThis(), second.UsesThis(), false},
        {"same captured value", Adding(1), Adding(1), true},
        {"other captured value", Adding(1), Adding(2), false},
        {"large closure, same values", AddingMany(1, 2, 3), AddingMany(1, 2, 3), true},
        {"large closure, other values", AddingMany(1, 2, 3), AddingMany(1, 2, 4), false},
        {"other expression, same capture", Adding(1), AddingMany(1, 0, 0), false},
        {"captures a float", Scaling(2), Scaling(2), true},
        {"captures a float, other value", Scaling(2), Scaling(3), false},
        {"padded closure, same values", (Scribble(), Offsetting(&kBase, 1)), Offsetting(&kBase, 1), true},
        {"padded closure, other values", Offsetting(&kBase, 1), Offsetting(&kBase, 2), false},
        {"captures a reference, same variable", Referring(total), Referring(total), true},
        {"captures a reference, other variable", Referring(total), Referring(other), false},
        // A call changes it, or it owns memory: one identity each, shared by its copies.
        {"captures an owning value", Naming("a"), Naming("a"), false},
        {"mutable", Counting(), Counting(), false},
        {"std::function", Wrapped(), Wrapped(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Holds for every row, even where a second evaluation is unequal: a delegate equals itself
        // and its copies.
        EXPECT_EQ(c.a == c.a, true);
        D copy = c.a;
        EXPECT_TRUE(copy == c.a);
        if (c.equal) {
            EXPECT_EQ(c.a.GetHashCode(), c.b.GetHashCode());
        }
    }
    // Each line makes a new delegate, yet both add into first.total: 0 + 2 = 2, then 2 + 3 = 5.
    // The table above only compares delegates and calls none, so the total still starts at 0.
    EXPECT_EQ(first.UsesThis()(2), 2);
    EXPECT_EQ(first.UsesThis()(3), 5);
    EXPECT_EQ(AddingMany(1, 2, 3)(4), 10);
    EXPECT_EQ(first.UsesThis().MethodName(), "<lambda>");
}

TEST(DelegateTests, LambdaUsingThisIsRemovedByItsNextEvaluation) {
    struct Widget {
        std::vector<std::string>* calls;
        System::Delegate<void()> OnClick() {
            return [this] { calls->push_back("click"); };
        }
    };
    std::vector<std::string> calls;
    Widget a{&calls}, b{&calls};
    MulticastDelegate<void()> clicked;
    clicked += a.OnClick();
    clicked += b.OnClick();
    // A newly made delegate, not the one that was added. It matches because both hold the address
    // of a, and the handler of b has to stay.
    clicked -= a.OnClick();
    ASSERT_EQ(clicked.Count(), 1);
    EXPECT_TRUE(clicked.GetInvocationList()[0] == b.OnClick());
    // Both delegates from a collapse into one entry, which leaves one for a and one for b.
    std::unordered_set<Delegate<void()>> set{a.OnClick(), a.OnClick(), b.OnClick()};
    EXPECT_EQ(set.size(), 2u);
}

TEST(DelegateTests, HashSetHoldsAListenerOnce) {
    Counter c;
    std::unordered_set<D> set;
    set.insert(D(&c, &Counter::Add));
    set.insert(D(c, &Counter::Add));
    set.insert(D(&c, &Counter::Sub));
    set.insert(D(&Twice));
    set.insert(D(&Twice));
    // Five inserts leave three entries: Add on c, given once by pointer and once by reference, Sub
    // on c, and Twice.
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(set.count(MR_DELEGATE(&c, Counter::Sub)), 1u);
}

TEST(DelegateTests, InvokesWhatItWasBuiltFrom) {
    Counter c;
    Derived derived;
    Base& asBase = derived;
    D add(&c, &Counter::Add);
    EXPECT_EQ(add(4), 4);
    // The total carries over from the call before: 4 + 3 = 7.
    EXPECT_EQ(add.Invoke(3), 7);
    EXPECT_EQ(D(&Twice)(21), 42);
    EXPECT_EQ(D(&asBase, &Base::Value)(1), 101); // virtual dispatch, as C# binds the override
    EXPECT_EQ((Delegate<long(short)>(&Twice)(4)), 8L);  // compatible signatures convert

    Delegate<void(int)> discard(&c, &Counter::Add); // result dropped
    discard(3);
    // 4 + 3 + 3: the last call ran although its result was thrown away.
    EXPECT_EQ(c.total, 10);
}

TEST(DelegateTests, CopiesShareOneClosureAsInCSharp) {
    int calls = 0;
    Delegate<int()> counter = [n = 0, &calls]() mutable { ++calls; return ++n; };
    Delegate<int()> copy = counter;
    EXPECT_EQ(counter(), 1);
    // A copy with a closure of its own would return 1 here.
    EXPECT_EQ(copy(), 2);
    EXPECT_EQ(calls, 2);
}

TEST(DelegateTests, SharedTargetIsKeptAlive) {
    auto target = std::make_shared<Counter>();
    std::weak_ptr<Counter> watch = target;
    D d(target, &Counter::Add);
    // From here on the delegate holds the only strong reference, so the weak pointer shows when it
    // lets go.
    target.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(d(2), 2);
    d = nullptr;
    EXPECT_TRUE(watch.expired());
}

TEST(DelegateTests, EmptyAndNullTargetsFail) {
    D empty;
    EXPECT_FALSE(empty);
    EXPECT_TRUE(empty == nullptr);
    EXPECT_THROW(empty(1), System::NullReferenceException);

    // A null target is refused when the delegate is built, whereas an empty delegate can exist and
    // throws only when called.
    Counter* nothing = nullptr;
    try {
        D bad(nothing, &Counter::Add);
        FAIL() << "a null target was accepted";
    } catch (const System::ArgumentException& e) {
        EXPECT_EQ(e.Message(), "Delegate to an instance method cannot have null 'this'.");
    }
    EXPECT_THROW(D(std::shared_ptr<Counter>(), &Counter::Add), System::ArgumentException);
}

TEST(DelegateTests, TargetIsTheWholeObject) {
    Listener listener;
    Padding& viaPadding = listener;
    D d(&listener, &Listener::On);
    EXPECT_EQ(d.Target(), static_cast<const void*>(&listener));
    EXPECT_EQ(d.TargetAs<Listener>(), &listener);
    EXPECT_EQ(d.TargetAs<System::Object>(), static_cast<System::Object*>(&listener));

    // Through a base the address may differ; the target is still the whole object.
    D viaBase(&viaPadding, &Padding::Pad);
    // Guards the premise: with equal addresses the next check could not tell the whole object from
    // its base part.
    EXPECT_NE(static_cast<const void*>(&viaPadding), static_cast<const void*>(&listener));
    EXPECT_EQ(viaBase.Target(), static_cast<const void*>(&listener));
    Counter plain;
    // Counter does not derive from System::Object, so the typed lookup gives null although the
    // delegate does have a target.
    EXPECT_EQ(D(&plain, &Counter::Add).TargetAs<System::Object>(), nullptr);
    EXPECT_EQ(D(&Twice).Target(), nullptr);
    EXPECT_EQ(D([](int x) { return x; }).Target(), nullptr);
}

TEST(DelegateTests, MethodNamesForLogs) {
    Counter c;
    Derived derived;
    Base& asBase = derived;
    // Being local to the test, its printed name contains the class and TestBody function that the
    // TEST macro generates. Renaming the test changes the expected string below.
    struct Functor {
        int operator()(int x) const { return x; }
    };
    const std::vector<std::pair<D, std::string>> cases = {
        {MR_DELEGATE(&c, DelegateFixture::Counter::Add), "DelegateFixture.Counter.Add"},
        {D(&c, &Counter::Sub), "DelegateFixture.Counter.Sub"},
        {D(&c, &Counter::Peek), "DelegateFixture.Counter.Peek"},
        {D(&asBase, &Base::Value), "DelegateFixture.Derived.Value"}, // the override that runs
        {D(&Twice), "DelegateFixture.Twice"},
        {D([](int x) { return x; }), "<lambda>"},
        {D(Functor{}), "(anonymous namespace).DelegateTests_MethodNamesForLogs_Test.TestBody().Functor"},
        {D(), ""},
    };
    for (const auto& [d, name] : cases) EXPECT_EQ(d.MethodName(), name);
}

// Records the order of calls of its handlers.
struct Recorder {
    std::vector<std::string> calls;
    void A(int) { calls.push_back("A"); }
    void B(int) { calls.push_back("B"); }
    void C(int) { calls.push_back("C"); }
};

TEST(MulticastDelegateTests, RemoveTakesTheLastOccurrence) {
    using H = Delegate<void(int)>;
    Recorder r;
    MulticastDelegate<void(int)> m;
    m += H(&r, &Recorder::A);
    m += H(&r, &Recorder::B);
    m += H(&r, &Recorder::A);
    m += H(&r, &Recorder::C);
    ASSERT_EQ(m.Count(), 4);

    // The list is A, B, A, C. Taking the last A leaves A, B, C; taking the first would leave B, A,
    // C.
    m -= H(&r, &Recorder::A);
    m(0);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"A", "B", "C"}));

    m -= H(&r, &Recorder::A);
    m -= H(&r, &Recorder::A); // no longer there: nothing happens
    m -= H([](int) {});
    auto list = m.GetInvocationList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], H(&r, &Recorder::B));
    EXPECT_EQ(list[1], H(&r, &Recorder::C));

    m += H(); // an empty delegate adds nothing
    EXPECT_EQ(m.Count(), 2);
    m.Clear();
    EXPECT_EQ(m.Count(), 0);
    EXPECT_FALSE(m);
    m(0); // nothing to call
}

TEST(MulticastDelegateTests, InvocationUsesTheListAsItWasWhenItBegan) {
    std::vector<std::string> calls;
    MulticastDelegate<void()> m;
    Delegate<void()> late = [&] { calls.push_back("late"); };
    Delegate<void()> second = [&] { calls.push_back("second"); };
    // Captures m by reference, so it edits the very list that is calling it. In the first run
    // [first, second] becomes [first, late], while the run goes on over the old pair.
    Delegate<void()> first = [&] {
        calls.push_back("first");
        m += late;     // joins the next invocation only
        m -= second;   // still called in this one
    };
    m += first;
    m += second;

    m();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    m();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"})); // the second "late" waits again
    // The second run adds another late and finds no second to remove, which leaves first, late,
    // late.
    EXPECT_EQ(m.Count(), 3);
}

TEST(MulticastDelegateTests, HandlerMayDestroyTheListItRunsFrom) {
    auto owner = std::make_unique<MulticastDelegate<void()>>();
    int after = 0;
    *owner += [&] { owner.reset(); };
    *owner += [&] { ++after; };
    (*owner)();
    // The first handler destroyed the multicast object in the middle of the call. The second still
    // ran, so an invocation must keep its handlers alive without relying on that object.
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(after, 1);
}

TEST(MulticastDelegateTests, CopiesAreIndependentLikeImmutableDelegates) {
    int a = 0, b = 0;
    MulticastDelegate<void()> m;
    m += [&] { ++a; };
    MulticastDelegate<void()> copy = m;
    // Added after the copy was taken, so the copy must neither call it nor count it.
    m += [&] { ++b; };
    copy();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(copy.Count(), 1);
}

TEST(MulticastDelegateTests, ReturnsTheLastResult) {
    MulticastDelegate<int(int)> m;
    // With a result to return, calling an empty list throws, unlike the empty void list in
    // RemoveTakesTheLastOccurrence.
    EXPECT_THROW(m(1), System::NullReferenceException);
    m += &Twice;
    m += &Thrice;
    // Both handlers are called with 2; the 4 from Twice is dropped and the 6 from Thrice is
    // returned.
    EXPECT_EQ(m(2), 6);
}

} // namespace
