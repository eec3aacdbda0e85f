#include "core/Entity/Entity.h"

#include <algorithm>
#include <exception>

#include "core/Log/CommonLog.h"
#include "engine/Time.h"
#include "runtime/Lifetime.h"

MR_REGISTER_INTERFACE(ModuleRuntime::IEntity, ModuleRuntime::IReference)
MR_REGISTER_TYPE(ModuleRuntime::Entity, ModuleRuntime::IEntity)

namespace ModuleRuntime {

using Log::CommonLog;
using System::String;
using System::Threading::CancellationToken;
using System::Threading::CancellationTokenSource;
using System::Threading::Tasks::AttachExternalCancellation;
using System::Threading::Tasks::Detail::CompletionAwaiter;

namespace {

// C#'s "{0}" of an exception: its ToString().
std::string ErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const System::Exception& e) {
        return e.ToString();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

// message + " " + stack trace, as the lifecycle error lines print them.
std::string MessageAndStack(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const System::Exception& e) {
        return e.Message() + " " + e.StackTrace();
    } catch (const std::exception& e) {
        return std::string(e.what()) + " ";
    } catch (...) {
        return "Unknown exception ";
    }
}

bool IsCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const System::OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::string TextOf(const IEntity* entity) {
    if (entity == nullptr) return {};
    if (auto* object = dynamic_cast<const System::Object*>(entity)) return object->ToString();
    return System::Type::Of(typeid(*entity)).FullName();
}

bool Contains(const Entity::Children& list, const IEntity* entity) {
    return std::any_of(list.begin(), list.end(), [entity](const auto& e) { return e.get() == entity; });
}

bool AddUnique(Entity::Children& list, const std::shared_ptr<IEntity>& entity) {
    if (Contains(list, entity.get())) return false;
    list.push_back(entity);
    return true;
}

void Remove(Entity::Children& list, const IEntity* entity) {
    auto it = std::find_if(list.begin(), list.end(), [entity](const auto& e) { return e.get() == entity; });
    if (it != list.end()) list.erase(it);
}

// Counts a walk over the child list; while any runs, changes to the list are deferred.
struct WalkScope {
    int& depth;
    explicit WalkScope(int& d) : depth(d) { ++depth; }
    ~WalkScope() { --depth; }
};

// Result() of a finished task, turned into its error (null on success).
std::exception_ptr OutcomeOf(const System::Threading::Tasks::Task<>& task) {
    try {
        task.Result();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

// --- JobKey ------------------------------------------------------------------------------

namespace EntityDetail {

struct JobKey::TextKey final : Base {
    explicit TextKey(std::string t) : text(std::move(t)) {}
    bool Equals(const Base& other) const noexcept override {
        auto* o = dynamic_cast<const TextKey*>(&other);
        return o != nullptr && o->text == text;
    }
    std::size_t Hash() const noexcept override { return std::hash<std::string>{}(text); }
    std::string text;
};

struct JobKey::UniqueKey final : Base {
    bool Equals(const Base& other) const noexcept override { return &other == this; }
    std::size_t Hash() const noexcept override { return std::hash<const void*>{}(this); }
};

JobKey JobKey::Text(std::string text) { return JobKey(std::make_shared<const TextKey>(std::move(text))); }
JobKey JobKey::Unique() { return JobKey(std::make_shared<const UniqueKey>()); }

} // namespace EntityDetail

// --- construction and names --------------------------------------------------------------

Entity::Entity() = default;

Entity::~Entity() {
    // Ends waiting jobs now; they find the entity gone and leave it alone.
    try {
        _asyncMethodsCts.Cancel();
    } catch (...) {
    }
}

std::string Entity::ToString() const { return Name(); }

std::string Entity::Name() const {
    if (!_nameSet) return GetType().FullName();
    return _name ? *_name : std::string();
}

void Entity::SetName(std::optional<std::string> name) {
    _name = std::move(name);
    _nameSet = true;
}

Entity::Task<> Entity::OnInitAsync() { return System::Threading::Tasks::CompletedTask(); }
Entity::Task<> Entity::OnClearAsync() { return System::Threading::Tasks::CompletedTask(); }
void Entity::OnUpdate(float, float) {}
void Entity::OnLateUpdate(float, float) {}
void Entity::OnTimerFinish(int, IndexedTimer&) {}

// --- lifecycle ---------------------------------------------------------------------------

void Entity::Init() {
    if (_startInitialized) return;
    _startInitialized = true;
    _isSelfInitialized = false;
    const std::uint64_t generation = ++_initGeneration;
    try {
        const int count = DefaultTimerCount();
        if (count < 0) throw System::OverflowException();
        std::vector<std::shared_ptr<IndexedTimer>> fresh;
        fresh.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) fresh.push_back(std::make_shared<IndexedTimer>());
        timers = std::move(fresh);
        ResetAllTimers();
        OnInit();
        RunInitAsync(weak_from_this(), generation, _asyncMethodsCts.Token()).Forget();
    } catch (...) {
        CommonLog::Error("Bean init Error : " + MessageAndStack(std::current_exception()));
    }
}

Entity::Task<> Entity::RunInitAsync(std::weak_ptr<Entity> weak, std::uint64_t generation, CancellationToken token) {
    _isSelfInitialized = false;
    const std::string name = Name();
    Task<> hook;
    std::exception_ptr error;
    try {
        hook = OnInitAsync();
    } catch (...) {
        error = std::current_exception();
    }
    Entity* self = this;
    std::shared_ptr<Entity> keep;
    if (!error) {
        Task<> guarded = AttachExternalCancellation(hook, token);
        if (!guarded.IsCompleted()) {
            CompletionAwaiter finished{guarded};
            co_await finished;
            keep = weak.lock();
            if (!keep) co_return;
            self = keep.get();
        }
        error = OutcomeOf(guarded);
    }
    // A failed or cancelled initialisation leaves the entity not initialised.
    if (error) {
        if (IsCancellation(error))
            CommonLog::Log("bean " + name + " InitAsync was cancelled");
        else
            CommonLog::Error(String::Format("bean {0} InitAsync Error : {1}", name, ErrorText(error)));
        co_return;
    }
    // Only the initialisation still in force may mark the entity ready.
    if (self->_initGeneration != generation || !self->_startInitialized) co_return;
    self->_isSelfInitialized = true;
}

void Entity::Update(float elapseSeconds, float realElapseSeconds, const System::Object* updater) {
    if (!_startInitialized) Init();
    if (!_isSelfInitialized) return;
    const int frame = Engine::Time::frameCount();
    if (frame == _lastUpdateFrameCount)
        throw System::InvalidOperationException(String::Format(
            " Bean {0}'s Update has been called multiple times this frame, last updater {1}, this updater {2}",
            ToString(), UpdaterText(_lastUpdater, _lastUpdaterLife, _lastUpdaterTracked),
            UpdaterText(updater, {}, false)));
    _lastUpdateFrameCount = frame;
    _lastUpdater = updater;
    _lastUpdaterTracked = false;
    _lastUpdaterLife.reset();
    if (auto* entity = dynamic_cast<const Entity*>(updater)) {
        auto life = entity->weak_from_this();
        if (!life.expired()) {
            _lastUpdaterLife = life;
            _lastUpdaterTracked = true;
        }
    }

    try {
        OnUpdate(elapseSeconds, realElapseSeconds);
        StepTimers(elapseSeconds, realElapseSeconds);
    } catch (...) {
        CommonLog::Error(String::Format("Error in updating bean {0}: {1}", ToString(),
                                        MessageAndStack(std::current_exception())));
    }

    {
        std::lock_guard lock(_entitiesLock);
        WalkScope walk(_walkDepth);
        // By index with the bound read again: a Clear from inside the walk ends it.
        for (std::size_t i = 0; i < _entities.size(); ++i) {
            std::shared_ptr<IEntity> child = _entities[i];
            if (!child) continue;
            if (Contains(_toRemoveEntitiesInUpdate, child.get()) || Contains(_toAddEntitiesInUpdate, child.get()))
                continue;
            if (!child->StartInitialized()) {
                try {
                    child->Init();
                } catch (...) {
                    CommonLog::Error(String::Format("{0} Error in init this sub bean {1}: {2}", ToString(),
                                                    TextOf(child.get()), ErrorText(std::current_exception())));
                }
            }
            if (Contains(_toPauseUpdateEntities, child.get())) continue;
            try {
                child->Update(elapseSeconds, realElapseSeconds, this);
            } catch (...) {
                CommonLog::Error(String::Format("{0} Error in updating this sub bean {1}: {2}", ToString(),
                                                TextOf(child.get()), ErrorText(std::current_exception())));
            }
        }
    }
    ApplyPending();
}

void Entity::ApplyPending() {
    if (_walkDepth > 0) return;  // an outer walk is still running; its Update applies them
    if (_toRemoveEntitiesInUpdate.empty() && _toAddEntitiesInUpdate.empty()) return;
    Children removes;
    Children adds;
    removes.swap(_toRemoveEntitiesInUpdate);
    adds.swap(_toAddEntitiesInUpdate);
    for (auto& entity : removes) UnRegister(entity, false, false);
    for (auto& entity : adds) {
        try {
            Register(entity, false, false);
        } catch (...) {
            // The tree changed since the entity was queued and it would now be its own ancestor.
            CommonLog::Error(std::current_exception());
        }
    }
}

void Entity::LateUpdate(float elapseSeconds, float realElapseSeconds, const System::Object* updater) {
    if (!_startInitialized || !_isSelfInitialized) return;
    const int frame = Engine::Time::frameCount();
    if (frame == _lastLateUpdateFrameCount)
        throw System::InvalidOperationException(String::Format(
            " Bean {0}'s LateUpdate has been called multiple times this frame, last updater {1}, this updater {2}",
            ToString(), UpdaterText(_lastLateUpdater, _lastLateUpdaterLife, _lastLateUpdaterTracked),
            UpdaterText(updater, {}, false)));
    _lastLateUpdateFrameCount = frame;
    _lastLateUpdater = updater;
    _lastLateUpdaterTracked = false;
    _lastLateUpdaterLife.reset();
    if (auto* entity = dynamic_cast<const Entity*>(updater)) {
        auto life = entity->weak_from_this();
        if (!life.expired()) {
            _lastLateUpdaterLife = life;
            _lastLateUpdaterTracked = true;
        }
    }

    try {
        OnLateUpdate(elapseSeconds, realElapseSeconds);
    } catch (...) {
        CommonLog::Error(
            String::Format("Error in lateUpdating bean {0}: {1}", ToString(), ErrorText(std::current_exception())));
    }
    WalkScope walk(_walkDepth);
    for (std::size_t i = 0; i < _entities.size(); ++i) {
        std::shared_ptr<IEntity> child = _entities[i];
        if (!child || Contains(_toPauseUpdateEntities, child.get())) continue;
        try {
            child->LateUpdate(elapseSeconds, realElapseSeconds, this);
        } catch (...) {
            CommonLog::Error(String::Format("{0} Error in lateUpdating this sub bean {1}: {2}", ToString(),
                                            TextOf(child.get()), ErrorText(std::current_exception())));
        }
    }
}

void Entity::FixedUpdate(const System::Object*) {
    if (!_startInitialized || !_isSelfInitialized) return;
    try {
        OnFixedUpdate();
    } catch (...) {
        CommonLog::Error(
            String::Format("Error in fixedUpdating bean {0}: {1}", ToString(), ErrorText(std::current_exception())));
    }
    WalkScope walk(_walkDepth);
    for (std::size_t i = 0; i < _entities.size(); ++i) {
        std::shared_ptr<IEntity> child = _entities[i];
        if (!child || Contains(_toPauseUpdateEntities, child.get())) continue;
        try {
            child->FixedUpdate(this);
        } catch (...) {
            CommonLog::Error(String::Format("{0} Error in fixedUpdating this sub bean {1}: {2}", ToString(),
                                            TextOf(child.get()), ErrorText(std::current_exception())));
        }
    }
}

void Entity::Clear() {
    if (!_startInitialized) return;
    _startInitialized = false;
    // Every step runs even when an earlier one fails, so the entity is fully cleared before
    // it can be reused; the first failure is rethrown at the end, later ones are logged.
    std::exception_ptr first;
    auto step = [&first](auto&& body) {
        try {
            body();
        } catch (...) {
            if (!first) first = std::current_exception();
            else CommonLog::Error("Bean Clear Error : " + MessageAndStack(std::current_exception()));
        }
    };
    const Children children = _entities;
    for (const auto& child : children)
        step([&] {
            if (child) child->Clear();
        });
    step([&] { ResetAsyncTrackers(); });
    step([&] { OnClear(); });
    step([&] { RunClearAsync(weak_from_this()).Forget(); });
    step([&] { ResetAllTimers(); });
    _entities.clear();
    _isSelfInitialized = false;
    if (first) std::rethrow_exception(first);
}

Entity::Task<> Entity::RunClearAsync(std::weak_ptr<Entity> weak) {
    _clearing = true;
    const std::string name = Name();
    Task<> hook;
    std::exception_ptr error;
    try {
        hook = OnClearAsync();
    } catch (...) {
        error = std::current_exception();
    }
    Entity* self = this;
    std::shared_ptr<Entity> keep;
    if (!error) {
        if (!hook.IsCompleted()) {
            CompletionAwaiter finished{hook};
            co_await finished;
            keep = weak.lock();
            if (!keep) co_return;
            self = keep.get();
        }
        error = OutcomeOf(hook);
    }
    if (error) {
        CommonLog::Error(String::Format("bean {0} OnClearAsync Error : {1}", name, ErrorText(error)));
        co_return;
    }
    self->_clearing = false;
}

// --- children ----------------------------------------------------------------------------

bool Entity::WouldCycle(const IEntity* candidate) const {
    const IEntity* me = this;
    std::vector<const IEntity*> pending{candidate};
    std::unordered_set<const IEntity*> seen;
    while (!pending.empty()) {
        const IEntity* current = pending.back();
        pending.pop_back();
        if (current == me) return true;
        if (!seen.insert(current).second) continue;
        auto* entity = dynamic_cast<const Entity*>(current);
        if (entity == nullptr) continue;
        for (const auto& c : entity->_entities)
            if (c) pending.push_back(c.get());
        for (const auto& c : entity->_toAddEntitiesInUpdate)
            if (c) pending.push_back(c.get());
    }
    return false;
}

bool Entity::IsChild(const std::shared_ptr<IEntity>& entity) const { return Contains(_entities, entity.get()); }

void Entity::Register(const std::shared_ptr<IEntity>& entity, bool safe, bool initNow) {
    if (!entity) throw System::ArgumentNullException("entity");
    if (WouldCycle(entity.get()))
        throw System::InvalidOperationException(String::Format(
            "Cannot register {0} under {1}: an entity cannot be a child of itself or of one of its descendants.",
            TextOf(entity.get()), ToString()));
    Remove(_toRemoveEntitiesInUpdate, entity.get());
    if (safe) {
        AddUnique(_toAddEntitiesInUpdate, entity);
    } else if (_walkDepth > 0) {
        // A direct change inside a walk waits for its end; a present child stays as it is.
        if (!IsChild(entity)) AddUnique(_toAddEntitiesInUpdate, entity);
    } else {
        AddUnique(_entities, entity);
    }
    if (initNow) entity->Init();
}

void Entity::UnRegister(const std::shared_ptr<IEntity>& entity, bool safe, bool clearNow) {
    if (!entity) throw System::ArgumentNullException("entity");
    Remove(_toAddEntitiesInUpdate, entity.get());
    if (safe || _walkDepth > 0) AddUnique(_toRemoveEntitiesInUpdate, entity);
    else Remove(_entities, entity.get());
    if (clearNow) entity->Clear();
}

void Entity::UnRegisterAll() {
    if (_walkDepth > 0) {
        for (const auto& child : _entities)
            if (child) AddUnique(_toRemoveEntitiesInUpdate, child);
        return;
    }
    _entities.clear();
}

void Entity::PauseSubUpdate(const std::shared_ptr<IEntity>& entity) {
    if (entity && IsChild(entity)) AddUnique(_toPauseUpdateEntities, entity);
    else CommonLog::Error(String::Format("cannot pause {0}'s update", TextOf(entity.get())));
}

void Entity::ResumeSubUpdate(const std::shared_ptr<IEntity>& entity) {
    if (entity && IsChild(entity)) Remove(_toPauseUpdateEntities, entity.get());
    else CommonLog::Error(String::Format("cannot pause {0}'s update", TextOf(entity.get())));
}

void Entity::SetBehaviorCore(std::type_index key, std::shared_ptr<Patterns::IBehavior> behavior) {
    if (!behavior) throw System::ArgumentNullException("behavior");
    behavior->Init();
    auto it = _behaviors.find(key);
    // Setting the stored behaviour again must not clear the one just initialised.
    if (it != _behaviors.end() && it->second && it->second != behavior) {
        auto previous = it->second;
        UnRegister(previous, true, false);
        previous->Clear();
    }
    _behaviors[key] = behavior;
    Register(behavior, true, false);
}

std::string Entity::UpdaterText(const System::Object* updater, const std::weak_ptr<const void>& life,
                                bool tracked) const {
    if (updater == nullptr || (tracked && life.expired())) return {};
    return updater->ToString();
}

// --- timer slots -------------------------------------------------------------------------

void Entity::StepTimers(float elapseSeconds, float realElapseSeconds) {
    for (std::size_t i = 0; i < timers.size(); ++i) {
        std::shared_ptr<IndexedTimer> slot = timers[i];
        if (!slot || !slot->isActive) continue;
        slot->timer += slot->useRealTime ? realElapseSeconds : elapseSeconds;
        if (!(slot->duration <= slot->timer)) continue;
        slot->isProtected = false;
        if (slot->isLoop) {
            slot->On(slot->duration, true);
        } else {
            slot->isActive = false;
            slot->isLoop = false;
            slot->timer = 0;
        }
        try {
            OnTimerFinish(static_cast<int>(i), *slot);
            if (slot->action) {
                auto action = slot->action;  // the action may re-arm or replace its own slot
                action();
            }
        } catch (...) {
            CommonLog::Error(
                String::Format("{0} timer finish error : {1}", ToString(), ErrorText(std::current_exception())));
        }
    }
}

void Entity::SetTimer(float duration, int index, bool isLoop) { SetTimerInternal(duration, index, isLoop, false); }

void Entity::SetRealTimer(float duration, int index, bool isLoop) { SetTimerInternal(duration, index, isLoop, true); }

void Entity::SetTimerInternal(float duration, int index, bool isLoop, bool useRealtimeScale) {
    if (index < 0) {
        CommonLog::Error(String::Format("timer index {0} is illegal", index));
        return;
    }
    const auto wanted = static_cast<std::size_t>(index);
    if (wanted >= timers.size()) {
        const std::size_t size = std::max(timers.size() * 2, wanted + 1);
        timers.reserve(size);
        while (timers.size() < size) timers.push_back(std::make_shared<IndexedTimer>());
    }
    auto& slot = timers[wanted];
    if (!slot) slot = std::make_shared<IndexedTimer>();
    if (slot->isProtected)
        CommonLog::Error(String::Format(
            "{0}'s timer index {1} is protected, set it again will cause unexpected behavior", Name(), index));
    slot->useRealTime = useRealtimeScale;
    slot->On(duration, isLoop);
}

void Entity::ProtectTimer(int index, std::string_view) {
    if (index >= 0 && static_cast<std::size_t>(index) < timers.size() && timers[index]) {
        timers[index]->isProtected = true;
        return;
    }
    CommonLog::Error(String::Format("timer index {0} is illegal to protect", index));
}

std::shared_ptr<IndexedTimer> Entity::GetTimerState(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < timers.size()) return timers[index];
    CommonLog::Error(String::Format("get timer index {0} is illegal", index));
    return nullptr;
}

int Entity::GetAvailableTimerIndex() {
    for (std::size_t i = 0; i < timers.size(); ++i)
        if (timers[i] && !timers[i]->isActive) return static_cast<int>(i);
    CommonLog::Error("No available timer index found");
    return -1;
}

void Entity::ResetAllTimers() {
    for (auto& slot : timers)
        if (slot) slot->Clear();
}

// --- scheduled calls ---------------------------------------------------------------------

void Entity::ExecuteDelay(std::function<void()> method, float delay) {
    if (!(delay > 0) || !method) return;
    const int index = GetAvailableTimerIndex();
    if (index == -1) return;
    SetTimerInternal(delay, index, false, false);
    timers[static_cast<std::size_t>(index)]->action = [method = std::move(method)] {
        try {
            method();
        } catch (...) {
            CommonLog::Error(String::Format("ExecuteDelay error: {0}", ErrorText(std::current_exception())));
        }
    };
}

void Entity::ExecuteLoopAction(std::function<void()> method, float delay) {
    if (!(delay > 0) || !method) return;
    const int index = GetAvailableTimerIndex();
    if (index == -1) return;
    SetTimerInternal(delay, index, true, false);
    timers[static_cast<std::size_t>(index)]->action = [method = std::move(method)] {
        try {
            method();
        } catch (...) {
            CommonLog::Error(String::Format("ExecuteDelayLoop error: {0}", ErrorText(std::current_exception())));
        }
    };
}

void Entity::ExecuteLoopAsync(std::function<Task<>()> asyncFunc, float delay) {
    if (!(delay > 0) || !asyncFunc) return;
    const int index = GetAvailableTimerIndex();
    if (index == -1) return;
    SetTimerInternal(delay, index, false, false);
    std::weak_ptr<Entity> weak = weak_from_this();
    const std::uint64_t generation = _initGeneration;
    timers[static_cast<std::size_t>(index)]->action = [weak, asyncFunc = std::move(asyncFunc), index, delay,
                                                       generation] {
        if (auto self = weak.lock()) self->RunLoopAsync(weak, asyncFunc, index, delay, generation).Forget();
    };
}

Entity::Task<> Entity::RunLoopAsync(std::weak_ptr<Entity> weak, std::function<Task<>()> asyncFunc, int index,
                                    float delay, std::uint64_t generation) {
    Task<> work;
    std::exception_ptr error;
    try {
        work = asyncFunc();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        if (!work.IsCompleted()) {
            CompletionAwaiter finished{work};
            co_await finished;
        }
        error = OutcomeOf(work);
    }
    auto self = weak.lock();
    if (!self) co_return;
    if (error) CommonLog::Error(String::Format("ExecuteLoopAsync error: {0}", ErrorText(error)));
    // A clear ends the loop, also when the entity has been initialised again meanwhile.
    if (self->_startInitialized && self->_initGeneration == generation)
        self->SetTimerInternal(delay, index, false, false);
}

// --- run-once work -----------------------------------------------------------------------

void Entity::ExecuteOnce(System::Delegate<void()> action, bool trueToExecute, bool autoRelease) {
    if (!trueToExecute) return;
    if (!action) throw System::ArgumentNullException("action");
    auto key = JobKey::Of(action);
    const bool seen = _methodExecutedTracker.contains(key);
    if (seen && !autoRelease) return;
    action();
    if (!seen) _methodExecutedTracker.insert(std::move(key));
}

bool Entity::ExecuteOnce(System::Delegate<Task<>()> asyncFunc, bool autoRelease, std::function<void()> onComplete,
                         std::string_view customKey) {
    if (!asyncFunc) return true;
    auto key = customKey.empty() ? JobKey::Of(asyncFunc) : JobKey::Text(std::string(customKey));
    return ExecuteOnceCore(std::move(key), std::move(asyncFunc), autoRelease, std::move(onComplete), nullptr, true);
}

bool Entity::ExecuteTask(Task<> task, std::function<void()> onComplete) {
    System::Delegate<Task<>()> job([task]() { return task; });
    return ExecuteOnceCore(JobKey::Unique(), std::move(job), true, std::move(onComplete), nullptr, true);
}

bool Entity::ExecuteOnceCore(JobKey key, System::Delegate<Task<>()> asyncFunc, bool autoRelease,
                             std::function<void()> onComplete, std::function<void()> afterFinish, bool logInfo) {
    if (!asyncFunc) return true;
    for (;;) {
        _methodExecutionCallbacks[key] = onComplete;
        auto running = _methodExecutingTracker.find(key);
        if (running == _methodExecutingTracker.end()) {
            _methodExecutionAutoRelease[key] = autoRelease;
            RunJob(weak_from_this(), key, asyncFunc, afterFinish, _asyncMethodsCts.Token(), logInfo).Forget();
            return true;
        }
        if (running->second) return true;
        auto release = _methodExecutionAutoRelease.find(key);
        if (release == _methodExecutionAutoRelease.end() || !release->second) return false;
        _methodExecutingTracker.erase(running);
        if (logInfo)
            CommonLog::Log(
                String::Format("Execute async task finished and autoreleased, new count: {0}", RunningJobCount()));
    }
}

Entity::Task<> Entity::RunJob(std::weak_ptr<Entity> weak, JobKey key, System::Delegate<Task<>()> asyncFunc,
                              std::function<void()> afterFinish, CancellationToken token, bool logInfo) {
    _methodExecutingTracker[key] = true;
    if (logInfo) CommonLog::Log(String::Format("Execute new async task, new count: {0}", RunningJobCount()));
    Task<> work;
    std::exception_ptr error;
    try {
        work = asyncFunc();
    } catch (...) {
        error = std::current_exception();
    }
    Entity* self = this;
    std::shared_ptr<Entity> keep;
    if (!error) {
        Task<> guarded = AttachExternalCancellation(work, token);
        if (!guarded.IsCompleted()) {
            CompletionAwaiter finished{guarded};
            co_await finished;
            // Cleared meanwhile: every key is forgotten and the job ends silently.
            if (token.IsCancellationRequested()) co_return;
            keep = weak.lock();
            if (!keep) co_return;
            self = keep.get();
        }
        error = OutcomeOf(guarded);
    }
    if (token.IsCancellationRequested()) co_return;  // the job cleared its own entity

    auto markFinished = [self, &key] {
        auto it = self->_methodExecutingTracker.find(key);
        if (it != self->_methodExecutingTracker.end()) it->second = false;
    };
    if (error) {
        // A job that cancelled itself is finished too, silently.
        if (!IsCancellation(error))
            CommonLog::Error(String::Format("ExecuteAsyncFirst error: {0}", ErrorText(error)));
        markFinished();
        co_return;
    }
    markFinished();
    try {
        if (afterFinish) afterFinish();
        std::function<void()> callback;
        if (!token.IsCancellationRequested()) {
            auto it = self->_methodExecutionCallbacks.find(key);
            if (it != self->_methodExecutionCallbacks.end()) callback = it->second;
        }
        if (callback) callback();
    } catch (...) {
        CommonLog::Error(String::Format("ExecuteAsyncFirst error: {0}", ErrorText(std::current_exception())));
    }
}

bool Entity::AnyAsync() const {
    return std::any_of(_methodExecutingTracker.begin(), _methodExecutingTracker.end(),
                       [](const auto& entry) { return entry.second; });
}

int Entity::RunningJobCount() const {
    return static_cast<int>(std::count_if(_methodExecutingTracker.begin(), _methodExecutingTracker.end(),
                                          [](const auto& entry) { return entry.second; }));
}

void Entity::ResetAsyncTrackers() {
    // The old source's jobs resume here as cancelled and leave the bookkeeping alone.
    CancellationTokenSource old = std::move(_asyncMethodsCts);
    _asyncMethodsCts = CancellationTokenSource();
    _methodExecutingTracker.clear();
    _methodExecutedTracker.clear();
    _methodExecutionAutoRelease.clear();
    _methodExecutionCallbacks.clear();
    try {
        old.Cancel();
    } catch (...) {
        old.Dispose();
        throw;
    }
    old.Dispose();
}

// --- safe wrappers -----------------------------------------------------------------------

void Entity::Safe(System::Delegate<void()> action) {
    try {
        action();
    } catch (...) {
        auto error = std::current_exception();
        CommonLog::Error(error,
                         String::Format("safe function {0} has an exception {1}", action.MethodName(), ErrorText(error)));
    }
}

Entity::Task<> Entity::Safe(System::Delegate<Task<>()> asyncFunc) {
    Task<> work;
    std::exception_ptr error;
    try {
        work = asyncFunc();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        if (!work.IsCompleted()) {
            CompletionAwaiter finished{work};
            co_await finished;
        }
        error = OutcomeOf(work);
    }
    if (error)
        CommonLog::Error(error, String::Format("safe function {0} has an exception {1}", asyncFunc.MethodName(),
                                               ErrorText(error)));
}

Entity::Task<> Entity::Safe(Task<> task) {
    return Safe(System::Delegate<Task<>()>([task]() { return task; }));
}

} // namespace ModuleRuntime
