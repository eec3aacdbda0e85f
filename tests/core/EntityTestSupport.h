/*
 * Lets a test script an entity and see what it did. Probe turns the entity's hooks into counters
 * and optional functions: a test sets a function, drives the entity and reads the counts. The
 * fixture gathers log lines into one list for the whole test and offers searches over it. Its Tick
 * steps the engine first and then updates a single entity, so each Tick is a frame of its own.
 */
#pragma once
// Shared by the entity tests: a probe entity whose hooks can be scripted, and a fixture that
// resets the engine and captures the engine log's lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Entity/Entity.h"
#include "engine/Application.h"
#include "engine/Player.h"
#include "engine/Time.h"
#include "runtime/Task.h"

namespace EntityTests {

using ModuleRuntime::Entity;
using ModuleRuntime::IEntity;
using ModuleRuntime::IndexedTimer;
using System::Threading::Tasks::Task;
using System::Threading::Tasks::TaskCompletionSource;

class Probe : public Entity {
public:
    explicit Probe(std::string name = "probe") { SetName(std::move(name)); }

    int inits = 0, updates = 0, lateUpdates = 0, fixedUpdates = 0, clears = 0;
    std::vector<int> finishedTimers;
    // Each hook receives its probe, so a script need not capture the shared pointer. A captured
    // one would make the probe own itself and never be freed.
    std::function<void(Probe&)> onInit, onUpdate, onClear;
    std::function<Task<>()> initAsync, clearAsync;

    using Entity::AsyncMethodsToken;

protected:
    void OnInit() override {
        // Counted before the script runs, so a hook that throws still counts, and a script can
        // read which call it is in.
        ++inits;
        if (onInit) onInit(*this);
    }
    void OnUpdate(float, float) override {
        ++updates;
        if (onUpdate) onUpdate(*this);
    }
    void OnLateUpdate(float, float) override { ++lateUpdates; }
    void OnFixedUpdate() override { ++fixedUpdates; }
    void OnClear() override {
        ++clears;
        if (onClear) onClear(*this);
    }
    // Without a script the base version runs, since calling an empty std::function would throw
    // std::bad_function_call.
    Task<> OnInitAsync() override { return initAsync ? initAsync() : Entity::OnInitAsync(); }
    Task<> OnClearAsync() override { return clearAsync ? clearAsync() : Entity::OnClearAsync(); }
    void OnTimerFinish(int index, IndexedTimer&) override { finishedTimers.push_back(index); }
};

inline std::shared_ptr<Probe> MakeProbe(std::string name) { return std::make_shared<Probe>(std::move(name)); }

// The message of the InvalidOperationException that `call` must throw; another exception
// passes through and fails the test.
template <class F>
std::string InvalidOperationMessage(F&& call) {
    try {
        call();
    } catch (const System::InvalidOperationException& e) {
        return e.Message();
    }
    // A non-fatal failure, because the fatal macros return from the function without a value and
    // cannot be used where a string is returned.
    ADD_FAILURE() << "no InvalidOperationException";
    return {};
}

struct LogLine {
    Engine::LogType type;
    std::string text;
};

class EntityTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        // Subscribed after the reset, so nothing logged by it lands in the test's lines. The
        // callback holds `this` and must be removed in TearDown, before the fixture is destroyed.
        _token = Engine::Application::logMessageReceived().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) { lines.push_back({type, text}); });
    }
    void TearDown() override {
        Engine::Application::logMessageReceived().Unsubscribe(_token);
        Engine::Player::ResetForTests();
    }

    // The next engine frame; entities are then updated by hand within it.
    static void NextFrame() { Engine::Player::Step(); }

    // Update in a new frame.
    static void Tick(const std::shared_ptr<Entity>& e, float seconds = 0.1f) {
        NextFrame();
        // Scaled and unscaled time are the same here, and the engine's time scale has no part in
        // them.
        e->Update(seconds, seconds, nullptr);
    }

    std::vector<std::string> Texts(Engine::LogType type) const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.type == type) out.push_back(l.text);
        return out;
    }
    int CountContaining(const std::string& part) const {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const LogLine& l) { return l.text.find(part) != std::string::npos; }));
    }
    std::vector<std::string> AllTexts() const {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(l.text);
        return out;
    }

    std::vector<LogLine> lines;

private:
    Engine::CallbackToken _token = 0;
};

} // namespace EntityTests
