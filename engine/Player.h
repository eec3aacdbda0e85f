#pragma once
// Runs frames. Each frame: advance Time and hand the clock to the runtime's player loop;
// the physics steps the elapsed scaled time asks for (FixedUpdate callbacks, then the loop's
// FixedUpdate work); Start for new script components; Update callbacks, the script routines
// (engine/Coroutine.h) and the loop's Update work; LateUpdate callbacks and the loop's
// LateUpdate work; the loop's PostLateUpdate work;
// then the end-of-frame destroys and the scene loads and unloads that are due.
//
// Deterministic mode (the default) counts a fixed frame time (1/60 s) and never sleeps;
// real-time mode measures the clock and sleeps the rest of each frame to hold
// Application::targetFrameRate(), read as each frame starts (-1 or 0: as fast as possible).

#include <functional>

namespace Engine {

namespace Detail {
// Application::targetFrameRate(), for the player: its source includes SceneGraph.h, whose
// CallbackList cannot stand beside the one of Application.h.
int ApplicationTargetFrameRate();
} // namespace Detail

class Player {
public:
    enum class Mode { Deterministic, RealTime };

    static Mode mode();
    // Every frame counts `frameSeconds` (above 0).
    static void SetDeterministic(double frameSeconds = 1.0 / 60.0);
    static void SetRealTime();

    // One frame. Calling it from inside a frame throws InvalidOperationException.
    static void Step();
    static void RunFrames(int count);
    // Runs frames until RequestQuit (or until maxFrames when above 0); returns the frames run.
    static long long RunUntilQuit(long long maxFrames = 0);
    static void RequestQuit();
    static bool QuitRequested();
    // True while a frame runs.
    static bool InFrame();

    // Boot hooks, each run once on the main thread: before the first scene loads (at the
    // start of the first frame), and after it has loaded (at the end of the first frame,
    // after the frame's scene loads completed). A hook added after its moment runs at the
    // next such point.
    static void AddBeforeFirstSceneLoad(std::function<void()> hook);
    static void AddAfterFirstSceneLoad(std::function<void()> hook);

    // Destroys every object, clears scenes, resets time, quit and mode, and the player loop.
    static void ResetForTests();
};

} // namespace Engine
