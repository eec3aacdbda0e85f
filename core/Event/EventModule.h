#pragma once
// The event bus module (slot 3 of the module table).
//
// Any thread may fire. The handlers are kept in an immutable table that a change replaces
// (copy on write); a Fire reads the current table without a lock or a copy. Retired tables
// are freed on the thread that made the module (the main thread), once no Fire is in
// progress: Fires on other threads count themselves in an atomic, Fires on that thread in a
// plain counter, which keeps the common main-thread Fire free of atomic operations. No handler runs under a lock, so a
// handler may subscribe, unsubscribe or fire.
// Deferred events are taken from the queue one at a time, and an update handles only the
// events queued before it began, so a handler that keeps queueing events is served on the
// following updates. Each handler runs inside its own catch: one failing handler is logged
// and the others still run; the event returns to the pool on every path.

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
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
    bool FireTyped(const Detail::EventTypeInfo& type, const System::Object* sender, BaseEventArgs<>* raw,
                   void* typed) override;

    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;
    // Empties the queue (its events back to the pool) and both handler maps; the default
    // handler stays, and so does the module's own pre-unload subscription.
    void OnClear() override;

private:
    using HandlerList = std::vector<Detail::ErasedEventHandler>;
    using SharedHandlerList = std::shared_ptr<const HandlerList>;
    // Never changed once published.
    struct HandlerTable {
        std::vector<SharedHandlerList> _eventHandlers;  // by event type id; null: no entry
        std::unordered_map<GroupEventType, SharedHandlerList> _groupEventHandlers;
        EventHandler<BaseEventArgs<>> _defaultHandler;
    };
    class ReadScope;
    // The event as the handling has it: the publisher's shared_ptr<T> (`typed`) or a base one.
    struct EventRef;

    // True when the event is still the publisher's (e.typed) and must now go back to the pool.
    // Used only inside the library, and inlined into each Fire so a fire makes one call.
    [[gnu::visibility("hidden"), gnu::always_inline]] inline bool HandleEvent(const Detail::EventTypeInfo& type,
                                                                              const System::Object* sender, EventRef& e);
    [[gnu::visibility("hidden"), gnu::always_inline]] inline void CallEach(const HandlerList& handlers,
                                                                           const System::Object* sender, EventRef& e,
                                                                           const std::type_info* type);
    void SubscribeOwnHandlers();
    static void ReleaseUnlessHeld(std::shared_ptr<BaseEventArgs<>>&& e);
    // Under _handlersLock: replaces the table; `garbage` takes what may be freed now.
    void PublishLocked(std::shared_ptr<const HandlerTable> next, std::vector<std::shared_ptr<const HandlerTable>>& garbage);
    template <class Edit>
    void Change(Edit&& edit);
    // On the owner thread with no Fire in progress: the retired tables may go.
    bool Quiescent() const;
    void Reclaim();

    mutable std::mutex _handlersLock;  // writers only
    std::shared_ptr<const HandlerTable> _owned;
    std::atomic<const HandlerTable*> _table{nullptr};
    mutable std::atomic<int> _readers{0};  // Fires in progress on other threads
    const std::thread::id _ownerThread = std::this_thread::get_id();
    mutable int _ownerReads = 0;  // Fires in progress on _ownerThread; used there only
    std::vector<std::shared_ptr<const HandlerTable>> _retired;

    mutable std::mutex _eventQueueLock;
    std::deque<QueuedEventHandler> _eventQueue;
};

} // namespace ModuleRuntime::Event
