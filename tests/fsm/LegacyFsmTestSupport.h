#pragma once
// Shared by the legacy machine tests: a state that journals its bean steps, and a fixture
// that drives beans frame by frame and collects the error log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/describe/enum.hpp>

#include "core/ReferencePool/ReferencePool.h"
#include "engine/Application.h"
#include "engine/Player.h"
#include "fsm/Legacy/BlackboardStateMachine.h"
#include "fsm/Legacy/StateMachineBase.h"

namespace LegacyFsmTests {

using Journal = std::shared_ptr<std::vector<std::string>>;

// A legacy state that writes "tag.Step" for each bean step it runs.
template <class TFsm>
class Rec : public ModuleRuntime::Legacy::Fsm::Base::StateBase<TFsm> {
public:
    Rec() = default;
    Rec(std::string tag, Journal journal) : tag(std::move(tag)), journal(std::move(journal)) {}
    std::string BeanName() const override { return tag; }

    std::string tag;
    Journal journal;
    bool finishOnLeave = false;
    float delayOnRun = -1;

protected:
    void Note(const char* step) {
        if (journal) journal->push_back(tag + "." + step);
    }
    void OnRun() override {
        Note("Run");
        if (delayOnRun >= 0) this->DelayFinish(delayOnRun);
    }
    void OnLeaveAttempt() override {
        Note("Leave");
        if (finishOnLeave) this->Finish();
    }
    void OnShutDown() override { Note("ShutDown"); }
    void OnClear() override { Note("Clear"); }
};

class LegacyFsmTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        ModuleRuntime::ReferencePool::ResetForTests();
        _token = Engine::Application::logMessageReceived().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) {
                if (type == Engine::LogType::Error || type == Engine::LogType::Exception) errors.push_back(text);
            });
        journal = std::make_shared<std::vector<std::string>>();
    }
    void TearDown() override {
        Engine::Application::logMessageReceived().Unsubscribe(_token);
        ModuleRuntime::ReferencePool::ResetForTests();
        Engine::Player::ResetForTests();
    }

    // One engine frame and one update of the bean, as its owner's update gives it.
    template <class B>
    static void Tick(B& bean, float seconds = 0.1f) {
        Engine::Player::Step();
        bean->Update(seconds, seconds, nullptr);
    }

    bool Logged(const std::string& part) const {
        return std::any_of(errors.begin(), errors.end(),
                           [&](const std::string& e) { return e.find(part) != std::string::npos; });
    }
    bool Journaled(const std::string& line) const {
        return std::find(journal->begin(), journal->end(), line) != journal->end();
    }
    long Times(const std::string& line) const { return std::count(journal->begin(), journal->end(), line); }

    Journal journal;
    std::vector<std::string> errors;

private:
    Engine::CallbackToken _token = 0;
};

} // namespace LegacyFsmTests
