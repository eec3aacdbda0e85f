/*
 * Declares the adapter and the proxies it hands to Java. The adapter holds one Java object, set by
 * Initialize and copied out under a mutex when needed. Each proxy names its Java interface in its
 * constructor, takes that interface's calls in Invoke, and passes the converted answer to a
 * callback or task source of its own. No proxy refers to the adapter, so an answer can still be
 * delivered after the adapter is gone.
 */
#pragma once
// The adapter over the vendor's Android SDK, reached through the engine's Java bridge. The
// SDK answers through interface proxies, on its own threads.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/Java.h"
#include "location/RadarTypes.h"

namespace RadarSDK::Android {

class AndroidAdapter : public IRadarPlatformAdapter {
public:
    static constexpr const char* RadarClass = "io.radar.sdk.Radar";

    void Initialize(const std::string& publishableKey) override;
    void SetUserID(const std::string& userId) override;
    std::optional<std::string> GetUserID() override;
    void SetMetadata(Engine::Ref<MetadataContainer> metadata) override;
    void SetVerifiedReceiver(TokenCallback callback) override;
    void GetLocation(LocationCallback callback) override;
    System::Threading::Tasks::PoolTask<RadarResult> GetVerifiedLocationTokenAsync() override;
    System::Threading::Tasks::PoolTask<RadarResult> TrackVerifiedAsync(bool beacons) override;
    System::Threading::Tasks::PoolTask<RadarResult> StartTrackingVerifiedAsync(int interval, bool beacons) override;
    System::Threading::Tasks::PoolTask<RadarResult> StopTrackingAsync() override;

private:
    // NullReferenceException while unset, as a call on a null Java object.
    std::shared_ptr<Engine::Java::JavaObject> Radar() const;

    // Guards _radar alone; mutable so that the const Radar() can lock it.
    mutable std::mutex _mutex;
    // Null until Initialize has run to its end.
    std::shared_ptr<Engine::Java::JavaObject> _radar;
};

class RadarLocationCallbackProxy : public Engine::Java::JavaProxy {
public:
    explicit RadarLocationCallbackProxy(LocationCallback callback);
    Engine::Java::JavaValue Invoke(const std::string& method, std::vector<Engine::Java::JavaValue> args) override;

private:
    // May be empty; Invoke tests it before the call.
    LocationCallback _callback;
};

// Calls back even when the token is missing or unreadable, unlike RadarLocationCallbackProxy,
// which stays silent without a location.
class RadarVerifiedLocationCallbackProxy : public Engine::Java::JavaProxy {
public:
    using Callback = std::function<void(RadarStatus, std::optional<VerifiedLocationData>)>;
    explicit RadarVerifiedLocationCallbackProxy(Callback callback);
    Engine::Java::JavaValue Invoke(const std::string& method, std::vector<Engine::Java::JavaValue> args) override;

private:
    Callback _callback;
};

// Serves one request: its source completes once, so each TrackVerifiedAsync call makes a new
// handler.
class AndroidTrackVerifiedHandler : public Engine::Java::JavaProxy {
public:
    AndroidTrackVerifiedHandler();
    System::Threading::Tasks::PoolTask<RadarResult> CompletionTask() const { return _source.Task(); }
    Engine::Java::JavaValue Invoke(const std::string& method, std::vector<Engine::Java::JavaValue> args) override;

private:
    System::Threading::Tasks::PoolTaskCompletionSource<RadarResult> _source;
};

// Carries a callback and not a task source, because token updates can arrive repeatedly.
class CustomVerifiedReceiverCallback : public Engine::Java::JavaProxy {
public:
    explicit CustomVerifiedReceiverCallback(TokenCallback callback);
    Engine::Java::JavaValue Invoke(const std::string& method, std::vector<Engine::Java::JavaValue> args) override;

private:
    TokenCallback _callback;
};

} // namespace RadarSDK::Android
