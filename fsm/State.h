#pragma once
// The hierarchical state machine: every state is an Entity and a machine of named sub-states.
//
// A change of sub-state is a transition phase: it lasts until the state left has finished its
// (possibly asynchronous) exit and the state entered its enter. CondState adds declarative
// transitions chosen by priority from blackboard conditions and finished sub-states; an
// implicit exit sub-state restarts the machine, and a previous transition returns to the
// sub-state before the current one.
//
// Ownership: a machine owns its sub-states (shared_ptr); ParentFsm, CacheExitState and the
// typed Fsm owner are plain back-references. ParentFsm reads as null once the parent is gone.
// States must live in std::shared_ptr: the enter and exit coroutines hold their state weakly
// and stop, touching nothing, once it is gone. An OnEnterAsync/OnExitAsync that touches its
// state after a wait must do the same (Lifetime::Lock on weak_from_this()).
//
// The generic forms share the name of the plain class, as elsewhere in the runtime:
// State<> and CondState<> are the plain classes, State<TFsm> and CondState<TFsm> the typed
// ones. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Entity/Entity.h"
#include "fsm/Blackboard.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/List.h"
#include "runtime/Task.h"

namespace ModuleRuntime::Fsm {

class IState {
public:
    virtual ~IState() = default;
    virtual std::string PreviousStateName() const = 0;
    virtual bool IsInState(const std::string& stateName) const = 0;
};

template <class TFsm = void>
class State;
template <class TFsm = void>
class CondState;
class ExitState;
class Transition;

template <>
class State<void> : public Entity, public virtual IState {
public:
    State();
    ~State() override;

    // --- tree ---------------------------------------------------------------------------
    // Registers `state` under `stateName` (replacing an earlier one of that name). Refused,
    // in this order: the machine has completed its initialisation, a reserved name
    // ("Entry", "Exit", "Previous"), an empty name, no state, this machine or one of its
    // ancestors (or a state whose sub-tree holds this machine).
    void AddState(const std::string& stateName, std::shared_ptr<State<>> state);
    // The registered sub-states, in order of registration.
    std::vector<std::shared_ptr<State<>>> SubStates() const;
    // Null for a root, and once the parent is gone.
    State<>* ParentFsm() const noexcept;
    const std::string& StateName() const noexcept { return _stateName; }
    // "[" + parent's Name + "-" + StateName + "]", or the Name (" " when empty) for a root.
    std::string DisplayName() const;

    // --- what runs ----------------------------------------------------------------------
    const std::shared_ptr<State<>>& CurrentState() const noexcept { return _currentState; }
    // Empty while no sub-state (or the exit sub-state) is current; kept when the current
    // sub-state is left without a successor.
    const std::string& CurrentStateName() const noexcept { return _currentStateName; }
    std::string PreviousStateName() const override { return _previousStateName; }
    void SetPreviousStateName(std::string name) { _previousStateName = std::move(name); }
    bool IsInState(const std::string& stateName) const override { return _currentStateName == stateName; }
    State<>* CacheExitState() const noexcept { return _cacheExitState; }
    bool InTransition() const noexcept { return _inTransition; }
    float CurrentStateTime() const noexcept { return _currentStateTime; }
    float CurrentTransitionTime() const noexcept { return _currentTransitionTime; }
    bool IsLeaved() const noexcept { return _isLeaved; }

    // Recursive through the current sub-state (and the exit chain for ExitFinished).
    bool EnterFinished() const noexcept;
    bool ExitFinished() const noexcept;
    bool IsFinished() const noexcept;
    // Each writes the state's own flag only.
    void SetEnterFinished(bool value) noexcept { _selfEnterFinished = value; }
    void SetExitFinished(bool value) noexcept { _selfExitFinished = value; }
    void SetIsFinished(bool value) noexcept { _selfFinished = value; }

    template <class T>
    std::shared_ptr<T> AsState() const {
        return std::dynamic_pointer_cast<T>(_currentState);
    }

    // --- changing sub-state -------------------------------------------------------------
    // Leaves the current sub-state and enters the transition's target; a phase begins. A
    // null transition raises InvalidOperationException.
    void StartTransition(const Transition* nextTransition);
    // Leave and enter at once, without a phase.
    void ChangeState(const std::string& nextStateName);
    // As ChangeState, but nothing when the name is already current.
    void ChangeStateNoRepeat(const std::string& nextStateName);
    // Enters without leaving the current sub-state first.
    void EnterNextState(const std::string& stateName);
    void EnterNextState(const Transition& transition);
    // Asks the parent to leave this state; its finish transitions from this name then hold.
    void Leave();
    void Finish() noexcept { _selfFinished = true; }
    void FinishTransition();
    // OnReset, then a transition to the exit sub-state at once: the machine restarts.
    void Reset(bool force);

protected:
    // --- hooks --------------------------------------------------------------------------
    virtual void OnReset() {}
    virtual void OnEnter() {}
    virtual Task<> OnEnterAsync();
    virtual void InternalCheckEntry() {}
    virtual void OnExit() {}
    virtual Task<> OnExitAsync();
    virtual void OnTransitionFinish(State<>* newState) { (void)newState; }
    virtual void OnTransitionUpdate(bool enter) { (void)enter; }
    virtual void OnUpdate_I(float elapseSeconds, float realElapseSeconds) {
        (void)elapseSeconds;
        (void)realElapseSeconds;
    }
    virtual void OnLateUpdate_I(float elapseSeconds, float realElapseSeconds) {
        (void)elapseSeconds;
        (void)realElapseSeconds;
    }
    virtual void OnFixedUpdate_I() {}
    virtual void OnChangeState(const std::string& nextStateName) { (void)nextStateName; }

    // Entering (the parent's Init of this entity) and leaving (its Clear).
    void OnInit() override;
    void OnClear() override;
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;
    void OnLateUpdate(float elapseSeconds, float realElapseSeconds) override;
    void OnFixedUpdate() override;

    // The enter and exit runs (asynchronous on the player loop).
    void StartEnter();
    void StartExit();

    // Changes whenever CurrentStateName may have changed.
    std::uint32_t CurrentNameVersion() const noexcept { return _nameVersion; }

    // The sub-state a transition goes to (exit, previous or named).
    std::shared_ptr<State<>> ResolveTarget(const Transition& transition);

private:
    friend class ExitState;
    friend class FsmDebugManager;
    struct ExitTag {};
    explicit State(ExitTag);

    void LeaveCurrentState();
    void EnterNextStateImpl(const std::shared_ptr<State<>>& state);
    std::shared_ptr<State<>> FindNamed(const std::string& stateName);
    bool HoldsInSubTree(const State<>* target) const;

    using PhaseEnd = void (*)(State<>& self, const Task<>& pending, std::exception_ptr error);
    // Enter or exit: the hook, then its async part, then `end` (at once or after the wait).
    static Task<> RunPhase(std::weak_ptr<Entity> weak, State<>* self, void (State<>::*sync)(),
                           Task<> (State<>::*async)(), PhaseEnd end);
    static void EndEnter(State<>& self, const Task<>& pending, std::exception_ptr error);
    static void EndExit(State<>& self, const Task<>& pending, std::exception_ptr error);

    std::shared_ptr<ExitState> _exitState;
    bool _selfEnterFinished = true;
    bool _selfExitFinished = true;
    bool _stateLeavingLock = false;
    bool _inTransition = false;
    bool _stateExitBlock = false;
    bool _isExitState = false;

protected:
    bool _selfFinished = false;

private:
    bool _isLeaved = false;
    State<>* _cacheExitState = nullptr;
    State<>* _parentFsm = nullptr;
    std::weak_ptr<Entity> _parentLife;
    std::string _stateName;
    System::Collections::Generic::Dictionary<std::string, std::shared_ptr<State<>>> _states;
    std::shared_ptr<State<>> _currentState;
    std::string _previousStateName;
    std::string _currentStateName;
    float _currentStateTime = 0;
    float _currentTransitionTime = 0;
    std::uint32_t _nameVersion = 0;
};

// The implicit last sub-state: while current, it runs the machine's exit, then its enter
// again, then finishes, so that the machine's entry transitions pick anew. Made only by State.
class ExitState final : public State<> {
public:
    ExitState();

protected:
    void OnEnter() override;
    void OnUpdate_I(float elapseSeconds, float realElapseSeconds) override;

private:
    bool _fsmExitStarted = false;
    bool _fsmEnterStarted = false;
};

// Finished from the moment it is entered.
class EmptyState : public State<> {
protected:
    void OnEnter() override { _selfFinished = true; }
};

// A state with a typed owner, which outlives it.
template <class TFsm>
class State : public State<> {
public:
    explicit State(TFsm& fsm) : Fsm(&fsm) {}
    TFsm* Fsm;
};

} // namespace ModuleRuntime::Fsm
