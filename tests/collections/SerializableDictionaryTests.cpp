// The serialisable dictionaries: what a store writes, what a load rebuilds, the stored forms
// that are left unloaded, and the JSON members they read and write.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DataStructuresTestSupport.h"
#include "collections/Serialization/SerializableDictionary.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Exception.h"

using namespace ModuleRuntime::Serialization;
using DataStructuresTestSupport::LoggedTest;
using System::Collections::Generic::Dictionary;
using System::Collections::Generic::KeyValuePair;
using System::Collections::Generic::List;
using nlohmann::json;

namespace {

// Drives the dictionaries through their two-step storage: OnBeforeSerialize copies the map into
// key and value arrays, to_json and from_json move those arrays to and from JSON, and
// OnAfterDeserialize rebuilds the map from them. The arrays are optional, and the tests tell
// absent from empty: a successful rebuild releases them, while a refused or failed one leaves them
// in place. IntStorage wraps an int value in an object of its own, so the same steps can be
// checked for plain values, wrapped values and lists. Load runs the reading half in order, and
// Entries gives a sorted view to compare.
struct IntStorage : SerializableDictionary<>::Storage<int> {};

using Plain = SerializableDictionary<std::string, int>;
using Stored = SerializableDictionary<std::string, int, IntStorage>;
using ForList = SerializableDictionaryForList<std::string, int>;

template <class D>
std::vector<std::pair<std::string, int>> Entries(const D& d) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& p : d) out.emplace_back(p.Key(), p.Value());
    // The map promises no iteration order, so the pairs are sorted before they are compared with a
    // literal.
    std::sort(out.begin(), out.end());
    return out;
}

// Sets the stored members as the asset holds them, then runs the after-load hook.
template <class D>
void Load(D& d, const json& stored) {
    // Reading only sets the arrays; the map changes in the hook, so the order of these two calls
    // matters.
    from_json(stored, d);
    d.OnAfterDeserialize();
}

class SerializableDictionaryTest : public LoggedTest {};

TEST_F(SerializableDictionaryTest, StoringAnEmptyDictionaryGivesPresentEmptyArrays) {
    Plain d;
    EXPECT_EQ(json(d), json::object());  // absent arrays write nothing
    d.OnBeforeSerialize();
    // After a store the arrays exist even with no entries, unlike the absent arrays of a new
    // dictionary.
    EXPECT_EQ(json(d), (json{{"m_keys", json::array()}, {"m_values", json::array()}}));
    d.OnAfterDeserialize();
    EXPECT_EQ(d.Count(), 0);
    EXPECT_FALSE(d.StoredKeys());
    EXPECT_FALSE(d.StoredValues());
}

TEST_F(SerializableDictionaryTest, LaterEqualKeyWins) {
    Plain d;
    // The pairs are applied in order: a becomes 1, b becomes 2, then a is overwritten with 3.
    Load(d, json{{"m_keys", {"a", "b", "a"}}, {"m_values", {1, 2, 3}}});
    EXPECT_EQ(Entries(d), (std::vector<std::pair<std::string, int>>{{"a", 3}, {"b", 2}}));
    EXPECT_FALSE(d.StoredKeys());
}

TEST_F(SerializableDictionaryTest, IncompleteStoredFormsAreNotLoaded) {
    struct Case {
        const char* name;
        json stored;
        json after;  // the arrays stay as they were set
        bool warns;
    };
    // Three keys against two values: pairing them up would have to drop or invent an entry, so the
    // map is left alone.
    const json mismatched{{"m_keys", {"a", "b", "c"}}, {"m_values", {1, 2}}};
    const Case cases[] = {
        {"three keys, two values", mismatched, mismatched, true},
        {"values missing", json{{"m_keys", {"a"}}}, json{{"m_keys", {"a"}}}, false},
        {"keys null", json{{"m_keys", nullptr}, {"m_values", {1}}}, json{{"m_values", {1}}}, false},
    };
    // A null array reads as an absent one, so the last row writes back m_values only. An absent
    // array gives no warning; a length mismatch does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plain d;
        d.SetItem("kept", 7);
        // The log keeps growing from row to row, so the size taken here lets the row count just
        // its own warnings.
        const auto warnings = Lines(Engine::LogType::Warning).size();
        Load(d, c.stored);
        EXPECT_EQ(Entries(d), (std::vector<std::pair<std::string, int>>{{"kept", 7}}));
        EXPECT_EQ(json(d), c.after);
        EXPECT_EQ(Lines(Engine::LogType::Warning).size() - warnings, c.warns ? 1u : 0u);
    }
    auto warnings = Lines(Engine::LogType::Warning);
    ASSERT_FALSE(warnings.empty());
    // The first row is the only one that warns, so the first line belongs to it and must give both
    // lengths.
    EXPECT_NE(warnings[0].find("m_keys holds 3"), std::string::npos);
    EXPECT_NE(warnings[0].find("m_values holds 2"), std::string::npos);
}

TEST_F(SerializableDictionaryTest, SecondLoadChangesNothing) {
    Plain d;
    Load(d, json{{"m_keys", {"a"}}, {"m_values", {1}}});
    d.SetItem("b", 2);
    // The first load released the arrays, so this call has nothing to rebuild from and b survives.
    d.OnAfterDeserialize();
    EXPECT_EQ(d.Count(), 2);
}

TEST_F(SerializableDictionaryTest, StoreThenLoadGivesTheSameEntriesForEveryKind) {
    Plain plain;
    Stored stored;
    for (auto [k, v] : {std::pair{"x", 1}, {"y", 2}}) {
        plain.Add(k, v);
        stored.Add(k, v);
    }
    plain.OnBeforeSerialize();
    stored.OnBeforeSerialize();
    // A wrapped value is written as an object with a data member instead of as the bare number.
    EXPECT_EQ(json(stored)["m_values"][0], (json{{"data", 1}}));
    Plain plain2;
    Stored stored2;
    // The fresh dictionaries see nothing but the JSON, so an entry can only arrive through the
    // stored form.
    Load(plain2, json(plain));
    Load(stored2, json(stored));
    EXPECT_EQ(Entries(plain2), Entries(plain));
    EXPECT_EQ(Entries(stored2), Entries(stored));
}

TEST_F(SerializableDictionaryTest, EveryStoreMakesNewStorageObjects) {
    Stored d;
    d.Add("x", 1);
    d.OnBeforeSerialize();
    // Holding this pointer keeps the old object alive, so its address cannot be reused and the
    // comparison below is meaningful.
    auto first = (*d.StoredValues())[0];
    d.OnBeforeSerialize();
    EXPECT_NE((*d.StoredValues())[0], first);
    EXPECT_EQ(first.use_count(), 1);  // the earlier store's objects are no longer held
}

TEST_F(SerializableDictionaryTest, ListsAreCopiedOnStoreAndSharedOnLoad) {
    ForList d;
    auto list = std::make_shared<List<int>>(std::initializer_list<int>{1, 2});
    d.Add("a", list);
    d.Add("none", nullptr);
    d.OnBeforeSerialize();
    // Changes the caller's list after the store. The snapshot must not follow: its lists still
    // hold two items for a and none for the null list.
    list->Add(3);
    EXPECT_EQ(json(d)["m_values"].size(), 2u);
    for (const auto& element : *d.StoredValues()) {
        EXPECT_NE(element->Data(), list);
        EXPECT_LE(element->Data()->Count(), 2);
    }
    // Both arrays are copied first because the hook releases them. The copied pointers still refer
    // to the same storage objects, so identity can be checked afterwards.
    const auto stored = *d.StoredValues();
    const auto keys = *d.StoredKeys();
    d.OnAfterDeserialize();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ForList::StoredValue::element_type::ListPtr loaded;
        ASSERT_TRUE(d.TryGetValue(keys[i], loaded));
        EXPECT_EQ(loaded, stored[i]->Data());  // the very listData object
    }
    std::shared_ptr<List<int>> none;
    ASSERT_TRUE(d.TryGetValue("none", none));
    ASSERT_TRUE(none);
    // A null list does not survive the round trip: it was stored as an empty list and comes back
    // as one.
    EXPECT_EQ(none->Count(), 0);
}

TEST_F(SerializableDictionaryTest, JsonFormsWriteExactlyTheStoredMembers) {
    ForList d;
    d.Add("a", std::make_shared<List<int>>(std::initializer_list<int>{4, 5}));
    d.OnBeforeSerialize();
    // The value is an array of one object whose listData is the array 4, 5; the nested braces
    // build exactly that.
    EXPECT_EQ(json(d), (json{{"m_keys", {"a"}}, {"m_values", {{{"listData", {4, 5}}}}}}));
}

TEST_F(SerializableDictionaryTest, BadStoredFormsRaiseAndChangeNothing) {
    struct Case {
        const char* name;
        json stored;
    };
    const Case cases[] = {
        {"not an object", json::array()},
        {"keys of the wrong kind", json{{"m_keys", "abc"}, {"m_values", {1}}}},
        {"a null key", json{{"m_keys", {"a", nullptr}}, {"m_values", {1, 2}}}},
        {"a value of the wrong kind", json{{"m_keys", {"a"}}, {"m_values", {"one"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plain d;
        d.SetItem("kept", 7);
        // A bad array is refused before either member is set. The hook then finds no arrays and
        // the existing entry stays.
        EXPECT_THROW(from_json(c.stored, d), System::FormatException);
        EXPECT_FALSE(d.StoredKeys());
        d.OnAfterDeserialize();
        EXPECT_EQ(d.Count(), 1);
    }
}

TEST_F(SerializableDictionaryTest, MissingStorageElementOrNullKeyStopsTheLoad) {
    Stored d;
    d.SetItem("kept", 7);
    // A null storage element passes the reading step and is only noticed when the hook asks it for
    // its value.
    from_json(json{{"m_keys", {"a", "b"}}, {"m_values", {{{"data", 1}}, nullptr}}}, d);
    EXPECT_THROW(d.OnAfterDeserialize(), System::NullReferenceException);
    // The rebuild had already dropped kept and set a when it reached the null at b, so a failed
    // load can leave a partial map.
    EXPECT_EQ(Entries(d), (std::vector<std::pair<std::string, int>>{{"a", 1}}));  // set before the error
    // The arrays are released only after a complete rebuild, so the stored form is still there
    // after the error.
    EXPECT_TRUE(d.StoredKeys());
    EXPECT_TRUE(d.StoredValues());

    // A key type that has a null: the map refuses it during the rebuild.
    SerializableDictionary<std::optional<std::string>, int> optionalKeys;
    // With an optional key the JSON null is a readable key, whereas the plain string keys above
    // refuse it while reading.
    from_json(json{{"m_keys", {"x", nullptr}}, {"m_values", {1, 2}}}, optionalKeys);
    EXPECT_THROW(optionalKeys.OnAfterDeserialize(), System::ArgumentNullException);
    EXPECT_EQ(optionalKeys.Count(), 1);
    EXPECT_TRUE(optionalKeys.StoredKeys());
}

TEST_F(SerializableDictionaryTest, CopyFromReplacesEverything) {
    Plain d;
    d.SetItem("gone", 1);
    std::vector<std::pair<std::string, int>> source{{"a", 1}, {"a", 2}, {"b", 3}};
    d.CopyFrom(source);
    EXPECT_EQ(Entries(d), (std::vector<std::pair<std::string, int>>{{"a", 2}, {"b", 3}}));
    // The source is the dictionary itself, so clearing the map before reading the source would
    // lose both entries.
    d.CopyFrom(d);
    EXPECT_EQ(d.Count(), 2);
    Dictionary<std::string, int> map{{"z", 26}};
    Plain fromMap(map);
    EXPECT_EQ(Entries(fromMap), (std::vector<std::pair<std::string, int>>{{"z", 26}}));
}

TEST_F(SerializableDictionaryTest, DictionaryOperationsPassToTheMap) {
    Plain d;
    d.Add("a", 1);
    EXPECT_THROW(d.Add("a", 2), System::ArgumentException);
    // Reading a missing key raises; it does not insert a default value as std::map would.
    EXPECT_THROW(d["missing"], System::KeyNotFoundException);
    EXPECT_TRUE(d.Contains(KeyValuePair<std::string, int>("a", 1)));
    // Removing a pair needs the value to match too: a holds 1, so the pair with 2 removes nothing.
    EXPECT_FALSE(d.Remove(KeyValuePair<std::string, int>("a", 2)));
    EXPECT_TRUE(d.Remove(KeyValuePair<std::string, int>("a", 1)));
    d.Add(KeyValuePair<std::string, int>("b", 2));
    std::vector<KeyValuePair<std::string, int>> out(2);
    // One entry needs one free slot. Starting at index 2 of two slots leaves none, while index 1
    // leaves exactly one.
    EXPECT_THROW(d.CopyTo(out, 2), System::ArgumentException);
    d.CopyTo(out, 1);
    EXPECT_EQ(out[1].Key(), "b");
    EXPECT_FALSE(d.IsReadOnly());
}

// A serialisable dictionary stored inside another's values gets its hooks too.
TEST_F(SerializableDictionaryTest, NestedDictionaryRoundTrips) {
    SerializableDictionary<std::string, Plain> outer;
    Plain inner;
    inner.Add("x", 1);
    outer.Add("in", inner);
    outer.OnBeforeSerialize();
    const json stored = outer;
    // The inner arrays are filled although only the outer hook was called here, so the outer store
    // runs the hook of its values.
    EXPECT_EQ(stored["m_values"][0], (json{{"m_keys", {"x"}}, {"m_values", {1}}}));
    SerializableDictionary<std::string, Plain> loaded;
    Load(loaded, stored);
    // The inner map has its entry, so the outer load ran the inner rebuild as well.
    EXPECT_EQ(Entries(loaded["in"]), (std::vector<std::pair<std::string, int>>{{"x", 1}}));
}

} // namespace
