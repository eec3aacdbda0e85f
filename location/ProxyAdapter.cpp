/*
 * Answers with canned data, without a device. What callers set is kept in a Shared block under its
 * mutex. Work on pool threads holds that block and not the adapter, so it can finish after the
 * adapter is destroyed.
 */
#include "location/ProxyAdapter.h"

#include <chrono>
#include <thread>

#include "engine/Debug.h"
#include "runtime/DateTime.h"

namespace RadarSDK::ProxyPlatform {

using System::Threading::Tasks::PoolTask;

void ProxyAdapter::Initialize(const std::string&) { Engine::Debug::Log("Radar Proxy Adapter Initialized"); }

void ProxyAdapter::SetUserID(const std::string& userId) {
    std::lock_guard lock(_shared->mutex);
    _shared->mockUserId = userId;
}

std::optional<std::string> ProxyAdapter::GetUserID() { return UserId(*_shared); }

// Static, so that pool tasks can call it with only the Shared block; the returned copy is made
// under the lock.
std::string ProxyAdapter::UserId(Shared& shared) {
    std::lock_guard lock(shared.mutex);
    return shared.mockUserId;
}

void ProxyAdapter::SetMetadata(Engine::Ref<MetadataContainer> metadata) {
    std::lock_guard lock(_shared->mutex);
    _shared->mockMetadata = std::move(metadata);
}

Engine::Ref<MetadataContainer> ProxyAdapter::Metadata() const {
    std::lock_guard lock(_shared->mutex);
    return _shared->mockMetadata;
}

Location ProxyAdapter::MockLocation(std::pair<float, float> xy) {
    Location location;
    location.coordinates = {static_cast<double>(xy.first), static_cast<double>(xy.second)};
    return location;
}

VerifiedLocationData ProxyAdapter::MockData(std::pair<float, float> xy, std::string id) {
    VerifiedLocationData data;
    data.SetLocation(MockLocation(xy));
    data.user._id = std::move(id);
    data.user.fraud.bypassed = true;
    return data;
}

// Runs the callback on the caller's thread, before returning.
void ProxyAdapter::GetLocation(LocationCallback callback) {
    if (callback) callback(MockLocation(_mockLocation));
}

PoolTask<RadarResult> ProxyAdapter::TrackVerifiedAsync(bool) {
    // Uses a fixed ID, whatever SetUserID stored; StartTrackingVerifiedAsync reports the stored
    // one.
    return PoolTask<>::FromResult(RadarResult{RadarStatus::SUCCESS, MockData(_mockLocation, "proxy_id")});
}

PoolTask<RadarResult> ProxyAdapter::StartTrackingVerifiedAsync(int, bool) {
    return PoolTask<>::FromResult(RadarResult{RadarStatus::SUCCESS, MockData(_mockLocation, UserId(*_shared))});
}

PoolTask<RadarResult> ProxyAdapter::StopTrackingAsync() {
    return PoolTask<>::FromResult(RadarResult{RadarStatus::SUCCESS, std::nullopt});
}

PoolTask<RadarResult> ProxyAdapter::GetVerifiedLocationTokenAsync() {
    // Blocks a pool thread for the second, as the mock always has.
    return PoolTask<>::Run([shared = _shared, xy = _mockLocation] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // The ID is read after the sleep, so a SetUserID during that second shows in the result;
        // the position was copied at the call.
        return RadarResult{RadarStatus::SUCCESS, MockData(xy, UserId(*shared))};
    });
}

// Takes the pointer by value: the coroutine keeps its own copy, which holds the block alive across
// the delay.
PoolTask<> ProxyAdapter::PushMockToken(std::shared_ptr<Shared> shared) {
    co_await PoolTask<>::Delay(2000);
    RadarVerifiedLocationToken token;
    token.SetPassed(true);
    token.SetToken(MockToken);
    const auto now = System::DateTime::UtcNow();
    // Ticks are 100 ns, so dividing by 10'000 gives milliseconds, and 60'000 more matches the 60
    // seconds below. 20'000'000 ticks after the epoch give 2'000 + 60'000 = 62'000.
    token.SetExpiresAt((now.Ticks() - System::DateTime::UnixEpochTicks) / 10'000 + 60'000);
    token.SetExpiresIn(60);
    std::shared_ptr<TokenCallback> callback;
    {
        std::lock_guard lock(shared->mutex);
        // Copied under the lock and called after its release, so the callback may itself call
        // SetVerifiedReceiver without deadlock. The copy is made after the delay: two
        // registrations within two seconds give two pushes, both to the newer callback.
        callback = shared->onTokenUpdatedCallback;
    }
    if (callback && *callback) (*callback)(token);
}

void ProxyAdapter::SetVerifiedReceiver(TokenCallback callback) {
    {
        std::lock_guard lock(_shared->mutex);
        _shared->onTokenUpdatedCallback = std::make_shared<TokenCallback>(std::move(callback));
    }
    // A failure inside the push ends its task; nobody observes it.
    (void)PoolTask<>::Run([shared = _shared] { return PushMockToken(shared); });
}

} // namespace RadarSDK::ProxyPlatform
