#pragma once
// A small tween engine on the player loop. A tween moves one value from the value it finds
// when it starts (its first update after any delay) to an end value over a duration, with
// an ease, loops (Restart or Yoyo) and callbacks. A Sequence runs tweens one after the other
// (Append), together (Join), at a time (Insert), with gaps (AppendInterval).
//
// Tweens play at once; the player advances them every frame at Update (Tweens::Update) with
// the scaled frame time, or the unscaled one for tweens set with SetUpdate(true). A tween on
// an engine object stops silently once that object is destroyed. Tweens default to OutQuad,
// sequences to Linear.

#include <functional>
#include <memory>
#include <vector>

#include <boost/describe/enum.hpp>

#include "engine/Math.h"
#include "engine/Object.h"
#include "runtime/Cancellation.h"
#include "runtime/Task.h"

namespace Engine {
class CanvasGroup;
class Graphic;
class Transform;
} // namespace Engine

namespace Engine::Tweening {

enum class Ease {
    Unset = 0,
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
    InBounce,
    OutBounce,
    InOutBounce,
};
BOOST_DESCRIBE_ENUM(Ease, Unset, Linear, InSine, OutSine, InOutSine, InQuad, OutQuad, InOutQuad, InCubic, OutCubic,
                    InOutCubic, InQuart, OutQuart, InOutQuart, InQuint, OutQuint, InOutQuint, InExpo, OutExpo,
                    InOutExpo, InCirc, OutCirc, InOutCirc, InElastic, OutElastic, InOutElastic, InBack, OutBack,
                    InOutBack, InBounce, OutBounce, InOutBounce)

enum class LoopType { Restart = 0, Yoyo = 1 };
BOOST_DESCRIBE_ENUM(LoopType, Restart, Yoyo)

// The eased fraction for a linear fraction t in 0..1 (Unset reads as OutQuad).
float Evaluate(Ease ease, float t);

class Tween;
class Sequence;
using TweenPtr = std::shared_ptr<Tween>;
using SequencePtr = std::shared_ptr<Sequence>;

class Tween : public std::enable_shared_from_this<Tween> {
public:
    virtual ~Tween() = default;
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    // Settings: each returns the tween, for chaining. Change them before the tween starts.
    TweenPtr SetEase(Ease ease);
    // -1 loops for ever (once, inside a sequence); 0 counts as 1.
    TweenPtr SetLoops(int loops, LoopType loopType = LoopType::Restart);
    TweenPtr SetDelay(float seconds);
    // true: advanced by unscaled time, whatever the time scale.
    TweenPtr SetUpdate(bool isIndependentUpdate);
    // What Tweens::Kill(target) finds this tween by. A tween on an engine object has it already.
    TweenPtr SetTarget(const void* target);
    TweenPtr SetAutoKill(bool autoKill);
    TweenPtr OnComplete(std::function<void()> callback);
    TweenPtr OnUpdate(std::function<void()> callback);
    TweenPtr OnKill(std::function<void()> callback);

    // Stops the tween where it stands, or first sends it to its end with `complete`.
    void Kill(bool complete = false);
    // To the end (of the current loop for an endless one), then OnComplete.
    void Complete();
    void Pause() { _paused = true; }
    void Play() { _paused = false; }

    // False once killed (or finished with auto-kill).
    bool IsActive() const noexcept { return !_killed; }
    bool IsPlaying() const noexcept { return !_killed && !_paused && !_complete; }
    bool IsComplete() const noexcept { return _complete; }
    // Without the delay; infinite for endless loops with includeLoops.
    float Duration(bool includeLoops = true) const;
    // Seconds played, without the delay.
    float Elapsed() const;
    const void* target() const noexcept { return _target; }
    // Runs once when the tween ends: with true when it reached its end, false when it was
    // killed (or dropped with its target) before that.
    void AddEndWaiter(std::function<void(bool completed)> waiter);

protected:
    Tween() = default;

    // One loop's span in seconds, and the value at `position` (0..duration) of that span.
    float _duration = 0.0f;
    virtual void Startup() {}
    virtual void Render(float position, int loop, bool forward) = 0;
    virtual bool TargetsAlive() const { return true; }
    virtual bool Involves(const void* target) const { return target != nullptr && target == _target; }
    virtual void ForEachChild(const std::function<void(Tween&)>&) {}

    float FullDuration() const;
    // To `t` seconds from the start, delay included; clamped.
    void GoTo(float t);

    void SetTargetObject(const Object* owner);

    Ease _ease = Ease::OutQuad;
    const void* _target = nullptr;
    Ref<Object> _targetObject;

private:
    friend class Tweens;
    friend class Sequence;

    void Advance(float deltaTime);
    void Finish();
    void KillNow(bool notify);
    void NotifyEnd(bool completed);

    int _loops = 1;
    LoopType _loopType = LoopType::Restart;
    float _delay = 0.0f;
    bool _independent = false;
    bool _autoKill = true;
    std::function<void()> _onComplete, _onUpdate, _onKill;
    std::vector<std::function<void(bool)>> _endWaiters;

    float _elapsed = 0.0f; // delay included
    bool _started = false;
    bool _complete = false;
    bool _killed = false;
    bool _paused = false;
    Tween* _parent = nullptr; // set while nested in a sequence
};

class Sequence final : public Tween {
public:
    // Each returns the sequence. A tween already nested, killed or started is refused with
    // an error line.
    SequencePtr Append(const TweenPtr& tween);
    // At the start of the last appended (or joined) tween.
    SequencePtr Join(const TweenPtr& tween);
    SequencePtr Insert(float atPosition, const TweenPtr& tween);
    SequencePtr AppendInterval(float seconds);

    SequencePtr SetEase(Ease ease) { Tween::SetEase(ease); return Self(); }
    SequencePtr SetLoops(int loops, LoopType loopType = LoopType::Restart) { Tween::SetLoops(loops, loopType); return Self(); }
    SequencePtr SetDelay(float seconds) { Tween::SetDelay(seconds); return Self(); }
    SequencePtr SetUpdate(bool isIndependentUpdate) { Tween::SetUpdate(isIndependentUpdate); return Self(); }
    SequencePtr SetTarget(const void* target) { Tween::SetTarget(target); return Self(); }
    SequencePtr SetAutoKill(bool autoKill) { Tween::SetAutoKill(autoKill); return Self(); }
    SequencePtr OnComplete(std::function<void()> cb) { Tween::OnComplete(std::move(cb)); return Self(); }
    SequencePtr OnUpdate(std::function<void()> cb) { Tween::OnUpdate(std::move(cb)); return Self(); }
    SequencePtr OnKill(std::function<void()> cb) { Tween::OnKill(std::move(cb)); return Self(); }

    std::size_t size() const noexcept { return _children.size(); }

    // Use Tweens::Sequence().
    Sequence() { _ease = Ease::Linear; }

protected:
    void Render(float position, int loop, bool forward) override;
    bool TargetsAlive() const override;
    bool Involves(const void* target) const override;
    void ForEachChild(const std::function<void(Tween&)>& visit) override;

private:
    struct Child {
        TweenPtr tween;
        float start;
        float last = -1.0f; // local time last rendered; -1: not reached yet
    };
    SequencePtr Self() { return std::static_pointer_cast<Sequence>(shared_from_this()); }
    bool Adopt(const TweenPtr& tween, float start);
    void MoveTo(float position);

    std::vector<Child> _children;
    float _lastAppendStart = 0.0f;
    float _position = 0.0f;
    int _loop = 0;
    bool _rendered = false;
};

class Tweens {
public:
    // Advances every playing tween; the player calls it each frame at Update.
    static void Update(float deltaTime, float unscaledDeltaTime);

    static SequencePtr Sequence();
    // A float through a getter and a setter.
    static TweenPtr To(std::function<float()> getter, std::function<void(float)> setter, float endValue,
                       float duration);

    // Kills the playing tweens on `target` (a sequence that tweens it counts as on it) and
    // returns how many.
    static int Kill(const void* target, bool complete = false);
    template <class T>
    static int Kill(const Ref<T>& target, bool complete = false) {
        return Kill(target.Identity(), complete);
    }
    static int KillAll(bool complete = false);
    // The tweens not yet killed.
    static int ActiveCount();
    // Drops every tween without callbacks.
    static void Reset();
};

// The tweens the system uses on engine objects.
TweenPtr DOColor(const Ref<Graphic>& graphic, Color endValue, float duration);
TweenPtr DOFade(const Ref<Graphic>& graphic, float endAlpha, float duration);
TweenPtr DOFade(const Ref<CanvasGroup>& group, float endAlpha, float duration);
TweenPtr DOMove(const Ref<Transform>& transform, Vector3 endValue, float duration);
TweenPtr DOLocalMove(const Ref<Transform>& transform, Vector3 endValue, float duration);
TweenPtr DOLocalMoveX(const Ref<Transform>& transform, float endValue, float duration);
TweenPtr DOLocalMoveY(const Ref<Transform>& transform, float endValue, float duration);
TweenPtr DOScale(const Ref<Transform>& transform, Vector3 endValue, float duration);
TweenPtr DOScale(const Ref<Transform>& transform, float endValue, float duration);
// Euler angles in degrees, turned through the shorter way.
TweenPtr DORotate(const Ref<Transform>& transform, Vector3 endValue, float duration);
TweenPtr DOLocalRotate(const Ref<Transform>& transform, Vector3 endValue, float duration);

// What a cancelled wait does to its tween: stop it where it stands, or send it to its end.
enum class TweenCancelBehaviour { Kill = 0, Complete = 1 };

// A task that ends when the tween completes. A cancelled token first kills or completes the
// tween, then ends the task cancelled; a tween killed by anything else ends it cancelled as
// well. A null or already finished tween gives a completed task.
System::Threading::Tasks::Task<> AwaitTween(const TweenPtr& tween, TweenCancelBehaviour onCancel,
                                            System::Threading::CancellationToken token = {});

} // namespace Engine::Tweening
