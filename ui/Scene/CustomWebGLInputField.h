#pragma once
// A text field of the web build that sends its text when Enter is pressed.

#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Effects.h"

namespace WebGLInputField {

class CustomWebGLInputField : public Engine::MonoBehaviour {
public:
    CustomWebGLInputField() = default;
    CustomWebGLInputField(const CustomWebGLInputField& other) : MonoBehaviour(other) {}

    // Registered again after each enable: a disable drops it.
    std::function<void(const std::string&)> onSendText;

    // The page's Enter hook; the shift flag is not used.
    void OnWebGLEnterDown(bool isShift, const std::string& text);
    const Engine::Ref<Engine::InputField>& InputField() const noexcept { return _inputField; }

protected:
    // Fails with "Input field is null" (and removes itself) without a text field beside it.
    void Awake() override;
    void OnDisable() override { onSendText = nullptr; }

private:
    void SendText(const std::string& text);
    Engine::Ref<Engine::InputField> _inputField;
};

} // namespace WebGLInputField
