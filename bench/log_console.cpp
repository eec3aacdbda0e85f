// The log console's hand-over against spdlog: 100,000 lines logged from four threads, kept
// newest 599. Ours: the engine's threaded callback form (OnLog off the main thread), handed
// over by the console's Update in player frames, formatted and counted there. The peer: an
// spdlog logger (header-only) with a 599-line ring-buffer sink and the same lines, the
// same "[h:m:s] " time prefix pattern.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "diagnostics/Log/LogConsole.h"
#include "engine/Player.h"

namespace {

constexpr int Threads = 4;
constexpr int Lines = 100000;
constexpr int PerThread = Lines / Threads;

std::vector<std::string> MakeLines() {
    std::vector<std::string> lines;
    lines.reserve(PerThread);
    for (int i = 0; i < PerThread; ++i) lines.push_back("[frame" + std::to_string(i) + "]module table ready, slot " + std::to_string(i % 19));
    return lines;
}

const std::vector<std::string>& SharedLines() {
    static const std::vector<std::string> lines = MakeLines();
    return lines;
}

void LogConsoleFourThreads(benchmark::State& state) {
    using ModuleRuntime::Log::LogConsole;
    const auto& lines = SharedLines();
    Engine::Player::ResetForTests();
    LogConsole::ResetForTests();
    auto console = LogConsole::Instance();
    console->SetEnabled(true);
    LogConsole* target = console.Get();
    const std::string empty;
    for (auto _ : state) {
        std::atomic<int> done{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < Threads; ++t)
            workers.emplace_back([&] {
                for (const std::string& line : lines) target->OnLog(line, empty, Engine::LogType::Log);
                done.fetch_add(1);
            });
        while (done.load() < Threads) Engine::Player::Step();
        for (auto& w : workers) w.join();
        Engine::Player::Step();
        benchmark::DoNotOptimize(target->logList.back());
    }
    if (target->logList.size() != 599) state.SkipWithError("the console did not keep 599 lines");
    state.SetItemsProcessed(state.iterations() * Lines);
    console->SetEnabled(false);
    LogConsole::ResetForTests();
    Engine::Player::ResetForTests();
}

void SpdlogRingBufferFourThreads(benchmark::State& state) {
    const auto& lines = SharedLines();
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(599);
    spdlog::logger logger("console", sink);
    logger.set_pattern("[%H:%M:%S] %v");
    logger.set_level(spdlog::level::trace);
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (int t = 0; t < Threads; ++t)
            workers.emplace_back([&] {
                for (const std::string& line : lines) logger.info(line);
            });
        for (auto& w : workers) w.join();
        auto kept = sink->last_formatted();
        benchmark::DoNotOptimize(kept);
        if (kept.size() != 599) state.SkipWithError("the sink did not keep 599 lines");
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}

} // namespace

BENCHMARK(LogConsoleFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SpdlogRingBufferFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
