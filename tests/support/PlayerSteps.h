#pragma once
// Steps the player's frames until something is done, within a deadline: how the tests wait
// for content operations and tasks that finish on the player loop.

#include <chrono>
#include <functional>

#include "engine/Content/OpHandle.h"
#include "engine/Player.h"

namespace TestSupport {

// False when the deadline passes first.
inline bool StepUntil(const std::function<bool()>& done, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        Engine::Player::Step();
    }
    return true;
}

template <class T>
bool StepUntilDone(const Engine::OpHandle<T>& handle, double seconds = 20) {
    auto state = handle.state();
    return StepUntil([&] { return state->isDone(); }, seconds);
}

} // namespace TestSupport
