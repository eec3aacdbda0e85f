// Handing work from a worker thread to the main thread: a batch of EngineMainThread.
// ExecuteInUpdate calls from a worker plus one drain (the component's Update), against
// Boost.Asio post from the worker plus one io_context::poll on the main thread. Both hand over
// the same closure (a counter to bump); the worker is a long-lived thread that spins for the
// next batch, so the hand-over itself costs the same on both sides.
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "core/MultiThreads/EngineMainThread.h"
#include "engine/Player.h"

namespace {

using ModuleRuntime::MultiThreads::EngineMainThread;

// A worker that runs `batch` each time the main thread asks, and says when it is done.
class Worker {
public:
    explicit Worker(std::function<void()> batch) : _batch(std::move(batch)), _thread([this] { Loop(); }) {}
    ~Worker() {
        _stop = true;
        _asked.fetch_add(1);
        _thread.join();
    }
    void RunBatch() {
        std::uint64_t target = _asked.fetch_add(1) + 1;
        while (_done.load(std::memory_order_acquire) != target) {
        }
    }

private:
    void Loop() {
        std::uint64_t seen = 0;
        for (;;) {
            while (_asked.load(std::memory_order_acquire) == seen) {
            }
            seen = _asked.load();
            if (_stop) return;
            _batch();
            _done.store(seen, std::memory_order_release);
        }
    }
    std::function<void()> _batch;
    std::atomic<std::uint64_t> _asked{0};
    std::atomic<std::uint64_t> _done{0};
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

void ExecuteInUpdateAndDrain(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    Engine::Player::ResetForTests();
    auto component = EngineMainThread::Instance();
    std::int64_t ran = 0;
    Worker worker([&] {
        for (int i = 0; i < batch; ++i) EngineMainThread::ExecuteInUpdate([&ran] { ++ran; });
    });
    for (auto _ : state) {
        worker.RunBatch();
        component->Update();
    }
    if (ran != state.iterations() * batch) state.SkipWithError("lost actions");
    state.SetItemsProcessed(state.iterations() * batch);
}

// The same through the Delegate form (the one persistent actions and cancellation need): the
// delegate keeps its closure on the heap.
void ExecuteInUpdateDelegateAndDrain(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    Engine::Player::ResetForTests();
    auto component = EngineMainThread::Instance();
    std::int64_t ran = 0;
    Worker worker([&] {
        for (int i = 0; i < batch; ++i) EngineMainThread::ExecuteInUpdate(EngineMainThread::Action([&ran] { ++ran; }));
    });
    for (auto _ : state) {
        worker.RunBatch();
        component->Update();
    }
    if (ran != state.iterations() * batch) state.SkipWithError("lost actions");
    state.SetItemsProcessed(state.iterations() * batch);
}

void AsioPostAndPoll(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    boost::asio::io_context context(1);
    auto guard = boost::asio::make_work_guard(context);
    std::int64_t ran = 0;
    Worker worker([&] {
        for (int i = 0; i < batch; ++i) boost::asio::post(context, [&ran] { ++ran; });
    });
    for (auto _ : state) {
        worker.RunBatch();
        context.poll();
    }
    if (ran != state.iterations() * batch) state.SkipWithError("lost handlers");
    state.SetItemsProcessed(state.iterations() * batch);
}

} // namespace

BENCHMARK(ExecuteInUpdateAndDrain)->Arg(1)->Arg(64)->Arg(1024);
BENCHMARK(ExecuteInUpdateDelegateAndDrain)->Arg(1)->Arg(64)->Arg(1024);
BENCHMARK(AsioPostAndPoll)->Arg(1)->Arg(64)->Arg(1024);
