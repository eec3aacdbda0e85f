#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Content/Catalogue.h"
#include "engine/Object.h"

using Engine::CatalogueFormatException;
using Engine::ContentCatalogue;
using Engine::ResourceLocator;
using nlohmann::json;

namespace {

json Sample() {
    return json::parse(R"({
      "version": 1, "id": "main",
      "bundles": [
        {"id": "local_ui", "file": "local_ui.bundle", "size": 10, "crc": 1, "hash": "00ff", "remote": false},
        {"id": "remote_a", "file": "remote_a.bundle", "size": 4294967296, "crc": 4294967295, "hash": "AbC123", "remote": true}
      ],
      "locations": [
        {"keys": ["atlas"], "bundle": "local_ui", "entry": "atlas.json", "provider": "DataAsset"},
        {"keys": ["intro", "intro_alias"], "labels": ["Remote"], "type": "Engine.Object",
         "bundle": "remote_a", "entry": "intro.txt", "provider": "TextAsset", "dependencies": ["atlas"]},
        {"keys": ["outro"], "labels": ["Remote"], "bundle": "remote_a", "entry": "outro.txt", "provider": "TextAsset"}
      ]})");
}

std::vector<std::string> Keys(const std::vector<Engine::LocationPtr>& list) {
    std::vector<std::string> out;
    for (const auto& l : list) out.push_back(l->PrimaryKey() + "@" + l->InternalId());
    return out;
}

} // namespace

TEST(EngineContentCatalogue, ParsesAndRoundTrips) {
    auto catalogue = ContentCatalogue::Parse(Sample().dump());
    ASSERT_EQ(catalogue.bundles.size(), 2u);
    EXPECT_EQ(catalogue.bundles[1].size, 4294967296u);
    EXPECT_EQ(catalogue.bundles[1].crc, 4294967295u);
    EXPECT_TRUE(catalogue.bundles[1].remote);
    ASSERT_EQ(catalogue.locations.size(), 3u);
    EXPECT_EQ(catalogue.locations[1].keys, (std::vector<std::string>{"intro", "intro_alias"}));
    EXPECT_EQ(catalogue.locations[1].dependencies, (std::vector<std::string>{"atlas"}));
    auto again = ContentCatalogue::Parse(catalogue.ToJson());
    EXPECT_EQ(again.ToJson(), catalogue.ToJson());
}

TEST(EngineContentCatalogue, RefusesOutsideInputThatCouldEscapeOrMislead) {
    struct Case {
        const char* what;
        json::json_pointer where;
        json value;
    };
    const Case cases[] = {
        {"file climbs", json::json_pointer("/bundles/0/file"), "../x.bundle"},
        {"file has a slash", json::json_pointer("/bundles/0/file"), "a/b.bundle"},
        {"file has a backslash", json::json_pointer("/bundles/0/file"), "a\\b.bundle"},
        {"file is dot-dot", json::json_pointer("/bundles/0/file"), ".."},
        {"file is empty", json::json_pointer("/bundles/0/file"), ""},
        {"id has a slash", json::json_pointer("/bundles/0/id"), "/etc"},
        {"hash not hex", json::json_pointer("/bundles/0/hash"), "00zz"},
        {"hash climbs", json::json_pointer("/bundles/0/hash"), "../../a"},
        {"hash empty", json::json_pointer("/bundles/0/hash"), ""},
        {"size negative", json::json_pointer("/bundles/0/size"), -1},
        {"size too large", json::json_pointer("/bundles/0/size"), std::uint64_t{1} << 40},
        {"size is text", json::json_pointer("/bundles/0/size"), "10"},
        {"crc over 32 bits", json::json_pointer("/bundles/0/crc"), std::uint64_t{1} << 32},
        {"unknown bundle", json::json_pointer("/locations/0/bundle"), "nowhere"},
        {"unknown dependency", json::json_pointer("/locations/1/dependencies/0"), "missing"},
        {"no keys", json::json_pointer("/locations/0/keys"), json::array()},
        {"empty key", json::json_pointer("/locations/0/keys/0"), ""},
        {"version", json::json_pointer("/version"), 2},
    };
    for (const auto& c : cases) {
        json doc = Sample();
        doc[c.where] = c.value;
        EXPECT_THROW(ContentCatalogue::Parse(doc.dump()), CatalogueFormatException) << c.what;
    }
    json twice = Sample();
    twice["bundles"].push_back(twice["bundles"][0]);
    EXPECT_THROW(ContentCatalogue::Parse(twice.dump()), CatalogueFormatException) << "bundle listed twice";
    EXPECT_THROW(ContentCatalogue::Parse("[1,2]"), CatalogueFormatException);
    EXPECT_THROW(ContentCatalogue::Parse("{\"version\":1"), CatalogueFormatException);
}

TEST(EngineContentCatalogue, LocatorGivesTheUnionOverCataloguesWithBundlesAsDependencies) {
    ResourceLocator locator;
    auto main = ContentCatalogue::Parse(Sample().dump());
    locator.Add(main, {"/streaming/aa", "http://127.0.0.1:1/remote"});

    auto intro = locator.Locate("intro_alias");
    ASSERT_EQ(intro.size(), 1u);
    EXPECT_EQ(intro[0]->ProviderId(), "TextAsset");
    EXPECT_EQ(intro[0]->ResourceType(), &System::TypeOf<Engine::Object>());
    // Its own bundle first, then the bundle of the key it depends on.
    EXPECT_EQ(Keys(intro[0]->Dependencies()),
              (std::vector<std::string>{"remote_a@http://127.0.0.1:1/remote/remote_a.bundle",
                                        "local_ui@/streaming/aa/local_ui.bundle"}));
    EXPECT_EQ(Keys(locator.Locate("Remote")), (std::vector<std::string>{"intro@intro.txt", "outro@outro.txt"}));

    json extra = Sample();
    extra["id"] = "dlc";
    extra["locations"] = json::array({{{"keys", {"dlc_intro"}}, {"labels", {"Remote"}}, {"bundle", "remote_a"},
                                       {"entry", "dlc.txt"}, {"provider", "TextAsset"}}});
    locator.Add(ContentCatalogue::Parse(extra.dump()), {"/s", "http://h/dlc"});
    EXPECT_EQ(Keys(locator.Locate("Remote")),
              (std::vector<std::string>{"intro@intro.txt", "outro@outro.txt", "dlc_intro@dlc.txt"}));
    // A union over keys holds each location once.
    EXPECT_EQ(Keys(locator.Locate(std::vector<std::string>{"intro", "Remote", "nothing"})),
              (std::vector<std::string>{"intro@intro.txt", "outro@outro.txt", "dlc_intro@dlc.txt"}));
    // Adding a catalogue again replaces it.
    locator.Add(main, {"/streaming/aa", "http://127.0.0.1:1/remote"});
    EXPECT_EQ(locator.CatalogueIds(), (std::vector<std::string>{"dlc", "main"}));
    EXPECT_EQ(locator.Locate("Remote").size(), 3u);
    EXPECT_TRUE(locator.Locate("nothing").empty());
}

TEST(EngineContentCatalogue, SeededRandomInputIsRefusedOrParsedNeverCrashes) {
    const std::string base = Sample().dump();
    std::mt19937 random(20261227);
    for (int round = 0; round < 3000; ++round) {
        std::string text = base;
        int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text[at] = static_cast<char>(random() % 256); break;
            case 1: text.erase(at, 1 + random() % 8); break;
            default: text.insert(at, 1, "{}[]\",:0.-/"[random() % 11]); break;
            }
            if (text.empty()) text = "{";
        }
        try {
            auto catalogue = ContentCatalogue::Parse(text);
            for (const auto& b : catalogue.bundles) {
                EXPECT_TRUE(Engine::IsSafeFileName(b.file)) << text;
                EXPECT_TRUE(Engine::IsHexHash(b.hash)) << text;
            }
            ResourceLocator locator;
            locator.Add(catalogue, {"/a", "/b"});
        } catch (const CatalogueFormatException&) {
        }
    }
}
