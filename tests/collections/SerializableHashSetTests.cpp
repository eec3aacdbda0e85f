// SerializableHashSet's store and load, and SerializableNullable's value rules, equality table
// and stored members.

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "DataStructuresTestSupport.h"
#include "collections/Serialization/SerializableHashSet.h"
#include "collections/Serialization/SerializableNullable.h"
#include "runtime/Exception.h"

using namespace ModuleRuntime::Serialization;
using DataStructuresTestSupport::LoggedTest;
using nlohmann::json;

namespace {

// Equal ignoring case, yet the spelling of the item kept is visible.
struct NoCaseHash {
    std::size_t operator()(const std::string& s) const {
        std::string lower;
        // The cast comes first because tolower is undefined for negative values, which a plain
        // char can hold for non-ASCII bytes.
        for (char c : s) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Hashing the lower-case form gives strings that NoCaseEqual calls equal the same hash, as
        // a hash set requires: Alpha and ALPHA both hash as alpha.
        return std::hash<std::string>{}(lower);
    }
};
struct NoCaseEqual {
    bool operator()(const std::string& a, const std::string& b) const {
        // The sizes are compared first because std::equal is given no end for b and would read
        // past a shorter one.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    }
};

// Copies the items into a sorted vector, since the set's own order is not something a test can
// rely on.
std::vector<std::string> Sorted(const SerializableHashSet<std::string>& s) {
    std::vector<std::string> out(s.begin(), s.end());
    std::sort(out.begin(), out.end());
    return out;
}

class SerializableHashSetTest : public LoggedTest {};

TEST_F(SerializableHashSetTest, EmptyStoreAndItsLoad) {
    SerializableHashSet<std::string> s;
    s.OnBeforeSerialize();
    EXPECT_EQ(json(s), (json{{"m_keys", json::array()}}));
    // Added after the store, so x is not in the snapshot and the load below removes it.
    s.Add("x");
    s.OnAfterDeserialize();  // a present array replaces the items, an empty one too
    EXPECT_EQ(s.Count(), 0);
    // The rebuild released the array, so nothing is left to write.
    EXPECT_EQ(json(s), json::object());
}

TEST_F(SerializableHashSetTest, LoadDropsLaterEqualItemsAndKeepsItemsWithoutAnArray) {
    SerializableHashSet<std::string> s;
    from_json(json{{"m_keys", {"a", "b", "a"}}}, s);
    s.OnAfterDeserialize();
    EXPECT_EQ(Sorted(s), (std::vector<std::string>{"a", "b"}));

    SerializableHashSet<std::string, NoCaseHash, NoCaseEqual> noCase{NoCaseHash(), NoCaseEqual()};
    from_json(json{{"m_keys", {"Alpha", "ALPHA"}}}, noCase);
    noCase.OnAfterDeserialize();
    ASSERT_EQ(noCase.Count(), 1);
    // The first spelling is kept and the later equal item dropped; in the dictionary it is the
    // later entry that wins.
    EXPECT_EQ(*noCase.begin(), "Alpha");

    // Without m_keys the array is absent, and the hook leaves the two items from the earlier load
    // alone.
    from_json(json::object(), s);
    s.OnAfterDeserialize();
    EXPECT_EQ(s.Count(), 2);
}

TEST_F(SerializableHashSetTest, StoreRoundTripAndBadForms) {
    SerializableHashSet<int> s(std::vector<int>{3, 1, 2});
    s.OnBeforeSerialize();
    SerializableHashSet<int> t;
    from_json(json(s), t);
    t.OnAfterDeserialize();
    EXPECT_TRUE(t.SetEquals(s));
    // One bad item refuses the whole array. The hook is not run after these failures, and the
    // three items are untouched.
    EXPECT_THROW(from_json(json{{"m_keys", {1, "two"}}}, t), System::FormatException);
    EXPECT_THROW(from_json(json{{"m_keys", 5}}, t), System::FormatException);
    EXPECT_EQ(t.Count(), 3);
}

TEST_F(SerializableHashSetTest, SetOperationsWithItselfAsTheOther) {
    SerializableHashSet<int> s(std::vector<int>{1, 2});
    // The set is both target and argument, so an operation that changes it while walking its
    // argument would disturb its own iteration.
    s.UnionWith(s);
    EXPECT_EQ(s.Count(), 2);
    EXPECT_TRUE(s.SetEquals(s));
    EXPECT_FALSE(s.IsProperSubsetOf(s));
    s.CopyFrom(s);
    EXPECT_EQ(s.Count(), 2);
    // Each item is in both operands, so the symmetric difference of a set with itself is empty.
    s.SymmetricExceptWith(s);
    EXPECT_EQ(s.Count(), 0);
}

TEST(SerializableNullable, EmptyAndClearedHolders) {
    SerializableNullable<int> n;
    EXPECT_FALSE(n.HasValue());
    EXPECT_EQ(n.GetValueOrDefault(), 0);
    EXPECT_EQ(n.GetValueOrDefault(5), 5);
    try {
        n.Value();
        // Reached only when Value did not throw; FAIL then ends the test.
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Nullable object must have a value.");
    }
    n.SetValue(3);
    EXPECT_EQ(n.Value(), 3);
    // Clear drops the flag and leaves the 3 in place. The fallback still wins for
    // GetValueOrDefault(5), which returns 5 and not 3.
    n.Clear();
    EXPECT_FALSE(n.HasValue());
    EXPECT_EQ(n.GetValueOrDefault(5), 5);
    EXPECT_THROW(n.Value(), System::InvalidOperationException);
    EXPECT_EQ(json(n), (json{{"hasValue", false}, {"value", 3}}));  // the value is still stored
    EXPECT_EQ(static_cast<std::optional<int>>(n), std::nullopt);
    SerializableNullable<int> seven = 7;
    EXPECT_EQ(static_cast<std::optional<int>>(seven), 7);
}

TEST(SerializableNullable, EqualityTable) {
    SerializableNullable<int> emptyA, emptyB, zero(0), one(1), otherOne(1);
    // Gives this empty holder a leftover value that differs from emptyB's, to show that leftovers
    // play no part in equality or in the hash.
    emptyA.SetValue(4);
    emptyA.Clear();  // empty, storing 4
    struct Case {
        const char* name;
        const SerializableNullable<int>* a;
        const SerializableNullable<int>* b;
        bool equal;
    };
    // Pointers let a row leave a holder out altogether. A missing holder equals an empty one, but
    // an empty one does not equal a holder of 0.
    const Case cases[] = {
        {"both missing", nullptr, nullptr, true},
        {"missing and empty", nullptr, &emptyB, true},
        {"empty and missing", &emptyA, nullptr, true},
        {"missing and a value", nullptr, &one, false},
        {"empties storing different values", &emptyA, &emptyB, true},
        {"empty and zero", &emptyB, &zero, false},
        {"equal values", &one, &otherOne, true},
        {"different values", &zero, &one, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SerializableNullable<int>::Equals(c.a, c.b), c.equal);
        // The operators and the member Equals need real objects, so rows with a null pointer are
        // checked through the static Equals alone.
        if (c.a && c.b) {
            EXPECT_EQ(*c.a == *c.b, c.equal);
            EXPECT_EQ(*c.a != *c.b, !c.equal);
            // The cast selects the overload taking a System::Object, which has to find out the
            // argument's type itself.
            EXPECT_EQ(c.a->Equals(static_cast<const System::Object*>(c.b)), c.equal);
        }
    }
    EXPECT_EQ(emptyA.GetHashCode(), 0);
    EXPECT_EQ(emptyB.GetHashCode(), 0);
    EXPECT_TRUE(emptyA.Equals(static_cast<const System::Object*>(nullptr)));
    EXPECT_FALSE(one.Equals(static_cast<const System::Object*>(nullptr)));
    SerializableNullable<double> otherType(1.0);
    // Both hold one, but a holder of double is not equal to a holder of int.
    EXPECT_FALSE(one.Equals(static_cast<const System::Object*>(&otherType)));
    SerializableNullable<double> nan(std::nan(""));
    // Two NaN values are equal here, although the built-in comparison of doubles says they are
    // not.
    EXPECT_TRUE(nan == SerializableNullable<double>(std::nan("")));
}

TEST(SerializableNullable, StoredMembersAreReadStrictly) {
    SerializableNullable<int> n(2);
    from_json(json{{"hasValue", true}, {"value", 9}}, n);
    EXPECT_EQ(n.Value(), 9);
    // A number is not taken for a flag, even 1.
    EXPECT_THROW(from_json(json{{"hasValue", 1}, {"value", 1}}, n), System::FormatException);
    // The flag is valid and the value is not. Had the flag been applied first, the holder would
    // now be empty and the last check would raise.
    EXPECT_THROW(from_json(json{{"hasValue", false}, {"value", "x"}}, n), System::FormatException);
    EXPECT_THROW(from_json(json(nullptr), n), System::FormatException);
    EXPECT_EQ(n.Value(), 9);  // all or nothing
}

} // namespace
