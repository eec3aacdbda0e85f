/*
 * Stores declared transitions and picks the one to start. The Add methods set a transition's kind
 * and pass it to Append, which files it in the global list or in a list kept per source name. At
 * entry and after the update hook, EvaluateAndStart asks GetCurrentTransition for a winner, which
 * runs BestMet over the global list and the current name's list against one reading of the
 * blackboard. OwnList caches the second list, and its key relies on ListOf counting newly created
 * lists.
 */
#include "fsm/CondState.h"

#include "extensions/DictionaryEx.h"
#include "fsm/FsmDebugManager.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::Fsm {

using System::InvalidOperationException;

namespace {
// Below every priority a transition may have.
constexpr int kLowestPriority = -9999;
} // namespace

// --- transition ------------------------------------------------------------------------------

bool Transition::Check(const CondState<>& fsm) const {
    const auto& board = fsm.Blackboard();
    // Without a board the word is 0 and hasBoard is false, so a transition with a condition fails
    // even if that condition asks for no flags.
    return Check(fsm, board != nullptr, board ? board->Value() | board->TriggerValue() : 0);
}

std::string Transition::ToString() const { return _cond ? _cond->ToString() : std::string("<NO CONDITION>"); }

// --- building ------------------------------------------------------------------------------

void CondState<>::InternalCheckTransitionLegal(const Transition& transition) {
    // An entry transition passes without a condition; the others need a finish or condition mark,
    // so those marks must be set before this check.
    if (!transition.IsFinishTrans() && !transition.IsConditionTrans() && !transition.IsEntryTrans())
        throw InvalidOperationException("non-entry transition must be either [WhenFinish] or [Condition]");
    if (transition.ToStateName().empty() && !transition.IsExitTrans() && !transition.IsPreviousTrans())
        throw InvalidOperationException("non-exit or previous trans' target state must not be null");
}

Transition& CondState<>::Append(TransitionList& list, Transition transition, bool whenFinish,
                                std::optional<BlackboardCondition> cond) {
    if (whenFinish) transition.WhenFinish();
    if (cond) transition.Condition(std::move(*cond));
    // The list holds pointers, so the returned reference survives later growth of the list.
    list.Add(std::make_shared<Transition>(std::move(transition)));
    Transition& added = *list[list.Count() - 1];
    InternalCheckTransitionLegal(added);
    return added;
}

void CondState<>::AddTrans(const std::string& fromState, const std::string& toState, int priority, bool whenFinish,
                           std::optional<BlackboardCondition> cond) {
    auto& list = ListOf(fromState);
    Append(list, Transition(toState, priority), whenFinish, std::move(cond));
}

void CondState<>::AddTrans(const std::vector<std::string>& fromStates, const std::string& toState, int priority,
                           bool whenFinish, std::optional<BlackboardCondition> cond) {
    if (fromStates.empty()) throw InvalidOperationException("no from states!");
    // The condition is copied for each name. Legality depends on arguments shared by all names, so
    // an illegal set throws at the first one and the remaining lists are untouched.
    for (const auto& from : fromStates) AddTrans(from, toState, priority, whenFinish, cond);
}

void CondState<>::AddGlobalTrans(const std::string& toState, int priority, bool whenFinish,
                                 std::optional<BlackboardCondition> cond) {
    Transition t(toState, priority);
    // The global mark makes Check refuse this transition while its target is already the current
    // name, so it does not restart that sub-state.
    t.Global();
    Append(_globalTransitions, std::move(t), whenFinish, std::move(cond));
}

void CondState<>::AddEntryTrans(const std::string& toState, int priority, std::optional<BlackboardCondition> cond) {
    Transition t(toState, priority);
    t.Global().Entry();
    // Passing true for whenFinish satisfies the legality check. With no current sub-state object,
    // Check treats the finish test as passed, leaving just the optional condition to decide.
    Append(_globalTransitions, std::move(t), true, std::move(cond));
}

void CondState<>::AddGlobalExitTrans(int priority, bool whenFinish, std::optional<BlackboardCondition> cond) {
    Transition t(std::string(), priority);
    // The empty target equals the empty current name, so Check refuses a global exit until some
    // sub-state is current.
    t.Global().Exit();
    Append(_globalTransitions, std::move(t), whenFinish, std::move(cond));
}

void CondState<>::AddExitTrans(const std::string& fromState, int priority, bool whenFinish,
                               std::optional<BlackboardCondition> cond) {
    auto& list = ListOf(fromState);
    Transition t(std::string(), priority);
    // The exit mark is what makes the empty target legal, so it has to be set before Append
    // validates.
    t.Exit();
    Append(list, std::move(t), whenFinish, std::move(cond));
}

void CondState<>::AddPreviousTrans(const std::string& fromState, int priority, bool whenFinish,
                                   std::optional<BlackboardCondition> cond) {
    auto& list = ListOf(fromState);
    Transition t(std::string(), priority);
    t.Previous();
    Append(list, std::move(t), whenFinish, std::move(cond));
}

CondState<>::TransitionList& CondState<>::ListOf(const std::string& fromState) {
    const int before = _transitions.Count();
    auto& list = *Extensions::DictionaryEx::GetOrCreateList(_transitions, fromState);
    // OwnList may have cached null for a name without a list; the new version makes it look again.
    // Appending to an existing list needs no bump, since its address stays the same.
    if (_transitions.Count() != before) ++_listsVersion;
    return list;
}

const CondState<>::TransitionList* CondState<>::OwnList() const {
    const std::string& name = CurrentStateName();
    // With no name, or in "Exit", only global transitions are considered, even if a list is filed
    // under that name.
    if (name.empty() || name == "Exit") return nullptr;
    // Name version 3 and lists version 2 give 12884901890, so a change in either half forces a new
    // lookup. A null result is cached too.
    const std::uint64_t key = (std::uint64_t{CurrentNameVersion()} << 32) | _listsVersion;
    if (key != _ownListKey) {
        // Lists are never removed, and the dictionary's shared_ptr keeps each one in place.
        _ownList = TransitionsFrom(name);
        _ownListKey = key;
    }
    return _ownList;
}

const CondState<>::TransitionList* CondState<>::TransitionsFrom(const std::string& fromState) const {
    std::shared_ptr<TransitionList> list;
    return _transitions.TryGetValue(fromState, list) ? list.get() : nullptr;
}

// --- choosing ------------------------------------------------------------------------------

const std::shared_ptr<Transition>* CondState<>::BestMet(const TransitionList& list, bool hasBoard,
                                                        std::uint64_t present) const {
    // One met transition is taken whatever its priority; among several, the first whose
    // priority is strictly above every earlier one (and above the floor) wins.
    const std::shared_ptr<Transition>* first = nullptr;
    // These point into the list's own elements, which saves reference counting but holds only
    // while the list is unchanged.
    const std::shared_ptr<Transition>* best = nullptr;
    int bestPriority = kLowestPriority;
    int met = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const std::shared_ptr<Transition>& t = list[i];
        if (!t || !t->Check(*this, hasBoard, present)) continue;
        if (met++ == 0) first = &t;
        // Met priorities 5, 7, 7 pick the first 7, because an equal priority does not replace the
        // best so far.
        if (t->Priority() > bestPriority) {
            best = &t;
            bestPriority = t->Priority();
        }
    }
    // A lone met transition of priority -10000 is taken, but two of them give null, since neither
    // rises above -9999.
    return met == 1 ? first : best;
}

std::shared_ptr<Transition> CondState<>::CheckMetTransitions(const TransitionList& list) const {
    const bool hasBoard = _blackboard != nullptr;
    const std::shared_ptr<Transition>* best =
        BestMet(list, hasBoard, hasBoard ? _blackboard->Value() | _blackboard->TriggerValue() : 0);
    return best ? *best : nullptr;
}

std::shared_ptr<Transition> CondState<>::GetCurrentTransition() const {
    const bool hasBoard = _blackboard != nullptr;
    // Both lists are tested against this one reading, so their winners are compared on the same
    // flags.
    const std::uint64_t present = hasBoard ? _blackboard->Value() | _blackboard->TriggerValue() : 0;
    const std::shared_ptr<Transition>* g = BestMet(_globalTransitions, hasBoard, present);
    const std::string& name = CurrentStateName();
    const TransitionList* own = OwnList();
    if (own == nullptr) {
        if (g == nullptr || (*g)->ToStateName() == name) return nullptr;
        return *g;
    }
    const std::shared_ptr<Transition>* s = BestMet(*own, hasBoard, present);
    // Own 5 against global 5 takes the own transition; own 5 against global 6 takes the global
    // one.
    if (s != nullptr) return g != nullptr && (*s)->Priority() < (*g)->Priority() ? *g : *s;
    return g ? *g : nullptr;
}

void CondState<>::EvaluateAndStart() {
    // Held by value: a hook run by the start may add to the lists.
    if (std::shared_ptr<Transition> next = GetCurrentTransition()) StartTransition(next.get());
}

// --- running -------------------------------------------------------------------------------

void CondState<>::OnEnter() {
    // A machine not held by a shared_ptr yields null here and is simply not registered.
    if (auto self = std::dynamic_pointer_cast<CondState<>>(weak_from_this().lock()))
        FsmDebugManager::Instance()->Register(self);
}

void CondState<>::InternalCheckEntry() {
    // Entry transitions are met only while the name is empty, so entering with a leftover name
    // would pass them over.
    if (!CurrentStateName().empty())
        throw InvalidOperationException("Current state is not null: " + CurrentStateName() + " when entering " +
                                        DisplayName());
    // If nothing is met, no sub-state starts and the name stays empty, so entry transitions are
    // tried again at later updates.
    EvaluateAndStart();
}

void CondState<>::OnUpdate_I(float elapseSeconds, float realElapseSeconds) {
    // The hook runs before the evaluation, so flags it sets can trigger a transition in the same
    // update. During a transition phase the hook still runs, but no second transition is started.
    OnUpdate_II(elapseSeconds, realElapseSeconds);
    if (!InTransition()) EvaluateAndStart();
}

void CondState<>::OnLateUpdate_I(float elapseSeconds, float realElapseSeconds) {
    // Late and fixed updates only forward to their hooks; flags changed there are weighed at the
    // next evaluation in OnUpdate_I.
    OnLateUpdate_II(elapseSeconds, realElapseSeconds);
}

void CondState<>::OnFixedUpdate_I() { OnFixedUpdate_II(); }

} // namespace ModuleRuntime::Fsm
