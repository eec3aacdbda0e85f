#pragma once
// The asset caches' surroundings: a content tree packed by content_build (templates, sprites,
// shaders, a material and the "ResourceAddressSettings" asset), served on loopback with a
// delay on every bundle so that loads take several frames, and a module table whose rows
// outside the content layer are stand-ins (a bridge with a recording worker among them).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "ContentBuild.h"
#include "ContentServer.h"
#include "core/Modules/ModuleBase.h"
#include "core/Modules/ModuleManager.h"
#include "engine/Application.h"
#include "engine/Content/ContentSystem.h"
#include "engine/Graphics.h"
#include "engine/Transform.h"
#include "engine/Player.h"
#include "engine/Rendering.h"
#include "engine/WebRequest.h"
#include "launcher/Assets/AssetsManager.h"
#include "launcher/Bridge/BridgeInterfaces.h"
#include "runtime/Task.h"
#include "tests/support/PlayerSteps.h"

namespace AssetsTests {

namespace fs = std::filesystem;

// A renderer the content trees can name ("AssetsTests.Body").
class Body : public Engine::SpriteRenderer {
public:
    Body() = default;
    Body(const Body&) = default;
    std::unique_ptr<Engine::Component> Clone() const override { return std::make_unique<Body>(*this); }
};

// The bridge's worker entity, recording what reaches the host.
class RecordingWorker final : public ModuleRuntime::Bridge::IBridgeEntity {
public:
    void Init() override {}
    void Clear() override {}
    void U2P_EngineReady() override {}
    void U2P_GameEnd() override {}
    void U2P_Back2React() override {}
    void U2P_Back2React(ModuleRuntime::Bridge::Back2ReactErrorCode code, const std::string& message) override {
        reports.emplace_back(code, message);
    }
    void U2P_GameStateReady() override {}
    std::vector<std::pair<ModuleRuntime::Bridge::Back2ReactErrorCode, std::string>> reports;
};

class RecordingBridgeModule final : public ModuleRuntime::Modules::ModuleBase,
                                    public virtual ModuleRuntime::Bridge::IBridgeModule {
public:
    std::shared_ptr<ModuleRuntime::Bridge::IBridgeEntity> workerEntity() const override { return worker; }
    static inline std::shared_ptr<RecordingWorker> worker;
};

// Whether a line was logged; plain lines carry a frame prefix ("[frame12]text").
inline bool Logged(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line == text || (line.ends_with("]" + text) && line.starts_with("[frame"))) return true;
    return false;
}

// Which bridge row the table gets.
enum class BridgeRow { Recording, NotABridge };

class AssetsFixture : public ::testing::Test {
protected:
    static constexpr double BundleDelaySeconds = 0.15;

    void SetUp() override;
    void TearDown() override;

    // Builds the module table with the given bridge row.
    static void BuildTable(BridgeRow bridge = BridgeRow::Recording);

    // Steps frames until the task is done (false when the deadline passes first).
    template <class T>
    static bool Run(const System::Threading::Tasks::Task<T>& task, double seconds = 20) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!task.IsCompleted() && std::chrono::steady_clock::now() < end) Engine::Player::Step();
        return task.IsCompleted();
    }
    template <class T>
    static bool Finish(const Engine::OpHandle<T>& handle, double seconds = 20) {
        return TestSupport::StepUntilDone(handle, seconds);
    }
    // The settings loaded into the asset manager.
    static void InitConfig();

    void Write(const std::string& file, const std::string& bytes);
    std::size_t BundleRequests() const;

    fs::path base;
    std::string previousRoot;
    std::unique_ptr<ContentServer::Server> server;
};

} // namespace AssetsTests
