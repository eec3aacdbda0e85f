#pragma once
// Shared by the connection's tests: a clean engine and log capture per test, frames pumped
// with the deterministic player until a condition holds or a deadline passes.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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
        Engine::Player::SetDeterministic(FrameSeconds);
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

    static constexpr double FrameSeconds = 1.0 / 250.0;

    // Runs frames until `done` holds; false when `deadline` passed first. Frames are paced to
    // the wall clock, so that frame-time waits (connect time-outs) and real network time agree.
    static bool PumpUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
        auto start = std::chrono::steady_clock::now();
        auto end = start + deadline;
        long frames = 0;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Engine::Player::Step();
            ++frames;
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(frames * FrameSeconds)));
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
