// MultiDictionary: the shared list's layout of runs and sentinels, removals that move a key's
// range, and which changes break a running enumeration.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "collections/DataStructures/AdvancedDictionay/MultiDictionary.h"
#include "runtime/Exception.h"

using ModuleRuntime::DataStructures::AdvancedDictionay::MultiDictionary;

namespace {

template <class R>
std::vector<int> Walk(const R& range) {
    std::vector<int> out;
    for (int v : range) out.push_back(v);
    return out;
}

// Reads the whole shared list, sentinels included; a sentinel shows up as 0, the default of int.
std::vector<int> Layout(const MultiDictionary<std::string, int>& d) {
    std::vector<int> out;
    for (int v : d.SharedList()) out.push_back(v);
    return out;
}

TEST(MultiDictionary, LayoutKeepsEachKeysRunBeforeItsSentinel) {
    MultiDictionary<std::string, int> d;
    d.Add("k", 1);
    d.Add("j", 5);
    // The second value of "k" arrives after "j" already has a run, so it must be inserted before
    // k's sentinel and not at the list's end: 1, 2, then 0 for k, then 5 and 0 for j.
    d.Add("k", 2);
    EXPECT_EQ(d.Count(), 2);
    EXPECT_EQ(Layout(d), (std::vector<int>{1, 2, 0, 5, 0}));
    EXPECT_EQ(Walk(d["k"]), (std::vector<int>{1, 2}));
    EXPECT_EQ(d["k"].Count(), 2);
    EXPECT_EQ(Walk(d["j"]), (std::vector<int>{5}));
}

TEST(MultiDictionary, DefaultValueIsAValueLikeAnyOther) {
    MultiDictionary<std::string, int> d;
    // The stored value equals what a sentinel holds. A walk that stopped at the first 0 would find
    // nothing here, so the end of a run has to be known by its node and not by its value.
    d.Add("k", 0);
    d.Add("k", 0);
    EXPECT_EQ(Walk(d["k"]), (std::vector<int>{0, 0}));
    EXPECT_TRUE(d.Remove("k", 0));
    EXPECT_EQ(Walk(d["k"]), (std::vector<int>{0}));
}

TEST(MultiDictionary, RemovingTheFirstValueMovesTheRangeAndTheLastRemovesTheKey) {
    MultiDictionary<std::string, int> d;
    d.Add("k", 1);
    d.Add("k", 2);
    // Keeps the node of value 2 while it is still second. After 1 is removed the range must begin
    // at this very node, which shows that the start moves and the remaining node is not remade.
    auto two = d["k"].First()->Next();
    EXPECT_TRUE(d.Remove("k", 1));
    EXPECT_EQ(d["k"].First(), two);
    EXPECT_TRUE(d.Remove("k", 2));
    EXPECT_FALSE(d.Contains("k"));
    // A count of 0 means the sentinel left together with the key's last value.
    EXPECT_EQ(d.SharedList().Count(), 0);
    // The freed nodes, sentinel included, serve the next key.
    d.Add("n", 3);
    EXPECT_EQ(Layout(d), (std::vector<int>{3, 0}));
}

TEST(MultiDictionary, RemoveTakesOnlyTheFirstEqualValue) {
    MultiDictionary<std::string, int> d;
    for (int v : {7, 8, 7}) d.Add("k", v);
    EXPECT_TRUE(d.Remove("k", 7));
    EXPECT_TRUE(d.Contains("k", 7));
    EXPECT_EQ(Walk(d["k"]), (std::vector<int>{8, 7}));
    // An absent value, and below it an absent key, are answered with false and not with an
    // exception.
    EXPECT_FALSE(d.Remove("k", 9));
    EXPECT_FALSE(d.Remove("x", 7));
    EXPECT_FALSE(d.RemoveAll("x"));
}

TEST(MultiDictionary, RemoveAllLeavesTheOtherRunsWhole) {
    MultiDictionary<std::string, int> d;
    d.Add("a", 1);
    d.Add("b", 2);
    d.Add("a", 3);
    d.Add("c", 4);
    // The list is 1, 3, 0, 2, 0, 4, 0 at this point. Removing "b" has to cut out its 2 and the
    // sentinel after it, and leave the ranges of both neighbours usable.
    EXPECT_TRUE(d.RemoveAll("b"));
    EXPECT_EQ(Layout(d), (std::vector<int>{1, 3, 0, 4, 0}));
    EXPECT_EQ(Walk(d["a"]), (std::vector<int>{1, 3}));
    EXPECT_EQ(Walk(d["c"]), (std::vector<int>{4}));
    d.Clear();
    EXPECT_EQ(d.Count(), 0);
    EXPECT_EQ(d.SharedList().Count(), 0);
}

TEST(MultiDictionary, MissingKeyGivesAnInvalidRange) {
    MultiDictionary<std::string, int> d;
    // Looking up an absent key does not throw. The range it returns can be asked for IsValid and
    // Count, and the exception comes only when an enumerator is requested.
    auto r = d["nope"];
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(r.Count(), 0);
    EXPECT_THROW(r.GetEnumerator(), System::ArgumentException);
    MultiDictionary<std::string, int>::Range out;
    EXPECT_FALSE(d.TryGetValue("nope", out));
    // Asking for 0 under an absent key must not match by way of a default value.
    EXPECT_FALSE(d.Contains("nope", 0));
}

TEST(MultiDictionary, NullKeyIsRefused) {
    // An optional key type is used because a plain std::string has no null state to refuse.
    MultiDictionary<std::optional<std::string>, int> d;
    EXPECT_THROW(d.Add(std::nullopt, 1), System::ArgumentNullException);
    EXPECT_THROW(d.Contains(std::nullopt), System::ArgumentNullException);
    EXPECT_EQ(d.Count(), 0);
}

TEST(MultiDictionary, EnumerationBreaksOnKeyChangesOnly) {
    struct Case {
        const char* name;
        void (*change)(MultiDictionary<std::string, int>&);
        bool breaks;
    };
    // Adding to "a" or removing its second value leaves the set of keys as it was, so the
    // enumerator goes on. The other cases add or drop a key; removing 3 from "b" counts as one,
    // since it is that key's only value.
    const Case cases[] = {
        {"value of a present key", [](auto& d) { d.Add("a", 9); }, false},
        {"removing a later value", [](auto& d) { d.Remove("a", 2); }, false},
        {"new key", [](auto& d) { d.Add("z", 1); }, true},
        {"removing the last value of a key", [](auto& d) { d.Remove("b", 3); }, true},
        {"RemoveAll", [](auto& d) { d.RemoveAll("b"); }, true},
        {"Clear", [](auto& d) { d.Clear(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MultiDictionary<std::string, int> d;
        d.Add("a", 1);
        d.Add("a", 2);
        d.Add("b", 3);
        auto e = d.GetEnumerator();
        // The enumerator has to be under way before the change. It then stands on one of two keys,
        // so the next step still has work to do in the cases that do not break.
        ASSERT_TRUE(e.MoveNext());
        c.change(d);
        if (c.breaks)
            EXPECT_THROW(e.MoveNext(), System::InvalidOperationException);
        else
            EXPECT_NO_THROW(e.MoveNext());
    }
}

TEST(MultiDictionary, EnumeratesKeysWithTheirRanges) {
    MultiDictionary<std::string, int> d;
    d.Add("a", 1);
    d.Add("b", 2);
    d.Add("a", 3);
    std::vector<std::pair<std::string, std::vector<int>>> seen;
    // The pair's value is a range over the shared list, so it is walked here and copied out while
    // the dictionary is unchanged.
    for (const auto& pair : d) seen.emplace_back(pair.Key(), Walk(pair.Value()));
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::vector<int>>>{{"a", {1, 3}}, {"b", {2}}}));
}

} // namespace
