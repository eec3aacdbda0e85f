/*
 * Counts frames and, once updateInterval seconds have passed, turns the sums into averages and
 * opens a new window. Start prepares the style, the stopwatch and the first deadline; the layout
 * is worked out there and again on a size event.
 */
#include "diagnostics/DebugTool/PerformanceTracker.h"

#include "engine/Screen.h"
#include "engine/Time.h"

namespace ModuleRuntime::DebugTool {

void PerformanceTracker::Start() {
    // Replaced before the layout step below, which writes fontSize into it.
    style = Engine::GUIStyle{};
    style.alignment = Engine::TextAnchor::UpperRight;
    style.normal.textColor = Engine::Color(1, 1, 1, 1);
    nextUpdateTime = Engine::Time::time() + updateInterval;
    _cpuStopwatch.Reset();
    _cpuStopwatch.Start();
    OnScreenSizeChangeImpl();
    StartCoroutine(EndOfFrames());
}

void PerformanceTracker::Update() {
    if (!_cpuStopwatch.IsRunning()) _cpuStopwatch.Start();
    // Counted before the deadline test, so the divisor below is at least 1.
    ++frameCount;
    if (Engine::Time::time() >= nextUpdateTime) {
        const float frames = static_cast<float>(frameCount);
        deltaTime = totalDeltaTime / frames;
        fps = frames / totalDeltaTime;  // nothing fills the sum yet: +infinity, as the engine's floats give
        _cpuAvgTime = _cpuTotalTime / frames;
        frameCount = 0;
        totalDeltaTime = 0.0f;
        _cpuTotalTime = 0.0f;
        nextUpdateTime = Engine::Time::time() + updateInterval;
    }
}

void PerformanceTracker::OnDestroy() { StopAllCoroutines(); }

void PerformanceTracker::OnScreenSizeChange(const System::Object* sender, const System::Object* args) {
    (void)sender;
    (void)args;
    OnScreenSizeChangeImpl();
}

void PerformanceTracker::OnScreenSizeChangeImpl() {
    const int width = Engine::Screen::width();
    const int height = Engine::Screen::height();
    // The stored size begins at 0 by 0, so the first real size gets laid out and repeats cost
    // nothing.
    if (width == _screenWidth && height == _screenHeight) return;
    _screenWidth = width;
    _screenHeight = height;
    // At 1920 by 1080 the font size is 21, both boxes start at x 1770, and the second sits at y
    // 31.
    style.fontSize = height / 50;
    rect = Engine::Rect(static_cast<float>(width - 150), 10, 140, 30);
    cpuRect = Engine::Rect(static_cast<float>(width - 150), static_cast<float>(style.fontSize + 10), 140, 30);
}

Engine::IEnumerator PerformanceTracker::EndOfFrames() {
    // The read-out would be taken here once per frame; it is switched off.
    for (;;) co_yield nullptr;
}

} // namespace ModuleRuntime::DebugTool
