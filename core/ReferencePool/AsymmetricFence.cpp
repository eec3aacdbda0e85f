#include "core/ReferencePool/AsymmetricFence.h"

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace ModuleRuntime::Detail {

bool PrepareAsymmetricFence() noexcept {
#if defined(__linux__) && defined(__NR_membarrier)
    static const bool ready = [] {
        const long supported = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        if (supported < 0 || (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
        if (syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) != 0) return false;
        g_heavyFenceReady.store(true, std::memory_order_relaxed);
        return true;
    }();
    return ready;
#else
    return false;
#endif
}

void HeavyFence() noexcept {
    std::atomic_thread_fence(std::memory_order_seq_cst);
#if defined(__linux__) && defined(__NR_membarrier)
    // Light fences may be plain only once registration succeeded, so a failure here cannot
    // happen where they are; a thread that still runs full fences needs nothing more.
    if (g_heavyFenceReady.load(std::memory_order_relaxed) &&
        syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0) {
        // A forked child may have lost the registration: register again, else take the slow
        // process-wide form, which needs none.
        if (syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) != 0 ||
            syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
            (void)syscall(__NR_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0);
    }
#endif
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

} // namespace ModuleRuntime::Detail
