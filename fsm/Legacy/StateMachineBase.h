#pragma once
// The older bean-based state machines. A machine is a Bean owning one current state; every
// state is a Bean that is initialised, runs, is asked to leave, declares itself finished
// (Finish, or a DelayFinish timer) and is shut down.
//
// A transition goes to a key: with exit time it asks the current state to leave and waits
// until that state is ready to shut down; without, it shuts the state down at once. Nothing
// happens before the machine runs: a transition asked for earlier stays pending and is
// tried at each update once the machine is activated.
//
// Ownership: the machine owns its current state (shared_ptr); a state's Fsm is a plain
// back-reference to the machine that entered it. Main thread only.

#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "core/Legacy/BeanFramework/Bean.h"
#include "core/Log/CommonLog.h"
#include "runtime/Enum.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Object.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Legacy::Fsm::Base {

class IStateMachine : public virtual BeanFramework::IBean {
public:
    virtual std::string CurrentStateName() const = 0;
    virtual bool CurrentStateFinished() const = 0;
    virtual float CurrentStateTime() const = 0;
    virtual bool CurrentTransitionHasExitTime() const = 0;
    virtual bool IsInTransition() const = 0;
};

class IState : public virtual BeanFramework::IBean {
public:
    // Called by the machine before it initialises the state.
    virtual void SetFsm(IStateMachine* fsm) = 0;
};

namespace Detail {

// An object's text as the messages print it: its ToString, or its type's name.
template <class T>
std::string TextOf(const T* value) {
    if (value == nullptr) return {};
    if (auto* object = dynamic_cast<const System::Object*>(value)) return object->ToString();
    if constexpr (std::is_polymorphic_v<T>) return System::Type::Of(typeid(*value)).FullName();
    else return System::TypeOf<T>().FullName();
}

// A state key's text: an enumerator's name, a class's full name.
template <class TKey>
std::string KeyText(const TKey& key) {
    if constexpr (std::is_enum_v<TKey>) return System::Enum::ToString(key);
    else if constexpr (std::is_convertible_v<TKey, const System::Type*>)
        return key == nullptr ? std::string() : static_cast<const System::Type*>(key)->FullName();
    else return System::String::Format("{0}", key);
}

} // namespace Detail

template <class TStateKey, class TState>
class StateMachineBase : public BeanFramework::Bean, public virtual IStateMachine {
    static_assert(std::is_base_of_v<IState, TState>, "the states of a machine are legacy states");

public:
    const std::shared_ptr<TState>& CurrentState() const noexcept { return _currentState; }
    const TStateKey& PreviousState() const noexcept { return _previousState; }
    const TStateKey& CurrentStateKey() const noexcept { return _currentStateKey; }

    // The current key's text while the machine is activated.
    std::string CurrentStateName() const override {
        return IsActivated() ? Detail::KeyText(_currentStateKey) : std::string("Fsm not activated");
    }
    bool CurrentStateFinished() const override { return !_currentState || _currentState->IsReadyToShutdown(); }
    float CurrentStateTime() const override { return _currentStateTime; }
    bool CurrentTransitionHasExitTime() const override { return _hasExitTime; }
    bool IsInTransition() const override { return _isInTransition; }

    // Makes the transition pending and tries it once at once.
    void StartTransition(const TStateKey& key, bool hasExitTime) {
        _isInTransition = true;
        _nextTransitionTarget = key;
        _hasExitTime = hasExitTime;
        UpdateTransition();
        OnTransitionMet();
    }

protected:
    virtual void OnTransitionMet() {}
    virtual void OnChangeToNextState() {}
    virtual void OnInternalLateUpdate() {}
    virtual void OnInternalUpdate(float /*elapseSeconds*/, float /*realElapseSeconds*/) {}
    virtual void OnInternalFixedUpdate() {}
    // After a state has been shut down; derived machines clear or pool it.
    virtual void ReleaseLeavingState(const std::shared_ptr<TState>& /*state*/) {}
    // The state object for a key, or null.
    virtual std::shared_ptr<TState> GetStateInstance(const TStateKey& key) = 0;

    // One attempt of the pending transition.
    void UpdateTransition() {
        if (!IsActivated()) return;
        if (!UpdateLeaveCurrentState()) return;
        if (!IsActivated()) return;
        _previousState = _currentStateKey;
        _currentStateKey = _nextTransitionTarget;
        _isInTransition = false;
        _hasExitTime = true;
        std::shared_ptr<TState> state = GetStateInstance(_currentStateKey);
        if (!state)
            throw System::InvalidOperationException(System::String::Format(
                "{0} Can't transit from {1} state to {2}", ToString(), Detail::KeyText(_previousState),
                Detail::KeyText(_currentStateKey)));
        _currentState = state;
        state->SetFsm(this);
        state->Init();
        _currentStateTime = 0;
        OnChangeToNextState();
    }

    // Asks the current state to leave and shuts it down unless the transition waits for it
    // to finish; true once there is no current state left.
    bool UpdateLeaveCurrentState() {
        if (!_currentState) return true;
        const std::shared_ptr<TState> state = _currentState;
        if (!state->IsShuttingDown()) state->LeaveAttempt();
        if (_hasExitTime && !state->IsReadyToShutdown()) return false;
        LeaveCurrentStateInternal();
        return true;
    }

    void LeaveCurrentStateInternal() {
        if (_stateLeavingLock || !_currentState) return;
        const std::shared_ptr<TState> state = _currentState;
        _stateLeavingLock = true;
        try {
            state->ShutDown();
        } catch (...) {
            _stateLeavingLock = false;
            throw;
        }
        _stateLeavingLock = false;
        ReleaseLeavingState(state);
        _currentState = nullptr;
        _currentStateTime = 0;
    }

    void OnUpdate(float elapseSeconds, float realElapseSeconds) override {
        Bean::OnUpdate(elapseSeconds, realElapseSeconds);
        if (_isInTransition) UpdateTransition();
        OnInternalUpdate(elapseSeconds, realElapseSeconds);
        _currentStateTime += elapseSeconds;
        if (const std::shared_ptr<TState> state = _currentState) state->Update(elapseSeconds, realElapseSeconds, this);
    }

    void OnLateUpdate(float elapseSeconds, float realElapseSeconds) override {
        Bean::OnLateUpdate(elapseSeconds, realElapseSeconds);
        if (const std::shared_ptr<TState> state = _currentState)
            state->LateUpdate(elapseSeconds, realElapseSeconds, this);
        OnInternalLateUpdate();
    }

    void OnFixedUpdate() override {
        Bean::OnFixedUpdate();
        if (const std::shared_ptr<TState> state = _currentState) state->FixedUpdate(this);
        OnInternalFixedUpdate();
    }

    void OnShutDown() override {
        Bean::OnShutDown();
        try {
            LeaveCurrentStateInternal();
        } catch (...) {
            Log::CommonLog::Error(std::current_exception());
        }
    }

private:
    std::shared_ptr<TState> _currentState;
    TStateKey _previousState{};
    float _currentStateTime = 0;
    TStateKey _currentStateKey{};
    bool _isInTransition = false;
    TStateKey _nextTransitionTarget{};
    bool _hasExitTime = false;
    bool _stateLeavingLock = false;
};

// A legacy state working for machines of type TFsm.
template <class TFsm>
class StateBase : public BeanFramework::Bean, public virtual IState {
public:
    // The owning machine; null until a machine entered the state.
    TFsm* Fsm() const noexcept { return _fsm; }
    int UniqueFinishTimerIndex() const noexcept { return uniqueFinishTimerIndex; }

    void SetFsm(IStateMachine* fsm) override {
        auto* typed = dynamic_cast<TFsm*>(fsm);
        if (typed == nullptr)
            throw System::InvalidOperationException(System::String::Format(
                "State {0} is init by fsm {1}, which is not {2}", ToString(), Detail::TextOf(fsm),
                System::TypeOf<TFsm>().FullName()));
        _fsm = typed;
    }

    // Finishes the state after `duration` seconds of scaled time.
    void DelayFinish(float duration) {
        SetTimer(duration, uniqueFinishTimerIndex, false);
        ProtectTimer(uniqueFinishTimerIndex,
                     System::String::Format("Finish timer index {0} is protected", uniqueFinishTimerIndex));
    }
    void DelayFinish(float duration, int index) {
        uniqueFinishTimerIndex = index;
        DelayFinish(duration);
    }

protected:
    virtual void OnInternalUpdate(float /*elapseSeconds*/, float /*realElapseSeconds*/) {}
    virtual void OnInternalFixedUpdate() {}
    virtual void OnInternalLateUpdate() {}

    void OnUpdate(float elapseSeconds, float realElapseSeconds) override {
        Bean::OnUpdate(elapseSeconds, realElapseSeconds);
        OnInternalUpdate(elapseSeconds, realElapseSeconds);
    }
    void OnLateUpdate(float elapseSeconds, float realElapseSeconds) override {
        Bean::OnLateUpdate(elapseSeconds, realElapseSeconds);
        OnInternalLateUpdate();
    }
    void OnFixedUpdate() override {
        Bean::OnFixedUpdate();
        OnInternalFixedUpdate();
    }
    void OnTimerFinish(int index, BeanFramework::BeanTaskState& timerState) override {
        Bean::OnTimerFinish(index, timerState);
        if (index == uniqueFinishTimerIndex) Finish();
    }

    int uniqueFinishTimerIndex = 0;

private:
    TFsm* _fsm = nullptr;
};

} // namespace ModuleRuntime::Legacy::Fsm::Base
