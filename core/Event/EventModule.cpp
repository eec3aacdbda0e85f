#include "core/Event/EventModule.h"

#include <exception>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>

#include "core/Log/CommonLog.h"
#include "launcher/Scene/PreUnloadSceneEventArgs.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Type.h"

MR_REGISTER_INTERFACE(ModuleRuntime::Event::IEventModule, ModuleRuntime::Modules::IModule)
MR_REGISTER_TYPE(ModuleRuntime::Event::EventModule, ModuleRuntime::Modules::ModuleBase,
                 ModuleRuntime::Event::IEventModule)

namespace ModuleRuntime::Event {

using Log::CommonLog;

namespace Detail {

std::uint32_t EventTypeId(const std::type_info& type) {
    struct Ids {
        std::mutex lock;
        std::unordered_map<std::type_index, std::uint32_t> byType;
    };
    // Never destroyed: ids stay valid while the process exits.
    static Ids* ids = new Ids();
    std::lock_guard guard(ids->lock);
    auto [it, added] = ids->byType.try_emplace(std::type_index(type), static_cast<std::uint32_t>(ids->byType.size()));
    return it->second;
}

MR_SCALAR_MOVES void ReleaseFired(std::shared_ptr<IReference> e) noexcept {
    try {
        ReferencePool::Release(std::move(e));
    } catch (...) {
        CommonLog::Error(std::current_exception());
    }
}

} // namespace Detail

namespace {

using HandlerList = std::vector<Detail::ErasedEventHandler>;
using SharedHandlerList = std::shared_ptr<const HandlerList>;

// Lists are shared between tables: a change makes a new list.
void Append(SharedHandlerList& list, Detail::ErasedEventHandler handler) {
    auto next = list ? std::make_shared<HandlerList>(*list) : std::make_shared<HandlerList>();
    next->push_back(std::move(handler));
    list = std::move(next);
}

// Removes the last equal entry, and the list when it is left empty; false when none was found.
bool RemoveLast(SharedHandlerList& list, const Detail::ErasedEventHandler& handler) {
    if (!list) return false;
    for (std::size_t i = list->size(); i-- > 0;) {
        if ((*list)[i] == handler) {
            if (list->size() == 1) {
                list = nullptr;
                return true;
            }
            auto next = std::make_shared<HandlerList>(*list);
            next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
            list = std::move(next);
            return true;
        }
    }
    return false;
}

// An entry is dropped on a scene change when its (last) handler belongs to an event-arguments
// object that is not Persistent.
bool NonPersistent(const SharedHandlerList& list) {
    BaseEventArgs<>* target = list && !list->empty() ? list->back().EventArgsTarget() : nullptr;
    return target != nullptr && !HasFlag(target->AdditionalEventMode(), AdditionalEventMode::Persistent);
}

} // namespace

// The event as the handling has it. Type handlers get the publisher's own shared_ptr<T>
// when there is one; the base form is made (moved out of it) only when a group handler, the
// default handler or the release needs it.
struct EventModule::EventRef {
    BaseEventArgs<>* raw;
    void* typed;  // std::shared_ptr<T>* of the type fired as; null once moved into `base`
    std::shared_ptr<BaseEventArgs<>> base;
    std::shared_ptr<BaseEventArgs<>> (*take)(void*);

    std::shared_ptr<BaseEventArgs<>>& Base() {
        if (typed != nullptr) {
            base = take(typed);
            typed = nullptr;
        }
        return base;
    }
};

// A Fire in progress: the table it read is not freed until it ends. On other threads the
// count is sequentially consistent with PublishLocked: when the owner sees no reader after
// publishing, every later reader sees the new table.
class EventModule::ReadScope {
public:
    explicit ReadScope(const EventModule& module)
        : _module(module), _owner(std::this_thread::get_id() == module._ownerThread) {
        if (_owner)
            ++_module._ownerReads;
        else
            _module._readers.fetch_add(1, std::memory_order_seq_cst);
        _table = _module._table.load(std::memory_order_seq_cst);
    }
    ~ReadScope() {
        if (_owner)
            --_module._ownerReads;
        else
            _module._readers.fetch_sub(1, std::memory_order_release);
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
    const HandlerTable& Table() const noexcept { return *_table; }

private:
    const EventModule& _module;
    const bool _owner;
    const HandlerTable* _table;
};

EventModule::EventModule() {
    HandlerTable first;
    first._defaultHandler = EventHandler<BaseEventArgs<>>(this, &EventModule::DefaultHandle);
    _owned = std::make_shared<const HandlerTable>(std::move(first));
    _table.store(_owned.get(), std::memory_order_seq_cst);
    SubscribeOwnHandlers();
}

EventModule::~EventModule() = default;

void EventModule::PublishLocked(std::shared_ptr<const HandlerTable> next,
                                std::vector<std::shared_ptr<const HandlerTable>>& garbage) {
    _retired.push_back(std::move(_owned));
    _owned = std::move(next);
    _table.store(_owned.get(), std::memory_order_seq_cst);
    if (Quiescent()) garbage.swap(_retired);
}

bool EventModule::Quiescent() const {
    return std::this_thread::get_id() == _ownerThread && _ownerReads == 0 &&
           _readers.load(std::memory_order_seq_cst) == 0;
}

// `edit` changes a copy of the table and says whether it changed anything.
template <class Edit>
void EventModule::Change(Edit&& edit) {
    // Freed after the lock is released: a handler's captures may run code when destroyed.
    std::vector<std::shared_ptr<const HandlerTable>> garbage;
    std::lock_guard guard(_handlersLock);
    auto next = std::make_shared<HandlerTable>(*_owned);
    if (edit(*next)) PublishLocked(std::move(next), garbage);
}

void EventModule::Reclaim() {
    std::vector<std::shared_ptr<const HandlerTable>> garbage;
    std::lock_guard guard(_handlersLock);
    if (Quiescent()) garbage.swap(_retired);
}

void EventModule::SubscribeOwnHandlers() {
    Subscribe<Scene::PreUnloadSceneEventArgs>(
        EventHandler<Scene::PreUnloadSceneEventArgs>(this, &EventModule::ClearNonPersistEvents));
}

void EventModule::SubscribeCore(Detail::EventTypeInfo type, Detail::ErasedEventHandler handler) {
    // A probe tells the type's mode; it goes back to the pool on every path.
    std::shared_ptr<BaseEventArgs<>> probe = type.probe();
    bool onlyOne = HasFlag(probe->AdditionalEventMode(), AdditionalEventMode::AllowOnlyOneHandler);
    bool refused = false;
    Change([&](HandlerTable& table) {
        if (table._eventHandlers.size() <= type.id) table._eventHandlers.resize(type.id + 1);
        SharedHandlerList& list = table._eventHandlers[type.id];
        if (onlyOne && list && !list->empty()) {
            refused = true;
            return false;
        }
        Append(list, std::move(handler));
        return true;
    });
    ReferencePool::Release(std::move(probe));
    if (refused)
        throw System::InvalidOperationException(
            System::String::Format("Event '{0}' only allows one handler.", System::Type::Of(*type.type).FullName()));
}

void EventModule::UnsubscribeCore(const std::type_info& type, const Detail::ErasedEventHandler& handler) {
    std::uint32_t id = Detail::EventTypeId(type);
    Change([&](HandlerTable& table) {
        return id < table._eventHandlers.size() && RemoveLast(table._eventHandlers[id], handler);
    });
}

void EventModule::Subscribe(EventHandler<BaseEventArgs<>> groupHandler, GroupEventType groupEventType) {
    if (groupEventType == GroupEventType::None) {
        CommonLog::Error("Group Subscriber cannot set groupEventType as NONE");
        return;
    }
    auto erased = Detail::ErasedEventHandler::Of<BaseEventArgs<>>(std::move(groupHandler));
    Change([&](HandlerTable& table) {
        Append(table._groupEventHandlers[groupEventType], std::move(erased));
        return true;
    });
}

void EventModule::Unsubscribe(EventHandler<BaseEventArgs<>> groupHandler, GroupEventType groupEventType) {
    auto erased = Detail::ErasedEventHandler::Of<BaseEventArgs<>>(std::move(groupHandler));
    Change([&](HandlerTable& table) {
        auto it = table._groupEventHandlers.find(groupEventType);
        if (it == table._groupEventHandlers.end() || !RemoveLast(it->second, erased)) return false;
        if (!it->second) table._groupEventHandlers.erase(it);
        return true;
    });
}

void EventModule::SetDefaultHandler(EventHandler<BaseEventArgs<>> handler) {
    Change([&](HandlerTable& table) {
        table._defaultHandler = std::move(handler);
        return true;
    });
}

void EventModule::DefaultHandle(const System::Object*, const std::shared_ptr<BaseEventArgs<>>& e) {
    CommonLog::Warning(System::String::Format("{0} is handled by empty default handler", e ? e->ToString() : ""));
}

void EventModule::ClearNonPersistEvents(const System::Object*, const std::shared_ptr<Scene::PreUnloadSceneEventArgs>&) {
    Change([](HandlerTable& table) {
        bool changed = false;
        for (auto& list : table._eventHandlers) {
            if (NonPersistent(list)) {
                list = nullptr;
                changed = true;
            }
        }
        for (auto it = table._groupEventHandlers.begin(); it != table._groupEventHandlers.end();) {
            if (NonPersistent(it->second)) {
                it = table._groupEventHandlers.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        return changed;
    });
}

std::size_t EventModule::QueuedEventCount() const {
    std::lock_guard guard(_eventQueueLock);
    return _eventQueue.size();
}

bool EventModule::FireTyped(const Detail::EventTypeInfo& type, const System::Object* sender, BaseEventArgs<>* raw,
                            void* typed) {
    if (raw == nullptr) throw System::InvalidOperationException("Event is invalid.");
    if (HasFlag(raw->AdditionalEventMode(), AdditionalEventMode::HandleAsync)) {
        std::shared_ptr<BaseEventArgs<>> owned = type.take(typed);
        std::lock_guard guard(_eventQueueLock);
        _eventQueue.emplace_back(this, type, sender, std::move(owned));
        return false;
    }
    EventRef e{raw, typed, nullptr, type.take};
    try {
        return HandleEvent(type, sender, e);
    } catch (...) {
        CommonLog::Error(std::current_exception());
    }
    return false;
}

void EventModule::FireCore(Detail::EventTypeInfo type, const System::Object* sender, std::shared_ptr<BaseEventArgs<>> e) {
    if (!e) throw System::InvalidOperationException("Event is invalid.");
    type.id = Detail::EventTypeId(*type.type);
    if (HasFlag(e->AdditionalEventMode(), AdditionalEventMode::HandleAsync)) {
        std::lock_guard guard(_eventQueueLock);
        _eventQueue.emplace_back(this, type, sender, std::move(e));
        return;
    }
    EventRef ref{e.get(), nullptr, std::move(e), nullptr};
    try {
        HandleEvent(type, sender, ref);
    } catch (...) {
        CommonLog::Error(std::current_exception());
    }
}

void EventModule::CallEach(const HandlerList& handlers, const System::Object* sender, EventRef& e,
                           const std::type_info* type) {
    for (const auto& handler : handlers) {
        try {
            if (type != nullptr && e.typed != nullptr)
                handler.InvokeTyped(sender, e.typed);
            else
                handler(sender, e.Base());
        } catch (...) {
            // Group handlers (no type) are named after the base they take.
            std::string typeName = type ? System::Type::Of(*type).Name() : std::string("BaseEventArgs");
            CommonLog::Error(System::String::Format("Exception in {0} event handling: {1}", typeName,
                                                    System::ExceptionText(std::current_exception())));
        }
    }
}

bool EventModule::HandleEvent(const Detail::EventTypeInfo& type, const System::Object* sender, EventRef& e) {
    if (e.raw == nullptr) throw System::InvalidOperationException("Event is invalid.");
    try {
        GroupEventType group = e.raw->GroupEventType();
        ReadScope scope(*this);
        const HandlerTable& table = scope.Table();

        const HandlerList* handlers =
            type.id < table._eventHandlers.size() ? table._eventHandlers[type.id].get() : nullptr;
        if (handlers != nullptr) {
            CallEach(*handlers, sender, e, type.type);
        } else if (table._defaultHandler) {
            table._defaultHandler(sender, e.Base());
        } else {
            CommonLog::Error(System::String::Format("No default handler set for '{0}' , which has no handler.",
                                                    System::Type::Of(*type.type).FullName()));
        }

        if (group != GroupEventType::None) {
            auto it = table._groupEventHandlers.find(group);
            if (it != table._groupEventHandlers.end()) CallEach(*it->second, sender, e, nullptr);
        }
    } catch (...) {
        // A failing default handler: the event still goes back to the pool.
        ReleaseUnlessHeld(std::move(e.Base()));
        throw;
    }
    // Read after the handlers ran: a handler may have changed it.
    if (HasFlag(e.raw->AdditionalEventMode(), AdditionalEventMode::HoldReference)) return false;
    if (e.typed != nullptr) return true;
    ReferencePool::Release(std::move(e.base));
    return false;
}

void EventModule::ReleaseUnlessHeld(std::shared_ptr<BaseEventArgs<>>&& e) {
    // Read after the handlers ran: a handler may have changed it.
    if (!HasFlag(e->AdditionalEventMode(), AdditionalEventMode::HoldReference)) ReferencePool::Release(std::move(e));
}

EventModule::QueuedEventHandler::~QueuedEventHandler() {
    // Dropped without being run (the module was cleared): back to the pool all the same.
    if (!_event) return;
    try {
        ReleaseUnlessHeld(std::move(_event));
    } catch (...) {
        CommonLog::Error(std::current_exception());
    }
}

void EventModule::QueuedEventHandler::operator()() {
    EventRef e{_event.get(), nullptr, std::move(_event), nullptr};
    _module->HandleEvent(_type, _sender, e);
}

void EventModule::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    ModuleBase::OnUpdate(elapseSeconds, realElapseSeconds);
    // Only what was queued before this update: events queued by the handlers wait for the
    // next one. One at a time, and never under the queue's lock.
    std::size_t pending = QueuedEventCount();
    for (std::size_t i = 0; i < pending; ++i) {
        std::optional<QueuedEventHandler> call;
        {
            std::lock_guard guard(_eventQueueLock);
            if (_eventQueue.empty()) break;
            call.emplace(std::move(_eventQueue.front()));
            _eventQueue.pop_front();
        }
        // An error escaping a call (a default handler's, or a failing release) ends this
        // drain; the entity's update logs it and the rest wait for the next update.
        (*call)();
    }
    Reclaim();
}

void EventModule::OnClear() {
    ModuleBase::OnClear();
    std::deque<QueuedEventHandler> dropped;
    {
        std::lock_guard guard(_eventQueueLock);
        dropped.swap(_eventQueue);
    }
    Change([](HandlerTable& table) {
        table._eventHandlers.clear();
        table._groupEventHandlers.clear();
        return true;
    });
    // The bus keeps pruning per-scene subscriptions after a clear and a new start.
    SubscribeOwnHandlers();
    Reclaim();
    // `dropped` releases its events here, outside both locks.
}

} // namespace ModuleRuntime::Event
