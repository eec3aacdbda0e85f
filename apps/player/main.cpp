// player: the application as a device runs it, headless. It boots the engine as Android,
// runs the early initialiser, builds the first scene (the launcher with its status text,
// progress slider, loading, retry and update-application panels and the event-system
// object) and runs frames until "BootsTrap" is the active scene or a panel shows.
//
//   player --data-root DIR [--skip-hot-update] [--offline] [--auto-retry N] [--frames N]
//          [--max-frames M]
//
//   --data-root DIR    the engine's data root: DIR/Data/StreamingAssets holds "appInfo.json"
//                      and the built-in content "aa/", DIR/Data/Resources/Settings/
//                      HotUpdateSettings.asset the trusted public key of the code signatures
//   --skip-hot-update  the host's P2U_SkipHotUpdate(1) to "BridgeMessageHandle", delivered
//                      right after the launcher made that object and before its first frame
//                      update, so the first pass takes the local road
//   --offline          internet reachability is "not reachable"
//   --auto-retry N     presses the retry panel's action up to N times when it shows (0)
//   --frames N         frames run once "BootsTrap" is active (300); then the module table
//                      shuts down (Quit) and the player ends
//   --max-frames M     bound on the frames before "BootsTrap" (36000: ten minutes, as frames
//                      run in real time at 60 per second, so that waits of game time and
//                      downloads take what they take on a device)
//
// Progress: one redrawn line on stdout when it is a terminal (a bar and the status text),
// plain lines at each change of the status text otherwise. The engine's log goes to stderr.
//
// Exit codes:
//   0  "BootsTrap" became active and the module table drove all 19 modules
//   1  "BootsTrap" became active but the module table drove fewer modules
//   2  bad command line
//   3  the retry panel showed and no retries were left
//   4  the update-application panel showed (the installed version is not the published one)
//   5  the frame bound was reached before "BootsTrap"

#include <cstdio>
#include <string>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "core/Modules/ModuleManager.h"
#include "core/Root/RootComponent.h"
#include "core/SingleTon/MonoSingleton.h"
#include "engine/Application.h"
#include "engine/Content/ContentSystem.h"
#include "engine/EventSystem.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/HostMessages.h"
#include "engine/Player.h"
#include "engine/Scene.h"
#include "engine/UIControls.h"
#include "launcher/ResourceUpdater/PreSceneLoadInitializer.h"
#include "launcher/Scene/EarlyInitializer.h"

namespace {

enum ExitCode {
    Success = 0,
    ModulesShort = 1,
    BadCommandLine = 2,
    RetryPanel = 3,
    UpdatePanel = 4,
    FrameBound = 5,
};

constexpr int ExpectedModules = 19;
constexpr const char* FirstScene = "Launcher";

using ResourceUpdater::PreSceneLoadInitializer;

// Stands in for the host: its message lands after the launcher's Start (which made the
// receiver) and before the launcher's first Update (which starts the first pass).
class HostSkipMessage : public Engine::MonoBehaviour {
public:
    std::unique_ptr<Engine::Component> Clone() const override { return std::make_unique<HostSkipMessage>(*this); }

protected:
    void Start() override { Engine::HostMessages::Send("BridgeMessageHandle", "P2U_SkipHotUpdate", "1"); }
};

struct Screen {
    Engine::Ref<PreSceneLoadInitializer> launcher;
    Engine::Ref<Engine::Text> status;
    Engine::Ref<ResourceUpdater::Slider> slider;
    Engine::Ref<Engine::GameObject> retryPanel, updateAppPanel;
};

Engine::Ref<Engine::GameObject> Panel(const char* name, const Engine::Ref<Engine::Transform>& parent, bool active) {
    auto panel = Engine::GameObject::Create(name);
    panel->transform()->SetParent(parent);
    panel->SetActive(active);
    return panel;
}

// The first scene, in code.
void BuildFirstScene(Screen& screen, bool skipHotUpdate) {
    auto canvas = Engine::GameObject::Create("LauncherCanvas");
    auto root = canvas->transform();
    auto loading = Panel("LoadingPanel", root, true);
    auto statusObject = Engine::GameObject::Create("StatusText");
    statusObject->transform()->SetParent(loading->transform());
    screen.status = statusObject->AddComponent<Engine::Text>();
    screen.status->SetText(std::string("Starting"));
    auto sliderObject = Engine::GameObject::Create("ProgressSlider");
    sliderObject->transform()->SetParent(loading->transform());
    screen.slider = sliderObject->AddComponent<ResourceUpdater::Slider>();
    screen.slider->SetRange(0, 3);  // download, metadata, assemblies
    screen.retryPanel = Panel("RetryPanel", root, false);
    screen.updateAppPanel = Panel("UpdateAppPanel", root, false);
    auto eventSystem = Engine::GameObject::Create("EventSystem");
    eventSystem->AddComponent<Engine::EventSystem>();

    auto launcherObject = Engine::GameObject::Create("PreSceneLoadInitializer");
    screen.launcher = launcherObject->AddComponent<PreSceneLoadInitializer>();
    screen.launcher->statusText = screen.status;
    screen.launcher->progressSlider = screen.slider;
    screen.launcher->loadingPanel = loading;
    screen.launcher->retryPanel = screen.retryPanel;
    screen.launcher->updateAppPanel = screen.updateAppPanel;
    screen.launcher->eventSystemObj = eventSystem;

    // The panels' actions.
    auto retryButton = Panel("RetryButton", screen.retryPanel->transform(), true)->AddComponent<Engine::UI::Button>();
    Engine::Ref<PreSceneLoadInitializer> launcher = screen.launcher;
    retryButton->onClick().AddListener([launcher] {
        if (launcher) launcher->UpdateAndRun();
    });
    auto updateButton = Panel("UpdateButton", screen.updateAppPanel->transform(), true)->AddComponent<Engine::UI::Button>();
    updateButton->onClick().AddListener([launcher] {
        if (launcher) launcher->Exit();
    });

    if (skipHotUpdate) Engine::GameObject::Create("Host")->AddComponent<HostSkipMessage>();
}

class Progress {
public:
    Progress() : _tty(::isatty(STDOUT_FILENO) == 1) {}

    void Draw(const Screen& screen) {
        const std::string text = screen.status ? screen.status->text().value_or(std::string()) : std::string();
        const float fraction = screen.slider ? screen.slider->normalizedValue() : 0.0f;
        if (!_tty) {
            if (text != _lastText) std::printf("status: %s\n", text.c_str());
            _lastText = text;
            std::fflush(stdout);
            return;
        }
        constexpr int width = 30;
        const int filled = static_cast<int>(fraction * width + 0.5f);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(width - filled), '.');
        std::printf("\r[%s] %3d%% %-40.40s", bar.c_str(), static_cast<int>(fraction * 100 + 0.5f), text.c_str());
        std::fflush(stdout);
    }
    void End() {
        if (_tty) std::printf("\n");
        std::fflush(stdout);
    }

private:
    bool _tty;
    std::string _lastText = "\x01";
};

// The component through which the frame reaches the module table, in any loaded scene or
// kept across loads. Without one nothing drives the modules, whatever the table holds (and
// asking the table would build it here, which is the game's job).
bool RootComponentPresent() {
    for (const auto& scene : ModuleRuntime::SingletonDetail::SearchableScenes())
        for (const auto& object : scene.GetRootGameObjects())
            if (object && !object->GetComponentsInChildren<ModuleRuntime::Root::RootComponent>(true).empty()) return true;
    return false;
}

int CountModules() {
    if (!RootComponentPresent()) {
        std::fprintf(stderr, "player: no root component drives the module table\n");
        return 0;
    }
    int count = 0;
    try {
        for (int i = 0; i < ModuleRuntime::Modules::ModuleManager::ExpectedMaxModules; ++i)
            if (ModuleRuntime::Modules::ModuleManager::RuntimeModule(i)) ++count;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "player: the module table could not be built: %s\n", e.what());
        return 0;
    }
    return count;
}

// Ends the run: a pass still waiting (a probe retrying, a download) is dropped with the
// player loop's work, so that nothing is left suspended when the process ends.
int Finish(int code) {
    Engine::Player::ResetForTests();
    return code;
}

bool Showing(const Engine::Ref<Engine::GameObject>& panel) { return panel && panel->activeInHierarchy(); }

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs the launcher headless up to the bootstrap scene."};
    std::string dataRoot;
    bool skipHotUpdate = false, offline = false;
    int autoRetry = 0;
    long long frames = 300, maxFrames = 36000;
    app.add_option("--data-root", dataRoot, "the engine's data root")->required();
    app.add_flag("--skip-hot-update", skipHotUpdate, "the host asks to skip hot update");
    app.add_flag("--offline", offline, "internet not reachable");
    app.add_option("--auto-retry", autoRetry, "presses of the retry action")->check(CLI::NonNegativeNumber);
    app.add_option("--frames", frames, "frames after BootsTrap became active")->check(CLI::NonNegativeNumber);
    app.add_option("--max-frames", maxFrames, "bound on frames before BootsTrap")->check(CLI::PositiveNumber);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        app.exit(e);
        return Success;
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return BadCommandLine;
    }

    const char* engineArgs[] = {argv[0], "--data-root", dataRoot.c_str()};
    if (!Engine::Application::Initialize(3, engineArgs)) return BadCommandLine;
    Engine::Application::SetPlatform(Engine::RuntimePlatform::Android);
    Engine::Application::SetInternetReachability(offline ? Engine::NetworkReachability::NotReachable
                                                         : Engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    Engine::Application::SetTargetFrameRate(60);
    Engine::Player::SetRealTime();

    Screen screen;
    Engine::Player::AddBeforeFirstSceneLoad(&ModuleRuntime::Scene::EarlyInitializer::InitializeBeforeSceneLoad);
    Engine::SceneManager::RegisterSceneBuilder(FirstScene, [&screen, skipHotUpdate](Engine::Scene&) {
        BuildFirstScene(screen, skipHotUpdate);
    });
    Engine::SceneManager::SetBuildList({FirstScene});
    Engine::SceneManager::LoadScene(FirstScene);

    Progress progress;
    int retriesLeft = autoRetry;
    long long frame = 0;
    for (;;) {
        if (frame >= maxFrames) {
            progress.End();
            std::fprintf(stderr, "player: BootsTrap was not reached within %lld frames\n", maxFrames);
            return Finish(FrameBound);
        }
        Engine::Player::Step();
        ++frame;
        progress.Draw(screen);
        if (Engine::SceneManager::GetActiveScene().name() == PreSceneLoadInitializer::BootstrapScene) break;
        if (Showing(screen.updateAppPanel)) {
            progress.End();
            std::fprintf(stderr, "player: the update-application panel shows\n");
            return Finish(UpdatePanel);
        }
        if (Showing(screen.retryPanel) && screen.launcher && !screen.launcher->passRunning()) {
            if (retriesLeft == 0) {
                progress.End();
                std::fprintf(stderr, "player: the retry panel shows\n");
                return Finish(RetryPanel);
            }
            --retriesLeft;
            std::fprintf(stderr, "player: pressing retry (%d left)\n", retriesLeft);
            screen.launcher->UpdateAndRun();
        }
    }
    progress.End();
    std::fprintf(stderr, "player: BootsTrap active after %lld frames\n", frame);

    Engine::Player::RunFrames(static_cast<int>(frames));
    const int modules = CountModules();
    std::fprintf(stderr, "player: the module table drove %d modules\n", modules);
    if (modules > 0) {
        try {
            ModuleRuntime::Modules::ModuleManager::Shutdown(ModuleRuntime::Modules::ShutdownType::Quit);
            Engine::Player::Step();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "player: shutdown failed: %s\n", e.what());
        }
    }
    return Finish(modules == ExpectedModules ? Success : ModulesShort);
}
