/*
 * Keeps a scroll position measured in item indices and moves it by drag, wheel, scrollbar, inertia
 * or a timed scroll. Input handlers set the position or the motion state, and Update then advances
 * whichever motion is active: an auto scroll comes first, then a drag or wheel step, then inertia
 * or the return from beyond an edge. Nearly all moves end in UpdatePosition, which tells the
 * listener and the scrollbar. Selection is reported separately, often before the motion has
 * arrived.
 */
#include "ui/LurnSorvyScrollView/Runtime/ScrollRect/SorvyScrollRect.h"

#include <cmath>

#include "engine/Camera.h"
#include "engine/Math.h"
#include "engine/Time.h"
#include "runtime/Exception.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollRect {

using Engine::Mathf::Approximately;

namespace {
bool Finite(float v) { return std::isfinite(v); }
} // namespace

// Leaves the motion switched off with OutCubic as its curve, so code that starts a scroll calls
// this first and fills in its own values after.
void SorvyScrollRect::AutoScrollState::Reset() {
    enable = false;
    elastic = false;
    duration = 0.0f;
    startTime = 0.0f;
    static const EasingFunction& outCubic = Easing::Get(Ease::OutCubic);
    easingFunction = outCubic;
}

// The action is copied to a local because it may replace the stored one while it runs.
void SorvyScrollRect::AutoScrollState::Complete() {
    // Reset before the action, which may start the next scroll (and replace onComplete).
    auto action = onComplete;
    Reset();
    if (action) action();
}

// A copy has its own listeners and motion; only the settings carry over.
SorvyScrollRect::SorvyScrollRect(const SorvyScrollRect& other)
    : MonoBehaviour(other),
      snap(other.snap),
      viewport(other.viewport),
      scrollDirection(other.scrollDirection),
      movementType(other.movementType),
      elasticity(other.elasticity),
      scrollSensitivity(other.scrollSensitivity),
      inertia(other.inertia),
      decelerationRate(other.decelerationRate),
      draggable(other.draggable),
      scrollbar(other.scrollbar) {}

void SorvyScrollRect::RemapReferences(const Engine::CloneMap& map) { map.RemapAll(viewport, scrollbar); }

void SorvyScrollRect::Start() {
    if (scrollbar) {
        // Remembers which scrollbar was subscribed to, so OnDestroy removes the listener from that
        // one even if the scrollbar field has changed since. The listener captures this and must
        // not outlive it.
        _listenedScrollbar = scrollbar;
        _scrollbarListener = scrollbar->onValueChanged().AddListener([this](float v) { OnScrollbarValueChanged(v); });
    }
}

void SorvyScrollRect::OnDestroy() {
    if (_listenedScrollbar) _listenedScrollbar->onValueChanged().RemoveListener(_scrollbarListener);
    _listenedScrollbar.Reset();
}

void SorvyScrollRect::OnScrollbarValueChanged(float value) {
    if (!Finite(value)) return;
    // The bar's 0..1 is stretched over the indices: with a last index of 10, 0.5 gives 5. The
    // position is written directly, without UpdatePosition, so nothing is sent back to the bar.
    _curPosition = LastIndex() * value;
    if (_onScrollValueChanged) _onScrollValueChanged(_curPosition);
}

// Takes over from every other motion: auto scroll, inertia and drag all stop, and further OnDrag
// calls are ignored until a new drag begins. A position that is not finite throws before anything
// changes. The value is not clamped here.
void SorvyScrollRect::SetCurPosition(float position) {
    if (!Finite(position)) throw System::ArgumentOutOfRangeException("position", "The position must be a finite number.");
    _autoScrollState.Reset();
    _velocity = 0.0f;
    _dragging = false;
    UpdatePosition(position);
}

// With no items every index throws, as _totalCount - 1 is -1. The selection is reported before the
// position moves.
void SorvyScrollRect::JumpTo(int index) {
    if (index < 0 || index > _totalCount - 1) throw System::ArgumentOutOfRangeException("index");
    UpdateSelection(index);
    SetCurPosition(static_cast<float>(index));
}

void SorvyScrollRect::ScrollTo(float position, float duration, std::function<void()> onComplete) {
    ScrollTo(position, duration, Easing::Get(Ease::OutCubic), std::move(onComplete));
}

void SorvyScrollRect::ScrollTo(float position, float duration, Ease ease, std::function<void()> onComplete) {
    ScrollTo(position, duration, Easing::Get(ease), std::move(onComplete));
}

void SorvyScrollRect::ScrollTo(float position, float duration, const EasingFunction& easingFunction,
                               std::function<void()> onComplete) {
    if (!Finite(position)) throw System::ArgumentOutOfRangeException("position", "The position must be a finite number.");
    // Written as a negation so that a NaN duration lands here too, along with zero and negative
    // ones. The move is then immediate and onComplete runs before this returns.
    if (!(duration > 0.0f)) {
        SetCurPosition(CircularPosition(position, _totalCount));
        if (onComplete) onComplete();
        return;
    }
    // Reset must come before the fields below, since it would switch the motion off and put its
    // own curve back.
    _autoScrollState.Reset();
    _autoScrollState.enable = true;
    _autoScrollState.duration = duration;
    _autoScrollState.easingFunction = easingFunction ? easingFunction : Easing::Get(Ease::OutCubic);
    _autoScrollState.startTime = Engine::Time::unscaledTime();
    // A target relative to the present position, so in Unrestricted mode it may lie outside the
    // items: with 10 items, going from 9 to 1 moves +2 and ends at 11. The selection below wraps
    // that back to 1.
    _autoScrollState.endPosition = _curPosition + CalculateMovementAmount(_curPosition, position);
    _autoScrollState.onComplete = std::move(onComplete);
    _velocity = 0.0f;
    _scrollStartPosition = _curPosition;
    UpdateSelection(Engine::Mathf::RoundToInt(CircularPosition(_autoScrollState.endPosition, _totalCount)));
}

// A positive amount means towards higher indices, where the content moves left or up. With 10
// unrestricted items, 9 to 0 is +1 and so Up. No movement at all counts as Right or Down.
MovementDirection SorvyScrollRect::GetMovementDirection(int sourceIndex, int destIndex) const {
    float amount = CalculateMovementAmount(static_cast<float>(sourceIndex), static_cast<float>(destIndex));
    if (scrollDirection == ScrollDirection::Horizontal) return amount > 0.0f ? MovementDirection::Left : MovementDirection::Right;
    return amount > 0.0f ? MovementDirection::Up : MovementDirection::Down;
}

// Returns 0 without a viewport; OnScroll and OnDrag give up on that, which spares them the
// division and a null viewport.
float SorvyScrollRect::ViewportSize() const {
    if (!viewport) return 0.0f;
    auto rect = viewport->rect();
    return scrollDirection == ScrollDirection::Horizontal ? rect.width : rect.height;
}

float SorvyScrollRect::CalculateOffset(float position) const {
    if (movementType == MovementType::Unrestricted) return 0.0f;
    if (position < 0.0f) return -position;
    float last = LastIndex();
    if (position > last) return last - position;
    return 0.0f;
}

// Damps an overshoot so that it grows ever more slowly and stays below viewSize. With viewSize 1,
// an overshoot of 1 gives 1 - 1 / 1.55, about 0.35. The sign is kept.
float SorvyScrollRect::RubberDelta(float overStretch, float viewSize) {
    return (1.0f - 1.0f / (Engine::Mathf::Abs(overStretch) * 0.55f / viewSize + 1.0f)) * viewSize *
           Engine::Mathf::Sign(overStretch);
}

float SorvyScrollRect::CircularPosition(float position, int count) const {
    if (count < 1) return 0.0f;
    float n = static_cast<float>(count);
    if (position >= 0.0f) return std::fmod(position, n);
    // fmod keeps the sign of its first argument, so negatives are shifted by one and counted down
    // from n - 1. With 10 items, -1 gives 9 + 0 = 9 and -3 gives 9 - 2 = 7.
    if (movementType == MovementType::Unrestricted) return n - 1.0f + std::fmod(position + 1.0f, n);
    return 0.0f;
}

float SorvyScrollRect::CalculateMovementAmount(float sourcePosition, float destPosition) const {
    if (movementType != MovementType::Unrestricted)
        return Engine::Mathf::Clamp(destPosition, 0.0f, LastIndex()) - sourcePosition;
    if (_totalCount <= 0) return 0.0f;
    float n = static_cast<float>(_totalCount);
    float d = CircularPosition(destPosition, _totalCount) - CircularPosition(sourcePosition, _totalCount);
    float magnitude = Engine::Mathf::Abs(d);
    // More than half the ring is shorter the other way round: with 10 items, 1 to 9 is d = 8,
    // which becomes -(10 - 8) = -2. Exactly half keeps its direction.
    if (magnitude > n * 0.5f) return d > 0.0f ? -(n - magnitude) : n - magnitude;
    return d;
}

int SorvyScrollRect::NearestInRange(float position) const {
    return Engine::Mathf::Clamp(Engine::Mathf::RoundToInt(position), 0, static_cast<int>(LastIndex()));
}

// The order matters: inertia compares this frame's position with _prevPosition, so that is stored
// last, and _scrolling, set by the wheel, lasts until one Update has seen it. Unscaled time keeps
// scrolling alive when the time scale is 0.
void SorvyScrollRect::Update() {
    float deltaTime = Engine::Time::unscaledDeltaTime();
    CalcPosition(deltaTime);
    CalcInertia(deltaTime);
    _scrolling = false;
    _prevPosition = _curPosition;
}

void SorvyScrollRect::CalcPosition(float deltaTime) {
    float offset = CalculateOffset(_curPosition);
    if (_autoScrollState.enable) {
        if (_autoScrollState.elastic) CalcPositionAutoScrollElastic(deltaTime, offset);
        else CalcPositionAutoScroll();
        return;
    }
    // While the user moves the view, the position belongs to the input handlers.
    if (_dragging || _scrolling) return;
    if (!Approximately(offset, 0.0f) || !Approximately(_velocity, 0.0f)) CalcPositionScroll(deltaTime, offset);
}

void SorvyScrollRect::CalcPositionAutoScrollElastic(float deltaTime, float offset) {
    // The target is the edge, as position plus offset lies on it. _velocity is passed by reference
    // and carries the speed of the fling into the return.
    float p = Engine::Mathf::SmoothDamp(_curPosition, _curPosition + offset, _velocity, elasticity,
                                        Engine::Mathf::Infinity, deltaTime);
    // A speed that is not finite becomes 0, which also ends the return in this call.
    if (!Finite(_velocity)) _velocity = 0.0f;
    if (Engine::Mathf::Abs(_velocity) < 0.01f) {
        p = static_cast<float>(NearestInRange(p));
        _velocity = 0.0f;
        UpdatePosition(p);
        _autoScrollState.Complete();
        return;
    }
    UpdatePosition(p);
}

void SorvyScrollRect::CalcPositionAutoScroll() {
    float elapsed = Engine::Time::unscaledTime() - _autoScrollState.startTime;
    float alpha = Engine::Mathf::Clamp01(elapsed / Engine::Mathf::Max(_autoScrollState.duration, Engine::Mathf::Epsilon));
    float eased = _autoScrollState.easingFunction ? _autoScrollState.easingFunction(alpha) : alpha;
    // Computed from the start each frame, so rounding does not add up. From 2 to 6 in 0.5 s, after
    // 0.25 s alpha is 0.5, OutCubic gives 0.875 and p is 5.5.
    float p = _scrollStartPosition + (_autoScrollState.endPosition - _scrollStartPosition) * eased;
    // The end is written before the completion runs, so that a scroll it starts holds.
    UpdatePosition(p);
    if (Approximately(alpha, 1.0f)) _autoScrollState.Complete();
}

void SorvyScrollRect::CalcPositionScroll(float deltaTime, float offset) {
    float p = _curPosition;
    // Beyond an edge this only sets up the elastic return, which moves from the next Update on.
    // The velocity is kept for it.
    if (movementType == MovementType::Elastic && !Approximately(offset, 0.0f)) {
        _autoScrollState.Reset();
        _autoScrollState.enable = true;
        _autoScrollState.elastic = true;
        UpdateSelection(NearestInRange(_curPosition));
    } else if (inertia) {
        // A power of the frame time makes the slowing independent of the frame rate: a rate of
        // 0.25 halves the speed in half a second, in one step or many.
        _velocity *= std::pow(decelerationRate, deltaTime);
        if (!Finite(_velocity) || Engine::Mathf::Abs(_velocity) < 0.001f) _velocity = 0.0f;
        p += _velocity * deltaTime;
        // Once slow enough, the fling is handed to a timed scroll to the nearest index. ScrollTo
        // sets _velocity to 0, so the check further down returns and p does not overwrite the new
        // motion.
        if (snap.enable && Engine::Mathf::Abs(_velocity) < snap.velocityThreshold)
            ScrollTo(Engine::Mathf::Round(_curPosition), snap.duration, snap.easing);
    } else {
        _velocity = 0.0f;
    }
    if (Approximately(_velocity, 0.0f)) return;
    if (movementType == MovementType::Clamped) {
        p += CalculateOffset(p);
        // Reaching either edge ends the fling and reports the selection there; the edge position
        // itself is still written below.
        if (Approximately(p, 0.0f) || Approximately(p, LastIndex())) {
            _velocity = 0.0f;
            UpdateSelection(Engine::Mathf::RoundToInt(p));
        }
    }
    UpdatePosition(p);
}

void SorvyScrollRect::CalcInertia(float deltaTime) {
    // A frame of no time has no speed to measure.
    if (_autoScrollState.enable || !inertia || !(_dragging || _scrolling) || !(deltaTime > 0.0f)) return;
    // Blends the measured speed in, so one jerky frame counts less. At 0.02 s the weight is 0.2: a
    // move of 0.1 is 5 per second and lifts a velocity of 0 to 1. From 0.1 s on the measured speed
    // replaces the old one.
    float velocity = _velocity + (((_curPosition - _prevPosition) / deltaTime) - _velocity) *
                                     Engine::Mathf::Clamp01(10.0f * deltaTime);
    if (Finite(velocity)) _velocity = velocity;
}

void SorvyScrollRect::UpdatePosition(float position) {
    // Nothing to scroll: the position stays at the start.
    if (_totalCount < 1 || !Finite(position)) position = 0.0f;
    _curPosition = position;
    if (_onScrollValueChanged) _onScrollValueChanged(position);
    // Set without notification, or the bar would call OnScrollbarValueChanged and write the
    // position a second time. The lower limit on the divisor covers a single item, where count - 1
    // is 0.
    if (scrollbar)
        scrollbar->SetValueWithoutNotify(
            Engine::Mathf::Clamp01(position / Engine::Mathf::Max(static_cast<float>(_totalCount - 1), 0.0001f)));
}

// Passes the index on without comparing it to the last one, so listeners can get the same index
// more than once.
void SorvyScrollRect::UpdateSelection(int index) {
    if (_onSelectionChanged) _onSelectionChanged(index);
}

// A press stops the view under the finger. _hold marks a press that has not become a drag.
void SorvyScrollRect::OnPointerDown(const Engine::PointerEventData& eventData) {
    if (!draggable || eventData.button != Engine::PointerButton::Left) return;
    _hold = true;
    _velocity = 0.0f;
    _autoScrollState.Reset();
}

void SorvyScrollRect::OnPointerUp(const Engine::PointerEventData& eventData) {
    if (!draggable || eventData.button != Engine::PointerButton::Left) return;
    // A press without a drag may have stopped the view between two items, so it is snapped here.
    // After a drag OnBeginDrag has cleared _hold, and snapping is left to the inertia step.
    if (_hold && snap.enable) {
        UpdateSelection(NearestInRange(_curPosition));
        ScrollTo(Engine::Mathf::Round(_curPosition), snap.duration, snap.easing);
    }
    _hold = false;
}

void SorvyScrollRect::OnScroll(const Engine::PointerEventData& eventData) {
    if (!draggable) return;
    float viewportSize = ViewportSize();
    if (!(viewportSize > 0.0f) || !Finite(viewportSize)) return;
    // Y is flipped so that a wheel turned up moves towards the start. The larger of the two
    // components is used, and a tie goes to the scroll axis.
    Engine::Vector2 delta(eventData.scrollDelta.x, -eventData.scrollDelta.y);
    float amount;
    if (scrollDirection == ScrollDirection::Horizontal)
        amount = Engine::Mathf::Abs(delta.y) > Engine::Mathf::Abs(delta.x) ? delta.y : delta.x;
    else
        amount = Engine::Mathf::Abs(delta.x) > Engine::Mathf::Abs(delta.y) ? delta.x : delta.y;
    if (eventData.IsScrolling()) _scrolling = true;
    // The sensitivity is the number of items per viewport length: 30 of 300 with sensitivity 2
    // moves 0.2.
    float p = _curPosition + amount / viewportSize * scrollSensitivity;
    if (!Finite(p)) return;
    if (movementType == MovementType::Clamped) p += CalculateOffset(p);
    if (_autoScrollState.enable) _autoScrollState.Reset();
    UpdatePosition(p);
}

void SorvyScrollRect::OnBeginDrag(const Engine::PointerEventData& eventData) {
    if (!draggable || eventData.button != Engine::PointerButton::Left) return;
    // Cleared before the checks, so a drag that cannot start still does not count as a held press.
    _hold = false;
    Engine::Vector2 local;
    if (!viewport || !Engine::RectTransformUtility::ScreenPointToLocalPointInRectangle(
                         *viewport, eventData.position, eventData.pressEventCamera(), local) ||
        !Finite(local.x) || !Finite(local.y))
        return;
    _beginDragPointerPosition = local;
    // This field also serves as the start of a timed scroll, so the auto scroll has to be off
    // while the drag uses it.
    _scrollStartPosition = _curPosition;
    _dragging = true;
    _autoScrollState.Reset();
}

void SorvyScrollRect::OnDrag(const Engine::PointerEventData& eventData) {
    if (!draggable || eventData.button != Engine::PointerButton::Left || !_dragging) return;
    float viewportSize = ViewportSize();
    if (!(viewportSize > 0.0f) || !Finite(viewportSize)) return;
    Engine::Vector2 local;
    if (!Engine::RectTransformUtility::ScreenPointToLocalPointInRectangle(*viewport, eventData.position,
                                                                           eventData.pressEventCamera(), local))
        return;
    // Measured from where the drag began, not from the last event, so a skipped event loses
    // nothing. X is negated because dragging left goes to higher indices.
    Engine::Vector2 d = local - _beginDragPointerPosition;
    float delta = scrollDirection == ScrollDirection::Horizontal ? -d.x : d.y;
    float p = _scrollStartPosition + delta / viewportSize * scrollSensitivity;
    if (!Finite(p)) return;
    float offset = CalculateOffset(p);
    p += offset;
    // p has just been put on the edge; this lets it out again by a damped amount. With sensitivity
    // 1, a raw p of -1 gives offset 1 and ends near -0.35.
    if (movementType == MovementType::Elastic && offset != 0.0f) p -= RubberDelta(offset, scrollSensitivity);
    UpdatePosition(p);
}

void SorvyScrollRect::OnEndDrag(const Engine::PointerEventData& eventData) {
    if (!draggable || eventData.button != Engine::PointerButton::Left) return;
    // The velocity gathered during the drag stays, and the next Update carries on with it.
    _dragging = false;
}

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollRect
