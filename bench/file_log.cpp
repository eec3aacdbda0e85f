// Lines per second from four threads, until every line is on disk: FileLog.LogCustom against
// spdlog's asynchronous logger with a file sink, writing the same text in the same layout
// ("[MM/dd HH:mm:ss.fff]0|text"). Each iteration starts from an empty file; the counters give
// the total rate (items_per_second) and each producer's own cost per line (producer_ns).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "core/Log/FileLog.h"
#include "engine/Application.h"

namespace {

namespace fs = std::filesystem;
using ModuleRuntime::Log::FileLog;
using Clock = std::chrono::steady_clock;

constexpr int Threads = 4;
const std::string Text = "module table ready, 19 modules in slot order; panel ConfirmDialog opened";
// "[MM/dd HH:mm:ss.fff]" + "0|" + text + "\n"
const std::uintmax_t LineBytes = 20 + 2 + Text.size() + 1;

fs::path Root() {
    static fs::path root = [] {
        char pattern[] = "/tmp/mr-bench-filelog-XXXXXX";
        fs::path p = mkdtemp(pattern);
        return p;
    }();
    return root;
}

void WaitForSize(const fs::path& path, std::uintmax_t bytes) {
    std::error_code ec;
    while (fs::file_size(path, ec) < bytes || ec) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Runs `log` `perThread` times on each of the producers; returns the mean producer time per line.
template <class F>
double Produce(int perThread, F log) {
    std::atomic<std::int64_t> producerNs{0};
    std::latch start(Threads);
    std::vector<std::thread> producers;
    for (int t = 0; t < Threads; ++t)
        producers.emplace_back([&] {
            start.arrive_and_wait();
            auto begin = Clock::now();
            for (int i = 0; i < perThread; ++i) log();
            producerNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count();
        });
    for (auto& p : producers) p.join();
    return static_cast<double>(producerNs.load()) / (static_cast<double>(perThread) * Threads);
}

void FileLogLogCustom(benchmark::State& state) {
    const int perThread = static_cast<int>(state.range(0));
    Engine::Application::SetDataRoot((Root() / "filelog").string());
    FileLog::ResetForTests();
    FileLog::Startup();
    const fs::path path = FileLog::GetCurrentLogPath();
    double producer = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove(path, ec);
        state.ResumeTiming();
        producer += Produce(perThread, [] { FileLog::LogCustom(Text); });
        WaitForSize(path, LineBytes * static_cast<std::uintmax_t>(perThread) * Threads);
    }
    FileLog::ShutDown();
    state.SetItemsProcessed(state.iterations() * perThread * Threads);
    state.counters["producer_ns"] = producer / static_cast<double>(state.iterations());
}

void SpdlogAsyncFile(benchmark::State& state) {
    const int perThread = static_cast<int>(state.range(0));
    const fs::path path = Root() / "spdlog" / "spdlog.log";
    fs::create_directories(path.parent_path());
    spdlog::init_thread_pool(8192, 1);
    double producer = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto logger = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("bench", path.string(), true);
        logger->set_pattern("[%m/%d %H:%M:%S.%e]0|%v");
        state.ResumeTiming();
        producer += Produce(perThread, [&] { logger->info(Text); });
        logger->flush();
        WaitForSize(path, LineBytes * static_cast<std::uintmax_t>(perThread) * Threads);
        state.PauseTiming();
        spdlog::drop("bench");
        logger.reset();
        state.ResumeTiming();
    }
    spdlog::shutdown();
    state.SetItemsProcessed(state.iterations() * perThread * Threads);
    state.counters["producer_ns"] = producer / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(FileLogLogCustom)->Arg(25000)->Arg(250000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SpdlogAsyncFile)->Arg(25000)->Arg(250000)->Unit(benchmark::kMillisecond)->UseRealTime();
