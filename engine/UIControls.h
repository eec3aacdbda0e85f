#pragma once
// The UI's stock controls over Selectable: a button that clicks, a scrollbar that holds a
// value in 0..1, and a single-line text field with the keyboard focus. Nothing is drawn;
// the event system (or a test) drives them with pointer events.

#include <functional>
#include <string>
#include <utility>

#include "engine/Selectable.h"
#include "engine/UIEvents.h"

namespace Engine::UI {

class ButtonClickedEvent : public Events::UnityEvent<> {};

class Button : public Selectable, public IPointerClickHandler {
public:
    Button() = default;
    Button(const Button&) = default;

    ButtonClickedEvent& onClick() noexcept { return _onClick; }
    // A left click of an active, interactable button raises onClick.
    void OnPointerClick(const PointerEventData& eventData) override;

protected:
    // Raises onClick when active and interactable.
    void Press();

private:
    ButtonClickedEvent _onClick;
};

class Scrollbar : public Selectable {
public:
    enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };
    class ScrollEvent : public Events::UnityEvent<float> {};

    Scrollbar() = default;
    Scrollbar(const Scrollbar&) = default;

    Direction direction = Direction::LeftToRight;

    // In 0..1; with numberOfSteps above 1, on the nearest step.
    float value() const;
    // Clamped to 0..1; onValueChanged hears it when the value changed. A value that is not
    // a number changes nothing.
    void SetValue(float value) { Set(value, true); }
    void SetValueWithoutNotify(float value) { Set(value, false); }
    // The handle's share of the bar, clamped to 0..1.
    float size() const noexcept { return _size; }
    void SetSize(float value);
    // 0 or 1: continuous; n > 1: n positions from 0 to 1. Negative counts as 0.
    int numberOfSteps() const noexcept { return _numberOfSteps; }
    void SetNumberOfSteps(int value);
    ScrollEvent& onValueChanged() noexcept { return _onValueChanged; }

private:
    void Set(float input, bool sendCallback);
    float _value = 0.0f;
    float _size = 0.2f;
    int _numberOfSteps = 0;
    ScrollEvent _onValueChanged;
};

class InputField : public Selectable, public IPointerClickHandler {
public:
    class OnChangeEvent : public Events::UnityEvent<const std::string&> {};
    class SubmitEvent : public Events::UnityEvent<const std::string&> {};

    InputField() = default;
    InputField(const InputField&) = default;

    const std::string& text() const noexcept { return _text; }
    // onValueChanged hears a text that differs.
    void SetText(std::string value);
    void SetTextWithoutNotify(std::string value) { _text = std::move(value); }
    bool readOnly = false;

    bool isFocused() const noexcept { return _focused; }
    // Gives it the focus (again); counted so callers can see each request. Refused while the
    // field is not active or not interactable.
    void ActivateInputField();
    // Drops the focus; onEndEdit hears the text when it had it.
    void DeactivateInputField();
    int activationCount() const noexcept { return _activations; }

    OnChangeEvent& onValueChanged() noexcept { return _onValueChanged; }
    SubmitEvent& onEndEdit() noexcept { return _onEndEdit; }

    // A left click focuses it.
    void OnPointerClick(const PointerEventData& eventData) override;
    void OnDeselect() override;

protected:
    void OnDisable() override;

private:
    std::string _text;
    bool _focused = false;
    int _activations = 0;
    OnChangeEvent _onValueChanged;
    SubmitEvent _onEndEdit;
};

} // namespace Engine::UI
