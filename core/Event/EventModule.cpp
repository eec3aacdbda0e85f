#include "core/Event/EventModule.h"

#include <exception>
#include <optional>
#include <string>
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

namespace {

std::string ErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const System::Exception& e) {
        return e.ToString();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Appends to a copy, so that a list copied out by a running Fire stays as it was.
void Append(std::shared_ptr<const std::vector<Detail::ErasedEventHandler>>& list, Detail::ErasedEventHandler handler) {
    auto next = list ? std::make_shared<std::vector<Detail::ErasedEventHandler>>(*list)
                     : std::make_shared<std::vector<Detail::ErasedEventHandler>>();
    next->push_back(std::move(handler));
    list = std::move(next);
}

// Removes the last equal entry; false when none was found.
bool RemoveLast(std::shared_ptr<const std::vector<Detail::ErasedEventHandler>>& list,
                const Detail::ErasedEventHandler& handler) {
    if (!list) return false;
    for (std::size_t i = list->size(); i-- > 0;) {
        if ((*list)[i] == handler) {
            auto next = std::make_shared<std::vector<Detail::ErasedEventHandler>>(*list);
            next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
            list = std::move(next);
            return true;
        }
    }
    return false;
}

// An entry is dropped on a scene change when its (last) handler belongs to an event-arguments
// object that is not Persistent.
template <class Map>
void PruneNonPersistent(Map& map) {
    for (auto it = map.begin(); it != map.end();) {
        const auto& list = it->second;
        BaseEventArgs<>* target = list && !list->empty() ? list->back().EventArgsTarget() : nullptr;
        if (target != nullptr && !HasFlag(target->AdditionalEventMode(), AdditionalEventMode::Persistent))
            it = map.erase(it);
        else
            ++it;
    }
}

} // namespace

EventModule::EventModule() {
    _defaultHandler = EventHandler<BaseEventArgs<>>(this, &EventModule::DefaultHandle);
    SubscribeOwnHandlers();
}

EventModule::~EventModule() = default;

void EventModule::SubscribeOwnHandlers() {
    Subscribe<Scene::PreUnloadSceneEventArgs>(
        EventHandler<Scene::PreUnloadSceneEventArgs>(this, &EventModule::ClearNonPersistEvents));
}

void EventModule::SubscribeCore(Detail::EventTypeInfo type, Detail::ErasedEventHandler handler) {
    // A probe tells the type's mode; it goes back to the pool on every path.
    std::shared_ptr<BaseEventArgs<>> probe = type.probe();
    bool onlyOne = HasFlag(probe->AdditionalEventMode(), AdditionalEventMode::AllowOnlyOneHandler);
    bool refused = false;
    {
        std::lock_guard guard(_handlersLock);
        auto& list = _eventHandlers[std::type_index(*type.type)];
        if (onlyOne && list && !list->empty())
            refused = true;
        else
            Append(list, std::move(handler));
    }
    ReferencePool::Release(probe);
    if (refused)
        throw System::InvalidOperationException(
            System::String::Format("Event '{0}' only allows one handler.", System::Type::Of(*type.type).FullName()));
}

void EventModule::UnsubscribeCore(const std::type_info& type, const Detail::ErasedEventHandler& handler) {
    std::lock_guard guard(_handlersLock);
    auto it = _eventHandlers.find(std::type_index(type));
    if (it == _eventHandlers.end()) return;
    RemoveLast(it->second, handler);
    if (!it->second || it->second->empty()) _eventHandlers.erase(it);
}

void EventModule::Subscribe(EventHandler<BaseEventArgs<>> groupHandler, GroupEventType groupEventType) {
    if (groupEventType == GroupEventType::None) {
        CommonLog::Error("Group Subscriber cannot set groupEventType as NONE");
        return;
    }
    auto erased = Detail::ErasedEventHandler::Of<BaseEventArgs<>>(std::move(groupHandler));
    std::lock_guard guard(_handlersLock);
    Append(_groupEventHandlers[groupEventType], std::move(erased));
}

void EventModule::Unsubscribe(EventHandler<BaseEventArgs<>> groupHandler, GroupEventType groupEventType) {
    auto erased = Detail::ErasedEventHandler::Of<BaseEventArgs<>>(std::move(groupHandler));
    std::lock_guard guard(_handlersLock);
    auto it = _groupEventHandlers.find(groupEventType);
    if (it == _groupEventHandlers.end()) return;
    RemoveLast(it->second, erased);
    if (!it->second || it->second->empty()) _groupEventHandlers.erase(it);
}

void EventModule::SetDefaultHandler(EventHandler<BaseEventArgs<>> handler) {
    std::lock_guard guard(_handlersLock);
    _defaultHandler = std::move(handler);
}

void EventModule::DefaultHandle(const System::Object*, const std::shared_ptr<BaseEventArgs<>>& e) {
    CommonLog::Warning(System::String::Format("{0} is handled by empty default handler", e ? e->ToString() : ""));
}

void EventModule::ClearNonPersistEvents(const System::Object*, const std::shared_ptr<Scene::PreUnloadSceneEventArgs>&) {
    std::lock_guard guard(_handlersLock);
    PruneNonPersistent(_eventHandlers);
    PruneNonPersistent(_groupEventHandlers);
}

std::size_t EventModule::QueuedEventCount() const {
    std::lock_guard guard(_eventQueueLock);
    return _eventQueue.size();
}

void EventModule::FireCore(Detail::EventTypeInfo type, const System::Object* sender, std::shared_ptr<BaseEventArgs<>> e) {
    if (!e) throw System::InvalidOperationException("Event is invalid.");
    if (HasFlag(e->AdditionalEventMode(), AdditionalEventMode::HandleAsync)) {
        std::lock_guard guard(_eventQueueLock);
        _eventQueue.emplace_back(this, type, sender, std::move(e));
        return;
    }
    try {
        HandleEvent(type, sender, e);
    } catch (...) {
        CommonLog::Error(std::current_exception());
    }
}

void EventModule::CallEach(const SharedHandlerList& handlers, const System::Object* sender,
                           const std::shared_ptr<BaseEventArgs<>>& e, const std::type_info* type) {
    for (const auto& handler : *handlers) {
        try {
            handler(sender, e);
        } catch (...) {
            // Group handlers (no type) are named after the base they take.
            std::string typeName = type ? System::Type::Of(*type).Name() : std::string("BaseEventArgs");
            CommonLog::Error(System::String::Format("Exception in {0} event handling: {1}", typeName,
                                                    ErrorText(std::current_exception())));
        }
    }
}

void EventModule::HandleEvent(Detail::EventTypeInfo type, const System::Object* sender,
                              const std::shared_ptr<BaseEventArgs<>>& e) {
    if (!e) throw System::InvalidOperationException("Event is invalid.");
    try {
        GroupEventType group = e->GroupEventType();

        SharedHandlerList handlers;
        EventHandler<BaseEventArgs<>> fallback;
        {
            std::lock_guard guard(_handlersLock);
            auto it = _eventHandlers.find(std::type_index(*type.type));
            if (it != _eventHandlers.end())
                handlers = it->second;
            else
                fallback = _defaultHandler;
        }
        if (handlers) {
            CallEach(handlers, sender, e, type.type);
        } else if (fallback) {
            fallback(sender, e);
        } else {
            CommonLog::Error(System::String::Format("No default handler set for '{0}' , which has no handler.",
                                                    System::Type::Of(*type.type).FullName()));
        }

        if (group != GroupEventType::None) {
            SharedHandlerList groupHandlers;
            {
                std::lock_guard guard(_handlersLock);
                auto it = _groupEventHandlers.find(group);
                if (it != _groupEventHandlers.end()) groupHandlers = it->second;
            }
            if (groupHandlers) CallEach(groupHandlers, sender, e, nullptr);
        }
    } catch (...) {
        // A failing default handler: the event still goes back to the pool.
        ReleaseUnlessHeld(e);
        throw;
    }
    ReleaseUnlessHeld(e);
}

void EventModule::ReleaseUnlessHeld(const std::shared_ptr<BaseEventArgs<>>& e) {
    // Read after the handlers ran: a handler may have changed it.
    if (!HasFlag(e->AdditionalEventMode(), AdditionalEventMode::HoldReference)) ReferencePool::Release(e);
}

EventModule::QueuedEventHandler::~QueuedEventHandler() {
    // Dropped without being run (the module was cleared): back to the pool all the same.
    if (!_event) return;
    try {
        ReleaseUnlessHeld(_event);
    } catch (...) {
        CommonLog::Error(std::current_exception());
    }
}

void EventModule::QueuedEventHandler::operator()() {
    std::shared_ptr<BaseEventArgs<>> e = std::move(_event);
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
}

void EventModule::OnClear() {
    ModuleBase::OnClear();
    std::deque<QueuedEventHandler> dropped;
    {
        std::lock_guard guard(_eventQueueLock);
        dropped.swap(_eventQueue);
    }
    {
        std::lock_guard guard(_handlersLock);
        _eventHandlers.clear();
        _groupEventHandlers.clear();
    }
    // The bus keeps pruning per-scene subscriptions after a clear and a new start.
    SubscribeOwnHandlers();
    // `dropped` releases its events here, outside both locks.
}

} // namespace ModuleRuntime::Event
