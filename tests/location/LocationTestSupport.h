#pragma once
// A clean facade per test, with the fake SDK behind the Java bridge and the facade's
// 10-second time-out shortened to 100 ms.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeRadar.h"
#include "engine/Application.h"
#include "engine/Player.h"
#include "location/LogManager.h"
#include "location/Radar.h"

namespace LocationTests {

using System::Threading::Tasks::PoolTask;

class LogCapture {
public:
    LogCapture() {
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& condition, const std::string&, Engine::LogType type) {
                std::lock_guard lock(_mutex);
                _lines.push_back(condition);
                _types.push_back(type);
            });
    }
    ~LogCapture() { Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token); }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(_mutex);
        return _lines;
    }
    std::vector<Engine::LogType> Types() const {
        std::lock_guard lock(_mutex);
        return _types;
    }
    bool Has(const std::string& line) const {
        for (auto& l : Lines())
            if (l == line) return true;
        return false;
    }

private:
    Engine::CallbackToken _token = 0;
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
    std::vector<Engine::LogType> _types;
};

// Collects what OnError receives, from any thread.
class ErrorSink {
public:
    void Install() {
        RadarSDK::Radar::SetErrorCallback([this](const std::string& e) {
            std::lock_guard lock(_mutex);
            _errors.push_back(e);
        });
    }
    std::vector<std::string> Errors() const {
        std::lock_guard lock(_mutex);
        return _errors;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _errors;
};

class RadarFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        RadarSDK::Radar::ResetForTests();
        RadarSDK::LogManager::ResetForTests();
        fake = std::make_shared<FakeRadar>();
        Engine::Java::SetBackend(fake);
        RadarSDK::Radar::SetTimeOutDelay([](int seconds) { return PoolTask<>::Delay(std::chrono::milliseconds(seconds * 10)); });
    }
    void TearDown() override {
        RadarSDK::Radar::ResetForTests();
        Engine::Java::SetBackend(nullptr);
        Engine::Player::ResetForTests();
        RadarSDK::LogManager::ResetForTests();
    }

    // Waits for a pool task with a deadline; false when it ran out.
    template <class T>
    static bool Finishes(const PoolTask<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return task.Wait(limit);
    }

    std::shared_ptr<FakeRadar> fake;
    ErrorSink errors;
};

} // namespace LocationTests
