#include "engine/Input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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
    Vector2 scroll;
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

Vector2 Input::mouseScrollDelta() {
    std::lock_guard lock(S().mutex);
    return S().scroll;
}

void Input::AddMouseScrollDelta(Vector2 delta) {
    // Saturates rather than overflowing to infinity.
    auto add = [](float sum, float part) {
        if (!std::isfinite(part)) return sum;
        constexpr float kMax = std::numeric_limits<float>::max();
        double total = static_cast<double>(sum) + static_cast<double>(part);
        return static_cast<float>(std::clamp(total, -static_cast<double>(kMax), static_cast<double>(kMax)));
    };
    std::lock_guard lock(S().mutex);
    S().scroll = Vector2(add(S().scroll.x, delta.x), add(S().scroll.y, delta.y));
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
    s.scroll = Vector2();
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
    s.scroll = Vector2();
}

} // namespace Engine
