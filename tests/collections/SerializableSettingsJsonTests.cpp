// Serialisable containers as fields of settings assets: Resources::Load and ToJson run their
// hooks, a settings file round-trips, and bad content (wrong kinds, nulls, mismatched or huge
// arrays, truncated text) gives errors, never a crash.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DataStructuresTestSupport.h"
#include "collections/Serialization/SerializableDictionary.h"
#include "collections/Serialization/SerializableHashSet.h"
#include "collections/Serialization/SerializableNullable.h"
#include "engine/Resources.h"

using namespace ModuleRuntime::Serialization;
using DataStructuresTestSupport::LoggedTest;
using System::Collections::Generic::List;
using nlohmann::json;

namespace {

// Puts the serialisable containers into settings objects and moves them through JSON and files, to
// check that the engine's load and store run the container hooks. ToJson takes the snapshots
// before writing; FromJsonOverwrite and Resources::Load read each present field and then rebuild
// it. Trouble in a field is logged and not thrown, so the tests count log lines as well as looking
// at values. DefinitionGroup serves as a list item with JSON functions of its own, and Counted
// records which hooks ran. The last test feeds thousands of damaged texts through the same path.
struct DefinitionGroup {
    std::string name;
    int priority = 0;
    bool operator==(const DefinitionGroup&) const = default;
};
void to_json(json& j, const DefinitionGroup& g) { j = {{"name", g.name}, {"priority", g.priority}}; }
void from_json(const json& j, DefinitionGroup& g) {
    j.at("name").get_to(g.name);
    const json& priority = j.at("priority");
    // Both tests come before the narrowing read, which would convert silently: 1.5 is not an
    // integer, and 3000000000 fits in 64 bits but not in an int.
    if (!priority.is_number_integer() || !std::in_range<int>(priority.get<std::int64_t>()))
        throw System::FormatException("priority must be an int");
    g.priority = priority.get<int>();
}

// Has a field for each container kind and one plain string, so a single object exercises them side
// by side.
struct AddressSettings : Engine::ScriptableObject {
    SerializableDictionaryForList<std::string, DefinitionGroup> localGroups;
    SerializableDictionaryForList<std::string, DefinitionGroup> remoteGroups;
    SerializableDictionary<std::string, int> retries;
    SerializableHashSet<std::string> labels;
    SerializableNullable<float> timeout;
    // std::vector<bool> hands out proxies instead of bool references, so bool is covered as a
    // dictionary value, a list item and a set item.
    SerializableDictionary<std::string, bool> switches;
    SerializableDictionaryForList<int, bool> flagLists;
    SerializableHashSet<bool> seen;
    std::string title = "none";
    // The names listed here are also the member names that appear in the JSON.
    MR_SETTINGS_FIELDS(AddressSettings, localGroups, remoteGroups, retries, labels, timeout, switches, flagLists, seen,
                       title)
};

std::shared_ptr<List<DefinitionGroup>> Groups(std::initializer_list<DefinitionGroup> items) {
    return std::make_shared<List<DefinitionGroup>>(items);
}

// A field of the game's own with the hooks: counts them and what it saw.
struct Counted : Engine::ISerializationCallbackReceiver {
    int value = 0;
    // Mutable because the store hook is const and still has to count its calls.
    mutable int stores = 0;
    int loads = 0;
    std::string fieldAtLoad;
    void OnBeforeSerialize() const override { ++stores; }
    void OnAfterDeserialize() override {
        ++loads;
        // The current field is known only while the hook runs, so it is copied here for the test
        // to read later.
        fieldAtLoad = Engine::CurrentSerializedField();
    }
};
// The counters stay out of the JSON, so a load cannot disturb them.
void to_json(json& j, const Counted& c) { j = {{"value", c.value}}; }
// Throws when j is not an object or has no value member, which is how a test makes the read of
// this field fail.
void from_json(const json& j, Counted& c) { c.value = j.at("value").get<int>(); }

// Two fields of the same type, so one can be present or valid while the other is not.
struct HookSettings : Engine::ScriptableObject {
    Counted first;
    Counted second;
    MR_SETTINGS_FIELDS(HookSettings, first, second)
};

class SerializableSettingsJsonTest : public LoggedTest {
protected:
    // Puts a file below the resources path. The parent directories are made first because opening
    // a stream does not create them. The stream is a temporary, so it is flushed and closed at the
    // end of its statement, before a test loads the file; binary mode keeps the bytes as given.
    void Write(const std::string& relative, const std::string& content) {
        std::filesystem::path p = std::filesystem::path(Engine::Resources::ResourcesPath()) / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
};

TEST_F(SerializableSettingsJsonTest, SettingsFileRoundTripsThroughTheHooks) {
    auto source = Engine::ScriptableObject::CreateInstance<AddressSettings>();
    source->localGroups.Add("ui", Groups({{"panels", 1}, {"atlases", 2}}));
    // An empty list must come back as a list with no items, not as a missing entry.
    source->remoteGroups.Add("battle", Groups({}));
    source->retries.Add("assets", 3);
    source->labels.Add("Remote");
    // 1.5 is exact in binary, so it can be compared for equality after going through a float, a
    // JSON number and text.
    source->timeout.SetValue(1.5f);
    source->title = "addresses";
    source->switches.Add("music", true);
    source->flagLists.Add(7, std::make_shared<List<bool>>(std::initializer_list<bool>{true, false}));
    source->seen.Add(false);

    const json stored = source->ToJson();
    EXPECT_EQ(stored["localGroups"],
              (json{{"m_keys", {"ui"}},
                    {"m_values", {{{"listData", {{{"name", "panels"}, {"priority", 1}}, {{"name", "atlases"}, {"priority", 2}}}}}}}}));
    EXPECT_EQ(stored["labels"], (json{{"m_keys", {"Remote"}}}));
    EXPECT_EQ(stored["timeout"], (json{{"hasValue", true}, {"value", 1.5}}));
    EXPECT_TRUE(source->localGroups.StoredKeys());  // the store left its snapshot

    // The file name carries the .asset ending, while the path given to Load leaves it out.
    Write("Settings/Addresses.asset", stored.dump(2));
    auto loaded = Engine::Resources::Load<AddressSettings>("Settings/Addresses");
    ASSERT_TRUE(loaded);
    std::shared_ptr<List<DefinitionGroup>> ui;
    ASSERT_TRUE(loaded->localGroups.TryGetValue("ui", ui));
    EXPECT_EQ(ui->AsVector(), (std::vector<DefinitionGroup>{{"panels", 1}, {"atlases", 2}}));
    EXPECT_FALSE(loaded->localGroups.StoredKeys());  // rebuilt and released
    std::shared_ptr<List<DefinitionGroup>> battle;
    ASSERT_TRUE(loaded->remoteGroups.TryGetValue("battle", battle));
    EXPECT_EQ(battle->Count(), 0);
    EXPECT_EQ(loaded->retries["assets"], 3);
    EXPECT_TRUE(loaded->labels.Contains("Remote"));
    EXPECT_EQ(loaded->timeout.Value(), 1.5f);
    EXPECT_EQ(loaded->title, "addresses");
    EXPECT_TRUE(loaded->switches["music"]);
    EXPECT_EQ(loaded->flagLists[7]->AsVector(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(loaded->seen.Contains(false));
    // A field that failed to load would be logged and the object still returned, so a silent log
    // is part of the proof.
    EXPECT_TRUE(Lines(Engine::LogType::Error).empty());
    EXPECT_TRUE(Lines(Engine::LogType::Warning).empty());
}

TEST_F(SerializableSettingsJsonTest, HooksRunForTheFieldsThatArePresent) {
    auto settings = Engine::ScriptableObject::CreateInstance<HookSettings>();
    // The object's name becomes the first half of the field path, as in Hooks.first.
    settings->SetName("Hooks");
    settings->FromJsonOverwrite(json{{"first", {{"value", 4}}}});
    EXPECT_EQ(settings->first.loads, 1);
    EXPECT_EQ(settings->first.fieldAtLoad, "Hooks.first");
    EXPECT_EQ(settings->second.loads, 0);  // absent: its snapshot is not rebuilt
    // The field path is cleared once the overwrite ends, so later messages cannot name a stale
    // field.
    EXPECT_EQ(Engine::CurrentSerializedField(), "");

    settings->FromJsonOverwrite(json{{"second", "wrong kind"}});
    EXPECT_EQ(settings->second.loads, 0);  // a field that failed to read is not rebuilt either
    EXPECT_EQ(Lines(Engine::LogType::Error).size(), 1u);

    const json stored = settings->ToJson();
    // Both fields are written, including the one whose read failed, which still has its initial 0.
    EXPECT_EQ(stored, (json{{"first", {{"value", 4}}}, {"second", {{"value", 0}}}}));
    // One store each: the two overwrites above did not run the store hook.
    EXPECT_EQ(settings->first.stores, 1);
    EXPECT_EQ(settings->second.stores, 1);
}

TEST_F(SerializableSettingsJsonTest, MismatchedArraysWarnOnceNamingTheFieldAndBothLengths) {
    auto settings = Engine::ScriptableObject::CreateInstance<AddressSettings>();
    settings->SetName("Addresses");
    settings->retries.Add("kept", 1);
    // Three keys against two values. The rebuild is refused and the entry added before remains.
    settings->FromJsonOverwrite(json{{"retries", {{"m_keys", {"a", "b", "c"}}, {"m_values", {1, 2}}}}});
    EXPECT_EQ(settings->retries["kept"], 1);
    const auto warnings = Lines(Engine::LogType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Addresses.retries"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("3"), std::string::npos);
    EXPECT_NE(warnings[0].find("2"), std::string::npos);
}

TEST_F(SerializableSettingsJsonTest, WrongKindsAndNullsAreFieldErrors) {
    struct Case {
        const char* name;
        json content;
    };
    // Each row spoils one field. With these braces a list of name and value pairs makes an object,
    // so the m_keys of the second row is an object, while a lone nullptr makes an array of one
    // null.
    const Case cases[] = {
        {"field not an object", json{{"retries", 5}}},
        {"keys not an array", json{{"retries", {{"m_keys", {{"a", 1}}}, {"m_values", {1}}}}}},
        {"null key", json{{"retries", {{"m_keys", {nullptr}}, {"m_values", {1}}}}}},
        {"value of the wrong kind", json{{"retries", {{"m_keys", {"a"}}, {"m_values", {true}}}}}},
        {"value out of range", json{{"retries", {{"m_keys", {"a"}}, {"m_values", {1e300}}}}}},
        {"fraction for an int", json{{"retries", {{"m_keys", {"a"}}, {"m_values", {1.5}}}}}},
        {"missing storage element", json{{"localGroups", {{"m_keys", {"a"}}, {"m_values", {nullptr}}}}}},
        {"storage of the wrong kind", json{{"localGroups", {{"m_keys", {"a"}}, {"m_values", {7}}}}}},
        {"bad list item", json{{"localGroups", {{"m_keys", {"a"}}, {"m_values", {{{"listData", {{{"name", 1}}}}}}}}}}},
        {"nullable flag of the wrong kind", json{{"timeout", {{"hasValue", "yes"}}}}},
        {"set item of the wrong kind", json{{"labels", {{"m_keys", {1}}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row, so nothing loaded by an earlier row can hide or add an error.
        auto settings = Engine::ScriptableObject::CreateInstance<AddressSettings>();
        const auto before = Lines(Engine::LogType::Error).size();
        settings->FromJsonOverwrite(c.content);
        // One spoiled field gives exactly one log line and the exception does not leave
        // FromJsonOverwrite.
        EXPECT_EQ(Lines(Engine::LogType::Error).size() - before, 1u);
    }
}

TEST_F(SerializableSettingsJsonTest, HugeArraysLoad) {
    json keys = json::array(), values = json::array();
    // The keys are all different, so the final count shows that none was lost or merged.
    for (int i = 0; i < 200000; ++i) {
        keys.push_back("k" + std::to_string(i));
        values.push_back(i);
    }
    auto settings = Engine::ScriptableObject::CreateInstance<AddressSettings>();
    settings->FromJsonOverwrite(json{{"retries", {{"m_keys", keys}, {"m_values", values}}}});
    EXPECT_EQ(settings->retries.Count(), 200000);
}

TEST_F(SerializableSettingsJsonTest, TruncatedFileIsRefused) {
    auto source = Engine::ScriptableObject::CreateInstance<AddressSettings>();
    source->localGroups.Add("ui", Groups({{"panels", 1}}));
    const std::string text = source->ToJson().dump();
    // Half of a JSON object always lacks its closing brace, so the text cannot parse wherever the
    // middle falls.
    Write("Settings/Cut.asset", text.substr(0, text.size() / 2));
    EXPECT_FALSE(Engine::Resources::Load<AddressSettings>("Settings/Cut"));
    EXPECT_EQ(Lines(Engine::LogType::Error).size(), 1u);
}

// Seeded damage to a valid settings text: cut, swapped kinds, nulls, dropped or repeated
// elements. Every outcome is a load or a logged error.
TEST_F(SerializableSettingsJsonTest, DamagedSettingsNeverCrash) {
    auto source = Engine::ScriptableObject::CreateInstance<AddressSettings>();
    source->localGroups.Add("ui", Groups({{"panels", 1}, {"atlases", 2}}));
    source->localGroups.Add("hud", Groups({{"icons", 3}}));
    source->retries.Add("a", 1);
    source->retries.Add("b", 2);
    source->labels.Add("x");
    source->timeout.SetValue(2.0f);
    const json valid = source->ToJson();

    // A fixed seed makes a failing round repeatable with the same standard library; the
    // distributions may differ between libraries.
    std::mt19937 rng(1301);
    // Values of each JSON kind, with a negative and a huge number, empty and filled arrays, and an
    // array holding a null.
    const json replacements[] = {nullptr, 0, -1, 1e300, "", "text", true, json::array(), json::object(),
                                 json::array({nullptr}), json::array({1, 2, 3})};
    // Gives an index from 0 to n - 1. n must be at least 1, since 0 - 1 wraps to the largest size;
    // the callers check for an empty node or add one.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };

    for (int round = 0; round < 3000; ++round) {
        // Starts each round from the undamaged value, so damage does not pile up across rounds.
        json damaged = valid;
        // Walk to a random node and damage it.
        for (int hits = 1 + static_cast<int>(pick(3)); hits > 0; --hits) {
            json* node = &damaged;
            // Goes down one level with a chance of two in three and stops at a scalar or an empty
            // container. The root itself can be chosen, so the whole document may be replaced.
            while ((node->is_object() || node->is_array()) && !node->empty() && pick(3) != 0) {
                auto it = node->begin();
                std::advance(it, static_cast<long>(pick(node->size())));
                // For an object the iterator yields the value and not the key, so the same step
                // works for objects and arrays. The tree is changed only after the walk, so the
                // pointer stays valid.
                node = &*it;
            }
            switch (pick(3)) {
            case 0: *node = replacements[pick(std::size(replacements))]; break;
            case 1:
                // Dropping the first of two keys leaves one key for two values, a mismatch, and
                // shifts which value the rest would meet. Nodes that are not filled arrays are
                // left as they are.
                if (node->is_array() && !node->empty()) node->erase(node->begin());
                break;
            default:
                // Repeats the last element, which gives either unequal lengths or, in a set or a
                // list, a duplicate.
                if (node->is_array() && !node->empty()) node->push_back(node->back());
                break;
            }
        }
        std::string text = damaged.dump();
        // About one text in four is cut, to a length from 0 up to the full size, so an empty text
        // and an uncut one are both possible.
        if (pick(4) == 0) text.resize(pick(text.size() + 1));
        // The last argument turns parse exceptions off; a text that does not parse comes back as a
        // discarded value.
        json parsed = json::parse(text, nullptr, false);
        auto settings = Engine::ScriptableObject::CreateInstance<AddressSettings>();
        // A discarded value is replaced by an empty object, which has no fields to load. Text that
        // parses goes in as it is, even when its root is no longer an object.
        settings->FromJsonOverwrite(parsed.is_discarded() ? json::object() : parsed);
        settings->ToJson();  // what loaded can be stored again
    }
}

} // namespace
