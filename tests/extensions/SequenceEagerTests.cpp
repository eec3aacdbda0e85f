/*
 * Checks the sequence operations that do all their work during the call: ForEach, AddRange,
 * Populate and Sort. Many sources come from Probe, which yields given values, can fail at a given
 * index and counts how often it was released. The tests run an operation and then compare the
 * container, the calls made and those counts. Much of this is about failure: what a throwing
 * callback, a failing source, a null argument or a missing order leaves behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "SequenceProbe.h"
#include "extensions/LinqExtensions.h"
#include "runtime/Collections/HashSet.h"
#include "runtime/Collections/List.h"

namespace {

using namespace ModuleRuntime::Extensions::LinqExtensions;
using SequenceTests::Probe;
using System::Collections::Generic::AsEnumerable;
using System::Collections::Generic::HashSet;
using System::Collections::Generic::List;
using Ints = std::vector<int>;

TEST(SequenceEagerTest, ForEachCallsTheActionAtOnceAndAnswersTheSameSequence) {
    auto source = Probe::Make({4, 5, 6});
    std::vector<std::pair<int, int>> calls;
    const auto& back = ForEach(source, [&](int x, int i) { calls.emplace_back(i, x); });
    // The answer is a reference to the caller's own variable, not a copy of the pointer, so the
    // addresses match.
    EXPECT_EQ(&back, &source);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 4}, {1, 5}, {2, 6}}));
    EXPECT_EQ(source->counts.disposes, 1);

    int count = 0;
    auto empty = Probe::Make({});
    std::function<void(int)> none;
    EXPECT_EQ(&ForEach(empty, none), &empty);  // never called, so a null action is no error
    ForEach(Ints{1, 2}, [&](int) { ++count; });
    EXPECT_EQ(count, 2);
}

TEST(SequenceEagerTest, ForEachStopsAtAThrowingActionAndReleasesTheSource) {
    auto source = Probe::Make({1, 2, 3, 4});
    int calls = 0;
    EXPECT_THROW(ForEach(source,
                         [&](int x) {
                             ++calls;
                             if (x == 3) throw std::runtime_error("third");
                         }),
                 std::runtime_error);
    // The third call throws, so 4 is never handed out, and the source is still released once as
    // the exception passes through.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(source->counts.disposes, 1);

    std::shared_ptr<Probe> none;
    EXPECT_THROW(ForEach(none, [&](int) { ++calls; }), System::NullReferenceException);
}

TEST(SequenceEagerTest, AddRangeIntoAHashSetSkipsRepeatsQuietly) {
    HashSet<int> set{1};
    AddRange(set, AsEnumerable(Ints{1, 2, 2, 3}));
    EXPECT_EQ(set.Count(), 3);
    std::shared_ptr<Probe> none;
    EXPECT_THROW(AddRange(set, none), System::NullReferenceException);
}

// Derived from the growable list: it still takes the bulk append.
class Inventory : public List<int> {};

TEST(SequenceEagerTest, AddRangeBulkAppendsToGrowableListsAndAddsOneByOneElsewhere) {
    // The bulk append reads the whole source before it adds: a source failing at its third
    // element leaves the growable list as it was, while a vector has the first two.
    Inventory inventory;
    inventory.Add(0);
    EXPECT_THROW(AddRange(inventory, Probe::Make({1, 2, 3}, 2)), std::runtime_error);
    EXPECT_EQ(inventory.Count(), 1);
    std::vector<int> vector{0};
    EXPECT_THROW(AddRange(vector, Probe::Make({1, 2, 3}, 2)), std::runtime_error);
    EXPECT_EQ(vector, (Ints{0, 1, 2}));

    AddRange(inventory, Probe::Make({1, 2}));
    EXPECT_EQ(inventory.ToArray(), (Ints{0, 1, 2}));

    std::shared_ptr<Probe> none;
    // The error for a null source depends on the path: the bulk append reports a null argument,
    // the one-by-one path a null reference.
    EXPECT_THROW(AddRange(inventory, none), System::ArgumentNullException);
    EXPECT_THROW(AddRange(vector, none), System::NullReferenceException);
}

TEST(SequenceEagerTest, PopulateOverwritesOnlyThePositionsThatExist) {
    List<int> list{1, 2, 3};
    Populate(list, 7);
    EXPECT_EQ(list.ToArray(), (Ints{7, 7, 7}));
    std::vector<int> reserved;
    reserved.reserve(8);
    // Reserved capacity is not size: the vector has no elements, so there is no position to
    // overwrite.
    Populate(reserved, 7);
    EXPECT_TRUE(reserved.empty());
}

TEST(SequenceEagerTest, SortGoesThroughACopyForFixedSizeListsAndPutsNaNFirst) {
    std::array<int, 5> array{3, 1, 2, 5, 4};
    Sort(array);
    EXPECT_EQ(array, (std::array<int, 5>{1, 2, 3, 4, 5}));
    // A negative answer puts a first, so b - a sorts downwards.
    Sort(array, [](int a, int b) { return b - a; });
    EXPECT_EQ(array, (std::array<int, 5>{5, 4, 3, 2, 1}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Plain < gives NaN no consistent place among numbers, so Sort needs its own rule. The
    // expected order is NaN, NaN, -1, 0.5, 2.
    List<double> list{2.0, nan, -1.0, nan, 0.5};
    Sort(list);
    EXPECT_TRUE(std::isnan(list[0]) && std::isnan(list[1]));
    EXPECT_EQ(list[2], -1.0);
    EXPECT_EQ(list[4], 2.0);
}

TEST(SequenceEagerTest, ARandomComparisonLeavesAPermutation) {
    std::vector<int> values(1000);
    for (int i = 0; i < 1000; ++i) values[static_cast<std::size_t>(i)] = i;
    std::mt19937 rng(12345);
    // Answers -1, 0 or 1 whatever its arguments are, so it contradicts itself. Sort must still end
    // and neither lose nor repeat an element, although std::sort has undefined behaviour with such
    // a comparison.
    auto random = [&](int, int) { return static_cast<int>(rng() % 3) - 1; };

    List<int> list{values};
    Sort(list, random);
    auto sorted = list.ToArray();
    // values is already ascending, so putting the result back in order and comparing shows that
    // the same elements are there.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, values);

    std::vector<int> vector = values;
    Sort(vector, random);
    std::sort(vector.begin(), vector.end());
    EXPECT_EQ(vector, values);
}

struct Unordered {
    int id = 0;
};

TEST(SequenceEagerTest, SortFailsWithoutAnOrderAndLeavesTheListAsItWas) {
    std::vector<Unordered> two{{2}, {1}};
    EXPECT_THROW(Sort(two), System::InvalidOperationException);
    EXPECT_EQ(two[0].id, 2);
    // An order is needed only once two elements are compared, so a single element passes.
    std::vector<Unordered> one{{1}};
    EXPECT_NO_THROW(Sort(one));

    // A comparison that throws surfaces as InvalidOperationException; a vector stays unchanged.
    std::vector<int> vector{3, 1, 2};
    // The return type is spelled out because a lambda that only throws would otherwise return
    // void.
    EXPECT_THROW(Sort(vector, [](int, int) -> int { throw std::runtime_error("cannot compare"); }),
                 System::InvalidOperationException);
    EXPECT_EQ(vector, (Ints{3, 1, 2}));

    std::function<int(const int&, const int&)> none;
    EXPECT_THROW(Sort(vector, none), System::ArgumentNullException);
    EXPECT_EQ(vector, (Ints{3, 1, 2}));
}

} // namespace
