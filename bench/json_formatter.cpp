// The pretty-printer against the parser a user would otherwise pick: nlohmann's parse plus
// dump(4), over the same 64 KiB compact text.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "diagnostics/DebugTool/JsonFormatter.h"

namespace {

// Built on the first call and then shared by both benchmarks, so they read the same bytes. The
// fixed seed of mt19937 gives the same draws on each run.
const std::string& Text() {
    static const std::string text = [] {
        std::mt19937 rng(42);
        nlohmann::ordered_json root = nlohmann::ordered_json::array();
        while (root.dump().size() < 64 * 1024) {
            nlohmann::ordered_json item;
            item["id"] = static_cast<int>(rng() % 100000);
            // Comma, quotes, colon and braces sit inside a string value here, so a formatter must
            // track string bounds and escaped quotes, or it would break lines at them.
            item["name"] = "item, \"" + std::to_string(rng() % 1000) + "\": {x}";
            // A braced list of plain values becomes an array; the list below, made of string-first
            // pairs, becomes an object.
            item["tags"] = {"a", "b", static_cast<int>(rng() % 10)};
            item["pos"] = {{"x", (rng() % 1000) / 10.0}, {"y", (rng() % 1000) / 10.0}};
            item["ok"] = (rng() % 2) == 0;
            root.push_back(item);
        }
        return root.dump();
    }();
    return text;
}

void BM_FormatJson(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        auto out = ModuleRuntime::DebugTool::JsonFormatter::FormatJson(text);
        benchmark::DoNotOptimize(out);
    }
    // Counts input bytes, not the longer indented output.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FormatJson);

void BM_NlohmannParseDump4(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        auto out = nlohmann::ordered_json::parse(text).dump(4);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseDump4);

} // namespace
