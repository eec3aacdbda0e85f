/*
 * Animates values over time: a tween reads a start value, eases it toward an end value and writes
 * the result through a setter. One process-wide list holds the tweens, and Tweens::Update walks
 * it. Advance adds the frame's time, GoTo turns the total into a loop and a place in that loop,
 * and Render writes the value. A tween added to a sequence gets a _parent; from then on the list
 * passes it over and the sequence places it through MoveTo. Finish and KillNow call the end
 * waiters, which is how AwaitTween completes its task.
 */
#include "engine/Tween.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/CanvasGroup.h"
#include "engine/Debug.h"
#include "engine/Graphics.h"
#include "engine/Transform.h"

namespace Engine::Tweening {
namespace {

constexpr float Pi = 3.14159265358979f;

float OutBounce(float t) {
    constexpr float n1 = 7.5625f;
    constexpr float d1 = 2.75f;
    if (t < 1.0f / d1) return n1 * t * t;
    if (t < 2.0f / d1) {
        t -= 1.5f / d1;
        return n1 * t * t + 0.75f;
    }
    if (t < 2.5f / d1) {
        t -= 2.25f / d1;
        return n1 * t * t + 0.9375f;
    }
    t -= 2.625f / d1;
    return n1 * t * t + 0.984375f;
}

} // namespace

// Maps progress 0..1 to eased progress. The back and elastic curves leave that range on the way,
// so code that uses the result must accept values below 0 and above 1. t itself is not clamped
// here.
float Evaluate(Ease ease, float t) {
    constexpr float c1 = 1.70158f;
    constexpr float c2 = c1 * 1.525f;
    constexpr float c3 = c1 + 1.0f;
    constexpr float c4 = 2.0f * Pi / 3.0f;
    constexpr float c5 = 2.0f * Pi / 4.5f;
    switch (ease) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1.0f - std::cos(t * Pi / 2.0f);
    case Ease::OutSine: return std::sin(t * Pi / 2.0f);
    case Ease::InOutSine: return -(std::cos(Pi * t) - 1.0f) / 2.0f;
    case Ease::InQuad: return t * t;
    // Unset has no curve of its own and slows down toward the end as OutQuad does.
    case Ease::Unset:
    case Ease::OutQuad: return 1.0f - (1.0f - t) * (1.0f - t);
    case Ease::InOutQuad: return t < 0.5f ? 2.0f * t * t : 1.0f - std::pow(-2.0f * t + 2.0f, 2.0f) / 2.0f;
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: return 1.0f - std::pow(1.0f - t, 3.0f);
    case Ease::InOutCubic: return t < 0.5f ? 4.0f * t * t * t : 1.0f - std::pow(-2.0f * t + 2.0f, 3.0f) / 2.0f;
    case Ease::InQuart: return t * t * t * t;
    case Ease::OutQuart: return 1.0f - std::pow(1.0f - t, 4.0f);
    case Ease::InOutQuart: return t < 0.5f ? 8.0f * t * t * t * t : 1.0f - std::pow(-2.0f * t + 2.0f, 4.0f) / 2.0f;
    case Ease::InQuint: return t * t * t * t * t;
    case Ease::OutQuint: return 1.0f - std::pow(1.0f - t, 5.0f);
    case Ease::InOutQuint:
        return t < 0.5f ? 16.0f * t * t * t * t * t : 1.0f - std::pow(-2.0f * t + 2.0f, 5.0f) / 2.0f;
    // At t = 0 the power is 2^-10, about 0.001 rather than 0, so the start is pinned. The other
    // exponential cases and the elastic ones pin their ends against similar remainders.
    case Ease::InExpo: return t <= 0.0f ? 0.0f : std::pow(2.0f, 10.0f * t - 10.0f);
    case Ease::OutExpo: return t >= 1.0f ? 1.0f : 1.0f - std::pow(2.0f, -10.0f * t);
    case Ease::InOutExpo:
        if (t <= 0.0f) return 0.0f;
        if (t >= 1.0f) return 1.0f;
        return t < 0.5f ? std::pow(2.0f, 20.0f * t - 10.0f) / 2.0f : (2.0f - std::pow(2.0f, -20.0f * t + 10.0f)) / 2.0f;
    // Rounding can push the difference slightly below zero near the end; the max keeps sqrt from
    // returning NaN. The other circular cases do the same.
    case Ease::InCirc: return 1.0f - std::sqrt(std::max(0.0f, 1.0f - t * t));
    case Ease::OutCirc: return std::sqrt(std::max(0.0f, 1.0f - (t - 1.0f) * (t - 1.0f)));
    case Ease::InOutCirc:
        return t < 0.5f ? (1.0f - std::sqrt(std::max(0.0f, 1.0f - 4.0f * t * t))) / 2.0f
                        : (std::sqrt(std::max(0.0f, 1.0f - std::pow(-2.0f * t + 2.0f, 2.0f))) + 1.0f) / 2.0f;
    case Ease::InElastic:
        if (t <= 0.0f) return 0.0f;
        if (t >= 1.0f) return 1.0f;
        return -std::pow(2.0f, 10.0f * t - 10.0f) * std::sin((t * 10.0f - 10.75f) * c4);
    case Ease::OutElastic:
        if (t <= 0.0f) return 0.0f;
        if (t >= 1.0f) return 1.0f;
        return std::pow(2.0f, -10.0f * t) * std::sin((t * 10.0f - 0.75f) * c4) + 1.0f;
    case Ease::InOutElastic:
        if (t <= 0.0f) return 0.0f;
        if (t >= 1.0f) return 1.0f;
        return t < 0.5f ? -(std::pow(2.0f, 20.0f * t - 10.0f) * std::sin((20.0f * t - 11.125f) * c5)) / 2.0f
                        : (std::pow(2.0f, -20.0f * t + 10.0f) * std::sin((20.0f * t - 11.125f) * c5)) / 2.0f + 1.0f;
    case Ease::InBack: return c3 * t * t * t - c1 * t * t;
    case Ease::OutBack: return 1.0f + c3 * std::pow(t - 1.0f, 3.0f) + c1 * std::pow(t - 1.0f, 2.0f);
    case Ease::InOutBack:
        return t < 0.5f ? (std::pow(2.0f * t, 2.0f) * ((c2 + 1.0f) * 2.0f * t - c2)) / 2.0f
                        : (std::pow(2.0f * t - 2.0f, 2.0f) * ((c2 + 1.0f) * (t * 2.0f - 2.0f) + c2) + 2.0f) / 2.0f;
    case Ease::InBounce: return 1.0f - OutBounce(1.0f - t);
    case Ease::OutBounce: return OutBounce(t);
    // Each half plays a whole bounce at double speed and half height: t = 0.25 gives (1 -
    // OutBounce(0.5)) / 2, about 0.117.
    case Ease::InOutBounce:
        return t < 0.5f ? (1.0f - OutBounce(1.0f - 2.0f * t)) / 2.0f : (1.0f + OutBounce(2.0f * t - 1.0f)) / 2.0f;
    }
    return t;
}

// ---- the engine's list of root tweens ----

namespace {
struct Manager {
    std::vector<TweenPtr> tweens;
    // Above zero while Tweens::Update is walking the list by index; nothing may be erased from the
    // list during that time.
    int updating = 0;

    // Does nothing during an update, because erasing would shift the entries under the loop's
    // index. Update does its own erase once the walk is over.
    void Purge() {
        if (updating > 0) return;
        std::erase_if(tweens, [](const TweenPtr& t) { return !t->IsActive(); });
    }
};
// Allocated once and never deleted, so no destructor tears the list down at program exit while
// other static objects may still use it.
Manager& M() {
    static auto* manager = new Manager;
    return *manager;
}
} // namespace


// ---- Tween ----

TweenPtr Tween::SetEase(Ease ease) {
    _ease = ease;
    return shared_from_this();
}

TweenPtr Tween::SetLoops(int loops, LoopType loopType) {
    // Zero becomes one loop and anything below -1 becomes -1, which means endless.
    _loops = loops == 0 ? 1 : (loops < -1 ? -1 : loops);
    // A sequence needs a finite length from its children, so an endless child is cut to one loop.
    // Adopt applies the same rule to tweens that were endless before they were added.
    if (_parent && _loops == -1) _loops = 1;
    _loopType = loopType;
    return shared_from_this();
}

TweenPtr Tween::SetDelay(float seconds) {
    // NaN, infinite and negative delays all become 0, which keeps FullDuration finite for a finite
    // loop count.
    _delay = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
    return shared_from_this();
}

TweenPtr Tween::SetUpdate(bool isIndependentUpdate) {
    _independent = isIndependentUpdate;
    return shared_from_this();
}

TweenPtr Tween::SetTarget(const void* target) {
    _target = target;
    return shared_from_this();
}

TweenPtr Tween::SetAutoKill(bool autoKill) {
    _autoKill = autoKill;
    return shared_from_this();
}

TweenPtr Tween::OnComplete(std::function<void()> callback) {
    _onComplete = std::move(callback);
    return shared_from_this();
}

TweenPtr Tween::OnUpdate(std::function<void()> callback) {
    _onUpdate = std::move(callback);
    return shared_from_this();
}

TweenPtr Tween::OnKill(std::function<void()> callback) {
    _onKill = std::move(callback);
    return shared_from_this();
}

// Ties the tween's life to an object: the Ref tells TargetsAlive whether it still exists. A later
// SetTarget replaces only _target, so the liveness check keeps following this object.
void Tween::SetTargetObject(const Object* owner) {
    _targetObject = Ref<Object>(const_cast<Object*>(owner));
    _target = _targetObject.Identity();
}

// The delay counts once, not per loop: delay 1, duration 2 and 3 loops give 7. Duration(true)
// leaves the delay out and gives 6.
float Tween::FullDuration() const {
    if (_loops < 0) return std::numeric_limits<float>::infinity();
    return _delay + _duration * static_cast<float>(_loops);
}

float Tween::Duration(bool includeLoops) const {
    if (!includeLoops) return _duration;
    return _loops < 0 ? std::numeric_limits<float>::infinity() : _duration * static_cast<float>(_loops);
}

float Tween::Elapsed() const { return std::max(0.0f, _elapsed - _delay); }

// Shows the tween as it is at time t, counted from before the delay. It leaves _elapsed alone and
// fires no callbacks of its own, so both Advance and a sequence can drive it, forward or backward.
void Tween::GoTo(float t) {
    t = std::clamp(t, 0.0f, FullDuration());
    if (t < _delay) {
        // Moving back into the delay shows the start value again. A tween that has not started yet
        // must stay untouched, since its start value has not been read.
        if (_started) Render(0.0f, 0, false);
        return;
    }
    // Startup runs once, when the delay is first over, so the start value is the one current at
    // that moment and not at creation.
    if (!_started) {
        _started = true;
        Startup();
    }
    float local = t - _delay;
    int loop = 0;
    float inLoop = 0.0f;
    if (_duration > 0.0f) {
        float whole = std::floor(local / _duration);
        // The exact end belongs to the last loop, not to one past it. With delay 1, duration 2 and
        // 3 loops, t = 6 gives loop 2 at 1, while t = 7 gives loop 2 at 2 instead of loop 3 at 0.
        if (_loops >= 0 && whole >= static_cast<float>(_loops)) {
            loop = _loops - 1;
            inLoop = _duration;
        } else {
            // The cap keeps the conversion to int in range for an endless tween with a very short
            // duration.
            loop = static_cast<int>(std::min(whole, 1.0e9f));
            inLoop = std::clamp(local - whole * _duration, 0.0f, _duration);
        }
    } else {
        // A tween without duration has no place inside a loop, so it goes straight to its last
        // one.
        loop = _loops > 0 ? _loops - 1 : 0;
    }
    // Odd loops of a Yoyo run from the end back to the start, so a Yoyo with 2 loops finishes at
    // its start value.
    bool backwards = _loopType == LoopType::Yoyo && loop % 2 == 1;
    Render(backwards ? _duration - inLoop : inLoop, loop, !backwards);
}

// A target that is gone ends the tween without OnKill, though end waiters still hear of it with
// false. Setters and callbacks may kill the tween, hence the repeated checks of _killed.
void Tween::Advance(float deltaTime) {
    if (_killed || _paused || _complete) return;
    if (!TargetsAlive()) {
        KillNow(false);
        return;
    }
    if (std::isfinite(deltaTime) && deltaTime > 0.0f) _elapsed += deltaTime;
    float full = FullDuration();
    // Clamping makes the last step land exactly on the end, however long the frame was. For an
    // endless tween full is infinite and Finish is never reached from here.
    if (_elapsed > full) _elapsed = full;
    GoTo(_elapsed);
    if (_killed) return;
    if (_onUpdate) _onUpdate();
    if (!_killed && _elapsed >= full) Finish();
}

// _complete is set before any callback, so a kill from inside OnComplete still reports completion
// to the waiters. Without auto-kill the tween stays in the list, complete, and Advance skips it.
void Tween::Finish() {
    _complete = true;
    if (_onComplete) _onComplete();
    NotifyEnd(true);
    if (_autoKill && !_killed) KillNow(true);
}

void Tween::KillNow(bool notify) {
    if (_killed) return;
    // Set before the callback, so a Kill from inside OnKill returns at once and OnKill runs no
    // more than once.
    _killed = true;
    if (notify && _onKill) _onKill();
    NotifyEnd(_complete);
}

void Tween::AddEndWaiter(std::function<void(bool completed)> waiter) {
    if (!waiter) return;
    // No further end is coming for such a tween, so the waiter is answered now. One that is
    // complete but about to be auto-killed still stores it, because KillNow will notify once more.
    if (_killed || (_complete && !_autoKill)) {
        waiter(_complete);
        return;
    }
    _endWaiters.push_back(std::move(waiter));
}

void Tween::NotifyEnd(bool completed) {
    if (_endWaiters.empty()) return;
    // The list is emptied first: a waiter may add another waiter or end the tween, and neither may
    // disturb this loop or call a waiter twice.
    auto waiters = std::move(_endWaiters);
    _endWaiters.clear();
    for (auto& waiter : waiters) waiter(completed);
}

// Jumps to the end and finishes without OnUpdate. Children are left alone, since their time
// belongs to the sequence.
void Tween::Complete() {
    if (_killed || _complete || _parent) return;
    float end = FullDuration();
    if (!std::isfinite(end)) {
        // An endless tween has no finite end, so the next loop boundary is used: with delay 1,
        // duration 2 and elapsed 6, two loops are done and end is 7.
        float loopsDone = _duration > 0.0f ? std::floor(std::max(0.0f, _elapsed - _delay) / _duration) : 0.0f;
        end = _delay + _duration * (loopsDone + 1.0f);
    }
    if (!TargetsAlive()) {
        KillNow(false);
        return;
    }
    _elapsed = end;
    GoTo(end);
    Finish();
}

void Tween::Kill(bool complete) {
    if (_killed) return;
    if (_parent) {
        Debug::LogWarning("A tween inside a sequence cannot be killed on its own; kill its sequence");
        return;
    }
    // With auto-kill on, Complete has normally killed the tween already and the next call does
    // nothing; with it off, the next call is what kills it.
    if (complete) Complete();
    KillNow(true);
    M().Purge();
}

// ---- value tweens ----

namespace {

// Tween of a single value of type V. The getter is called once, at Startup; after that the value
// is computed from _from and _end each time, so changes made elsewhere are overwritten and errors
// do not add up.
template <class V>
class Tweener final : public Tween {
public:
    using Lerp = V (*)(const V&, const V&, float);
    Tweener(std::function<V()> get, std::function<void(V)> set, V end, float duration, Lerp lerp, const Object* owner)
        : _get(std::move(get)), _set(std::move(set)), _end(end), _lerp(lerp) {
        _duration = std::isfinite(duration) && duration > 0.0f ? duration : 0.0f;
        if (owner) SetTargetObject(owner);
    }

protected:
    void Startup() override { _from = _get(); }
    // Loop and direction are unused because GoTo has already mirrored the position. A zero
    // duration gives f = 1, the end value, without dividing by zero.
    void Render(float position, int, bool) override {
        float f = _duration > 0.0f ? Evaluate(_ease, position / _duration) : 1.0f;
        _set(_lerp(_from, _end, f));
    }
    // Without a target object there is nothing to outlive, so the tween counts as alive.
    bool TargetsAlive() const override { return !_targetObject.Identity() || _targetObject.IsAlive(); }

private:
    std::function<V()> _get;
    std::function<void(V)> _set;
    V _from{};
    V _end;
    Lerp _lerp;
};

// None of the interpolations clamp t, so that overshooting eases can pass the end value: from 0 to
// 10 with t = 1.1 gives 11.
float LerpFloat(const float& a, const float& b, float t) { return a + (b - a) * t; }
Vector3 LerpVector(const Vector3& a, const Vector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
Color LerpColor(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
Quaternion LerpRotation(const Quaternion& a, const Quaternion& b, float t) { return Quaternion::SlerpUnclamped(a, b, t); }

// Puts the new tween in the list, which shares ownership, so it keeps running even if the caller
// drops the returned pointer.
template <class V>
TweenPtr Make(std::function<V()> get, std::function<void(V)> set, V end, float duration,
              typename Tweener<V>::Lerp lerp, const Object* owner) {
    auto tween = std::make_shared<Tweener<V>>(std::move(get), std::move(set), end, duration, lerp, owner);
    M().tweens.push_back(tween);
    return tween;
}

// A tween on a destroyed (or missing) object does nothing: it is made killed.
TweenPtr Dead() {
    // Built without Make, so it never enters the list. Callers still get a valid pointer and can
    // chain setters on it.
    auto tween = std::make_shared<Tweener<float>>([] { return 0.0f; }, [](float) {}, 0.0f, 0.0f, &LerpFloat, nullptr);
    tween->Kill();
    return tween;
}

} // namespace

TweenPtr Tweens::To(std::function<float()> getter, std::function<void(float)> setter, float endValue, float duration) {
    if (!getter || !setter) {
        Debug::LogError("Tweens::To needs a getter and a setter");
        return Dead();
    }
    // No owner is passed, so nothing stops this tween when objects its getter and setter use are
    // destroyed; the caller has to kill it before then.
    return Make<float>(std::move(getter), std::move(setter), endValue, duration, &LerpFloat, nullptr);
}

TweenPtr DOColor(const Ref<Graphic>& graphic, Color endValue, float duration) {
    if (!graphic) return Dead();
    Ref<Graphic> g = graphic;
    // The owner passed last lets Advance check that the graphic still exists before these lambdas
    // use it.
    return Make<Color>([g] { return g->color(); }, [g](Color c) { g->SetColor(c); }, endValue, duration, &LerpColor,
                       g.ObjectPtr());
}

TweenPtr DOFade(const Ref<Graphic>& graphic, float endAlpha, float duration) {
    if (!graphic) return Dead();
    Ref<Graphic> g = graphic;
    return Make<float>([g] { return g->color().a; },
                       [g](float a) {
                           // The colour is read afresh on each step and only its alpha replaced,
                           // so red, green and blue can change during the fade.
                           Color c = g->color();
                           c.a = a;
                           g->SetColor(c);
                       },
                       endAlpha, duration, &LerpFloat, g.ObjectPtr());
}

TweenPtr DOFade(const Ref<CanvasGroup>& group, float endAlpha, float duration) {
    if (!group) return Dead();
    Ref<CanvasGroup> g = group;
    return Make<float>([g] { return g->alpha(); }, [g](float a) { g->SetAlpha(a); }, endAlpha, duration, &LerpFloat,
                       g.ObjectPtr());
}

namespace {
// Shared by the tweens of a whole vector; get and set pick the property and receive the live
// Transform.
template <class Get, class Set>
TweenPtr OnTransform(const Ref<Transform>& transform, Vector3 end, float duration, Get get, Set set) {
    if (!transform) return Dead();
    Ref<Transform> t = transform;
    return Make<Vector3>([t, get] { return get(*t); }, [t, set](Vector3 v) { set(*t, v); }, end, duration,
                         &LerpVector, t.ObjectPtr());
}
} // namespace

// The end is a fixed world position: if the parent moves meanwhile, each step still places the
// transform on the world path.
TweenPtr DOMove(const Ref<Transform>& transform, Vector3 endValue, float duration) {
    return OnTransform(transform, endValue, duration, [](Transform& t) { return t.position(); },
                       [](Transform& t, Vector3 v) { t.SetPosition(v); });
}

TweenPtr DOLocalMove(const Ref<Transform>& transform, Vector3 endValue, float duration) {
    return OnTransform(transform, endValue, duration, [](Transform& t) { return t.localPosition(); },
                       [](Transform& t, Vector3 v) { t.SetLocalPosition(v); });
}

// Writes back only x and keeps the current y and z, so it can run alongside DOLocalMoveY on the
// same transform.
TweenPtr DOLocalMoveX(const Ref<Transform>& transform, float endValue, float duration) {
    if (!transform) return Dead();
    Ref<Transform> t = transform;
    return Make<float>([t] { return t->localPosition().x; },
                       [t](float x) {
                           Vector3 p = t->localPosition();
                           p.x = x;
                           t->SetLocalPosition(p);
                       },
                       endValue, duration, &LerpFloat, t.ObjectPtr());
}

TweenPtr DOLocalMoveY(const Ref<Transform>& transform, float endValue, float duration) {
    if (!transform) return Dead();
    Ref<Transform> t = transform;
    return Make<float>([t] { return t->localPosition().y; },
                       [t](float y) {
                           Vector3 p = t->localPosition();
                           p.y = y;
                           t->SetLocalPosition(p);
                       },
                       endValue, duration, &LerpFloat, t.ObjectPtr());
}

TweenPtr DOScale(const Ref<Transform>& transform, Vector3 endValue, float duration) {
    return OnTransform(transform, endValue, duration, [](Transform& t) { return t.localScale(); },
                       [](Transform& t, Vector3 v) { t.SetLocalScale(v); });
}

TweenPtr DOScale(const Ref<Transform>& transform, float endValue, float duration) {
    return DOScale(transform, Vector3(endValue, endValue, endValue), duration);
}

// Interpolates between two orientations rather than three separate angles, so the angles on the
// way need not change evenly.
TweenPtr DORotate(const Ref<Transform>& transform, Vector3 endValue, float duration) {
    if (!transform) return Dead();
    Ref<Transform> t = transform;
    return Make<Quaternion>([t] { return t->rotation(); }, [t](Quaternion q) { t->SetRotation(q); },
                            Quaternion::Euler(endValue), duration, &LerpRotation, t.ObjectPtr());
}

TweenPtr DOLocalRotate(const Ref<Transform>& transform, Vector3 endValue, float duration) {
    if (!transform) return Dead();
    Ref<Transform> t = transform;
    return Make<Quaternion>([t] { return t->localRotation(); }, [t](Quaternion q) { t->SetLocalRotation(q); },
                            Quaternion::Euler(endValue), duration, &LerpRotation, t.ObjectPtr());
}

// ---- Sequence ----

bool Sequence::Adopt(const TweenPtr& tween, float start) {
    const char* problem = nullptr;
    // The null test has to come first, since the later tests read through the pointer. Both sides
    // must be unstarted, because the timeline is fixed once it plays.
    if (!tween) problem = "no tween";
    else if (tween.get() == this) problem = "a sequence cannot hold itself";
    else if (tween->_parent) problem = "the tween is already in a sequence";
    else if (!tween->IsActive()) problem = "the tween was killed";
    else if (tween->_started || tween->_elapsed > 0.0f) problem = "the tween has already started";
    else if (_started || _elapsed > 0.0f) problem = "the sequence has already started";
    if (problem) {
        Debug::LogError(std::string("Sequence: cannot add the tween: ") + problem);
        return false;
    }
    // The child's pointer to its sequence is plain, while the sequence shares ownership of the
    // child.
    tween->_parent = this;
    if (tween->_loops < 0) tween->_loops = 1;
    _children.push_back({tween, start});
    // The child's length, delay included, is read here once; loops or delay set on it later do not
    // stretch the sequence. The max is needed because a joined or inserted tween may end before
    // the others do.
    _duration = std::max(_duration, start + tween->FullDuration());
    M().Purge();
    return true;
}

// The start is the current length: at length 3, appending a 2-second tween starts it at 3 and
// makes the length 5. Joining a 1-second tween then starts at 3 too and leaves it at 5.
SequencePtr Sequence::Append(const TweenPtr& tween) {
    float start = _duration;
    if (Adopt(tween, start)) _lastAppendStart = start;
    return Self();
}

// _lastAppendStart is unchanged by intervals, inserts and failed appends, so this starts with the
// last appended tween even after a gap.
SequencePtr Sequence::Join(const TweenPtr& tween) {
    Adopt(tween, _lastAppendStart);
    return Self();
}

SequencePtr Sequence::Insert(float atPosition, const TweenPtr& tween) {
    Adopt(tween, std::isfinite(atPosition) && atPosition > 0.0f ? atPosition : 0.0f);
    return Self();
}

// The gap is only extra length, with no child behind it; at the end of a sequence it holds back
// completion.
SequencePtr Sequence::AppendInterval(float seconds) {
    if (_started) {
        Debug::LogError("Sequence: cannot add an interval once the sequence has started");
    } else if (std::isfinite(seconds) && seconds > 0.0f) {
        _duration += seconds;
    }
    return Self();
}

// Moves the timeline to a position and brings the children along with GoTo. Since children never
// go through Advance here, their OnUpdate and OnComplete are called from this method.
void Sequence::MoveTo(float position) {
    bool forward = position >= _position;
    auto visit = [&](Child& c) {
        float full = c.tween->FullDuration();
        // A negative last marks a child the timeline has not reached; it must not start early or
        // during a move backward.
        if (c.last < 0.0f && (!forward || position < c.start)) return; // not reached yet
        float local = std::clamp(position - c.start, 0.0f, full);
        // A child that stays clamped at its end is not written again. Otherwise a finished tween
        // would fight a later one on the same value.
        if (local == c.last) return;
        float previous = c.last;
        c.last = local;
        c.tween->GoTo(local);
        if (c.tween->_onUpdate) c.tween->_onUpdate();
        // Fires only on the step that reaches the end. A negative last is below a length of 0, so
        // a child without duration fires when first reached.
        if (forward && local >= full && previous < full && c.tween->_onComplete) c.tween->_onComplete();
    };
    // Later tweens of the same value win going forward, earlier ones going back.
    if (forward) {
        for (std::size_t i = 0; i < _children.size(); ++i) visit(_children[i]);
    } else {
        for (std::size_t i = _children.size(); i-- > 0;) visit(_children[i]);
    }
    _position = position;
}

void Sequence::Render(float position, int loop, bool forward) {
    (void)forward;
    // An ease on the sequence bends its whole timeline: InQuad with duration 4 turns position 2
    // into 1.
    if (_duration > 0.0f && _ease != Ease::Linear) position = _duration * Evaluate(_ease, position / _duration);
    // The first call adopts the given loop as current, so no earlier loop is played out.
    if (!_rendered) {
        _rendered = true;
        _loop = loop;
    }
    if (loop != _loop) {
        // Finish the loop that was playing, then start the new one from its beginning.
        MoveTo(_loop % 2 == 1 && _loopType == LoopType::Yoyo ? 0.0f : _duration);
        // Going back to 0 lowers each child's last, which lets OnComplete fire again in the new
        // loop. A Yoyo needs no rewind, as its next loop begins where this one ended.
        if (_loopType == LoopType::Restart) MoveTo(0.0f);
        _loop = loop;
    }
    MoveTo(position);
}

// One lost target anywhere below counts for the whole sequence, which Advance then kills.
bool Sequence::TargetsAlive() const {
    if (_targetObject.Identity() && !_targetObject.IsAlive()) return false;
    for (const auto& c : _children)
        if (!c.tween->TargetsAlive()) return false;
    return true;
}

// A sequence matches if any tween inside it does, so Tweens::Kill on that target ends the entire
// sequence.
bool Sequence::Involves(const void* target) const {
    if (Tween::Involves(target)) return true;
    for (const auto& c : _children)
        if (c.tween->Involves(target)) return true;
    return false;
}

void Sequence::ForEachChild(const std::function<void(Tween&)>& visit) {
    for (auto& c : _children) visit(*c.tween);
}

// ---- Tweens ----

SequencePtr Tweens::Sequence() {
    auto sequence = std::make_shared<Tweening::Sequence>();
    M().tweens.push_back(sequence);
    return sequence;
}

void Tweens::Update(float deltaTime, float unscaledDeltaTime) {
    Manager& m = M();
    ++m.updating;
    // Tweens made during this update start at the next one.
    std::size_t count = m.tweens.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Copied, not referenced: a callback may create tweens and reallocate the vector, and the
        // copy keeps this tween alive during its own callbacks.
        TweenPtr tween = m.tweens[i];
        if (!tween->IsActive() || tween->_parent) continue;
        tween->Advance(tween->_independent ? unscaledDeltaTime : deltaTime);
    }
    --m.updating;
    // Tweens that joined a sequence leave too; the sequence owns them now.
    std::erase_if(m.tweens, [](const TweenPtr& t) { return !t->IsActive() || t->_parent; });
}

int Tweens::Kill(const void* target, bool complete) {
    if (!target) return 0;
    // Works on a copy because callbacks may add to or purge the real list. IsActive is tested per
    // entry, since an earlier kill may have ended a later one.
    std::vector<TweenPtr> snapshot = M().tweens;
    int killed = 0;
    for (auto& tween : snapshot) {
        if (!tween->IsActive() || tween->_parent || !tween->Involves(target)) continue;
        tween->Kill(complete);
        ++killed;
    }
    M().Purge();
    return killed;
}

// Tweens created by callbacks during this call are not in the copy and stay alive.
int Tweens::KillAll(bool complete) {
    std::vector<TweenPtr> snapshot = M().tweens;
    int killed = 0;
    for (auto& tween : snapshot) {
        if (!tween->IsActive() || tween->_parent) continue;
        tween->Kill(complete);
        ++killed;
    }
    M().Purge();
    return killed;
}

// A sequence counts as one, whatever it holds.
int Tweens::ActiveCount() {
    int n = 0;
    for (const auto& t : M().tweens)
        if (t->IsActive() && !t->_parent) ++n;
    return n;
}

// Drops the tweens silently: OnKill and the end waiters are not called. During an update the
// entries are only marked, and Update removes them after its walk.
void Tweens::Reset() {
    for (auto& t : M().tweens) t->_killed = true;
    if (M().updating == 0) M().tweens.clear();
}

// --- awaiting ------------------------------------------------------------------------------

namespace {

// State shared by the end waiter and the cancel callback; cancelling tells the waiter that a
// completion was forced by cancellation.
struct TweenWait {
    System::Threading::Tasks::TaskCompletionSource<void> source;
    System::Threading::CancellationTokenRegistration registration;
    System::Threading::CancellationToken token;
    bool cancelling = false;
};

} // namespace

System::Threading::Tasks::Task<> AwaitTween(const TweenPtr& tween, TweenCancelBehaviour onCancel,
                                            System::Threading::CancellationToken token) {
    namespace Tasks = System::Threading::Tasks;
    if (!tween || !tween->IsActive()) return Tasks::CompletedTask();
    auto wait = std::make_shared<TweenWait>();
    wait->token = token;
    auto task = wait->source.Task();
    tween->AddEndWaiter([wait](bool completed) {
        // Once the tween has ended, the token no longer needs to hold the cancel callback.
        wait->registration.Dispose();
        if (completed && !wait->cancelling)
            wait->source.TrySetResult();
        else
            wait->source.TrySetCanceled(wait->token);
    });
    // AddEndWaiter may have answered immediately, for a complete tween without auto-kill; then
    // there is nothing left to cancel.
    if (task.IsCompleted() || !token.CanBeCanceled()) return task;
    // Weak, so that a long-lived token does not keep the tween alive through its registration.
    std::weak_ptr<Tween> weak = tween;
    auto cancel = [wait, weak, onCancel] {
        // Must be set before Complete, whose waiter call reports true; the task then still ends as
        // cancelled.
        wait->cancelling = true;
        if (auto t = weak.lock()) {
            if (onCancel == TweenCancelBehaviour::Complete && !t->IsComplete()) t->Complete();
            t->Kill(false);
        }
        // Covers the cases where no waiter ran, such as a tween that is gone or one inside a
        // sequence, which refuses Kill. If the waiter has already settled the task, this has no
        // effect.
        wait->source.TrySetCanceled(wait->token);
    };
    if (token.IsCancellationRequested()) {
        cancel();
        return task;
    }
    wait->registration = token.Register(cancel);
    return task;
}

} // namespace Engine::Tweening
