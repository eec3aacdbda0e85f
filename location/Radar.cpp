/*
 * Gives static access to one platform adapter held in a process-wide state. Initialize creates the
 * adapter and sets the flag that the other operations test before they use it; most failures are
 * caught here and passed to the error callback. Tracking calls race the adapter's task against a
 * timed default, and overlapping TrackVerified calls share one such race. Separate mutexes guard
 * the configuration, the shared track and the main-thread queue, so a slow queue action does not
 * block a settings read.
 */
#include "location/Radar.h"

#include <atomic>
#include <exception>
#include <vector>

#include "location/AndroidAdapter.h"
#include "location/LogManager.h"
#include "runtime/Exception.h"

namespace RadarSDK {

using System::Threading::Tasks::PoolTask;

namespace {
// The initialized flag is atomic so that it can be tested without a lock. An empty
// cachedTrackVerifiedTask means that the next TrackVerified starts a new request.
struct State {
    std::mutex mutex;  // adapter, settings, callback, delay, cached track
    std::atomic<bool> initialized{false};
    std::shared_ptr<IRadarPlatformAdapter> adapter;
    std::shared_ptr<const ClientSettings> settings;
    std::function<void(const std::string&)> onError;
    std::function<PoolTask<>(int)> delay;
    std::mutex trackMutex;  // the shared track, cleared by whichever thread its end resumes
    PoolTask<RadarResult> cachedTrackVerifiedTask;
    std::recursive_mutex actionsMutex;  // re-entered as a monitor is: an action may enqueue
    std::deque<std::function<void()>> mainThreadActions;
};
State& S() {
    static State* state = new State();  // never destroyed: SDK threads may still report late
    return *state;
}

// Both tasks are taken by value because the coroutine outlives the call that starts it. The loser
// is not cancelled; its outcome is just not read.
PoolTask<RadarResult> FirstOf(PoolTask<RadarResult> a, PoolTask<RadarResult> b) {
    std::vector<PoolTask<RadarResult>> both;
    both.push_back(std::move(a));
    both.push_back(std::move(b));
    auto race = PoolTask<>::WhenAny(std::move(both));
    // The first await tells which task ended, the second unwraps it, so a failure of the winner is
    // rethrown to whoever awaits this race.
    PoolTask<RadarResult> winner = co_await race;
    RadarResult result = co_await winner;
    co_return result;
}
} // namespace

bool Radar::Initialized() { return S().initialized.load(); }

// Callers get a shared pointer to const settings, so a copy they hold stays valid after
// ResetForTests drops the state's own.
std::shared_ptr<const ClientSettings> Radar::Settings() {
    std::lock_guard lock(S().mutex);
    return S().settings;
}

std::shared_ptr<IRadarPlatformAdapter> Radar::Adapter() {
    std::lock_guard lock(S().mutex);
    return S().adapter;
}

void Radar::Initialize(const std::string& publishableKey, bool fraud) {
    // A repeated call changes nothing: the key and fraud flag of the first completed call stay in
    // force until ResetForTests.
    if (S().initialized.load()) return;
    std::shared_ptr<IRadarPlatformAdapter> adapter = std::make_shared<Android::AndroidAdapter>();
    {
        std::lock_guard lock(S().mutex);
        S().settings = std::make_shared<const ClientSettings>(fraud);
        S().adapter = adapter;
    }
    LogManager::Write("Radar: 'AndroidAdapter' was created", LogType::Log);
    // Runs without the lock, since the mutex is not recursive and a call back into Settings()
    // would deadlock. The flag is set only afterwards: if this throws, the facade stays
    // uninitialised and a later call builds a new adapter.
    adapter->Initialize(publishableKey);
    S().initialized.store(true);
    LogManager::Write("Radar Initialization Completed", LogType::Log);
}

void Radar::CheckInitializedOrThrow() {
    if (!S().initialized.load())
        throw System::InvalidOperationException("Radar: Was not initialized, must first call the 'Initialize' method");
}

// The callback is copied under the lock and called outside it, so it may itself call
// SetErrorCallback. With no callback set, the error is dropped.
void Radar::ReportError(const char* prefix, const std::exception& error) {
    std::function<void(const std::string&)> onError;
    {
        std::lock_guard lock(S().mutex);
        onError = S().onError;
    }
    if (!onError) return;
    std::string message = prefix;
    if (auto* e = dynamic_cast<const System::Exception*>(&error)) message += e->Message();
    else message += error.what();
    onError(message);
}

// Rethrows to get the typed exception back. The pointer must not be null, which is why callers
// test it first.
void Radar::ReportError(const char* prefix, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ReportError(prefix, e);
    } catch (...) {
        ReportError(prefix, System::Exception("Unknown error."));
    }
}

bool Radar::SetUserId(const std::string& userId) {
    try {
        CheckInitializedOrThrow();
        Adapter()->SetUserID(userId);
        return true;
    } catch (const std::exception& e) {
        ReportError("Error setting user ID: ", e);
        return false;
    }
}

std::optional<std::string> Radar::GetUserId() {
    CheckInitializedOrThrow();
    return Adapter()->GetUserID();
}

bool Radar::SetMetadata(Engine::Ref<MetadataContainer> metadata) {
    try {
        CheckInitializedOrThrow();
        Adapter()->SetMetadata(std::move(metadata));
        return true;
    } catch (const std::exception& e) {
        ReportError("Error setting metadata: ", e);
        return false;
    }
}

// The hook is copied out and called unlocked, so a replacement takes effect from the next wait,
// not for one already running.
PoolTask<> Radar::Delay(int seconds) {
    std::function<PoolTask<>(int)> delay;
    {
        std::lock_guard lock(S().mutex);
        delay = S().delay;
    }
    if (delay) return delay(seconds);
    return PoolTask<>::Delay(std::chrono::seconds(seconds));
}

// Turns a wait into a task with the same result type as the operation, so that the two can race.
template <class T>
PoolTask<T> Radar::DefaultOnTimeOut(int seconds, T value) {
    co_await Delay(seconds);
    co_return value;
}

// Failures while setting up are reported and the task then ends normally, so the awaiter sees no
// exception from them. With the default delay the wait lasts about ten seconds at most; the
// adapter's work is not cancelled when time runs out.
PoolTask<> Radar::StartTrackingVerified(int interval, bool beacons) {
    std::exception_ptr error;
    PoolTask<> race;
    try {
        CheckInitializedOrThrow();
        auto work = Adapter()->StartTrackingVerifiedAsync(interval, beacons);
        auto timeout = DefaultOnTimeOut<bool>(TIMEOUT_INTERVAL, false);
        race = PoolTask<>::WhenAny(PoolTask<>(work), PoolTask<>(timeout));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        ReportError("Error during StartTrackingVerified: ", error);
        co_return;
    }
    // The winner is not looked at: its result or failure does not matter here.
    co_await race;
}

PoolTask<> Radar::StopTracking() {
    std::exception_ptr error;
    PoolTask<> race;
    try {
        CheckInitializedOrThrow();
        auto work = Adapter()->StopTrackingAsync();
        auto timeout = DefaultOnTimeOut<bool>(TIMEOUT_INTERVAL, false);
        race = PoolTask<>::WhenAny(PoolTask<>(work), PoolTask<>(timeout));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        ReportError("Error during StopTracking: ", error);
        co_return;
    }
    co_await race;
}

// Callers that overlap join one request and its time limit. If a second call comes 4 seconds after
// the first, it can wait only about 6 more of the 10 seconds.
PoolTask<std::optional<RadarResult>> Radar::TrackVerified() {
    std::exception_ptr error;
    PoolTask<RadarResult> shared;
    try {
        CheckInitializedOrThrow();
        auto adapter = Adapter();
        // Building the time-out may take the state mutex while this lock is held, so the order is
        // trackMutex, then mutex; the reverse nesting could deadlock. The lock ends before the
        // await, because the coroutine may resume on another thread.
        std::lock_guard lock(S().trackMutex);
        if (!S().cachedTrackVerifiedTask) {
            auto work = adapter->TrackVerifiedAsync(false);
            // Running out of time is a failed request, never a verified location.
            auto timeout = DefaultOnTimeOut<RadarResult>(TIMEOUT_INTERVAL,
                                                          RadarResult{RadarStatus::ERROR_NETWORK, std::nullopt});
            S().cachedTrackVerifiedTask = FirstOf(std::move(work), std::move(timeout));
        }
        shared = S().cachedTrackVerifiedTask;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        ReportError("Error during TrackVerified: ", error);
        co_return std::nullopt;
    }
    std::optional<RadarResult> result;
    try {
        result = co_await shared;
    } catch (...) {
        error = std::current_exception();
    }
    {
        // Whoever resumes first clears it; a newer track stays.
        std::lock_guard lock(S().trackMutex);
        // Compares handles, not results. If waiter A clears track 1 and a new call stores track 2,
        // waiter B of track 1 finds a different handle and leaves track 2 shared.
        if (S().cachedTrackVerifiedTask == shared) S().cachedTrackVerifiedTask = {};
    }
    if (error) {
        ReportError("Error during TrackVerified: ", error);
        co_return std::nullopt;
    }
    co_return result;
}

// Only failures to start are caught here; a later failure stays in the returned task. No time
// limit is added, and callers must test the handle before using it.
PoolTask<RadarResult> Radar::GetVerifiedLocationToken() {
    try {
        CheckInitializedOrThrow();
        return Adapter()->GetVerifiedLocationTokenAsync();
    } catch (const std::exception& e) {
        ReportError("Error getting verified location token: ", e);
        return {};
    }
}

void Radar::GetLocation(LocationCallback onLocationReceived) {
    try {
        CheckInitializedOrThrow();
        Adapter()->GetLocation(std::move(onLocationReceived));
    } catch (const std::exception& e) {
        ReportError("Error getting location: ", e);
    }
}

void Radar::SetVerifiedReceiver(TokenCallback onTokenUpdated) {
    try {
        CheckInitializedOrThrow();
        Adapter()->SetVerifiedReceiver(std::move(onTokenUpdated));
    } catch (const std::exception& e) {
        ReportError("Error setting verified receiver: ", e);
    }
}

void Radar::SetErrorCallback(std::function<void(const std::string&)> errorCallback) {
    std::lock_guard lock(S().mutex);
    S().onError = std::move(errorCallback);
}

void Radar::EnqueueMainThreadAction(std::function<void()> action) {
    std::lock_guard lock(S().actionsMutex);
    S().mainThreadActions.push_back(std::move(action));
}

std::recursive_mutex& Radar::MainThreadActionsLock() { return S().actionsMutex; }

void Radar::DrainMainThreadActions() {
    // Held throughout; an action that enqueues re-enters it and runs in this drain.
    std::lock_guard lock(S().actionsMutex);
    while (!S().mainThreadActions.empty()) {
        // The action leaves the queue before it runs, so one that throws is not run again and the
        // rest wait for the next drain.
        auto action = std::move(S().mainThreadActions.front());
        S().mainThreadActions.pop_front();
        if (action) action();
    }
}

void Radar::SetTimeOutDelay(std::function<PoolTask<>(int seconds)> delay) {
    std::lock_guard lock(S().mutex);
    S().delay = std::move(delay);
}

void Radar::ResetForTests() {
    // Declared before any lock, so if this is the last reference the adapter is destroyed after
    // the locks are released.
    std::shared_ptr<IRadarPlatformAdapter> adapter;
    {
        std::lock_guard lock(S().mutex);
        S().initialized.store(false);
        adapter = std::move(S().adapter);
        S().settings.reset();
        S().onError = nullptr;
        S().delay = nullptr;
    }
    {
        std::lock_guard lock(S().trackMutex);
        S().cachedTrackVerifiedTask = {};
    }
    std::lock_guard lock(S().actionsMutex);
    S().mainThreadActions.clear();
}

} // namespace RadarSDK
