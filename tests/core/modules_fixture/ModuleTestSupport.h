#pragma once
// What the module table's tests share: a clean engine and module table per test, the
// stand-in assembly order, and the engine log lines of the test.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "ModuleFixture.h"
#include "core/Modules/ModuleManager.h"
#include "engine/Application.h"
#include "engine/Player.h"

namespace ModuleFixture {

struct LogLine {
    std::string text;
    Engine::LogType type;
};

// The implementation classes of the table's rows, by short name, in slot order.
inline const std::vector<std::string>& SlotNames() {
    static const std::vector<std::string> names = {
        "ConfigModule", "TimeManager",        "SettingModule",  "EventModule",   "UIModule",
        "RootModule",   "ServerModule",       "AtlasModule",    "RenderSortingModule", "AssetsLoaderModule",
        "BridgeModule", "SceneModule",        "GameSettingsModule", "EffectManager", "StageEffectMgr",
        "PlayerModule", "ActionModule",       "GuideModule",    "ProcedureFsm"};
    return names;
}

// The game's assemblies, then the stand-ins for the system's.
inline std::vector<std::string> StandInOrder() { return {"Config", "ProjectRuntime", "ModuleRuntime."}; }

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        // Quitting saves the player preferences: keep them out of the working folder.
        Engine::Application::Reset();
        Engine::Application::SetDataRoot(DataRoot().string());
        ModuleRuntime::Modules::ModuleManager::ResetForTests();
        ModuleRuntime::Modules::ModuleManager::SetAssemblyOrderForTests(StandInOrder());
        ResetFixture();
        ClearLines();
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) {
                std::lock_guard lock(_mutex);
                _lines.push_back({text, type});
            });
    }

    void TearDown() override {
        Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token);
        ModuleRuntime::Modules::ModuleManager::ResetForTests();
        Engine::Player::ResetForTests();
        Engine::Application::Reset();
        std::error_code ignored;
        std::filesystem::remove_all(DataRoot(), ignored);
        ResetFixture();
    }

    static std::filesystem::path DataRoot() {
        return std::filesystem::temp_directory_path() / ("mr_module_tests_" + std::to_string(::getpid()));
    }

    std::vector<LogLine> Lines() {
        std::lock_guard lock(_mutex);
        return _lines;
    }

    std::vector<std::string> Errors() {
        std::vector<std::string> out;
        for (const auto& line : Lines())
            if (line.type == Engine::LogType::Error) out.push_back(line.text);
        return out;
    }

    void ClearLines() {
        std::lock_guard lock(_mutex);
        _lines.clear();
    }

    // The journal since the last call.
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(Journal());
        return out;
    }

    // "<kind>:<name>" for the given slots' modules, in the order given.
    static std::vector<std::string> Entries(const std::string& kind, const std::vector<int>& slots) {
        std::vector<std::string> out;
        for (int slot : slots) out.push_back(kind + ":" + SlotNames()[static_cast<std::size_t>(slot)]);
        return out;
    }

    static std::vector<int> Slots(int from, int to) {
        std::vector<int> out;
        for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1) out.push_back(i);
        return out;
    }

private:
    Engine::CallbackToken _token = 0;
    std::mutex _mutex;
    std::vector<LogLine> _lines;
};

} // namespace ModuleFixture
