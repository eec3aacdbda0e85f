/*
 * Holds Dictionary and HashSet to .NET's visible behaviour: enumeration order, error texts,
 * equality, growth, and which changes break a running enumeration. Order is checked by walking a
 * container into a vector with KeysOf or ItemsOf; it depends on which entries were freed and
 * reused, so many tests remove and then add. Table-driven tests build a fresh container for each
 * case, so the cases do not affect each other. One test compares a long random run with a small
 * model of the entries array.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/HashSet.h"
#include "runtime/Collections/List.h"

#include "tests/support/MessageOf.h"

using namespace System;
using namespace System::Collections::Generic;

namespace {

using TestSupport::ExpectThrows;

template <class D>
std::vector<std::string> KeysOf(const D& d) {
    std::vector<std::string> keys;
    for (const auto& kv : d) keys.push_back(kv.Key());
    return keys;
}

template <class S>
std::vector<typename S::value_type> ItemsOf(const S& s) {
    return std::vector<typename S::value_type>(s.begin(), s.end());
}

// Must agree with IgnoreCaseEqual: keys that are equal there need the same hash here, or a lookup
// would search the wrong bucket.
struct IgnoreCaseHash {
    std::size_t operator()(const std::string& s) const {
        std::string lower;
        // tolower is undefined for negative values other than EOF, and char may be signed, hence
        // the cast to unsigned char.
        for (char c : s) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return std::hash<std::string>{}(lower);
    }
};
struct IgnoreCaseEqual {
    bool operator()(const std::string& a, const std::string& b) const {
        // The sizes are compared first because this form of std::equal would read past the end of
        // a shorter b.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    }
};

} // namespace

// .NET reuses the most recently freed entry first: a b c d, remove b then c, add e f -> a f e d.
TEST(CollectionsDictionary, OrderAfterRemovesAndReAddsFollowsTheFreeList) {
    Dictionary<std::string, int> d;
    for (const char* k : {"a", "b", "c", "d"}) d.Add(k, 0);
    // b leaves entry 1 free and c leaves entry 2. The last one freed is used first, so e goes to
    // entry 2 and f to entry 1.
    d.Remove("b");
    d.Remove("c");
    d.Add("e", 0);
    d.Add("f", 0);
    EXPECT_EQ(KeysOf(d), (std::vector<std::string>{"a", "f", "e", "d"}));

    HashSet<std::string> s{"a", "b", "c", "d"};
    s.Remove("b");
    s.Remove("c");
    s.Add("e");
    s.Add("f");
    EXPECT_EQ(ItemsOf(s), (std::vector<std::string>{"a", "f", "e", "d"}));

    d.Clear();  // Clear forgets the free list and the used entries
    d.Add("z", 0);
    d.Add("y", 0);
    EXPECT_EQ(KeysOf(d), (std::vector<std::string>{"z", "y"}));
}

// A model of .NET's entries array (insertion slots plus a LIFO free list) against random work,
// through resizes and removals of recent and old keys.
TEST(CollectionsDictionary, OrderMatchesTheEntriesModelUnderRandomWork) {
    std::mt19937 rng(1234);
    Dictionary<int, int> d;
    // Each slot stands for one entry, empty once its key is removed, and freeList holds the empty
    // slots with the latest at the back.
    std::vector<std::optional<int>> slots;
    std::vector<int> freeList;
    for (int step = 0; step < 20000; ++step) {
        int key = static_cast<int>(rng() % 600);
        bool present = d.ContainsKey(key);
        // A present key is always removed, while an absent one is added two times in three. The
        // dictionary therefore hovers around 240 of the 600 keys, with steady reuse of freed
        // entries.
        if (!present && rng() % 3 != 0) {
            d.Add(key, step);
            if (!freeList.empty()) {
                slots[static_cast<std::size_t>(freeList.back())] = key;
                freeList.pop_back();
            } else {
                slots.push_back(key);
            }
        } else if (present) {
            ASSERT_TRUE(d.Remove(key));
            // A key is in at most one slot, so the scan frees exactly one.
            for (std::size_t i = 0; i < slots.size(); ++i)
                if (slots[i] == key) {
                    slots[i].reset();
                    freeList.push_back(static_cast<int>(i));
                }
        }
        // Comparing the whole order is slow, so it is done every 997 steps and once after the
        // last.
        if (step % 997 == 0 || step == 19999) {
            std::vector<int> expected;
            for (auto& s : slots)
                if (s) expected.push_back(*s);
            std::vector<int> actual;
            for (auto& kv : d) actual.push_back(kv.Key());
            // Stops at the first difference, since each later step would build on it.
            ASSERT_EQ(actual, expected) << "step " << step;
            ASSERT_EQ(d.Count(), static_cast<int>(expected.size()));
        }
    }
}

TEST(CollectionsDictionary, ErrorTextsNameTheKey) {
    Dictionary<std::string, int> d{{"a", 1}};
    // Reading a missing key through operator[] throws; it does not insert a default as std::map
    // does.
    ExpectThrows<KeyNotFoundException>([&] { (void)d["zz"]; }, "The given key 'zz' was not present in the dictionary.");
    ExpectThrows<ArgumentException>([&] { d.Add("a", 2); }, "An item with the same key has already been added. Key: a");
    EXPECT_EQ(d["a"], 1);  // the failed Add changed nothing

    Dictionary<int, std::string> n;
    ExpectThrows<KeyNotFoundException>([&] { (void)n[-7]; }, "The given key '-7' was not present in the dictionary.");
    // The const overload of operator[] is separate code and must give the same message.
    const auto& cn = n;
    ExpectThrows<KeyNotFoundException>([&] { (void)cn[3]; }, "The given key '3' was not present in the dictionary.");
    Dictionary<double, int> real;
    ExpectThrows<KeyNotFoundException>([&] { (void)real[1.5]; }, "The given key '1.5' was not present in the dictionary.");
    Dictionary<std::pair<int, int>, int> pairs{{{1, 2}, 3}};
    ExpectThrows<ArgumentException>([&] { pairs.Add({1, 2}, 4); },
                                    "An item with the same key has already been added. Key: (1, 2)");
    // A repeated key in the initializer list fails as Add does, rather than the last value
    // winning.
    ExpectThrows<ArgumentException>([] { Dictionary<int, int> x{{1, 1}, {1, 2}}; },
                                    "An item with the same key has already been added. Key: 1");
    ExpectThrows<ArgumentOutOfRangeException>([] { Dictionary<int, int> x(-1); },
                                              "Non-negative number required. (Parameter 'capacity')");
}

TEST(CollectionsDictionary, NullKeysAreRefused) {
    const std::string message = "Value cannot be null. (Parameter 'key')";
    // Generic over the key type, so raw pointers, shared pointers and empty optionals go through
    // the same calls. The count at the end shows that no call inserted an entry before it threw.
    auto check = [&](auto& d, auto nullKey) {
        int out = 0;
        ExpectThrows<ArgumentNullException>([&] { d.Add(nullKey, 1); }, message);
        ExpectThrows<ArgumentNullException>([&] { d.SetItem(nullKey, 1); }, message);
        ExpectThrows<ArgumentNullException>([&] { (void)d[nullKey]; }, message);
        ExpectThrows<ArgumentNullException>([&] { d.ContainsKey(nullKey); }, message);
        ExpectThrows<ArgumentNullException>([&] { d.TryGetValue(nullKey, out); }, message);
        ExpectThrows<ArgumentNullException>([&] { d.Remove(nullKey); }, message);
        ExpectThrows<ArgumentNullException>([&] { d.TryAdd(nullKey, 1); }, message);
        EXPECT_EQ(d.Count(), 0);
    };
    Dictionary<int*, int> raw;
    check(raw, static_cast<int*>(nullptr));
    Dictionary<std::shared_ptr<int>, int> shared;
    check(shared, std::shared_ptr<int>());
    Dictionary<std::optional<int>, int> optional;
    check(optional, std::optional<int>());

    auto key = std::make_shared<int>(5);
    shared.Add(key, 1);
    EXPECT_TRUE(shared.ContainsKey(key));
    EXPECT_FALSE(shared.ContainsKey(std::make_shared<int>(5)));  // reference identity, as C#

    HashSet<int*> set;  // HashSet allows null
    EXPECT_TRUE(set.Add(nullptr));
    EXPECT_TRUE(set.Contains(nullptr));
}

// .NET Core 3.0+: adding and Clear count as changes; overwriting and Remove do not.
TEST(CollectionsDictionary, WhichOperationsInvalidateEnumeration) {
    struct Case {
        const char* name;
        std::function<void(Dictionary<std::string, int>&)> op;
        // Whether the operation must break an enumeration that is already running.
        bool counts;
    };
    const Case cases[] = {
        {"Add", [](auto& d) { d.Add("new", 1); }, true},
        {"TryAdd of a new key", [](auto& d) { d.TryAdd("new", 1); }, true},
        {"TryAdd of a present key", [](auto& d) { d.TryAdd("a", 1); }, false},
        {"SetItem of a new key", [](auto& d) { d.SetItem("new", 1); }, true},
        {"SetItem of a present key", [](auto& d) { d.SetItem("b", 42); }, false},
        {"write through operator[]", [](auto& d) { d["b"] = 42; }, false},
        {"Remove", [](auto& d) { d.Remove("b"); }, false},
        {"Remove absent", [](auto& d) { d.Remove("zz"); }, false},
        {"Clear", [](auto& d) { d.Clear(); }, true},
        {"EnsureCapacity that grows", [](auto& d) { d.EnsureCapacity(100); }, true},
        {"EnsureCapacity that does not", [](auto& d) { d.EnsureCapacity(1); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dictionary<std::string, int> d{{"a", 1}, {"b", 2}, {"c", 3}};
        // The iterator is on the first entry before the change, so the increment below is the
        // first chance to notice it.
        auto it = d.begin();
        c.op(d);
        if (c.counts)
            EXPECT_THROW(++it, InvalidOperationException);
        else
            EXPECT_NO_THROW(++it);

        Dictionary<std::string, int> m{{"a", 1}, {"b", 2}, {"c", 3}};
        // The same operation is repeated on a fresh dictionary, because the C#-style enumerator
        // must follow the same rule as the C++ iterator.
        auto e = m.GetEnumerator();
        ASSERT_TRUE(e.MoveNext());
        c.op(m);
        if (c.counts)
            EXPECT_THROW(e.MoveNext(), InvalidOperationException);
        else
            EXPECT_NO_THROW(e.MoveNext());
    }
}

TEST(CollectionsDictionary, LoopsMayUpdateAndRemoveWhatTheyWalk) {
    Dictionary<std::string, std::shared_ptr<std::string>> d;
    for (const char* k : {"a", "b", "c", "d", "e"}) d.Add(k, std::make_shared<std::string>(std::string(k) + "!"));
    // Watches the value without owning it, so it shows when the dictionary itself lets go.
    std::weak_ptr<std::string> watchB = d["b"];
    std::vector<std::string> used;
    // key and value are references into the dictionary's own entry, not copies.
    for (auto& [key, value] : d) {
        if (key == "b" || key == "d") {
            // The argument refers to the very key being removed, so Remove must not destroy it
            // while it is still in use.
            d.Remove(key);             // the key is the entry's own
            used.push_back(*value);    // and the entry is still readable in this step
            // Fails only if b's value was released during b's own step; from the next step on it
            // may go.
            EXPECT_FALSE(watchB.expired() && key == "b");
        } else {
            // Overwriting the value of a present key does not count as a change, so the loop goes
            // on.
            d.SetItem(key, std::make_shared<std::string>(key + "?"));
        }
    }
    EXPECT_TRUE(watchB.expired());  // released once the loop is over
    EXPECT_EQ(used, (std::vector<std::string>{"b!", "d!"}));
    EXPECT_EQ(KeysOf(d), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(*d["c"], "c?");

    // Without an enumeration, Remove releases at once.
    std::weak_ptr<std::string> watchA = d["a"];
    // No loop is running here, so nothing delays the release of the value.
    d.Remove("a");
    EXPECT_TRUE(watchA.expired());

    // Clear in the body: the current entry stays readable, the next step fails.
    Dictionary<int, std::string> c{{1, "one"}, {2, "two"}};
    EXPECT_THROW(
        for (auto& kv : c) {
            // The body itself does not fail; the exception comes from the loop's next increment.
            c.Clear();
            EXPECT_EQ(kv.Value(), "one");
        },
        InvalidOperationException);
    EXPECT_EQ(c.Count(), 0);
}

TEST(CollectionsDictionary, LookupsAndViews) {
    Dictionary<std::string, int> d;
    d.Add("one", 1);
    d.SetItem("two", 2);
    // operator[] returns a reference, so this updates the stored value to 2 + 20 = 22.
    d["two"] += 20;
    EXPECT_TRUE(d.TryAdd("three", 3));
    // A refused TryAdd leaves the old value alone, as the 3 below shows.
    EXPECT_FALSE(d.TryAdd("three", 33));
    EXPECT_EQ(d["three"], 3);

    int value = -1;
    EXPECT_TRUE(d.TryGetValue("two", value));
    EXPECT_EQ(value, 22);
    EXPECT_FALSE(d.TryGetValue("nine", value));
    EXPECT_EQ(d.GetValueOrDefault("nine"), 0);
    EXPECT_EQ(d.GetValueOrDefault("nine", 9), 9);
    EXPECT_EQ(d.GetValueOrDefault("one", 9), 1);
    EXPECT_TRUE(d.ContainsValue(22));
    // The 2 was overwritten by 22, so only the new value is found.
    EXPECT_FALSE(d.ContainsValue(2));

    // The removed value is handed out through the second argument.
    EXPECT_TRUE(d.Remove("one", value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(d.Remove("one", value));

    auto keys = d.Keys();
    auto values = d.Values();
    EXPECT_EQ(keys.Count(), 2);
    EXPECT_EQ(values.Count(), 2);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()), (std::vector<std::string>{"two", "three"}));
    // Values are walked by reference, so this writes to the dictionary: 22 becomes 220 and 3
    // becomes 30.
    for (int& v : values) v *= 10;
    EXPECT_EQ(std::vector<int>(values.begin(), values.end()), (std::vector<int>{220, 30}));
    d.Add("four", 4);  // views are live; "four" takes the entry "one" left
    EXPECT_EQ(keys.Count(), 3);
    auto ke = d.Keys().GetEnumerator();
    ASSERT_TRUE(ke.MoveNext());
    // "four" took over entry 0 from "one", so it comes first although it was added last.
    EXPECT_EQ(ke.Current(), "four");
    List<std::string> keyList(d.Keys());
    EXPECT_EQ(keyList.Count(), 3);
}

TEST(CollectionsDictionary, CapacityStepsAndCopies) {
    Dictionary<int, int> d;
    EXPECT_EQ(d.EnsureCapacity(0), 0);
    // The request is rounded up to a size from the growth steps, so asking for 10 gives 11.
    EXPECT_EQ(d.EnsureCapacity(10), 11);
    for (int i = 0; i < 12; ++i) d.Add(i, i);  // grows 11 -> 23
    // 20 already fits, so the call changes nothing and reports the present capacity.
    EXPECT_EQ(d.EnsureCapacity(20), 23);
    d.Remove(3);
    d.Remove(7);
    EXPECT_EQ(d.EnsureCapacity(100), 107);  // growing keeps the free list
    // Entry 7 was freed last, so 100 goes there and 101 goes to entry 3, even though the storage
    // grew in between.
    d.Add(100, 0);
    d.Add(101, 0);
    std::vector<int> keys;
    for (auto& kv : d) keys.push_back(kv.Key());
    EXPECT_EQ(keys, (std::vector<int>{0, 1, 2, 101, 4, 5, 6, 100, 8, 9, 10, 11}));

    // Leaves entry 0 free in d. A copy that kept this gap would put -1 first, while a compact one
    // puts it at the end.
    d.Remove(0);
    Dictionary<int, int> copy = d;  // compact copy in enumeration order
    copy.Add(-1, 0);
    keys.clear();
    for (auto& kv : copy) keys.push_back(kv.Key());
    EXPECT_EQ(keys, (std::vector<int>{1, 2, 101, 4, 5, 6, 100, 8, 9, 10, 11, -1}));
    // Twelve keys less the removed 0; adding -1 to the copy did not touch the original.
    EXPECT_EQ(d.Count(), 11);

    Dictionary<int, int> moved = std::move(copy);
    EXPECT_EQ(moved.Count(), 12);
    EXPECT_EQ(copy.Count(), 0);  // NOLINT(bugprone-use-after-move): moved-from is empty and usable
    copy.Add(1, 1);
    EXPECT_EQ(copy[1], 1);
}

TEST(CollectionsDictionary, CustomEqualityAndDefaultEquality) {
    Dictionary<std::string, int, IgnoreCaseHash, IgnoreCaseEqual> d;
    d.Add("Key", 1);
    EXPECT_TRUE(d.ContainsKey("KEY"));
    EXPECT_EQ(d["key"], 1);
    // The message names the key as it was passed in, not the stored spelling "Key".
    ExpectThrows<ArgumentException>([&] { d.Add("kEy", 2); },
                                    "An item with the same key has already been added. Key: kEy");
    EXPECT_TRUE(d.Remove("KEY"));
    EXPECT_EQ(d.Count(), 0);

    // double keys: NaN finds NaN, -0.0 is 0.0, as C#'s double.Equals.
    Dictionary<double, int> nd;
    // NaN does not equal itself under ==, so a lookup with the plain operator would never find it
    // and TryAdd would add a second one. Likewise 0.0 and -0.0 differ in their bits but must hash
    // alike.
    nd.Add(std::nan(""), 1);
    EXPECT_TRUE(nd.ContainsKey(std::nan("")));
    nd.Add(0.0, 2);
    EXPECT_EQ(nd[-0.0], 2);
    EXPECT_FALSE(nd.TryAdd(std::nan(""), 3));

    Dictionary<std::pair<int, int>, std::string> pd;
    pd.Add({1, 2}, "x");
    EXPECT_EQ(pd[std::make_pair(1, 2)], "x");
    // The order within a pair matters: (2, 1) is another key than (1, 2).
    EXPECT_FALSE(pd.ContainsKey({2, 1}));
}

TEST(CollectionsDictionary, CSharpEnumerator) {
    Dictionary<int, int> d{{1, 10}, {2, 20}};
    auto e = d.GetEnumerator();
    EXPECT_EQ(e.Current(), (KeyValuePair<int, int>{}));  // the default pair, as .NET's
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current().Key(), 1);
    // Current gives access to the entry itself, so the write reaches the dictionary, as d[1] shows
    // at the end. It does not break the enumeration either.
    e.Current().Value() = 11;
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current().Value(), 20);
    EXPECT_FALSE(e.MoveNext());
    EXPECT_EQ(e.Current(), (KeyValuePair<int, int>{}));
    EXPECT_EQ(d[1], 11);
}

TEST(CollectionsHashSet, SetOperationsKeepDotNetOrder) {
    struct Case {
        const char* name;
        std::function<void(HashSet<int>&)> op;
        std::vector<int> expected;  // after the operation, then Add(7) and Add(8)
    };
    const Case cases[] = {
        // removals go in entry order, so the free list hands back 2 then 0
        {"IntersectWith", [](auto& s) { s.IntersectWith(std::vector<int>{4, 2, 9}); }, {8, 2, 7, 4}},
        {"IntersectWith empty", [](auto& s) { s.IntersectWith(std::vector<int>{}); }, {7, 8}},
        {"ExceptWith", [](auto& s) { s.ExceptWith(std::vector<int>{3, 1}); }, {7, 2, 8, 4}},
        {"UnionWith", [](auto& s) { s.UnionWith(std::vector<int>{5, 1, 5}); }, {1, 2, 3, 4, 5, 7, 8}},
        // adds first (a repeated new element once), then removes what both had
        {"SymmetricExceptWith", [](auto& s) { s.SymmetricExceptWith(std::vector<int>{3, 5, 5, 1}); }, {8, 2, 7, 4, 5}},
        {"SymmetricExceptWith self", [](auto& s) { s.SymmetricExceptWith(s); }, {7, 8}},
        {"ExceptWith self", [](auto& s) { s.ExceptWith(s); }, {7, 8}},
        {"RemoveWhere", [](auto& s) { EXPECT_EQ(s.RemoveWhere([](int x) { return x % 2 == 0; }), 2); }, {1, 8, 3, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HashSet<int> s{1, 2, 3, 4};
        c.op(s);
        // Where 7 and 8 land reveals the order of the free list. ExceptWith {3, 1} frees entry 2
        // and then entry 0, so 7 goes to entry 0 and 8 to entry 2, giving 7, 2, 8, 4. A set
        // emptied by the operation fills from the front again: 7, 8.
        s.Add(7);
        s.Add(8);
        EXPECT_EQ(ItemsOf(s), c.expected);
    }
    HashSet<int> a{1, 2, 3};
    HashSet<int> b{3, 4};
    // 3 is in both sets and goes; 4 is only in b and comes in.
    a.SymmetricExceptWith(b);
    EXPECT_EQ(ItemsOf(a), (std::vector<int>{1, 2, 4}));
}

TEST(CollectionsHashSet, Comparisons) {
    HashSet<int> s{1, 2, 3};
    using V = std::vector<int>;
    struct Case {
        V other;
        // Each flag describes s in relation to other: subset means that s lies within other.
        bool subset, properSubset, superset, properSuperset, overlaps, equals;
    };
    const Case cases[] = {
        {{1, 2, 3}, true, false, true, false, true, true},
        {{3, 2, 1, 1}, true, false, true, false, true, true},  // repeats do not count
        {{1, 2, 3, 4}, true, true, false, false, true, false},
        {{1, 2}, false, false, true, true, true, false},
        {{1, 2, 2}, false, false, true, true, true, false},
        {{4, 5}, false, false, false, false, false, false},
        {{}, false, false, true, true, false, false},
    };
    // Repeats in the argument must not be counted. {1, 2, 2} has three items like s but only two
    // distinct ones, so s is still a proper superset of it.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.other));
        EXPECT_EQ(s.IsSubsetOf(c.other), c.subset);
        EXPECT_EQ(s.IsProperSubsetOf(c.other), c.properSubset);
        EXPECT_EQ(s.IsSupersetOf(c.other), c.superset);
        EXPECT_EQ(s.IsProperSupersetOf(c.other), c.properSuperset);
        EXPECT_EQ(s.Overlaps(c.other), c.overlaps);
        EXPECT_EQ(s.SetEquals(c.other), c.equals);
    }
    // Passing the set to its own methods must work as well: it is a subset of itself but not a
    // proper one.
    EXPECT_TRUE(s.IsSubsetOf(s));
    EXPECT_FALSE(s.IsProperSubsetOf(s));
    EXPECT_TRUE(s.SetEquals(s));
    HashSet<int> empty;
    // The empty set lies within every set, even another empty one, yet overlaps none.
    EXPECT_TRUE(empty.IsSubsetOf(V{}));
    EXPECT_FALSE(empty.Overlaps(V{1}));
}

TEST(CollectionsHashSet, AddRemoveAndChangeCheck) {
    HashSet<std::string, IgnoreCaseHash, IgnoreCaseEqual> s;
    EXPECT_TRUE(s.Add("Alpha"));
    EXPECT_FALSE(s.Add("ALPHA"));
    std::string actual;
    // Returns the stored element rather than the argument, so the spelling that was added first
    // comes back.
    EXPECT_TRUE(s.TryGetValue("alpha", actual));
    EXPECT_EQ(actual, "Alpha");
    EXPECT_EQ(s.Count(), 1);

    HashSet<int> h{1, 2, 3};
    auto it = h.begin();
    h.Add(2);  // present: not a change
    EXPECT_NO_THROW(++it);
    // The iterator has already moved on to 2, and removing the 1 behind it leaves its walk intact.
    h.Remove(1);  // not a change, as Dictionary
    EXPECT_NO_THROW(++it);
    // 9 can take the entry that 1 left, so no growth is needed, but adding a new element still
    // counts as a change.
    h.Add(9);
    EXPECT_THROW(++it, InvalidOperationException);

    HashSet<std::string> words{"a", "b", "c"};
    // w refers to the set's own element, which is then removed through that same reference while
    // the loop is on it.
    for (const auto& w : words)
        if (w != "b") words.Remove(w);
    EXPECT_EQ(ItemsOf(words), (std::vector<std::string>{"b"}));
}

// Current() after a change is the pair the enumerator was on (only MoveNext throws), and the
// default pair off the entries, as .NET's Dictionary enumerator gives it.
TEST(CollectionsDictionary, EnumeratorCurrentRules) {
    using D = Dictionary<int, std::string>;
    using P = KeyValuePair<int, std::string>;
    struct Case {
        const char* name;
        // The number of MoveNext calls made before the change. With two pairs, 0 is before the
        // first, 2 is on the last and 3 is past the end.
        int steps;
        std::function<void(D&)> change;
        P current;
        bool nextThrows;
    };
    const Case cases[] = {
        {"before the first step", 0, nullptr, P{}, false},
        {"after the end", 3, nullptr, P{}, false},
        {"after Add that resizes", 1, [](D& d) {
             // Thirty more pairs force the storage to be replaced, so the enumerator must not
             // depend on the old one to give its pair.
             for (int i = 10; i < 40; ++i) d.Add(i, "x");
         }, P{1, "a"}, true},
        {"after Remove of it and an Add into its entry", 2, [](D& d) {
             // 7 takes over the entry that 2 left. Reading that entry again would give (7, "z"),
             // so the enumerator must hold on to (2, "b") itself.
             d.Remove(2);
             d.Add(7, "z");
         }, P{2, "b"}, true},
        {"after Clear", 2, [](D& d) { d.Clear(); }, P{2, "b"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D d{{1, "a"}, {2, "b"}};
        auto e = d.GetEnumerator();
        for (int i = 0; i < c.steps; ++i) e.MoveNext();
        // The cases without a change store an empty function, which would throw if called.
        if (c.change) c.change(d);
        EXPECT_EQ(e.Current(), c.current);
        if (!c.nextThrows) continue;
        EXPECT_THROW(e.MoveNext(), InvalidOperationException);
        // A MoveNext that throws must leave Current as it was.
        EXPECT_EQ(e.Current(), c.current);
    }
}
