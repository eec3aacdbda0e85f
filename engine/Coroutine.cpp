#include "engine/Coroutine.h"

#include <limits>
#include <vector>

#include "engine/Component.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Time.h"
#include "runtime/Exception.h"

namespace Engine {

bool IEnumerator::MoveNext() {
    if (!_handle || _handle.done()) return false;
    _handle.resume();
    if (!_handle.done()) return true;
    if (auto error = std::exchange(_handle.promise().error, nullptr)) std::rethrow_exception(error);
    return false;
}

namespace Detail {

struct RoutineState {
    IEnumerator routine;
    Ref<MonoBehaviour> owner;
    double resumeAt = -std::numeric_limits<double>::infinity();
    int steppedInFrame = -1;  // a routine steps at most once per frame
    bool running = false;  // inside MoveNext: the frame must not be destroyed under it
    bool ended = false;
};

namespace {

struct Registry {
    std::vector<std::shared_ptr<RoutineState>> routines;
    bool advancing = false;
};

Registry& Reg() {
    static auto* registry = new Registry;
    return *registry;
}

void End(RoutineState& state) {
    state.ended = true;
    // A routine that stops itself keeps its frame until its step returns.
    if (!state.running) state.routine = IEnumerator();
}

// One step of the routine; afterwards it waits for its yield or has ended.
void Step(RoutineState& state) {
    state.steppedInFrame = Time::frameCount();
    state.running = true;
    bool more = false;
    try {
        more = state.routine.MoveNext();
    } catch (...) {
        Debug::LogException(std::current_exception());
    }
    state.running = false;
    if (!more || state.ended) {
        End(state);
        return;
    }
    float wait = state.routine.WaitSeconds();
    state.resumeAt = wait < 0.0f ? -std::numeric_limits<double>::infinity() : Time::timeAsDouble() + wait;
}

} // namespace

void Routines::Advance() {
    Registry& reg = Reg();
    if (reg.routines.empty()) return;
    reg.advancing = true;
    const double now = Time::timeAsDouble();
    const int frame = Time::frameCount();
    const std::size_t count = reg.routines.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::shared_ptr<RoutineState> state = reg.routines[i];
        if (state->ended) continue;
        if (!state->owner) {
            End(*state);
            continue;
        }
        // Started in this frame (by an Update callback or another routine): its first step was
        // this frame's.
        if (now < state->resumeAt || state->steppedInFrame == frame) continue;
        Step(*state);
    }
    reg.advancing = false;
    std::erase_if(reg.routines, [](const std::shared_ptr<RoutineState>& s) { return s->ended; });
}

void Routines::Clear() {
    std::vector<std::shared_ptr<RoutineState>> routines;
    routines.swap(Reg().routines);
    for (auto& state : routines) End(*state);
}

} // namespace Detail

bool Coroutine::IsRunning() const noexcept { return _state && !_state->ended && _state->owner; }

Coroutine MonoBehaviour::StartCoroutine(IEnumerator routine) {
    if (!routine) throw System::ArgumentNullException("routine");
    const GameObject* owner = gameObjectPtr();
    if (!IsAlive() || !owner || !owner->activeInHierarchy()) {
        Debug::LogError("Coroutine couldn't be started because the game object '" + name() + "' is inactive!");
        return {};
    }
    auto state = std::make_shared<Detail::RoutineState>();
    state->routine = std::move(routine);
    state->owner = Ref<MonoBehaviour>(this);
    Detail::Reg().routines.push_back(state);
    Detail::Step(*state);
    return Coroutine(std::move(state));
}

void MonoBehaviour::StopCoroutine(const Coroutine& routine) {
    auto& state = routine._state;
    if (!state || state->ended || state->owner.Get() != this) return;
    Detail::End(*state);
}

void MonoBehaviour::StopAllCoroutines() {
    // A copy: ending a routine may run destructors that start or stop others.
    auto routines = Detail::Reg().routines;
    for (auto& state : routines)
        if (!state->ended && state->owner.Get() == this) Detail::End(*state);
}

} // namespace Engine
