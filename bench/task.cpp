/*
 * Times creating, completing and awaiting tasks beside plain std::function calls, then one frame
 * of the player loop with many delays pending. The small benchmarks mostly carry a running value
 * in x from one iteration to the next, so the work cannot be dropped. The task ones read Result
 * without running the loop, so they depend on the task being finished by then. The delay benchmark
 * works on the shared PlayerLoop and resets it before and after.
 */
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "runtime/Task.h"

using namespace System::Threading::Tasks;

namespace {

Task<int> Add(int a, int b) { co_return a + b; }

// source is taken by value so that the coroutine frame keeps its own task while suspended.
// co_await binds tighter than +, so a result of 4 returns 5.
Task<int> AwaitSource(Task<int> source) { co_return co_await source + 1; }

} // namespace

// The plain alternative: a callback through std::function.
static void BM_StdFunctionCall(benchmark::State& state) {
    std::function<int(int, int)> add = [](int a, int b) { return a + b; };
    int x = 0;
    for (auto _ : state) {
        x = add(x, 1);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_StdFunctionCall);

// The plain alternative to awaiting a completion: storing a callback and calling it.
static void BM_StdFunctionStoreAndCall(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) {
        // Created anew in each iteration, so storing and destroying the callback are timed as well
        // as the call.
        std::function<void(int)> continuation = [&x](int v) { x += v; };
        benchmark::DoNotOptimize(continuation);
        continuation(1);
    }
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_StdFunctionStoreAndCall);

static void BM_TaskCreateCompleted(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) {
        auto task = Add(x, 1);
        x = task.Result();
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_TaskCreateCompleted);

// A completion source, a coroutine awaiting it, then completing it: the awaiter resumes.
static void BM_TaskCompletionSourceAwaited(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) {
        TaskCompletionSource<int> source;
        // Started before SetResult, so the coroutine meets an unfinished source and has to
        // suspend; the other order would skip the resumption being measured.
        auto awaiting = AwaitSource(source.Task());
        source.SetResult(x);
        x = awaiting.Result();
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_TaskCompletionSourceAwaited);

// 100,000 pending delays advanced by one frame.
static void BM_PendingDelaysOneFrame(benchmark::State& state) {
    PlayerLoop::ResetForTests();
    auto& loop = PlayerLoop::Current();
    FrameClock clock;
    loop.SetClock(clock);
    std::vector<Task<>> delays;
    const auto count = static_cast<std::size_t>(state.range(0));
    delays.reserve(count);
    // 1e9 is far more than steps of 1e-6 add up to in a run, so the delays stay pending and each
    // frame handles the full count.
    for (std::size_t i = 0; i < count; ++i) delays.push_back(Delay(1e9));
    for (auto _ : state) {
        clock.frameCount++;
        clock.deltaTime = clock.unscaledDeltaTime = 1e-6;
        // The loop is handed the changed clock before each Run, so every pass is a new frame.
        loop.SetClock(clock);
        loop.Run(PlayerLoopTiming::Update);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    PlayerLoop::ResetForTests();
}
BENCHMARK(BM_PendingDelaysOneFrame)->Arg(100000)->Unit(benchmark::kMicrosecond);
