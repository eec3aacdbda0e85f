#pragma once
// The location-verification facade: one platform adapter, made at initialisation, behind
// static operations that report their errors through OnError instead of throwing.
// The adapters answer on the SDK's threads; work for the main thread goes through the
// main-thread queue, which whoever owns the main loop drains.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "location/RadarTypes.h"

namespace RadarSDK {

class Radar {
public:
    template <class T = void>
    using PoolTask = System::Threading::Tasks::PoolTask<T>;

    static constexpr int TIMEOUT_INTERVAL = 10;

    static void Initialize(const std::string& publishableKey, bool fraud);
    static bool SetUserId(const std::string& userId);
    // Throws InvalidOperationException before initialisation.
    static std::optional<std::string> GetUserId();
    static bool SetMetadata(Engine::Ref<MetadataContainer> metadata);
    static PoolTask<> StartTrackingVerified(int interval, bool beacons);
    // Absent when the track failed. A track that runs out of time gives ERROR_NETWORK.
    static PoolTask<std::optional<RadarResult>> TrackVerified();
    static PoolTask<> StopTracking();
    // No task (an empty handle) on failure.
    static PoolTask<RadarResult> GetVerifiedLocationToken();
    static void GetLocation(LocationCallback onLocationReceived);
    static void SetVerifiedReceiver(TokenCallback onTokenUpdated);
    static void SetErrorCallback(std::function<void(const std::string&)> errorCallback);

    static void EnqueueMainThreadAction(std::function<void()> action);
    // Runs and removes every queued action in order, under the queue's lock.
    static void DrainMainThreadActions();
    // The queue's lock, for an owner that drains it itself.
    static std::recursive_mutex& MainThreadActionsLock();

    static bool Initialized();
    static std::shared_ptr<const ClientSettings> Settings();

    // The wait behind the time-outs; tests shorten it. Null restores real seconds.
    static void SetTimeOutDelay(std::function<PoolTask<>(int seconds)> delay);
    // Back to the uninitialised state with no adapter, no callback and an empty queue.
    static void ResetForTests();

private:
    static void CheckInitializedOrThrow();
    static void ReportError(const char* prefix, const std::exception& error);
    static void ReportError(const char* prefix, std::exception_ptr error);
    static std::shared_ptr<IRadarPlatformAdapter> Adapter();
    template <class T>
    static PoolTask<T> DefaultOnTimeOut(int seconds, T value);
    static PoolTask<> Delay(int seconds);
};

} // namespace RadarSDK
