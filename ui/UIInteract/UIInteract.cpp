/*
 * Turns pointer events and frame time into click, double click, long press and drag events, and
 * sends the button's selection state to a StateController. A press starts a timer that Update
 * advances until release, exit or the long press ends it. The draggable class builds on this: a
 * press clears its moved flag, a drag past the threshold sets it, and the click handler reads it
 * to tell a tap from a drag.
 */
#include "ui/UIInteract/UIInteract.h"

#include <algorithm>
#include <cmath>

#include "core/Log/CommonLog.h"
#include "engine/Camera.h"
#include "engine/Time.h"
#include "runtime/Format.h"

namespace Lurn::UIInteract {

using Engine::PointerEventData;
using Engine::UI::SelectionState;

namespace {
// Selectable's transition is protected; a nested control is shown through this door, as the
// button passes its own state on to the controls its recorders mark.
struct TransitionDoor : Engine::UI::Selectable {
    // Naming the member through TransitionDoor satisfies the protected access rule, while the
    // pointer itself belongs to Selectable and so fits any control. The call stays virtual: a
    // nested UIInteract runs its own override.
    static void Show(Engine::UI::Selectable& control, SelectionState state, bool instant) {
        (control.*(&TransitionDoor::DoStateTransition))(state, instant);
    }
};
} // namespace

const std::vector<std::string>& UIInteract::StateNameList() {
    // Allocated once and never freed, so the list outlives static destruction.
    static const auto* names = new std::vector<std::string>{"Normal", "Highlighted", "Pressed", "Selected", "Disabled"};
    return *names;
}

void UIInteract::Awake() {
    Button::Awake();
    Initialise();
}

void UIInteract::Initialise() {
    if (_init) return;
    // Set before the lookup, so a missing controller is reported once and not searched for again.
    _init = true;
    _stateController = GetComponent<StateControl::StateController>();
    if (!_stateController) {
        ModuleRuntime::Log::CommonLog::Error(System::String::Format("{0} state controller is null", ToString()));
        return;
    }
    _stateController->stateNameList = StateNameList();
}

void UIInteract::DoStateTransition(SelectionState state, bool instant) {
    auto* go = gameObjectPtr();
    if (!go || !go->activeInHierarchy()) return;
    // A transition may arrive before Awake has run; the flag makes the second call return at once.
    Initialise();
    // Without a controller there is nothing to show (the error was logged once).
    if (!_stateController) return;
    // The enum value doubles as an index into StateNameList, so both must keep the same order:
    // Pressed is 2 in each. The index is set first because Refresh takes no argument.
    _stateController->currentStateIndex = static_cast<int>(state);
    _stateController->Refresh();
    const auto recorders = _stateController->stateNodeRecorderList;
    for (const auto& recorder : recorders) {
        if (!recorder || !recorder.As<StateControl::StateRecorderSelectable>()) continue;
        auto control = recorder->GetComponent<Engine::UI::Selectable>();
        // A recorder may sit on this button's own object; without the check the transition would
        // call itself without end.
        if (control && control.Get() != this) TransitionDoor::Show(*control, state, instant);
    }
}

void UIInteract::To(std::string_view state, bool instant) {
    const auto& names = StateNameList();
    auto it = std::find(names.begin(), names.end(), state);
    if (it == names.end()) return;
    const int index = static_cast<int>(it - names.begin());
    if (!_stateController || _stateController->currentStateIndex == index) return;
    DoStateTransition(static_cast<SelectionState>(index), instant);
}

std::string UIInteract::CurrentState() const {
    if (!_stateController) return "Unknown";
    // Gives the number, not the name: "2" while Pressed is shown.
    return std::to_string(_stateController->currentStateIndex);
}

void UIInteract::OnPointerDown(const PointerEventData& eventData) {
    Button::OnPointerDown(eventData);
    _isPressing = true;
    _pressTimer = 0.0f;
    onPointerDown.Invoke();
}

void UIInteract::OnPointerUp(const PointerEventData& eventData) {
    Button::OnPointerUp(eventData);
    _isPressing = false;
    onPointerUp.Invoke();
}

void UIInteract::OnPointerEnter(const PointerEventData& eventData) {
    Button::OnPointerEnter(eventData);
    onPointerEnter.Invoke();
}

void UIInteract::OnPointerExit(const PointerEventData& eventData) {
    // Leaving cancels the long press; coming back does not resume it, only a new press does.
    _isPressing = false;
    onPointerExit.Invoke();
    Button::OnPointerExit(eventData);
}

void UIInteract::Update() {
    if (!_isPressing) return;
    _pressTimer += Engine::Time::deltaTime();
    if (_pressTimer >= longPressTime) {
        // Cleared before the event, so a held press fires it once. At 0.125 s a frame and the
        // default 0.4 s, that is the fourth frame (0.5).
        _isPressing = false;
        onLongPress.Invoke();
    }
}

void UIInteract::OnPointerClick(const PointerEventData& eventData) {
    const float now = Engine::Time::time();
    // With the default 0.3 s, clicks at 1.0 and 1.2 make a double click. NoClick makes the
    // difference infinite, so a first click fails the test.
    if (enableDoubleClick && now - _lastClickTime <= doubleClickThreshold) {
        onDoubleClick.Invoke();
        // Forgotten, so a third click starts afresh.
        _lastClickTime = NoClick;
        return;
    }
    _lastClickTime = now;
    if (eventData.button == Engine::PointerButton::Right) {
        // This path skips Button's click handler, so it tests active and interactable itself.
        if (IsActive() && IsInteractable()) onRightClick.Invoke();
        return;
    }
    Button::OnPointerClick(eventData);
}

} // namespace Lurn::UIInteract

namespace ProjectRuntime::UI {

using Engine::PointerEventData;

namespace {
bool Finite(Engine::Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
// No std::clamp: an area narrower than nothing must not be undefined.
float ClampTo(float v, float lo, float hi) { return std::max(lo, std::min(hi, v)); }
} // namespace

void DraggableUIInteract::Awake() {
    UIInteract::Awake();
    rectTransform = GetComponent<Engine::RectTransform>();
    canvas = GetComponentInParent<Engine::Canvas>();
    // Taken once here; ResetToOriginalPosition returns to this point.
    if (rectTransform) originalPosition = rectTransform->anchoredPosition();
}

Engine::Vector2 DraggableUIInteract::CurrentPosition() const {
    return rectTransform ? rectTransform->anchoredPosition() : Engine::Vector2();
}

void DraggableUIInteract::ResetToOriginalPosition() {
    if (rectTransform) rectTransform->SetAnchoredPosition(originalPosition);
}

void DraggableUIInteract::OnPointerDown(const PointerEventData& eventData) {
    // A new press starts without the last drag's movement, so a plain tap clicks.
    hasMoved = false;
    UIInteract::OnPointerDown(eventData);
}

void DraggableUIInteract::OnBeginDrag(const PointerEventData& eventData) {
    (void)eventData;
    if (!enableDrag) return;
    // isDragging means a drag has begun; hasMoved means it has also passed the threshold.
    isDragging = true;
    hasMoved = false;
    onDragBegin.Invoke();
}

void DraggableUIInteract::OnDrag(const PointerEventData& eventData) {
    if (!enableDrag || !isDragging || !rectTransform) return;
    if (!Finite(eventData.position) || !Finite(eventData.pressPosition)) return;
    if (!hasMoved) {
        // With the default 10, a distance of 6 is ignored and 10 starts the move. Once hasMoved is
        // set, the test is skipped, so dragging back near the press still moves the rectangle.
        if (Engine::Vector2::Distance(eventData.pressPosition, eventData.position) < dragThreshold) return;
        hasMoved = true;
    }
    Engine::Vector2 position;
    if (canvas && canvas->renderMode == Engine::Canvas::RenderMode::ScreenSpaceOverlay) {
        if (!Finite(eventData.delta)) return;
        // Overlay mode adds each event's delta; the other modes convert the pointer's screen
        // position into the parent's rectangle.
        position = rectTransform->anchoredPosition() + eventData.delta;
    } else {
        auto parent = rectTransform->parent();
        auto parentRect = parent ? parent.As<Engine::RectTransform>() : Engine::Ref<Engine::RectTransform>();
        if (!parentRect) return;
        if (!Engine::RectTransformUtility::ScreenPointToLocalPointInRectangle(*parentRect, eventData.position,
                                                                              eventData.pressEventCamera(), position))
            return;
    }
    if (limitDragArea && dragArea) {
        const Engine::Rect area = dragArea->rect();
        const Engine::Rect own = rectTransform->rect();
        const float halfW = own.width / 2.0f, halfH = own.height / 2.0f;
        position.x = ClampTo(position.x, area.xMin() - halfW, area.xMax() + halfW);
        position.y = ClampTo(position.y, area.yMin() - halfH, area.yMax() + halfH);
    }
    // Tested again because the conversion and the area bring in new numbers; a bad one leaves the
    // rectangle where it was.
    if (!Finite(position)) return;
    rectTransform->SetAnchoredPosition(position);
    onDrag.Invoke();
}

void DraggableUIInteract::OnEndDrag(const PointerEventData& eventData) {
    (void)eventData;
    if (!enableDrag || !isDragging) return;
    // hasMoved stays set, so a click arriving after the drag's end is still dropped.
    isDragging = false;
    onDragEnd.Invoke();
}

void DraggableUIInteract::OnPointerClick(const PointerEventData& eventData) {
    // Returning before the base also keeps this click out of the double-click timing.
    if (hasMoved) return;
    UIInteract::OnPointerClick(eventData);
}

} // namespace ProjectRuntime::UI
