/*
 * Keeps one process-wide atomic flag, true from the start, so play state can be read or switched
 * from any thread.
 */
#include <atomic>

#include "engine/Application.h"

namespace Engine {

namespace {
std::atomic<bool>& Playing() {
    static std::atomic<bool> playing{true};
    return playing;
}
} // namespace

bool Application::isPlaying() { return Playing().load(std::memory_order_relaxed); }
void Application::SetIsPlaying(bool playing) { Playing().store(playing, std::memory_order_relaxed); }

} // namespace Engine
