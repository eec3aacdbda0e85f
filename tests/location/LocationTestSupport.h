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
#include "tests/support/LogCapture.h"
#include "engine/Player.h"
#include "location/LogManager.h"
#include "location/Radar.h"

namespace LocationTests {

using System::Threading::Tasks::PoolTask;

using TestSupport::LogCapture;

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
