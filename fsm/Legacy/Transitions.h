#pragma once
// The transitions the legacy blackboard machines evaluate, and the machine interfaces they
// test against. A transition is met by a blackboard condition (optionally only once the
// current state has finished) or by the current state having finished; a target transition
// also names the state it leads to. The setters return the transition, so they chain:
//     machine.AddTransition(EState::Idle, EState::Run, Is(1))->SetPriority(2).SetNoExitTime();
// Main thread only.

#include <memory>
#include <string>
#include <utility>

#include "fsm/Blackboard.h"
#include "fsm/Legacy/StateMachineBase.h"
#include "runtime/Object.h"

namespace ModuleRuntime::Legacy::Fsm::BlackboardFsm {

// IBlackBoardStateMachine<> is the plain machine with a blackboard; <TBlackboardType> adds
// the typed flags, <TStateType, TBlackboardType> the state test.
template <class... T>
class IBlackBoardStateMachine;

template <>
class IBlackBoardStateMachine<> : public virtual Base::IStateMachine {
public:
    // Null when the machine has none; the flag operations then raise NullReferenceException.
    virtual ModuleRuntime::Fsm::IBlackboard* Blackboard() const = 0;
};

template <class TBlackboardType>
class IBlackBoardStateMachine<TBlackboardType> : public virtual IBlackBoardStateMachine<> {
public:
    virtual bool IsBlackboardTrue(TBlackboardType flag) const = 0;
    virtual void SetBlackboardBool(TBlackboardType flag, bool value) = 0;
};

template <class TStateType, class TBlackboardType>
class IBlackBoardStateMachine<TStateType, TBlackboardType> : public virtual IBlackBoardStateMachine<TBlackboardType> {
public:
    virtual bool IsInState(TStateType state) const = 0;
};

template <class TSubBlackboardType, class TRootFsm>
class ISubBlackboardStateMachine : public virtual IBlackBoardStateMachine<TSubBlackboardType> {
public:
    virtual TRootFsm* RootFsm() const = 0;
};

template <class TStateType>
class IStateFactory {
public:
    virtual ~IStateFactory() = default;
    // The state for a key, or null. The machine clears a state it left, so the factory may
    // hand the same object out again.
    virtual std::shared_ptr<Base::IState> Produce(TStateType key) = 0;
};

} // namespace ModuleRuntime::Legacy::Fsm::BlackboardFsm

namespace ModuleRuntime::Legacy::Fsm::BlackboardFsm::Transition {

// ITransition<> is the plain transition; ITransition<TStateType> adds its target.
template <class TStateType = void>
class ITransition;

template <>
class ITransition<void> {
public:
    virtual ~ITransition() = default;
    virtual bool Check(const IBlackBoardStateMachine<>& fsm) const = 0;
    virtual int MetPriority() const = 0;
    virtual bool HasExitTime() const = 0;
};

template <class TStateType>
class ITransition : public virtual ITransition<void> {
public:
    virtual TStateType NextStateName() const = 0;
};

class TransitionBase : public System::Object, public virtual ITransition<void> {
public:
    bool Check(const IBlackBoardStateMachine<>& fsm) const override { return CheckInternal(fsm); }
    int MetPriority() const override { return _metPriority; }
    bool HasExitTime() const override { return true; }

    TransitionBase& SetPriority(int priority) {
        _metPriority = priority;
        return *this;
    }

protected:
    virtual bool CheckInternal(const IBlackBoardStateMachine<>& fsm) const = 0;

private:
    int _metPriority = 0;
};

class ConditionalTransition : public TransitionBase {
public:
    explicit ConditionalTransition(ModuleRuntime::Fsm::BlackboardCondition condition)
        : _condition(std::move(condition)) {}

    bool HasExitTime() const override { return _hasExitTime; }
    bool CheckWhenFinish() const noexcept { return _checkWhenFinish; }
    const ModuleRuntime::Fsm::BlackboardCondition& Condition() const noexcept { return _condition; }

    ConditionalTransition& SetPriority(int priority) {
        TransitionBase::SetPriority(priority);
        return *this;
    }
    ConditionalTransition& SetNoExitTime() {
        _hasExitTime = false;
        return *this;
    }
    ConditionalTransition& SetCheckWhenFinish() {
        _checkWhenFinish = true;
        return *this;
    }

    std::string ToString() const override { return _condition.ToString(); }

protected:
    bool CheckInternal(const IBlackBoardStateMachine<>& fsm) const override {
        const ModuleRuntime::Fsm::IBlackboard* board = fsm.Blackboard();
        if (board == nullptr) throw System::NullReferenceException();
        if (!_condition.Met(*board)) return false;
        return !_checkWhenFinish || fsm.CurrentStateFinished();
    }

private:
    ModuleRuntime::Fsm::BlackboardCondition _condition;
    bool _hasExitTime = true;
    bool _checkWhenFinish = false;
};

class FinishTransition : public TransitionBase {
public:
    FinishTransition() = default;

protected:
    bool CheckInternal(const IBlackBoardStateMachine<>& fsm) const override { return fsm.CurrentStateFinished(); }
};

template <class TStateType>
class TargetConditionalTransition final : public ConditionalTransition, public ITransition<TStateType> {
public:
    TargetConditionalTransition(TStateType nextStateName, ModuleRuntime::Fsm::BlackboardCondition condition)
        : ConditionalTransition(std::move(condition)), _nextStateName(nextStateName) {}
    TStateType NextStateName() const override { return _nextStateName; }

private:
    TStateType _nextStateName;
};

template <class TStateType>
class TargetFinishTransition final : public FinishTransition, public ITransition<TStateType> {
public:
    explicit TargetFinishTransition(TStateType nextStateName) : _nextStateName(nextStateName) {}
    TStateType NextStateName() const override { return _nextStateName; }

private:
    TStateType _nextStateName;
};

} // namespace ModuleRuntime::Legacy::Fsm::BlackboardFsm::Transition
