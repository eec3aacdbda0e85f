// CommonLog.Log against a direct Engine::Debug::Log of the same message: the facade's own
// cost is the frame stamp. The engine's standard-error copy goes to /dev/null meanwhile.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/Log/CommonLog.h"
#include "engine/Debug.h"

namespace {

using ModuleRuntime::Log::CommonLog;
using ModuleRuntime::Log::MAuthor;
using ModuleRuntime::Log::MHandler;

// Works on descriptor 2 itself, not on the stderr FILE, so output written straight to the
// descriptor is silenced too. Each benchmark builds one before its loop, which keeps the switch
// out of the timing.
class QuietStderr {
public:
    QuietStderr() {
        // Text already buffered must leave before the switch, or it would end up in /dev/null.
        std::fflush(stderr);
        _saved = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStderr() {
        // Whatever the loop left in the buffer drains into /dev/null here; restoring first would
        // print it on the real standard error.
        std::fflush(stderr);
        dup2(_saved, STDERR_FILENO);
        close(_saved);
    }

private:
    // Duplicate of the original descriptor, owned by this object and closed once it has been put
    // back.
    int _saved;
};

constexpr const char* Message = "module table ready, 19 modules in slot order";

void DirectDebugLog(benchmark::State& state) {
    QuietStderr quiet;
    for (auto _ : state) Engine::Debug::Log(Message);
}

void CommonLogLog(benchmark::State& state) {
    QuietStderr quiet;
    for (auto _ : state) CommonLog::Log(Message);
}

void CommonLogAuthorHandler(benchmark::State& state) {
    QuietStderr quiet;
    for (auto _ : state) CommonLog::Log(MAuthor::Fenwa, Message, MHandler::Quenby);
}

void DirectDebugLogWarning(benchmark::State& state) {
    QuietStderr quiet;
    for (auto _ : state) Engine::Debug::LogWarning(Message);
}

void CommonLogWarningAuthor(benchmark::State& state) {
    QuietStderr quiet;
    for (auto _ : state) CommonLog::Warning(MAuthor::Fenwa, Message);
}

} // namespace

BENCHMARK(DirectDebugLog);
BENCHMARK(CommonLogLog);
BENCHMARK(CommonLogAuthorHandler);
BENCHMARK(DirectDebugLogWarning);
BENCHMARK(CommonLogWarningAuthor);
