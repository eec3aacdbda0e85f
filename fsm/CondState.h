#pragma once
// A state whose sub-state changes are declared as transitions: each has a target, a priority
// and holds when its blackboard condition is met and/or the current sub-state has finished.
// At entry and at every update outside a transition phase the machine takes the best met
// transition: the global list's best against the current sub-state's list's best, the state's
// own winning a tie. Within a list the highest priority wins, the earliest among equals.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fsm/Blackboard.h"
#include "fsm/State.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/List.h"

namespace ModuleRuntime::Fsm {

class Transition final : public System::Object {
public:
    Transition() = default;
    Transition(std::string toStateName, int priority) : _priority(priority), _toStateName(std::move(toStateName)) {}

    // Chainable setters.
    Transition& Entry() noexcept { _isEntryTrans = true; return *this; }
    Transition& Exit() noexcept { _isExitTrans = true; return *this; }
    Transition& Previous() noexcept { _isPreviousTrans = true; return *this; }
    Transition& Global() noexcept { _isGlobalTrans = true; return *this; }
    Transition& WhenFinish() noexcept { _isFinishTrans = true; return *this; }
    Transition& Condition(BlackboardCondition condition) {
        _cond = std::make_shared<const BlackboardCondition>(std::move(condition));
        _isConditionTrans = true;
        _flatCond = _cond->SubConditions().empty();
        _contain = _cond->ContainValue();
        _notContain = _cond->NotContainValue();
        return *this;
    }

    const std::shared_ptr<const BlackboardCondition>& Cond() const noexcept { return _cond; }
    // Empty for exit and previous transitions.
    const std::string& ToStateName() const noexcept { return _toStateName; }
    int Priority() const noexcept { return _priority; }
    bool IsFinishTrans() const noexcept { return _isFinishTrans; }
    bool IsConditionTrans() const noexcept { return _isConditionTrans; }
    bool IsGlobalTrans() const noexcept { return _isGlobalTrans; }
    bool IsEntryTrans() const noexcept { return _isEntryTrans; }
    bool IsExitTrans() const noexcept { return _isExitTrans; }
    bool IsPreviousTrans() const noexcept { return _isPreviousTrans; }

    // Whether the transition holds in `fsm` now.
    bool Check(const CondState<>& fsm) const;
    // The same, with the machine's value and trigger words already or-ed (an evaluation
    // reads them once for all its transitions; the board cannot change meanwhile).
    bool Check(const CondState<>& fsm, bool hasBoard, std::uint64_t present) const;
    // The condition's text; "<NO CONDITION>" without one.
    std::string ToString() const override;

private:
    // What an evaluation reads comes first, in one cache line. A condition without
    // sub-conditions is tested from these copies of its masks, so an evaluation need not
    // reach the condition object.
    std::uint64_t _contain = 0;
    std::uint64_t _notContain = 0;
    int _priority = 0;
    bool _flatCond = false;
    bool _isFinishTrans = false;
    bool _isConditionTrans = false;
    bool _isGlobalTrans = false;
    bool _isEntryTrans = false;
    bool _isExitTrans = false;
    bool _isPreviousTrans = false;
    std::shared_ptr<const BlackboardCondition> _cond;
    std::string _toStateName;
};

template <>
class CondState<void> : public State<> {
public:
    using TransitionList = System::Collections::Generic::List<std::shared_ptr<Transition>>;

    CondState() = default;

    const std::shared_ptr<IBlackboard>& Blackboard() const noexcept { return _blackboard; }
    void SetBlackboard(std::shared_ptr<IBlackboard> blackboard) { _blackboard = std::move(blackboard); }

    // --- transitions --------------------------------------------------------------------
    // Each appends one transition and then validates it; a refused one stays appended.
    void AddTrans(const std::string& fromState, const std::string& toState, int priority = 0,
                  bool whenFinish = false, std::optional<BlackboardCondition> cond = std::nullopt);
    // One transition per name; an empty list raises "no from states!" before adding anything.
    void AddTrans(const std::vector<std::string>& fromStates, const std::string& toState, int priority = 0,
                  bool whenFinish = false, std::optional<BlackboardCondition> cond = std::nullopt);
    void AddGlobalTrans(const std::string& toState, int priority = 0, bool whenFinish = false,
                        std::optional<BlackboardCondition> cond = std::nullopt);
    // Entry transitions are finish transitions, considered only while no name is current.
    void AddEntryTrans(const std::string& toState, int priority = 0,
                       std::optional<BlackboardCondition> cond = std::nullopt);
    void AddGlobalExitTrans(int priority = 0, bool whenFinish = false,
                            std::optional<BlackboardCondition> cond = std::nullopt);
    void AddExitTrans(const std::string& fromState, int priority = 0, bool whenFinish = false,
                      std::optional<BlackboardCondition> cond = std::nullopt);
    void AddPreviousTrans(const std::string& fromState, int priority = 0, bool whenFinish = false,
                          std::optional<BlackboardCondition> cond = std::nullopt);

    const TransitionList& GlobalTransitions() const noexcept { return _globalTransitions; }
    // The list of a source name, or null.
    const TransitionList* TransitionsFrom(const std::string& fromState) const;

    // The best met transition of one list, or null: the highest priority, the earliest among
    // equals. One pass, no storage.
    std::shared_ptr<Transition> CheckMetTransitions(const TransitionList& list) const;
    // The transition this evaluation would take, or null.
    std::shared_ptr<Transition> GetCurrentTransition() const;

    // --- flags --------------------------------------------------------------------------
    // Flag 0 raises InvalidOperationException; a machine without a blackboard raises
    // NullReferenceException.
    template <FlagEnum T>
    bool SetBool(T flag, bool value) {
        CheckFlag(flag);
        return Board().SetBool(static_cast<std::int8_t>(flag), value);
    }
    template <FlagEnum T>
    bool SetBool(IBlackboard& board, T flag, bool value) {
        CheckFlag(flag);
        return board.SetBool(static_cast<std::int8_t>(flag), value);
    }
    template <FlagEnum T>
    bool IsTrue(T flag) const {
        return Board().Has(static_cast<std::int8_t>(flag));
    }

protected:
    virtual void OnUpdate_II(float elapseSeconds, float realElapseSeconds) {
        (void)elapseSeconds;
        (void)realElapseSeconds;
    }
    virtual void OnLateUpdate_II(float elapseSeconds, float realElapseSeconds) {
        (void)elapseSeconds;
        (void)realElapseSeconds;
    }
    virtual void OnFixedUpdate_II() {}

    // Registers the machine with the scene mirrors; an override calls it.
    void OnEnter() override;
    void InternalCheckEntry() override;
    void OnUpdate_I(float elapseSeconds, float realElapseSeconds) override;
    void OnLateUpdate_I(float elapseSeconds, float realElapseSeconds) override;
    void OnFixedUpdate_I() override;

    static void InternalCheckTransitionLegal(const Transition& transition);

    template <FlagEnum T>
    static void CheckFlag(T flag) {
        if (static_cast<std::int8_t>(flag) == 0)
            throw System::InvalidOperationException(System::String::Format(
                "the bit {0} in enum {1} is 0, make sure all bits are signed", System::Enum::ToString(flag),
                System::TypeOf<T>().FullName()));
    }
    IBlackboard& Board() const {
        if (!_blackboard) throw System::NullReferenceException();
        return *_blackboard;
    }

private:
    Transition& Append(TransitionList& list, Transition transition, bool whenFinish,
                       std::optional<BlackboardCondition> cond);
    const std::shared_ptr<Transition>* BestMet(const TransitionList& list, bool hasBoard,
                                               std::uint64_t present) const;
    void EvaluateAndStart();

    // The current name's list, found again only when the name or the set of lists changed.
    const TransitionList* OwnList() const;
    TransitionList& ListOf(const std::string& fromState);

    TransitionList _globalTransitions;
    System::Collections::Generic::Dictionary<std::string, std::shared_ptr<TransitionList>> _transitions;
    std::uint32_t _listsVersion = 0;
    mutable const TransitionList* _ownList = nullptr;
    mutable std::uint64_t _ownListKey = ~std::uint64_t{0};
    std::shared_ptr<IBlackboard> _blackboard;
};

// A conditional machine with a typed owner, which outlives it; it reads the owner's
// blackboard when the owner has one.
template <class TFsm>
class CondState : public CondState<> {
public:
    explicit CondState(TFsm& fsm) : Fsm(&fsm) {
        if constexpr (requires { fsm.Blackboard(); }) SetBlackboard(fsm.Blackboard());
    }
    TFsm* Fsm;
};

// Inline: an evaluation calls it once per transition of a list.
inline bool Transition::Check(const CondState<>& fsm, bool hasBoard, std::uint64_t present) const {
    if (_isGlobalTrans && _toStateName == fsm.CurrentStateName()) return false;
    if (_isEntryTrans && !fsm.CurrentStateName().empty()) return false;
    bool finished = true;
    if (_isFinishTrans && fsm.CurrentState()) finished = fsm.CurrentState()->IsFinished();
    if (!_isConditionTrans) return finished;
    // A condition with nothing to read it from is not met.
    if (!finished || !_cond || !hasBoard) return false;
    if (_flatCond) return (present & _contain) == _contain && (present & _notContain) == 0;
    return _cond->MetBits(present);
}

} // namespace ModuleRuntime::Fsm
