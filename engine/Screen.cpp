/*
 * Keeps two copies of the screen values behind one mutex: setters write the pending copy, getters
 * read the current one, and CommitPendingForFrame copies the first over the second. Each getter
 * takes the lock by itself, so a width and a height read on either side of a commit may belong to
 * different frames.
 */
#include "engine/Screen.h"

#include <mutex>
#include <string>

#include "engine/Debug.h"

namespace Engine {
namespace {

struct Values {
    int width = 1080;
    int height = 1920;
    Rect safeArea{0, 0, 1080, 1920};
    ScreenOrientation orientation = ScreenOrientation::Portrait;
    float dpi = 320.0f;
};

struct State {
    std::mutex mutex;
    Values current;
    Values pending;
};

State& S() {
    // Never deleted, so the mutex stays usable while other statics are destroyed at exit.
    static auto* state = new State;
    return *state;
}

template <typename T>
T Read(T Values::*member) {
    std::lock_guard lock(S().mutex);
    return S().current.*member;
}

} // namespace

int Screen::width() { return Read(&Values::width); }
int Screen::height() { return Read(&Values::height); }
Rect Screen::safeArea() { return Read(&Values::safeArea); }
ScreenOrientation Screen::orientation() { return Read(&Values::orientation); }
float Screen::dpi() { return Read(&Values::dpi); }

void Screen::SetSize(int width, int height) {
    if (width < 0 || height < 0) {
        Debug::LogError("Screen size cannot be negative: " + std::to_string(width) + " x " + std::to_string(height));
        return;
    }
    std::lock_guard lock(S().mutex);
    S().pending.width = width;
    S().pending.height = height;
    S().pending.safeArea = Rect(0, 0, static_cast<float>(width), static_cast<float>(height));
}

void Screen::SetSafeArea(Rect area) {
    std::lock_guard lock(S().mutex);
    S().pending.safeArea = area;
}

void Screen::SetOrientation(ScreenOrientation orientation) {
    std::lock_guard lock(S().mutex);
    S().pending.orientation = orientation;
}

void Screen::SetDpi(float dpi) {
    std::lock_guard lock(S().mutex);
    S().pending.dpi = dpi;
}

void Screen::CommitPendingForFrame() {
    std::lock_guard lock(S().mutex);
    // The whole struct goes over under one lock, so a commit cannot pick up half of a SetSize.
    S().current = S().pending;
}

void Screen::Reset() {
    std::lock_guard lock(S().mutex);
    // Both copies are reset; otherwise the next commit would bring the old pending values back.
    S().current = S().pending = Values{};
}

} // namespace Engine
