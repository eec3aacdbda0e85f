#pragma once
// The test scene's component: one button per operation, labels for the results, and the one
// place that drains the facade's main-thread queue. SDK callbacks only queue work or leave a
// line for the next frame; labels are touched on the main thread alone.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/Coroutine.h"
#include "engine/Graphics.h"
#include "engine/Math.h"
#include "engine/UIControls.h"
#include "location/RadarSDKManager.h"
#include "location/RadarTypes.h"
#include "runtime/Stopwatch.h"
#include "runtime/PoolTask.h"
#include "runtime/Task.h"

namespace RadarSDKBridge {

// A pool task's end, seen on the main thread at the next Update (failures included).
System::Threading::Tasks::Task<void> OnMainThreadVoid(System::Threading::Tasks::PoolTask<> task);

class RadarExample : public Engine::MonoBehaviour {
public:
    template <class T>
    using Task = System::Threading::Tasks::Task<T>;

    RadarExample() = default;
    RadarExample(const RadarExample&) = default;

    // Read by DidUpdateToken on the SDK's threads.
    static inline std::atomic<RadarExample*> _instance{nullptr};

    Engine::Ref<Engine::Image> _setUserIdImage, _setMetadataImage, _trackVerifiedImage, _startTrackingImage,
        _stopTrackingImage, _getVerifiedLocationTokenImage, _getLocationImage;
    Engine::Ref<Engine::UI::Button> _setUserIdButton, _verifyTrackButton, _startTrackingButton, _stopTrackingButton,
        _setMetadataButton, _getVerifiedLocationTokenButton, _getLocationButton;
    Engine::Ref<Engine::Text> _statusText, _timeText, _userIdText, _onTokenUpdatedText, _metadataText, _locationText,
        _jsonText;
    std::vector<Engine::Color> _colors{Engine::Color::white()};
    std::string userId;
    Engine::Color _redColor{1, 0, 0, 1}, _orangeColor{1, 0.65f, 0, 1}, _greenColor{0, 1, 0, 1};
    bool requestBluetoothPermissions = false;

    int callbacksTotal() const;

    void RequestBluetoothPermissions();
    std::string SetUserIdButtonHandler() { return SetUserId(RadarSDKManager::TEMP_UNIQUE_USER_ID); }
    std::string SetUserId(std::string id);
    void SetMetadata(Engine::Ref<RadarSDK::MetadataContainer> metadata = {});
    Task<void> GetLocation();
    Task<void> TrackVerified();
    Task<void> StartTrackingVerified();
    Task<void> StopTracking();
    Task<void> GetVerifiedLocationToken();

    // Called on the SDK's thread.
    void OnTokenUpdated(const std::string& token);
    static void DidUpdateToken(const std::string& token);
    void EnqueueMainThreadAction(std::function<void()> action);

    void StartLoadingAnimation(Engine::Ref<Engine::Text> label, Engine::Coroutine& slot);
    void StopLoadingAnimation(Engine::Coroutine& slot);
    // What the editor does when the component's fields change.
    void OnValidate();

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    // Shared with the SDK's threads, which may call after the component is gone.
    struct TokenLine {
        std::mutex mutex;
        int callbacksTotal = 0;
        std::string text;
    };
    struct Operation {
        System::Diagnostics::Stopwatch watch;
    };
    static void NoteToken(TokenLine& line, const std::string& token);
    Operation Begin(const Engine::Ref<Engine::Image>& lamp);
    void End(Operation& op, const char* completed);
    static void SetText(const Engine::Ref<Engine::Text>& label, std::string text);
    static void SetColor(const Engine::Ref<Engine::Image>& lamp, const Engine::Color& color);

    std::shared_ptr<TokenLine> _tokenLine = std::make_shared<TokenLine>();
    std::string _onTokenUpdatedTempText;
    Engine::Coroutine _timeRoutine, _statusRoutine, _callbackRoutine;
    std::recursive_mutex _actionsMutex;  // re-entered: an action run by the drain may queue another
    std::deque<std::function<void()>> _actions;
};

} // namespace RadarSDKBridge

namespace RadarSDK {

// The smallest use of the facade, without UI.
class RadarUsageExample : public Engine::MonoBehaviour {
public:
    RadarUsageExample() = default;
    RadarUsageExample(const RadarUsageExample&) = default;

    void InitializeRadar();
    System::Threading::Tasks::Task<void> StartTrackingVerifiedAsync();
    System::Threading::Tasks::Task<void> StopTrackingAsync();
    void GetVerifiedLocationToken();
    System::Threading::Tasks::Task<void> GetVerifiedLocationTokenAsync();
    System::Threading::Tasks::Task<std::optional<Location>> GetLocation();
    bool SetUserId(const std::string& id);
    bool SetMetadata(Engine::Ref<MetadataContainer> metadata);
    void SetVerifiedReceiver();
    static void OnVerifiedLocationTokenReceived(const RadarVerifiedLocationToken& token);

protected:
    void Start() override { InitializeRadar(); }
};

} // namespace RadarSDK
