/*
 * Drives one node of a tree of beans through initialising, running, updating, shutting down and
 * clearing. Init starts the bean and its children, and an async hook completes it, at once or
 * later; the bean starts itself only when it and all its children are initialised. Update then
 * passes time to children, timers and hooks, or banks it during a pause. ShutDown stops the bean,
 * and Clear ends the initialisation so that Init can begin again. Flags record the phase, and a
 * generation counter tells a late async result from the current one. Errors from the lifecycle
 * hooks are logged here.
 */
#include "core/Legacy/BeanFramework/Bean.h"

#include <algorithm>
#include <exception>

#include "core/Log/CommonLog.h"
#include "engine/Time.h"

MR_REGISTER_INTERFACE(ModuleRuntime::Legacy::BeanFramework::INameable)
MR_REGISTER_INTERFACE(ModuleRuntime::Patterns::IValidator)
MR_REGISTER_INTERFACE(ModuleRuntime::Legacy::BeanFramework::IBean, ModuleRuntime::IEntity,
                      ModuleRuntime::Legacy::BeanFramework::INameable, ModuleRuntime::Patterns::IValidator)
MR_REGISTER_TYPE(ModuleRuntime::Legacy::BeanFramework::Bean, ModuleRuntime::Legacy::BeanFramework::IBean)

namespace ModuleRuntime::Legacy::BeanFramework {

using Log::CommonLog;
using System::String;

namespace {

// message + " " + stack trace, as the lifecycle error lines print them.
std::string MessageAndStack(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to get at the type behind an exception_ptr; the pointer must not
        // be null. Only a System::Exception has a stack to add, so the other forms end in a bare
        // space.
        std::rethrow_exception(error);
    } catch (const System::Exception& e) {
        return e.Message() + " " + e.StackTrace();
    } catch (const std::exception& e) {
        return std::string(e.what()) + " ";
    } catch (...) {
        return "Unknown exception ";
    }
}


std::string StackOf(const std::exception_ptr& error) {
    try {
        // Empty for anything that is not a System::Exception, so the log line just ends after the
        // message.
        std::rethrow_exception(error);
    } catch (const System::Exception& e) {
        return e.StackTrace();
    } catch (...) {
        return {};
    }
}

bool IsCancellation(const std::exception_ptr& error) {
    try {
        // Lets FinishInitAsync keep quiet about a hook that stopped because its initialisation was
        // abandoned.
        std::rethrow_exception(error);
    } catch (const System::OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::string TextOf(const IBean* bean) {
    if (bean == nullptr) return {};
    // Prefers the object's own ToString and falls back to the bean name for an implementation that
    // is not a System::Object. Null gives an empty text, so the log lines can use it unchecked.
    if (auto* object = dynamic_cast<const System::Object*>(bean)) return object->ToString();
    return bean->BeanName();
}

std::exception_ptr OutcomeOf(const System::Threading::Tasks::Task<>& task) {
    try {
        // Reading the result makes a failed task throw, which turns its failure into a value; null
        // means success. Both callers pass a task that has already finished.
        task.Result();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

Bean::Bean() = default;

// Destruction runs neither ShutDown nor Clear, so their hooks are called only if the owner clears
// the bean first.
Bean::~Bean() = default;

// Follows BeanName, so a derived class that overrides the name changes the log lines built from
// ToString as well.
std::string Bean::ToString() const { return BeanName(); }

std::string Bean::BeanName() const { return String::Format("Bean Name Not Set[{0}]", GetType().FullName()); }

// Already complete, so a bean without an async part finishes its own initialisation inside Init.
Bean::Task<> Bean::OnInitAsync() { return System::Threading::Tasks::CompletedTask(); }
void Bean::OnUpdate(float, float) {}
void Bean::OnUpdateWithOutPauseCtrl(float, float) {}
void Bean::OnLateUpdate(float, float) {}
void Bean::OnTimerFinish(int, BeanTaskState&) {}

// --- lifecycle ---------------------------------------------------------------------------

void Bean::Init() {
    // A second Init does nothing until Clear resets this flag, even when the first one failed.
    if (_startInitialized) return;
    _isAllInitialized = false;
    _startInitialized = true;
    _isSelfInitialized = false;
    // Opens the span in which Update may start the bean by itself; ShutDown closes it.
    _initToShutdownInterval = true;
    // Marks this initialisation. A hook still pending from an earlier one carries the older number
    // and is recognised as stale in FinishInitAsync.
    const std::uint32_t generation = ++_initGeneration;
    // An immediate run may drop this bean's last owner.
    const std::shared_ptr<Bean> keep = weak_from_this().lock();
    try {
        InitTaskCancelToken();
        const int count = DefaultTimerCount();
        // The check comes before the cast to an unsigned size, where -1 would become a huge count.
        // The exception is logged below, and neither OnInit nor the async part runs.
        if (count < 0) throw System::OverflowException();
        std::vector<std::shared_ptr<BeanTaskState>> fresh;
        fresh.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) fresh.push_back(std::make_shared<BeanTaskState>());
        // Replaces the whole array, so a timer state obtained before this Init no longer belongs
        // to the bean.
        timers = std::move(fresh);
        // Runs before the children's Init, so children added in this hook are initialised by the
        // loop below.
        OnInit();
        for (const auto& child : _beans) {
            std::shared_ptr<IBean> hold = child;
            hold->Init();
        }
        StartInitAsync(generation);
    } catch (...) {
        CommonLog::Error("Bean init Error : " + MessageAndStack(std::current_exception()));
    }
}

void Bean::StartInitAsync(std::uint32_t generation) {
    _isSelfInitialized = false;
    Task<> hook;
    try {
        hook = OnInitAsync();
    } catch (...) {
        // A hook that throws before it returns a task is handled like one whose task failed.
        FinishInitAsync(std::current_exception(), generation);
        return;
    }
    if (hook.IsCompleted()) {
        FinishInitAsync(OutcomeOf(hook), generation);
        return;
    }
    // The wait gets only a weak pointer, so it does not by itself keep the bean alive until the
    // hook ends.
    AwaitInitAsync(weak_from_this(), std::move(hook), generation).Forget();
}

Bean::Task<> Bean::AwaitInitAsync(std::weak_ptr<Bean> weak, Task<> hook, std::uint32_t generation) {
    {
        System::Threading::Tasks::Detail::CompletionAwaiter finished{hook};
        co_await finished;
    }
    // The bean may have been destroyed during the wait; the outcome is then dropped without a log
    // line.
    auto self = weak.lock();
    if (!self) co_return;
    self->FinishInitAsync(OutcomeOf(hook), generation);
}

void Bean::FinishInitAsync(const std::exception_ptr& error, std::uint32_t generation) {
    // A Clear or a new Init since this initialisation began: its outcome changes nothing.
    const bool current = generation == _initGeneration && _startInitialized;
    std::exception_ptr failure = error;
    // For example, Init makes the generation 1, Clear makes it 2 and the next Init 3. A hook that
    // began under 1 and ends now finds 3 and leaves the flags of the new initialisation alone.
    if (!failure && current) {
        try {
            _isSelfInitialized = true;
            // With a child still pending, the bean stays only self-initialised, and a later Update
            // repeats the check.
            if (CheckAllBeansInitialized()) {
                _isAllInitialized = true;
                if (OnCheckAutoRun()) Run();
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Clear cancels the token, so a cancellation from an abandoned initialisation is expected and
    // stays silent. Other failures are logged even when stale. After a current failure of the
    // hook, the bean is not self-initialised until it is cleared and initialised again.
    if (!failure || (!current && IsCancellation(failure))) return;
    CommonLog::Error(String::Format("bean {0} InitAsync Error : {1}", BeanName(), System::ExceptionText(failure)));
}

bool Bean::CheckAllBeansInitialized() const {
    // The bean's own part is checked first; with no children that alone decides the result.
    if (!_isSelfInitialized) return false;
    for (const auto& child : _beans)
        if (!child->StartInitialized() || !child->IsAllInitialized()) return false;
    return true;
}

void Bean::Update(float elapseSeconds, float realElapseSeconds, const System::Object* updater) {
    if (!_startInitialized) return;
    // A hook or a child may drop this bean's last owner.
    const std::shared_ptr<Bean> keep = weak_from_this().lock();
    try {
        // Comes before the checks on initialisation, activation and pause, so this hook runs on
        // each Update after Init has started the bean.
        OnUpdateWithOutPauseCtrl(elapseSeconds, realElapseSeconds);
    } catch (...) {
        const auto error = std::current_exception();
        CommonLog::Error(String::Format("Error in updating with out pause control bean {0}: {1} {2}", ToString(),
                                        System::ExceptionMessage(error), StackOf(error)));
    }
    // Children are updated before this bean's own checks, so they go on initialising while it
    // waits for its async hook. The queued additions and removals are applied only once the walk
    // over the list has ended.
    UpdateBeans(elapseSeconds, realElapseSeconds);
    ApplyPendingBeans();
    if (!_isSelfInitialized) return;
    if (!_isAllInitialized) {
        // A bean that waited for a child takes three updates to get going: the first sets this
        // flag, the second calls Run if OnCheckAutoRun agrees, and the third reaches OnUpdate.
        if (CheckAllBeansInitialized()) _isAllInitialized = true;
        return;
    }
    if (!_isActivated) {
        // The interval flag keeps a bean that was shut down from starting again here. A Run whose
        // hook failed leaves the bean inactive but the flag set, so the next Update tries again.
        if (_initToShutdownInterval && OnCheckAutoRun()) Run();
        return;
    }
    if (_isUpdatePause) {
        // Paused time is banked and handed over on resuming: two paused updates of 0.02 and then a
        // normal one of 0.02 give OnUpdate 0.06.
        _elapseSecondsOnUpdatePause += elapseSeconds;
        _realElapseSecondsOnUpdatePause += realElapseSeconds;
        return;
    }
    const int frame = Engine::Time::frameCount();
    // Only an active, unpaused bean gets this far. The exception goes to the caller; for a child,
    // that is the parent's UpdateBeans, which logs it.
    if (frame == _lastUpdateFrameCount)
        throw System::InvalidOperationException(String::Format(
            " Bean {0}'s Update has been called multiple times this frame, last update frame {1}, this frame {2}",
            ToString(), frame, frame));
    _lastUpdateFrameCount = frame;
    _previousUpdater = updater;
    const float elapse = elapseSeconds + _elapseSecondsOnUpdatePause;
    const float realElapse = realElapseSeconds + _realElapseSecondsOnUpdatePause;
    try {
        // Timers go first, so OnTimerFinish runs before OnUpdate in the same frame.
        UpdateTimers(elapse, realElapse);
        OnUpdate(elapse, realElapse);
    } catch (...) {
        const auto error = std::current_exception();
        CommonLog::Error(String::Format("Error in updating bean {0}: {1} {2}", ToString(), System::ExceptionMessage(error),
                                        StackOf(error)));
    }
    // Reset after the catch, so banked time is spent even when a hook failed and is not added a
    // second time.
    _elapseSecondsOnUpdatePause = 0;
    _realElapseSecondsOnUpdatePause = 0;
}

void Bean::UpdateBeans(float elapseSeconds, float realElapseSeconds) {
    std::lock_guard lock(_beansLock);
    // The list's enumeration fails at the step after a direct change to the list.
    for (const auto& child : _beans) {
        // A bean queued for adding or removing is left out of this pass. Hooks that run during the
        // walk must queue their changes through AddBeanSafe or RemoveBeanSafe, because a direct
        // change breaks the enumeration.
        if (_toRemoveBeans.Contains(child) || _toAddBeans.Contains(child)) continue;
        const std::shared_ptr<IBean> hold = child;  // outlives a change to the list
        // Catches children added after this bean's own Init, since AddBean does not initialise
        // them.
        if (!hold->StartInitialized()) {
            try {
                hold->Init();
            } catch (...) {
                CommonLog::Error(String::Format("{0} Error in init this sub bean {1}: {2}", ToString(), TextOf(hold.get()),
                                                System::ExceptionText(std::current_exception())));
            }
        }
        try {
            // The banked time is still unspent here, because Update resets it only later; on
            // resuming, the children therefore get the same total as this bean.
            if (!_isUpdatePause)
                hold->Update(elapseSeconds + _elapseSecondsOnUpdatePause,
                             realElapseSeconds + _realElapseSecondsOnUpdatePause, this);
            else if (hold->IsProtectUpdateInPause())
                hold->Update(elapseSeconds, realElapseSeconds, this);
        } catch (...) {
            CommonLog::Error(String::Format("{0} Error in updating this sub bean {1}: {2}", ToString(), TextOf(hold.get()),
                                            System::ExceptionText(std::current_exception())));
        }
    }
}

void Bean::ApplyPendingBeans() {
    if (_toRemoveBeans.Count() == 0 && _toAddBeans.Count() == 0) return;
    // Takes both queues over and empties the fields first, so the loops work on lists that nothing
    // else refers to. A bean is in at most one queue, because queueing it in one removes it from
    // the other.
    BeanList removes = std::move(_toRemoveBeans);
    BeanList adds = std::move(_toAddBeans);
    _toRemoveBeans.Clear();
    _toAddBeans.Clear();
    for (const auto& bean : removes) RemoveBean(bean);
    for (const auto& bean : adds) {
        try {
            AddBean(bean);
        } catch (...) {
            // The tree changed since the bean was queued and it would now be its own ancestor.
            CommonLog::Error(std::current_exception());
        }
    }
}

void Bean::UpdateTimers(float elapseSeconds, float realElapseSeconds) {
    // By index with the bound read again: a finishing slot's hook may grow the array.
    for (std::size_t i = 0; i < timers.size(); ++i) {
        // The shared copy keeps the slot alive if the hook replaces or grows the array.
        const std::shared_ptr<BeanTaskState> slot = timers[i];
        if (!slot || !slot->isActive) continue;
        slot->timer += slot->useRealTime ? realElapseSeconds : elapseSeconds;
        // Written as a negation so that a NaN time or duration counts as not finished. With 0.9 on
        // a timer of duration 1.0, an update of 0.2 gives 1.1 and finishes it.
        if (!(slot->timer >= slot->duration)) continue;
        // Protection is lifted and the slot switched off or restarted before the hook runs, so
        // OnTimerFinish can set the same index again without the protection error and without
        // being overwritten afterwards. A slot finishes at most once per update, even if the
        // elapsed time covers several loops.
        slot->isProtected = false;
        if (slot->isLoop) slot->On(slot->duration, true);
        else slot->Off();
        try {
            OnTimerFinish(static_cast<int>(i), *slot);
        } catch (...) {
            CommonLog::Error(String::Format("{0} timer finish error : {1}", ToString(),
                                            System::ExceptionText(std::current_exception())));
        }
    }
}

void Bean::LateUpdate(float elapseSeconds, float realElapseSeconds, const System::Object* updater) {
    if (!_isActivated || !_startInitialized) return;
    // A pause holds back the late update of the children too, protected ones included.
    if (_isUpdatePause) {
        _elapseSecondsOnLateUpdatePause += elapseSeconds;
        _realElapseSecondsOnLateUpdatePause += realElapseSeconds;
        return;
    }
    const std::shared_ptr<Bean> keep = weak_from_this().lock();
    try {
        const float elapse = elapseSeconds + _elapseSecondsOnLateUpdatePause;
        const float realElapse = realElapseSeconds + _realElapseSecondsOnLateUpdatePause;
        OnLateUpdate(elapse, realElapse);
        for (const auto& child : _beans) {
            const std::shared_ptr<IBean> hold = child;
            // The pause was off on entry, so the second branch is reached only when OnLateUpdate
            // or an earlier child has just paused this bean.
            if (!_isUpdatePause) hold->LateUpdate(elapse, realElapse, updater);
            else if (hold->IsProtectUpdateInPause()) hold->LateUpdate(elapseSeconds, realElapseSeconds, updater);
        }
    } catch (...) {
        CommonLog::Error(String::Format("Error in lateUpdating bean {0}: {1}", ToString(),
                                        System::ExceptionText(std::current_exception())));
        return;
    }
    if (!_isUpdatePause) {
        _elapseSecondsOnLateUpdatePause = 0;
        _realElapseSecondsOnLateUpdatePause = 0;
    }
}

void Bean::FixedUpdate(const System::Object* updater) {
    if (!_isActivated || !_startInitialized) return;
    const std::shared_ptr<Bean> keep = weak_from_this().lock();
    try {
        // Unlike LateUpdate, a pause skips only this bean's own hook and its unprotected children;
        // protected children still get their fixed update.
        if (!_isUpdatePause) OnFixedUpdate();
        for (const auto& child : _beans) {
            const std::shared_ptr<IBean> hold = child;
            if (_isUpdatePause && !hold->IsProtectUpdateInPause()) continue;
            hold->FixedUpdate(updater);
        }
    } catch (...) {
        CommonLog::Error(String::Format("Error in fixedUpdating bean {0}: {1}", ToString(),
                                        System::ExceptionText(std::current_exception())));
    }
}

void Bean::Run() {
    const std::shared_ptr<Bean> keep = weak_from_this().lock();
    if (!_isActivated) {
        try {
            // Only logs: an early manual Run still goes ahead.
            if (!_isSelfInitialized)
                CommonLog::Error("Bean Run Warning : the bean " + BeanName() +
                                 " is called run manually before it's async initialized, meanwhile all sub beans will "
                                 "run immediately if they were in initAsync.");
            _isReadyToShutdown = false;
            // Set before the hook, so a nested Run from OnRun does not call it again; a failing
            // hook puts it back.
            _isActivated = true;
            OnRun();
        } catch (...) {
            CommonLog::Error("Bean Run Error : " + MessageAndStack(std::current_exception()));
            _isActivated = false;
        }
    }
    // Also done for a bean that is already active, so a Run after LeaveAttempt withdraws the
    // attempt and a later one is let through.
    _isShuttingDown = false;
    _initToShutdownInterval = true;
}

void Bean::LeaveAttempt() {
    // One attempt at a time: further calls are ignored until Finish, Run, Clear or a completed
    // ShutDown resets the flag.
    if (_isShuttingDown) return;
    _isShuttingDown = true;
    const std::shared_ptr<Bean> keep = weak_from_this().lock();
    try {
        // Children are asked to leave before this bean's own hook.
        for (const auto& child : _beans) {
            const std::shared_ptr<IBean> hold = child;
            hold->LeaveAttempt();
        }
        OnLeaveAttempt();
    } catch (...) {
        CommonLog::Error("Bean Run Error : " + System::ExceptionMessage(std::current_exception()));
    }
}

void Bean::Finish() {
    _isShuttingDown = false;
    // Only marks the bean as ready; the shutdown itself is a separate call.
    _isReadyToShutdown = true;
}

void Bean::ShutDown() {
    const std::shared_ptr<Bean> keep = weak_from_this().lock();
    if (_isActivated) {
        try {
            // Cleared before the children and the hook run, so a nested ShutDown does not go
            // through them twice.
            _isActivated = false;
            for (const auto& child : _beans) {
                const std::shared_ptr<IBean> hold = child;
                hold->ShutDown();
            }
            OnShutDown();
            ResetAllTimers();
            _isShuttingDown = false;
            _isReadyToShutdown = true;
        } catch (...) {
            CommonLog::Error("Bean ShutDown Error : " + MessageAndStack(std::current_exception()));
        }
    }
    // Applies to a bean that never ran as well: closing the interval stops Update from starting
    // it, and only Run or a new Init opens it again.
    _isActivated = false;
    _initToShutdownInterval = false;
}

void Bean::Clear() {
    if (!_startInitialized) return;
    // Makes the outcome of a pending async hook stale before anything else happens.
    ++_initGeneration;
    const std::shared_ptr<Bean> keep = weak_from_this().lock();
    try {
        // Lowered first, so a Clear called again from a hook or child returns at once.
        _startInitialized = false;
        ShutDown();
        // Children are cleared while still in the list, and OnClear can still reach them; the list
        // is emptied afterwards.
        for (const auto& child : _beans) {
            const std::shared_ptr<IBean> hold = child;
            hold->Clear();
        }
        OnClear();
        RemoveAllBeans();
        CancelTask();
        ResetAllTimers();
    } catch (...) {
        CommonLog::Error("Bean Clear Error : " + MessageAndStack(std::current_exception()));
    }
    // Outside the try, so the flags are reset and a new Init is possible even when a hook failed.
    _isActivated = false;
    _initToShutdownInterval = false;
    _isSelfInitialized = false;
    _isAllInitialized = false;
    _isShuttingDown = false;
    _isReadyToShutdown = false;
}

void Bean::Register(const std::shared_ptr<IEntity>&, bool, bool) { throw System::NotImplementedException(); }

void Bean::UnRegister(const std::shared_ptr<IEntity>&, bool, bool) { throw System::NotImplementedException(); }

std::string Bean::PrintBeanState() {
    return String::Format("HasInitialized:{0}\nIsActivated: {1}\nIsReadyToShutdown{2}\nIsShuttingDown:{3}",
                          _startInitialized, _isActivated, IsReadyToShutdown(), _isShuttingDown);
}

bool Bean::ValidateInitialization() {
    if (!_isAllInitialized) {
        CommonLog::Error(String::Format("{0} is not all initialized", ToString()));
        return false;
    }
    // During Clear the first flag can still be set while this one is already down, and the answer
    // is then false without an error line.
    return _startInitialized;
}

// --- children ----------------------------------------------------------------------------

bool Bean::WouldCycle(const IBean* candidate) const {
    // Searches the candidate's descendants for this bean. If A has the child B, then B.AddBean(A)
    // looks at A, finds B among its children and is refused. A candidate that is not a Bean is
    // compared by pointer only.
    if (candidate == static_cast<const IBean*>(this)) return true;
    auto* bean = dynamic_cast<const Bean*>(candidate);
    if (bean == nullptr) return false;
    for (const auto& child : bean->_beans)
        if (WouldCycle(child.get())) return true;
    return false;
}

void Bean::AddBean(const std::shared_ptr<IBean>& bean) {
    if (!bean) throw System::ArgumentNullException("bean");
    // A duplicate is ignored. A new child is only listed here and gets its Init from this bean's
    // Init or next Update.
    if (_beans.Contains(bean)) return;
    if (WouldCycle(bean.get()))
        throw System::InvalidOperationException(
            String::Format("{0} cannot be a child of {1}: it would be its own ancestor", TextOf(bean.get()), ToString()));
    _beans.Add(bean);
}

// Only takes the bean off the list; it is neither shut down nor cleared.
void Bean::RemoveBean(const std::shared_ptr<IBean>& bean) { _beans.Remove(bean); }

void Bean::AddBeanSafe(const std::shared_ptr<IBean>& bean) {
    if (!bean) throw System::ArgumentNullException("bean");
    // Checked now so that the caller gets the exception; ApplyPendingBeans checks again, as the
    // tree may change in between.
    if (WouldCycle(bean.get()))
        throw System::InvalidOperationException(
            String::Format("{0} cannot be a child of {1}: it would be its own ancestor", TextOf(bean.get()), ToString()));
    if (!_toAddBeans.Contains(bean)) _toAddBeans.Add(bean);
    // The last request wins: adding and then removing a bean before the next Update leaves just
    // the removal.
    _toRemoveBeans.Remove(bean);
}

void Bean::RemoveBeanSafe(const std::shared_ptr<IBean>& bean) {
    // Null is ignored here, whereas AddBeanSafe throws.
    if (!bean) return;
    if (!_toRemoveBeans.Contains(bean)) _toRemoveBeans.Add(bean);
    _toAddBeans.Remove(bean);
}

void Bean::RemoveAllBeans() { _beans.Clear(); }

bool Bean::IsParentOf(const std::shared_ptr<IBean>& bean) const { return _beans.Contains(bean); }

// --- timers ------------------------------------------------------------------------------

void Bean::SetTimer(float duration, int index, bool isLoop) { SetTimerInternal(duration, index, isLoop, false); }

void Bean::SetRealTimer(float duration, int index, bool isLoop) { SetTimerInternal(duration, index, isLoop, true); }

void Bean::SetTimerInternal(float duration, int index, bool isLoop, bool useRealtimeScale) {
    if (index < 0) {
        CommonLog::Error(String::Format("timer index {0} is illegal", index));
        return;
    }
    const auto wanted = static_cast<std::size_t>(index);
    if (wanted >= timers.size()) {
        // At least doubles the array. With 3 slots, index 3 gives max(6, 4) = 6 and index 9 gives
        // max(6, 10) = 10; the empty array with index 0 gives 1. Existing slots are kept, so
        // states already handed out stay valid.
        const std::size_t size = std::max(timers.size() * 2, wanted + 1);
        timers.reserve(size);
        while (timers.size() < size) timers.push_back(std::make_shared<BeanTaskState>());
    }
    const std::shared_ptr<BeanTaskState> slot = timers[wanted];
    // Protection is only a warning: the error is logged and the timer is set all the same.
    if (slot->isProtected)
        CommonLog::Error(String::Format("{0}'s timer index {1} is protected, set it again will cause unexpected behavior",
                                        BeanName(), index));
    slot->useRealTime = useRealtimeScale;
    slot->On(duration, isLoop);
}

void Bean::ProtectTimer(int index, std::string_view protectInfo) {
    // Does not grow the array, unlike setting a timer, so the slot must already exist.
    if (index >= 0 && static_cast<std::size_t>(index) < timers.size()) {
        timers[static_cast<std::size_t>(index)]->protectInfo = std::string(protectInfo);
        timers[static_cast<std::size_t>(index)]->isProtected = true;
        return;
    }
    CommonLog::Error(String::Format("timer index {0} is illegal to protect", index));
}

std::shared_ptr<BeanTaskState> Bean::GetTimerState(int index) {
    // Hands out the live slot, not a copy, so the caller sees and can change the running timer.
    if (index >= 0 && static_cast<std::size_t>(index) < timers.size()) return timers[static_cast<std::size_t>(index)];
    CommonLog::Error(String::Format("get timer index {0} is illegal", index));
    return nullptr;
}

void Bean::ResetAllTimers() {
    // The slots are cleared in place and the array keeps its size.
    for (const auto& slot : timers)
        if (slot) slot->Clear();
}

// --- behaviours --------------------------------------------------------------------------

void Bean::SetBehaviorCore(std::type_index key, std::shared_ptr<Patterns::IBehavior> behavior) {
    if (!behavior) throw System::ArgumentNullException("behavior");
    // Comes before the old behaviour is touched, so if this throws, the old one stays in place.
    behavior->Init();
    auto it = _behaviors.find(key);
    // Setting the same behaviour again must not clear it, so only a different one is removed and
    // cleared. The local copy keeps it alive until its Clear has returned.
    if (it != _behaviors.end() && it->second && it->second != behavior) {
        const std::shared_ptr<Patterns::IBehavior> previous = it->second;
        RemoveBean(previous);
        previous->Clear();
    }
    // Looked up again: the previous behaviour's Clear may have changed the map.
    _behaviors[key] = behavior;
    // As a child, the behaviour is updated, shut down and cleared along with this bean.
    AddBean(behavior);
}

// --- cancellation ------------------------------------------------------------------------

void Bean::InitTaskCancelToken() {
    // A cancelled source stays cancelled, so each initialisation needs a new one.
    _cancellationTokenSource = std::make_unique<System::Threading::CancellationTokenSource>();
    _cancellationToken = _cancellationTokenSource->Token();
}

void Bean::CancelTask() {
    if (!_cancellationTokenSource) return;
    // Moved out of the field first, so a nested CancelTask from a cancellation callback finds
    // nothing to do.
    auto source = std::move(_cancellationTokenSource);
    try {
        source->Cancel();
    } catch (...) {
        // The source is disposed on both paths; the rethrown error ends up in the log when Clear
        // is the caller.
        source->Dispose();
        throw;
    }
    source->Dispose();
}

} // namespace ModuleRuntime::Legacy::BeanFramework
