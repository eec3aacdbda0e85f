#pragma once
// Sets the location facade up from the settings asset "Settings/RadarSettings" and asks for
// a location or a verified token as player-loop tasks. The publishable keys live only in
// that asset (and, for the test key, a tester's stored override); none is built in, and
// none is ever logged.

#include <optional>
#include <string>

#include "engine/Component.h"
#include "engine/Resources.h"
#include "engine/UIControls.h"
#include "location/RadarTypes.h"
#include "runtime/Task.h"

namespace RadarSDK {
// The settings asset holds its metadata object inline: a JSON object, or null for none.
void to_json(nlohmann::json& json, const Engine::Ref<MetadataContainer>& metadata);
void from_json(const nlohmann::json& json, Engine::Ref<MetadataContainer>& metadata);
} // namespace RadarSDK

namespace RadarSDKBridge {

class RadarSettingsData : public Engine::ScriptableObject {
public:
    std::string userId = "DefaultUserId";
    std::string testPublishableKey;
    std::string livePublishableKey;
    bool addUserIdExtension = true;
    bool enableDebugging = true;
    bool useBeacons = true;
    std::int32_t trackingInterval = 60;
    Engine::Ref<RadarSDK::MetadataContainer> metadata;
    MR_SETTINGS_FIELDS(RadarSettingsData, userId, testPublishableKey, livePublishableKey, addUserIdExtension,
                       enableDebugging, useBeacons, trackingInterval, metadata)
};

class RadarSDKManager {
public:
    static constexpr const char* TEMP_UNIQUE_USER_ID = "TEST_uniqueUserId_001";
    static constexpr const char* OverrideKey = "OverrideTestPublishableKey";
    static constexpr const char* SettingsPath = "Settings/RadarSettings";

    static std::string UserId();
    static bool AddUserIdExtension();
    static bool IsDebuggingEnabled();
    static Engine::Ref<RadarSDK::MetadataContainer> Metadata();
    static int TrackingInterval();
    static bool UseBeacons();
    // The asset's keys; empty without an asset or with an empty field.
    static std::string OriginalTestPublishableKey();
    static std::string TestPublishableKey();
    static std::string LivePublishableKey();
    static bool Initialized();

    static void Initialize();
    static System::Threading::Tasks::PoolTask<> InitializeAsync();
    static void SaveOverrideTestPublishableKey(const std::string& newKey);
    // No time-out: a request the facade or the SDK drops leaves the task pending.
    static System::Threading::Tasks::Task<std::optional<RadarSDK::Location>> GetLocationTask();
    // Faults with the facade's failure when it gave no task.
    static System::Threading::Tasks::Task<std::optional<RadarSDK::RadarResult>> GetVerifiedLocationTokenAsync();

    static Engine::Ref<RadarSettingsData> Settings() { return radarSettings; }
    static void ResetForTests() { radarSettings = {}; }

private:
    static inline Engine::Ref<RadarSettingsData> radarSettings;
};

class RadarErrorHandler {
public:
    static void InitializeErrorHandling();
    static void HandleError(const std::string& errorMessage);
};

class PermissionAccess {
public:
    static void Initialize();
};

class TestPublishableKeyInputBox : public Engine::MonoBehaviour {
public:
    TestPublishableKeyInputBox() = default;
    TestPublishableKeyInputBox(const TestPublishableKeyInputBox&) = default;

    void UpdateText();
    void SaveKey();
    void ReInitialize();
    void ResetToDefault();

    Engine::Ref<Engine::UI::InputField> keyInputField;

protected:
    void Start() override { UpdateText(); }
};

} // namespace RadarSDKBridge
