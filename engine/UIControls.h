#pragma once
// Data-only UI controls: there is no pointer input or drawing behind them. A button keeps
// its click listeners (a host or a test clicks it); an input field keeps its text.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Component.h"

namespace Engine::UI {

class ButtonClickedEvent {
public:
    void AddListener(std::function<void()> call) {
        if (call) _listeners.push_back(std::move(call));
    }
    void RemoveAllListeners() { _listeners.clear(); }
    int listenerCount() const noexcept { return static_cast<int>(_listeners.size()); }
    // Over a copy: a listener may add or remove listeners.
    void Invoke() const {
        auto listeners = _listeners;
        for (auto& call : listeners) call();
    }

private:
    std::vector<std::function<void()>> _listeners;
};

class Button : public MonoBehaviour {
public:
    Button() = default;
    Button(const Button&) = default;
    ButtonClickedEvent& onClick() noexcept { return _onClick; }

private:
    ButtonClickedEvent _onClick;
};

class InputField : public MonoBehaviour {
public:
    InputField() = default;
    InputField(const InputField&) = default;
    const std::string& text() const noexcept { return _text; }
    void SetText(std::string value) { _text = std::move(value); }

private:
    std::string _text;
};

} // namespace Engine::UI
