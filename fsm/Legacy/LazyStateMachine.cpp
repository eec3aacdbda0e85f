/*
 * Supplies the pooled state objects that the base machine asks for and keeps a store of named
 * variables beside them. OnRun starts the first transition with the class from EntryState; the
 * base then calls GetStateInstance on entering a state and ReleaseLeavingState once the state left
 * has been shut down. The variable store is independent of transitions, so its values outlast a
 * change of state.
 */
#include "fsm/Legacy/LazyStateMachine.h"

#include <algorithm>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/ReferencePool/ReferencePool.h"

namespace ModuleRuntime::Legacy::Fsm::LazyFsm {

namespace {
constexpr const char* kInvalidName = "Data name is invalid.";
}

bool LazyStateMachine::IsInState(const System::Type* type) const {
    const auto& state = CurrentState();
    // typeid sees the object's dynamic class, so a state derived from the class asked for does not
    // match. Without a current state the answer is false.
    return type != nullptr && state && typeid(*state) == type->TypeInfo();
}

LazyStateMachine::VariablePtr LazyStateMachine::GetData(std::string_view name, bool throwWhenNotFound) const {
    // An empty name throws even when throwWhenNotFound is false; that flag only covers names that
    // are not stored.
    if (name.empty()) throw System::InvalidOperationException(kInvalidName);
    const std::string key(name);
    VariablePtr value;
    if (_data.TryGetValue(key, value)) return value;
    if (throwWhenNotFound) throw System::ArgumentException("Get Data " + key + " not found");
    return nullptr;
}

void LazyStateMachine::SetData(std::string_view name, VariablePtr data) {
    if (name.empty()) throw System::ArgumentException(kInvalidName);
    // Null data leaves a value already stored under the name in place; RemoveData is the way to
    // drop it.
    if (!data) return;
    const std::string key(name);
    VariablePtr old;
    if (_data.TryGetValue(key, old)) {
        // Releasing the stored object and storing it again would leave it in the pool and in
        // use at once.
        if (old == data) return;
        // The new value takes the name before the old one is released, so the name never leads to
        // an object already back in the pool.
        _data.SetItem(key, std::move(data));
        ReferencePool::Release(std::move(old));
        return;
    }
    _data.SetItem(key, std::move(data));
}

bool LazyStateMachine::HasData(std::string_view name) const {
    if (name.empty()) throw System::ArgumentException(kInvalidName);
    return _data.ContainsKey(std::string(name));
}

bool LazyStateMachine::RemoveData(std::string_view name) {
    if (name.empty()) throw System::ArgumentException(kInvalidName);
    return _data.Remove(std::string(name));
}

void LazyStateMachine::ClearData() {
    std::vector<VariablePtr> values;
    values.reserve(static_cast<std::size_t>(_data.Count()));
    for (const auto& value : _data.Values()) values.push_back(value);
    // Emptied before the first release, for the same reason; the copied pointers keep the values
    // alive until then.
    _data.Clear();
    for (auto& value : values) ReferencePool::Release(std::move(value));
}

void LazyStateMachine::OnRun() {
    StateMachineBase::OnRun();
    StartTransition(EntryState(), false);
}

std::shared_ptr<Base::IState> LazyStateMachine::GetStateInstance(const System::Type* const& stateType) {
    // The base has already cleared the pending flag when it calls this, so a transition that
    // throws here is not tried again by later updates.
    if (stateType == nullptr) throw System::InvalidOperationException("State type is invalid.");
    // A class's bases never change once registered: each class is walked once per machine.
    if (std::find(_stateTypes.begin(), _stateTypes.end(), stateType) == _stateTypes.end()) {
        // Checked before Acquire, so a class that is not a state takes nothing from the pool.
        if (!System::TypeOf<Base::IState>().IsAssignableFrom(*stateType))
            throw System::InvalidOperationException("State type " + stateType->FullName() + " is invalid.");
        _stateTypes.push_back(stateType);
    }
    std::shared_ptr<IReference> reference = ReferencePool::Acquire(stateType);
    auto state = std::dynamic_pointer_cast<Base::IState>(reference);
    if (!state) {
        // The cast made its own pointer and left the reference intact, so the object can go back
        // to the pool before the throw.
        ReferencePool::Release(std::move(reference));
        throw System::InvalidCastException(System::String::Format("Cannot cast the state {0}", stateType->FullName()));
    }
    return state;
}

void LazyStateMachine::ReleaseLeavingState(const std::shared_ptr<Base::IState>& state) {
    // The pool clears it as it takes it back.
    if (state) ReferencePool::Release(state);
}

} // namespace ModuleRuntime::Legacy::Fsm::LazyFsm
