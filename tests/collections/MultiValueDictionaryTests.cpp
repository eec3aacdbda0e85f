// MultiValueDictionary: the flat list kept beside the per-key lists, live lists handed out,
// inputs that are the dictionary's own lists, CompareDictionaries and the enumerator.

#include <string>
#include <vector>

#include "DataStructuresTestSupport.h"
#include "collections/DataStructures/AdvancedDictionay/MultiValueDictionary.h"
#include "runtime/Exception.h"

using ModuleRuntime::DataStructures::AdvancedDictionay::MultiValueDictionary;
using DataStructuresTestSupport::LoggedTest;

namespace {

using Dict = MultiValueDictionary<std::string, int>;
using Pairs = std::vector<std::pair<std::string, int>>;

// Returns a copy, so a comparison sees the list as it was at the call even though the list itself
// is live.
std::vector<int> V(const Dict::ReadOnlyList& list) { return list->AsVector(); }

Pairs P(const Dict::PairList& list) {
    Pairs out;
    for (const auto& p : list) out.emplace_back(p.Key(), p.Value());
    return out;
}

class MultiValueDictionaryTest : public LoggedTest {};

TEST_F(MultiValueDictionaryTest, AddKeepsAFlatListBesideTheKeyLists) {
    MultiValueDictionary<std::string, std::shared_ptr<int>> absent;
    // A null value creates the key but is not stored, neither in the key's list nor in the flat
    // one, so both counts stay at 0.
    absent.Add("k", nullptr);
    EXPECT_TRUE(absent.ContainsKey("k"));
    EXPECT_EQ(absent.GetValueCount("k"), 0);
    EXPECT_EQ(absent.FullCount(), 0);

    Dict d;
    d.Add("k", 1);
    d.Add("k", 1);
    EXPECT_EQ(V(d.GetValues("k")), (std::vector<int>{1, 1}));
    EXPECT_EQ(d.FullCount(), 2);
    // Uniqueness is judged within one key: 1 is skipped here because "k" holds it, yet the same 1
    // is added under "j" below.
    d.AddUnique("k", 1);
    EXPECT_EQ(d.FullCount(), 2);
    d.AddUnique("j", 1);
    EXPECT_EQ(d.FullCount(), 3);
}

TEST_F(MultiValueDictionaryTest, SetValuesThenUpdateValueFindsTheRightFlatEntry) {
    Dict d;
    d.Add("a", 1);
    d.Add("b", 1);
    // The flat list starts as 1 for a and 1 for b. SetValues takes out a's entry and appends 2,
    // giving 1, 2. The update of "b" must then find the remaining 1 and replace it in place,
    // giving 3, 2; the empty error log confirms that the entry was found.
    d.SetValues("a", std::vector<int>{2});
    EXPECT_EQ(V(d.GetFullList()), (std::vector<int>{1, 2}));
    EXPECT_TRUE(d.UpdateValue("b", 3, [](int v) { return v == 1; }));
    EXPECT_EQ(V(d.GetFullList()), (std::vector<int>{3, 2}));
    EXPECT_TRUE(Lines(Engine::LogType::Error).empty());
}

TEST_F(MultiValueDictionaryTest, InputThatIsTheDictionarysOwnListIsCopiedFirst) {
    Dict d;
    d.Add("a", 1);
    d.Add("a", 2);
    d.Add("b", 3);
    // The argument is the live list that the call is about to replace. If it were emptied before
    // being read, the values of "a" would be lost.
    d.SetValues("a", d.GetValues("a"));
    EXPECT_EQ(V(d.GetValues("a")), (std::vector<int>{1, 2}));
    EXPECT_EQ(V(d.GetFullList()), (std::vector<int>{3, 1, 2}));  // a's values go to the end

    // The input is again a list that the call rebuilds. Its order 3, 1, 2 decides the order within
    // the new keys, so "odd" gets 3, 1 and "even" gets 2, and the flat list ends up in the same
    // order.
    d.RefillFromList(d.GetFullList(), [](int v) { return v % 2 ? std::string("odd") : std::string("even"); });
    EXPECT_EQ(V(d.GetValues("odd")), (std::vector<int>{3, 1}));
    EXPECT_EQ(V(d.GetValues("even")), (std::vector<int>{2}));
    EXPECT_EQ(V(d.GetFullList()), (std::vector<int>{3, 1, 2}));
    EXPECT_FALSE(d.ContainsKey("a"));
}

TEST_F(MultiValueDictionaryTest, UpdateValueReplacesOnlyTheFirstMatch) {
    Dict d;
    d.Add("k", 5);
    d.Add("k", 5);
    EXPECT_TRUE(d.UpdateValue("k", 6, [](int v) { return v == 5; }));
    EXPECT_EQ(V(d.GetValues("k")), (std::vector<int>{6, 5}));
    EXPECT_FALSE(d.UpdateValue("k", 7, [](int v) { return v == 9; }));
    // The predicate would accept anything, so false can only come from the missing key.
    EXPECT_FALSE(d.UpdateValue("none", 7, [](int) { return true; }));
}

TEST_F(MultiValueDictionaryTest, UpdateOfAValueTheFlatListLacksIsLogged) {
    Dict d;
    d.Add("k", 1);
    // Values gives out the live lists, so 4 reaches the key's list but not the flat one. The
    // update below still replaces it and returns true; the mismatch shows only as a logged error.
    for (auto& list : d.Values()) list->Add(4);  // behind the dictionary's back
    EXPECT_TRUE(d.UpdateValue("k", 8, [](int v) { return v == 4; }));
    EXPECT_EQ(V(d.GetValues("k")), (std::vector<int>{1, 8}));
    EXPECT_EQ(Lines(Engine::LogType::Error),
              std::vector<std::string>{"Multi value dic failed to update value ,due to allValues index not match"});
}

TEST_F(MultiValueDictionaryTest, RemoveKeepsTheKeyRemoveAllDropsIt) {
    Dict d;
    d.Add("k", 1);
    auto handedOut = d.GetValues("k");
    EXPECT_TRUE(d.Remove("k", 1));
    EXPECT_TRUE(d.ContainsKey("k"));
    // The key is still there with an empty list, so there is nothing left to remove and the answer
    // is false.
    EXPECT_FALSE(d.Remove("k", 1));
    // This goes into the list handed out earlier, because Remove emptied that list without
    // replacing it. That is why handedOut holds 2 at the end.
    d.Add("k", 2);
    EXPECT_TRUE(d.RemoveAll("k"));
    EXPECT_FALSE(d.RemoveAll("k"));
    EXPECT_EQ(V(handedOut), (std::vector<int>{2}));  // the removed list keeps its content
    EXPECT_EQ(d.FullCount(), 0);
}

TEST_F(MultiValueDictionaryTest, ListsHandedOutAfterClearAllAndRefill) {
    Dict d;
    d.Add("a", 1);
    auto before = d.GetValues("a");
    d.RefillFromList(std::vector<int>{7}, [](int) { return std::string("a"); });
    EXPECT_EQ(V(before), (std::vector<int>{1}));  // a refill leaves old lists alone
    auto after = d.GetValues("a");
    // Unlike a refill, which gives the key a new list, ClearAll empties the existing lists in
    // place, so a caller still holding one sees it become empty.
    d.ClearAll();
    EXPECT_TRUE(after->AsVector().empty());
    EXPECT_EQ(d.FullCount(), 0);
    EXPECT_NE(d.GetValues("x"), d.GetValues("x"));  // a new empty list for every absent key
}

TEST_F(MultiValueDictionaryTest, RefillStopsAtAThrowingSelectorKeepingWhatItMade) {
    // The old content goes before the selector is first asked, and items are stored one by one.
    // The selector fails on 3, so 1 and 2 stay under their new keys and nothing is rolled back.
    Dict d;
    d.Add("old", 1);
    EXPECT_THROW(d.RefillFromList(std::vector<int>{1, 2, 3},
                                  [](int v) {
                                      if (v == 3) throw System::InvalidOperationException("bad item");
                                      return std::to_string(v);
                                  }),
                 System::InvalidOperationException);
    EXPECT_FALSE(d.ContainsKey("old"));
    EXPECT_EQ(d.FullCount(), 2);
}

TEST_F(MultiValueDictionaryTest, OnesOfEachValuesReusesOneList) {
    Dict d;
    d.Add("a", 3);
    d.Add("a", 4);
    d.SetValues("b", std::vector<int>{});
    d.Add("c", 5);
    // Takes the first value of each key that has one: 3 from "a", nothing from the empty "b", 5
    // from "c".
    auto ones = d.GetOnesOfEachValues();
    EXPECT_EQ(V(ones), (std::vector<int>{3, 5}));
    d.ClearAll();
    EXPECT_EQ(V(ones), (std::vector<int>{3, 5}));
    // The same list object is refilled by each call. ClearAll left it alone, but this call empties
    // it for the earlier holder too, so a caller who needs the values for longer must copy them.
    EXPECT_EQ(d.GetOnesOfEachValues(), ones);
    EXPECT_TRUE(ones->AsVector().empty());
}

TEST_F(MultiValueDictionaryTest, CloneIsIndependent) {
    Dict d;
    d.Add("a", 1);
    auto c = d.Clone();
    // The clone has its own lists as well as its own keys; with shared lists this 2 would also
    // appear in the original.
    c.Add("a", 2);
    EXPECT_EQ(V(d.GetValues("a")), (std::vector<int>{1}));
    EXPECT_EQ(d.FullCount(), 1);
    EXPECT_EQ(V(c.GetValues("a")), (std::vector<int>{1, 2}));
}

TEST_F(MultiValueDictionaryTest, CompareDictionariesByMembership) {
    struct Case {
        const char* name;
        Pairs oldEntries, newEntries, added, removed;
    };
    // A value counts as added or removed when the other side lacks it under the same key. In the
    // first case 2 is on both sides and goes unreported, 3 and b's 4 are added, and 1 is removed.
    // Duplicates are not merged: when the key is gone, both copies of 1 are reported.
    const Case cases[] = {
        {"changed values", {{"a", 1}, {"a", 2}}, {{"a", 2}, {"a", 3}, {"b", 4}}, {{"a", 3}, {"b", 4}}, {{"a", 1}}},
        {"counts do not matter", {{"a", 1}, {"a", 1}}, {{"a", 1}}, {}, {}},
        {"a key gone", {{"a", 1}, {"a", 1}}, {}, {}, {{"a", 1}, {"a", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dict o, n;
        for (const auto& [k, v] : c.oldEntries) o.Add(k, v);
        for (const auto& [k, v] : c.newEntries) n.Add(k, v);
        n.SetValues("empty", std::vector<int>{});  // a key without values is never reported
        auto [added, removed] = Dict::CompareDictionaries(o, n);
        EXPECT_EQ(P(added), c.added);
        EXPECT_EQ(P(removed), c.removed);
    }
}

TEST_F(MultiValueDictionaryTest, EnumeratorWalksPairsAndRefusesReset) {
    Dict d;
    d.Add("a", 1);
    d.Add("a", 2);
    // A key with an empty list sits between two filled ones, so the enumerator has to step over it
    // to reach "b" and not end there.
    d.SetValues("e", std::vector<int>{});
    d.Add("b", 3);
    Pairs seen;
    for (const auto& p : d) seen.emplace_back(p.Key(), p.Value());
    EXPECT_EQ(seen, (Pairs{{"a", 1}, {"a", 2}, {"b", 3}}));

    auto e = d.GetEnumerator();
    EXPECT_THROW(e.Reset(), System::NotSupportedException);
    ASSERT_TRUE(e.MoveNext());
    d.Add("a", 9);  // the list being walked changed
    EXPECT_THROW(e.MoveNext(), System::InvalidOperationException);
}

} // namespace
