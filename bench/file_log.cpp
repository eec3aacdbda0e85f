// Lines per second from four threads, until every line is on disk: FileLog.LogCustom against
// spdlog's asynchronous logger with a file sink, writing the same text in the same layout
// ("[MM/dd HH:mm:ss.fff]0|text"). Each iteration starts from an empty file; the counters give
// the total rate (items_per_second) and each producer's own cost per line: wall time
// (producer_ns) and its thread's processor time (producer_cpu_ns), which a busy machine's
// preemption does not inflate.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <memory>
#include <stdexcept>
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

// The logs run to hundreds of megabytes; the folder goes when the bench exits.
struct TempRoot {
    fs::path path;
    TempRoot() {
        char pattern[] = "/tmp/mr-bench-filelog-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

fs::path Root() {
    static TempRoot root;
    return root.path;
}

void WaitForSize(const fs::path& path, std::uintmax_t bytes) {
    std::error_code ec;
    while (fs::file_size(path, ec) < bytes || ec) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

std::int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct ProducerCost {
    double wallNs = 0, cpuNs = 0;
};

// Runs `log` `perThread` times on each of the producers; returns the mean cost per line.
template <class F>
ProducerCost Produce(int perThread, F log) {
    std::atomic<std::int64_t> wallNs{0}, cpuNs{0};
    std::latch start(Threads);
    std::vector<std::thread> producers;
    for (int t = 0; t < Threads; ++t)
        producers.emplace_back([&] {
            start.arrive_and_wait();
            auto begin = Clock::now();
            auto cpuBegin = ThreadCpuNs();
            for (int i = 0; i < perThread; ++i) log();
            cpuNs += ThreadCpuNs() - cpuBegin;
            wallNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count();
        });
    for (auto& p : producers) p.join();
    const double lines = static_cast<double>(perThread) * Threads;
    return {static_cast<double>(wallNs.load()) / lines, static_cast<double>(cpuNs.load()) / lines};
}

void Report(benchmark::State& state, int perThread, const ProducerCost& sum) {
    state.SetItemsProcessed(state.iterations() * perThread * Threads);
    state.counters["producer_ns"] = sum.wallNs / static_cast<double>(state.iterations());
    state.counters["producer_cpu_ns"] = sum.cpuNs / static_cast<double>(state.iterations());
}

void FileLogLogCustom(benchmark::State& state) {
    const int perThread = static_cast<int>(state.range(0));
    Engine::Application::SetDataRoot((Root() / "filelog").string());
    FileLog::ResetForTests();
    FileLog::Startup();
    const fs::path path = FileLog::GetCurrentLogPath();
    ProducerCost sum;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove(path, ec);
        state.ResumeTiming();
        auto cost = Produce(perThread, [] { FileLog::LogCustom(Text); });
        sum.wallNs += cost.wallNs;
        sum.cpuNs += cost.cpuNs;
        WaitForSize(path, LineBytes * static_cast<std::uintmax_t>(perThread) * Threads);
    }
    FileLog::ShutDown();
    Report(state, perThread, sum);
}

void SpdlogAsyncFile(benchmark::State& state) {
    const int perThread = static_cast<int>(state.range(0));
    const fs::path path = Root() / "spdlog" / "spdlog.log";
    fs::create_directories(path.parent_path());
    spdlog::init_thread_pool(8192, 1);
    ProducerCost sum;
    for (auto _ : state) {
        state.PauseTiming();
        auto logger = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("bench", path.string(), true);
        logger->set_pattern("[%m/%d %H:%M:%S.%e]0|%v");
        state.ResumeTiming();
        auto cost = Produce(perThread, [&] { logger->info(Text); });
        sum.wallNs += cost.wallNs;
        sum.cpuNs += cost.cpuNs;
        logger->flush();
        WaitForSize(path, LineBytes * static_cast<std::uintmax_t>(perThread) * Threads);
        state.PauseTiming();
        spdlog::drop("bench");
        logger.reset();
        state.ResumeTiming();
    }
    spdlog::shutdown();
    Report(state, perThread, sum);
}

} // namespace

BENCHMARK(FileLogLogCustom)->Arg(25000)->Arg(250000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SpdlogAsyncFile)->Arg(25000)->Arg(250000)->Unit(benchmark::kMillisecond)->UseRealTime();
