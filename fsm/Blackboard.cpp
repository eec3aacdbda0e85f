/*
 * Builds conditions as two flag masks plus a list of sub-conditions. And, Or and negation leave
 * their operands alone and go through the constructor that takes a list, which also lays that list
 * out as the _steps array MetBits folds over. The constructors from flag numbers fill only the
 * masks, so such a condition has no steps.
 */
#include "fsm/Blackboard.h"

namespace ModuleRuntime::Fsm {

BlackboardCondition::BlackboardCondition(std::uint64_t containValue, std::uint64_t notContainValue,
                                         std::vector<SubCondition> subConditions)
    : _containValue(containValue), _notContainValue(notContainValue), _subConditions(std::move(subConditions)) {
    BuildSteps();
}

void BlackboardCondition::BuildSteps() {
    _steps.clear();
    _steps.reserve(_subConditions.size());
    for (const auto& [group, sub] : _subConditions) {
        // A missing sub-condition reads as the empty condition, met by all.
        if (!sub) {
            _steps.push_back(Step{0, 0, nullptr, group});
            continue;
        }
        // The raw pointer stays good in copies of the condition, because their copied lists share
        // ownership of the same sub-condition.
        const bool flat = sub->_subConditions.empty();
        _steps.push_back(Step{sub->_containValue, sub->_notContainValue, flat ? nullptr : sub.get(), group});
    }
}

BlackboardCondition::BlackboardCondition(std::span<const std::int8_t> values) {
    for (std::int8_t v : values) {
        // {2, -4} gives a contain mask of 4 (bit 2) and a not-contain mask of 16 (bit 4).
        if (v >= 0) _containValue |= FlagBit(v);
        else _notContainValue |= FlagBit(-static_cast<int>(v));
    }
}

BlackboardCondition::BlackboardCondition(std::initializer_list<std::int8_t> values)
    : BlackboardCondition(std::span<const std::int8_t>(values.begin(), values.size())) {}

BlackboardCondition BlackboardCondition::And(const BlackboardCondition& other) const {
    std::vector<SubCondition> list;
    list.reserve(_subConditions.size() + 1);
    list = _subConditions;
    list.emplace_back(EStateConditionGroupType::And, std::make_shared<const BlackboardCondition>(other));
    return BlackboardCondition(_containValue, _notContainValue, std::move(list));
}

// The new step folds last, so (a & b).Or(c) is met by c alone. Or on an empty condition stays met
// by every board, as its zero masks already pass.
BlackboardCondition BlackboardCondition::Or(const BlackboardCondition& other) const {
    std::vector<SubCondition> list;
    list.reserve(_subConditions.size() + 1);
    list = _subConditions;
    list.emplace_back(EStateConditionGroupType::Or, std::make_shared<const BlackboardCondition>(other));
    return BlackboardCondition(_containValue, _notContainValue, std::move(list));
}

BlackboardCondition BlackboardCondition::operator!() const {
    std::vector<SubCondition> list;
    list.reserve(_subConditions.size());
    // !(Is(2) | Is(4)) turns Or into And and moves masks 4 and 16 to the absent side, so both
    // flags must be missing.
    for (const auto& [group, sub] : _subConditions)
        list.emplace_back(group == EStateConditionGroupType::Or ? EStateConditionGroupType::And
                                                                : EStateConditionGroupType::Or,
                          std::make_shared<const BlackboardCondition>(sub ? !*sub : !BlackboardCondition()));
    return BlackboardCondition(_notContainValue, _containValue, std::move(list));
}

std::string BlackboardCondition::ToString() const {
    return System::String::Format("{0}, {1}", _containValue, _notContainValue);
}

namespace ConditionHelper {
BlackboardCondition Is(int value) {
    // -4 & 0xFF is 252, which casts back to -4, so flag 4 must be absent; 258 becomes 2.
    const std::int8_t cut = static_cast<std::int8_t>(static_cast<std::uint8_t>(value & 0xFF));
    return BlackboardCondition{cut};
}
} // namespace ConditionHelper

} // namespace ModuleRuntime::Fsm
