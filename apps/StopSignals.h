#pragma once
// The development servers end on SIGTERM or SIGINT. The signals are blocked before the
// server's threads start (threads inherit the mask), so only the main thread, waiting here,
// takes them.

#include <pthread.h>
#include <signal.h>

namespace Apps {

class StopSignals {
public:
    StopSignals() noexcept {
        sigemptyset(&_signals);
        sigaddset(&_signals, SIGTERM);
        sigaddset(&_signals, SIGINT);
        pthread_sigmask(SIG_BLOCK, &_signals, nullptr);
    }
    void Wait() const noexcept {
        int received = 0;
        sigwait(&_signals, &received);
    }

private:
    sigset_t _signals;
};

} // namespace Apps
