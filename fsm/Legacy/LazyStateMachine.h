#pragma once
// The legacy machine whose keys are state classes: entering a class takes a state object of
// it from the reference pool, leaving shuts it down and gives it back, so no state exists
// while it is not current. There are no declarative transitions: game code calls
// ChangeState. The states of one machine share pooled variables by name; the machine owns
// each stored value and gives it back to the pool when SetData replaces it or ClearData
// empties the store (RemoveData only drops it).
//
// State classes must be registered with the type registry (MR_REGISTER_TYPE) with
// Legacy::Fsm::Base::IState among their bases, and have a parameterless constructor.
// Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "collections/Variable/Variable.h"
#include "fsm/Legacy/StateMachineBase.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Legacy::Fsm::LazyFsm {

class LazyStateMachine : public Base::StateMachineBase<const System::Type*, Base::IState> {
public:
    using VariablePtr = std::shared_ptr<DataStructures::Variables::Variable<>>;

    // A transition without exit time: the current state is left and the new one entered in
    // the same call once the machine is activated.
    void ChangeState(const System::Type* newState) { StartTransition(newState, false); }
    template <class T>
    void ChangeState() {
        ChangeState(&System::TypeOf<T>());
    }

    // The current state's class is exactly `type`.
    bool IsInState(const System::Type* type) const;
    template <class T>
    bool IsInState() const {
        return IsInState(&System::TypeOf<T>());
    }

    // Null for a name not stored, or ArgumentException when `throwWhenNotFound` is set.
    VariablePtr GetData(std::string_view name, bool throwWhenNotFound = false) const;
    // Null for a name not stored; InvalidCastException for a value of another kind.
    template <class TData>
    std::shared_ptr<TData> GetData(std::string_view name) const {
        static_assert(std::is_base_of_v<DataStructures::Variables::Variable<>, TData>, "data are variables");
        VariablePtr value = GetData(name, false);
        if (!value) return nullptr;
        auto typed = std::dynamic_pointer_cast<TData>(value);
        if (!typed) throw System::InvalidCastException();
        return typed;
    }
    // Nothing for null data or the very value already stored; a different stored value goes
    // back to the pool first.
    void SetData(std::string_view name, VariablePtr data);
    template <class TData>
    void SetData(std::string_view name, std::shared_ptr<TData> data) {
        SetData(name, VariablePtr(std::move(data)));
    }
    bool HasData(std::string_view name) const;
    // The value is dropped, not given back to the pool.
    bool RemoveData(std::string_view name);
    void ClearData();

protected:
    // The class entered when the machine runs.
    virtual const System::Type* EntryState() const = 0;

    void OnRun() override;
    std::shared_ptr<Base::IState> GetStateInstance(const System::Type* const& stateType) override;
    void ReleaseLeavingState(const std::shared_ptr<Base::IState>& state) override;

private:
    System::Collections::Generic::Dictionary<std::string, VariablePtr> _data;
    // Classes already found to be states.
    std::vector<const System::Type*> _stateTypes;
};

} // namespace ModuleRuntime::Legacy::Fsm::LazyFsm
