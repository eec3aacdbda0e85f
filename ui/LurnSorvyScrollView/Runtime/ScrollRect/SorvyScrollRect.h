#pragma once
// A scroll rect that turns drags, wheel turns and scripted requests into one position
// measured in items (0 puts item 0 at the focus), with inertia, elastic or hard ends (or
// endless wrapping), snapping and eased scrolls. It moves no transforms: views listen to
// its position and place their cells.

#include <functional>

#include "engine/Component.h"
#include "engine/EventSystemHandlers.h"
#include "engine/RectTransform.h"
#include "engine/UIControls.h"
#include "ui/LurnSorvyScrollView/Runtime/ScrollRect/Easing.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollRect {

enum class ScrollDirection { Vertical = 0, Horizontal = 1 };
enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
enum class MovementDirection { Left = 0, Right = 1, Up = 2, Down = 3 };

struct Snap {
    bool enable = true;
    float velocityThreshold = 0.5f;  // items per second
    float duration = 0.3f;           // seconds
    Ease easing = Ease::InOutCubic;
};

class SorvyScrollRect : public Engine::MonoBehaviour,
                        public Engine::IPointerDownHandler,
                        public Engine::IPointerUpHandler,
                        public Engine::IScrollHandler,
                        public Engine::IBeginDragHandler,
                        public Engine::IDragHandler,
                        public Engine::IEndDragHandler {
public:
    // The scroll running now: eased towards endPosition, or the elastic return.
    struct AutoScrollState {
        bool enable = false;
        bool elastic = false;
        float duration = 0.0f;
        EasingFunction easingFunction;
        float startTime = 0.0f;  // unscaled seconds
        float endPosition = 0.0f;
        std::function<void()> onComplete;

        AutoScrollState() { Reset(); }
        // Keeps endPosition and onComplete.
        void Reset();
        void Complete();
    };

    SorvyScrollRect() = default;
    SorvyScrollRect(const SorvyScrollRect& other);

    Snap snap;
    Engine::Ref<Engine::RectTransform> viewport;
    ScrollDirection scrollDirection = ScrollDirection::Vertical;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;         // smoothing time of the elastic return, seconds
    float scrollSensitivity = 2.0f;  // items per viewport length of drag or wheel
    bool inertia = true;
    float decelerationRate = 0.03f;  // share of the velocity left after one second
    bool draggable = true;
    Engine::Ref<Engine::UI::Scrollbar> scrollbar;

    float CurPosition() const noexcept { return _curPosition; }
    // Stops any scroll and moves there at once. A position that is not finite throws.
    void SetCurPosition(float position);

    void OnValueChanged(std::function<void(float)> listener) { _onScrollValueChanged = std::move(listener); }
    void OnSelectionChanged(std::function<void(int)> listener) { _onSelectionChanged = std::move(listener); }
    void SetTotalCount(int count) noexcept { _totalCount = count; }
    int TotalCount() const noexcept { return _totalCount; }

    // ArgumentOutOfRangeException naming "index" outside 0 .. count - 1.
    void JumpTo(int index);
    // Eased scrolls towards `position`; a duration of 0 or less jumps (wrapped into range).
    void ScrollTo(float position, float duration, std::function<void()> onComplete = {});
    void ScrollTo(float position, float duration, Ease ease, std::function<void()> onComplete = {});
    void ScrollTo(float position, float duration, const EasingFunction& easingFunction,
                  std::function<void()> onComplete);
    MovementDirection GetMovementDirection(int sourceIndex, int destIndex) const;

    // The viewport's length along the scroll axis; 0 without a viewport.
    float ViewportSize() const;
    float Velocity() const noexcept { return _velocity; }
    bool IsDragging() const noexcept { return _dragging; }
    const AutoScrollState& autoScrollState() const noexcept { return _autoScrollState; }

    // The steps a frame takes, for code that drives the rect itself.
    float CalculateOffset(float position) const;
    static float RubberDelta(float overStretch, float viewSize);
    float CircularPosition(float position, int count) const;
    float CalculateMovementAmount(float sourcePosition, float destPosition) const;

    void OnPointerDown(const Engine::PointerEventData& eventData) override;
    void OnPointerUp(const Engine::PointerEventData& eventData) override;
    void OnScroll(const Engine::PointerEventData& eventData) override;
    void OnBeginDrag(const Engine::PointerEventData& eventData) override;
    void OnDrag(const Engine::PointerEventData& eventData) override;
    void OnEndDrag(const Engine::PointerEventData& eventData) override;

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void RemapReferences(const Engine::CloneMap& map) override;

private:
    void CalcPosition(float deltaTime);
    void CalcPositionAutoScrollElastic(float deltaTime, float offset);
    void CalcPositionAutoScroll();
    void CalcPositionScroll(float deltaTime, float offset);
    void CalcInertia(float deltaTime);
    void UpdatePosition(float position);
    void UpdateSelection(int index);
    void OnScrollbarValueChanged(float value);
    // The last index of the range; 0 with fewer than one item.
    float LastIndex() const noexcept { return _totalCount > 1 ? static_cast<float>(_totalCount - 1) : 0.0f; }
    int NearestInRange(float position) const;

    std::function<void(float)> _onScrollValueChanged;
    std::function<void(int)> _onSelectionChanged;
    AutoScrollState _autoScrollState;
    Engine::Vector2 _beginDragPointerPosition;
    float _scrollStartPosition = 0.0f;
    float _prevPosition = 0.0f;
    float _curPosition = 0.0f;
    int _totalCount = 0;
    bool _hold = false;
    bool _scrolling = false;
    bool _dragging = false;
    float _velocity = 0.0f;
    Engine::Ref<Engine::UI::Scrollbar> _listenedScrollbar;
    Engine::Events::ListenerHandle _scrollbarListener{};
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollRect
