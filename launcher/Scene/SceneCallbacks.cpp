/*
 * Builds and fills the pooled records that carry the callbacks of one scene load or unload. Create
 * takes a record from the pool and gives it new subscriber lists, AddSubscribe appends to them,
 * and Clear empties them. The scene module puts its own handlers in through Create and then
 * appends the caller's record, so its bookkeeping runs before the caller hears anything.
 */
#include "launcher/Scene/SceneCallbacks.h"

#include "core/ReferencePool/ReferencePool.h"
#include "runtime/Type.h"

MR_REGISTER_TYPE(ModuleRuntime::Scene::LoadSceneCallbacks, ModuleRuntime::IReference)
MR_REGISTER_TYPE(ModuleRuntime::Scene::UnloadSceneCallbacks, ModuleRuntime::IReference)

namespace ModuleRuntime::Scene {

namespace {

// Copies the delegates one by one, so the source record keeps its own list and may be cleared
// afterwards without losing them here.
template <class List>
void AppendAll(List& to, const List& from) {
    for (auto& d : from.GetInvocationList()) to += d;
}

} // namespace

std::shared_ptr<LoadSceneCallbacks> LoadSceneCallbacks::Create(Scene::LoadSceneSuccessCallback success,
                                                               Scene::LoadSceneFailureCallback failure,
                                                               Scene::LoadSceneUpdateCallback update) {
    auto record = ReferencePool::Acquire<LoadSceneCallbacks>();
    // New lists are assigned before the appends, so a reused record starts with just these
    // callbacks whatever it held before.
    record->_success = SuccessList();
    record->_success += std::move(success);
    record->_failure = FailureList();
    record->_failure += std::move(failure);
    record->_update = UpdateList();
    record->_update += std::move(update);
    return record;
}

void LoadSceneCallbacks::AddSubscribe(Scene::LoadSceneSuccessCallback success, Scene::LoadSceneFailureCallback failure,
                                      Scene::LoadSceneUpdateCallback update) {
    _success += std::move(success);
    _failure += std::move(failure);
    _update += std::move(update);
}

// With subscribers A, B here and C, D in the other record, the call order becomes A, B, C, D.
void LoadSceneCallbacks::AddSubscribe(const LoadSceneCallbacks& other) {
    AppendAll(_success, other._success);
    AppendAll(_failure, other._failure);
    AppendAll(_update, other._update);
}

// Drops the delegates and whatever their captures hold, so an idle record keeps no subscriber
// alive.
void LoadSceneCallbacks::Clear() {
    _success.Clear();
    _failure.Clear();
    _update.Clear();
}

std::shared_ptr<UnloadSceneCallbacks> UnloadSceneCallbacks::Create(Scene::UnloadSceneSuccessCallback success,
                                                                   Scene::UnloadSceneFailureCallback failure) {
    auto record = ReferencePool::Acquire<UnloadSceneCallbacks>();
    record->_success = SuccessList();
    record->_success += std::move(success);
    record->_failure = FailureList();
    record->_failure += std::move(failure);
    return record;
}

void UnloadSceneCallbacks::AddSubscribe(Scene::UnloadSceneSuccessCallback success,
                                        Scene::UnloadSceneFailureCallback failure) {
    _success += std::move(success);
    _failure += std::move(failure);
}

void UnloadSceneCallbacks::AddSubscribe(const UnloadSceneCallbacks& other) {
    AppendAll(_success, other._success);
    AppendAll(_failure, other._failure);
}

void UnloadSceneCallbacks::Clear() {
    _success.Clear();
    _failure.Clear();
}

} // namespace ModuleRuntime::Scene
