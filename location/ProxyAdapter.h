#pragma once
// An adapter without any SDK: fixed answers with SUCCESS, at once or after a short delay.
// Nothing selects it; a caller may install it where it needs answers without a device.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "location/RadarTypes.h"

namespace RadarSDK::ProxyPlatform {

class ProxyAdapter : public IRadarPlatformAdapter {
public:
    static constexpr const char* MockToken = "proxy_mock_token";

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

    Engine::Ref<MetadataContainer> Metadata() const;

private:
    struct Shared;
    static Location MockLocation(std::pair<float, float> xy);
    static VerifiedLocationData MockData(std::pair<float, float> xy, std::string id);
    static std::string UserId(Shared& shared);
    static System::Threading::Tasks::PoolTask<> PushMockToken(std::shared_ptr<Shared> shared);

    std::pair<float, float> _mockLocation{40.7128f, -74.006f};
    // Read on pool threads, which may outlive the adapter: shared with them, under a lock.
    struct Shared {
        std::mutex mutex;
        std::string mockUserId = "proxy_user_id";
        Engine::Ref<MetadataContainer> mockMetadata;
        std::shared_ptr<TokenCallback> onTokenUpdatedCallback;
    };
    std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
};

} // namespace RadarSDK::ProxyPlatform
