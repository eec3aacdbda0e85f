#pragma once
// A button with more events than a plain click: right click, double click, long press,
// pointer down, up, enter and exit. Its look goes to the StateController on its object (and
// from there to nested controls marked by a StateRecorderSelectable), never to the button's
// own colour or sprite transitions.

#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Canvas.h"
#include "engine/RectTransform.h"
#include "engine/UIControls.h"
#include "engine/UIEvents.h"
#include "ui/StateControl/StateController.h"

namespace Lurn::UIInteract {

class UIInteract : public Engine::UI::Button {
public:
    // The five selection states' names, in index order.
    static const std::vector<std::string>& StateNameList();

    Engine::Events::UnityEvent<> onRightClick;
    Engine::Events::UnityEvent<> onDoubleClick;
    Engine::Events::UnityEvent<> onLongPress;
    Engine::Events::UnityEvent<> onPointerDown;
    Engine::Events::UnityEvent<> onPointerUp;
    Engine::Events::UnityEvent<> onPointerEnter;
    Engine::Events::UnityEvent<> onPointerExit;

    float longPressTime = 0.4f;        // seconds of scaled frame time
    float doubleClickThreshold = 0.3f;  // seconds of the scaled clock
    bool enableDoubleClick = false;

    void ToNormal(bool instant) { To("Normal", instant); }
    void ToHighlighted(bool instant) { To("Highlighted", instant); }
    void ToPressed(bool instant) { To("Pressed", instant); }
    void ToSelected(bool instant) { To("Selected", instant); }
    void ToDisabled(bool instant) { To("Disabled", instant); }
    // A state name of StateNameList; shows it unless the controller already does. An unknown
    // name changes nothing.
    void To(std::string_view state, bool instant);

    // The controller's state index as text, or "Unknown" without a controller.
    std::string CurrentState() const;
    bool IsPressing() const noexcept { return _isPressing; }
    float PressTimer() const noexcept { return _pressTimer; }

    void OnPointerDown(const Engine::PointerEventData& eventData) override;
    void OnPointerUp(const Engine::PointerEventData& eventData) override;
    void OnPointerEnter(const Engine::PointerEventData& eventData) override;
    void OnPointerExit(const Engine::PointerEventData& eventData) override;
    void OnPointerClick(const Engine::PointerEventData& eventData) override;

protected:
    void Awake() override;
    void Update() override;
    void DoStateTransition(Engine::UI::SelectionState state, bool instant) override;
    void RemapReferences(const Engine::CloneMap& map) override {
        Button::RemapReferences(map);
        map.RemapAll(_stateController);
    }

private:
    void Initialise();

    // No click yet: the first click never completes a double click.
    static constexpr float NoClick = -std::numeric_limits<float>::infinity();
    float _lastClickTime = NoClick;
    bool _isPressing = false;
    float _pressTimer = 0.0f;
    Engine::Ref<StateControl::StateController> _stateController;
    bool _init = false;
};

} // namespace Lurn::UIInteract

namespace ProjectRuntime::UI {

// A UIInteract whose rectangle follows drags once the pointer has gone dragThreshold pixels
// from its press, optionally kept inside an area. The click that ends a drag that moved it is
// dropped.
class DraggableUIInteract : public Lurn::UIInteract::UIInteract,
                            public Engine::IBeginDragHandler,
                            public Engine::IDragHandler,
                            public Engine::IEndDragHandler {
public:
    bool enableDrag = true;
    float dragThreshold = 10.0f;  // screen pixels from the press position
    bool limitDragArea = false;
    Engine::Ref<Engine::RectTransform> dragArea;

    Engine::Events::UnityEvent<> onDragBegin;
    Engine::Events::UnityEvent<> onDrag;
    Engine::Events::UnityEvent<> onDragEnd;

    void ResetToOriginalPosition();
    bool IsDragging() const noexcept { return isDragging; }
    bool HasMoved() const noexcept { return hasMoved; }
    Engine::Vector2 OriginalPosition() const noexcept { return originalPosition; }
    Engine::Vector2 CurrentPosition() const;

    void OnBeginDrag(const Engine::PointerEventData& eventData) override;
    void OnDrag(const Engine::PointerEventData& eventData) override;
    void OnEndDrag(const Engine::PointerEventData& eventData) override;
    void OnPointerDown(const Engine::PointerEventData& eventData) override;
    void OnPointerClick(const Engine::PointerEventData& eventData) override;

protected:
    void Awake() override;
    void RemapReferences(const Engine::CloneMap& map) override {
        UIInteract::RemapReferences(map);
        map.RemapAll(dragArea, rectTransform, canvas);
    }

    Engine::Ref<Engine::RectTransform> rectTransform;
    Engine::Ref<Engine::Canvas> canvas;
    Engine::Vector2 originalPosition;
    bool isDragging = false;
    bool hasMoved = false;
};

} // namespace ProjectRuntime::UI
