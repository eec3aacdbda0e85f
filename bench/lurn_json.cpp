// LurnJson against nlohmann::json on the same documents: the three records and a list of
// 10,000 objects (about 1 MiB). Read: text to typed objects. Write: typed objects to
// formatted text (nlohmann with a tab indent).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>
#include <nlohmann/json.hpp>

#include "launcher/LurnBuilder/Records.h"
#include "launcher/LurnJson/JsonParser.h"

using FrameworkRoot::Plugins::LurnBuilder::Runtime::AppInfo;
using FrameworkRoot::Plugins::LurnBuilder::Runtime::BuildInfo;
using FrameworkRoot::Plugins::LurnBuilder::Runtime::PackageInfo;
using System::Collections::Generic::Dictionary;
using System::Collections::Generic::List;

namespace BenchDocs {
// Mixes strings, integers, floating values, a flag, a list and a dictionary, so one entry
// exercises each of these conversions in both libraries.
struct Entry {
    std::string name;
    std::string tag;
    int id = 0;
    // Needs 64 bits: the stamps start at 1700000000000, far above the int limit of 2147483647.
    std::int64_t stamp = 0;
    double score = 0;
    float ratio = 0;
    bool active = false;
    std::vector<int> levels;
    Dictionary<std::string, int> stats;
    // The lists are bases, public, protected and private members. A new field must be added here
    // and in both EntryFromJson and EntryToJson, or the two libraries no longer handle the same
    // data.
    BOOST_DESCRIBE_CLASS(Entry, (), (name, tag, id, stamp, score, ratio, active, levels, stats), (), ())
};
} // namespace BenchDocs

// nlohmann's side: the same fields, by hand as its users write them.
namespace nlohmann {
// Lets get_to and assignment convert an optional string, mapping an empty optional to null and
// back. It has to be declared before the templates below are instantiated with such a member.
template <>
struct adl_serializer<std::optional<std::string>> {
    static void to_json(json& j, const std::optional<std::string>& v) {
        if (v) j = *v;
        else j = nullptr;
    }
    static void from_json(const json& j, std::optional<std::string>& v) {
        // A value that is neither null nor a string throws here.
        if (j.is_null()) v.reset();
        else v = j.get<std::string>();
    }
};
} // namespace nlohmann

namespace {
using nlohmann::json;

// Fills the object from its described public members, matched by name. Keys without a member are
// ignored, and members without a key keep their value. find also returns end when j is not an
// object, so such a root changes nothing.
template <class T>
void FromFields(const json& j, T& object) {
    using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
    // Each m is a descriptor with a name and a member pointer. The dot binds tighter than .*, so
    // object.*m.pointer means object.*(m.pointer).
    boost::mp11::mp_for_each<Members>([&](auto m) {
        auto it = j.find(m.name);
        if (it != j.end()) it->get_to(object.*m.pointer);
    });
}
template <class T>
json ToFields(const T& object) {
    // Starting from an object gives {} rather than null for a type with no members. The default
    // json type sorts its keys, so the output is alphabetical, not in declaration order.
    json j = json::object();
    using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
    // Every described member is written, defaults included, and an empty optional comes out as
    // null.
    boost::mp11::mp_for_each<Members>([&](auto m) { j[m.name] = object.*m.pointer; });
    return j;
}

// Members holding default values are left out of the text, so each one is optional.
template <class V>
void Get(const json& j, const char* key, V& out) {
    // With no such key, out keeps its value, so the caller must pass a field that already holds
    // its default.
    auto it = j.find(key);
    if (it != j.end()) it->get_to(out);
}
void EntryFromJson(const json& j, BenchDocs::Entry& e) {
    Get(j, "name", e.name);
    Get(j, "tag", e.tag);
    Get(j, "id", e.id);
    Get(j, "stamp", e.stamp);
    Get(j, "score", e.score);
    Get(j, "ratio", e.ratio);
    Get(j, "active", e.active);
    Get(j, "levels", e.levels);
    // Clears stats even when the key is absent, so pairs from an earlier read cannot remain and
    // Add starts from an empty dictionary. The other fields are not reset.
    e.stats = {};
    auto stats = j.find("stats");
    if (stats != j.end())
        for (auto& [k, v] : stats->items()) e.stats.Add(k, v.get<int>());
}
json EntryToJson(const BenchDocs::Entry& e) {
    // An object from the start, so an entry without stats writes {} and not null.
    json stats = json::object();
    for (const auto& pair : e.stats) stats[pair.Key()] = pair.Value();
    // Each inner list is a pair led by a string, which makes the outer list an object. No default
    // is left out.
    return json{{"name", e.name},   {"tag", e.tag},       {"id", e.id},         {"stamp", e.stamp},  {"score", e.score},
                {"ratio", e.ratio}, {"active", e.active}, {"levels", e.levels}, {"stats", stats}};
}

// Values follow from the index alone, so repeated calls give equal lists. For i = 4: tag "beta",
// id 5, score 5.1, ratio 4/7, active true, levels 5, 6, 7, hp 104 and mp 14.
std::vector<BenchDocs::Entry> MakeEntries() {
    std::vector<BenchDocs::Entry> entries(10000);
    for (int i = 0; i < 10000; ++i) {
        auto& e = entries[static_cast<std::size_t>(i)];
        e.name = "entry-" + std::to_string(i);
        e.tag = i % 3 == 0 ? "alpha" : "beta";
        // Counts from 1, so no id equals the default 0. By contrast, active is false for odd i and
        // ratio is 0 at every hundredth entry.
        e.id = i + 1;
        e.stamp = 1700000000000LL + i;
        e.score = i * 1.25 + 0.1;
        e.ratio = static_cast<float>(i % 100) / 7.0f;
        e.active = i % 2 == 0;
        e.levels = {i % 10 + 1, i % 7 + 2, i % 5 + 3};
        e.stats.Add("hp", 100 + i % 50);
        e.stats.Add("mp", 10 + i % 20);
    }
    return entries;
}

// Like the other text functions here, it keeps its string in a local static: built on first use,
// then returned by reference, which stays valid across benchmarks.
const std::string& PackageText() {
    static const std::string text =
        R"({"appVersion":"1.4.2","resVersion":"128","branchType":"release/1.4","useReactBridge":true,)"
        R"("developmentMode":false,"useLogConsole":true,"useVemlaDebug":false,"needBuildSymbolTable":true,)"
        R"("needLogWithTrace":false,"needConnectProfiler":false,"needNotifySlack":true,"needUploadVersionConfig":true,)"
        R"("bucket":"game-builds","region":"ap-southeast-1","distributionId":"E1ABCDEF","playUrl":"https://play/app",)"
        R"("targetCdnFolder":"android/1.4.2","buildTime":1700000000123,"platformType":"Android",)"
        R"("remoteAssetPath":"https://cdn.example/android","isGoogleBuild":true})";
    return text;
}
const std::string& AppText() {
    static const std::string text =
        R"({"appVersion":"1.4.2","platformType":"Android","playUrl":"https://play/app","useLogConsole":true,)"
        R"("remoteBuildInfoPath":"https://cdn.example/android/Publish/buildInfo.json",)"
        R"("remoteVersionSignPath":"https://cdn.example/android/Publish/1.4.2_128.json","catalogUrl":"https://cdn.example/catalog.json"})";
    return text;
}
const std::string& BuildText() {
    static const std::string text = R"({"appVersion":"1.4.2","resVersion":"128","platformType":"Android"})";
    return text;
}
// LurnJson writes the text that both libraries read, so both face the same layout and the same
// omitted members. The first call pays for building 10,000 entries, which is why the read
// benchmarks take the reference before their loops.
const std::string& EntriesText() {
    static const std::string text = LurnJson::ToJson(MakeEntries());
    return text;
}

// One parser serves all iterations, so its construction is not timed.
template <class T>
void LurnRead(benchmark::State& state, const std::string& text) {
    LurnJson::JsonParser parser;
    for (auto _ : state) benchmark::DoNotOptimize(parser.ParseJson<T>(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Makes a new heap object per iteration and fills it through a temporary json tree. Building and
// freeing both are part of the measured time.
template <class T>
void NlohmannRead(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto object = std::make_shared<T>();
        FromFields(json::parse(text), *object);
        benchmark::DoNotOptimize(object);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// The object is read once before the loop, so only writing is timed. No byte count is set, so this
// reports time without a throughput.
template <class T>
void LurnWrite(benchmark::State& state, const std::string& text) {
    LurnJson::JsonParser parser;
    auto object = parser.ParseJson<T>(text);
    for (auto _ : state) benchmark::DoNotOptimize(parser.ToJson(*object));
}
// Takes its object from LurnJson too, so both writers start from the same values.
template <class T>
void NlohmannWrite(benchmark::State& state, const std::string& text) {
    LurnJson::JsonParser parser;
    auto object = parser.ParseJson<T>(text);
    // Building the json tree is timed along with the dump, as a user starting from a typed object
    // pays for both. The indent is one tab per level.
    for (auto _ : state) benchmark::DoNotOptimize(ToFields(*object).dump(1, '\t'));
}

// Each wrapper fixes a record type and its text, giving the plain function that BENCHMARK
// registers and reports by name.
void BM_Read_AppInfo_Lurn(benchmark::State& s) { LurnRead<AppInfo>(s, AppText()); }
void BM_Read_AppInfo_Nlohmann(benchmark::State& s) { NlohmannRead<AppInfo>(s, AppText()); }
void BM_Read_BuildInfo_Lurn(benchmark::State& s) { LurnRead<BuildInfo>(s, BuildText()); }
void BM_Read_BuildInfo_Nlohmann(benchmark::State& s) { NlohmannRead<BuildInfo>(s, BuildText()); }
void BM_Read_PackageInfo_Lurn(benchmark::State& s) { LurnRead<PackageInfo>(s, PackageText()); }
void BM_Read_PackageInfo_Nlohmann(benchmark::State& s) { NlohmannRead<PackageInfo>(s, PackageText()); }
void BM_Write_AppInfo_Lurn(benchmark::State& s) { LurnWrite<AppInfo>(s, AppText()); }
void BM_Write_AppInfo_Nlohmann(benchmark::State& s) { NlohmannWrite<AppInfo>(s, AppText()); }
void BM_Write_BuildInfo_Lurn(benchmark::State& s) { LurnWrite<BuildInfo>(s, BuildText()); }
void BM_Write_BuildInfo_Nlohmann(benchmark::State& s) { NlohmannWrite<BuildInfo>(s, BuildText()); }
void BM_Write_PackageInfo_Lurn(benchmark::State& s) { LurnWrite<PackageInfo>(s, PackageText()); }
void BM_Write_PackageInfo_Nlohmann(benchmark::State& s) { NlohmannWrite<PackageInfo>(s, PackageText()); }

// Serves to report the size of the shared text. The loop merely fetches a stored length, except
// that the first fetch may build the text.
void BM_Entries_TextSize(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(EntriesText().size());
    // A counter without flags is shown as it is, not divided by iterations or time.
    state.counters["bytes"] = static_cast<double>(EntriesText().size());
}
void BM_Read_Entries_Lurn(benchmark::State& state) {
    LurnJson::JsonParser parser;
    const auto& text = EntriesText();
    for (auto _ : state) benchmark::DoNotOptimize(parser.ParseJson<std::vector<BenchDocs::Entry>>(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_Read_Entries_Nlohmann(benchmark::State& state) {
    const auto& text = EntriesText();
    for (auto _ : state) {
        json j = json::parse(text);
        // The root must be an array, since the loop reads j[i] by position. The entries are sized
        // up front and start with default values, as EntryFromJson needs for omitted members.
        std::vector<BenchDocs::Entry> entries(j.size());
        for (std::size_t i = 0; i < entries.size(); ++i) EntryFromJson(j[i], entries[i]);
        benchmark::DoNotOptimize(entries);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_Write_Entries_Lurn(benchmark::State& state) {
    LurnJson::JsonParser parser;
    auto entries = MakeEntries();
    for (auto _ : state) benchmark::DoNotOptimize(parser.ToJson(entries));
    // Counts the size of the shared text, not of the string just written. The nlohmann writer uses
    // the same figure, so the two rates compare by entries handled even where their outputs differ
    // in length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * EntriesText().size()));
}
void BM_Write_Entries_Nlohmann(benchmark::State& state) {
    auto entries = MakeEntries();
    for (auto _ : state) {
        // Begins as an array so that an empty list would write [] and not null. The tree is
        // rebuilt and freed in each iteration, inside the measured time.
        json j = json::array();
        for (const auto& e : entries) j.push_back(EntryToJson(e));
        benchmark::DoNotOptimize(j.dump(1, '\t'));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * EntriesText().size()));
}
} // namespace

BENCHMARK(BM_Read_AppInfo_Lurn);
BENCHMARK(BM_Read_AppInfo_Nlohmann);
BENCHMARK(BM_Read_BuildInfo_Lurn);
BENCHMARK(BM_Read_BuildInfo_Nlohmann);
BENCHMARK(BM_Read_PackageInfo_Lurn);
BENCHMARK(BM_Read_PackageInfo_Nlohmann);
BENCHMARK(BM_Write_AppInfo_Lurn);
BENCHMARK(BM_Write_AppInfo_Nlohmann);
BENCHMARK(BM_Write_BuildInfo_Lurn);
BENCHMARK(BM_Write_BuildInfo_Nlohmann);
BENCHMARK(BM_Write_PackageInfo_Lurn);
BENCHMARK(BM_Write_PackageInfo_Nlohmann);
BENCHMARK(BM_Entries_TextSize);
// Shown in milliseconds because one iteration here handles all 10,000 entries, while the record
// benchmarks above keep the default nanoseconds.
BENCHMARK(BM_Read_Entries_Lurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Entries_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Entries_Lurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Entries_Nlohmann)->Unit(benchmark::kMillisecond);
