#pragma once
// A lock for the pool's few-instruction critical sections: one atomic exchange to take it
// and a plain release store to give it back, where a mutex pays two atomic operations.
// Waiters spin briefly, then yield, so a holder that was preempted still gets to run.

#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ModuleRuntime::Detail {

class SpinLock {
public:
    SpinLock() noexcept = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock() noexcept {
        for (;;) {
            if (!_held.exchange(true, std::memory_order_acquire)) return;
            for (int spins = 0; _held.load(std::memory_order_relaxed); ++spins) {
                if (spins < 64)
                    Pause();
                else
                    std::this_thread::yield();
            }
        }
    }
    bool try_lock() noexcept {
        return !_held.load(std::memory_order_relaxed) && !_held.exchange(true, std::memory_order_acquire);
    }
    void unlock() noexcept { _held.store(false, std::memory_order_release); }

private:
    static void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    std::atomic<bool> _held{false};
};

} // namespace ModuleRuntime::Detail
