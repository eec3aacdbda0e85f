/*
 * Checks the ListEx and ArrayEx helpers on vectors, List, HashSet and LinkedList. The duplicate
 * helpers borrow a HashSet from an engine-wide pool, and the shuffles draw from an engine-wide
 * generator, so tests that measure either one reset it themselves. SafeForEach returns a lazy walk
 * that calls back for the elements and holds deferred changes until the list has been walked to
 * its end. Its tests cover early stops, direct changes, failing actions and the lifetime of the
 * list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "extensions/ListEx.h"
#include "runtime/Collections/List.h"
#include "runtime/Exception.h"

namespace {

using namespace ModuleRuntime::Extensions;
using System::Collections::Generic::List;

TEST(ListExTest, AddUniqueAppendsOnlyMissingValues) {
    std::vector<int> v{1, 2};
    ListEx::AddUnique(v, 2);
    ListEx::AddUnique(v, 3);
    EXPECT_EQ(v, (std::vector<int>{1, 2, 3}));

    List<std::string> list;
    ListEx::AddUnique(list, std::string("a"));
    ListEx::AddUnique(list, std::string("a"));
    ListEx::AddUnique(list, std::string("b"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1], "b");

    // Shared objects compare by identity.
    auto p = std::make_shared<int>(1), q = std::make_shared<int>(1);
    // `p` and `q` point to equal numbers but are different objects, so `q` is added while the
    // second `p` is not.
    std::vector<std::shared_ptr<int>> owners{p};
    ListEx::AddUnique(owners, p);
    ListEx::AddUnique(owners, q);
    EXPECT_EQ(owners.size(), 2u);
}

TEST(ListExTest, IndexOfFindsTheFirstEqualElement) {
    const std::vector<int> v{5, 7, 7, 9};
    EXPECT_EQ(ListEx::IndexOf(v, 7), 1);
    EXPECT_EQ(ListEx::IndexOf(v, 4), -1);
    EXPECT_EQ(ListEx::IndexOf(std::vector<int>{}, 4), -1);

    List<std::string> list;
    list.Add("x");
    list.Add("y");
    EXPECT_EQ(ListEx::IndexOf(list, std::string("y")), 1);
}

// The comparison is made on the stored element, not on the value searched for. A null behind the
// match is not reached, but one ahead of it throws.
TEST(ListExTest, IndexOfAsksStoredElementsSoANullOneBeforeTheMatchFails) {
    auto p = std::make_shared<int>(1);
    std::vector<std::shared_ptr<int>> v{p, nullptr, p};
    EXPECT_EQ(ListEx::IndexOf(v, p), 0);
    std::vector<std::shared_ptr<int>> nullFirst{nullptr, p};
    EXPECT_THROW(ListEx::IndexOf(nullFirst, p), System::NullReferenceException);
}

} // namespace

#include <stdexcept>

#include "engine/CollectionPool.h"
#include "engine/GameObject.h"
#include "engine/Player.h"
#include "engine/Random.h"
#include "extensions/ArrayEx.h"
#include "runtime/Collections/HashSet.h"
#include "runtime/Collections/LinkedList.h"

namespace {

using namespace ModuleRuntime::Extensions;
using System::Collections::Generic::AsEnumerable;
using System::Collections::Generic::HashSet;
using System::Collections::Generic::LinkedList;
using System::Collections::Generic::List;
using Ints = std::vector<int>;

// Walks a shared sequence to its end, which for SafeForEach is also what sets off the deferred
// actions.
template <class S>
Ints Drain(const std::shared_ptr<S>& sequence) {
    Ints out;
    for (int x : *sequence) out.push_back(x);
    return out;
}

// With `removeForward` false the last occurrence stays, with true the first. For 1, 2, 1, 3, 2
// that gives 1, 3, 2 or 1, 2, 3; the survivors keep their relative order.
TEST(ListExTest, RemoveDuplicateKeepsTheLastOrTheFirstOccurrence) {
    struct Case {
        Ints input;
        bool removeForward;
        Ints expected;
    };
    const std::vector<Case> cases = {
        {{1, 2, 1, 3, 2}, false, {1, 3, 2}},
        {{1, 2, 1, 3, 2}, true, {1, 2, 3}},
        {{}, false, {}},
        {{}, true, {}},
        {{4, 4, 4}, false, {4}},
        {{4, 4, 4}, true, {4}},
        {{1, 2, 3}, false, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        Ints vector = c.input;
        ListEx::RemoveDuplicate(vector, c.removeForward);
        EXPECT_EQ(vector, c.expected);
        List<int> list{c.input};
        ListEx::RemoveDuplicate(list, c.removeForward);
        EXPECT_EQ(list.ToArray(), c.expected);
    }
    // The array form has no direction argument, returns its result and keeps the first
    // occurrences.
    EXPECT_EQ(ArrayEx::RemoveDuplicate(Ints{1, 2, 1, 3, 2}), (Ints{1, 2, 3}));
}

TEST(ListExTest, AddRangeUniqueSkipsOnlyRepeatsWithinTheItems) {
    List<int> list{1};
    // Values already in the list are not consulted: 1 is added again, and only the second 2 among
    // the items is skipped.
    ListEx::AddRangeUnique(list, Ints{1, 2, 2});
    EXPECT_EQ(list.ToArray(), (Ints{1, 1, 2}));

    HashSet<int> set;
    ListEx::AddRangeUnique(set, AsEnumerable(Ints{3, 3, 4}));
    EXPECT_EQ(set.Count(), 2);

    LinkedList<int> linked;
    ListEx::AddRangeUnique(linked, Ints{5, 6, 5});
    EXPECT_EQ(linked.Count(), 2);
}

// Adding the value 3 fails; what was added before stays.
struct Picky {
    Ints items;
    void push_back(int x) {
        if (x == 3) throw std::runtime_error("no threes");
        items.push_back(x);
    }
};

// The set has to be returned even when adding to the container throws. Otherwise each failure
// would cost the pool one set.
TEST(ListExTest, TheBorrowedSetGoesBackToThePoolOnEveryExit) {
    // The pool is shared by all code using sets of int, so the counts below mean something only
    // from an empty start.
    Engine::Pool::HashSetPool<int>::ResetForTests();
    Picky picky;
    EXPECT_THROW(ListEx::AddRangeUnique(picky, Ints{1, 2, 3, 4}), std::runtime_error);
    // Items are added as they are read, with no rollback: 1 and 2 stay, and 4 is not reached after
    // the failure at 3.
    EXPECT_EQ(picky.items, (Ints{1, 2}));
    EXPECT_EQ(Engine::Pool::HashSetPool<int>::CountInactive(), 1);

    Ints vector{1, 1};
    ListEx::RemoveDuplicate(vector);
    EXPECT_EQ(Engine::Pool::HashSetPool<int>::CountInactive(), 1);  // the same set, reused
    Engine::Pool::HashSetPool<int>::ResetForTests();
}

TEST(ListExTest, ShuffleTakesExactlyCountDrawsFromTheSharedGenerator) {
    struct Case {
        Ints input;
    };
    for (const Ints& input : {Ints{}, Ints{7}, Ints{1, 2, 3, 4, 5, 6, 7, 8}}) {
        Engine::Random::InitState(99);
        List<int> list{input};
        ListEx::Shuffle(list);
        // One draw per element, even for a single one, and none for an empty list. The count
        // matters because later users of the shared generator depend on how far it has advanced.
        EXPECT_EQ(Engine::Random::DrawCount(), input.size());
        auto sorted = list.ToArray();
        std::sort(sorted.begin(), sorted.end());
        // Sorting gives back the input only because these inputs are ascending and free of
        // repeats. This proves that the shuffle neither loses nor doubles a value.
        EXPECT_EQ(sorted, input);

        // The same seed gives the same order, list or array.
        Engine::Random::InitState(99);
        Ints array = input;
        ArrayEx::Shuffle(array);
        EXPECT_EQ(array, list.ToArray());
    }
    Engine::Random::ResetForTests();
}

// Requests below the current capacity, negative ones included, are ignored. List gets exactly the
// 10 asked for, while std::vector promises only at least the requested size, hence the looser
// check.
TEST(ListExTest, ReserveNeverShrinks) {
    List<int> list;
    ListEx::Reserve(list, 10);
    EXPECT_EQ(list.Capacity(), 10);
    ListEx::Reserve(list, 4);
    ListEx::Reserve(list, -1);
    EXPECT_EQ(list.Capacity(), 10);
    Ints vector;
    ListEx::Reserve(vector, 6);
    EXPECT_GE(vector.capacity(), 6u);
}

// Both indexes must lie from 0 to size - 1. Index 3 is one past the end of three elements and is
// refused, with the contents left as they were. Swapping an element with itself counts as a
// success.
TEST(ListExTest, SwapAtSpecifiedIndexChecksBothIndexes) {
    struct Case {
        int source, target;
        bool result;
        Ints after;
    };
    const std::vector<Case> cases = {
        {0, 2, true, {3, 2, 1}}, {1, 1, true, {1, 2, 3}},  {3, 0, false, {1, 2, 3}},
        {0, 3, false, {1, 2, 3}}, {-1, 0, false, {1, 2, 3}}, {0, -1, false, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        List<int> list{1, 2, 3};
        EXPECT_EQ(ListEx::SwapAtSpecifiedIndex(list, c.source, c.target), c.result);
        EXPECT_EQ(list.ToArray(), c.after);
        Ints array{1, 2, 3};
        EXPECT_EQ(ArrayEx::SwapAtSpecifiedIndex(array, c.source, c.target), c.result);
        EXPECT_EQ(array, c.after);
    }
    // A null list is answered with false, as is an empty one, where even index 0 is out of range.
    List<int>* none = nullptr;
    EXPECT_FALSE(ListEx::SwapAtSpecifiedIndex(none, 0, 0));
    Ints empty;
    EXPECT_FALSE(ListEx::SwapAtSpecifiedIndex(empty, 0, 0));
}

// Needed for the test below because it creates scene objects, which live in engine-wide state.
class ListExEngineTest : public ::testing::Test {
protected:
    void SetUp() override { Engine::Player::ResetForTests(); }
    void TearDown() override { Engine::Player::ResetForTests(); }
};

TEST_F(ListExEngineTest, RemoveNullTakesOutNullsAndDestroyedObjects) {
    auto kept = Engine::GameObject::Create("kept");
    auto gone = Engine::GameObject::Create("gone");
    List<Engine::Ref<Engine::GameObject>> objects;
    objects.Add(kept);
    objects.Add(nullptr);
    objects.Add(gone);
    objects.Add(kept);
    // The list still holds its reference to `gone`, so the entry is not a null pointer. RemoveNull
    // has to go by the engine's view, in which a destroyed object counts as null.
    Engine::Object::DestroyImmediate(gone);
    ListEx::RemoveNull(objects);
    ASSERT_EQ(objects.Count(), 2);
    // Both entries of `kept` stay, since only nulls are removed and not repeats.
    EXPECT_TRUE(objects[0] == kept && objects[1] == kept);

    auto shared = std::make_shared<int>(1);
    std::vector<std::shared_ptr<int>> pointers{nullptr, shared, nullptr};
    ListEx::RemoveNull(pointers);
    EXPECT_EQ(pointers, (std::vector<std::shared_ptr<int>>{shared}));
}

TEST(ListExSafeForEachTest, DeferredRemovalsRunOnlyAfterTheLastElement) {
    List<int> list{1, 2, 3, 4};
    auto walk = ListEx::SafeForEach(list, [&](const int& x, ListEx::Modifications& later) {
        // The deferred action copies `x`, because by the time it runs an earlier removal may have
        // shifted the elements that the reference points to.
        if (x % 2 == 0) later.Add([&list, x] { list.Remove(x); });
    });
    EXPECT_EQ(list.Count(), 4);  // nothing at the call

    Ints seen;
    auto e = walk->Enumerate();
    while (e.MoveNext()) {
        seen.push_back(e.Current());
        // The removals of 2 and 4 are still waiting here. They run in the MoveNext that finds no
        // further element, so the loop sees all four values.
        EXPECT_EQ(list.Count(), 4);
    }
    EXPECT_EQ(seen, (Ints{1, 2, 3, 4}));
    EXPECT_EQ(list.ToArray(), (Ints{1, 3}));
}

TEST(ListExSafeForEachTest, AnEarlyStopRunsNoDeferredAction) {
    List<int> list{1, 2, 3};
    int ran = 0;
    auto walk = ListEx::SafeForEach(list, [&](const int&, ListEx::Modifications& later) { later.Add([&] { ++ran; }); });
    for (int x : *walk)
        if (x == 2) break;
    // The walk was left before its end, so what had been deferred by then is dropped, not run
    // late.
    EXPECT_EQ(ran, 0);

    // Each enumeration has a deferred list of its own.
    Drain(walk);
    EXPECT_EQ(ran, 3);
    Drain(walk);
    // A second full walk adds exactly three. Actions left over from the earlier walks would have
    // pushed the count higher.
    EXPECT_EQ(ran, 6);

    // The walk cannot be rewound; starting again takes a new enumerator.
    auto e = walk->GetEnumerator();
    EXPECT_THROW(e->Reset(), System::NotSupportedException);
}

// A direct change to a List in the middle of a walk is detected. The step that made it still
// delivers its element, the following one throws, and after that the enumerator counts as finished
// and returns false.
TEST(ListExSafeForEachTest, ChangingTheListDirectlyFailsTheNextStep) {
    List<int> list{1, 2, 3};
    auto walk = ListEx::SafeForEach(list, [&](const int& x, ListEx::Modifications&) {
        if (x == 1) list.Remove(3);
    });
    auto e = walk->Enumerate();
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), 1);
    EXPECT_THROW(e.MoveNext(), System::InvalidOperationException);
    EXPECT_FALSE(e.MoveNext());
}

// Deferred actions run in the order they were added, and the first exception leaves through the
// walking loop. The action for 2 was already queued but does not run.
TEST(ListExSafeForEachTest, AFailingDeferredActionStopsTheRest) {
    List<int> list{1, 2};
    Ints ran;
    auto walk = ListEx::SafeForEach(list, [&](const int& x, ListEx::Modifications& later) {
        later.Add([&ran, x] {
            if (x == 1) throw std::runtime_error("first action");
            ran.push_back(x);
        });
    });
    EXPECT_THROW(Drain(walk), std::runtime_error);
    EXPECT_TRUE(ran.empty());
}

TEST(ListExSafeForEachTest, TheLinkedListFormSurvivesRemovingTheCurrentNode) {
    LinkedList<int> linked{1, 2, 3};
    Ints seen;
    auto walk = ListEx::SafeForEach(linked, [&](const int& x, ListEx::Modifications& later) {
        if (x == 2) linked.Remove(2);  // the successor was taken before the call
        if (x == 3) later.Add([&] { linked.AddLast(4); });
    });
    for (int x : *walk) {
        seen.push_back(x);
        // Were the 4 added during the walk, it would become the successor of 3 and be visited as
        // well.
        EXPECT_NE(linked.Last()->Value(), 4);  // the deferred add waits for the end
    }
    EXPECT_EQ(seen, (Ints{1, 2, 3}));
    // Three elements, less the removed 2, plus the deferred 4.
    EXPECT_EQ(linked.Count(), 3);
    EXPECT_EQ(linked.Last()->Value(), 4);

    // A shared list is kept alive by the walk; a null one fails at the first step.
    auto shared = std::make_shared<LinkedList<int>>(std::initializer_list<int>{8});
    auto sharedWalk = ListEx::SafeForEach(shared, [](const int&, ListEx::Modifications&) {});
    // Drops the caller's only reference before the first step, so the walk has to hold one of its
    // own.
    shared.reset();
    EXPECT_EQ(Drain(sharedWalk), (Ints{8}));
    // Building the walk over a null list succeeds, because nothing is read until it is enumerated.
    auto nullWalk = ListEx::SafeForEach(std::shared_ptr<List<int>>(), [](const int&, ListEx::Modifications&) {});
    EXPECT_THROW(Drain(nullWalk), System::NullReferenceException);
}

} // namespace
