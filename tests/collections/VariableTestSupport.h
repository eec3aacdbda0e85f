#pragma once
// Shared by the variable and pool tests: a fresh engine, reference pool and player-
// preferences store per test (in a folder of its own), and the log entries the test wrote.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/Log/CommonLog.h"
#include "core/ReferencePool/ReferencePool.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Player.h"
#include "engine/PlayerPrefs.h"
#include "engine/Tween.h"

namespace VariablePoolTests {

struct LogEntry {
    Engine::LogType type;
    std::string text;
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mr-collections-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _root = pattern;
        Engine::Application::SetDataRoot(_root.string());
        Engine::PlayerPrefs::Reopen();
        Engine::PlayerPrefs::HasKey("open");  // the note of a fresh store comes before the capture
        Engine::Player::ResetForTests();
        Engine::Tweening::Tweens::Reset();
        ModuleRuntime::ReferencePool::ResetForTests();
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) {
                std::lock_guard lock(_mutex);
                _entries.push_back({type, text});
            });
    }
    void TearDown() override {
        Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token);
        ModuleRuntime::ReferencePool::ResetForTests();
        Engine::Tweening::Tweens::Reset();
        Engine::Player::ResetForTests();
        Engine::PlayerPrefs::Reopen();
        Engine::Application::Reset();
        std::error_code ec;
        std::filesystem::remove_all(_root, ec);
    }

    // The entries since the last call.
    std::vector<LogEntry> TakeLog() {
        std::lock_guard lock(_mutex);
        std::vector<LogEntry> out;
        out.swap(_entries);
        return out;
    }
    // Entries of the error and exception kinds since the last call.
    std::vector<std::string> TakeErrors() {
        std::vector<std::string> out;
        for (auto& e : TakeLog())
            if (e.type == Engine::LogType::Error || e.type == Engine::LogType::Exception) out.push_back(e.text);
        return out;
    }

private:
    std::filesystem::path _root;
    std::mutex _mutex;
    std::vector<LogEntry> _entries;
    Engine::CallbackToken _token = 0;
};

} // namespace VariablePoolTests
