/*
 * Runs queued work on a fixed set of threads and fires delayed callbacks through one timer thread.
 * A due timer is not run by the timer thread but posted to the workers, so both kinds of work end
 * in the same queue. Workers and Timer each guard their state with their own mutex and start
 * threads on first use. Runtime owns both and fixes the shutdown order: stop the timer, post its
 * leftovers as canceled, drain and join the workers, then accept timers again.
 */
#include "runtime/ThreadPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/Exception.h"

namespace System::Threading {
namespace {

// Set once at the start of each thread's loop, so ThreadPool::Shutdown can tell when it would have
// to join its own caller.
thread_local bool t_isPoolThread = false;
thread_local bool t_isTimerThread = false;

class Workers {
public:
    void Post(std::function<void()> work) {
        std::lock_guard lock(_mutex);
        _queue.push_back(std::move(work));
        // While stopping, the workers still running or the restart after the join take it.
        if (_threads.empty() && !_stopping) StartLocked();
        _wake.notify_one();
    }

    void StopAndJoin() {
        // Taken out under the lock but joined outside it, since the workers need the mutex to
        // drain the queue and leave.
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
            _wake.notify_all();
            threads.swap(_threads);
        }
        for (auto& t : threads) t.join();
        std::lock_guard lock(_mutex);
        _stopping = false;
        // Work queued from outside the pool after the last worker left still gets run.
        if (!_queue.empty()) StartLocked();
    }

    static int Size() noexcept {
        // hardware_concurrency may return 0 when the count is unknown; that and 1 both give 2.
        static const int size = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
        return size;
    }

private:
    // The caller must hold _mutex; new threads block on it in Loop until the caller lets go.
    void StartLocked() {
        for (int i = 0; i < Size(); ++i) _threads.emplace_back([this] { Loop(); });
    }

    void Loop() {
        t_isPoolThread = true;
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [this] { return !_queue.empty() || _stopping; });
            // Stopping still drains: whatever is queued ends before the threads do.
            if (_queue.empty()) return;
            auto work = std::move(_queue.front());
            _queue.pop_front();
            // Work runs unlocked so that it can post more work and other workers can take theirs.
            lock.unlock();
            work();
            work = nullptr; // release what it captured before waiting again
            lock.lock();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _queue;
    std::vector<std::thread> _threads;
    bool _stopping = false;
};

class Timer {
public:
    explicit Timer(Workers& workers) : _workers(workers) {}

    std::optional<Tasks::Detail::TimerKey> Schedule(std::chrono::steady_clock::time_point due,
                                                    std::function<void(bool)> fire) {
        std::lock_guard lock(_mutex);
        if (_stopping) return std::nullopt;
        // The running id keeps timers with the same due time apart and in the order they were
        // scheduled.
        Tasks::Detail::TimerKey key{due, ++_nextId};
        // Must be computed before the insertion, or the key would be compared with itself. A later
        // timer needs no wake-up, as the thread already sleeps until an earlier one.
        const bool earliest = _entries.empty() || key < _entries.begin()->first;
        _entries.emplace(key, std::move(fire));
        if (!_thread.joinable()) _thread = std::thread([this] { Loop(); });
        if (earliest) _wake.notify_one();
        return key;
    }

    // True means `fire` will never run. False means the entry is gone: fired, collected by Stop or
    // cancelled before. The thread is not woken; at the old due time it just looks at the map
    // again.
    bool Cancel(const Tasks::Detail::TimerKey& key) {
        std::lock_guard lock(_mutex);
        return _entries.erase(key) > 0;
    }

    // Stops the thread and hands back the timers that never fired; new ones are refused
    // until Resume.
    std::vector<std::function<void(bool)>> Stop() {
        std::vector<std::function<void(bool)>> pending;
        std::thread thread;
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
            for (auto& [key, fire] : _entries) pending.push_back(std::move(fire));
            _entries.clear();
            thread.swap(_thread);
            _wake.notify_all();
        }
        // Joined without the lock, which Loop must retake to see _stopping. Once this returns, a
        // timer that was just coming due has already been posted to the workers.
        if (thread.joinable()) thread.join();
        return pending;
    }

    void Resume() {
        std::lock_guard lock(_mutex);
        _stopping = false;
    }

private:
    void Loop() {
        t_isTimerThread = true;
        std::unique_lock lock(_mutex);
        // Every wait returns here and the state is examined afresh, so spurious wake-ups and newly
        // added earlier timers need no special handling.
        while (!_stopping) {
            if (_entries.empty()) {
                _wake.wait(lock);
                continue;
            }
            auto first = _entries.begin();
            // A copy: a cancellation may erase the entry while this thread waits.
            const auto due = first->first.due;
            if (due > std::chrono::steady_clock::now()) {
                _wake.wait_until(lock, due);
                continue;
            }
            auto fire = std::move(first->second);
            // Erased before unlocking, so from here on Cancel reports false and the callback runs
            // exactly once.
            _entries.erase(first);
            lock.unlock();
            // Completions run on the pool, so that no user code ever holds up the timer.
            _workers.Post([fire = std::move(fire)] { fire(true); });
            lock.lock();
        }
    }

    Workers& _workers;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::map<Tasks::Detail::TimerKey, std::function<void(bool)>> _entries;
    std::thread _thread;
    std::uint64_t _nextId = 0;
    bool _stopping = false;
};

struct Runtime {
    // Declared before `timer`, which holds a reference to it, so it is built first and destroyed
    // last.
    Workers workers;
    Timer timer{workers};
    std::mutex shutdown;

    ~Runtime() { Shutdown(); }

    void Shutdown() {
        // Lets one shutdown finish before another begins.
        std::lock_guard lock(shutdown);
        for (auto& fire : timer.Stop()) workers.Post([fire = std::move(fire)] { fire(false); });
        workers.StopAndJoin();
        // Comes last so that work draining above cannot start new delays; Schedule returns nullopt
        // to it.
        timer.Resume();
    }
};

Runtime& Instance() {
    static Runtime runtime;
    return runtime;
}

} // namespace

void ThreadPool::QueueUserWorkItem(std::function<void()> work) {
    // Refused here, in the caller's thread, because calling an empty function would throw on a
    // worker.
    if (!work) throw ArgumentNullException("callBack");
    Instance().workers.Post(std::move(work));
}

// Does not touch Instance, so asking for the count starts nothing.
int ThreadPool::ThreadCount() noexcept { return Workers::Size(); }

bool ThreadPool::IsPoolThread() noexcept { return t_isPoolThread; }

void ThreadPool::Shutdown() {
    if (t_isPoolThread || t_isTimerThread)
        throw InvalidOperationException("The thread pool cannot be shut down from one of its own threads.");
    Instance().Shutdown();
}

namespace Tasks::Detail {

std::optional<TimerKey> ScheduleTimer(std::chrono::steady_clock::time_point due, std::function<void(bool)> fire) {
    return Instance().timer.Schedule(due, std::move(fire));
}

bool CancelTimer(const TimerKey& key) { return Instance().timer.Cancel(key); }

} // namespace Tasks::Detail

} // namespace System::Threading
