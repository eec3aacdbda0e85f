/*
 * Holds one process-wide atomic flag that reads false until set and may be accessed from any
 * thread.
 */
#include "engine/BuildInfo.h"

#include <atomic>

namespace Engine {
namespace {
std::atomic<bool> g_development{false};
}
bool BuildInfo::isDevelopmentBuild() { return g_development.load(); }
void BuildInfo::SetDevelopmentBuild(bool development) { g_development.store(development); }
} // namespace Engine
