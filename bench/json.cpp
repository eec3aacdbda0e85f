// Utility::Json with the default helper (the engine's JSON utility) against nlohmann/json's
// own conversion of the same type: a record holding a 1,000-item list.
#include <benchmark/benchmark.h>

#include <boost/describe/class.hpp>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "utility/Json/Json.h"

namespace JsonBench {

// Times writing and reading one JSON record through Utility::Json and through nlohmann/json. Each
// struct is described twice, once for Boost.Describe and once for nlohmann's generated
// conversions, and both lists must name the same fields for the comparison to hold. Sample()
// supplies the one record that all four benchmarks start from.
struct Item {
    int id = 0;
    float score = 0;
    std::string tag;
    bool active = false;
};
BOOST_DESCRIBE_STRUCT(Item, (), (id, score, tag, active))
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Item, id, score, tag, active)

struct Inventory {
    int owner = 0;
    std::string name;
    std::vector<Item> items;
};
// Stays in the struct's own namespace, as does the nlohmann macro below, whose functions are found
// by argument-dependent lookup.
BOOST_DESCRIBE_STRUCT(Inventory, (), (owner, name, items))
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Inventory, owner, name, items)

} // namespace JsonBench

namespace {

using ModuleRuntime::Utility;
using JsonBench::Inventory;

const Inventory& Sample() {
    static const Inventory inv = [] {
        Inventory v;
        v.owner = 42;
        v.name = "backpack";
        // Item 3 becomes {3, 0.75, "item-3", false}. Multiples of a quarter are exact in a float.
        for (int i = 0; i < 1000; ++i) v.items.push_back({i, i * 0.25f, "item-" + std::to_string(i), i % 2 == 0});
        return v;
    }();
    return inv;
}

void ToJson_Utility(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Utility::Json::ToJson(Sample()));
}
void ToJson_Nlohmann(benchmark::State& state) {
    // Two steps are timed: building a json tree from the record and dumping it as text.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json(Sample()).dump());
}

void ToObject_Utility(benchmark::State& state) {
    // Made before the loop, so only reading is timed; each side reads text from its own writer.
    std::string text = Utility::Json::ToJson(Sample());
    for (auto _ : state) benchmark::DoNotOptimize(Utility::Json::ToObject<Inventory>(text));
}
void ToObject_Nlohmann(benchmark::State& state) {
    std::string text = nlohmann::json(Sample()).dump();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text).get<Inventory>());
}

} // namespace

BENCHMARK(ToJson_Utility)->Unit(benchmark::kMicrosecond);
BENCHMARK(ToJson_Nlohmann)->Unit(benchmark::kMicrosecond);
BENCHMARK(ToObject_Utility)->Unit(benchmark::kMicrosecond);
BENCHMARK(ToObject_Nlohmann)->Unit(benchmark::kMicrosecond);
