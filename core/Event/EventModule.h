#pragma once
// The event bus module (slot 3 of the module table).
//
// Any thread may fire. Handler maps are locked, but no handler ever runs under a lock: the
// handlers of a type are copied out first, so a handler may subscribe, unsubscribe or fire.
// Deferred events are taken from the queue one at a time, and an update handles only the
// events queued before it began, so a handler that keeps queueing events is served on the
// following updates. Each handler runs inside its own catch: one failing handler is logged
// and the others still run; the event returns to the pool on every path.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/Event/IEventModule.h"
#include "core/Modules/ModuleBase.h"

namespace ModuleRuntime::Scene {
class PreUnloadSceneEventArgs;
}

namespace ModuleRuntime::Event {

class EventModule : public Modules::ModuleBase, public virtual IEventModule {
public:
    EventModule();
    ~EventModule() override;

    using IEventModule::Subscribe;
    using IEventModule::Unsubscribe;
    void Subscribe(EventHandler<BaseEventArgs<>> groupHandler, GroupEventType groupEventType) override;
    void Unsubscribe(EventHandler<BaseEventArgs<>> groupHandler, GroupEventType groupEventType) override;

    // Used for an event type without handlers; null is allowed (then a missing handler is
    // logged as an error).
    void SetDefaultHandler(EventHandler<BaseEventArgs<>> handler);
    // The initial default handler: a warning line.
    void DefaultHandle(const System::Object* sender, const std::shared_ptr<BaseEventArgs<>>& e);
    // On the scene module's pre-unload event: drops the entries whose handler belongs to an
    // event-arguments object that is not Persistent.
    void ClearNonPersistEvents(const System::Object* sender, const std::shared_ptr<Scene::PreUnloadSceneEventArgs>& e);

    // Deferred events waiting for the next update.
    std::size_t QueuedEventCount() const;

    // A queued call: handles one deferred event when run; releases it when dropped unrun.
    class QueuedEventHandler {
    public:
        QueuedEventHandler(EventModule* module, Detail::EventTypeInfo type, const System::Object* sender,
                           std::shared_ptr<BaseEventArgs<>> e) noexcept
            : _module(module), _type(type), _sender(sender), _event(std::move(e)) {}
        QueuedEventHandler(QueuedEventHandler&&) noexcept = default;
        QueuedEventHandler& operator=(QueuedEventHandler&&) noexcept = default;
        ~QueuedEventHandler();
        void operator()();

    private:
        EventModule* _module;
        Detail::EventTypeInfo _type;
        const System::Object* _sender;
        std::shared_ptr<BaseEventArgs<>> _event;
    };

protected:
    void SubscribeCore(Detail::EventTypeInfo type, Detail::ErasedEventHandler handler) override;
    void UnsubscribeCore(const std::type_info& type, const Detail::ErasedEventHandler& handler) override;
    void FireCore(Detail::EventTypeInfo type, const System::Object* sender, std::shared_ptr<BaseEventArgs<>> e) override;

    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;
    // Empties the queue (its events back to the pool) and both handler maps; the default
    // handler stays, and so does the module's own pre-unload subscription.
    void OnClear() override;

private:
    using HandlerList = std::vector<Detail::ErasedEventHandler>;
    // Copy on write: a Fire in progress keeps the list it copied out.
    using SharedHandlerList = std::shared_ptr<const HandlerList>;

    void HandleEvent(Detail::EventTypeInfo type, const System::Object* sender, const std::shared_ptr<BaseEventArgs<>>& e);
    void CallEach(const SharedHandlerList& handlers, const System::Object* sender,
                  const std::shared_ptr<BaseEventArgs<>>& e, const std::type_info* type);
    void SubscribeOwnHandlers();
    static void ReleaseUnlessHeld(const std::shared_ptr<BaseEventArgs<>>& e);

    mutable std::mutex _handlersLock;
    std::unordered_map<std::type_index, SharedHandlerList> _eventHandlers;
    std::unordered_map<GroupEventType, SharedHandlerList> _groupEventHandlers;
    EventHandler<BaseEventArgs<>> _defaultHandler;

    mutable std::mutex _eventQueueLock;
    std::deque<QueuedEventHandler> _eventQueue;
};

} // namespace ModuleRuntime::Event
