/*
 * Pins down how the dictionary helpers remove by filter, create missing lists and read values with
 * or without a default. Removal collects the chosen keys in a sweep list reached through the key
 * type alone, so the tests check that this list is empty again after normal, throwing and nested
 * calls. The value sequence is checked for laziness: lookups, and the errors they raise, come
 * while walking and not when the sequence is made.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "extensions/DictionaryEx.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/List.h"
#include "runtime/Enumerable.h"

namespace {

using namespace ModuleRuntime::Extensions;
using System::Collections::Generic::AsEnumerable;
using System::Collections::Generic::Dictionary;
using System::Collections::Generic::List;
using Scores = Dictionary<std::string, int>;

// Keeps the order of the walk, so comparing the result checks the order of the surviving entries
// as well as which ones are left.
std::vector<std::string> KeysOf(const Scores& d) {
    std::vector<std::string> keys;
    for (const auto& entry : d) keys.push_back(entry.Key());
    return keys;
}

TEST(DictionaryExRemoveAllTest, RemovesWhatTheFilterChoseAndCountsIt) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&, int)> filter;
        int removed;
        std::vector<std::string> left;
    };
    // The dictionary holds a=1, b=2 and c=3 for every row. By value, 2 and 3 pass v >= 2, so two
    // entries go and a stays.
    const std::vector<Case> cases = {
        {"none", [](const std::string&, int) { return false; }, 0, {"a", "b", "c"}},
        {"all", [](const std::string&, int) { return true; }, 3, {}},
        {"by value", [](const std::string&, int v) { return v >= 2; }, 2, {"a"}},
        {"by key", [](const std::string& k, int) { return k == "b"; }, 1, {"a", "c"}},
    };
    for (const auto& c : cases) {
        // Built anew for each row, because the call changes the dictionary and a later row would
        // otherwise start with entries missing.
        Scores scores{{"a", 1}, {"b", 2}, {"c", 3}};
        EXPECT_EQ(DictionaryEx::RemoveAll(scores, c.filter), c.removed) << c.name;
        EXPECT_EQ(KeysOf(scores), c.left) << c.name;
        // The list is shared by calls with string keys, so a key left here could be taken for a
        // choice of the next call.
        EXPECT_EQ(DictionaryEx::WarRemoveList<std::string>::SweepList().Count(), 0) << c.name;
    }

    Scores empty;
    int calls = 0;
    // The filter would answer true on its first call, so the result 0 together with an untouched
    // counter shows that it was not run at all.
    EXPECT_EQ(DictionaryEx::RemoveAll(empty, [&](const std::string&, int) { return ++calls > 0; }), 0);
    EXPECT_EQ(calls, 0);
}

TEST(DictionaryExRemoveAllTest, AThrowingFilterRemovesNothingAndLeavesNoKeysBehind) {
    Scores scores{{"a", 1}, {"b", 2}, {"c", 3}};
    EXPECT_THROW(DictionaryEx::RemoveAll(scores,
                                         [](const std::string& k, int) {
                                             // By the time c is reached, a and b have already been
                                             // chosen. Removal must therefore wait until the walk
                                             // has ended, or the count checked below would be 1
                                             // instead of 3.
                                             if (k == "c") throw std::runtime_error("filter failed");
                                             return true;
                                         }),
                 std::runtime_error);
    EXPECT_EQ(scores.Count(), 3);
    EXPECT_EQ(DictionaryEx::WarRemoveList<std::string>::SweepList().Count(), 0);

    // The next call removes only what its own filter chose.
    EXPECT_EQ(DictionaryEx::RemoveAll(scores, [](const std::string& k, int) { return k == "c"; }), 1);
    EXPECT_EQ(KeysOf(scores), (std::vector<std::string>{"a", "b"}));
}

TEST(DictionaryExRemoveAllTest, ANestedCallForTheSameKeyTypeKeepsItsOwnKeys) {
    Scores outer{{"a", 1}, {"b", 2}};
    Scores inner{{"x", 1}, {"y", 2}};
    int innerRemoved = 0;
    int outerRemoved = DictionaryEx::RemoveAll(outer, [&](const std::string& k, int) {
        // The inner call runs in the middle of the outer walk and uses the same key type. If it
        // cleared or swept the whole shared list, the outer choice of keys would be mixed up with
        // y.
        if (k == "a") innerRemoved = DictionaryEx::RemoveAll(inner, [](const std::string&, int v) { return v == 2; });
        return k == "b";
    });
    EXPECT_EQ(innerRemoved, 1);
    EXPECT_EQ(outerRemoved, 1);
    EXPECT_EQ(KeysOf(outer), (std::vector<std::string>{"a"}));
    EXPECT_EQ(KeysOf(inner), (std::vector<std::string>{"x"}));
    EXPECT_EQ(DictionaryEx::WarRemoveList<std::string>::SweepList().Count(), 0);
}

TEST(DictionaryExRemoveAllTest, AFilterThatAddsToTheDictionaryFailsTheWalk) {
    Scores scores{{"a", 1}};
    EXPECT_THROW(DictionaryEx::RemoveAll(scores,
                                         [&](const std::string&, int) {
                                             // The addition itself succeeds, which is why the
                                             // count below is 2. The walk notices the change on
                                             // its next step and throws, so the chosen key a is
                                             // not removed.
                                             scores.Add("b", 2);
                                             return true;
                                         }),
                 System::InvalidOperationException);
    EXPECT_EQ(scores.Count(), 2);
    EXPECT_EQ(DictionaryEx::WarRemoveList<std::string>::SweepList().Count(), 0);
}

TEST(DictionaryExTest, GetOrCreateListStoresOneListPerKey) {
    Dictionary<int, std::shared_ptr<List<std::string>>> shared;
    auto first = DictionaryEx::GetOrCreateList(shared, 1);
    first->Add("jump");
    // The same pointer comes back, so "jump" is still in the list and no second one replaced it.
    EXPECT_EQ(DictionaryEx::GetOrCreateList(shared, 1), first);
    EXPECT_EQ(shared.Count(), 1);
    // A stored null list is returned as it is.
    shared.Add(2, nullptr);
    EXPECT_EQ(DictionaryEx::GetOrCreateList(shared, 2), nullptr);

    Dictionary<int, List<int>> values;
    // With lists stored by value the helper has to answer a reference. On a copy both additions
    // would be lost and the count below would be 0.
    DictionaryEx::GetOrCreateList(values, 7).Add(1);
    DictionaryEx::GetOrCreateList(values, 7).Add(2);
    EXPECT_EQ(values[7].Count(), 2);
}

TEST(DictionaryExTest, GetDictValueAnswersTheDefaultWithoutStoringIt) {
    Scores scores{{"a", 1}};
    EXPECT_EQ(DictionaryEx::GetDictValue(std::string("a"), scores), 1);
    // A missing key gives the value type's default, here 0, and the count below stays at 1 because
    // nothing is inserted.
    EXPECT_EQ(DictionaryEx::GetDictValue(std::string("z"), scores), 0);
    EXPECT_EQ(scores.Count(), 1);
    const Scores* none = nullptr;
    EXPECT_THROW(DictionaryEx::GetDictValue(std::string("a"), none), System::ArgumentNullException);
}

TEST(DictionaryExTest, EnumerateDictValuesReadsLazilyInKeyOrder) {
    Scores scores{{"k1", 1}, {"k2", 2}};
    // The keys decide the order and may repeat: k2, k1, k2 gives 2, 10, 2 once k1 has been changed
    // on the next line.
    auto values = DictionaryEx::EnumerateDictValues(AsEnumerable(std::vector<std::string>{"k2", "k1", "k2"}), scores);
    scores.SetItem("k1", 10);  // read at enumeration, not at the call
    std::vector<int> seen;
    for (int v : *values) seen.push_back(v);
    EXPECT_EQ(seen, (std::vector<int>{2, 10, 2}));

    auto missing = DictionaryEx::EnumerateDictValues(AsEnumerable(std::vector<std::string>{"k1", "k3"}), scores);
    auto e = missing->Enumerate();
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), 10);
    // The missing key k3 raises its error only when the walk gets there, after k1 has been
    // delivered.
    EXPECT_THROW(e.MoveNext(), System::KeyNotFoundException);
    // A failed walk is finished: another step answers false and does not look up k3 again.
    EXPECT_FALSE(e.MoveNext());

    std::shared_ptr<Scores> none;
    // Making the sequence over a null dictionary does not throw. The error comes with the first
    // step, and its type differs from the one GetDictValue raises for a null dictionary.
    auto fromNull = DictionaryEx::EnumerateDictValues(AsEnumerable(std::vector<std::string>{"k1"}), none);
    EXPECT_THROW(fromNull->Enumerate().MoveNext(), System::NullReferenceException);
}

} // namespace
