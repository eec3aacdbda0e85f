#pragma once
// The older entity model: an object that initialises (possibly asynchronously), runs, is
// asked to leave, finishes, shuts down and clears, with child beans that follow it through
// those steps, a pause switch that collects the paused time, timer slots and behaviours kept
// by type. A bean is an IEntity, so it can hang under an entity or a module and be driven by
// the same per-frame calls.
//
// Beans live in std::shared_ptr: an asynchronous initialisation that waits holds only a weak
// reference and ends quietly once its bean is gone, and a completion from before a Clear or
// a later Init changes nothing. Main thread only.
//
// Children: AddBean and RemoveBean change the list at once, so from inside the Update walk
// they end that walk with InvalidOperationException; use AddBeanSafe and RemoveBeanSafe
// there, which take effect after the walk.

#include <cstdint>
#include <memory>
#include <mutex>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/Legacy/BeanFramework/BeanTaskState.h"
#include "core/Legacy/BeanFramework/IBean.h"
#include "core/Patterns/IBehavior.h"
#include "runtime/Cancellation.h"
#include "runtime/Collections/List.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Object.h"
#include "runtime/Task.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Legacy::BeanFramework {

class Bean : public System::Object, public virtual IBean, public std::enable_shared_from_this<Bean> {
public:
    template <class T = void>
    using Task = System::Threading::Tasks::Task<T>;
    using BeanList = System::Collections::Generic::List<std::shared_ptr<IBean>>;

    Bean();
    ~Bean() override;
    Bean(const Bean&) = delete;
    Bean& operator=(const Bean&) = delete;

    // BeanName.
    std::string ToString() const override;
    // "Bean Name Not Set[<full type name>]" unless a derived class names itself.
    std::string BeanName() const override;

    // --- lifecycle ---------------------------------------------------------------------
    bool StartInitialized() const override { return _startInitialized; }
    bool IsSelfInitialized() const override { return _isSelfInitialized; }
    bool IsAllInitialized() const override { return _isAllInitialized; }
    bool IsShuttingDown() const override { return _isShuttingDown; }
    bool IsReadyToShutdown() const override { return _isReadyToShutdown; }
    bool IsProtectUpdateInPause() const override { return false; }
    bool IsActivated() const noexcept { return _isActivated; }
    void SetIsActivated(bool value) noexcept { _isActivated = value; }
    bool IsUpdatePause() const noexcept { return _isUpdatePause; }
    void SetIsUpdatePause(bool value) noexcept { _isUpdatePause = value; }

    // Starts initialisation once: timers, OnInit, the children's Init, then OnInitAsync on
    // the player loop without waiting for it.
    void Init() override;
    // The hook without pause control, the children, the pending child changes, the
    // readiness checks and automatic run, then timers and OnUpdate. A second call for a
    // running, unpaused bean in one engine frame throws InvalidOperationException (after
    // the children were walked again), as does a child list changed under the walk.
    void Update(float elapseSeconds, float realElapseSeconds, const System::Object* updater) override;
    void LateUpdate(float elapseSeconds, float realElapseSeconds, const System::Object* updater) override;
    void FixedUpdate(const System::Object* updater) override;
    void Run() override;
    void LeaveAttempt() override;
    // Ends a leave attempt; the owner then sees IsReadyToShutdown and calls ShutDown.
    void Finish();
    void ShutDown() override;
    // Shuts down, clears the children and returns the lifecycle flags to a fresh bean's.
    // The pause flag and its time, the pending child lists, the behaviours and the timer
    // slots stay.
    void Clear() override;
    // Not supported by beans: NotImplementedException.
    void Register(const std::shared_ptr<IEntity>& entity, bool safe, bool initNow) override;
    void UnRegister(const std::shared_ptr<IEntity>& entity, bool safe, bool clearNow) override;

    std::string PrintBeanState() override;
    // False, with an error line, until self and every child are initialised.
    bool ValidateInitialization() override;

    // --- children ----------------------------------------------------------------------
    // A null bean throws ArgumentNullException; this bean or one of its ancestors throws
    // InvalidOperationException. A bean already present is not added twice.
    void AddBean(const std::shared_ptr<IBean>& bean);
    void RemoveBean(const std::shared_ptr<IBean>& bean);
    template <std::ranges::input_range R>
    void AddBeans(const R& beans) {
        for (const auto& bean : beans) AddBean(bean);
    }
    template <std::ranges::input_range R>
    void RemoveBeans(const R& beans) {
        for (const auto& bean : beans) RemoveBean(bean);
    }
    // After the next child walk of Update; the later of a safe add and a safe remove of the
    // same bean wins.
    void AddBeanSafe(const std::shared_ptr<IBean>& bean);
    void RemoveBeanSafe(const std::shared_ptr<IBean>& bean);
    void RemoveAllBeans();
    bool IsParentOf(const std::shared_ptr<IBean>& bean) const;
    const BeanList& Beans() const noexcept { return _beans; }

    // --- timers ------------------------------------------------------------------------
    // Before Init the array is empty: setting a slot makes it, the other calls report an
    // illegal index. Init replaces the array with DefaultTimerCount fresh slots.
    void SetTimer(float duration, int index, bool isLoop);
    void SetRealTimer(float duration, int index, bool isLoop);
    void ProtectTimer(int index, std::string_view protectInfo);
    // The slot, or null (logged) for an index out of range.
    std::shared_ptr<BeanTaskState> GetTimerState(int index);
    void ResetAllTimers();
    int TimerCount() const noexcept { return static_cast<int>(timers.size()); }

    // --- behaviours --------------------------------------------------------------------
    // Initialises the behaviour, replaces (and clears) the one stored under T, and adds it as
    // a child. A null behaviour throws ArgumentNullException; setting the stored behaviour
    // again leaves it as it is.
    template <class T>
    void SetBehavior(std::shared_ptr<Patterns::IBehavior> behavior) {
        SetBehaviorCore(std::type_index(typeid(T)), std::move(behavior));
    }
    // The behaviour stored under T (null when it is not a T); without one, NoBehaviorCache as
    // a T. Throws InvalidCastException when neither gives one, or the stored one is null.
    template <class T>
    std::shared_ptr<T> GetBehavior() {
        auto it = _behaviors.find(std::type_index(typeid(T)));
        if (it != _behaviors.end()) {
            if (!it->second)
                throw System::InvalidCastException(
                    System::String::Format("Get Behavior {0} is null", System::TypeOf<T>().FullName()));
            return std::dynamic_pointer_cast<T>(it->second);
        }
        if (auto fallback = std::dynamic_pointer_cast<T>(NoBehaviorCache())) return fallback;
        throw System::InvalidCastException(System::String::Format(
            "{0} NoBehavior Cast failed, check the instance type", System::TypeOf<T>().FullName()));
    }
    virtual std::shared_ptr<Patterns::IBehavior> NoBehaviorCache() const { return _noBehaviorCache; }
    void SetNoBehaviorCache(std::shared_ptr<Patterns::IBehavior> behavior) { _noBehaviorCache = std::move(behavior); }

    // --- cancellation ------------------------------------------------------------------
    // The token of the source made by the last Init (cancelled by Clear).
    System::Threading::CancellationToken CancellationToken() const noexcept { return _cancellationToken; }
    void InitTaskCancelToken();
    void CancelTask();

    // Number of slots Init makes; 3 unless set or overridden.
    virtual int DefaultTimerCount() const { return _defaultTimerCount; }
    void SetDefaultTimerCount(int count) noexcept { _defaultTimerCount = count; }

protected:
    // Hooks, all empty here.
    virtual void OnInit() {}
    // A completed task by default.
    virtual Task<> OnInitAsync();
    virtual void OnUpdate(float elapseSeconds, float realElapseSeconds);
    // Every Update of an initialising or initialised bean, paused or not.
    virtual void OnUpdateWithOutPauseCtrl(float elapseSeconds, float realElapseSeconds);
    virtual void OnRun() {}
    virtual void OnLeaveAttempt() {}
    virtual void OnShutDown() {}
    virtual void OnClear() {}
    // Whether the bean runs by itself once initialised; true by default.
    virtual bool OnCheckAutoRun() { return true; }
    virtual void OnLateUpdate(float elapseSeconds, float realElapseSeconds);
    virtual void OnFixedUpdate() {}
    virtual void OnTimerFinish(int index, BeanTaskState& timerState);

    bool CheckAllBeansInitialized() const;
    void SetTimerInternal(float duration, int index, bool isLoop, bool useRealtimeScale);

    BeanList _beans;
    BeanList _toRemoveBeans;
    BeanList _toAddBeans;
    // The timer slots; empty until Init.
    std::vector<std::shared_ptr<BeanTaskState>> timers;

private:
    void StartInitAsync(std::uint32_t generation);
    Task<> AwaitInitAsync(std::weak_ptr<Bean> weak, Task<> hook, std::uint32_t generation);
    void FinishInitAsync(const std::exception_ptr& error, std::uint32_t generation);
    void UpdateBeans(float elapseSeconds, float realElapseSeconds);
    void ApplyPendingBeans();
    void UpdateTimers(float elapseSeconds, float realElapseSeconds);
    void SetBehaviorCore(std::type_index key, std::shared_ptr<Patterns::IBehavior> behavior);
    bool WouldCycle(const IBean* candidate) const;

    bool _isActivated = false;
    bool _startInitialized = false;
    bool _isSelfInitialized = false;
    bool _isAllInitialized = false;
    bool _isShuttingDown = false;
    bool _isReadyToShutdown = false;
    bool _isUpdatePause = false;
    bool _initToShutdownInterval = false;
    // Recorded only: the updater of the last counted Update, never read through.
    const System::Object* _previousUpdater = nullptr;
    float _elapseSecondsOnUpdatePause = 0;
    float _realElapseSecondsOnUpdatePause = 0;
    float _elapseSecondsOnLateUpdatePause = 0;
    float _realElapseSecondsOnLateUpdatePause = 0;
    int _lastUpdateFrameCount = -1;
    int _defaultTimerCount = 3;
    // Bumped by Init and Clear: an asynchronous initialisation finishing under an older
    // number belongs to a life of the bean that has ended.
    std::uint32_t _initGeneration = 0;
    std::unique_ptr<System::Threading::CancellationTokenSource> _cancellationTokenSource;
    System::Threading::CancellationToken _cancellationToken;
    std::unordered_map<std::type_index, std::shared_ptr<Patterns::IBehavior>> _behaviors;
    std::shared_ptr<Patterns::IBehavior> _noBehaviorCache;
    std::recursive_mutex _beansLock;  // held by Update's child walk
};

} // namespace ModuleRuntime::Legacy::BeanFramework
