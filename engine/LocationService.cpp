#include "engine/LocationService.h"

#include <mutex>

namespace Engine {
namespace {
std::mutex g_mutex;
bool g_running = false;
int g_starts = 0;
float g_accuracy = 0.0f;
float g_distance = 0.0f;
} // namespace

void LocationService::Start(float desiredAccuracyInMeters, float updateDistanceInMeters) {
    std::lock_guard lock(g_mutex);
    g_running = true;
    ++g_starts;
    g_accuracy = desiredAccuracyInMeters;
    g_distance = updateDistanceInMeters;
}
void LocationService::Stop() {
    std::lock_guard lock(g_mutex);
    g_running = false;
}
bool LocationService::isRunning() {
    std::lock_guard lock(g_mutex);
    return g_running;
}
int LocationService::startCount() {
    std::lock_guard lock(g_mutex);
    return g_starts;
}
float LocationService::lastDesiredAccuracy() {
    std::lock_guard lock(g_mutex);
    return g_accuracy;
}
float LocationService::lastUpdateDistance() {
    std::lock_guard lock(g_mutex);
    return g_distance;
}
void LocationService::ResetForTests() {
    std::lock_guard lock(g_mutex);
    g_running = false;
    g_starts = 0;
    g_accuracy = g_distance = 0.0f;
}
} // namespace Engine
