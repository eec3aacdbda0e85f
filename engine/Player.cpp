#include "engine/Player.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/Debug.h"
#include "engine/Input.h"
#include "engine/SceneGraph.h"
#include "engine/Screen.h"
#include "engine/Tween.h"
#include "runtime/Exception.h"
#include "runtime/PlayerLoop.h"

namespace Engine {

namespace {

using Clock = std::chrono::steady_clock;
using System::Threading::Tasks::FrameClock;
using System::Threading::Tasks::PlayerLoop;
using System::Threading::Tasks::PlayerLoopTiming;

struct PlayerState {
    Player::Mode mode = Player::Mode::Deterministic;
    double frameSeconds = 1.0 / 60.0;
    int targetFrameRate = 60;
    bool quitRequested = false;
    bool started = false;
    Clock::time_point start;
    Clock::time_point lastFrame;
};

PlayerState& PS() {
    static PlayerState* state = new PlayerState();
    return *state;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One pass over the script components. New ones added during the pass are reached (the
// bound is read again) but skip it until they have started.
template <class Call>
inline void RunPass(Call call) {
    auto& list = State().behaviours;
    for (std::size_t i = 0; i < list.size(); ++i) {
        MonoBehaviour* b = list[i];
        if (!EngineAccess::Runnable(b) || !EngineAccess::Started(b)) continue;
        try {
            call(b);
        } catch (...) {
            Debug::LogException(std::current_exception());
        }
    }
}

} // namespace

void EngineAccess::RunStarts() {
    auto& queue = State().startQueue;
    // Components created by a Start start in the same pass.
    for (std::size_t i = 0; i < queue.size(); ++i) {
        MonoBehaviour* b = queue[i];
        if (!b->IsAlive() || b->_started || !Runnable(b)) continue;
        b->_started = true;
        b->_startQueued = false;
        CallStart(b);
    }
    std::erase_if(queue, [](MonoBehaviour* b) { return !b->IsAlive() || b->_started; });
}

void EngineAccess::RunFixedUpdates() { RunPass([](MonoBehaviour* b) { b->FixedUpdate(); }); }
void EngineAccess::RunUpdates() { RunPass([](MonoBehaviour* b) { b->Update(); }); }
void EngineAccess::RunLateUpdates() { RunPass([](MonoBehaviour* b) { b->LateUpdate(); }); }

Player::Mode Player::mode() { return PS().mode; }

void Player::SetDeterministic(double frameSeconds) {
    if (!(frameSeconds > 0.0)) throw System::ArgumentOutOfRangeException("frameSeconds", "The frame time must be above zero.");
    PS().mode = Mode::Deterministic;
    PS().frameSeconds = frameSeconds;
}

void Player::SetRealTime() {
    PlayerState& ps = PS();
    ps.mode = Mode::RealTime;
    ps.lastFrame = Clock::now();
}

int Player::targetFrameRate() { return PS().targetFrameRate; }
void Player::SetTargetFrameRate(int value) { PS().targetFrameRate = value; }

void Player::Step() {
    EngineState& s = State();
    if (s.inFrame) throw System::InvalidOperationException("A frame is already running.");
    PlayerState& ps = PS();
    Time::State& ts = Time::state();

    Clock::time_point frameStart = Clock::now();
    if (!ps.started) {
        ps.started = true;
        ps.start = frameStart;
        ps.lastFrame = frameStart;
    }
    double dt;
    if (ps.mode == Mode::Deterministic) {
        dt = ps.frameSeconds;
    } else {
        dt = Seconds(frameStart - ps.lastFrame);
        if (ts.frameCount == 0 || dt <= 0.0) dt = ps.targetFrameRate > 0 ? 1.0 / ps.targetFrameRate : 0.0;
    }
    ps.lastFrame = frameStart;

    s.inFrame = true;
    ++s.frameSerial;
    struct FrameEnd {
        ~FrameEnd() {
            State().inFrame = false;
            Time::state().inFixedTimeStep = false;
        }
    } frameEnd;

    ts.frameCount += 1;
    ts.unscaledDeltaTime = dt;
    ts.deltaTime = std::min(dt, ts.maximumDeltaTime) * ts.timeScale;
    ts.time += ts.deltaTime;
    ts.unscaledTime += dt;
    ts.realtimeSinceStartup =
        ps.mode == Mode::Deterministic ? ts.realtimeSinceStartup + dt : Seconds(Clock::now() - ps.start);

    PlayerLoop& loop = PlayerLoop::Current();
    FrameClock clock{ts.frameCount, ts.deltaTime, ts.unscaledDeltaTime, ts.fixedDeltaTime, ts.realtimeSinceStartup,
                     ts.timeScale};
    loop.SetClock(clock);

    // What the host or other threads changed since the last frame becomes visible now.
    Screen::CommitPendingForFrame();
    Debug::DeliverQueuedMessages();

    // Physics steps catch the fixed clock up with the scaled clock; a hair of slack keeps
    // exact multiples from losing a step to rounding.
    ts.fixedUnscaledDeltaTime = ts.timeScale > 0.0 ? ts.fixedDeltaTime / ts.timeScale : ts.fixedDeltaTime;
    while (ts.fixedTime + ts.fixedDeltaTime <= ts.time + 1e-9) {
        ts.fixedTime += ts.fixedDeltaTime;
        ts.fixedUnscaledTime += ts.fixedUnscaledDeltaTime;
        ts.inFixedTimeStep = true;
        FrameClock fixedClock = clock;
        fixedClock.deltaTime = ts.fixedDeltaTime;
        loop.SetClock(fixedClock);
        EngineAccess::RunFixedUpdates();
        loop.Run(PlayerLoopTiming::FixedUpdate);
        ts.inFixedTimeStep = false;
    }
    loop.SetClock(clock);

    EngineAccess::RunStarts();
    EngineAccess::RunUpdates();
    Tweening::Tweens::Update(static_cast<float>(ts.deltaTime), static_cast<float>(ts.unscaledDeltaTime));
    loop.Run(PlayerLoopTiming::Update);
    EngineAccess::RunLateUpdates();
    loop.Run(PlayerLoopTiming::LateUpdate);
    loop.Run(PlayerLoopTiming::PostLateUpdate);

    EngineAccess::ProcessDestroys(false);
    SceneManager::ProcessEndOfFrame();
    EngineAccess::ProcessDestroys(false);
    EngineAccess::CompactAndFree();
    Input::EndFrame();

    if (ps.mode == Mode::RealTime && ps.targetFrameRate > 0) {
        auto next = frameStart + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(1.0 / ps.targetFrameRate));
        std::this_thread::sleep_until(next);
    }
}

void Player::RunFrames(int count) {
    for (int i = 0; i < count; ++i) Step();
}

long long Player::RunUntilQuit(long long maxFrames) {
    long long frames = 0;
    while (!PS().quitRequested && (maxFrames <= 0 || frames < maxFrames)) {
        Step();
        ++frames;
    }
    return frames;
}

void Player::RequestQuit() { PS().quitRequested = true; }
bool Player::QuitRequested() { return PS().quitRequested; }
bool Player::InFrame() { return State().inFrame; }

void Player::ResetForTests() {
    if (State().inFrame) throw System::InvalidOperationException("ResetForTests cannot run inside a frame.");
    Tweening::Tweens::Reset();
    SceneManager::ResetForTests();
    Time::ResetForTests();
    PlayerLoop::ResetForTests();
    PS() = PlayerState();
    State().frameSerial = 0;
}

} // namespace Engine
