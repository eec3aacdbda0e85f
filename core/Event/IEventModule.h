#pragma once
// The publish-and-subscribe bus. Handlers are System::Delegate values, so a subscriber
// unsubscribes with a delegate built again from the same object and method.
//
//     events.Subscribe<LoginEventArgs>(MR_DELEGATE(this, Hud::OnLogin));
//     events.Fire(this, LoginEventArgs::Create(...));

#include <memory>
#include <typeinfo>
#include <utility>

#include "core/Event/BaseEventArgs.h"
#include "core/Modules/IModule.h"
#include "runtime/Object.h"

namespace ModuleRuntime::Event {

namespace Detail {

// An EventHandler<T> with its T erased; compares as the delegate it holds.
class ErasedEventHandler {
public:
    template <class T>
    static ErasedEventHandler Of(EventHandler<T> handler) {
        ErasedEventHandler erased;
        erased._target = handler.template TargetAs<BaseEventArgs<>>();
        erased._delegate = std::make_shared<const EventHandler<T>>(std::move(handler));
        erased._type = &typeid(T);
        erased._invoke = [](const void* d, const System::Object* sender, const std::shared_ptr<BaseEventArgs<>>& e) {
            // The bus files an event under the type it was fired as: e is a T.
            std::shared_ptr<T> typed(e, static_cast<T*>(e.get()));
            (*static_cast<const EventHandler<T>*>(d))(sender, typed);
        };
        erased._equals = [](const void* a, const void* b) {
            return *static_cast<const EventHandler<T>*>(a) == *static_cast<const EventHandler<T>*>(b);
        };
        return erased;
    }

    explicit operator bool() const noexcept { return _delegate != nullptr; }
    void operator()(const System::Object* sender, const std::shared_ptr<BaseEventArgs<>>& e) const {
        _invoke(_delegate.get(), sender, e);
    }
    friend bool operator==(const ErasedEventHandler& a, const ErasedEventHandler& b) noexcept {
        if (!a._delegate || !b._delegate) return !a._delegate && !b._delegate;
        return *a._type == *b._type && a._equals(a._delegate.get(), b._delegate.get());
    }
    // The handler's object when it is itself an event-arguments object, else null.
    BaseEventArgs<>* EventArgsTarget() const noexcept { return _target; }

private:
    std::shared_ptr<const void> _delegate;
    const std::type_info* _type = nullptr;
    void (*_invoke)(const void*, const System::Object*, const std::shared_ptr<BaseEventArgs<>>&) = nullptr;
    bool (*_equals)(const void*, const void*) = nullptr;
    BaseEventArgs<>* _target = nullptr;
};

// What the bus needs to know of the type an event is fired or subscribed as.
struct EventTypeInfo {
    const std::type_info* type;
    // A fresh pooled T, to read the type's mode.
    std::shared_ptr<BaseEventArgs<>> (*probe)();
};

template <class T>
EventTypeInfo EventTypeOf() {
    return {&typeid(T), []() -> std::shared_ptr<BaseEventArgs<>> { return ReferencePool::Acquire<T>(); }};
}

} // namespace Detail

template <class T>
concept EventArgsType = std::derived_from<T, BaseEventArgs<>>;

class IEventModule : public virtual Modules::IModule {
public:
    ~IEventModule() override = default;

    // Appends the handler to the type's handlers; the same handler twice is called twice.
    // A type whose mode allows one handler refuses a second with InvalidOperationException.
    template <EventArgsType T>
        requires PoolableReference<T>
    void Subscribe(EventHandler<T> handler) {
        SubscribeCore(Detail::EventTypeOf<T>(), Detail::ErasedEventHandler::Of<T>(std::move(handler)));
    }
    // Removes the last subscription equal to the handler.
    template <EventArgsType T>
    void Unsubscribe(EventHandler<T> handler) {
        UnsubscribeCore(typeid(T), Detail::ErasedEventHandler::Of<T>(std::move(handler)));
    }
    // Every event of the group, after the event's own handlers. None is refused (logged).
    virtual void Subscribe(EventHandler<BaseEventArgs<>> groupHandler, GroupEventType groupEventType) = 0;
    virtual void Unsubscribe(EventHandler<BaseEventArgs<>> groupHandler, GroupEventType groupEventType) = 0;

    // Handled now, or in the module's next update when the event's mode says HandleAsync;
    // then returned to the reference pool unless its mode says HoldReference. A null event
    // throws InvalidOperationException. The sender may be null; a deferred event's sender
    // must outlive its handling.
    template <EventArgsType T>
    void Fire(const System::Object* sender, std::shared_ptr<T> e) {
        FireCore(Detail::EventTypeOf<T>(), sender, std::shared_ptr<BaseEventArgs<>>(std::move(e)));
    }

protected:
    virtual void SubscribeCore(Detail::EventTypeInfo type, Detail::ErasedEventHandler handler) = 0;
    virtual void UnsubscribeCore(const std::type_info& type, const Detail::ErasedEventHandler& handler) = 0;
    virtual void FireCore(Detail::EventTypeInfo type, const System::Object* sender,
                          std::shared_ptr<BaseEventArgs<>> e) = 0;
};

} // namespace ModuleRuntime::Event
