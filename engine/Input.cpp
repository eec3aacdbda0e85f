#include "engine/Input.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "runtime/Exception.h"

namespace Engine {
namespace {

struct State {
    std::mutex mutex;
    Vector3 mouse;
    std::array<bool, Input::MouseButtonCount> held{};
    std::array<bool, Input::MouseButtonCount> down{};
    std::array<bool, Input::MouseButtonCount> up{};
    std::vector<Touch> touches;
};

State& S() {
    static auto* state = new State;
    return *state;
}

std::size_t ButtonIndex(int button) {
    if (button < 0 || button >= Input::MouseButtonCount)
        throw System::ArgumentOutOfRangeException("button", "Invalid mouse button index.");
    return static_cast<std::size_t>(button);
}

} // namespace

Vector3 Input::mousePosition() {
    std::lock_guard lock(S().mutex);
    return S().mouse;
}

bool Input::GetMouseButton(int button) {
    auto i = ButtonIndex(button);
    std::lock_guard lock(S().mutex);
    return S().held[i];
}

bool Input::GetMouseButtonDown(int button) {
    auto i = ButtonIndex(button);
    std::lock_guard lock(S().mutex);
    return S().down[i];
}

bool Input::GetMouseButtonUp(int button) {
    auto i = ButtonIndex(button);
    std::lock_guard lock(S().mutex);
    return S().up[i];
}

int Input::touchCount() {
    std::lock_guard lock(S().mutex);
    return static_cast<int>(S().touches.size());
}

Touch Input::GetTouch(int index) {
    std::lock_guard lock(S().mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= S().touches.size())
        throw System::ArgumentOutOfRangeException("index", "Index out of bounds.");
    return S().touches[static_cast<std::size_t>(index)];
}

std::vector<Touch> Input::touches() {
    std::lock_guard lock(S().mutex);
    return S().touches;
}

void Input::SetMousePosition(Vector3 position) {
    std::lock_guard lock(S().mutex);
    S().mouse = Vector3(position.x, position.y, 0.0f);
}

void Input::SetMouseButton(int button, bool down) {
    auto i = ButtonIndex(button);
    std::lock_guard lock(S().mutex);
    State& s = S();
    if (s.held[i] == down) return;
    s.held[i] = down;
    (down ? s.down : s.up)[i] = true;
}

void Input::SetTouches(std::vector<Touch> touches) {
    std::lock_guard lock(S().mutex);
    S().touches = std::move(touches);
}

void Input::EndFrame() {
    std::lock_guard lock(S().mutex);
    State& s = S();
    s.down.fill(false);
    s.up.fill(false);
    std::erase_if(s.touches, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    for (auto& t : s.touches) {
        if (t.phase == TouchPhase::Began || t.phase == TouchPhase::Moved) {
            t.phase = TouchPhase::Stationary;
            t.deltaPosition = Vector2();
        }
    }
}

void Input::Reset() {
    std::lock_guard lock(S().mutex);
    State& s = S();
    s.mouse = Vector3();
    s.held.fill(false);
    s.down.fill(false);
    s.up.fill(false);
    s.touches.clear();
}

} // namespace Engine
