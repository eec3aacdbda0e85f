#pragma once
// Shared by the connection's tests: a clean engine and log capture per test, frames pumped
// with the deterministic player until a condition holds or a deadline passes.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/Log/CommonLog.h"
#include "engine/Application.h"
#include "engine/Player.h"
#include "net/WebSocket/MainThreadUtil.h"
#include "runtime/PlayerLoop.h"

namespace NetTest {

class NetTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        ::WebSocket::MainThreadUtil::ResetForTests();
        ::WebSocket::MainThreadUtil::Setup();
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType) {
                std::lock_guard lock(_mutex);
                _lines.push_back(text);
            });
    }
    void TearDown() override {
        Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token);
        ::WebSocket::MainThreadUtil::ResetForTests();
        Engine::Player::ResetForTests();
    }

    // Runs frames until `done` holds; false when `deadline` passed first.
    static bool PumpUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Engine::Player::Step();
            std::this_thread::yield();
        }
        return true;
    }

    std::vector<std::string> Lines() {
        std::lock_guard lock(_mutex);
        return _lines;
    }
    bool Logged(const std::string& fragment) {
        for (const auto& l : Lines())
            if (l.find(fragment) != std::string::npos) return true;
        return false;
    }
    void ClearLines() {
        std::lock_guard lock(_mutex);
        _lines.clear();
    }

private:
    Engine::CallbackToken _token = 0;
    std::mutex _mutex;
    std::vector<std::string> _lines;
};

} // namespace NetTest
