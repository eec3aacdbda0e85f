#pragma once
// The legacy machine over enumerated states and a flag blackboard. At run it enters the
// state of its best met entry transition at once; from then on every update outside a
// pending transition takes the best met transition of the global list against that of the
// current state's list (an equal priority goes to the state's own) and starts it. The best
// of one list is the highest MetPriority, the earliest among equals; a single met transition
// is taken whatever its priority.
//
// SubBlackboardStateMachine is such a machine that is also a state of a root machine: asked
// to leave, it takes an exit transition to a last sub-state (or a direct exit), lets that
// sub-state finish and leaves it, and only then reports itself finished, so the root's
// transitions with exit time wait for the whole exit path.
//
// Game code derives both and supplies Blackboard() and StateFactory(). Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "extensions/DictionaryEx.h"
#include "fsm/Blackboard.h"
#include "fsm/Legacy/StateMachineBase.h"
#include "fsm/Legacy/Transitions.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/List.h"

namespace ModuleRuntime::Legacy::Fsm::BlackboardFsm {

namespace Detail {

inline constexpr int kLowestPriority = -9999;

// The best met transition of one list, in one pass.
template <class TList>
auto LoopCheckTransitions(const TList& list, const IBlackBoardStateMachine<>& fsm) -> decltype(list[0].get()) {
    decltype(list[0].get()) first = nullptr;
    decltype(list[0].get()) best = nullptr;
    int bestPriority = kLowestPriority;
    int met = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const auto& t = list[i];
        if (!t || !t->Check(fsm)) continue;
        if (met++ == 0) first = t.get();
        if (t->MetPriority() > bestPriority) {
            best = t.get();
            bestPriority = t->MetPriority();
        }
    }
    return met == 1 ? first : best;
}

// The global best against the state's best: the state's unless its priority is lower.
template <class T>
T* Choose(T* global, T* own) {
    if (global == nullptr) return own;
    if (own == nullptr) return global;
    return own->MetPriority() < global->MetPriority() ? global : own;
}

} // namespace Detail

template <class TStateType, ModuleRuntime::Fsm::FlagEnum TBlackboardType>
class BlackboardStateMachine : public Base::StateMachineBase<TStateType, Base::IState>,
                               public virtual IBlackBoardStateMachine<TStateType, TBlackboardType> {
    static_assert(std::is_enum_v<TStateType>, "states are named by an enumeration");

public:
    using TransitionType = Transition::ITransition<TStateType>;
    using TransitionPtr = std::shared_ptr<TransitionType>;
    using TransitionList = System::Collections::Generic::List<TransitionPtr>;
    using ConditionalPtr = std::shared_ptr<Transition::TargetConditionalTransition<TStateType>>;
    using FinishPtr = std::shared_ptr<Transition::TargetFinishTransition<TStateType>>;
    using Condition = ModuleRuntime::Fsm::BlackboardCondition;

    // --- transitions -------------------------------------------------------------------
    ConditionalPtr AddEntryTransition(TStateType toState, Condition condition) {
        return Append(_entryTransitions, MakeConditional(toState, std::move(condition)));
    }
    FinishPtr AddEntryTransition(TStateType toState) { return Append(_entryTransitions, MakeFinish(toState)); }
    ConditionalPtr AddTransition(TStateType fromState, TStateType toState, Condition condition) {
        return Append(Extensions::DictionaryEx::GetOrCreateList(_intermediateTransitions, fromState),
                      MakeConditional(toState, std::move(condition)));
    }
    FinishPtr AddFinishTransition(TStateType fromState, TStateType toState) {
        return Append(Extensions::DictionaryEx::GetOrCreateList(_intermediateTransitions, fromState), MakeFinish(toState));
    }
    ConditionalPtr AddGlobalTransition(TStateType toState, Condition condition) {
        return Append(_globalTransitions, MakeConditional(toState, std::move(condition)));
    }
    FinishPtr AddGlobalFinishTransition(TStateType toState) { return Append(_globalTransitions, MakeFinish(toState)); }

    // Starts the transition to its target with its own exit-time flag.
    void StartTransition(const TransitionType& transition) {
        Base::StateMachineBase<TStateType, Base::IState>::StartTransition(transition.NextStateName(),
                                                                          transition.HasExitTime());
    }
    using Base::StateMachineBase<TStateType, Base::IState>::StartTransition;

    // --- flags and states --------------------------------------------------------------
    // Whether the current state is `state`; false for every member before the machine runs.
    bool IsInState(TStateType state) const override { return this->IsActivated() && state == this->CurrentStateKey(); }
    bool IsBlackboardTrue(TBlackboardType flag) const override { return IsBlackboardTrue(this->Blackboard(), flag); }
    void SetBlackboardBool(TBlackboardType flag, bool value) override {
        SetBlackboardBool(this->Blackboard(), flag, value);
    }
    template <ModuleRuntime::Fsm::FlagEnum T>
    static bool IsBlackboardTrue(const ModuleRuntime::Fsm::IBlackboard* blackboard, T value) {
        if (blackboard == nullptr) throw System::NullReferenceException();
        return blackboard->Has(static_cast<std::int8_t>(value));
    }
    // Flag 0 names no bit of the blackboard: InvalidOperationException.
    template <ModuleRuntime::Fsm::FlagEnum T>
    static void SetBlackboardBool(ModuleRuntime::Fsm::IBlackboard* blackboard, T flag, bool value) {
        if (static_cast<std::int8_t>(flag) == 0)
            throw System::InvalidOperationException(
                System::String::Format("the bit {0} in enum {1} is 0, make sure all bits are signed",
                                       System::Enum::ToString(flag), System::TypeOf<T>().FullName()));
        if (blackboard == nullptr) throw System::NullReferenceException();
        blackboard->SetBool(static_cast<std::int8_t>(flag), value);
    }

    virtual IStateFactory<TStateType>* StateFactory() const = 0;

protected:
    // Before the entry transition is chosen.
    virtual void OnInitiateEntryStateInternal() {}
    // After the entry transition has started.
    virtual void OnInternalRun() {}

    void OnRun() override {
        BeanFramework::Bean::OnRun();
        ModuleRuntime::Fsm::CheckFlagEnum<TBlackboardType>();
        OnInitiateEntryStateInternal();
        const TransitionType* entry = Detail::LoopCheckTransitions(_entryTransitions, *this);
        if (entry == nullptr)
            throw System::InvalidOperationException(System::String::Format(
                "{0}'s Entry transition not defined, or all are not met at run", this->ToString()));
        // The entry state is entered at once, whatever the transition's own flag says.
        Base::StateMachineBase<TStateType, Base::IState>::StartTransition(entry->NextStateName(), false);
        OnInternalRun();
    }

    void OnLeaveAttempt() override {
        BeanFramework::Bean::OnLeaveAttempt();
        if (const auto state = this->CurrentState()) state->LeaveAttempt();
    }

    void OnInternalUpdate(float /*elapseSeconds*/, float /*realElapseSeconds*/) override { EvaluateTransitions(); }

    void EvaluateTransitions() {
        if (this->IsInTransition()) return;
        const TransitionType* chosen = Detail::Choose(Detail::LoopCheckTransitions(_globalTransitions, *this),
                                                  BestOfState(_intermediateTransitions));
        if (chosen != nullptr) StartTransition(*chosen);
    }

    // The best met of the current state's list in a per-state map, or null.
    template <class TList>
    auto BestOfState(const System::Collections::Generic::Dictionary<TStateType, TList>& map) const
        -> decltype(Detail::LoopCheckTransitions(std::declval<const TList&>(), *this)) {
        if (!this->IsActivated() || map.Count() == 0) return nullptr;
        const TStateType key = this->CurrentStateKey();
        if (!map.ContainsKey(key)) return nullptr;
        return Detail::LoopCheckTransitions(map[key], *this);
    }

    // The state left is cleared, so the factory may hand it out again.
    void ReleaseLeavingState(const std::shared_ptr<Base::IState>& state) override {
        if (state) state->Clear();
    }

    std::shared_ptr<Base::IState> GetStateInstance(const TStateType& key) override {
        IStateFactory<TStateType>* factory = StateFactory();
        if (factory == nullptr) throw System::NullReferenceException();
        std::shared_ptr<Base::IState> state = factory->Produce(key);
        if (!state)
            throw System::InvalidOperationException(System::String::Format(
                "Fsm {0} 's factory {1} failed to provide state:{2}", this->ToString(), Base::Detail::TextOf(factory),
                Base::Detail::KeyText(key)));
        return state;
    }

    template <class T, class TPtr>
    static TPtr Append(System::Collections::Generic::List<T>& list, TPtr transition) {
        list.Add(transition);
        return transition;
    }
    static ConditionalPtr MakeConditional(TStateType to, Condition condition) {
        return std::make_shared<Transition::TargetConditionalTransition<TStateType>>(to, std::move(condition));
    }
    static FinishPtr MakeFinish(TStateType to) {
        return std::make_shared<Transition::TargetFinishTransition<TStateType>>(to);
    }

    TransitionList _entryTransitions;
    TransitionList _globalTransitions;
    // Keyed by the state's value: the same lists as keyed by its name.
    System::Collections::Generic::Dictionary<TStateType, TransitionList> _intermediateTransitions;
};

template <class TSubStateType, ModuleRuntime::Fsm::FlagEnum TSubBlackboardType, class TRootFsm>
class SubBlackboardStateMachine : public BlackboardStateMachine<TSubStateType, TSubBlackboardType>,
                                  public virtual Base::IState,
                                  public virtual ISubBlackboardStateMachine<TSubBlackboardType, TRootFsm> {
    using Machine = BlackboardStateMachine<TSubStateType, TSubBlackboardType>;

public:
    using typename Machine::Condition;
    using typename Machine::ConditionalPtr;
    using typename Machine::FinishPtr;
    using typename Machine::TransitionList;
    using ExitPtr = std::shared_ptr<Transition::ITransition<>>;
    using ExitList = System::Collections::Generic::List<ExitPtr>;

    TRootFsm* RootFsm() const override { return _rootFsm; }

    void SetFsm(Base::IStateMachine* fsm) override {
        auto* typed = dynamic_cast<TRootFsm*>(fsm);
        if (typed == nullptr)
            throw System::InvalidOperationException(System::String::Format(
                "State {0} is init by fsm {1}, which is not {2}", this->ToString(), Base::Detail::TextOf(fsm),
                System::TypeOf<TRootFsm>().FullName()));
        _rootFsm = typed;
    }

    ConditionalPtr AddExitTransition(TSubStateType fromState, TSubStateType exitState, Condition condition) {
        return Machine::Append(Extensions::DictionaryEx::GetOrCreateList(_exitTransitions, fromState),
                               Machine::MakeConditional(exitState, std::move(condition)));
    }
    FinishPtr AddExitFinishTransition(TSubStateType fromState, TSubStateType exitState) {
        return Machine::Append(Extensions::DictionaryEx::GetOrCreateList(_exitTransitions, fromState),
                               Machine::MakeFinish(exitState));
    }
    FinishPtr AddGlobalExitFinishTransition(TSubStateType exitState) {
        return Machine::Append(_globalExitTransitions, Machine::MakeFinish(exitState));
    }
    std::shared_ptr<Transition::ConditionalTransition> AddDirectExitTransition(TSubStateType fromState,
                                                                               Condition condition) {
        return Machine::Append(Extensions::DictionaryEx::GetOrCreateList(_directExitTransitions, fromState),
                               std::make_shared<Transition::ConditionalTransition>(std::move(condition)));
    }
    std::shared_ptr<Transition::FinishTransition> AddDirectExitFinishTransition(TSubStateType fromState) {
        return Machine::Append(Extensions::DictionaryEx::GetOrCreateList(_directExitTransitions, fromState),
                               std::make_shared<Transition::FinishTransition>());
    }
    std::shared_ptr<Transition::FinishTransition> AddDirectGlobalExitFinishTransition() {
        return Machine::Append(_directGlobalExitTransitions, std::make_shared<Transition::FinishTransition>());
    }

    // Finished for its root: before it runs; once asked to leave, when its exit path is
    // done; otherwise, as soon as an exit is available.
    bool IsReadyToShutdown() const override {
        if (!this->IsActivated()) return true;
        if (this->IsShuttingDown()) return _exitStateFinished;
        return TryFindAvailableExitTransition() != nullptr || TryFindAvailableDirectExitTransition() != nullptr;
    }

protected:
    void OnInternalRun() override {
        Machine::OnInternalRun();
        _inExitTransition = false;
        _exitTransitionCompleted = false;
        _exitStateFinished = false;
    }

    void OnInternalUpdate(float elapseSeconds, float realElapseSeconds) override {
        if (!this->IsShuttingDown()) {
            Machine::OnInternalUpdate(elapseSeconds, realElapseSeconds);
            return;
        }
        if (this->IsInTransition()) return;
        if (_exitTransitionCompleted) {
            // Every completed transition waits for its state to finish, so this lets the
            // last sub-state finish before leaving it.
            if (!_exitStateFinished) _exitStateFinished = this->UpdateLeaveCurrentState();
            return;
        }
        if (!_inExitTransition) {
            if (const auto* exit = TryFindAvailableExitTransition()) {
                _inExitTransition = true;
                Machine::StartTransition(*exit);
                return;
            }
            if (TryFindAvailableDirectExitTransition() == nullptr) {
                Machine::OnInternalUpdate(elapseSeconds, realElapseSeconds);
                return;
            }
        }
        _exitTransitionCompleted = true;
    }

    const Transition::ITransition<TSubStateType>* TryFindAvailableExitTransition() const {
        return Detail::Choose(Detail::LoopCheckTransitions(_globalExitTransitions, *this),
                              this->BestOfState(_exitTransitions));
    }
    const Transition::ITransition<>* TryFindAvailableDirectExitTransition() const {
        return Detail::Choose(Detail::LoopCheckTransitions(_directGlobalExitTransitions, *this),
                              this->BestOfState(_directExitTransitions));
    }

private:
    TRootFsm* _rootFsm = nullptr;
    System::Collections::Generic::Dictionary<TSubStateType, TransitionList> _exitTransitions;
    TransitionList _globalExitTransitions;
    System::Collections::Generic::Dictionary<TSubStateType, ExitList> _directExitTransitions;
    ExitList _directGlobalExitTransitions;
    bool _inExitTransition = false;
    bool _exitTransitionCompleted = false;
    bool _exitStateFinished = false;
};

} // namespace ModuleRuntime::Legacy::Fsm::BlackboardFsm
