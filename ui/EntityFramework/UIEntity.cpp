/*
 * Gives a view its lifecycle, pointer gestures, timers and asynchronous jobs. Pointer events
 * change press and hover state and raise signals, and the frame update turns a held press into
 * repeated or long clicks before it steps the timers. Timers live in indexed slots, which delayed
 * calls and loops share with the view's own timers. Jobs are tracked by key in tables that tell
 * running from finished ones. Coroutines hold a reference to the view and a cancellation token and
 * check both or either after each wait, because the view may be destroyed meanwhile. Init has to
 * run before the timer slots exist; Awake sees to that.
 */
#include "ui/EntityFramework/UIEntity.h"

#include <algorithm>
#include <cmath>

#include "core/Log/CommonLog.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/Tween.h"

namespace ModuleRuntime::EntityFramework {

namespace Tasks = System::Threading::Tasks;
using Log::CommonLog;
using System::String;
using System::Threading::CancellationToken;

namespace {

// One player serves all views. It stays empty until SetClickSoundPlayer is called, so it must be
// tested before use.
UIEntity::ClickSoundPlayer& SoundPlayer() {
    static UIEntity::ClickSoundPlayer player;
    return player;
}

// The pointer must not be null, as rethrowing a null one is undefined; RunJob calls this only
// after it has found an error.
bool IsCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const System::OperationCanceledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Turns a finished task into null for success or its exception for failure or cancellation. The
// callers wait for completion first.
std::exception_ptr OutcomeOf(const Tasks::Task<>& task) {
    try {
        task.Result();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A function that throws before it returns a task yields a failed task, so callers have a single
// error path to handle.
Tasks::Task<> StartTask(const std::function<Tasks::Task<>()>& f) {
    try {
        return f();
    } catch (...) {
        return Tasks::Task<>::FromException(std::current_exception());
    }
}

// A pointer outside the numbers (NaN, infinities) counts as far from everything.
float SafeDistance(Engine::Vector2 a, Engine::Vector2 b) {
    const float d = Engine::Vector2::Distance(a, b);
    // Infinity fails each "< longPressDistance" test, so a broken pointer position never counts as
    // close.
    return std::isfinite(d) ? d : INFINITY;
}

} // namespace

UIEntity::UIEntity() = default;

// Copies the settings alone. Timers, jobs, signals, hover waits and press state belong to the
// running original, and the clone starts without them. A new setting has to be added here or
// clones lose it.
UIEntity::UIEntity(const UIEntity& other)
    : MonoBehaviour(other),
      hoverDuration(other.hoverDuration),
      enableLongPressClick(other.enableLongPressClick),
      longPressDistance(other.longPressDistance),
      enableContinuousClick(other.enableContinuousClick),
      enableDragClick(other.enableDragClick),
      continuousClickSpan(other.continuousClickSpan),
      continuousClickInterval(other.continuousClickInterval),
      longPressingSpan(other.longPressingSpan),
      longPressingCallbackFrequency(other.longPressingCallbackFrequency),
      longPressAsClickSpan(other.longPressAsClickSpan),
      resetClickSpan(other.resetClickSpan),
      clickSoundGroup(other.clickSoundGroup) {}

// An exception that left a destructor would end the program, so failures from the cancellation are
// dropped here.
UIEntity::~UIEntity() {
    try {
        StopHoverWait();
        _asyncMethodsCts.Cancel();
    } catch (...) {
    }
}

void UIEntity::SetClickSoundPlayer(ClickSoundPlayer player) { SoundPlayer() = std::move(player); }

// --- lifecycle ---------------------------------------------------------------------------

void UIEntity::Init() {
    // A second call changes nothing, so code that needs the view early may call Init before Awake
    // does.
    if (_hasInit) return;
    AssertReference();
    std::vector<TimerSlots::Slot> fresh;
    // A negative count from a subclass is taken as no timers.
    const int count = std::max(0, DefaultTimerCount());
    fresh.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) fresh.push_back(std::make_shared<IndexedTimer>());
    timers.Assign(std::move(fresh));
    // The slots already exist here, so OnInit can arm timers. The flag is set afterwards: if
    // OnInit throws, a later Init runs again from the start.
    OnInit();
    _hasInit = true;
}

void UIEntity::Clear() {
    if (!_hasInit) return;
    AssertReference();
    // Lowered before OnClear, so a Clear called from inside it returns at once. The view can be
    // initialised again afterwards.
    _hasInit = false;
    OnClear();
}

void UIEntity::Awake() {
    Init();
    OnAwake();
}

void UIEntity::OnDestroy() {
    // Waits and jobs still pending end without touching the view.
    StopHoverWait();
    // A failure while cancelling is logged and goes no further, so the clean-up and the tween stop
    // below still take place.
    try {
        _asyncMethodsCts.Cancel();
    } catch (const std::exception& e) {
        CommonLog::Error(e);
    }
    Clear();
    Engine::Tweening::Tweens::Kill(transform(), false);
    OnDestroyInternal();
}

void UIEntity::OnEnable() { OnEnableInternal(); }

// A view may be disabled in the middle of a press without getting a pointer up, so the press ends
// here. The repeat span goes back to resetClickSpan, which undoes a change made to it during the
// hold.
void UIEntity::OnDisable() {
    _isContinueClicking = false;
    _isLongPressClicking = false;
    _longPressAsClickTriggering = false;
    continuousClickSpan = resetClickSpan;
    OnDisableInternal();
}

// Held presses count unscaled time, so they go on while the game is paused or slowed. Timers come
// last, so one armed in OnUpdateInternal already counts this frame.
void UIEntity::Update() {
    const float realDelta = Engine::Time::unscaledDeltaTime();
    StepContinuousClick(realDelta);
    StepLongPress(realDelta);
    OnUpdateInternal();
    StepTimers(Engine::Time::deltaTime(), realDelta);
}

void UIEntity::LateUpdate() { OnLateUpdateInternal(); }
void UIEntity::FixedUpdate() { OnFixedUpdateInternal(); }

// The transform is looked up once and kept. While it is missing, each call looks again and logs an
// error.
Engine::Ref<Engine::RectTransform> UIEntity::SelfRectTransform() {
    if (_rectTransform) return _rectTransform;
    _rectTransform = transform().As<Engine::RectTransform>();
    if (!_rectTransform) CommonLog::Error(String::Format("{0} has no RectTransform", name()));
    return _rectTransform;
}

// --- pointer input -----------------------------------------------------------------------

void UIEntity::StopHoverWait() {
    // Cancelling comes before disposal, so the waiting coroutine sees the cancelled token and ends
    // without raising a hover.
    if (!_hoverWait) return;
    _hoverWait->Cancel();
    _hoverWait->Dispose();
    _hoverWait.reset();
}

// The arguments are taken by value, since the coroutine outlives the event call that started it.
Tasks::Task<> UIEntity::HoverWait(Engine::Ref<UIEntity> self, Engine::PointerEventData eventData, float seconds,
                                  CancellationToken token) {
    // A negative time becomes zero. The wait runs on scaled time and stands still while the game
    // is paused.
    auto wait = Tasks::Delay(std::max(0.0, static_cast<double>(seconds)), Tasks::DelayType::DeltaTime,
                             Tasks::PlayerLoopTiming::Update, token);
    {
        // Waits for the end without raising the task's error here; the outcome is examined below.
        Tasks::Detail::CompletionAwaiter done{wait};
        co_await done;
    }
    // No hover is raised when the wait was cancelled or failed, or when the view is gone. Signals
    // and hook are members of the view, so this test has to come before them.
    if (token.IsCancellationRequested() || OutcomeOf(wait) || !self) co_return;
    self->HoverSignal.Dispatch(true, eventData);
    self->OnPointerHover(true);
}

void UIEntity::OnPointerEnter(const Engine::PointerEventData& eventData) {
    if (!gameObjectPtr() || !gameObject()->activeSelf()) return;
    // The source stays set after its wait has fired, so this also catches a second enter without
    // an exit. The old hover is closed with false before a new wait starts.
    if (_hoverWait) {
        StopHoverWait();
        HoverSignal.Dispatch(false, eventData);
        OnPointerHover(false);
    }
    _hoverWait.emplace();
    // A NaN duration waits no time rather than for ever.
    const float seconds = std::isfinite(hoverDuration) ? hoverDuration : 0.0f;
    HoverWait(Engine::Ref<UIEntity>(this), eventData, seconds, _hoverWait->Token()).Forget();
}

void UIEntity::OnPointerExit(const Engine::PointerEventData& eventData) {
    if (!gameObjectPtr() || !gameObject()->activeSelf()) return;
    // An exit before the wait ends cancels it: listeners then get false without an earlier true.
    StopHoverWait();
    HoverSignal.Dispatch(false, eventData);
    OnPointerHover(false);
}

void UIEntity::OnPointerDown(const Engine::PointerEventData& eventData) {
    // A further press during a hold doesn't restart the repeat timer.
    if (enableContinuousClick && !_isContinueClicking) {
        _isContinueClicking = true;
        _continuousRepeatTimer = 0.0f;
    }
    // Both clocks start at zero with the press, and the trigger flag allows one long-press click
    // for it.
    if (enableLongPressClick && !_isLongPressClicking) {
        _longPressAsClickTimer = 0.0f;
        _longPressingTimer = 0.0f;
        _isLongPressClicking = true;
        _longPressAsClickTriggering = true;
    }
    PointerDownSignal.Dispatch();
    // Clicks and long presses measure their movement from this point.
    _downPos = eventData.position;
    if (auto& play = SoundPlayer()) play(clickSoundGroup, 1.0f);
}

void UIEntity::OnPointerUp(const Engine::PointerEventData&) {
    _isContinueClicking = false;
    _isLongPressClicking = false;
    _longPressAsClickTriggering = false;
    PointerUpSignal.Dispatch();
}

void UIEntity::OnPointerClick(const Engine::PointerEventData& eventData) {
    switch (eventData.button) {
        case Engine::PointerButton::Right:
            RightClickSignal.Dispatch();
            OnRightClick();
            return;
        case Engine::PointerButton::Left: {
            // A release too far from the press counts as a drag, not a click. With a limit of 10,
            // a move of 12 is ignored unless drag clicks are enabled.
            if (!enableDragClick && !(SafeDistance(_downPos, eventData.position) < longPressDistance)) return;
            const float now = Engine::Time::time();
            // The interval counts from the last accepted click. With 0.2 s and a click at 10.0,
            // one at 10.1 is dropped and one at 10.25 passes, as the dropped click doesn't move
            // the time. The clock is scaled game time.
            if (!enableContinuousClick && !(now - _continuousClickTimer > continuousClickInterval)) return;
            _continuousClickTimer = now;
            ClickSignal.Dispatch();
            OnLeftClick();
            return;
        }
        default:
            return;
    }
}

void UIEntity::StepContinuousClick(float realDelta) {
    if (!_isContinueClicking) return;
    _continuousRepeatTimer += realDelta;
    if (!(_continuousRepeatTimer > continuousClickSpan)) return;
    // The excess is dropped, so a frame gives at most one repeat: with a span of 0.1 s, a frame of
    // 0.25 s still clicks once.
    _continuousRepeatTimer = 0.0f;
    try {
        OnContinuousClick();
    } catch (const std::exception& e) {
        CommonLog::Error(e);
    }
}

// Runs two clocks for one hold: one leads to a single long-press click, the other to repeated
// callbacks until release.
void UIEntity::StepLongPress(float realDelta) {
    if (!_isLongPressClicking) return;
    _longPressingTimer += realDelta;
    _longPressAsClickTimer += realDelta;
    if (_longPressAsClickTimer > longPressAsClickSpan && _longPressAsClickTriggering) {
        const Engine::Vector3 mouse = Engine::Input::mousePosition();
        // When the pointer is too far away the trigger stays armed, so the click can still come in
        // a later frame once the pointer is back within the distance.
        if (SafeDistance(_downPos, Engine::Vector2(mouse.x, mouse.y)) < longPressDistance) {
            _longPressAsClickTriggering = false;
            _longPressAsClickTimer = 0.0f;
            PointerDownLongPressSignal.Dispatch();
            OnLongPressClick();
        }
    }
    if (_longPressingTimer >= longPressingSpan) {
        // The callback clock gathers time only in frames where the hold has reached
        // longPressingSpan.
        _longPressingCallbackTimer += realDelta;
        if (_longPressingCallbackTimer > longPressingCallbackFrequency) {
            _longPressingCallbackTimer = 0.0f;
            try {
                OnLongPressing();
            } catch (const std::exception& e) {
                CommonLog::Error(e);
            }
        }
    }
}

// --- timers ------------------------------------------------------------------------------

void UIEntity::StepTimers(float delta, float realDelta) {
    if (timers.Armed() == 0) return;
    Engine::Ref<UIEntity> self(this);
    // The size is read again on each pass, because a callback may change the slot list.
    for (std::size_t i = 0; i < timers.size(); ++i) {
        if (!self) return;  // a callback destroyed the view
        IndexedTimer* counting = timers[i].get();
        if (!counting || !counting->isActive) continue;
        counting->timer += counting->useRealTime ? realDelta : delta;
        // Written as a negation so that a NaN duration never finishes.
        if (!(counting->duration <= counting->timer)) continue;
        // This copy keeps the timer alive while its callbacks run, even if one of them replaces
        // the slot.
        std::shared_ptr<IndexedTimer> slot = timers[i];
        slot->isProtected = false;
        // The slot is rearmed or released before the callbacks, so whatever they do to it stands.
        // A one-shot timer can arm its own slot again.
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
                // The action may set a new action on its own slot, so a copy runs; otherwise it
                // would destroy itself while running.
                auto action = slot->action;
                action();
            }
        } catch (...) {
            // A failing callback is logged and the remaining timers still get their turn this
            // frame.
            CommonLog::Error(String::Format("{0} timer finish error : {1}", ToString(),
                                            System::ExceptionText(std::current_exception())));
        }
    }
}

void UIEntity::SetTimer(float duration, int index, bool isLoop) { SetTimerInternal(duration, index, isLoop, false); }
// Counts unscaled time, so it goes on while the game's time scale is zero.
void UIEntity::SetRealTimer(float duration, int index, bool isLoop) { SetTimerInternal(duration, index, isLoop, true); }

void UIEntity::SetTimerInternal(float duration, int index, bool isLoop, bool realTime) {
    timers.Arm(name(), duration, index, isLoop, realTime);
}

void UIEntity::ProtectTimer(int index, std::string_view) { timers.Protect(index); }

std::shared_ptr<IndexedTimer> UIEntity::GetTimerState(int index) { return timers.Get(index); }

void UIEntity::ResetAllTimers() {
    for (auto& slot : timers)
        if (slot) {
            slot->Clear();
            // Clearing the timer is not enough for a slot held by an asynchronous loop; the hold
            // has to be released as well.
            slot->heldBy = 0;
        }
}

// Gives -1 when there is no slot to use, which callers must test before indexing.
int UIEntity::AvailableTimerIndex() { return timers.FreeIndex(); }

void UIEntity::ExecuteDelay(std::function<void()> method, float delay) {
    timers.ScheduleCall(name(), std::move(method), delay, false);
}

void UIEntity::ExecuteLoop(std::function<void()> method, float delay) {
    timers.ScheduleCall(name(), std::move(method), delay, true);
}

// Uses a one-shot timer that is armed again after the task ends, so runs don't overlap. With a
// delay of 2 s and a task of 3 s, runs start about 5 s apart.
void UIEntity::ExecuteLoop(std::function<Task<>()> asyncFunc, float delay) {
    // The negated test refuses NaN along with zero and negative delays.
    if (!(delay > 0) || !asyncFunc) return;
    const int index = AvailableTimerIndex();
    if (index == -1) return;
    SetTimerInternal(delay, index, false, false);
    // Between firing and rearming the timer is inactive and could pass for a free slot. The hold
    // marks it as taken, and the returned number identifies this loop.
    const std::uint64_t loop = timers.HoldForLoop(index);
    Engine::Ref<UIEntity> self(this);
    CancellationToken token = _asyncMethodsCts.Token();
    // The action keeps an engine reference instead of a bare this, so it does nothing once the
    // view is gone.
    timers[static_cast<std::size_t>(index)]->action = [self, asyncFunc = std::move(asyncFunc), index, delay, loop, token] {
        if (self) self->RunLoop(self, asyncFunc, index, delay, loop, token).Forget();
    };
}

Tasks::Task<> UIEntity::RunLoop(Engine::Ref<UIEntity> self, std::function<Task<>()> asyncFunc, int index, float delay,
                                std::uint64_t loop, CancellationToken token) {
    Task<> work = StartTask(asyncFunc);
    {
        Tasks::Detail::CompletionAwaiter done{work};
        co_await done;
    }
    // The loop ends here when the view was destroyed or cancelled during the task, and the task's
    // error isn't logged then.
    if (!self || token.IsCancellationRequested()) co_return;
    // An error is logged but doesn't end the loop.
    if (auto error = OutcomeOf(work))
        CommonLog::Error(String::Format("ExecuteLoopAsync error: {0}", System::ExceptionText(error)));
    // The slot may have been reset or handed to another user during the task; only the loop that
    // still holds it may arm it.
    if (self->timers.HeldByLoop(index, loop)) self->SetTimerInternal(delay, index, false, false);
}

// --- run-once jobs -----------------------------------------------------------------------

void UIEntity::ExecuteOnce(System::Delegate<void()> action, bool trueToExecute, bool autoRelease) {
    if (!trueToExecute || !action) return;
    auto key = JobKey::Of(action);
    const bool seen = _methodExecutedTracker.contains(key);
    if (seen && !autoRelease) return;
    // Runs before the key is recorded, so an action that throws may be tried again. With
    // autoRelease it runs on each call.
    action();
    if (!seen) _methodExecutedTracker.insert(std::move(key));
}

bool UIEntity::ExecuteOnce(System::Delegate<Task<>()> asyncFunc, bool autoRelease, std::function<void()> onComplete,
                           std::string_view customKey) {
    if (!asyncFunc) return true;
    // A custom key lets different functions count as the same job; without one, the delegate
    // itself is the identity.
    auto key = customKey.empty() ? JobKey::Of(asyncFunc) : JobKey::Text(std::string(customKey));
    return ExecuteOnceCore(std::move(key), std::move(asyncFunc), autoRelease, std::move(onComplete), {});
}

// The task already exists, so the job merely returns it. A unique key keeps it from being matched
// with an earlier job.
bool UIEntity::ExecuteTask(Task<> task, std::function<void()> onComplete) {
    System::Delegate<Task<>()> job([task]() { return task; });
    return ExecuteOnceCore(JobKey::Unique(), std::move(job), true, std::move(onComplete), {});
}

bool UIEntity::ExecuteOnceCore(JobKey key, System::Delegate<Task<>()> asyncFunc, bool autoRelease,
                               std::function<void()> onComplete, std::function<void()> afterFinish) {
    if (!asyncFunc) return true;
    // Needs at most two passes: the first may remove a finished entry, and the second then starts
    // the job.
    for (;;) {
        // The newest callback replaces the earlier one even while the job runs, so one completion
        // calls just the last callback given.
        _methodExecutionCallbacks[key] = onComplete;
        auto running = _methodExecutingTracker.find(key);
        if (running == _methodExecutingTracker.end()) {
            _methodExecutionAutoRelease[key] = autoRelease;
            RunJob(Engine::Ref<UIEntity>(this), key, asyncFunc, afterFinish, _asyncMethodsCts.Token()).Forget();
            return true;
        }
        // The job is still running: the caller joins it and no second run starts.
        if (running->second) return true;
        auto release = _methodExecutionAutoRelease.find(key);
        // A finished job without release stays done, and the caller gets false. The flag tested is
        // the one stored when the job started, not the one passed now.
        if (release == _methodExecutionAutoRelease.end() || !release->second) return false;
        _methodExecutingTracker.erase(running);
        CommonLog::Log(String::Format("Execute async task finished and autoreleased, new count: {0}",
                                      static_cast<int>(_methodExecutedTracker.size())));
    }
}

Tasks::Task<> UIEntity::RunJob(Engine::Ref<UIEntity> self, JobKey key, System::Delegate<Task<>()> asyncFunc,
                               std::function<void()> afterFinish, CancellationToken token) {
    // Marked before the function starts, so a call with the same key from inside it finds the job
    // running.
    _methodExecutingTracker[key] = true;
    CommonLog::Log(String::Format("Execute new async task, new count: {0}",
                                  static_cast<int>(_methodExecutedTracker.size())));
    Task<> work = StartTask(asyncFunc);
    // This wrapper ends as soon as the token is cancelled, even if the work itself takes no
    // notice.
    Task<> guarded = Tasks::AttachExternalCancellation(work, token);
    // A job that is already done goes straight on in the same call.
    if (!guarded.IsCompleted()) {
        Tasks::Detail::CompletionAwaiter done{guarded};
        co_await done;
    }
    // Destroyed meanwhile: the view's tables are gone with it.
    if (!self) co_return;
    UIEntity& view = *self;
    std::exception_ptr error = OutcomeOf(guarded);
    // Looked up again because the table may have changed during the wait. The entry is set to
    // false, not erased, so that a finished job differs from one that never started.
    auto it = view._methodExecutingTracker.find(key);
    if (it != view._methodExecutingTracker.end()) it->second = false;
    if (error) {
        // A cancelled job is finished too, so a later call may start it again.
        if (!IsCancellation(error))
            CommonLog::Error(String::Format("ExecuteAsyncFirst error: {0}", System::ExceptionText(error)));
        // A failed or cancelled job runs neither afterFinish nor the completion callback.
        co_return;
    }
    try {
        // Shares one try block with the callback, so an error here also skips the callback.
        if (afterFinish) afterFinish();
        auto callback = view._methodExecutionCallbacks.find(key);
        if (callback != view._methodExecutionCallbacks.end() && callback->second) {
            // The callback may start the same key again and so replace its own table entry; the
            // copy stays valid while it runs.
            auto run = callback->second;
            run();
        }
    } catch (...) {
        CommonLog::Error(String::Format("ExecuteAsyncFirst error: {0}", System::ExceptionText(std::current_exception())));
    }
}

// Finished jobs stay in the table as false, so the values have to be tested, not just whether it
// has entries.
bool UIEntity::AnyAsync() const {
    return std::any_of(_methodExecutingTracker.begin(), _methodExecutingTracker.end(),
                       [](const auto& entry) { return entry.second; });
}

} // namespace ModuleRuntime::EntityFramework
