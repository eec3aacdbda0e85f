#pragma once
// A fence pair for a fast side that runs all the time and a slow side that runs seldom: the
// fast side's fence costs nothing at run time (it only keeps the compiler from reordering),
// and the slow side's makes every thread of the process pass a full barrier (Linux
// membarrier). Together they order a store before a later load on both sides, as two full
// fences would. Where the kernel refuses membarrier both become full fences.

#include <atomic>

namespace ModuleRuntime::Detail {

// Set once the process is registered for expedited membarrier; until then, and where the
// kernel refuses it, the light side stays a full fence.
inline std::atomic<bool> g_heavyFenceReady{false};

// Registers the process; true when HeavyFence can use membarrier. Safe to call often.
bool PrepareAsymmetricFence() noexcept;

inline void LightFence() noexcept {
    if (g_heavyFenceReady.load(std::memory_order_relaxed)) [[likely]]
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

void HeavyFence() noexcept;

} // namespace ModuleRuntime::Detail
