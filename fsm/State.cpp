/*
 * Runs a tree of states in which a node is both a state of its parent and the machine of its own
 * children. Entering a child goes through EnterNextStateImpl and Init to OnInit, which starts the
 * enter run; leaving goes through LeaveCurrentState and Clear to OnClear, which starts the exit
 * run. Both runs share RunPhase, which may wait and then raises the finished flags. OnUpdate polls
 * those flags, so a child is updated only once its enter, and during a phase also the exit of its
 * predecessor, is done. ExitState restarts its machine by driving the parent's exit and enter from
 * its own updates.
 */
#include "fsm/State.h"

#include <unordered_set>

#include "core/Log/CommonLog.h"
#include "fsm/CondState.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Lifetime.h"

namespace ModuleRuntime::Fsm {

using Log::CommonLog;
using System::InvalidOperationException;
using System::Threading::Tasks::Task;
using System::Threading::Tasks::Detail::CompletionAwaiter;

namespace {

// Restores a guard flag however the guarded call ends.
struct FlagScope {
    bool& flag;
    explicit FlagScope(bool& f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
};

// True when the reference was taken from an object held by a shared_ptr (even if gone since).
bool HasOwner(const std::weak_ptr<Entity>& weak) noexcept {
    const std::weak_ptr<Entity> none;
    // expired() alone can't tell a link that was never set from one whose object is gone;
    // ParentFsm treats the first as valid and the second as null.
    return weak.owner_before(none) || none.owner_before(weak);
}

// The error of a finished task, null on success.
std::exception_ptr ErrorOf(const Task<>& task) {
    if (task.IsFaulted()) return task.Exception();
    if (task.IsCanceled()) {
        try {
            // Result throws for a cancelled task, which turns the cancellation into an exception
            // that can be logged like a fault.
            task.Result();
        } catch (...) {
            return std::current_exception();
        }
    }
    return nullptr;
}

} // namespace

State<>::State() = default;
State<>::State(ExitTag) : _isExitState(true) {}
State<>::~State() = default;

Task<> State<>::OnEnterAsync() { return System::Threading::Tasks::CompletedTask(); }
Task<> State<>::OnExitAsync() { return System::Threading::Tasks::CompletedTask(); }

// --- tree ----------------------------------------------------------------------------------

bool State<>::HoldsInSubTree(const State<>* target) const {
    std::vector<const State<>*> stack{this};
    std::unordered_set<const State<>*> seen;
    while (!stack.empty()) {
        const State<>* s = stack.back();
        stack.pop_back();
        // A state can be reached by more than one path, so it is expanded only on the first visit.
        if (!seen.insert(s).second) continue;
        for (const auto& pair : s->_states) {
            if (pair.Value().get() == target) return true;
            if (pair.Value()) stack.push_back(pair.Value().get());
        }
    }
    return false;
}

void State<>::AddState(const std::string& stateName, std::shared_ptr<State<>> state) {
    if (IsSelfInitialized())
        throw InvalidOperationException(System::String::Format("adding state {0} {1} to a running fsm", stateName,
                                                               state ? state->ToString() : std::string()));
    if (stateName == "Previous" || stateName == "Entry" || stateName == "Exit")
        throw InvalidOperationException("State name illegal, must not be [Previous] or [Entry] or [Exit");
    if (stateName.empty()) throw InvalidOperationException("state name is empty");
    if (!state) throw InvalidOperationException("state is empty");
    // A cycle of any length would make the recursive finished tests run without end.
    bool cycle = state.get() == this;
    for (const State<>* p = ParentFsm(); p != nullptr && !cycle; p = p->ParentFsm()) cycle = p == state.get();
    // The parent links alone can miss a cycle. If B was added to A and later to C, its parent link
    // names C while A still lists it; adding A to B then passes the ancestor walk and is caught
    // only by searching A's sub-tree.
    if (!cycle) cycle = state->HoldsInSubTree(this);
    if (cycle) throw InvalidOperationException("adding self as a state!");
    state->_parentFsm = this;
    state->_parentLife = weak_from_this();
    state->_stateName = stateName;
    // The pointer is moved last because the lines above still write through it.
    _states.SetItem(stateName, std::move(state));
}

std::vector<std::shared_ptr<State<>>> State<>::SubStates() const {
    std::vector<std::shared_ptr<State<>>> out;
    out.reserve(static_cast<std::size_t>(_states.Count()));
    for (const auto& pair : _states) out.push_back(pair.Value());
    return out;
}

std::string State<>::DisplayName() const {
    if (const State<>* parent = ParentFsm()) return "[" + parent->Name() + "-" + _stateName + "]";
    std::string name = Name();
    return name.empty() ? std::string(" ") : name;
}

State<>* State<>::ParentFsm() const noexcept {
    if (_parentFsm == nullptr) return nullptr;
    // Registered while the parent was not yet held by a shared_ptr (a tree built in the
    // parent's constructor): the link is refreshed when the parent enters the state.
    if (!HasOwner(_parentLife)) return _parentFsm;
    return _parentLife.expired() ? nullptr : _parentFsm;
}

bool State<>::EnterFinished() const noexcept {
    return (!_currentState || _currentState->EnterFinished()) && _selfEnterFinished;
}

bool State<>::ExitFinished() const noexcept {
    // Follows the state that was left, not the current one: the exit is complete only when the
    // exits further down that chain are too.
    return (_cacheExitState == nullptr || _cacheExitState->ExitFinished()) && _selfExitFinished;
}

bool State<>::IsFinished() const noexcept { return (!_currentState || _currentState->IsFinished()) && _selfFinished; }

// --- changing sub-state ----------------------------------------------------------------------

void State<>::LeaveCurrentState() {
    // Set while the sub-state's Clear runs, so an exit hook that asks for another leave is refused
    // here instead of clearing the same state twice.
    if (_stateExitBlock) {
        CommonLog::Error("cannot exit state when it's clearing!");
        return;
    }
    // Kept after the leave so that OnUpdate and ExitFinished can follow an exit that is still
    // waiting.
    _cacheExitState = _currentState.get();
    FlagScope block(_stateExitBlock);
    _currentStateTime = 0;
    // Held here: the state left may be the caller (Leave from its own update).
    std::shared_ptr<State<>> leaving = _currentState;
    try {
        if (leaving) leaving->Clear();
    } catch (...) {
        _currentState = nullptr;
        throw;
    }
    // The name is deliberately untouched: EnterNextStateImpl still needs it to record the previous
    // state.
    _currentState = nullptr;
}

std::shared_ptr<State<>> State<>::FindNamed(const std::string& stateName) {
    std::shared_ptr<State<>> state;
    if (!_states.TryGetValue(stateName, state))
        throw InvalidOperationException(Name() + " Can't transit from " + _currentStateName + " state to " +
                                        stateName + ", no state instance provided!");
    return state;
}

std::shared_ptr<State<>> State<>::ResolveTarget(const Transition& transition) {
    // A name wins over the exit and previous marks, which are consulted only when it is empty.
    const std::string& name = transition.ToStateName();
    if (name.empty()) {
        if (transition.IsExitTrans()) return _exitState;
        // The runtime dictionary's KeyNotFoundException when no such state is registered.
        if (transition.IsPreviousTrans()) return _states[_previousStateName];
        throw InvalidOperationException("target state name illegal:" + name);
    }
    return FindNamed(name);
}

void State<>::EnterNextStateImpl(const std::shared_ptr<State<>>& state) {
    if (!state) throw InvalidOperationException("Current state is null");
    if (state->_parentFsm == this && !HasOwner(state->_parentLife)) state->_parentLife = weak_from_this();
    // Must precede Init: an enter hook may call Leave, which throws unless the state is already
    // the parent's current one.
    _currentState = state;
    // The old name is saved before it is overwritten. Going from A to B leaves previous A; a
    // previous transition then resolves A first and records B, so a second one leads back to B.
    _previousStateName = _currentStateName;
    _currentStateName = state->_stateName;
    ++_nameVersion;
    _currentStateTime = 0;
    state->Init();
    OnChangeState(_currentStateName);
}

void State<>::StartTransition(const Transition* nextTransition) {
    // Tested before anything is left, so a null transition keeps the current sub-state running. A
    // target that can't be resolved throws only after the leave.
    if (nextTransition == nullptr) throw InvalidOperationException("no next transition provided!");
    _currentTransitionTime = 0;
    LeaveCurrentState();
    EnterNextStateImpl(ResolveTarget(*nextTransition));
    _inTransition = true;
}

void State<>::ChangeState(const std::string& nextStateName) {
    LeaveCurrentState();
    EnterNextState(nextStateName);
}

void State<>::ChangeStateNoRepeat(const std::string& nextStateName) {
    // Compares names, and the name outlives Leave, so asking for the sub-state that has just left
    // does nothing.
    if (_currentStateName == nextStateName) return;
    ChangeState(nextStateName);
}

void State<>::EnterNextState(const std::string& stateName) { EnterNextStateImpl(FindNamed(stateName)); }

void State<>::EnterNextState(const Transition& transition) { EnterNextStateImpl(ResolveTarget(transition)); }

void State<>::Leave() {
    if (_isLeaved) return;
    State<>* parent = ParentFsm();
    if (parent == nullptr) throw InvalidOperationException("can only exit with a parent fsm");
    if (parent->_currentState.get() != this)
        throw InvalidOperationException("can only exit the current state in parent fsm, which, this is not");
    // Set before the parent clears this state, so a nested Leave returns at once and an enter run
    // that ends later skips InternalCheckEntry.
    _isLeaved = true;
    parent->LeaveCurrentState();
}

void State<>::FinishTransition() { OnTransitionFinish(_currentState.get()); }

void State<>::Reset(bool) {
    OnReset();
    // The empty name makes ResolveTarget look at the exit mark. A local object is enough, as
    // StartTransition doesn't keep the pointer.
    Transition toExit(std::string(), 0);
    toExit.Exit();
    StartTransition(&toExit);
}

// --- entering and leaving ------------------------------------------------------------------

void State<>::OnInit() {
    // Made once and reused on later entries. It isn't put in _states, so SubStates doesn't list
    // it, and its empty name is what CurrentStateName shows while it is current. The flag keeps an
    // exit state from getting one of its own.
    if (!_isExitState && !_exitState) {
        _exitState = std::make_shared<ExitState>();
        _exitState->_parentFsm = this;
        _exitState->_parentLife = weak_from_this();
    }
    _selfEnterFinished = false;
    // Reset before the enter run, since OnEnter may already set it, as EmptyState does.
    _selfFinished = false;
    StartEnter();
}

void State<>::OnClear() {
    // The sub-state's exit hooks may clear this machine again; the outer call then finishes the
    // work alone.
    if (_stateLeavingLock) return;
    if (_currentState) {
        _cacheExitState = _currentState.get();
        std::shared_ptr<State<>> leaving = _currentState;
        FlagScope lock(_stateLeavingLock);
        // The sub-state is cleared before this state's own StartExit, so exit hooks start from the
        // innermost state outwards.
        leaving->Clear();
    }
    _currentStateName.clear();
    ++_nameVersion;
    _currentState = nullptr;
    _currentStateTime = 0;
    _currentTransitionTime = 0;
    _previousStateName.clear();
    _selfFinished = true;
    StartExit();
}

void State<>::StartEnter() {
    _isLeaved = false;
    // Repeated here because ExitState calls StartEnter directly, without OnInit.
    _selfEnterFinished = false;
    // The member pointers name virtual methods, so the overrides of the derived state are the ones
    // that run.
    RunPhase(weak_from_this(), this, &State<>::OnEnter, &State<>::OnEnterAsync, &State<>::EndEnter).Forget();
}

void State<>::StartExit() {
    _selfExitFinished = false;
    RunPhase(weak_from_this(), this, &State<>::OnExit, &State<>::OnExitAsync, &State<>::EndExit).Forget();
}

// `self` is used only while the caller holds the state, and after a wait only once the weak
// reference has been taken again: a state gone meanwhile ends the run untouched.
Task<> State<>::RunPhase(std::weak_ptr<Entity> weak, State<>* self, void (State<>::*sync)(),
                         Task<> (State<>::*async)(), PhaseEnd end) {
    Task<> pending;
    std::exception_ptr error;
    try {
        (self->*sync)();
        pending = (self->*async)();
    } catch (...) {
        // Kept for later because a coroutine can't await inside a handler, and both ways out
        // report through the same end function. A throwing hook also skips the async part.
        error = std::current_exception();
    }
    if (!error && !pending.IsCompleted()) {
        {
            CompletionAwaiter finished{pending};
            co_await finished;
        }
        // The owner stays in scope while the end function runs, so the state can't be destroyed
        // under it.
        auto owner = co_await System::Threading::Tasks::Lifetime::Lock(weak);
        end(*self, pending, error);
        co_return;
    }
    end(*self, pending, error);
}

void State<>::EndEnter(State<>& self, const Task<>& pending, std::exception_ptr error) {
    if (!error) error = ErrorOf(pending);
    // Entry checks run only after a successful enter, and not for a state that left while its
    // enter was waiting.
    if (!error && !self._isLeaved) {
        try {
            self.InternalCheckEntry();
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (error) CommonLog::Error(error);
    // Set after an error too; otherwise OnUpdate would return at its first test from then on.
    self._selfEnterFinished = true;
}

void State<>::EndExit(State<>& self, const Task<>& pending, std::exception_ptr error) {
    if (!error) error = ErrorOf(pending);
    if (error) CommonLog::Error(error);
    else self._previousStateName.clear();
    // Set even when the exit failed, or the parent's phase would wait for it without end.
    self._selfExitFinished = true;
}

// --- updates -------------------------------------------------------------------------------

void State<>::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    // EnterFinished includes the current sub-state, so a waiting enter below also holds back
    // OnUpdate_I and both clocks.
    if (!EnterFinished()) return;
    OnUpdate_I(elapseSeconds, realElapseSeconds);
    if (!_inTransition) {
        _currentStateTime += elapseSeconds;
        // The copy keeps the sub-state alive if its own update changes the current state.
        if (std::shared_ptr<State<>> current = _currentState) current->Update(elapseSeconds, realElapseSeconds, this);
        return;
    }
    if (_cacheExitState != nullptr) _cacheExitState->OnTransitionUpdate(false);
    if (_currentState) _currentState->OnTransitionUpdate(true);
    // With updates of 0.1 s, an exit pending through three and done by the fourth ends the phase
    // at about 0.4, CurrentStateTime still being 0; that clock starts with the fifth update.
    _currentTransitionTime += elapseSeconds;
    if (_cacheExitState != nullptr && !_cacheExitState->ExitFinished()) return;
    if (_currentState && !_currentState->EnterFinished()) return;
    // The machine keeps its own link; the links further down the chain are dropped.
    State<>* entered = _currentState.get();
    // If Run is left while its own sub-state Step was current, Run and then Step are told of the
    // entered state, and Run's link to Step is dropped.
    for (State<>* s = _cacheExitState; s != nullptr;) {
        s->OnTransitionFinish(entered);
        State<>* next = s->_cacheExitState;
        s->_cacheExitState = nullptr;
        s = next;
    }
    _inTransition = false;
}

void State<>::OnLateUpdate(float elapseSeconds, float realElapseSeconds) {
    OnLateUpdate_I(elapseSeconds, realElapseSeconds);
    // Unlike OnUpdate, this waits for neither the enter nor the end of a phase; OnFixedUpdate
    // behaves the same.
    if (std::shared_ptr<State<>> current = _currentState) current->LateUpdate(elapseSeconds, realElapseSeconds, this);
}

void State<>::OnFixedUpdate() {
    OnFixedUpdate_I();
    if (std::shared_ptr<State<>> current = _currentState) current->FixedUpdate(this);
}

// --- exit sub-state ------------------------------------------------------------------------

ExitState::ExitState() : State<>(ExitTag{}) {}

void ExitState::OnEnter() {
    // The same object serves every restart, so both marks must start afresh.
    _fsmExitStarted = false;
    _fsmEnterStarted = false;
}

void ExitState::OnUpdate_I(float, float) {
    State<>* parent = ParentFsm();
    if (parent == nullptr) return;
    if (!_fsmExitStarted) {
        _fsmExitStarted = true;
        // Updates reach this state only after the phase leading to it, so the exit of the
        // sub-state left before is complete when the machine's own exit starts.
        parent->StartExit();
    }
    // Polled on later updates while the exit waits; the marks keep the exit and the enter from
    // being started twice.
    if (!parent->ExitFinished()) return;
    if (!_fsmEnterStarted) {
        _fsmEnterStarted = true;
        parent->StartEnter();
    }
    if (parent->EnterFinished()) {
        parent->OnTransitionFinish(parent->_currentState.get());
        _selfFinished = true;
    }
}

} // namespace ModuleRuntime::Fsm
