#pragma once
// The publish-and-subscribe bus. Handlers are System::Delegate values, so a subscriber
// unsubscribes with a delegate built again from the same object and method.
//
//     events.Subscribe<LoginEventArgs>(MR_DELEGATE(this, Hud::OnLogin));
//     events.Fire(this, LoginEventArgs::Create(...));

#include <cstdint>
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
        erased._invoke = [](const void* d, const System::Object* sender, const void* typed,
                            const std::shared_ptr<BaseEventArgs<>>* e) {
            const auto& handler = *static_cast<const EventHandler<T>*>(d);
            // The publisher's own shared_ptr<T>, when the bus has it: no count to change.
            if (typed != nullptr) return handler(sender, *static_cast<const std::shared_ptr<T>*>(typed));
            // The bus files an event under the type it was fired as: e is a T.
            std::shared_ptr<T> cast(*e, static_cast<T*>(e->get()));
            handler(sender, cast);
        };
        erased._equals = [](const void* a, const void* b) {
            return *static_cast<const EventHandler<T>*>(a) == *static_cast<const EventHandler<T>*>(b);
        };
        return erased;
    }

    explicit operator bool() const noexcept { return _delegate != nullptr; }
    void operator()(const System::Object* sender, const std::shared_ptr<BaseEventArgs<>>& e) const {
        _invoke(_delegate.get(), sender, nullptr, &e);
    }
    // `typed` points to a std::shared_ptr<T> of the handler's own T.
    void InvokeTyped(const System::Object* sender, const void* typed) const {
        _invoke(_delegate.get(), sender, typed, nullptr);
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
    void (*_invoke)(const void*, const System::Object*, const void*, const std::shared_ptr<BaseEventArgs<>>*) = nullptr;
    bool (*_equals)(const void*, const void*) = nullptr;
    BaseEventArgs<>* _target = nullptr;
};

// A small number per event type, dense from 0, the same in every library (types are told
// apart by name, as std::type_index does).
std::uint32_t EventTypeId(const std::type_info& type);

// Returns a handled event to the pool; a failing Clear is logged, not passed on.
void ReleaseFired(std::shared_ptr<IReference> e) noexcept;

// What the bus needs to know of the type an event is fired or subscribed as.
struct EventTypeInfo {
    const std::type_info* type;
    // A fresh pooled T, to read the type's mode.
    std::shared_ptr<BaseEventArgs<>> (*probe)();
    std::uint32_t id = 0;
    // Moves a std::shared_ptr<T> out, as the base.
    std::shared_ptr<BaseEventArgs<>> (*take)(void* typed) = nullptr;
};

// One per type, made once: a Fire passes it on without building it again.
template <class T>
const EventTypeInfo& EventTypeOf() {
    static const EventTypeInfo info{
        &typeid(T), []() -> std::shared_ptr<BaseEventArgs<>> { return ReferencePool::Acquire<T>(); },
        EventTypeId(typeid(T)), [](void* typed) -> std::shared_ptr<BaseEventArgs<>> {
            return std::move(*static_cast<std::shared_ptr<T>*>(typed));
        }};
    return info;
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
        BaseEventArgs<>* raw = e.get();
        // Released here when the bus leaves that to the publisher: the conversion to the
        // pool's pointer type is then a move, with no count to change.
        if (FireTyped(Detail::EventTypeOf<T>(), sender, raw, &e)) Detail::ReleaseFired(std::move(e));
    }

protected:
    virtual void SubscribeCore(Detail::EventTypeInfo type, Detail::ErasedEventHandler handler) = 0;
    virtual void UnsubscribeCore(const std::type_info& type, const Detail::ErasedEventHandler& handler) = 0;
    virtual void FireCore(Detail::EventTypeInfo type, const System::Object* sender,
                          std::shared_ptr<BaseEventArgs<>> e) = 0;
    // The same without a reference count to change: `typed` points to the publisher's
    // std::shared_ptr<T> for `raw`, which the bus may move from (type.take). True: the
    // handling is over and the event must go back to the pool (Detail::ReleaseFired).
    virtual bool FireTyped(const Detail::EventTypeInfo& type, const System::Object* sender, BaseEventArgs<>* raw,
                           void* typed) = 0;
};

} // namespace ModuleRuntime::Event
