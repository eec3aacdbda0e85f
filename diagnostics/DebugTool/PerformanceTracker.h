#pragma once
// Prepared for a frame-rate and frame-time read-out in the upper right corner; switched off
// (IsEnable is false and the GUI pass draws nothing). It keeps its interval bookkeeping.

#include "engine/Component.h"
#include "engine/Coroutine.h"
#include "engine/GUIStyle.h"
#include "engine/Math.h"
#include "runtime/Object.h"
#include "runtime/Stopwatch.h"

namespace ModuleRuntime::DebugTool {

class PerformanceTracker : public Engine::MonoBehaviour {
public:
    static constexpr bool IsEnable = false;

    float updateInterval = 1.0f;
    float nextUpdateTime = 0.0f;
    int frameCount = 0;
    float totalDeltaTime = 0.0f;
    float _cpuTotalTime = 0.0f;
    float deltaTime = 0.0f;
    float fps = 0.0f;
    float _cpuAvgTime = 0.0f;
    System::Diagnostics::Stopwatch _cpuStopwatch;
    Engine::GUIStyle style;
    Engine::Rect rect;
    Engine::Rect cpuRect;
    int _screenWidth = 0;
    int _screenHeight = 0;

    // Event handler form of the layout step.
    void OnScreenSizeChange(const System::Object* sender, const System::Object* args);
    // The GUI pass: draws nothing.
    void OnGUI() {}

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void OnScreenSizeChangeImpl();
    Engine::IEnumerator EndOfFrames();
};

} // namespace ModuleRuntime::DebugTool
