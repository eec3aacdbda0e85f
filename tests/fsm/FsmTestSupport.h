#pragma once
// Shared by the state-machine tests: flag enumerations, a state that writes its hooks to a
// journal, and a fixture with a host entity that drives a root machine once per frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/describe/enum.hpp>

#include "core/Entity/Entity.h"
#include "engine/Application.h"
#include "engine/Player.h"
#include "fsm/Blackboard.h"
#include "fsm/CondState.h"
#include "fsm/FsmDebugManager.h"
#include "fsm/State.h"
#include "runtime/Task.h"

namespace FsmTests {

enum class Flags : std::int8_t { A = 1, B, C, D, E, F, G, H };
BOOST_DESCRIBE_ENUM(Flags, A, B, C, D, E, F, G, H)

using ModuleRuntime::Fsm::Blackboard;
using ModuleRuntime::Fsm::BlackboardCondition;
using ModuleRuntime::Fsm::CondState;
using ModuleRuntime::Fsm::EmptyState;
using ModuleRuntime::Fsm::FsmDebugManager;
using ModuleRuntime::Fsm::State;
using ModuleRuntime::Fsm::StateInfo;
using ModuleRuntime::Fsm::Transition;
using ModuleRuntime::Fsm::ConditionHelper::Is;
using System::Threading::Tasks::Task;
using System::Threading::Tasks::TaskCompletionSource;

using Journal = std::shared_ptr<std::vector<std::string>>;

// A conditional state that writes each hook it runs as "tag.Hook".
class Rec : public CondState<> {
public:
    Rec(std::string tag, Journal journal) : tag(std::move(tag)), journal(std::move(journal)) { SetName(this->tag); }

    std::string tag;
    Journal journal;
    std::function<Task<>()> enterAsync, exitAsync;
    int updates = 0;
    int transitionFinishes = 0;

protected:
    void Note(const char* hook) {
        if (journal) journal->push_back(tag + "." + hook);
    }
    void OnReset() override { Note("OnReset"); }
    void OnEnter() override {
        CondState::OnEnter();
        Note("OnEnter");
    }
    Task<> OnEnterAsync() override {
        Note("OnEnterAsync");
        return enterAsync ? enterAsync() : System::Threading::Tasks::CompletedTask();
    }
    void OnExit() override { Note("OnExit"); }
    Task<> OnExitAsync() override {
        Note("OnExitAsync");
        return exitAsync ? exitAsync() : System::Threading::Tasks::CompletedTask();
    }
    void OnUpdate_II(float, float) override { ++updates; }
    void OnTransitionFinish(State<>*) override { ++transitionFinishes; }
};

inline std::shared_ptr<Rec> MakeRec(std::string tag, Journal journal = nullptr) {
    return std::make_shared<Rec>(std::move(tag), std::move(journal));
}

// Stands in for a module: the root machine is one of its child entities.
class Host : public ModuleRuntime::Entity {};

class FsmTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        FsmDebugManager::ResetForTests();
        _token = Engine::Application::logMessageReceived().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) {
                if (type == Engine::LogType::Error || type == Engine::LogType::Exception) errors.push_back(text);
            });
        journal = std::make_shared<std::vector<std::string>>();
        host = std::make_shared<Host>();
        host->Init();
    }
    void TearDown() override {
        host.reset();
        Engine::Application::logMessageReceived().Unsubscribe(_token);
        FsmDebugManager::ResetForTests();
        Engine::Player::ResetForTests();
    }

    // Hangs the root under the host, as a module's child entity.
    void Drive(const std::shared_ptr<State<>>& root) { host->Register(root, false, false); }

    // One engine frame and one update of the host.
    void Tick(float seconds = 0.1f) {
        Engine::Player::Step();
        host->Update(seconds, seconds, nullptr);
    }

    static std::shared_ptr<Blackboard<Flags>> Board() { return std::make_shared<Blackboard<Flags>>(); }

    // The journal lines of one tag, in order.
    std::vector<std::string> LinesOf(const std::string& tag) const {
        std::vector<std::string> out;
        for (const auto& l : *journal)
            if (l.rfind(tag + ".", 0) == 0) out.push_back(l);
        return out;
    }

    Journal journal;
    std::shared_ptr<Host> host;
    std::vector<std::string> errors;

private:
    Engine::CallbackToken _token = 0;
};

} // namespace FsmTests
