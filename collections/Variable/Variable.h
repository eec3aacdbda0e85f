#pragma once
// Observable value holders. Variable<> is the non-generic, poolable handle (C++ cannot name
// a class and a class template alike); Variable<T> keeps a value and the one before the
// last stored change, lets a derived class rewrite a new value before it is stored and runs
// a change hook after every stored change; ObserverVariable<T> adds change callbacks.
//
// Pooled variables come from the reference pool and live in std::shared_ptr:
//     auto hp = ObserverVariable<int>::Create(100);
//     hp->SetCallback([](const int& v) { ... });
//     hp->SetValue(90);                // the callback hears 90
//     ReferencePool::Release(hp);      // cleared: default value, no callbacks
// C#'s conversion from a value is Create(value); the conversion to the value is implicit.

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "collections/Variable/VariableDetail.h"
#include "core/Reference/IReference.h"
#include "core/ReferencePool/ReferencePool.h"
#include "core/ReferencePool/SpinLock.h"
#include "runtime/Delegate.h"
#include "runtime/Object.h"

namespace ModuleRuntime::DataStructures::Variables {

template <class T = void>
class Variable;

template <>
class Variable<void> : public System::Object, public virtual IReference {
public:
    ~Variable() override = default;
    void Clear() override = 0;
};

namespace Detail {
// Writes "OnValueChangeCallbackInternal: {0}" with the error in flight.
void LogChangeHookError(std::exception_ptr error);
} // namespace Detail

template <class T>
class Variable : public Variable<void> {
public:
    using ValueType = T;

    Variable() = default;
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

    // One from the reference pool with `value` written through the setter.
    static std::shared_ptr<Variable> Create(T value) {
        auto variable = ReferencePool::Acquire<Variable>();
        variable->SetValue(std::move(value));
        return variable;
    }

    const T& Value() const noexcept { return _value; }
    // Nothing happens for a value equal to the current one (compared before validation).
    // Otherwise the current value becomes the last one, the validated value is stored and
    // the change hook runs; an error of the hook is logged and the value stays stored.
    void SetValue(T value) {
        if (Detail::ValueEquals(_value, value)) return;
        _lastValue = _value;
        _value = ValidateNewValueInternal(_value, value);
        try {
            OnValueChangeCallbackInternal();
        } catch (...) {
            Detail::LogChangeHookError(std::current_exception());
        }
    }
    const T& LastValue() const noexcept { return _lastValue; }

    operator T() const { return _value; }  // NOLINT: C#'s implicit conversion

    // The value's text, or "<Null {0}>" with T's full name for a null value.
    std::string ToString() const override {
        if (Detail::IsNull(_value)) return "<Null " + Detail::CSharpTypeName<T>() + ">";
        return Detail::TextForm(_value);
    }

    // The default of T, through the setter (so the hook runs when the value was not it).
    void Clear() override { SetValue(T{}); }

protected:
    // The value to store for a change from `originValue` to `newValue`.
    virtual T ValidateNewValueInternal(const T& originValue, const T& newValue) {
        (void)originValue;
        return newValue;
    }
    // Runs after every stored change.
    virtual void OnValueChangeCallbackInternal() {}

private:
    T _value{};
    T _lastValue{};
};

template <class T>
class ObserverVariable : public Variable<T> {
public:
    using Callback = System::Delegate<void(const T&)>;

    ObserverVariable() = default;

    static std::shared_ptr<ObserverVariable> Create(T value) {
        auto variable = ReferencePool::Acquire<ObserverVariable>();
        variable->SetValue(std::move(value));
        return variable;
    }

    // Adds the callback (nothing for an empty one). Safe against concurrent adds and removes.
    ObserverVariable& SetCallback(Callback callback) {
        if (!callback) return *this;
        std::lock_guard lock(_callbacksLock);
        _onValueChanged += std::move(callback);
        return *this;
    }
    // Removes the last added callback equal to this one.
    ObserverVariable& RemoveCallback(const Callback& callback) {
        if (!callback) return *this;
        std::lock_guard lock(_callbacksLock);
        _onValueChanged -= callback;
        return *this;
    }
    // Calls the callback with the current value now, then adds it. An error of that first
    // call reaches the caller, and the callback is then not added.
    ObserverVariable& InvokeAndSetCallback(Callback callback) {
        if (!callback) return *this;
        const T current = this->Value();
        callback(current);
        return SetCallback(std::move(callback));
    }
    // Runs the change hook as a stored change would; an error is logged.
    ObserverVariable& TriggerChange() {
        try {
            OnValueChangeCallbackInternal();
        } catch (...) {
            Detail::LogChangeHookError(std::current_exception());
        }
        return *this;
    }

    // Drops every callback, then resets the value: the reset notifies nobody.
    void Clear() override {
        {
            std::lock_guard lock(_callbacksLock);
            _onValueChanged.Clear();
        }
        Variable<T>::Clear();
    }

protected:
    // The base hook, then the callbacks in the order they were added, over the list as it
    // stood when the change began. A callback's error stops the ones after it.
    void OnValueChangeCallbackInternal() override {
        Variable<T>::OnValueChangeCallbackInternal();
        System::MulticastDelegate<void(const T&)> callbacks;
        {
            std::lock_guard lock(_callbacksLock);
            callbacks = _onValueChanged;
        }
        if (!callbacks) return;
        // A copy, as C# passes the value: a callback that writes the variable changes nothing
        // the later callbacks are given.
        const T current = this->Value();
        callbacks(current);
    }

private:
    ModuleRuntime::Detail::SpinLock _callbacksLock;
    System::MulticastDelegate<void(const T&)> _onValueChanged;
};

} // namespace ModuleRuntime::DataStructures::Variables
