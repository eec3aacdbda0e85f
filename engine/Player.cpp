#include "engine/Player.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/Coroutine.h"
#include "engine/Debug.h"
#include "engine/Gui/GUI.h"
#include "engine/Physics.h"
#include "engine/Rendering.h"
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
    bool quitRequested = false;
    bool started = false;
    Clock::time_point start;
    Clock::time_point lastFrame;
    std::vector<std::function<void()>> beforeFirstScene;
    std::vector<std::function<void()>> afterFirstScene;
};

// Hooks may add hooks: run a snapshot, keep what they add for the next point.
void RunHooks(std::vector<std::function<void()>>& hooks) {
    auto now = std::move(hooks);
    hooks.clear();
    for (auto& hook : now) {
        try {
            hook();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

PlayerState& PS() {
    static PlayerState* state = new PlayerState();
    return *state;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

constexpr std::uint8_t kListBits[3] = {Detail::ScriptCallbacks::FixedUpdate, Detail::ScriptCallbacks::Update,
                                       Detail::ScriptCallbacks::LateUpdate};

bool BySerial(const CallbackList::Entry& e, std::uint64_t serial) { return e.serial < serial; }

void Join(CallbackList& list, MonoBehaviour* b, std::uint64_t serial) {
    if (!list.running) {
        list.pending.push_back({b, serial});
        return;
    }
    // A pass is walking the list: a script placed after the cursor is reached by this pass.
    auto& entries = list.entries;
    auto it = std::lower_bound(entries.begin(), entries.end(), serial, BySerial);
    if (it != entries.end() && it->serial == serial) {
        it->script = b;  // its own hole
        return;
    }
    std::size_t at = static_cast<std::size_t>(it - entries.begin());
    entries.insert(it, {b, serial});
    if (at <= list.cursor) ++list.cursor;
}

void Leave(CallbackList& list, MonoBehaviour* b, std::uint64_t serial) {
    auto& entries = list.entries;
    auto it = std::lower_bound(entries.begin(), entries.end(), serial, BySerial);
    if (it != entries.end() && it->serial == serial && it->script == b) {
        it->script = nullptr;
        list.holes = true;
    }
    // Otherwise it is still pending, and the merge drops it by its cleared bit.
}

void Tidy(CallbackList& list, std::uint8_t bit) {
    auto& entries = list.entries;
    if (list.holes) {
        std::erase_if(entries, [](const CallbackList::Entry& e) { return e.script == nullptr; });
        list.holes = false;
    }
    auto& pending = list.pending;
    if (pending.empty()) return;
    std::erase_if(pending, [bit](const CallbackList::Entry& e) { return !(EngineAccess::ListedIn(e.script) & bit); });
    auto bySerial = [](const CallbackList::Entry& x, const CallbackList::Entry& y) { return x.serial < y.serial; };
    std::sort(pending.begin(), pending.end(), bySerial);
    pending.erase(std::unique(pending.begin(), pending.end(),
                              [](const CallbackList::Entry& x, const CallbackList::Entry& y) { return x.serial == y.serial; }),
                  pending.end());
    std::size_t middle = entries.size();
    entries.insert(entries.end(), pending.begin(), pending.end());
    if (middle > 0 && middle < entries.size() && entries[middle].serial < entries[middle - 1].serial)
        std::inplace_merge(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(middle), entries.end(), bySerial);
    pending.clear();
}

// One pass over the scripts of one callback. Scripts that join or leave during the pass are
// reached or skipped by their place in the order, as if every script were checked in turn.
template <class Call>
inline void RunPass(int which, Call call) {
    CallbackList& list = State().callbackLists[which];
    Tidy(list, kListBits[which]);
    list.running = true;
    struct PassEnd {
        CallbackList& list;
        ~PassEnd() { list.running = false; }
    } passEnd{list};
    for (list.cursor = 0; list.cursor < list.entries.size(); ++list.cursor) {
        MonoBehaviour* b = list.entries[list.cursor].script;
        if (!b) continue;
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
        SyncCallbacks(b);
        CallStart(b);
    }
    std::erase_if(queue, [](MonoBehaviour* b) { return !b->IsAlive() || b->_started; });
}

void EngineAccess::RunFixedUpdates() { RunPass(0, [](MonoBehaviour* b) { b->FixedUpdate(); }); }
void EngineAccess::RunUpdates() { RunPass(1, [](MonoBehaviour* b) { b->Update(); }); }
void EngineAccess::RunLateUpdates() { RunPass(2, [](MonoBehaviour* b) { b->LateUpdate(); }); }

void EngineAccess::SyncCallbacks(MonoBehaviour* b) {
    bool wanted = b->_loopIndex != static_cast<std::size_t>(-1) && b->IsAlive() && Runnable(b) && b->_started;
    std::uint8_t want = wanted ? b->_callbacks : std::uint8_t{0};
    std::uint8_t change = static_cast<std::uint8_t>(want ^ b->_listed);
    if (!change) return;
    EngineState& s = State();
    for (int i = 0; i < 3; ++i) {
        std::uint8_t bit = kListBits[i];
        if (!(change & bit)) continue;
        if (want & bit) {
            b->_listed |= bit;
            Join(s.callbackLists[i], b, b->_serial);
        } else {
            b->_listed &= static_cast<std::uint8_t>(~bit);
            Leave(s.callbackLists[i], b, b->_serial);
        }
    }
}

void EngineAccess::TidyCallbackLists() {
    EngineState& s = State();
    for (int i = 0; i < 3; ++i)
        if (!s.callbackLists[i].running) Tidy(s.callbackLists[i], kListBits[i]);
}

void EngineAccess::ClearCallbackLists() {
    TidyCallbackLists();
    for (auto& list : State().callbackLists) {
        for (auto& e : list.entries) e.script->_listed = 0;
        list.entries.clear();
    }
}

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
    // The application's one target frame rate paces real-time frames; a change made during
    // a frame holds from the next one.
    int targetFrameRate = 0;
    if (ps.mode == Mode::Deterministic) {
        dt = ps.frameSeconds;
    } else {
        targetFrameRate = Detail::ApplicationTargetFrameRate();
        dt = Seconds(frameStart - ps.lastFrame);
        // The first frame has no previous one: it counts one frame at the pace, or the
        // nominal 1/60 s when unpaced.
        if (ts.frameCount == 0 || dt <= 0.0) dt = targetFrameRate > 0 ? 1.0 / targetFrameRate : 1.0 / 60.0;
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

    if (!ps.beforeFirstScene.empty()) RunHooks(ps.beforeFirstScene);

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
        // New contacts of this step reach their receivers, as the engine's physics does.
        Physics::Simulate();
        ts.inFixedTimeStep = false;
    }
    loop.SetClock(clock);

    EngineAccess::RunStarts();
    EngineAccess::RunUpdates();
    Detail::Routines::Advance();
    Tweening::Tweens::Update(static_cast<float>(ts.deltaTime), static_cast<float>(ts.unscaledDeltaTime));
    loop.Run(PlayerLoopTiming::Update);
    EngineAccess::RunLateUpdates();
    loop.Run(PlayerLoopTiming::LateUpdate);
    loop.Run(PlayerLoopTiming::PostLateUpdate);
    // The immediate-mode GUI draws once the frame's game code has run.
    GuiHost::RunPass();
    // Every camera's frame of the render pipeline, after all of the frame's code ran.
    Rendering::RenderPipeline::RenderFrame();

    EngineAccess::ProcessDestroys(false);
    SceneManager::ProcessEndOfFrame();
    EngineAccess::ProcessDestroys(false);
    // The first frame's end completes the boot scene's load (the scene a player starts with).
    if (!ps.afterFirstScene.empty()) RunHooks(ps.afterFirstScene);
    EngineAccess::CompactAndFree();
    Input::EndFrame();

    if (targetFrameRate > 0) {
        auto next = frameStart + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(1.0 / targetFrameRate));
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

void Player::AddBeforeFirstSceneLoad(std::function<void()> hook) {
    if (hook) PS().beforeFirstScene.push_back(std::move(hook));
}

void Player::AddAfterFirstSceneLoad(std::function<void()> hook) {
    if (hook) PS().afterFirstScene.push_back(std::move(hook));
}

void Player::RequestQuit() { PS().quitRequested = true; }
bool Player::QuitRequested() { return PS().quitRequested; }
bool Player::InFrame() { return State().inFrame; }

void Player::ResetForTests() {
    if (State().inFrame) throw System::InvalidOperationException("ResetForTests cannot run inside a frame.");
    Tweening::Tweens::Reset();
    Detail::Routines::Clear();
    SceneManager::ResetForTests();
    Time::ResetForTests();
    PlayerLoop::ResetForTests();
    PS() = PlayerState();
    State().frameSerial = 0;
}

} // namespace Engine
