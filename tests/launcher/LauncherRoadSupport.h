#pragma once
// The launcher road against a real content tree: content_build packs a small source folder
// (the package record, metadata, the three signed stand-in assemblies and "BootsTrap"),
// content_server serves the remote tree on loopback under "Android/" and "AndroidPreTest/",
// and the first scene is built in code. The data root lies under a folder named "Android",
// so that a rewrite of local paths would break the built-in content.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

#include "ContentBuild.h"
#include "ContentServer.h"
#include "diagnostics/Log/LogConsole.h"
#include "engine/Application.h"
#include "engine/Content/ContentSystem.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/HostMessages.h"
#include "engine/HotUpdate/CodeLoader.h"
#include "engine/Player.h"
#include "engine/PlayerPrefs.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/WebRequest.h"
#include "launcher/PackageConfig/PackageConfigUtil.h"
#include "launcher/ResourceUpdater/PreSceneLoadInitializer.h"
#include "tests/support/LogCapture.h"

namespace LauncherRoadTests {

namespace fs = std::filesystem;
using ResourceUpdater::PreSceneLoadInitializer;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixture libraries by content key.
inline const std::map<std::string, std::string>& AssemblyFiles() {
    static const std::map<std::string, std::string> files{
        {PreSceneLoadInitializer::AssemblyKeys[0], "LauncherFixtureConfig"},
        {PreSceneLoadInitializer::AssemblyKeys[1], "LauncherFixtureProto"},
        {PreSceneLoadInitializer::AssemblyKeys[2], "LauncherFixtureProjectRuntime"},
    };
    return files;
}

// Runs a call in its Start: made after the launcher, it runs after the launcher's Start
// and before the launcher's first Update, which is where the host's early message lands.
class StartHook : public Engine::MonoBehaviour {
public:
    std::function<void()> call;
    std::unique_ptr<Engine::Component> Clone() const override { return std::make_unique<StartHook>(*this); }

protected:
    void Start() override {
        if (call) call();
    }
};

struct ContentOptions {
    bool codeRemote = true;          // metadata, code and "BootsTrap" in a remote bundle
    bool withNonBytesLocation = true;
};

class LauncherRoadFixture : public ::testing::Test {
public:
    void SetUp() override {
        static int counter = 0;
        base = fs::temp_directory_path() / ("mr-launcher-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(base);
        previousRoot = Engine::Application::DataRoot();
        Engine::Application::SetDataRoot((base / "Android" / "data").string());
        Reset();
        Engine::Application::SetPlatform(Engine::RuntimePlatform::Android);
        Engine::Application::SetInternetReachability(Engine::NetworkReachability::ReachableViaLocalAreaNetwork);
        // The build's trusted key, as the player's settings carry it.
        fs::path settings = fs::path(Engine::Resources::ResourcesPath()) / "Settings" / "HotUpdateSettings.asset";
        fs::create_directories(settings.parent_path());
        fs::copy_file(MR_HOT_UPDATE_SETTINGS, settings, fs::copy_options::overwrite_existing);
        Engine::Resources::Reset();
    }

    void TearDown() override {
        Reset();
        if (server) server->Stop();
        server.reset();
        Engine::Application::Reset();
        Engine::Application::SetDataRoot(previousRoot);
        Engine::Resources::Reset();
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    static void Reset() {
        Engine::ContentSystem::ResetForTests();
        Engine::WebRequest::ResetForTests();
        Engine::Player::ResetForTests();
        Engine::HotUpdate::ResetSupplementaryMetadataForTests();
        ModuleRuntime::PackageConfig::PackageConfigUtil::ResetForTests();
        ModuleRuntime::MonoSingleton<ModuleRuntime::Log::LogConsole>::ResetForTests();
    }

    void WriteSource(const std::string& file, const std::string& bytes) {
        fs::create_directories((base / "source" / file).parent_path());
        std::ofstream(base / "source" / file, std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string Manifest(const ContentOptions& o) const {
        const std::string remote = o.codeRemote ? "true" : "false";
        std::string code = R"({"file": "meta/mscorlib.dll.bytes", "keys": ["Assets/HotUpdateDlls/StrippedAOTDll/mscorlib.dll.bytes"], "labels": ["StrippedAOTDll", "Remote"]},
            {"file": "meta/System.dll.bytes", "keys": ["Assets/HotUpdateDlls/StrippedAOTDll/System.dll.bytes"], "labels": ["StrippedAOTDll", "Remote"]})";
        if (o.withNonBytesLocation)
            code += R"(, {"file": "meta/notes.txt", "keys": ["Assets/HotUpdateDlls/StrippedAOTDll/notes.txt"], "labels": ["StrippedAOTDll", "Remote"]})";
        for (const auto& [key, target] : AssemblyFiles())
            code += R"(, {"file": "code/)" + target + R"(.so", "keys": [")" + key + R"("], "labels": ["HotUpdateDll", "Remote"]})";
        code += R"(, {"file": "BootsTrap.json", "keys": ["BootsTrap"], "labels": ["Remote"], "provider": "Scene"})";
        return R"({"id": "main", "remoteCatalogue": "catalogue_main", "bundles": [
            {"id": "base", "remote": false, "assets": [
              {"file": "Android.json", "keys": ["Assets/PackageInfo/Android.json"]}]},
            {"id": "code", "remote": )" + remote + R"(, "assets": [)" + code + R"(]}]})";
    }

    // Packs the content, serves it and writes "appInfo.json".
    void Prepare(const ContentOptions& options = {}) {
        WriteSource("Android.json", R"({"appVersion": "1.0.0", "resVersion": "7", "platformType": "Android",
            "bucket": "dev-bucket", "remoteAssetPath": "https://cdn.example/Android", "useLogConsole": false})");
        WriteSource("meta/mscorlib.dll.bytes", "MRAOTMD1 mscorlib");
        WriteSource("meta/System.dll.bytes", "MRAOTMD1 System");
        WriteSource("meta/notes.txt", "not metadata");
        for (const auto& [key, target] : AssemblyFiles()) {
            (void)key;
            fs::path lib = fs::path(MR_HOT_UPDATE_FIXTURE_DIR) / (target + ".so");
            WriteSource("code/" + target + ".so", ReadFile(lib));
            signatures[key] = ReadFile(lib.string() + ".sig");
        }
        WriteSource("BootsTrap.json", bootstrapScene);
        std::ofstream(base / "manifest.json", std::ios::trunc) << Manifest(options);
        ContentBuild::Build(base / "manifest.json", base / "source", base / "out");
        fs::path streaming = Engine::Application::streamingAssetsPath();
        fs::create_directories(streaming);
        fs::copy(base / "out" / "streaming", streaming, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const char* channel : {"Android", "AndroidPreTest"}) {
            fs::create_directories(base / "serve" / channel / "Publish");
            fs::copy(base / "out" / "remote", base / "serve" / channel, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            std::ofstream(base / "serve" / channel / "Publish" / "buildInfo.json")
                << R"({"appVersion": "1.0.0", "resVersion": "7", "platformType": "Android"})";
        }
        std::ofstream(base / "serve" / "Android" / "Publish" / "1.0.0_7.json") << "signed";
        server = std::make_unique<ContentServer::Server>(base / "serve");
        server->Start();
        WriteAppInfo();
        InstallSignatures();
    }

    void WriteAppInfo(const std::string& appVersion = "1.0.0") {
        const std::string root = server->BaseUrl() + "/Android";
        WriteAppInfoText(R"({"appVersion": ")" + appVersion + R"(", "platformType": "Android",
            "playUrl": "https://store.example/app", "useLogConsole": true,
            "remoteBuildInfoPath": ")" + root + R"(/Publish/buildInfo.json",
            "remoteVersionSignPath": ")" + root + R"(/Publish/1.0.0_7.json",
            "catalogUrl": ")" + root + R"(/catalogue_main.json"})");
    }
    void WriteAppInfoText(const std::string& text) {
        std::ofstream(fs::path(Engine::Application::streamingAssetsPath()) / "appInfo.json", std::ios::trunc) << text;
    }

    // The signature each assembly's location carries, handed over with the asset.
    void InstallSignatures() {
        auto sigs = signatures;
        Engine::ContentSystem::RegisterProvider(
            Engine::ContentSystem::TextAssetProviderId, [sigs](const Engine::ProvideRequest& request) {
                auto asset = Engine::Object::Create<Engine::TextAsset>(request.location->PrimaryKey(), std::string(request.bytes));
                if (auto it = sigs.find(request.location->PrimaryKey()); it != sigs.end()) asset->SetSignature(it->second);
                return Engine::Ref<Engine::Object>(asset);
            });
    }

    // The first scene: the launcher and its screen.
    void BuildFirstScene() {
        auto screen = Engine::GameObject::Create("LauncherScreen");
        statusObject = Engine::GameObject::Create("Status");
        status = statusObject->AddComponent<Engine::Text>();
        status->SetText(std::string("Loading"));
        auto sliderObject = Engine::GameObject::Create("Progress");
        slider = sliderObject->AddComponent<ResourceUpdater::Slider>();
        slider->SetRange(0, 3);
        loading = Engine::GameObject::Create("LoadingPanel");
        retry = Engine::GameObject::Create("RetryPanel");
        retry->SetActive(false);
        updateApp = Engine::GameObject::Create("UpdateAppPanel");
        updateApp->SetActive(false);
        eventSystem = Engine::GameObject::Create("EventSystem");
        launcher = screen->AddComponent<PreSceneLoadInitializer>();
        launcher->statusText = status;
        launcher->progressSlider = slider;
        launcher->loadingPanel = loading;
        launcher->retryPanel = retry;
        launcher->updateAppPanel = updateApp;
        launcher->eventSystemObj = eventSystem;
    }

    // Frames until `done` (or a wall-clock deadline); false on the deadline.
    static bool RunUntil(const std::function<bool()>& done, double seconds = 30) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Engine::Player::Step();
        }
        return true;
    }

    static bool InBootstrap() { return Engine::SceneManager::GetActiveScene().name() == "BootsTrap"; }
    bool RetryShown() const { return retry->activeSelf(); }
    bool Ended() const { return InBootstrap() || RetryShown() || updateApp->activeSelf(); }

    static int Count(const TestSupport::LogCapture& log, const std::string& part) {
        int n = 0;
        for (const auto& line : log.Lines())
            if (line.find(part) != std::string::npos) ++n;
        return n;
    }
    std::size_t Requests(const std::string& part) const {
        std::size_t n = 0;
        for (const auto& line : server->RequestLog())
            if (line.find(part) != std::string::npos) ++n;
        return n;
    }

    std::string bootstrapScene =
        R"({"name": "BootsTrap", "objects": [{"name": "Bootstrap", "components": [{"type": "LauncherFixture.Bootstrap"}]}]})";
    fs::path base;
    std::string previousRoot;
    std::unique_ptr<ContentServer::Server> server;
    std::map<std::string, std::string> signatures;
    Engine::Ref<Engine::GameObject> statusObject, loading, retry, updateApp, eventSystem;
    Engine::Ref<Engine::Text> status;
    Engine::Ref<ResourceUpdater::Slider> slider;
    Engine::Ref<PreSceneLoadInitializer> launcher;
};

} // namespace LauncherRoadTests
