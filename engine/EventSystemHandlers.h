#pragma once
// What the UI event system hands to the components under the pointer: the event data and
// the handler interfaces it looks for up the hierarchy. The event system itself lives in
// engine/EventSystem.h; views and widgets only need these.

#include "engine/Math.h"

namespace Engine {

class GameObject;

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
