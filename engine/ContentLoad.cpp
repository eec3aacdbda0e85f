/*
 * Keeps the host's loader and a count of unreleased loads, and moves each load's state from
 * pending to finished to released. The first Complete or Fail wins.
 */
#include "engine/ContentLoad.h"

namespace Engine::Content {

namespace {
struct State {
    Loader loader;
    int live = 0;
};
State& S() {
    static State s;
    return s;
}
} // namespace

void LoadState::Complete(Ref<Object> asset) {
    if (released || done) return;
    done = true;
    result = std::move(asset);
    // An empty asset counts as a failure, though the load is still done.
    status = result ? AsyncOperationStatus::Succeeded : AsyncOperationStatus::Failed;
}

void LoadState::Fail() {
    if (released || done) return;
    done = true;
    status = AsyncOperationStatus::Failed;
}

void SetLoader(Loader loader) { S().loader = std::move(loader); }

std::shared_ptr<LoadState> StartLoad(const std::string& address) {
    auto state = std::make_shared<LoadState>();
    state->address = address;
    // Counted before the loader runs, since it may finish or release the load at once. Failed
    // loads count until released too.
    ++S().live;
    if (S().loader) S().loader(state);
    else state->Fail();
    return state;
}

void Release(const std::shared_ptr<LoadState>& state) {
    if (!state || state->released) return;
    state->released = true;
    --S().live;
}

int LiveLoads() { return S().live; }

void ResetForTests() { S() = State{}; }

} // namespace Engine::Content
