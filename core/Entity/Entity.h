#pragma once
// The base object of the runtime tree: modules, panels, states and entity singletons derive
// from it. Two-phase initialisation (OnInit, then OnInitAsync on the player loop), one Update
// and one LateUpdate per engine frame, child entities driven in list order, timer slots,
// delayed and looping calls, run-once asynchronous jobs and behaviours kept by type.
//
// Entities live in std::shared_ptr: asynchronous work holds only a weak reference and ends
// quietly once its entity is gone. Main thread only.
//
// Children may be added and removed at any time. While one of the entity's own walks over
// its children runs, every change to the child list is deferred to the end of the walk, so
// no sibling misses its update.
//
// Layout: what every frame reads sits at the front of the object; names, pending lists,
// behaviours, run-once bookkeeping and the cancellation source live in a side block made on
// first use, so an idle entity stays small.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Entity/IEntity.h"
#include "core/Entity/IndexedTimer.h"
#include "core/Entity/TimerSlots.h"
#include "core/Patterns/IBehavior.h"
#include "runtime/Cancellation.h"
#include "runtime/Delegate.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Object.h"
#include "runtime/Task.h"
#include "runtime/Type.h"

namespace ModuleRuntime {

namespace EntityDetail {

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<System::Threading::Tasks::Task<T>> : std::true_type {};

template <class T>
concept Hashable = requires(const T& v) {
    { std::hash<T>{}(v) } -> std::convertible_to<std::size_t>;
};

// The key of a run-once job: the custom key text, the callable's identity, or the callable
// with its argument. Keys compare by value, never by a hash alone.
class JobKey {
public:
    static JobKey Text(std::string text);
    // A key equal only to itself.
    static JobKey Unique();
    template <class S>
    static JobKey Of(const System::Delegate<S>& callable) {
        return JobKey(std::make_shared<const CallableKey<S>>(callable));
    }
    template <class S, class P>
    static JobKey Of(const System::Delegate<S>& callable, const P& param) {
        return JobKey(std::make_shared<const ParamKey<S, P>>(callable, param));
    }

    friend bool operator==(const JobKey& a, const JobKey& b) noexcept {
        return a._key == b._key || (a._hash == b._hash && a._key->Equals(*b._key));
    }
    std::size_t Hash() const noexcept { return _hash; }

    struct Hasher {
        std::size_t operator()(const JobKey& key) const noexcept { return key.Hash(); }
    };

private:
    struct Base {
        virtual ~Base() = default;
        virtual bool Equals(const Base& other) const noexcept = 0;
        virtual std::size_t Hash() const noexcept = 0;
    };
    struct TextKey;
    struct UniqueKey;
    template <class S>
    struct CallableKey final : Base {
        explicit CallableKey(System::Delegate<S> d) : callable(std::move(d)) {}
        bool Equals(const Base& other) const noexcept override {
            auto* o = dynamic_cast<const CallableKey*>(&other);
            return o != nullptr && o->callable == callable;
        }
        std::size_t Hash() const noexcept override { return callable.GetHashCode(); }
        System::Delegate<S> callable;
    };
    template <class S, class P>
    struct ParamKey final : Base {
        ParamKey(System::Delegate<S> d, P p) : callable(std::move(d)), param(std::move(p)) {}
        bool Equals(const Base& other) const noexcept override {
            auto* o = dynamic_cast<const ParamKey*>(&other);
            return o != nullptr && o->callable == callable && static_cast<bool>(o->param == param);
        }
        std::size_t Hash() const noexcept override {
            std::size_t h = callable.GetHashCode();
            if constexpr (Hashable<P>) h ^= std::hash<P>{}(param) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
            return h;
        }
        System::Delegate<S> callable;
        P param;
    };

    explicit JobKey(std::shared_ptr<const Base> key) : _key(std::move(key)), _hash(_key->Hash()) {}

    std::shared_ptr<const Base> _key;
    std::size_t _hash;
};

// The entities a tree's walks drive inline, in the order the walks reach them, each with its
// child list: made by the tree's outermost walk and read by its walks only to ask the cache
// for what comes a few entities later.
struct WalkOrder;

} // namespace EntityDetail

class Entity : public System::Object, public virtual IEntity, public std::enable_shared_from_this<Entity> {
public:
    template <class T = void>
    using Task = System::Threading::Tasks::Task<T>;
    using Children = std::vector<std::shared_ptr<IEntity>>;

    Entity();
    ~Entity() override;
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // Name, or empty text when it was set to null.
    std::string ToString() const override;
    // Initially the full type name of the concrete class.
    std::string Name() const;
    void SetName(std::optional<std::string> name);

    // --- lifecycle ---------------------------------------------------------------------
    bool StartInitialized() const override { return _startInitialized; }
    bool IsSelfInitialized() const override { return _isSelfInitialized; }
    // True while the asynchronous clear hook runs (and after it failed).
    bool Clearing() const noexcept { return _clearing; }

    void Init() override;
    // A second Update in one engine frame throws InvalidOperationException.
    void Update(float elapseSeconds, float realElapseSeconds, const System::Object* updater) override;
    void FixedUpdate(const System::Object* updater) override;
    // A second LateUpdate in one engine frame throws InvalidOperationException.
    void LateUpdate(float elapseSeconds, float realElapseSeconds, const System::Object* updater) override;
    // Clears every child, the run-once bookkeeping and the timers, even when a step fails;
    // the first failure is rethrown at the end (later ones are logged).
    void Clear() override;

    // --- children ----------------------------------------------------------------------
    // `safe` defers the change to the end of the next Update's walk. A null entity throws
    // ArgumentNullException; an entity that is this one or one of its descendants throws
    // InvalidOperationException and changes nothing.
    void Register(const std::shared_ptr<IEntity>& entity, bool safe, bool initNow) override;
    void UnRegister(const std::shared_ptr<IEntity>& entity, bool safe, bool clearNow) override;
    template <class TEntity>
        requires std::is_convertible_v<TEntity*, IEntity*>
    void Register(const std::vector<std::shared_ptr<TEntity>>& entities, bool safe) {
        for (std::size_t i = 0; i < entities.size(); ++i) Register(std::shared_ptr<IEntity>(entities[i]), safe, false);
    }
    template <class TEntity>
        requires std::is_convertible_v<TEntity*, IEntity*>
    void UnRegister(const std::vector<std::shared_ptr<TEntity>>& entities, bool safe) {
        for (std::size_t i = 0; i < entities.size(); ++i)
            UnRegister(std::shared_ptr<IEntity>(entities[i]), safe, false);
    }
    // Empties the child list without clearing the children; pending lists stay.
    void UnRegisterAll();
    void PauseSubUpdate(const std::shared_ptr<IEntity>& entity);
    void ResumeSubUpdate(const std::shared_ptr<IEntity>& entity);
    const Children& Entities() const noexcept { return _entities; }

    // --- behaviours --------------------------------------------------------------------
    // The behaviour stored under T (null when it is not a T); without one, NoBehaviorCache
    // as a T. Throws InvalidCastException when neither gives one.
    template <class T>
    std::shared_ptr<T> GetBehavior() {
        if (const auto* stored = FindBehavior(std::type_index(typeid(T)))) {
            if (!*stored)
                throw System::InvalidCastException(
                    System::String::Format("Get Behavior {0} is null", System::TypeOf<T>().FullName()));
            return std::dynamic_pointer_cast<T>(*stored);
        }
        if (auto fallback = std::dynamic_pointer_cast<T>(NoBehaviorCache())) return fallback;
        throw System::InvalidCastException(System::String::Format(
            "{0} NoBehavior Cast failed, check the instance type", System::TypeOf<T>().FullName()));
    }
    // Initialises the behaviour, replaces (and clears) the one stored under T, and registers
    // it safely as a child. A null behaviour throws ArgumentNullException.
    template <class T>
    void SetBehavior(std::shared_ptr<Patterns::IBehavior> behavior) {
        SetBehaviorCore(std::type_index(typeid(T)), std::move(behavior));
    }
    const std::shared_ptr<Patterns::IBehavior>& NoBehaviorCache() const noexcept;
    void SetNoBehaviorCache(std::shared_ptr<Patterns::IBehavior> behavior);

    // --- timer slots -------------------------------------------------------------------
    void SetTimer(float duration, int index, bool isLoop);
    void SetRealTimer(float duration, int index, bool isLoop);
    void SetTimerInternal(float duration, int index, bool isLoop, bool useRealtimeScale);
    void ProtectTimer(int index, std::string_view protectInfo);
    // The slot, or null (logged) for an index out of range.
    std::shared_ptr<IndexedTimer> GetTimerState(int index);
    // The first inactive slot that no asynchronous loop holds, or -1 (logged).
    int GetAvailableTimerIndex();
    void ResetAllTimers();
    int TimerCount() const noexcept { return static_cast<int>(timers.size()); }

    // --- scheduled calls ---------------------------------------------------------------
    // Once after `delay` scaled seconds; nothing when delay <= 0, no method or no free slot.
    void ExecuteDelay(std::function<void()> method, float delay);
    // Every `delay` scaled seconds. A method returning a task is run to its end before the
    // next interval starts, and its slot stays taken meanwhile; the loop stops once the
    // entity is cleared.
    template <class F>
        requires std::invocable<F&>
    void ExecuteLoop(F&& method, float delay) {
        using R = std::invoke_result_t<F&>;
        if constexpr (EntityDetail::IsTask<R>::value)
            ExecuteLoopAsync(std::function<Task<>()>(AsVoidTask(std::forward<F>(method))), delay);
        else
            ExecuteLoopAction(std::function<void()>(std::forward<F>(method)), delay);
    }
    void ExecuteLoop(std::nullptr_t, float) {}

    // --- run-once work -----------------------------------------------------------------
    // Runs `action` once until the next Clear (every time when autoRelease).
    void ExecuteOnce(System::Delegate<void()> action, bool trueToExecute, bool autoRelease);
    // Starts the job unless one with the same key (customKey when not empty, else the
    // callable) runs or, without autoRelease, has run since the last Clear. True when the
    // job counts as started or running.
    bool ExecuteOnce(System::Delegate<Task<>()> asyncFunc, bool autoRelease, std::function<void()> onComplete,
                     std::string_view customKey = {});
    template <class T>
        requires(!std::is_void_v<T>)
    bool ExecuteOnce(System::Delegate<Task<T>()> asyncFunc, bool autoRelease,
                     std::type_identity_t<std::function<void(T)>> onComplete, std::string_view customKey = {}) {
        if (!asyncFunc) return true;
        auto key = customKey.empty() ? EntityDetail::JobKey::Of(asyncFunc)
                                     : EntityDetail::JobKey::Text(std::string(customKey));
        return ExecuteOnceTyped<T>(std::move(key), std::move(asyncFunc), autoRelease, std::move(onComplete));
    }
    // Keyed by the callable together with its argument.
    template <class TParam>
        requires std::equality_comparable<TParam>
    bool ExecuteOnce(System::Delegate<Task<>(TParam)> asyncFunc, std::type_identity_t<TParam> param, bool autoRelease,
                     std::function<void()> onComplete) {
        if (!asyncFunc) return true;
        auto key = EntityDetail::JobKey::Of(asyncFunc, param);
        System::Delegate<Task<>()> bound([asyncFunc, param]() { return asyncFunc(param); });
        return ExecuteOnceCore(std::move(key), std::move(bound), autoRelease, std::move(onComplete), nullptr, true);
    }
    template <class TParam, class TResult>
        requires(std::equality_comparable<TParam> && !std::is_void_v<TResult>)
    bool ExecuteOnce(System::Delegate<Task<TResult>(TParam)> asyncFunc, std::type_identity_t<TParam> param,
                     bool autoRelease, std::type_identity_t<std::function<void(TResult)>> onComplete) {
        if (!asyncFunc) return true;
        auto key = EntityDetail::JobKey::Of(asyncFunc, param);
        System::Delegate<Task<TResult>()> bound([asyncFunc, param]() { return asyncFunc(param); });
        return ExecuteOnceTyped<TResult>(std::move(key), std::move(bound), autoRelease, std::move(onComplete));
    }
    // Every call starts its own job.
    bool ExecuteTask(Task<> task, std::function<void()> onComplete);
    template <class T>
        requires(!std::is_void_v<T>)
    bool ExecuteTask(Task<T> task, std::type_identity_t<std::function<void(T)>> onComplete) {
        System::Delegate<Task<T>()> job([task]() { return task; });
        // Started through the plain form of the run-once job, which logs its information lines.
        return ExecuteOnceTyped<T>(EntityDetail::JobKey::Unique(), std::move(job), true, std::move(onComplete), true);
    }
    // True while at least one job key is marked running.
    bool AnyAsync() const;
    // Cancels every running job and forgets every key.
    void ResetAsyncTrackers();

    // --- safe wrappers -----------------------------------------------------------------
    // Failures (cancellation included) are logged, never passed on.
    static void Safe(System::Delegate<void()> action);
    static Task<> Safe(System::Delegate<Task<>()> asyncFunc);
    static Task<> Safe(Task<> task);
    template <class F>
        requires(!System::Detail::IsDelegate<std::remove_cvref_t<F>>::value) &&
                (!EntityDetail::IsTask<std::remove_cvref_t<F>>::value) && std::invocable<F&>
    static auto Safe(F&& callable) {
        if constexpr (EntityDetail::IsTask<std::invoke_result_t<F&>>::value)
            return Safe(System::Delegate<Task<>()>(AsVoidTask(std::forward<F>(callable))));
        else
            return Safe(System::Delegate<void()>(std::forward<F>(callable)));
    }

protected:
    // The entity's token for its asynchronous work; cancelled at every Clear.
    System::Threading::CancellationToken AsyncMethodsToken() const noexcept;

    // Hooks, all empty here.
    virtual void OnInit() {}
    virtual void OnClear() {}
    virtual Task<> OnInitAsync();
    virtual Task<> OnClearAsync();
    virtual void OnUpdate(float elapseSeconds, float realElapseSeconds);
    virtual void OnLateUpdate(float elapseSeconds, float realElapseSeconds);
    virtual void OnFixedUpdate() {}
    // Slots made at Init.
    virtual int DefaultTimerCount() const { return 3; }
    virtual void OnTimerFinish(int index, IndexedTimer& timerState);

private:
    // --- read by every frame: kept together at the front, in the order the walks read it ---
    int _lastUpdateFrameCount = -1;
    int _lastLateUpdateFrameCount = -1;
    bool _startInitialized = false;
    bool _isSelfInitialized = false;
    bool _clearing = false;
    bool _lastUpdaterTracked : 1 = false;  // the updater was an entity; its life is watched
    bool _lastLateUpdaterTracked : 1 = false;
    bool _lastUpdaterByWalk : 1 = false;  // checked by a walk of the updater since registration
    bool _lastLateUpdaterByWalk : 1 = false;
    bool _hasChildren : 1 = false;       // _entities is not empty
    mutable bool _hasCold : 1 = false;   // _cold is made
    mutable bool _hasWalkOrder : 1 = false;  // an outermost walk of this entity made a visit order
    // This entity's place in the visit order of its tree, which the walks read only for
    // cache hints (see WalkOrder).
    mutable std::atomic<std::uint32_t> _walkIndex{UINT32_MAX};
    const System::Object* _lastUpdater = nullptr;
    const System::Object* _lastLateUpdater = nullptr;

protected:
    // The timer slots, made at Init. A slot armed through it, or put in it, counts as any other.
    TimerSlots timers;

private:
    // --- read by the walks of an entity with children ---
    // _entities[i] as an Entity whose Update and LateUpdate are Entity's own (null for other
    // kinds and for overrides), found once at registration so the walks drive it inline.
    std::vector<Entity*> _entityViews;
    Children _entities;
    struct Cold;
    mutable std::unique_ptr<Cold> _cold;
    std::weak_ptr<const void> _lastUpdaterLife;  // set when the updater is an entity
    std::weak_ptr<const void> _lastLateUpdaterLife;
    std::atomic<std::thread::id> _walkOwner;  // holder of the lock, so a nested walk passes
    std::atomic<bool> _walkLocked{false};     // the child list's lock, held by Update's walk
    std::uint16_t _walkDepth = 0;             // walks over _entities in progress

private:
    using JobKey = EntityDetail::JobKey;

    template <class F>
    static auto AsVoidTask(F&& f) {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_same_v<R, Task<>>) {
            return std::forward<F>(f);
        } else {
            return [f = std::forward<F>(f)]() mutable -> Task<> { return Discard(f()); };
        }
    }
    template <class T>
    static Task<> Discard(Task<T> task) {
        co_await task;
    }

    template <class T>
    bool ExecuteOnceTyped(JobKey key, System::Delegate<Task<T>()> asyncFunc, bool autoRelease,
                          std::function<void(T)> onComplete, bool logInfo = false) {
        // The typed callback travels with the job; the stored completion action only marks
        // that there is one.
        auto result = std::make_shared<std::optional<T>>();
        System::Delegate<Task<>()> job([asyncFunc, result]() -> Task<> { return Capture<T>(asyncFunc(), result); });
        std::function<void()> afterFinish;
        if (onComplete)
            afterFinish = [onComplete, result]() {
                if (*result) onComplete(**result);
            };
        std::function<void()> marker;
        if (onComplete) marker = [] {};
        return ExecuteOnceCore(std::move(key), std::move(job), autoRelease, std::move(marker),
                               std::move(afterFinish), logInfo);
    }
    template <class T>
    static Task<> Capture(Task<T> task, std::shared_ptr<std::optional<T>> into) {
        T value = co_await task;
        into->emplace(std::move(value));
    }

    bool ExecuteOnceCore(JobKey key, System::Delegate<Task<>()> asyncFunc, bool autoRelease,
                         std::function<void()> onComplete, std::function<void()> afterFinish, bool logInfo);
    Task<> RunJob(std::weak_ptr<Entity> weak, JobKey key, System::Delegate<Task<>()> asyncFunc,
                  std::function<void()> afterFinish, System::Threading::CancellationToken token, bool logInfo);
    void StartInitAsync(std::uint32_t generation);
    Task<> RunInitAsync(std::weak_ptr<Entity> weak, std::uint32_t generation, Task<> hook,
                        System::Threading::CancellationToken token);
    // OnInitAsync threw before it returned a task.
    static void ReportInitThrow(const std::exception_ptr& error, const std::string& name);
    // The exception entry, then "safe function {0} has an exception {1}".
    static void LogSafeFailure(const std::string& function, const std::exception_ptr& error);
    void StartClearAsync();
    Task<> RunClearAsync(std::weak_ptr<Entity> weak, Task<> hook, std::string name);
    Task<> RunLoopAsync(std::weak_ptr<Entity> weak, std::function<Task<>()> asyncFunc, int index, float delay,
                        std::uint32_t generation, std::uint64_t loop);

    void ExecuteLoopAction(std::function<void()> method, float delay);
    void ExecuteLoopAsync(std::function<Task<>()> asyncFunc, float delay);
    // Sets `keep` to this entity before the first callback runs.
    [[gnu::visibility("hidden")]] void StepTimers(float elapseSeconds, float realElapseSeconds,
                                                  std::shared_ptr<Entity>& keep);
    void SetBehaviorCore(std::type_index key, std::shared_ptr<Patterns::IBehavior> behavior);
    // True when `candidate` is this entity or has it in its subtree.
    bool WouldCycle(const IEntity* candidate) const;
    bool IsChild(const std::shared_ptr<IEntity>& entity) const;
    [[gnu::visibility("hidden")]] void ApplyPending();
    // Ends a walk: children dropped by a Clear inside it are released now.
    [[gnu::visibility("hidden")]] void EndWalk() noexcept;
    std::string UpdaterText(const System::Object* updater, const std::weak_ptr<const void>& life, bool tracked) const;
    int RunningJobCount() const;
    const std::shared_ptr<Patterns::IBehavior>* FindBehavior(std::type_index key) const;
    Cold& ColdBlock() const;
    System::Threading::CancellationTokenSource& Source() const;
    void AddChild(const std::shared_ptr<IEntity>& entity);
    void RemoveChild(const IEntity* entity);
    void DropChildren();
    void FinishInit(const std::exception_ptr& error, std::uint32_t generation);
    void FinishClear(const std::exception_ptr& error, const std::string& name);
    // The walks over the children, apart so that a leaf's update stays a short call. The
    // private helpers used only inside the library are bound there, not through the PLT.
    [[gnu::visibility("hidden")]] void UpdateChildren(float elapseSeconds, float realElapseSeconds, int frame);
    // `held`: as for UpdateRest.
    [[gnu::visibility("hidden")]] void LateUpdateChildren(float elapseSeconds, float realElapseSeconds, int frame,
                                                          bool held);
    // Update after the entity's own hook: the timers when one counts, the children, the
    // deferred changes. `held`: a parent's walk is driving this entity, and its child list
    // keeps it alive.
    [[gnu::visibility("hidden")]] void UpdateRest(float elapseSeconds, float realElapseSeconds, int frame,
                                                  bool stepTimers, bool held);
    [[gnu::cold, gnu::noinline, noreturn]] void ThrowSecondCall(bool late, const System::Object* updater) const;
    void UpdateSteps(float elapseSeconds, float realElapseSeconds, int frame, bool held);
    void LateUpdateSteps(float elapseSeconds, float realElapseSeconds, int frame, bool held);
    // The walks' inlined steps for a child whose Update and LateUpdate are Entity's own.
    void UpdateAsChild(float elapseSeconds, float realElapseSeconds, const Entity* parent, int frame);
    void LateUpdateAsChild(float elapseSeconds, float realElapseSeconds, const Entity* parent, int frame);
    static bool DrivenAsEntity(Entity& entity) noexcept;

    // The order for an outermost walk of `root` in `frame` (see EntityDetail::WalkOrder),
    // made again when the trees changed and it is old enough. Null when memory ran short.
    static std::shared_ptr<const EntityDetail::WalkOrder> WalkOrderOf(const Entity& root, int frame);
    void FillWalkOrder(EntityDetail::WalkOrder& order) const;
    static void ForgetWalkOrder(const Entity* root) noexcept;
    // Every change to a child list makes the visit orders out of date.
    static void TreesChanged() noexcept;

    std::uint32_t _initGeneration = 0;  // bumped by every Init
    std::uint32_t _sourceEpoch = 0;     // bumped each time the cancellation source is replaced
};

} // namespace ModuleRuntime
