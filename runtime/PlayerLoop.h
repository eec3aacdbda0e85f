#pragma once
// The frame loop that tasks wait on. The engine's player calls SetClock at the start of each
// frame and Run for each timing; tests do the same by hand with a fake clock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace System::Threading::Tasks {

enum class PlayerLoopTiming { FixedUpdate, Update, LateUpdate, PostLateUpdate };
// PostLateUpdate is the end of the frame.

struct FrameClock {
    std::int64_t frameCount = 0;      // engine frame number
    double deltaTime = 0;             // scaled seconds of this frame
    double unscaledDeltaTime = 0;     // unscaled seconds of this frame
    double fixedDeltaTime = 0.02;     // seconds of one physics step
    double realtimeSinceStartup = 0;  // real seconds since start, set by the driver
    double timeScale = 1;
};

// Something waiting on the loop. MoveNext runs once per Run of its timing; returning false
// ends the wait, after which the loop never touches the item again (it may already be gone).
class IPlayerLoopItem {
public:
    virtual bool MoveNext() = 0;
    // ResetForTests drops the item instead of running it to its end.
    virtual void Abandon() noexcept {}

protected:
    ~IPlayerLoopItem() = default;
};

class PlayerLoop {
public:
    static PlayerLoop& Current();               // process-wide, built lazily

    void SetClock(const FrameClock& clock);     // the driver calls it at frame start
    const FrameClock& Clock() const { return _clock; }
    // Real seconds of the clock, readable from any thread.
    double RealtimeSinceStartup() const noexcept { return _realtime.load(std::memory_order_relaxed); }

    // Runs everything waiting on `timing`. Items added meanwhile wait for the next Run.
    // Main thread only; a nested Run of the same timing throws InvalidOperationException.
    void Run(PlayerLoopTiming timing);

    std::size_t PendingCount() const;           // waiting continuations, all timings
    static void ResetForTests();                // drops every waiting item

    // The thread that first ran the loop, or the one given to SetMainThread.
    bool IsMainThread() const;
    void SetMainThread(std::thread::id id = std::this_thread::get_id());

    // Main thread only. The item is not owned and must stay alive until MoveNext returns false.
    void AddItem(PlayerLoopTiming timing, IPlayerLoopItem* item);
    // Main thread only. `step` runs at each Run of `timing` until it returns false; an
    // exception from it ends it and goes to the unobserved-exception handler.
    void AddAction(PlayerLoopTiming timing, std::function<bool()> step);
    // Any thread. `action` runs once at the next Run of Update.
    void Post(std::function<void()> action);

private:
    PlayerLoop();
    PlayerLoop(const PlayerLoop&) = delete;
    PlayerLoop& operator=(const PlayerLoop&) = delete;

    struct Queue {
        std::vector<IPlayerLoopItem*> waiting;
        std::vector<IPlayerLoopItem*> running;
        bool isRunning = false;
    };
    static constexpr std::size_t TimingCount = 4;

    void RunPosted();

    FrameClock _clock;
    std::atomic<double> _realtime{0};
    Queue _queues[TimingCount];

    mutable std::mutex _postedMutex;
    std::vector<std::function<void()>> _posted;
    std::vector<std::function<void()>> _postedRunning;

    mutable std::mutex _threadMutex;
    std::thread::id _mainThread;
    bool _mainThreadSet = false;
};

} // namespace System::Threading::Tasks
