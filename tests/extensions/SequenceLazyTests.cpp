/*
 * Checks the operators that build a new sequence and do their work only while it is enumerated:
 * Examine, the Prepend and Append forms, Convert and FilterCast. The tests build a chain, pull
 * from it with Drain, a loop or MoveNext by hand, and look at the values, the callback calls and
 * the counts kept by Probe. Each enumeration starts afresh, reading the source and calling the
 * callbacks again. Errors from null sources, null functions and throwing callbacks therefore show
 * at the step that needs them, not when the chain is built.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "SequenceProbe.h"
#include "extensions/LinqExtensions.h"
#include "runtime/Boxing.h"
#include "runtime/Collections/List.h"

namespace {

using namespace ModuleRuntime::Extensions::LinqExtensions;
using SequenceTests::Drain;
using SequenceTests::Probe;
using System::Collections::Generic::AsEnumerable;
using System::Collections::Generic::IEnumerable;
using Ints = std::vector<int>;

TEST(SequenceLazyTest, NothingRunsAtTheCall) {
    auto source = Probe::Make({1, 2, 3});
    int calls = 0;
    auto count = [&] { ++calls; };
    // Read it from the inside out: Examine reports the source's elements, PrependIf puts 0 in
    // front and AppendIf adds 9 at the end. The callbacks share one counter, so an early call
    // anywhere would show.
    auto chain = AppendIf(
        PrependIf(Examine(source, [&](int) { count(); }), [&] { count(); return true; }, [&] { count(); return 0; }),
        [&] { count(); return true; }, AsEnumerable(Ints{9}));
    auto prepended = PrependWith(source, [&] { count(); return 0; });
    (void)prepended;
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(source->counts.enumerations, 0);

    EXPECT_EQ(Drain(chain), (Ints{0, 1, 2, 3, 9}));
    // Three elements examined, one prepend condition, one prepend function and one append
    // condition. The 9 comes from a ready sequence and adds no call.
    EXPECT_EQ(calls, 3 + 1 + 1 + 1);
    EXPECT_EQ(source->counts.enumerations, 1);
    EXPECT_EQ(source->counts.disposes, 1);
}

TEST(SequenceLazyTest, ExamineSeesEachElementAskedForOncePerEnumeration) {
    std::vector<int> seen;
    auto examined = Examine(AsEnumerable(Ints{1, 2, 3, 4}), [&](int x) { seen.push_back(x); });
    Drain(examined);
    Drain(examined);
    EXPECT_EQ(seen, (Ints{1, 2, 3, 4, 1, 2, 3, 4}));

    seen.clear();
    int taken = 0;
    // The loop leaves at the second element, so the third is never asked for and the action
    // doesn't see it.
    for (int x : *examined) {
        (void)x;
        if (++taken == 2) break;
    }
    EXPECT_EQ(seen, (Ints{1, 2}));
}

TEST(SequenceLazyTest, PrependAndAppendFormsYieldTheirParts) {
    struct Case {
        const char* name;
        // Taking and answering the interface pointer lets operators with different result types
        // share one table.
        std::function<std::shared_ptr<IEnumerable<int>>(std::shared_ptr<IEnumerable<int>>)> make;
        Ints source;
        Ints expected;
    };
    auto part = [] { return AsEnumerable(Ints{7, 8}); };
    const std::vector<Case> cases = {
        {"PrependWith item", [](auto s) { return PrependWith(s, 0); }, {1, 2}, {0, 1, 2}},
        {"PrependWith item, empty source", [](auto s) { return PrependWith(s, 0); }, {}, {0}},
        {"PrependWith function", [](auto s) { return PrependWith(s, [] { return 5; }); }, {1}, {5, 1}},
        {"PrependWith sequence", [&](auto s) { return PrependWith(s, part()); }, {1}, {7, 8, 1}},
        {"PrependIf true flag", [](auto s) { return PrependIf(s, true, 0); }, {1}, {0, 1}},
        {"PrependIf false flag", [](auto s) { return PrependIf(s, false, 0); }, {1}, {1}},
        {"PrependIf predicate", [&](auto s) { return PrependIf(s, [] { return true; }, part()); }, {1}, {7, 8, 1}},
        {"PrependIf source predicate",
         [](auto s) { return PrependIf(s, [](const auto& src) { return src != nullptr; }, 0); }, {1}, {0, 1}},
        {"PrependIf empty sequence", [](auto s) { return PrependIf(s, true, AsEnumerable(Ints{})); }, {1}, {1}},
        {"AppendWith item", [](auto s) { return AppendWith(s, 9); }, {1, 2}, {1, 2, 9}},
        {"AppendWith item, empty source", [](auto s) { return AppendWith(s, 9); }, {}, {9}},
        {"AppendWith function", [](auto s) { return AppendWith(s, [] { return 5; }); }, {1}, {1, 5}},
        {"AppendWith sequence", [&](auto s) { return AppendWith(s, part()); }, {1}, {1, 7, 8}},
        {"AppendIf false predicate", [](auto s) { return AppendIf(s, [] { return false; }, 9); }, {1}, {1}},
        {"AppendIf true flag, sequence", [&](auto s) { return AppendIf(s, true, part()); }, {}, {7, 8}},
    };
    for (const auto& c : cases) {
        std::shared_ptr<IEnumerable<int>> source = AsEnumerable(c.source);
        auto result = c.make(source);
        EXPECT_EQ(Drain(result), c.expected) << c.name;
        // The position belongs to the enumerator and not to the sequence, so the same result
        // object must give the same elements again.
        EXPECT_EQ(Drain(result), c.expected) << c.name << " (second enumeration)";
    }
}

// A lambda without captures converts to a function pointer, and a non-null pointer converts to
// bool as true. Overloads that take a flag must therefore not win over those that take a
// predicate, or the first result would be 0, 1 instead of 1.
TEST(SequenceLazyTest, ACaptureLessLambdaIsAPredicateNotAFlag) {
    // Converted to bool, the lambda would read true and prepend.
    auto result = PrependIf(AsEnumerable(Ints{1}), [] { return false; }, 0);
    EXPECT_EQ(Drain(result), (Ints{1}));
    auto appended = AppendIf(AsEnumerable(Ints{1}), [] { return false; }, 0);
    EXPECT_EQ(Drain(appended), (Ints{1}));
}

TEST(SequenceLazyTest, TakingOnlyThePrependedItemNeverStartsTheSource) {
    auto source = Probe::Make({});
    auto result = PrependWith(source, 4);
    // MoveNext is called by hand to stop right after the prepended item. The source is opened when
    // the next element is asked for, so a consumer that takes just one item never touches it.
    auto e = result->Enumerate();
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), 4);
    e.Dispose();
    EXPECT_EQ(source->counts.enumerations, 0);

    // Nor does a null source show until it is needed.
    std::shared_ptr<Probe> none;
    auto fromNull = PrependWith(none, 4);
    auto n = fromNull->Enumerate();
    ASSERT_TRUE(n.MoveNext());
    EXPECT_THROW(n.MoveNext(), System::NullReferenceException);
}

TEST(SequenceLazyTest, FunctionsAndPredicatesAreCalledAgainInEveryEnumeration) {
    int next = 0;
    // The counter lives outside the sequence, so a second call shows as 20; a remembered result
    // would give 10 again.
    auto result = PrependWith(AsEnumerable(Ints{1}), [&] { return next += 10; });
    EXPECT_EQ(Drain(result), (Ints{10, 1}));
    EXPECT_EQ(Drain(result), (Ints{20, 1}));

    // A predicate on the source sees the source itself and may enumerate it on its own.
    auto source = Probe::Make({1, 2});
    auto counted = PrependIf(
        source, [](const auto& src) { return std::ranges::distance(src->begin(), src->end()) == 2; }, 0);
    EXPECT_EQ(Drain(counted), (Ints{0, 1, 2}));
    // One drain makes two enumerations: the predicate counts the elements on its own, then the
    // chain reads the source for its output.
    EXPECT_EQ(source->counts.enumerations, 2);

    // A false flag never calls the prepend function; an empty sequence part still evaluates.
    int prepends = 0, conditions = 0;
    Drain(PrependIf(AsEnumerable(Ints{1}), false, [&] { return ++prepends; }));
    EXPECT_EQ(prepends, 0);
    // The answer can't change the output here, as the part is empty, but the condition is still
    // asked. A shortcut for empty parts would lose its side effects.
    Drain(PrependIf(AsEnumerable(Ints{1}), [&] { return ++conditions > 0; }, AsEnumerable(Ints{})));
    EXPECT_EQ(conditions, 1);
}

TEST(SequenceLazyTest, AppendIfAsksItsPredicateOnlyPastTheLastElement) {
    auto source = Probe::Make({1, 2});
    int asked = 0;
    auto result = AppendIf(source, [&] { ++asked; return true; }, 3);
    // Four calls to MoveNext follow, for 1, 2, 3 and the end. The predicate runs in the third,
    // once the source has no more to give.
    auto e = result->Enumerate();
    ASSERT_TRUE(e.MoveNext());
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(asked, 0);  // both source elements are out, but nobody asked for another
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(e.Current(), 3);
    EXPECT_EQ(source->counts.disposes, 1);  // released before the predicate ran
    EXPECT_FALSE(e.MoveNext());
    EXPECT_EQ(e.Current(), 3);  // the last value held, after the end

    // A consumer that stops early never causes the call; on an empty source it is the first step.
    for (int x : *result)
        if (x == 1) break;
    // Still 1, because the loop above left at the first element and never reached the predicate.
    EXPECT_EQ(asked, 1);
    auto empty = AppendIf(AsEnumerable(Ints{}), [&] { ++asked; return false; }, 3);
    auto first = empty->Enumerate();
    EXPECT_FALSE(first.MoveNext());
    EXPECT_EQ(asked, 2);

    // A null function shows only when the condition holds.
    std::function<int()> missing;
    EXPECT_EQ(Drain(AppendIf(AsEnumerable(Ints{1}), false, missing)), (Ints{1}));
    auto failing = AppendIf(AsEnumerable(Ints{1}), true, missing);
    EXPECT_THROW(Drain(failing), System::NullReferenceException);
}

TEST(SequenceLazyTest, AThrowAtTheThirdElementReleasesTheSourceAndEndsTheEnumeration) {
    auto source = Probe::Make({1, 2, 3, 4});
    auto result = Examine(source, [](int x) {
        if (x == 3) throw std::runtime_error("bad element");
    });
    auto e = result->GetEnumerator();
    ASSERT_TRUE(e->MoveNext());
    ASSERT_TRUE(e->MoveNext());
    EXPECT_THROW(e->MoveNext(), std::runtime_error);
    EXPECT_EQ(source->counts.disposes, 1);
    // After the throw the enumerator counts as finished: it neither tries element 3 again nor goes
    // on to 4.
    EXPECT_FALSE(e->MoveNext());
    EXPECT_EQ(e->Current(), 2);  // the element it failed on never became current
    // Destroying the enumerator after the failure must not release the source a second time.
    e.reset();
    EXPECT_EQ(source->counts.disposes, 1);

    // A new enumeration starts again at the first element.
    auto again = result->Enumerate();
    ASSERT_TRUE(again.MoveNext());
    EXPECT_EQ(again.Current(), 1);
}

TEST(SequenceLazyTest, ASourceThatThrowsIsReleasedByEveryOperator) {
    using Make = std::function<std::shared_ptr<IEnumerable<int>>(std::shared_ptr<Probe>)>;
    const std::vector<std::pair<const char*, Make>> operators = {
        {"Examine", [](auto s) { return Examine(s, [](int) {}); }},
        {"PrependWith", [](auto s) { return PrependWith(s, 0); }},
        {"PrependIf", [](auto s) { return PrependIf(s, true, AsEnumerable(Ints{0})); }},
        {"AppendWith", [](auto s) { return AppendWith(s, 0); }},
        {"AppendIf", [](auto s) { return AppendIf(s, [] { return true; }, 0); }},
    };
    for (const auto& [name, make] : operators) {
        // The source fails at index 2, so two of its elements pass before the error, and the
        // operator has to release it while the exception goes through.
        auto source = Probe::Make({1, 2, 3, 4}, 2);
        auto result = make(source);
        std::vector<int> seen;
        EXPECT_THROW(
            for (int x : *result) seen.push_back(x), std::runtime_error) << name;
        EXPECT_EQ(source->counts.disposes, 1) << name;
        EXPECT_EQ(source->counts.enumerations, 1) << name;
    }

    // A prepended sequence that throws is released as well, and the source never starts.
    auto part = Probe::Make({1, 2}, 1);
    auto source = Probe::Make({5});
    EXPECT_THROW(Drain(PrependWith(source, part)), std::runtime_error);
    EXPECT_EQ(part->counts.disposes, 1);
    EXPECT_EQ(source->counts.enumerations, 0);
}

TEST(SequenceLazyTest, AnEarlyReleaseReleasesTheInnerEnumerator) {
    auto part = Probe::Make({1, 2, 3});
    auto result = AppendWith(AsEnumerable(Ints{0}), part);
    // The loop stops with the part's enumerator open and 3 still to come. Leaving it destroys the
    // outer enumerator, which must release the inner one; the two steps counted show that nothing
    // was read ahead.
    for (int x : *result)
        if (x == 2) break;
    EXPECT_EQ(part->counts.disposes, 1);
    EXPECT_EQ(part->counts.steps, 2);
}

TEST(SequenceLazyTest, ResetIsNotSupportedOnAnyEnumerator) {
    auto source = AsEnumerable(Ints{1});
    std::vector<std::shared_ptr<IEnumerable<int>>> results = {
        Examine(source, [](int) {}), PrependWith(source, 0), PrependIf(source, true, 0), AppendWith(source, 0),
        AppendIf(source, false, 0)};
    for (auto& result : results) {
        auto e = result->GetEnumerator();
        // Reset is tried on an enumerator already under way. To start over, a caller asks the
        // sequence for a new enumerator.
        e->MoveNext();
        EXPECT_THROW(e->Reset(), System::NotSupportedException);
    }
}

TEST(SequenceLazyTest, ANullActionFailsAtTheFirstElementOnly) {
    std::function<void(int)> none;
    EXPECT_NO_THROW(Drain(Examine(AsEnumerable(Ints{}), none)));
    EXPECT_THROW(Drain(Examine(AsEnumerable(Ints{1}), none)), System::NullReferenceException);
}

// Two levels of class, so that a filter for the base must accept both and a filter for Dog must
// turn down a plain Animal.
class Animal : public System::Object {};
class Dog : public Animal {};

TEST(SequenceLazyTest, ConvertSeesNullsAndFilterCastDropsThem) {
    auto dog = std::make_shared<Dog>();
    auto animal = std::make_shared<Animal>();
    System::Collections::Generic::List<std::shared_ptr<System::Object>> items;
    items.Add(System::Box(1));
    items.Add(nullptr);
    items.Add(dog);
    items.Add(System::Box(std::string("two")));
    items.Add(animal);
    items.Add(System::Box(3));
    auto source = AsEnumerable(items);

    auto texts = Convert(source, [](const std::shared_ptr<System::Object>& o) { return o ? std::string("x") : "null"; });
    // Six items give six results: Convert hands the null to the function too, so the function has
    // to cope with it.
    EXPECT_EQ(Drain(texts), (std::vector<std::string>{"x", "null", "x", "x", "x", "x"}));

    // Boxed values come out as plain ints, while the class filters below answer shared pointers to
    // the very objects that were put in.
    EXPECT_EQ(Drain(FilterCast<int>(source)), (Ints{1, 3}));
    auto animals = Drain(FilterCast<Animal>(source));  // derived types included, in order
    ASSERT_EQ(animals.size(), 2u);
    EXPECT_EQ(animals[0], dog);
    EXPECT_EQ(animals[1], animal);
    EXPECT_EQ(Drain(FilterCast<Dog>(source)).size(), 1u);
    EXPECT_EQ(Drain(FilterCast<std::string>(source)), (std::vector<std::string>{"two"}));

    // A sequence of shared objects of a derived type reads as untyped too.
    auto dogs = AsEnumerable(std::vector<std::shared_ptr<Dog>>{dog, nullptr});
    // The null entry is dropped here as well, which leaves dog alone.
    EXPECT_EQ(Drain(FilterCast<Animal>(dogs)).size(), 1u);
}

TEST(SequenceLazyTest, AChainReadsTheSameThroughTheInterfaceAndTheConcreteType) {
    int examined = 0;
    auto chain = AppendWith(PrependWith(Examine(AsEnumerable(Ints{1, 2, 3}), [&](int) { ++examined; }), 0), 4);
    // The same chain is held through the interface, so draining both shows that the static type of
    // the pointer doesn't change the elements or the calls.
    std::shared_ptr<IEnumerable<int>> any = chain;
    EXPECT_EQ(Drain(chain), (Ints{0, 1, 2, 3, 4}));
    EXPECT_EQ(Drain(any), (Ints{0, 1, 2, 3, 4}));
    // Three elements in each of two drains. The check comes before overAny is drained, which would
    // run the action three more times.
    EXPECT_EQ(examined, 6);

    // Operators chain over an interface source too.
    auto overAny = AppendWith(any, 5);
    EXPECT_EQ(Drain(overAny), (Ints{0, 1, 2, 3, 4, 5}));
}

} // namespace
