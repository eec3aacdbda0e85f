/*
 * Loads the settings asset into one shared static reference, hands the chosen publishable key to
 * the Radar facade, and turns the facade's callback and pool-task answers into tasks the caller
 * can wait on. Until Initialize has loaded the asset, the settings getters answer with fixed
 * defaults. A test key stored in PlayerPrefs takes precedence over the asset's test key. The input
 * box edits that stored key, and ReInitialize has to run afterwards before the facade receives the
 * change.
 */
#include "location/RadarSDKManager.h"

#include "engine/BuildInfo.h"
#include "engine/Debug.h"
#include "engine/LocationService.h"
#include "engine/PlayerPrefs.h"
#include "location/LogManager.h"
#include "location/Radar.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"

namespace RadarSDK {
// A null reference becomes JSON null, which from_json turns back into a null reference, so "no
// metadata" survives a round trip.
void to_json(nlohmann::json& json, const Engine::Ref<MetadataContainer>& metadata) {
    json = metadata ? metadata->ToJson() : nlohmann::json(nullptr);
}
void from_json(const nlohmann::json& json, Engine::Ref<MetadataContainer>& metadata) {
    if (json.is_null()) {
        metadata = {};
        return;
    }
    if (!json.is_object()) throw System::ArgumentException("The metadata is not an object.");
    // The new object is filled before it is assigned, so a throw while reading leaves the caller's
    // reference as it was.
    auto created = Engine::ScriptableObject::CreateInstance<MetadataContainer>();
    created->FromJsonOverwrite(json);
    metadata = created;
}
} // namespace RadarSDK

namespace RadarSDKBridge {

using RadarSDK::LogManager;
using RadarSDK::LogType;
using RadarSDK::Radar;
using System::Threading::Tasks::PoolTask;
using System::Threading::Tasks::Task;
using System::Threading::Tasks::TaskCompletionSource;

// The fallback covers a missing asset only: a loaded asset with an empty userId yields the empty
// string.
std::string RadarSDKManager::UserId() { return radarSettings ? radarSettings->userId : TEMP_UNIQUE_USER_ID; }
bool RadarSDKManager::AddUserIdExtension() { return radarSettings ? radarSettings->addUserIdExtension : true; }
bool RadarSDKManager::IsDebuggingEnabled() { return radarSettings ? radarSettings->enableDebugging : true; }
Engine::Ref<RadarSDK::MetadataContainer> RadarSDKManager::Metadata() {
    return radarSettings ? radarSettings->metadata : Engine::Ref<RadarSDK::MetadataContainer>();
}
int RadarSDKManager::TrackingInterval() { return radarSettings ? radarSettings->trackingInterval : 60; }
bool RadarSDKManager::UseBeacons() { return radarSettings ? radarSettings->useBeacons : true; }
std::string RadarSDKManager::OriginalTestPublishableKey() {
    return radarSettings ? radarSettings->testPublishableKey : std::string();
}
std::string RadarSDKManager::TestPublishableKey() {
    // The presence of the entry decides, not its content, so a stored empty string still wins over
    // the asset's key.
    if (Engine::PlayerPrefs::HasKey(OverrideKey)) return Engine::PlayerPrefs::GetString(OverrideKey);
    return OriginalTestPublishableKey();
}
std::string RadarSDKManager::LivePublishableKey() {
    return radarSettings ? radarSettings->livePublishableKey : std::string();
}
bool RadarSDKManager::Initialized() { return Radar::Initialized(); }

void RadarSDKManager::Initialize() {
    // Has to come first, because the debugging flag and both keys below are read through
    // radarSettings.
    radarSettings = Engine::Resources::Load<RadarSettingsData>(SettingsPath);
    if (auto* logger = LogManager::Instance()) logger->SetLogConsole(IsDebuggingEnabled());
    // Registered before Radar::Initialize, so that an error reported during start-up already has a
    // handler.
    RadarErrorHandler::InitializeErrorHandling();
    // A release build never takes the test key, nor a fallback of any kind.
    const std::string key = Engine::BuildInfo::isDevelopmentBuild() ? TestPublishableKey() : LivePublishableKey();
    Engine::Debug::Log("Initialize Radar SDK");
    Radar::Initialize(key, true);
}

PoolTask<> RadarSDKManager::InitializeAsync() {
    return PoolTask<>::Run([] {});
}

// Only the stored value changes here; the running SDK keeps its key until Radar::Initialize is
// called again.
void RadarSDKManager::SaveOverrideTestPublishableKey(const std::string& newKey) {
    Engine::PlayerPrefs::SetString(OverrideKey, newKey);
    Engine::PlayerPrefs::Save();
}

Task<std::optional<RadarSDK::Location>> RadarSDKManager::GetLocationTask() {
    TaskCompletionSource<std::optional<RadarSDK::Location>> source;
    // The lambda holds its own copy of the source, which shares its state with the task returned
    // below and keeps it alive until the answer comes.
    Radar::GetLocation([source](const RadarSDK::Location& location) mutable {
        // Empty coordinates mean failure. The task then completes with an empty optional instead
        // of faulting, so callers must test the value.
        if (!location.coordinates.empty()) {
            source.TrySetResult(std::optional<RadarSDK::Location>(location));
            LogManager::Write(System::String::Format("Location received: Latitude = {0}, Longitude = {1}",
                                                     location.latitude(), location.longitude()),
                              LogType::Warning);
        } else {
            source.TrySetResult(std::optional<RadarSDK::Location>());
            LogManager::Write("Failed to get location", LogType::Error);
        }
    });
    return source.Task();
}

Task<std::optional<RadarSDK::RadarResult>> RadarSDKManager::GetVerifiedLocationTokenAsync() {
    TaskCompletionSource<std::optional<RadarSDK::RadarResult>> source;
    auto task = Radar::GetVerifiedLocationToken();
    if (!task) {
        // The failure travels through the returned task and is not thrown at the call, so a caller
        // handles it in the same place as a failed request.
        source.TrySetException(System::NullReferenceException());
        return source.Task();
    }
    (void)task.ContinueWith([source, task](PoolTask<RadarSDK::RadarResult>) mutable {
        // Result() rethrows the pool task's failure. Without the catch the exception would stay in
        // the continuation and the returned task would never complete.
        try {
            source.TrySetResult(std::optional<RadarSDK::RadarResult>(task.Result()));
        } catch (...) {
            source.TrySetException(std::current_exception());
        }
    });
    return source.Task();
}

void RadarErrorHandler::InitializeErrorHandling() { Radar::SetErrorCallback(&RadarErrorHandler::HandleError); }

void RadarErrorHandler::HandleError(const std::string& errorMessage) {
    LogManager::Write("Error: " + errorMessage, LogType::Error);
}

void PermissionAccess::Initialize() { Engine::LocationService::Start(); }

void TestPublishableKeyInputBox::UpdateText() {
    // Start calls this, so an unassigned field is passed over quietly, whereas SaveKey throws for
    // it.
    if (keyInputField) keyInputField->SetText(RadarSDKManager::TestPublishableKey());
}

void TestPublishableKeyInputBox::SaveKey() {
    if (!keyInputField) throw System::NullReferenceException();
    RadarSDKManager::SaveOverrideTestPublishableKey(keyInputField->text());
    LogManager::Write("Override TestPublishableKey saved", LogType::Log);
}

void TestPublishableKeyInputBox::ReInitialize() {
    // Chooses the key as RadarSDKManager::Initialize does, but keeps the settings already loaded
    // and does not register the error handler again.
    const std::string key = Engine::BuildInfo::isDevelopmentBuild() ? RadarSDKManager::TestPublishableKey()
                                                                    : RadarSDKManager::LivePublishableKey();
    Radar::Initialize(key, true);
}

void TestPublishableKeyInputBox::ResetToDefault() {
    // Stores the asset's key as the override and does not remove the entry, so TestPublishableKey
    // goes on reading PlayerPrefs. UpdateText comes second because it shows the value just stored.
    RadarSDKManager::SaveOverrideTestPublishableKey(RadarSDKManager::OriginalTestPublishableKey());
    UpdateText();
}

} // namespace RadarSDKBridge
