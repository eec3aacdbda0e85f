/*
 * Turns the pointer and selection flags of a UI control into one state by a fixed priority and
 * stores what the chosen transition would show. The event handlers set a flag and go through
 * EvaluateAndTransitionToSelectionState; enabling, disabling and SetInteractable call
 * DoStateTransition themselves. Enabled controls share one process-wide list of raw pointers.
 * Button and InputField check IsActive and IsInteractable before they act, while Scrollbar and
 * InputField raise their change callbacks only when the visible value differs.
 */
#include "engine/Selectable.h"

#include <algorithm>
#include <cmath>

#include "engine/CanvasGroup.h"
#include "engine/EventSystem.h"
#include "engine/GameObject.h"
#include "engine/UIControls.h"

namespace Engine::UI {

namespace {
std::vector<Selectable*>& Listed() {
    // Never deleted, so a control destroyed during exit can still take itself off the list.
    static auto* all = new std::vector<Selectable*>();
    return *all;
}
// Alpha is scaled along with the colour and no clamp is applied here: 0.7843137 with k = 1.5 gives
// about 1.176.
Color Times(Color c, float k) { return Color(c.r * k, c.g * k, c.b * k, c.a * k); }
} // namespace

// Copies the settings only. The pointer and selection flags, _listed and the last shown tint,
// sprite and trigger start at their defaults; a copied _listed of true would make OnEnable leave
// the new control out of the list.
Selectable::Selectable(const Selectable& other)
    : MonoBehaviour(other),
      IPointerDownHandler(other),
      IPointerUpHandler(other),
      IPointerEnterHandler(other),
      IPointerExitHandler(other),
      ISelectHandler(other),
      IDeselectHandler(other),
      transition(other.transition),
      colors(other.colors),
      spriteState(other.spriteState),
      animationTriggers(other.animationTriggers),
      targetGraphic(other.targetGraphic),
      _interactable(other._interactable) {}

Selectable::~Selectable() {
    // Covers a control destroyed while still listed, which would otherwise leave a dangling
    // pointer behind.
    if (_listed) std::erase(Listed(), this);
}

const std::vector<Selectable*>& Selectable::allSelectablesArray() { return Listed(); }

void Selectable::Awake() {
    if (!targetGraphic) targetGraphic = GetComponent<Graphic>();
}

void Selectable::OnEnable() {
    if (!_listed) {
        Listed().push_back(this);
        _listed = true;
    }
    auto* system = EventSystem::current();
    // OnDisable cleared this flag, and the selection may have moved since, so it is read afresh
    // from the event system.
    _hasSelection = system && system->currentSelectedGameObject() == gameObjectPtr();
    _isPointerDown = false;
    DoStateTransition(currentSelectionState(), true);
}

void Selectable::OnDisable() {
    if (_listed) {
        std::erase(Listed(), this);
        _listed = false;
    }
    // Shows Normal directly instead of asking currentSelectionState, so even a control that is not
    // interactable leaves its Disabled look here.
    InstantClearState();
}

void Selectable::RemapReferences(const CloneMap& map) {
    map.RemapAll(targetGraphic, spriteState.highlightedSprite, spriteState.pressedSprite, spriteState.selectedSprite,
                 spriteState.disabledSprite);
}

bool Selectable::IsInteractable() const { return _interactable && CanvasGroup::AllowsInteraction(gameObjectPtr()); }

void Selectable::SetInteractable(bool value) {
    if (_interactable == value) return;
    _interactable = value;
    // _interactable is already false at this point, so an OnDeselect set off by the call below
    // clears its flag without showing a state; the transition at the end then shows Disabled once.
    if (!value) {
        auto* system = EventSystem::current();
        if (system && system->currentSelectedGameObject() == gameObjectPtr()) system->SetSelectedGameObject(nullptr);
    }
    // An inactive control shows nothing now; OnEnable works the state out later.
    if (IsActive()) DoStateTransition(currentSelectionState(), false);
}

// The order of the tests is the priority. A control that is selected with the pointer still over
// it reads Selected, not Highlighted, and a held button hides both.
SelectionState Selectable::currentSelectionState() const {
    if (!IsInteractable()) return SelectionState::Disabled;
    if (_isPointerDown) return SelectionState::Pressed;
    if (_hasSelection) return SelectionState::Selected;
    if (_isPointerInside) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Selectable::Select() {
    auto* system = EventSystem::current();
    // Does not start a selection change from inside one that is still running.
    if (!system || system->alreadySelecting()) return;
    system->SetSelectedGameObject(gameObjectPtr());
}

void Selectable::EvaluateAndTransitionToSelectionState() {
    // The handlers have stored their flag by now, so a change made while the control is not
    // interactable is not lost: the next evaluation that passes this test takes it into account.
    if (!IsActive() || !IsInteractable()) return;
    DoStateTransition(currentSelectionState(), false);
}

void Selectable::InstantClearState() {
    _isPointerInside = false;
    _isPointerDown = false;
    _hasSelection = false;
    DoStateTransition(SelectionState::Normal, true);
}

void Selectable::DoStateTransition(SelectionState state, bool instant) {
    (void)instant;  // fades end at once: nothing is drawn
    // Only the field of the chosen transition is written; the other two keep what they last held.
    switch (transition) {
    case Transition::ColorTint: {
        Color c = colors.normalColor;
        switch (state) {
        case SelectionState::Highlighted: c = colors.highlightedColor; break;
        case SelectionState::Pressed: c = colors.pressedColor; break;
        case SelectionState::Selected: c = colors.selectedColor; break;
        case SelectionState::Disabled: c = colors.disabledColor; break;
        case SelectionState::Normal: break;
        }
        _tint = Times(c, colors.colorMultiplier);
        break;
    }
    case Transition::SpriteSwap:
        switch (state) {
        case SelectionState::Highlighted: _overrideSprite = spriteState.highlightedSprite; break;
        case SelectionState::Pressed: _overrideSprite = spriteState.pressedSprite; break;
        case SelectionState::Selected: _overrideSprite = spriteState.selectedSprite; break;
        case SelectionState::Disabled: _overrideSprite = spriteState.disabledSprite; break;
        case SelectionState::Normal: _overrideSprite = nullptr; break;
        }
        break;
    case Transition::Animation:
        switch (state) {
        case SelectionState::Normal: _lastTrigger = animationTriggers.normalTrigger; break;
        case SelectionState::Highlighted: _lastTrigger = animationTriggers.highlightedTrigger; break;
        case SelectionState::Pressed: _lastTrigger = animationTriggers.pressedTrigger; break;
        case SelectionState::Selected: _lastTrigger = animationTriggers.selectedTrigger; break;
        case SelectionState::Disabled: _lastTrigger = animationTriggers.disabledTrigger; break;
        }
        break;
    case Transition::None: break;
    }
}

void Selectable::OnPointerDown(const PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left) return;
    // Selecting comes first, so the evaluation below has the last word and ends in Pressed, which
    // outranks Selected. The flag is set even when the control is not interactable.
    if (IsInteractable()) Select();
    _isPointerDown = true;
    EvaluateAndTransitionToSelectionState();
}

void Selectable::OnPointerUp(const PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left) return;
    _isPointerDown = false;
    EvaluateAndTransitionToSelectionState();
}

void Selectable::OnPointerEnter(const PointerEventData& eventData) {
    (void)eventData;
    _isPointerInside = true;
    EvaluateAndTransitionToSelectionState();
}

void Selectable::OnPointerExit(const PointerEventData& eventData) {
    (void)eventData;
    _isPointerInside = false;
    EvaluateAndTransitionToSelectionState();
}

void Selectable::OnSelect() {
    _hasSelection = true;
    EvaluateAndTransitionToSelectionState();
}

void Selectable::OnDeselect() {
    _hasSelection = false;
    EvaluateAndTransitionToSelectionState();
}

// Button.

void Button::OnPointerClick(const PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left) return;
    Press();
}

void Button::Press() {
    if (!IsActive() || !IsInteractable()) return;
    _onClick.Invoke();
}

// Scrollbar.

float Scrollbar::value() const {
    float v = _value;
    // The range is cut into steps - 1 equal parts: with 5 steps the stops are 0, 0.25, 0.5, 0.75
    // and 1, so a raw 0.6 becomes 2.4, rounds to 2 and reads 0.5. With 0 or 1 steps the raw value
    // is returned; the division would fail for 1.
    if (_numberOfSteps > 1) {
        float steps = static_cast<float>(_numberOfSteps - 1);
        v = std::nearbyint(v * steps) / steps;
    }
    return v;
}

void Scrollbar::Set(float input, bool sendCallback) {
    // std::clamp would let NaN through, and it would then stay in _value.
    if (std::isnan(input)) return;
    float before = value();
    _value = std::clamp(input, 0.0f, 1.0f);
    // Compares the snapped values: with 5 steps, going from 0.5 to 0.6 stores 0.6 but calls
    // nobody, since both read 0.5.
    if (value() == before) return;
    if (sendCallback) _onValueChanged.Invoke(value());
}

void Scrollbar::SetSize(float value) {
    if (std::isnan(value)) return;
    _size = std::clamp(value, 0.0f, 1.0f);
}

void Scrollbar::SetNumberOfSteps(int value) {
    // The raw value stays as it is, yet the snapped one may move: a raw 0.6 reads 0.5 once 5 steps
    // are set, and listeners are told.
    float before = this->value();
    _numberOfSteps = std::max(0, value);
    if (this->value() != before) _onValueChanged.Invoke(this->value());
}

// InputField.

void InputField::SetText(std::string value) {
    // Also ends the recursion when a listener sets the same text again, since _text is stored
    // before the callback runs.
    if (value == _text) return;
    _text = std::move(value);
    _onValueChanged.Invoke(_text);
}

void InputField::ActivateInputField() {
    if (!IsActive() || !IsInteractable()) return;
    _focused = true;
    // Counts each accepted call, even when the field already had the focus.
    ++_activations;
}

void InputField::DeactivateInputField() {
    if (!_focused) return;
    // Cleared before the callback, so a listener that deactivates the field again returns at the
    // test above, and a deselect followed by a disable reports one end of edit.
    _focused = false;
    _onEndEdit.Invoke(_text);
}

void InputField::OnPointerClick(const PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left) return;
    ActivateInputField();
}

void InputField::OnDeselect() {
    DeactivateInputField();
    Selectable::OnDeselect();
}

void InputField::OnDisable() {
    // The edit ends first, so its listeners run while the control is still listed and its flags
    // are not yet cleared.
    DeactivateInputField();
    Selectable::OnDisable();
}

} // namespace Engine::UI
