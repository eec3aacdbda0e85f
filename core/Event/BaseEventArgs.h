#pragma once
// Event arguments: pooled objects, taken from the reference pool, filled and fired through
// the event module, which returns them to the pool after handling.
//
// C++ cannot name a class and a class template alike, so the non-generic base is
// BaseEventArgs<> and the generic one, whose argument is the derived class itself, is
// BaseEventArgs<T>:
//     class LoginEventArgs : public BaseEventArgs<LoginEventArgs> { ... };
//     auto e = LoginEventArgs::Create([](const auto& args) { args->user = "u"; });
// An override of the mode or group names its type in full, as the member takes its name:
//     ModuleRuntime::Event::AdditionalEventMode AdditionalEventMode() const override;

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/Event/AdditionalEventMode.h"
#include "core/Event/GroupEventType.h"
#include "core/Reference/IReference.h"
#include "core/ReferencePool/ReferencePool.h"
#include "runtime/Delegate.h"
#include "runtime/Object.h"

namespace ModuleRuntime::Event {

template <class TSelf = void>
class BaseEventArgs;

template <>
class BaseEventArgs<void> : public System::Object, public virtual IReference {
public:
    ~BaseEventArgs() override = default;

    void Clear() override {}
    // Subclasses override these two to choose their group and mode.
    virtual ModuleRuntime::Event::GroupEventType GroupEventType() const { return _groupEventType; }
    virtual ModuleRuntime::Event::AdditionalEventMode AdditionalEventMode() const { return _additionalEventMode; }

    // "EventArgs " and the full name of the concrete type.
    std::string ToString() const override;

private:
    // Never set here: the properties' defaults.
    ModuleRuntime::Event::GroupEventType _groupEventType = ModuleRuntime::Event::GroupEventType::None;
    ModuleRuntime::Event::AdditionalEventMode _additionalEventMode = ModuleRuntime::Event::AdditionalEventMode::None;
};

// A handler takes the sender (may be null) and the event.
template <class T>
using EventHandler = System::Delegate<void(const System::Object* sender, const std::shared_ptr<T>& e)>;

template <class TSelf>
class BaseEventArgs : public BaseEventArgs<void> {
public:
    using EventCreateAction = std::function<void(const std::shared_ptr<TSelf>&)>;

    // One from the reference pool, filled by `callBack` when given. Should the callback
    // fail, the object goes back to the pool before the error is passed on. Without a
    // callback, always inline: the pointer then reaches the caller in registers.
    [[gnu::always_inline]] static std::shared_ptr<TSelf> Create() { return ReferencePool::Acquire<TSelf>(); }
    static std::shared_ptr<TSelf> Create(const EventCreateAction& callBack) {
        std::shared_ptr<TSelf> e = ReferencePool::Acquire<TSelf>();
        if (callBack) {
            try {
                callBack(e);
            } catch (...) {
                ReferencePool::Release(e);
                throw;
            }
        }
        return e;
    }
};

} // namespace ModuleRuntime::Event
