/*
 * Gives UI tests a known engine state, a record of log output and a camera to render with.
 * EngineFixture runs the same static Reset before and after each test, so neither an earlier test
 * nor this one leaks engine state. LogCapture is independent of the fixture: it subscribes on
 * construction and collects lines until it is destroyed, so create it before the code whose
 * messages matter.
 */
#pragma once
// Shared fixture parts: a clean engine, a captured log, a camera.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Camera.h"
#include "engine/ContentLoad.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Player.h"
#include "engine/Random.h"
#include "engine/Rendering.h"
#include "engine/Screen.h"
#include "engine/Time.h"

namespace UiTest {

struct LogLine {
    std::string text;
    Engine::LogType type;
};

// Every main-thread log line while it lives.
class LogCapture {
public:
    LogCapture() {
        // The handler captures this object's address; the destructor unsubscribes it before the
        // vector it writes to goes away.
        _token = Engine::Application::logMessageReceived().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) { lines.push_back({text, type}); });
    }
    ~LogCapture() { Engine::Application::logMessageReceived().Unsubscribe(_token); }
    // The default empty part is found at position 0 of any text, so Count(type) counts each line
    // of that type.
    int Count(Engine::LogType type, const std::string& part = {}) const {
        int n = 0;
        for (const auto& l : lines)
            if (l.type == type && l.text.find(part) != std::string::npos) ++n;
        return n;
    }
    std::vector<LogLine> lines;

private:
    Engine::CallbackToken _token = 0;
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        Engine::Rendering::RenderPipeline::ResetForTests();
        Engine::Player::ResetForTests();
        Engine::Rendering::CommandBufferPool::ResetForTests();
        Engine::Content::ResetForTests();
        Engine::Physics::ResetForTests();
        Engine::Input::Reset();
        Engine::Random::ResetForTests();
        Engine::Screen::SetSize(800, 600);
        // Frames and physics steps of one exact size: one step per frame.
        Engine::Player::SetDeterministic(1.0 / 64);
        // 1/64 is a power of two, so the float here equals the double given to the player exactly
        // and no rounding drift builds up between frames and steps.
        Engine::Time::SetFixedDeltaTime(1.0f / 64);
    }
    static Engine::Ref<Engine::Camera> MakeCamera(std::string name = "Main Camera") {
        auto go = Engine::GameObject::Create(std::move(name));
        go->SetTag("MainCamera");
        return go->AddComponent<Engine::Camera>();
    }
};

} // namespace UiTest
