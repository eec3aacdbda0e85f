// OrderedDictionary: insertion order through overwrite, removal and re-adding; the views;
// the errors and their "nothing changed" guarantee; the enumerators' change checks.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/DataStructures/AdvancedDictionay/OrderedDictionary.h"
#include "runtime/Exception.h"

using ModuleRuntime::DataStructures::AdvancedDictionay::OrderedDictionary;

namespace {

using Dict = OrderedDictionary<std::string, int>;
using Pair = Dict::Pair;
using Pairs = std::vector<std::pair<std::string, int>>;

// The content as the dictionary enumerates it, checked against every view.
Pairs Snapshot(const Dict& d) {
    Pairs out;
    for (const auto& p : d) out.emplace_back(p.Key(), p.Value());
    std::vector<std::string> keys, ordered;
    std::vector<int> values;
    for (const auto& k : d.Keys()) keys.push_back(k);
    for (const auto& k : d.OrderedKeys()) ordered.push_back(k);
    for (int v : d.Values()) values.push_back(v);
    EXPECT_EQ(static_cast<int>(out.size()), d.Count());
    EXPECT_EQ(d.Keys().Count(), d.Count());
    EXPECT_EQ(d.OrderedKeys().Count(), d.Count());
    EXPECT_EQ(d.OrderedValues().Count(), d.Count());
    // The count checks above do not stop the test, so the views' items are read with at(): a view
    // that yields fewer items than the dictionary throws std::out_of_range here instead of reading
    // past the end of the vector.
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(keys.at(i), out[i].first);
        EXPECT_EQ(ordered.at(i), out[i].first);
        EXPECT_EQ(d.OrderedKeys()[static_cast<int>(i)], out[i].first);
        EXPECT_EQ(values.at(i), out[i].second);
        EXPECT_EQ(d.OrderedValues()[static_cast<int>(i)], out[i].second);
    }
    return out;
}

// Runs f and returns a copy of the E it throws, so that the caller can check its message or
// ParamName() afterwards. If f returns normally, the failure is non-fatal and a default-made E
// comes back, so E needs a default constructor and the caller's next checks still run. An
// exception that is not an E passes through to the test framework.
template <class E, class F>
E Catch(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "expected an exception";
    return E();
}

TEST(OrderedDictionary, OrderFollowsFirstInsertionThroughOverwriteRemoveAndReAdd) {
    struct Case {
        const char* name;
        std::function<void(Dict&)> ops;
        Pairs expected;
    };
    const std::vector<Case> cases = {
        {"overwrite keeps place", [](Dict& d) { d.SetItem("b", 20); }, {{"a", 1}, {"b", 20}, {"c", 3}}},
        {"write through get keeps place", [](Dict& d) { d["a"] = 10; }, {{"a", 10}, {"b", 2}, {"c", 3}}},
        {"remove then add goes last", [](Dict& d) { d.Remove("b"); d.Add("b", 5); }, {{"a", 1}, {"c", 3}, {"b", 5}}},
        {"remove then set goes last", [](Dict& d) { d.Remove("a"); d.SetItem("a", 7); }, {{"b", 2}, {"c", 3}, {"a", 7}}},
        {"set absent appends", [](Dict& d) { d.SetItem("d", 4); }, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}},
        {"remove pair with its value", [](Dict& d) { EXPECT_TRUE(d.Remove(Pair("c", 3))); }, {{"a", 1}, {"b", 2}}},
        {"add pair", [](Dict& d) { d.Add(Pair("z", 26)); }, {{"a", 1}, {"b", 2}, {"c", 3}, {"z", 26}}},
        {"clear then add", [](Dict& d) { d.Clear(); d.Add("c", 0); d.Add("a", 1); }, {{"c", 0}, {"a", 1}}},
        {"remove absent", [](Dict& d) { EXPECT_FALSE(d.Remove("x")); }, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"remove pair with other value",
         [](Dict& d) {
             // Removing a pair needs both halves to match: "b" is present but holds 2, not 99, and
             // "x" is absent although the value 2 exists under "b".
             EXPECT_FALSE(d.Remove(Pair("b", 99)));
             EXPECT_FALSE(d.Remove(Pair("x", 2)));
         },
         {{"a", 1}, {"b", 2}, {"c", 3}}},
    };
    // Each case starts from its own dictionary a=1, b=2, c=3, so the cases cannot affect one
    // another; the trace names the case in failures reported from inside Snapshot.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dict d;
        d.Add("a", 1);
        d.Add("b", 2);
        d.Add("c", 3);
        c.ops(d);
        EXPECT_EQ(Snapshot(d), c.expected);
    }
}

TEST(OrderedDictionary, LookupsAnswerFromTheMap) {
    Dict d;
    d.Add("a", 1);
    d.Add("b", 2);
    // Starts at a value the dictionary does not hold, so both writes show: the hit turns -1 into
    // 2, and the miss overwrites that 2 as well.
    int v = -1;
    EXPECT_TRUE(d.TryGetValue("b", v));
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(d.TryGetValue("x", v));
    EXPECT_EQ(v, 0);  // the value type's default
    EXPECT_TRUE(d.ContainsKey("a"));
    EXPECT_FALSE(d.ContainsKey("x"));
    EXPECT_TRUE(d.Contains(Pair("a", 1)));
    EXPECT_FALSE(d.Contains(Pair("a", 2)));
    EXPECT_TRUE(d.Keys().Contains("b"));
    EXPECT_FALSE(d.Keys().Contains("x"));
    EXPECT_TRUE(d.Values().Contains(2));
    EXPECT_FALSE(d.Values().Contains(3));
    EXPECT_TRUE(d.OrderedKeys().Contains("a"));
    EXPECT_EQ(d.OrderedKeys().IndexOf("b"), 1);
    EXPECT_FALSE(d.IsReadOnly());
    EXPECT_TRUE(d.Keys().IsReadOnly());
    EXPECT_TRUE(d.Values().IsReadOnly());
    // Compares addresses, not content: both value accessors give the same view object, and
    // repeated Keys() calls give one object too. References to these views therefore stay
    // comparable by identity.
    EXPECT_EQ(&d.Values(), &d.OrderedValues());
    EXPECT_EQ(&d.Keys(), &d.Keys());
    // Reading an absent key through the indexer raises instead of inserting a default entry, and
    // the message quotes the key that was asked for.
    auto e = Catch<System::Collections::Generic::KeyNotFoundException>([&] { (void)d["x"]; });
    EXPECT_NE(std::string(e.what()).find("'x'"), std::string::npos);
}

TEST(OrderedDictionary, ValuesIndexOfGivesTheEarlierKeysPosition) {
    Dict d;
    d.Add("a", 1);
    d.Add("b", 7);
    d.Add("c", 7);
    EXPECT_EQ(d.Values().IndexOf(7), 1);
    EXPECT_EQ(d.Values().IndexOf(1), 0);
    EXPECT_EQ(d.Values().IndexOf(8), -1);
    // With "b" gone, "c" moves from position 2 to position 1, so the answer is 1 again but now
    // stands for another key. A position remembered from before the removal would give 2.
    d.Remove("b");
    EXPECT_EQ(d.Values().IndexOf(7), 1);
}

TEST(OrderedDictionary, DuplicateKeyFailsInsideTheMapAndChangesNothing) {
    Dict d;
    d.Add("a", 1);
    d.Add("b", 2);
    // The enumerator takes its first step before the failing adds because that step captures the
    // change counter. Had a refused Add moved the counter, the MoveNext() at the end of the test
    // would throw instead of reaching "b".
    auto enumerator = d.GetEnumerator();
    ASSERT_TRUE(enumerator.MoveNext());
    auto e = Catch<System::ArgumentException>([&] { d.Add("a", 9); });
    EXPECT_NE(std::string(e.what()).find("same key"), std::string::npos);
    EXPECT_THROW(d.Add(Pair("b", 9)), System::ArgumentException);
    EXPECT_EQ(Snapshot(d), (Pairs{{"a", 1}, {"b", 2}}));
    EXPECT_TRUE(enumerator.MoveNext());  // the counter did not move either
}

TEST(OrderedDictionary, NullKeysAreRefusedWhereTheKeyTypeHasNull) {
    using PtrDict = OrderedDictionary<std::shared_ptr<int>, int>;
    PtrDict d;
    auto k = std::make_shared<int>(1);
    d.Add(k, 1);
    const std::shared_ptr<int> null;
    // The lambdas hold d and null by reference, so they all act on the one dictionary with its
    // single entry. Lookups are in the list too: a null key raises even in ContainsKey and
    // TryGetValue, where an absent key would simply give false.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"Add", [&] { d.Add(null, 1); }},
        {"Add pair", [&] { d.Add(PtrDict::Pair(null, 1)); }},
        {"SetItem", [&] { d.SetItem(null, 1); }},
        {"get", [&] { (void)d[null]; }},
        {"Remove", [&] { d.Remove(null); }},
        {"Remove pair", [&] { d.Remove(PtrDict::Pair(null, 1)); }},
        {"Contains pair", [&] { d.Contains(PtrDict::Pair(null, 1)); }},
        {"ContainsKey", [&] { d.ContainsKey(null); }},
        {"TryGetValue", [&] { int v; d.TryGetValue(null, v); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        auto e = Catch<System::ArgumentNullException>(call);
        EXPECT_EQ(e.ParamName(), "key");
        // Both counts are read after each refused call: the map and the ordered key list must each
        // still hold just the one real key, so the null check has to come before either is
        // touched.
        EXPECT_EQ(d.Count(), 1);
        EXPECT_EQ(d.OrderedKeys().Count(), 1);
    }
    // The key view scans its list: a null item is simply compared.
    EXPECT_FALSE(d.Keys().Contains(null));
    EXPECT_TRUE(d.Keys().Contains(k));

    // std::optional is the other kind of key type with a null: an empty optional is refused just
    // as a null pointer is.
    OrderedDictionary<std::optional<int>, int> o;
    EXPECT_THROW(o.Add(std::nullopt, 1), System::ArgumentNullException);
    o.Add(0, 1);  // zero is a value, not null
    EXPECT_EQ(o.Count(), 1);
}

TEST(OrderedDictionary, PositionalGetsOutsideTheRangeRaise) {
    Dict d;
    d.Add("a", 1);
    d.Add("b", 2);
    // The indices lie on both sides of the valid range 0 to 1: -1 is just below it, 2 equals the
    // count and so is the first position past the end, and 100 is far outside.
    for (int index : {-1, 2, 100}) {
        SCOPED_TRACE(index);
        EXPECT_THROW((void)d.OrderedValues()[index], System::ArgumentOutOfRangeException);
        EXPECT_THROW((void)d.OrderedKeys()[index], System::ArgumentOutOfRangeException);
    }
}

TEST(OrderedDictionary, ViewsRefuseEveryChange) {
    Dict d;
    d.Add("a", 1);
    const std::string keyMsg = "Cannot modify key collection directly";
    const std::string valueMsg = "Cannot modify value collection directly";
    // The arguments are ones that would work on a writable list, such as removing the present "a"
    // or writing at index 0, so the refusal cannot come from a bad argument. OrderedValues() gives
    // the same message as Values(), being the same object, while OrderedKeys() has a message of
    // its own.
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {keyMsg, [&] { d.Keys().Add("x"); }},
        {keyMsg, [&] { d.Keys().Clear(); }},
        {keyMsg, [&] { d.Keys().Remove("a"); }},
        {valueMsg, [&] { d.Values().SetItem(0, 5); }},
        {valueMsg, [&] { d.Values().Add(5); }},
        {valueMsg, [&] { d.Values().Clear(); }},
        {valueMsg, [&] { d.OrderedValues().Insert(0, 5); }},
        {valueMsg, [&] { d.Values().Remove(1); }},
        {valueMsg, [&] { d.Values().RemoveAt(0); }},
        {"Collection is read-only.", [&] { d.OrderedKeys().Add("x"); }},
        {"Collection is read-only.", [&] { d.OrderedKeys().RemoveAt(0); }},
    };
    for (const auto& [message, call] : calls) {
        auto e = Catch<System::NotSupportedException>(call);
        EXPECT_EQ(std::string(e.what()), message);
    }
    // The refused calls all ran on this one dictionary, so a single look at the end covers them
    // together, clears and removals included.
    EXPECT_EQ(Snapshot(d), (Pairs{{"a", 1}}));
}

TEST(OrderedDictionary, OrderedKeysIsALiveWrapper) {
    Dict d;
    d.Add("a", 1);
    // Taken while the dictionary holds only "a" and not fetched again. The order behind it then
    // goes from a to a, b and finally to b, and the wrapper must show that last state.
    auto keys = d.OrderedKeys();
    d.Add("b", 2);
    d.Remove("a");
    // Fatal on purpose: the next line reads position 0, which exists only if this count holds.
    ASSERT_EQ(keys.Count(), 1);
    EXPECT_EQ(keys[0], "b");
}

TEST(OrderedDictionary, CopyToChecksEverythingBeforeWriting) {
    Dict d;
    d.Add("a", 1);
    d.Add("b", 2);
    // A pair the dictionary does not contain, used to fill the targets so that slots CopyTo did
    // not write can be told from copied ones.
    const Pair mark("-", -1);

    // Three slots with a start of 1 leave exactly the two that are needed. The fit is accepted,
    // and slot 0, before the start, keeps its mark.
    std::vector<Pair> exact(3, mark);
    d.CopyTo(std::span<Pair>(exact), 1);
    EXPECT_EQ(exact, (std::vector<Pair>{mark, Pair("a", 1), Pair("b", 2)}));

    // Two slots with a start of 1 leave room for one pair out of two. A copy that checked only
    // while writing would fill slot 1 before failing, which the comparison after these calls would
    // show.
    std::vector<Pair> shortBy1(2, mark);
    auto tooSmall = Catch<System::ArgumentException>([&] { d.CopyTo(std::span<Pair>(shortBy1), 1); });
    EXPECT_STREQ(tooSmall.what(), "Array is too small");
    // A start beyond the end of the target is reported as an ArgumentException as well; computing
    // 2 - 5 must not pass for available room.
    EXPECT_THROW(d.CopyTo(std::span<Pair>(shortBy1), 5), System::ArgumentException);
    auto negative = Catch<System::ArgumentOutOfRangeException>([&] { d.CopyTo(std::span<Pair>(shortBy1), -1); });
    EXPECT_EQ(negative.ParamName(), "arrayIndex");
    auto null = Catch<System::ArgumentNullException>([&] { d.CopyTo(nullptr, -1); });  // null is checked first
    EXPECT_EQ(null.ParamName(), "array");
    EXPECT_EQ(shortBy1, (std::vector<Pair>(2, mark)));

    std::vector<int> values(3, -1);
    d.Values().CopyTo(std::span<int>(values), 1);
    EXPECT_EQ(values, (std::vector<int>{-1, 1, 2}));
    std::vector<int> shortValues(2, -1);
    auto valuesTooSmall = Catch<System::ArgumentException>([&] { d.Values().CopyTo(std::span<int>(shortValues), 1); });
    EXPECT_STREQ(valuesTooSmall.what(), "Array is too small");
    EXPECT_EQ(Catch<System::ArgumentOutOfRangeException>([&] { d.Values().CopyTo(std::span<int>(shortValues), -1); })
                  .ParamName(),
              "arrayIndex");
    EXPECT_THROW(d.Values().CopyTo(nullptr, 0), System::ArgumentNullException);
    // Still both marks after the too-short and the negative calls, so the value view checks before
    // it writes, as the dictionary's own CopyTo does.
    EXPECT_EQ(shortValues, (std::vector<int>{-1, -1}));

    std::vector<std::string> keys(2, "-");
    d.Keys().CopyTo(std::span<std::string>(keys), 0);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
    std::vector<std::string> shortKeys(2, "-");
    EXPECT_THROW(d.Keys().CopyTo(std::span<std::string>(shortKeys), 1), System::ArgumentException);
    EXPECT_THROW(d.Keys().CopyTo(std::span<std::string>(shortKeys), -1), System::ArgumentOutOfRangeException);
    EXPECT_THROW(d.Keys().CopyTo(nullptr, 0), System::ArgumentNullException);
    // The ordered key wrapper is held to the same rule with the same target, so the comparison
    // below covers both key views.
    EXPECT_THROW(d.OrderedKeys().CopyTo(std::span<std::string>(shortKeys), 1), System::ArgumentException);
    EXPECT_EQ(shortKeys, (std::vector<std::string>{"-", "-"}));

    Dict empty;
    std::vector<Pair> none;
    // Copying nothing into a target of length 0 at index 0 is valid. The data pointer of an empty
    // vector may be null, so an empty span must not be mistaken for the null array refused above.
    EXPECT_NO_THROW(empty.CopyTo(std::span<Pair>(none), 0));
    std::vector<int> noValues;
    EXPECT_NO_THROW(empty.Values().CopyTo(std::span<int>(noValues), 0));
}

// --- enumeration ---

struct Change {
    const char* name;
    std::function<void(Dict&)> apply;
};

// The operations that change which keys are present, written for a dictionary prepared by Fill:
// they rely on "a", "b" and "c" being there and "z" being absent. Overwriting a present key is
// left out because enumerators tolerate it. The list is built once, on the first call, and shared
// afterwards.
const std::vector<Change>& StructuralChanges() {
    static const std::vector<Change> changes = {
        {"add", [](Dict& d) { d.Add("z", 26); }},
        {"set absent", [](Dict& d) { d.SetItem("z", 26); }},
        {"remove", [](Dict& d) { d.Remove("a"); }},
        {"remove last", [](Dict& d) { d.Remove("c"); }},
        {"remove pair", [](Dict& d) { d.Remove(Pair("b", 2)); }},
        {"clear", [](Dict& d) { d.Clear(); }},
    };
    return changes;
}

// Expects a dictionary without these three keys, since Add throws on a duplicate; a test that
// fills the same dictionary twice has to clear it in between.
void Fill(Dict& d) {
    d.Add("a", 1);
    d.Add("b", 2);
    d.Add("c", 3);
}

TEST(OrderedDictionaryEnumeration, OverwritingAPresentKeyIsSeenAtTheLaterStep) {
    Dict d;
    Fill(d);
    auto e = d.GetEnumerator();
    auto v = d.Values().GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    ASSERT_TRUE(v.MoveNext());
    // Both enumerators stand on "a" now. The new value of "c" is still ahead and is read when its
    // step comes, while the write to "a" comes too late for this walk.
    d.SetItem("c", 30);
    d.SetItem("a", 10);  // already passed
    // The first pair is read after the overwrite of "a" and still gives 1, because the step stored
    // the value it found rather than a reference to it.
    Pairs seen{{e.Current().Key(), e.Current().Value()}};
    std::vector<int> values{v.Current()};
    while (e.MoveNext()) seen.emplace_back(e.Current().Key(), e.Current().Value());
    while (v.MoveNext()) values.push_back(v.Current());
    EXPECT_EQ(seen, (Pairs{{"a", 1}, {"b", 2}, {"c", 30}}));
    EXPECT_EQ(values, (std::vector<int>{1, 2, 30}));
}

TEST(OrderedDictionaryEnumeration, AStructuralChangeFailsTheNextStepEvenAtTheEnd) {
    for (const auto& change : StructuralChanges()) {
        // After three steps the last pair is current but the end has not been reported yet.
        // Without a change the next step would return false; with one, the change check must come
        // first and throw.
        for (int stepsBefore : {1, 3}) {  // in the middle, and after the last pair was reached
            SCOPED_TRACE(std::string(change.name) + " after " + std::to_string(stepsBefore));
            Dict d;
            Fill(d);
            auto e = d.GetEnumerator();
            auto v = d.Values().GetEnumerator();
            auto k = d.Keys().GetEnumerator();
            for (int i = 0; i < stepsBefore; ++i) {
                ASSERT_TRUE(e.MoveNext());
                ASSERT_TRUE(v.MoveNext());
                ASSERT_TRUE(k.MoveNext());
            }
            change.apply(d);
            // The order of these checks matters: the first step after the change throws, and that
            // same step finishes the enumerator, so the later calls return false instead of
            // throwing again.
            EXPECT_THROW(e.MoveNext(), System::InvalidOperationException);
            EXPECT_THROW(v.MoveNext(), System::InvalidOperationException);
            EXPECT_THROW(k.MoveNext(), System::InvalidOperationException);
            EXPECT_FALSE(e.MoveNext());  // finished from then on
            EXPECT_FALSE(v.MoveNext());
        }
    }
}

TEST(OrderedDictionaryEnumeration, PairAndValueEnumeratorsCaptureTheCounterAtTheirFirstStep) {
    Dict d;
    Fill(d);
    auto e = d.GetEnumerator();
    auto v = d.Values().GetEnumerator();
    auto k = d.Keys().GetEnumerator();  // captures at once
    // The pair and value enumerators have not stepped yet, so they capture the counter after this
    // Clear and simply find an empty dictionary. The key enumerator already holds the older
    // counter and fails.
    d.Clear();
    EXPECT_FALSE(e.MoveNext());
    EXPECT_FALSE(v.MoveNext());
    EXPECT_THROW(k.MoveNext(), System::InvalidOperationException);

    Fill(d);
    auto late = d.GetEnumerator();
    // Added after the enumerator was made but before its first step, so the walk accepts the
    // change and counts four pairs, not three.
    d.Add("d", 4);
    int n = 0;
    while (late.MoveNext()) ++n;
    EXPECT_EQ(n, 4);
}

TEST(OrderedDictionaryEnumeration, CurrentResetAndDispose) {
    Dict d;
    d.Add("a", 1);
    d.Add("b", 2);
    auto e = d.GetEnumerator();
    EXPECT_EQ(e.Current(), Pair());  // default before the first step
    EXPECT_THROW(e.Reset(), System::NotSupportedException);
    while (e.MoveNext()) {
    }
    EXPECT_EQ(e.Current(), Pair("b", 2));  // keeps the last pair
    d.Remove("b");
    EXPECT_EQ(e.Current(), Pair("b", 2));  // a copy, not a view into the map
    EXPECT_FALSE(e.MoveNext());

    auto v = d.Values().GetEnumerator();
    EXPECT_EQ(v.Current(), 0);
    EXPECT_THROW(v.Reset(), System::NotSupportedException);
    ASSERT_TRUE(v.MoveNext());
    // Disposing ends the walk while "b" is still ahead, yet Current() keeps the value 1 from the
    // step already taken.
    v.Dispose();
    EXPECT_FALSE(v.MoveNext());
    EXPECT_EQ(v.Current(), 1);

    auto running = d.GetEnumerator();
    ASSERT_TRUE(running.MoveNext());
    running.Dispose();
    d.Add("c", 3);
    EXPECT_FALSE(running.MoveNext());  // finished: no change check any more
}

TEST(OrderedDictionaryEnumeration, RangeForFailsAfterAChangeInTheBody) {
    Dict d;
    Fill(d);
    // The body removes "b" while standing on "a", and the loop's own advance to the next pair then
    // throws. The removal itself has been carried out by then and is not undone.
    auto walk = [&] {
        for (const auto& p : d)
            if (p.Key() == "a") d.Remove("b");
    };
    EXPECT_THROW(walk(), System::InvalidOperationException);
    auto walkKeys = [&] {
        for (const auto& k : d.Keys())
            if (k == "a") d.Add("q", 0);
    };
    EXPECT_THROW(walkKeys(), System::InvalidOperationException);
    // Overwriting inside the body is allowed.
    for (const auto& [key, value] : d) d.SetItem(key, value * 100);
    // "b" left in the first walk and "q" came in the second, although both walks threw. The
    // overwriting loop therefore saw 1, 3 and 0, and wrote 100, 300 and 0.
    EXPECT_EQ(Snapshot(d), (Pairs{{"a", 100}, {"c", 300}, {"q", 0}}));
}

// A key type without null, with values that are not default-equal by identity.
TEST(OrderedDictionaryEnumeration, ModuleTableOrderIsTheInsertionOrder) {
    OrderedDictionary<std::string, std::string> table;
    std::vector<std::string> names;
    // Since 7 and 19 share no factor, (i * 7) % 19 gives each number from 0 to 18 once, starting
    // 0, 7, 14, 2, 9. The names are thus distinct but not sorted, so neither a sorted walk nor
    // duplicate keys could pass unnoticed.
    for (int i = 0; i < 19; ++i) {
        names.push_back("ModuleRuntime.IModule" + std::to_string((i * 7) % 19));
        table.Add(names.back(), "Impl" + std::to_string(i));
    }
    int slot = 0;
    for (const auto& p : table) {
        EXPECT_EQ(p.Key(), names[static_cast<std::size_t>(slot)]);
        EXPECT_EQ(p.Value(), "Impl" + std::to_string(slot));
        ++slot;
    }
    EXPECT_EQ(slot, 19);
    EXPECT_THROW(table.Add(names[4], "again"), System::ArgumentException);
}

// Int keys: the walk reads each key at its current position after removals in the middle,
// and a write through the indexer's reference between steps shows at the later step.
TEST(OrderedDictionaryEnumeration, IntKeysWalkTheCurrentOrderAndSeeInPlaceWrites) {
    OrderedDictionary<int, int> d;
    // The order starts as 5, 1, 9, 3, 7, shrinks to 5, 9, 7 with the two removals, and becomes 5,
    // 9, 7, 1 when 1 is added again at the end with its new value.
    for (int k : {5, 1, 9, 3, 7}) d.Add(k, k * 10);
    d.Remove(1);
    d.Remove(3);
    d.Add(1, 11);
    auto e = d.GetEnumerator();
    auto v = d.Values().GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    ASSERT_TRUE(v.MoveNext());
    // Writing through the returned reference does not count as a structural change, so both
    // running enumerators go on and pick up 70000 and 1111 at their third and fourth steps.
    d[7] = 70000;
    d[1] = 1111;
    std::vector<std::pair<int, int>> seen{{e.Current().Key(), e.Current().Value()}};
    std::vector<int> values{v.Current()};
    while (e.MoveNext()) seen.emplace_back(e.Current().Key(), e.Current().Value());
    while (v.MoveNext()) values.push_back(v.Current());
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{5, 50}, {9, 90}, {7, 70000}, {1, 1111}}));
    EXPECT_EQ(values, (std::vector<int>{50, 90, 70000, 1111}));
    d.Add(2, 2);  // after the end: finished, no change check
    EXPECT_FALSE(e.MoveNext());
    EXPECT_FALSE(v.MoveNext());
    // The finished enumerator keeps its last pair, the re-added key 1, and does not move on to the
    // key 2 that was added behind it.
    EXPECT_EQ(e.Current().Key(), 1);
}

} // namespace
