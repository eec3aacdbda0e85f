/*
 * Checks the two LINQEx helpers that filter by duplicate key and remove by condition.
 * RemoveDuplicates is a lazy sequence: building it does not touch the source, and each walk reads
 * the source afresh and yields only elements whose key occurs once. RemoveAtWhere changes its
 * container at once, first choosing elements and then removing by equality. Probe counts how often
 * its source is walked and disposed, and Drain turns a sequence into a vector for comparison.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SequenceProbe.h"
#include "extensions/LINQEx.h"
#include "runtime/Collections/HashSet.h"
#include "runtime/Collections/List.h"

namespace {

using namespace ModuleRuntime::Extensions;
using SequenceTests::Drain;
using SequenceTests::Probe;
using System::Collections::Generic::AsEnumerable;
using System::Collections::Generic::HashSet;
using System::Collections::Generic::List;

// Equal keys with different ids show which of the repeated elements came through.
struct Item {
    std::string key;
    int id;
    bool operator==(const Item&) const = default;
};

// No representative of a repeated key is kept. In the first row "a" belongs to ids 1 and 3, so
// both go and 2 and 4 remain.
TEST(LINQExTest, RemoveDuplicatesDropsEveryElementOfARepeatedKey) {
    struct Case {
        std::vector<Item> source;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {{{"a", 1}, {"b", 2}, {"a", 3}, {"c", 4}}, {2, 4}},
        {{}, {}},
        {{{"a", 1}, {"a", 2}}, {}},
        {{{"x", 1}, {"y", 2}}, {1, 2}},
    };
    for (const auto& c : cases) {
        auto unique = LINQEx::RemoveDuplicates(AsEnumerable(c.source), [](const Item& i) { return i.key; });
        std::vector<int> ids;
        for (const Item& i : *unique) ids.push_back(i.id);
        EXPECT_EQ(ids, c.expected);
    }
}

TEST(LINQExTest, RemoveDuplicatesIsLazyAndANullKeyIsAKeyLikeTheOthers) {
    auto source = Probe::Make({1, 2, 3, 4});
    // Both even numbers map to the empty optional. That makes them a repeated key, so 2 and 4 drop
    // out.
    auto unique = LINQEx::RemoveDuplicates(source, [](int x) { return x % 2 == 0 ? std::optional<int>() : x; });
    EXPECT_EQ(source->counts.enumerations, 0);
    EXPECT_EQ(Drain(unique), (std::vector<int>{1, 3}));
    EXPECT_EQ(source->counts.disposes, 1);
    EXPECT_EQ(Drain(unique), (std::vector<int>{1, 3}));
    // One enumeration per drain: the result is not cached after the first walk.
    EXPECT_EQ(source->counts.enumerations, 2);
}

TEST(LINQExTest, RemoveDuplicatesWithSeveralSelectorsComparesThemPositionByPosition) {
    using Pair = std::pair<int, int>;
    // Keyed on both members, (1, 1) occurs twice and only (1, 2) survives. The first member alone
    // would drop all three.
    auto source = AsEnumerable(std::vector<Pair>{{1, 1}, {1, 2}, {1, 1}});
    auto first = [](const Pair& p) { return p.first; };
    auto second = [](const Pair& p) { return p.second; };
    EXPECT_EQ(Drain(LINQEx::RemoveDuplicates(source, first, second)), (std::vector<Pair>{{1, 2}}));

    // As one array of untyped selectors; with a single one it matches the single-key form.
    std::vector<LINQEx::KeySelector<Pair>> one{[](const Pair& p) { return System::Box(p.second); }};
    EXPECT_EQ(Drain(LINQEx::RemoveDuplicates(source, one)), Drain(LINQEx::RemoveDuplicates(source, second)));
    // A single untyped key compares boxes by value, as C#'s default equality does.
    auto boxed = LINQEx::RemoveDuplicates(source, [](const Pair& p) { return System::Box(p.second); });
    EXPECT_EQ(Drain(boxed), (std::vector<Pair>{{1, 2}}));
    // Two nulls are equal; boxes of different types are different keys.
    auto byNull = LINQEx::RemoveDuplicates(
        source, [](const Pair&) { return std::shared_ptr<System::Object>(); },
        [](const Pair& p) -> std::shared_ptr<System::Object> { return p.second == 2 ? System::Box(1L) : System::Box(1); });
    EXPECT_EQ(Drain(byNull), (std::vector<Pair>{{1, 2}}));
}

TEST(LINQExTest, RemoveAtWhereAsksFirstAndRemovesOneEqualElementPerChoice) {
    // All choices are made before anything is removed, then each choice takes out one equal
    // element. The even values chosen are 2, 2 and 4, which is three removals and leaves 3.
    List<int> list{2, 3, 2, 4};
    LINQEx::RemoveAtWhere(list, [](int x) { return x % 2 == 0; });
    EXPECT_EQ(list.ToArray(), (std::vector<int>{3}));

    std::vector<int> vector{2, 3, 2, 4};
    LINQEx::RemoveAtWhere(vector, [](int x) { return x == 2; });
    EXPECT_EQ(vector, (std::vector<int>{3, 4}));

    HashSet<int> set{1, 2, 3};
    LINQEx::RemoveAtWhere(set, [](int x) { return x > 1; });
    EXPECT_EQ(set.Count(), 1);
}

} // namespace
