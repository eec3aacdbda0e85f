#pragma once
// What the UI event system hands to the components under the pointer: the event data and
// the handler interfaces it looks for up the hierarchy. The event system itself lives in
// engine/EventSystem.h; views and widgets only need these.

#include <vector>

#include "engine/Math.h"

namespace Engine {

class GameObject;
class Camera;
class GraphicRaycaster;

// One object under a pointer, as the raycast found it. Results sort topmost first.
struct RaycastResult {
    GameObject* gameObject = nullptr;  // not owned; null for no hit
    GraphicRaycaster* module = nullptr;
    float distance = 0.0f;
    int index = 0;  // place in the frame's sorted results
    int depth = 0;  // drawing place inside its canvas: higher draws later, on top
    int sortingOrder = 0;
    Vector2 screenPosition;
    Vector3 worldPosition;

    bool isValid() const noexcept { return gameObject != nullptr; }
    void Clear() noexcept { *this = RaycastResult(); }
};

enum class PointerButton { Left = 0, Right = 1, Middle = 2 };

// One pointer's state for the event being delivered. Positions are screen pixels from the
// lower left.
struct PointerEventData {
    Vector2 position;
    Vector2 delta;
    Vector2 pressPosition;
    Vector2 scrollDelta;
    PointerButton button = PointerButton::Left;
    int pointerId = -1;
    int clickCount = 0;
    float clickTime = 0.0f;
    bool dragging = false;
    bool eligibleForClick = false;
    bool used = false;
    // The objects the event system resolved for this pointer (not owned).
    GameObject* pointerEnter = nullptr;
    GameObject* pointerPress = nullptr;
    GameObject* pointerDrag = nullptr;

    void Use() noexcept { used = true; }

    // Filled by the event system for each event it sends.
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    GameObject* rawPointerPress = nullptr;  // the object hit at the press, handler or not
    std::vector<GameObject*> hovered;       // the hover chain, entered first
    bool useDragThreshold = true;
    // Moved since the last frame / a wheel turn this frame.
    bool IsPointerMoving() const noexcept { return delta.sqrMagnitude() > 0.0f; }
    bool IsScrolling() const noexcept { return scrollDelta.sqrMagnitude() > 0.0f; }
    // The cameras of the canvases that were hit (null for overlay canvases).
    const Camera* enterEventCamera() const noexcept;
    const Camera* pressEventCamera() const noexcept;
};

// Keyboard-focus notices: the event system's selected object changed.
class ISelectHandler {
public:
    virtual ~ISelectHandler() = default;
    virtual void OnSelect() = 0;
};
class IDeselectHandler {
public:
    virtual ~IDeselectHandler() = default;
    virtual void OnDeselect() = 0;
};

// A component between a graphic and the scene root that may veto hits at a point (a canvas
// group that stops blocking raycasts, a mask). Checked only for graphics the point is inside.
class ICanvasRaycastFilter {
public:
    virtual ~ICanvasRaycastFilter() = default;
    virtual bool IsRaycastLocationValid(Vector2 screenPoint, const Camera* eventCamera) const = 0;
};

// Components derive from several of these at once; the event system finds each by cast.
#define MR_POINTER_HANDLER(Name, Method)                                  \
    class Name {                                                          \
    public:                                                               \
        virtual ~Name() = default;                                        \
        virtual void Method(const PointerEventData& eventData) = 0;       \
    };

MR_POINTER_HANDLER(IPointerEnterHandler, OnPointerEnter)
MR_POINTER_HANDLER(IPointerExitHandler, OnPointerExit)
MR_POINTER_HANDLER(IPointerDownHandler, OnPointerDown)
MR_POINTER_HANDLER(IPointerUpHandler, OnPointerUp)
MR_POINTER_HANDLER(IPointerClickHandler, OnPointerClick)
MR_POINTER_HANDLER(IPointerMoveHandler, OnPointerMove)
MR_POINTER_HANDLER(IInitializePotentialDragHandler, OnInitializePotentialDrag)
MR_POINTER_HANDLER(IBeginDragHandler, OnBeginDrag)
MR_POINTER_HANDLER(IDragHandler, OnDrag)
MR_POINTER_HANDLER(IEndDragHandler, OnEndDrag)
MR_POINTER_HANDLER(IDropHandler, OnDrop)
MR_POINTER_HANDLER(IScrollHandler, OnScroll)

#undef MR_POINTER_HANDLER

} // namespace Engine
