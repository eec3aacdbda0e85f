#include "runtime/PlayerLoop.h"

#include "runtime/Exception.h"
#include "runtime/Task.h"

namespace System::Threading::Tasks {

namespace {

// An owned step for AddAction: deletes itself when it ends.
class ActionItem final : public IPlayerLoopItem {
public:
    explicit ActionItem(std::function<bool()> step) : _step(std::move(step)) {}

    bool MoveNext() override {
        bool keep = false;
        try {
            keep = _step();
        } catch (...) {
            TaskScheduler::PublishUnobservedException(std::current_exception());
        }
        if (!keep) delete this;
        return keep;
    }
    void Abandon() noexcept override { delete this; }

private:
    std::function<bool()> _step;
};

} // namespace

PlayerLoop::PlayerLoop() : _mainThread(std::this_thread::get_id()) {}

PlayerLoop& PlayerLoop::Current() {
    // Never destroyed: an I/O thread that outlives main (a connection still open at exit) may
    // still post to it while the process's statics are torn down.
    static PlayerLoop* loop = new PlayerLoop();
    return *loop;
}

void PlayerLoop::SetClock(const FrameClock& clock) {
    _clock = clock;
    _realtime.store(clock.realtimeSinceStartup, std::memory_order_relaxed);
}

bool PlayerLoop::IsMainThread() const {
    std::lock_guard lock(_threadMutex);
    return _mainThread == std::this_thread::get_id();
}

void PlayerLoop::SetMainThread(std::thread::id id) {
    std::lock_guard lock(_threadMutex);
    _mainThread = id;
    _mainThreadSet = true;
}

void PlayerLoop::AddItem(PlayerLoopTiming timing, IPlayerLoopItem* item) {
    if (!item) throw ArgumentNullException("item");
    _queues[static_cast<std::size_t>(timing)].waiting.push_back(item);
}

void PlayerLoop::AddAction(PlayerLoopTiming timing, std::function<bool()> step) {
    if (!step) throw ArgumentNullException("step");
    AddItem(timing, new ActionItem(std::move(step)));
}

void PlayerLoop::Post(std::function<void()> action) {
    if (!action) throw ArgumentNullException("action");
    std::lock_guard lock(_postedMutex);
    _posted.push_back(std::move(action));
}

void PlayerLoop::RunPosted() {
    {
        std::lock_guard lock(_postedMutex);
        _postedRunning.swap(_posted);
    }
    // Index walk: an action may post again, which goes to the fresh list for the next Run.
    for (std::size_t i = 0; i < _postedRunning.size(); ++i) {
        auto action = std::move(_postedRunning[i]);
        try {
            action();
        } catch (...) {
            TaskScheduler::PublishUnobservedException(std::current_exception());
        }
    }
    _postedRunning.clear();
}

void PlayerLoop::Run(PlayerLoopTiming timing) {
    {
        std::lock_guard lock(_threadMutex);
        if (!_mainThreadSet) {
            _mainThread = std::this_thread::get_id();
            _mainThreadSet = true;
        } else if (_mainThread != std::this_thread::get_id()) {
            throw InvalidOperationException("PlayerLoop.Run must be called on the main thread.");
        }
    }
    auto& queue = _queues[static_cast<std::size_t>(timing)];
    if (queue.isRunning)
        throw InvalidOperationException("PlayerLoop.Run is already running for this timing.");
    queue.isRunning = true;
    struct Guard {
        Queue& q;
        ~Guard() { q.isRunning = false; }
    } guard{queue};

    if (timing == PlayerLoopTiming::Update) RunPosted();

    // Items added while we walk land in `waiting` and wait for the next Run; the survivors
    // are compacted in place, so a frame costs no allocation once the vectors have grown.
    auto& running = queue.running;
    running.swap(queue.waiting);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < running.size(); ++i) {
        auto* item = running[i];
        bool keep = false;
        try {
            keep = item->MoveNext();
        } catch (...) {
            TaskScheduler::PublishUnobservedException(std::current_exception());
        }
        if (keep) running[kept++] = item;
    }
    running.resize(kept);
    running.insert(running.end(), queue.waiting.begin(), queue.waiting.end());
    queue.waiting.clear();
    running.swap(queue.waiting);
}

std::size_t PlayerLoop::PendingCount() const {
    std::size_t count = 0;
    for (const auto& queue : _queues) count += queue.waiting.size();
    std::lock_guard lock(_postedMutex);
    return count + _posted.size();
}

void PlayerLoop::ResetForTests() {
    auto& loop = Current();
    {
        std::lock_guard lock(loop._postedMutex);
        loop._posted.clear();
    }
    // Abandoning may wake code that waits again; a few rounds drain that, then we give up.
    for (int round = 0; round < 8; ++round) {
        bool any = false;
        for (auto& queue : loop._queues) {
            std::vector<IPlayerLoopItem*> items;
            items.swap(queue.waiting);
            for (auto* item : items) item->Abandon();
            any = any || !items.empty();
        }
        if (!any) break;
    }
    for (auto& queue : loop._queues) queue.waiting.clear();
    {
        std::lock_guard lock(loop._postedMutex);
        loop._posted.clear();
    }
    loop._clock = FrameClock{};
    loop._realtime.store(0, std::memory_order_relaxed);
    std::lock_guard lock(loop._threadMutex);
    loop._mainThread = std::this_thread::get_id();
    loop._mainThreadSet = false;
}

} // namespace System::Threading::Tasks
