/*
 * Gives scene tests a complete environment: SetUp writes scene sources, packs them, starts the
 * server, loads the remote catalogue and connects the module to an event module. Tests then load
 * and unload by address through helpers that step the player until the module reports the
 * operation over. Module events and caller callbacks append to the same list, so a test can
 * compare their relative order as plain strings. Engine state is global and is reset at both ends
 * of a test.
 */
#pragma once
// A scene module on real content: three scenes packed by content_build, each in a remote
// bundle of its own, served by content_server on loopback, beside a permanent first scene
// "BootsTrap". Every event of the module and every caller callback lands in one journal.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "ContentBuild.h"
#include "ContentServer.h"
#include "core/Event/EventModule.h"
#include "core/MultiThreads/EngineMainThread.h"
#include "engine/Application.h"
#include "engine/Content/ContentSystem.h"
#include "engine/Player.h"
#include "engine/Scene.h"
#include "engine/WebRequest.h"
#include "launcher/Scene/PreUnloadSceneEventArgs.h"
#include "launcher/Scene/SceneEvents.h"
#include "launcher/Scene/SceneModule.h"
#include "runtime/Format.h"
#include "runtime/Object.h"
#include "tests/support/PlayerSteps.h"

namespace SceneModuleTests {

namespace fs = std::filesystem;
using namespace ModuleRuntime::Scene;

// The module's events, in the order they were fired.
class Journal : public System::Object {
public:
    std::vector<std::string> lines;

    void OnLoaded(const System::Object*, const std::shared_ptr<LoadSceneSuccessEventArgs>& e) {
        // The duration goes through the "{0}" format, so the journal holds its formatted text.
        lines.push_back("loaded " + e->SceneAssetName() + " " + System::String::Format("{0}", e->Duration()));
    }
    void OnLoadFailed(const System::Object*, const std::shared_ptr<LoadSceneFailureEventArgs>& e) {
        // The suffix records just that user data came along, not what it was.
        lines.push_back("load failed " + e->SceneAssetName() + ": " + e->ErrorMessage() + (e->UserData() ? " +data" : ""));
    }
    void OnUpdate(const System::Object*, const std::shared_ptr<LoadSceneUpdateEventArgs>& e) {
        lines.push_back("update " + e->SceneAssetName());
        // Kept apart from the lines, so a test can check the progress without parsing text.
        lastProgress = e->Progress();
    }
    void OnUnloaded(const System::Object*, const std::shared_ptr<UnloadSceneSuccessEventArgs>& e) {
        lines.push_back("unloaded " + e->SceneAssetName());
    }
    void OnUnloadFailed(const System::Object*, const std::shared_ptr<UnloadSceneFailureEventArgs>& e) {
        lines.push_back("unload failed " + e->SceneAssetName());
    }
    void OnPreUnload(const System::Object*, const std::shared_ptr<PreUnloadSceneEventArgs>& e) {
        // The loaded state is read while the event is being handled, so the suffix reveals an
        // event that arrived after the scene had gone.
        lines.push_back("pre-unload " + e->Scene().name() + (e->Scene().isLoaded() ? "" : " (not loaded)"));
    }
    void OnActiveChanged(const System::Object*, const std::shared_ptr<ActiveSceneChangedEventArgs>& e) {
        lines.push_back("active " + e->LastActiveScene().name() + "->" + e->ActiveScene().name());
    }

    // The journal without its update lines, which vary with the speed of the machine.
    std::vector<std::string> Steps() const {
        // Drops the update lines of both the module and the caller and keeps the rest in order, so
        // the result can be compared as a whole.
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (!l.starts_with("update ") && !l.starts_with("caller update ")) out.push_back(l);
        return out;
    }
    int Count(const std::string& line) const {
        int n = 0;
        // Counts exact matches of the whole line, suffixes included; each comparison adds 0 or 1.
        for (const auto& l : lines) n += l == line;
        return n;
    }

    // Stays at -1 until the first update event, which tells "no update" from a progress of 0.
    float lastProgress = -1.0f;
};

class SceneModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id separates test processes running side by side, and the counter separates
        // tests within one process.
        static int counter = 0;
        base = fs::temp_directory_path() /
               ("mr-scene-module-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        // A directory may be left from an earlier process that had the same id.
        fs::remove_all(base);
        fs::create_directories(base / "source");
        // Must be read before the next line replaces it, since TearDown restores it.
        previousRoot = Engine::Application::DataRoot();
        Engine::Application::SetDataRoot((base / "data").string());
        Reset();
        // Created before any content scene, so there is still a scene left when a test unloads the
        // others.
        bootstrap = Engine::SceneManager::CreateScene("BootsTrap");
        ModuleRuntime::MultiThreads::EngineMainThread::Instance();
        Engine::Player::Step();

        // For Lobby this writes {"name": "Lobby", "objects": [{"name": "LobbyFloor"}]}, which
        // gives each scene an object recognisable by name.
        for (const char* name : {"Lobby", "Arena", "Hall"})
            Write(std::string(name) + ".json",
                  std::string(R"({"name": ")") + name + R"(", "objects": [{"name": ")" + name + R"(Floor"}]})");
        // The temporary stream is closed at the end of the statement, so Build reads a complete
        // manifest.
        std::ofstream(base / "manifest.json") << R"({"id": "main", "remoteCatalogue": "catalogue_main", "bundles": [
            {"id": "lobby", "remote": true, "assets": [{"file": "Lobby.json", "keys": ["Lobby"], "provider": "Scene"}]},
            {"id": "arena", "remote": true, "assets": [{"file": "Arena.json", "keys": ["Arena"], "provider": "Scene"}]},
            {"id": "hall", "remote": true, "assets": [{"file": "Hall.json", "keys": ["Hall"], "provider": "Scene"}]}]})";
        packed = ContentBuild::Build(base / "manifest.json", base / "source", base / "out");
        fs::path streaming = Engine::Application::streamingAssetsPath();
        fs::create_directories(streaming);
        // Only the streaming half of the output goes under the data root. The bundles in
        // out/remote are reachable just through the server.
        fs::copy(base / "out" / "streaming", streaming, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        server = std::make_unique<ContentServer::Server>(base / "out" / "remote");
        server->Start();
        // The content system is initialised before the remote catalogue is added. A failed
        // assertion leaves SetUp here with events and module still null; the test body is then
        // skipped, but TearDown runs and copes with the null pointers.
        ASSERT_TRUE(Finish(Engine::ContentSystem::Initialize()));
        ASSERT_TRUE(Finish(Engine::ContentSystem::LoadContentCatalogAsync(server->BaseUrl() + "/catalogue_main.json")));

        events = std::make_shared<ModuleRuntime::Event::EventModule>();
        events->Init();
        // The journal subscribes before the module is given the event module, so it is listening
        // from the module's first event on.
        events->Subscribe<LoadSceneSuccessEventArgs>(MR_DELEGATE(&journal, Journal::OnLoaded));
        events->Subscribe<LoadSceneFailureEventArgs>(MR_DELEGATE(&journal, Journal::OnLoadFailed));
        events->Subscribe<LoadSceneUpdateEventArgs>(MR_DELEGATE(&journal, Journal::OnUpdate));
        events->Subscribe<UnloadSceneSuccessEventArgs>(MR_DELEGATE(&journal, Journal::OnUnloaded));
        events->Subscribe<UnloadSceneFailureEventArgs>(MR_DELEGATE(&journal, Journal::OnUnloadFailed));
        events->Subscribe<PreUnloadSceneEventArgs>(MR_DELEGATE(&journal, Journal::OnPreUnload));
        events->Subscribe<ActiveSceneChangedEventArgs>(MR_DELEGATE(&journal, Journal::OnActiveChanged));
        module = std::make_shared<SceneModule>();
        module->Init();
        module->SetEventModule(events);
    }

    void TearDown() override {
        // Takes things down in reverse: the module before its events, and the engine state before
        // the server, so that the server is still there while content and web requests are being
        // reset.
        module.reset();
        events.reset();
        Reset();
        server.reset();
        Engine::Application::SetDataRoot(previousRoot);
        std::error_code ec;
        // The error_code overload does not throw, so a file that cannot be removed does not fail
        // the test.
        fs::remove_all(base, ec);
    }

    // Clears the process-wide state of the engine and the module. It touches no fixture member, so
    // SetUp can call it before anything is built.
    static void Reset() {
        ModuleRuntime::MultiThreads::EngineMainThread::ResetForTests();
        Engine::ContentSystem::ResetForTests();
        Engine::WebRequest::ResetForTests();
        Engine::Player::ResetForTests();
        SceneModule::ResetForTests();
    }

    void Write(const std::string& file, const std::string& bytes) {
        // Replaces a file of the same name and writes the bytes unchanged. A later change reaches
        // the server only after another Build.
        std::ofstream(base / "source" / file, std::ios::binary | std::ios::trunc) << bytes;
    }

    // The server path of the remote bundle with this id.
    std::string BundlePath(const std::string& id) const {
        // Bundle file names begin with the id and an underscore. Matching the underscore too keeps
        // an id from matching a longer one that starts the same way.
        for (const auto& p : packed.remoteBundles)
            if (p.filename().string().starts_with(id + "_")) return "/" + p.filename().string();
        ADD_FAILURE() << "no bundle " << id;
        // The failure above is not fatal, so the caller goes on with an empty path.
        return {};
    }
    // Loads of this scene take many frames: its bundle arrives late.
    void Slow(const std::string& id, double seconds = 0.25) { server->SetFault(BundlePath(id), {.delaySeconds = seconds}); }

    // Frames until `done` holds; false when the deadline passes first.
    static bool RunUntil(const std::function<bool()>& done, double seconds = 20) {
        return TestSupport::StepUntil(done, seconds);
    }
    template <class T>
    static bool Finish(const Engine::OpHandle<T>& handle) {
        return TestSupport::StepUntilDone(handle);
    }

    // Loads the address through the module and waits for the load's end.
    void Load(const std::string& address, std::shared_ptr<LoadSceneCallbacks> callbacks = {}, bool activate = true) {
        // A failed load ends the wait as well, so success has to be checked through the journal or
        // the module. A timeout makes the assertion return from this helper only; the calling test
        // continues.
        module->LoadScene(address, std::move(callbacks), activate);
        ASSERT_TRUE(RunUntil([&] { return !module->SceneIsLoading(address); })) << address << " still loading";
    }
    void Unload(const std::string& address, std::shared_ptr<UnloadSceneCallbacks> callbacks = {}) {
        module->UnloadScene(address, std::move(callbacks));
        ASSERT_TRUE(RunUntil([&] { return !module->SceneIsUnloading(address); })) << address << " still unloading";
    }

    // Caller callbacks that write to the journal, marked "caller".
    std::shared_ptr<LoadSceneCallbacks> CallerLoadCallbacks() {
        return LoadSceneCallbacks::Create(
            LoadSceneSuccessCallback([this](const std::string& a, SceneHandle h) {
                // The suffixes capture the module's state at the moment of the callback. "caller
                // loaded Lobby listed active" means that the scene was already listed and active
                // when the caller was told.
                journal.lines.push_back("caller loaded " + a + (h.IsValid() ? "" : " (invalid handle)") +
                                        (module->SceneIsLoaded(a) ? " listed" : "") +
                                        (module->CurrentActiveScene() == a ? " active" : ""));
            }),
            LoadSceneFailureCallback([this](const std::string& a, const std::string& m) {
                journal.lines.push_back("caller load failed " + a + ": " + m);
            }),
            LoadSceneUpdateCallback([this](const std::string& a, float) { journal.lines.push_back("caller update " + a); }));
    }
    std::shared_ptr<UnloadSceneCallbacks> CallerUnloadCallbacks() {
        return UnloadSceneCallbacks::Create(
            UnloadSceneSuccessCallback([this](const std::string& a) {
                // The suffix appears if the module still lists the scene as loaded while it
                // reports the unload.
                journal.lines.push_back("caller unloaded " + a + (module->SceneIsLoaded(a) ? " (still listed)" : ""));
            }),
            UnloadSceneFailureCallback([this](const std::string& a, const std::string& m) {
                journal.lines.push_back("caller unload failed " + a + ": " + m);
            }));
    }

    fs::path base;
    std::string previousRoot;
    ContentBuild::Result packed;
    std::unique_ptr<ContentServer::Server> server;
    Engine::Scene bootstrap;
    // The subscribed delegates point at this member. It is declared before events and module, so
    // it is destroyed after them.
    Journal journal;
    std::shared_ptr<ModuleRuntime::Event::EventModule> events;
    std::shared_ptr<SceneModule> module;
};

} // namespace SceneModuleTests
