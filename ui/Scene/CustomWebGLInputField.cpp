/*
 * Passes text submitted from the web page to a callback, after giving the input field beside it
 * the focus again.
 */
#include "ui/Scene/CustomWebGLInputField.h"

#include "engine/GameObject.h"
#include "runtime/Exception.h"

namespace WebGLInputField {

void CustomWebGLInputField::Awake() {
    _inputField = GetComponent<Engine::InputField>();
    if (!_inputField) {
        // Removal is requested before the throw, since nothing after it would run.
        Engine::Object::Destroy(Engine::Ref<Engine::Object>(this));
        throw System::Exception("Input field is null");
    }
}

void CustomWebGLInputField::OnWebGLEnterDown(bool isShift, const std::string& text) {
    (void)isShift;
    SendText(text);
}

void CustomWebGLInputField::SendText(const std::string& text) {
    // The field keeps the focus for the next line.
    if (_inputField) _inputField->ActivateInputField();
    // Empty text still refocuses the field but never reaches the callback.
    if (text.empty()) return;
    if (onSendText) onSendText(text);
}

} // namespace WebGLInputField
