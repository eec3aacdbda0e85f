/*
 * Turns pointer events, frame updates and asynchronous work into the signals and hooks a view
 * reacts to. The public handlers take the raw events, the private Step methods take the time
 * deltas, and the press state sits in fields between them. The ExecuteOnce templates reduce jobs
 * with a result or a parameter to a plain Task<> with a JobKey and pass it to ExecuteOnceCore; the
 * tracker containers are keyed by that same JobKey. A hover wait has its own cancellation source,
 * apart from the one for the view's jobs.
 */
#pragma once
// The base component of every UI view. The event system hands it pointer enter, exit, down,
// up and click; it turns them into a delayed hover, filtered left and right clicks, a
// repeat-while-held continuous click, a long press that can act as a click and repeated
// long-press callbacks, each published as a signal and as an overridable hook. It also gives
// views a lifecycle with hooks, indexed timer slots, run-once asynchronous jobs and
// exception-safe calls, on the slots and job keys the entities use. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/Entity/Entity.h"
#include "core/Entity/IndexedTimer.h"
#include "core/Entity/TimerSlots.h"
#include "core/Signal/FixedLinkedSignal.h"
#include "engine/Component.h"
#include "engine/EventSystemHandlers.h"
#include "engine/RectTransform.h"
#include "runtime/Cancellation.h"
#include "runtime/Delegate.h"
#include "runtime/Task.h"

namespace ModuleRuntime::EntityFramework {

class UIEntity : public Engine::MonoBehaviour,
                 public Engine::IPointerEnterHandler,
                 public Engine::IPointerExitHandler,
                 public Engine::IPointerDownHandler,
                 public Engine::IPointerUpHandler,
                 public Engine::IPointerClickHandler {
public:
    template <class T = void>
    using Task = System::Threading::Tasks::Task<T>;
    using JobKey = EntityDetail::JobKey;
    // Plays a sound group at a volume; the sound manager installs it.
    using ClickSoundPlayer = std::function<void(const std::string& group, float volume)>;

    UIEntity();
    // A clone copies the settings only: signals, timers and jobs belong to one live view.
    UIEntity(const UIEntity& other);
    ~UIEntity() override;

    // --- the editor's settings ------------------------------------------------------------
    float hoverDuration = 0.15f;
    bool enableLongPressClick = false;
    float longPressDistance = 5.0f;
    bool enableContinuousClick = false;
    bool enableDragClick = true;
    float continuousClickSpan = 0.1f;
    float continuousClickInterval = 0.25f;
    float longPressingSpan = 0.5f;
    float longPressingCallbackFrequency = 0.1f;
    float longPressAsClickSpan = 1.0f;
    float resetClickSpan = 0.1f;
    std::string clickSoundGroup = "BtnClick";

    // --- signals --------------------------------------------------------------------------
    Signal::FixedLinkedSignal<bool, Engine::PointerEventData> HoverSignal{8};
    Signal::FixedLinkedSignal<> PointerDownSignal{8};
    Signal::FixedLinkedSignal<> PointerUpSignal{8};
    Signal::FixedLinkedSignal<> ClickSignal{8};
    Signal::FixedLinkedSignal<> RightClickSignal{8};
    Signal::FixedLinkedSignal<> PointerDownLongPressSignal{8};

    std::string Name() const { return name(); }
    bool HasInit() const noexcept { return _hasInit; }
    void Init();
    void Clear();
    // The object's rect transform, looked up once.
    Engine::Ref<Engine::RectTransform> SelfRectTransform();
    std::shared_ptr<IndexedTimer> GetTimerState(int index);
    int TimerCount() const noexcept { return static_cast<int>(timers.size()); }

    // The event system's entries.
    void OnPointerEnter(const Engine::PointerEventData& eventData) override;
    void OnPointerExit(const Engine::PointerEventData& eventData) override;
    void OnPointerDown(const Engine::PointerEventData& eventData) override;
    void OnPointerUp(const Engine::PointerEventData& eventData) override;
    void OnPointerClick(const Engine::PointerEventData& eventData) override;

    // The click sound's player; none plays nothing.
    static void SetClickSoundPlayer(ClickSoundPlayer player);

protected:
    // --- hooks, all empty here -------------------------------------------------------------
    virtual void AssertReference() {}
    // The bodies of these hooks do nothing, so an override need not call the base version.
    virtual void OnAwake() {}
    virtual void OnDestroyInternal() {}
    virtual void OnDisableInternal() {}
    virtual void OnEnableInternal() {}
    virtual void OnUpdateInternal() {}
    virtual void OnLateUpdateInternal() {}
    virtual void OnFixedUpdateInternal() {}
    virtual void OnInit() {}
    virtual void OnClear() {}
    virtual void OnPointerHover(bool hovered) { (void)hovered; }
    virtual void OnLeftClick() {}
    virtual void OnRightClick() {}
    virtual void OnContinuousClick() {}
    virtual void OnLongPressing() {}
    virtual void OnLongPressClick() {}
    // An override can ask for a number other than 3, but a call made while the UIEntity
    // constructor runs still gets 3, because the derived part does not exist yet.
    virtual int DefaultTimerCount() const { return 3; }
    virtual void OnTimerFinish(int index, IndexedTimer& timer) { (void)index, (void)timer; }

    // --- engine callbacks -----------------------------------------------------------------
    void Awake() override;
    // A derived view that overrides an engine callback replaces the base work unless it calls the
    // base version; the matching hook, such as OnDestroyInternal, avoids that.
    void OnDestroy() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;

    // --- timers ---------------------------------------------------------------------------
    void SetTimer(float duration, int index, bool isLoop);
    void SetRealTimer(float duration, int index, bool isLoop);
    void ProtectTimer(int index, std::string_view protectInfo);
    void ResetAllTimers();
    void ExecuteDelay(std::function<void()> method, float delay);
    void ExecuteLoop(std::function<void()> method, float delay);
    // A lambda that returns Task<> fits both ExecuteLoop overloads, since std::function<void()>
    // discards any result, so the caller has to name the std::function type to pick this one.
    void ExecuteLoop(std::function<Task<>()> asyncFunc, float delay);

    // --- run-once jobs --------------------------------------------------------------------
    bool ExecuteOnce(System::Delegate<Task<>()> asyncFunc, bool autoRelease, std::function<void()> onComplete,
                     std::string_view customKey = {});
    // Runs a job that yields a value by parking the result in a shared optional until the callback
    // reads it. T is deduced from asyncFunc alone, as type_identity_t keeps onComplete out of
    // deduction, so a plain lambda can be passed there. T has to be copyable, because the callback
    // receives it by value.
    template <class T>
        requires(!std::is_void_v<T>)
    bool ExecuteOnce(System::Delegate<Task<T>()> asyncFunc, bool autoRelease,
                     std::type_identity_t<std::function<void(T)>> onComplete, std::string_view customKey = {}) {
        // An empty delegate counts as nothing to do: the call returns true at once and onComplete
        // is not called.
        if (!asyncFunc) return true;
        // The key comes from the caller's delegate before it is wrapped, as the lambda below is a
        // new object in each call and would not identify the same job twice. A custom key is
        // copied into a string because a string_view does not own its characters.
        auto key = customKey.empty() ? JobKey::Of(asyncFunc) : JobKey::Text(std::string(customKey));
        auto result = std::make_shared<std::optional<T>>();
        // The lambda is not a coroutine itself; it only starts Capture, whose parameters live in
        // its own frame, so the running task does not depend on the lambda's captures.
        System::Delegate<Task<>()> job([asyncFunc, result]() -> Task<> { return Capture<T>(asyncFunc(), result); });
        std::function<void()> after;
        if (onComplete)
            after = [onComplete, result] {
                // Tests whether a value arrived, not the value itself: a result of 0 or false
                // still reaches onComplete, while a job that threw leaves the optional empty and
                // the callback is skipped.
                if (*result) onComplete(**result);
            };
        return ExecuteOnceCore(std::move(key), std::move(job), autoRelease, {}, std::move(after));
    }
    // Binds the parameter by value, so the job sees the argument as it was at this call. The key
    // is built from the function and the parameter together, which is why the parameter has to
    // support ==: the same function with 3 and with 4 can then be told apart.
    template <class TParam>
        requires std::equality_comparable<TParam>
    bool ExecuteOnce(System::Delegate<Task<>(TParam)> asyncFunc, std::type_identity_t<TParam> param, bool autoRelease,
                     std::function<void()> onComplete) {
        if (!asyncFunc) return true;
        auto key = JobKey::Of(asyncFunc, param);
        System::Delegate<Task<>()> bound([asyncFunc, param]() { return asyncFunc(param); });
        return ExecuteOnceCore(std::move(key), std::move(bound), autoRelease, std::move(onComplete), {});
    }
    bool ExecuteTask(Task<> task, std::function<void()> onComplete);
    void ExecuteOnce(System::Delegate<void()> action, bool trueToExecute, bool autoRelease);
    bool AnyAsync() const;

    static void Safe(System::Delegate<void()> action) { Entity::Safe(std::move(action)); }
    static Task<> Safe(System::Delegate<Task<>()> asyncFunc) { return Entity::Safe(std::move(asyncFunc)); }
    static Task<> Safe(Task<> task) { return Entity::Safe(std::move(task)); }

    // Cancelled when the view is destroyed: its jobs and waits end there.
    System::Threading::CancellationToken AsyncMethodsToken() const { return _asyncMethodsCts.Token(); }

    TimerSlots timers;

private:
    // If the await throws, the store after it is not reached and the optional stays empty. The
    // shared_ptr parameter keeps the optional alive while the coroutine is suspended.
    template <class T>
    static Task<> Capture(Task<T> task, std::shared_ptr<std::optional<T>> into) {
        T value = co_await task;
        into->emplace(std::move(value));
    }
    bool ExecuteOnceCore(JobKey key, System::Delegate<Task<>()> asyncFunc, bool autoRelease,
                         std::function<void()> onComplete, std::function<void()> afterFinish);
    // The arguments are taken by value because a coroutine can outlive the call that starts it:
    // its frame then holds the key, delegate, callback and token across each suspension, where
    // references could dangle.
    Task<> RunJob(Engine::Ref<UIEntity> self, JobKey key, System::Delegate<Task<>()> asyncFunc,
                  std::function<void()> afterFinish, System::Threading::CancellationToken token);
    Task<> RunLoop(Engine::Ref<UIEntity> self, std::function<Task<>()> asyncFunc, int index, float delay,
                   std::uint64_t loop, System::Threading::CancellationToken token);
    // eventData is a copy for the same reason: OnPointerEnter receives only a reference, which
    // need not last through the wait.
    Task<> HoverWait(Engine::Ref<UIEntity> self, Engine::PointerEventData eventData, float seconds,
                     System::Threading::CancellationToken token);
    void SetTimerInternal(float duration, int index, bool isLoop, bool realTime);
    int AvailableTimerIndex();
    void StepContinuousClick(float realDelta);
    void StepLongPress(float realDelta);
    void StepTimers(float delta, float realDelta);
    void StopHoverWait();

    float _continuousClickTimer = -1.0f;  // scaled-clock time of the last accepted left click
    float _continuousRepeatTimer = 0.0f;  // the repeat's accumulator, reset at each press
    float _longPressAsClickTimer = 0.0f;
    float _longPressingTimer = 0.0f;
    float _longPressingCallbackTimer = 0.0f;
    Engine::Vector2 _downPos;
    bool _isContinueClicking = false;
    bool _isLongPressClicking = false;
    bool _longPressAsClickTriggering = false;
    bool _hasInit = false;
    // Separate from _asyncMethodsCts so that a hover wait can be cancelled without cancelling the
    // view's jobs; empty when no source is held.
    std::optional<System::Threading::CancellationTokenSource> _hoverWait;
    Engine::Ref<Engine::RectTransform> _rectTransform;

    // The set and the three maps share one key type, so a single JobKey finds a job's entry in
    // each. Equal keys must give equal hashes, or an entry would not be found again.
    std::unordered_set<JobKey, JobKey::Hasher> _methodExecutedTracker;
    std::unordered_map<JobKey, bool, JobKey::Hasher> _methodExecutingTracker;
    std::unordered_map<JobKey, bool, JobKey::Hasher> _methodExecutionAutoRelease;
    std::unordered_map<JobKey, std::function<void()>, JobKey::Hasher> _methodExecutionCallbacks;
    System::Threading::CancellationTokenSource _asyncMethodsCts;
};

} // namespace ModuleRuntime::EntityFramework
