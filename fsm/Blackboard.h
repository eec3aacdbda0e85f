#pragma once
// Flag blackboards and the conditions the state machines test against them.
//
// A blackboard holds up to 63 boolean flags, named by an enumeration over std::int8_t whose
// members run 1, 2, 3, ... (any non-zero start, no gaps), as bits of one 64-bit value word,
// beside a 64-bit trigger word filled only by Merge. A flag counts as "present" when it is set
// in either word; Has, Dump and equality read the value word alone.
//
// Reusable pieces for every machine built on flags:
// - FlagBit(id): the bit of flag `id`; the count is taken modulo 64 (id & 63), so a negative
//   or large id never shifts out of range.
// - FlagEnum<E>: the compile-time shape of a flag enumeration (enum over std::int8_t with a
//   Boost.Describe description, which gives the members and their names).
// - CheckFlagEnum<E>(): the run-time check of the members, with the two fixed messages.
//
// Conditions are immutable values: every combinator makes a new one. Each owns its own list
// of sub-conditions, whose elements are shared, so copying a condition is cheap and no
// change to one can reach another. Main thread only.

#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "runtime/Enum.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Object.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Fsm {

// Size of a word in bits.
inline constexpr int ULONG_SIZE = 64;

// The bit of flag `id`; the shift count is taken modulo 64, as the flag words expect.
constexpr std::uint64_t FlagBit(int id) noexcept {
    return std::uint64_t{1} << (static_cast<unsigned>(id) & static_cast<unsigned>(ULONG_SIZE - 1));
}

// An enumeration usable as blackboard flags: signed 8-bit members, described for their names.
template <class E>
concept FlagEnum = std::is_enum_v<E> && std::is_same_v<std::underlying_type_t<E>, std::int8_t> &&
                   boost::describe::has_describe_enumerators<E>::value;

// Walks the members in value order: a member 0 fails, and so does any member that is not its
// predecessor plus one. Raises InvalidOperationException with the fixed messages.
template <FlagEnum E>
void CheckFlagEnum() {
    const auto values = System::Enum::GetValues<E>();
    const std::string typeName = System::TypeOf<E>().FullName();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int number = static_cast<std::int8_t>(values[i]);
        const std::string name = System::Enum::ToString(values[i]);
        if (number == 0)
            throw System::InvalidOperationException(System::String::Format(
                "the bit value {0} in enum {1} is 0, which is illegal in this case, make sure all bits are signed",
                name, typeName));
        if (i > 0 && number != static_cast<std::int8_t>(values[i - 1]) + 1)
            throw System::InvalidOperationException(System::String::Format(
                "the bit value {0} in enum {1} is {2}, which constitutes a gap in the number order, make sure all "
                "bits are in sequence",
                name, typeName, number));
    }
}

class IBlackboard {
public:
    virtual ~IBlackboard() = default;
    virtual std::uint64_t Value() const = 0;
    virtual std::uint64_t TriggerValue() const = 0;
    // Every bit of `mask` is set in the value or the trigger word (true for 0).
    virtual bool AllContain(std::uint64_t mask) const = 0;
    // No bit of `mask` is set in either word (true for 0).
    virtual bool NoneContain(std::uint64_t mask) const = 0;
    // Sets or clears one value bit; true when the word changed.
    virtual bool SetBool(int id, bool on) = 0;
    virtual bool Has(int id) const = 0;
    // Names of the set flags, ", " between them; "<EMPTY>" when none is set.
    virtual std::string Dump() const = 0;
    virtual void Clear() = 0;
};

template <FlagEnum T>
class Blackboard final : public System::Object, public IBlackboard {
public:
    // Checks the enumeration every time (InvalidOperationException); both words start at 0.
    Blackboard() { CheckFlagEnum<T>(); }

    // A new blackboard with SetBool(v, true) applied for each value in order.
    static std::shared_ptr<Blackboard> Create(std::span<const std::int8_t> values) {
        auto board = std::make_shared<Blackboard>();
        for (std::int8_t v : values) board->SetBool(v, true);
        return board;
    }
    static std::shared_ptr<Blackboard> Create(std::initializer_list<std::int8_t> values) {
        return Create(std::span<const std::int8_t>(values.begin(), values.size()));
    }

    // The member tables, in value order, built once per enumeration on first use.
    static int BlackboardTypeCount() { return static_cast<int>(BlackboardTypeValues().size()); }
    static const std::vector<T>& BlackboardTypeValues() {
        static const std::vector<T> values = System::Enum::GetValues<T>();
        return values;
    }
    static const std::vector<std::string>& BlackboardTypeNames() {
        static const std::vector<std::string> names = System::Enum::GetNames<T>();
        return names;
    }

    std::uint64_t Value() const override { return _value; }
    std::uint64_t TriggerValue() const override { return _triggerValue; }
    bool AllContain(std::uint64_t mask) const override { return ((_value | _triggerValue) & mask) == mask; }
    bool NoneContain(std::uint64_t mask) const override { return ((_value | _triggerValue) & mask) == 0; }

    bool SetBool(int id, bool on) override {
        const std::uint64_t old = _value;
        _value = on ? (old | FlagBit(id)) : (old & ~FlagBit(id));
        return _value != old;
    }
    bool SetBool(T flag, bool on) { return SetBool(static_cast<int>(static_cast<std::int8_t>(flag)), on); }
    bool Has(int id) const override { return (_value & FlagBit(id)) != 0; }
    bool Has(T flag) const { return Has(static_cast<int>(static_cast<std::int8_t>(flag))); }

    void ResetTriggers() noexcept { _triggerValue = 0; }
    // Both words become the or of the two boards' words; this board's own bits are replaced.
    void Merge(const IBlackboard& a, const IBlackboard& b) {
        const std::uint64_t value = a.Value() | b.Value();
        const std::uint64_t trigger = a.TriggerValue() | b.TriggerValue();
        _value = value;
        _triggerValue = trigger;
    }

    std::string Dump() const override {
        std::string out;
        const auto& values = BlackboardTypeValues();
        const auto& names = BlackboardTypeNames();
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!Has(values[i])) continue;
            if (!out.empty()) out += ", ";
            out += names[i];
        }
        return out.empty() ? std::string("<EMPTY>") : out;
    }
    void Clear() override {
        _value = 0;
        _triggerValue = 0;
    }

    // Equal value words; trigger words are ignored.
    bool Equals(const Blackboard& other) const noexcept { return _value == other._value; }
    // False for null and for anything that is not exactly a blackboard of the same enumeration.
    bool Equals(const IBlackboard* other) const noexcept {
        if (other == nullptr || typeid(*other) != typeid(Blackboard)) return false;
        return Equals(static_cast<const Blackboard&>(*other));
    }
    friend bool operator==(const Blackboard& a, const Blackboard& b) noexcept { return a.Equals(b); }

    std::string ToString() const override { return Dump(); }

private:
    std::uint64_t _value = 0;
    std::uint64_t _triggerValue = 0;
};

template <class TChecker>
class ICondition {
public:
    virtual ~ICondition() = default;
    virtual bool Met(const TChecker& checker) const = 0;
};

enum class EStateConditionGroupType : std::uint8_t { Or = 0, And = 1 };
BOOST_DESCRIBE_ENUM(EStateConditionGroupType, Or, And)

// Two masks (flags that must be present, flags that must be absent) followed by a strict left
// fold of And/Or sub-conditions: a & b | c is (a and b) or c; a & (b | c) is written by
// nesting, a.And(b.Or(c)).
//
// Negation follows De Morgan over the fold and swaps the two masks of each base. The swap is
// the exact negation only for a base that names at most one flag: !BlackboardCondition{2, 4}
// requires flags 2 and 4 both absent (not "2 or 4 absent"). Game code relies on that, so it
// stays; write !(Is(2) & Is(4)) for the exact negation.
class BlackboardCondition final : public System::Object, public ICondition<IBlackboard> {
public:
    using SubCondition = std::pair<EStateConditionGroupType, std::shared_ptr<const BlackboardCondition>>;

    // Met by every blackboard.
    BlackboardCondition() = default;
    BlackboardCondition(std::uint64_t containValue, std::uint64_t notContainValue,
                        std::vector<SubCondition> subConditions);
    // v >= 0: flag v must be present; v < 0: flag -v must be absent (0 sets bit 0).
    explicit BlackboardCondition(std::span<const std::int8_t> values);
    BlackboardCondition(std::initializer_list<std::int8_t> values);

    bool Met(const IBlackboard& blackboard) const override {
        // The board cannot change during one evaluation: read its words once.
        return MetBits(blackboard.Value() | blackboard.TriggerValue());
    }
    // The test on an already or-ed value and trigger word.
    bool MetBits(std::uint64_t present) const noexcept {
        bool result = (present & _containValue) == _containValue && (present & _notContainValue) == 0;
        // Evaluation has no effects, so each step is computed whole and folded without a branch.
        for (const Step& step : _steps) {
            const bool sub = step.nested != nullptr
                                 ? step.nested->MetBits(present)
                                 : ((present & step.contain) == step.contain) & ((present & step.notContain) == 0);
            result = step.group == EStateConditionGroupType::Or ? (result | sub) : (result & sub);
        }
        return result;
    }

    BlackboardCondition And(const BlackboardCondition& other) const;
    BlackboardCondition Or(const BlackboardCondition& other) const;
    BlackboardCondition operator!() const;
    friend BlackboardCondition operator&(const BlackboardCondition& left, const BlackboardCondition& right) {
        return left.And(right);
    }
    friend BlackboardCondition operator|(const BlackboardCondition& left, const BlackboardCondition& right) {
        return left.Or(right);
    }

    std::uint64_t ContainValue() const noexcept { return _containValue; }
    std::uint64_t NotContainValue() const noexcept { return _notContainValue; }
    const std::vector<SubCondition>& SubConditions() const noexcept { return _subConditions; }

    // "{0}, {1}": the two masks as unsigned decimals.
    std::string ToString() const override;

private:
    std::uint64_t _containValue = 0;
    std::uint64_t _notContainValue = 0;
    std::vector<SubCondition> _subConditions;

    // The list laid out for evaluation: a sub-condition without a list of its own is tested
    // in place from its masks, so a flat condition reads one contiguous array.
    struct Step {
        std::uint64_t contain;
        std::uint64_t notContain;
        const BlackboardCondition* nested;  // owned by _subConditions
        EStateConditionGroupType group;
    };
    std::vector<Step> _steps;
    void BuildSteps();
};

namespace ConditionHelper {
// The condition of the one value, cut to its low 8 bits.
BlackboardCondition Is(int value);
} // namespace ConditionHelper

} // namespace ModuleRuntime::Fsm
