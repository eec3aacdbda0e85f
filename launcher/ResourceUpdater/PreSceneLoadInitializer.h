#pragma once
// The launcher: the first scene's component that runs one pass of the update road on its
// first frame, and another each time UpdateAndRun is called (the retry panel's action).
//
// Remote road: reachability, "appInfo.json", the release-channel probe, the build record,
// the version check, the catalogue update, the download, the package configuration, the
// metadata and the three assemblies; local road (the host asked to skip hot update): the
// built-in catalogue only. A pass that succeeds loads "BootsTrap" additively and makes it
// active. A pass that fails ends on the retry panel (after 2 s of game time) or, when the
// application versions differ, on the update-application panel.
//
// Any failure to find or load a metadata file or an assembly fails the pass: code runs
// only when all of it loaded, each library after its signature and ABI tag passed. A call
// of UpdateAndRun while a pass runs is ignored.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Content/ContentSystem.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "launcher/LurnBuilder/Records.h"
#include "launcher/ResourceUpdater/HotUpdateBridgeHandle.h"
#include "launcher/ResourceUpdater/Slider.h"
#include "runtime/Task.h"

namespace ResourceUpdater {

class PreSceneLoadInitializer : public Engine::MonoBehaviour {
public:
    using AppInfo = FrameworkRoot::Plugins::LurnBuilder::Runtime::AppInfo;
    template <class T = void>
    using Task = System::Threading::Tasks::Task<T>;
    using LocationsHandle = Engine::OpHandle<std::vector<Engine::LocationPtr>>;

    static constexpr const char* RemoteKey = "Remote";
    static constexpr const char* StrippedAOTDllLabel = "StrippedAOTDll";
    static constexpr const char* HotUpdateDllLabel = "HotUpdateDll";
    static constexpr const char* BootstrapScene = "BootsTrap";
    static inline const std::vector<std::string> AssemblyKeys{
        "Assets/HotUpdateDlls/HotUpdateDll/Config.dll.bytes",
        "Assets/HotUpdateDlls/HotUpdateDll/Proto.dll.bytes",
        "Assets/HotUpdateDlls/HotUpdateDll/ProjectRuntime.dll.bytes",
    };

    // Set in the scene.
    Engine::Ref<Engine::Text> statusText;
    Engine::Ref<Slider> progressSlider;
    Engine::Ref<Engine::GameObject> loadingPanel;
    Engine::Ref<Engine::GameObject> retryPanel;
    Engine::Ref<Engine::GameObject> updateAppPanel;
    Engine::Ref<Engine::GameObject> eventSystemObj;

    // Starts a pass and returns at once; ignored while a pass runs.
    void UpdateAndRun();
    // Opens the application record's store link and quits (the update panel's action).
    void Exit();

    float progress() const noexcept { return _progress; }
    bool isInPreTest() const noexcept { return _isInPreTest; }
    bool passRunning() const noexcept { return _passRunning; }
    const Engine::Ref<HotUpdateBridgeHandle>& hotUpdateBridge() const noexcept { return _hotUpdateBridge; }

    // The road's steps that use no state of the component.
    static Task<> InitAddressableCatalog(std::optional<std::string> catalogUrl);
    static Task<std::optional<std::vector<std::string>>> CheckForCatalogUpdatesAsync();
    static Task<std::vector<std::string>> UpdateCatalogsAsync(std::vector<std::string> ids);
    static Task<std::int64_t> GetDownloadInfoAsync();

    // The pre-test rewrite of an address: http and https addresses without "PreTest" get
    // "AndroidPreTest" for every "Android"; anything else stays as it is.
    static bool PreTestRewrite(std::string& url);

    std::unique_ptr<Engine::Component> Clone() const override { return std::make_unique<PreSceneLoadInitializer>(*this); }

protected:
    void Start() override;
    void Update() override;

private:
    Engine::Ref<PreSceneLoadInitializer> Self() { return Engine::Ref<PreSceneLoadInitializer>(this); }

    Task<> RunPass(bool skipHotUpdate);
    Task<> UpdateRemoteCatalogAssetsAndEnterGame();
    Task<> UpdateCurrentCatalogAssetsAndEnterGame();
    Task<bool> UpdateRemoteCatalogAssets();
    Task<bool> UpdateCurrentCatalogAssets();
    Task<bool> FailPass(std::exception_ptr error);
    Task<void> LoadCode();
    // The dependencies when any are left to download, then the package settings.
    Task<void> DownloadDependenciesAndConfig();
    Task<std::shared_ptr<AppInfo>> LoadStreamingAppInfoAsync();
    Task<> DownloadDependenciesAsync();
    void UpdateDownloadProgressUI(const Engine::DownloadStatus& status);
    Task<float> LoadMetadataForAOTAssemblies();
    Task<float> OnStrippedAOTDllLoaded(LocationsHandle operation);
    Task<float> LoadHotUpdateAssemblies();
    Task<float> OnHotUpdateDllLoaded(LocationsHandle operation);
    Task<float> LoadAllBytesFiles(std::vector<std::string> keys, bool isMetadata);
    Task<> EnterBoostrap();
    Task<> ExitAsync();
    void PreTestFix(AppInfo& record);
    void SetStatus(const char* text);
    void SetPanel(Engine::Ref<Engine::GameObject>& panel, bool active);

    Engine::Ref<HotUpdateBridgeHandle> _hotUpdateBridge;
    bool _bridgeInited = false;
    float _progress = 0;
    bool _isInPreTest = false;
    bool _passRunning = false;
    std::shared_ptr<AppInfo> _appInfo;
};

} // namespace ResourceUpdater
