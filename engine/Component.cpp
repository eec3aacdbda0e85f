/*
 * Links components to their GameObject and runs script callbacks. A component holds a raw pointer
 * to its owner and answers name, tag and transform through it, with a fallback when there is none.
 * Changing a behaviour's enabled flag leads through EnabledChanged to EngineAccess, which
 * activates or deactivates the script. Application notices walk the shared list in State() and
 * reach each script through an EngineAccess call that catches and logs what the callback throws.
 */
#include "engine/Component.h"

#include "engine/Debug.h"
#include "engine/SceneGraph.h"
#include "engine/Transform.h"

namespace Engine {

Ref<GameObject> Component::gameObject() const { return Ref<GameObject>(_gameObject); }

Ref<Transform> Component::transform() const {
    return _gameObject ? Ref<Transform>(_gameObject->transformPtr()) : Ref<Transform>();
}

std::string Component::name() const { return _gameObject ? _gameObject->name() : Object::name(); }

// Renaming a component that has an owner renames the GameObject, and so every other component on
// it.
void Component::SetName(std::string value) {
    if (_gameObject)
        _gameObject->SetName(std::move(value));
    else
        Object::SetName(std::move(value));
}

std::string Component::tag() const { return _gameObject ? _gameObject->tag() : std::string("Untagged"); }

bool Component::CompareTag(std::string_view tag) const { return _gameObject && _gameObject->CompareTag(tag); }

// The result has no owner and no copier yet, because Component's copy constructor leaves both
// null. Without a copier there is no copy and the result is null.
std::unique_ptr<Component> Component::Clone() const { return _copier ? _copier(*this) : nullptr; }

void Behaviour::SetEnabled(bool value) {
    // Setting the current value again must not reach EnabledChanged, or a script would be
    // activated twice.
    if (_enabled == value) return;
    _enabled = value;
    EnabledChanged();
}

bool Behaviour::isActiveAndEnabled() const {
    const GameObject* g = gameObjectPtr();
    return _enabled && g && g->activeInHierarchy();
}

void MonoBehaviour::EnabledChanged() {
    // The flag has already changed here; a script that is no longer alive keeps it but gets no
    // activation or deactivation.
    if (!IsAlive()) return;
    if (enabled())
        EngineAccess::ActivateBehaviour(this);
    else
        EngineAccess::DeactivateBehaviour(this);
}

namespace {
template <class F>
void Guarded(F&& f) {
    // Nothing may escape: an exception thrown by one script would otherwise end the caller's loop
    // and skip the scripts after it.
    try {
        f();
    } catch (...) {
        Debug::LogException(std::current_exception());
    }
}

template <class F>
void Broadcast(F&& f) {
    EngineState& s = State();
    // A callback may change the list, so the loop uses an index and reads the size again each
    // turn; iterators could be invalidated. Scripts appended during the pass are reached too.
    for (std::size_t i = 0; i < s.behaviours.size(); ++i) {
        MonoBehaviour* b = s.behaviours[i];
        // Slots can be null, and an earlier callback in the same pass may have ended this script's
        // life.
        if (!b || !b->IsAlive()) continue;
        const GameObject* g = b->gameObjectPtr();
        if (g && g->activeInHierarchy()) f(b);
    }
}
} // namespace

void MonoBehaviour::BroadcastApplicationFocus(bool hasFocus) {
    Broadcast([hasFocus](MonoBehaviour* b) { EngineAccess::CallFocus(b, hasFocus); });
}
void MonoBehaviour::BroadcastApplicationPause(bool pauseStatus) {
    Broadcast([pauseStatus](MonoBehaviour* b) { EngineAccess::CallPause(b, pauseStatus); });
}
void MonoBehaviour::BroadcastApplicationQuit() {
    Broadcast([](MonoBehaviour* b) { EngineAccess::CallQuit(b); });
}

// The callbacks are protected; these wrappers can call them because MonoBehaviour names
// EngineAccess as a friend.
void EngineAccess::CallAwake(MonoBehaviour* b) { Guarded([b] { b->Awake(); }); }
void EngineAccess::CallOnEnable(MonoBehaviour* b) { Guarded([b] { b->OnEnable(); }); }
void EngineAccess::CallOnDisable(MonoBehaviour* b) { Guarded([b] { b->OnDisable(); }); }
void EngineAccess::CallOnDestroy(MonoBehaviour* b) { Guarded([b] { b->OnDestroy(); }); }
void EngineAccess::CallStart(MonoBehaviour* b) { Guarded([b] { b->Start(); }); }
void EngineAccess::CallUpdate(MonoBehaviour* b) { Guarded([b] { b->Update(); }); }
void EngineAccess::CallLateUpdate(MonoBehaviour* b) { Guarded([b] { b->LateUpdate(); }); }
void EngineAccess::CallFixedUpdate(MonoBehaviour* b) { Guarded([b] { b->FixedUpdate(); }); }
void EngineAccess::CallFocus(MonoBehaviour* b, bool value) { Guarded([b, value] { b->OnApplicationFocus(value); }); }
void EngineAccess::CallPause(MonoBehaviour* b, bool value) { Guarded([b, value] { b->OnApplicationPause(value); }); }
void EngineAccess::CallQuit(MonoBehaviour* b) { Guarded([b] { b->OnApplicationQuit(); }); }
void EngineAccess::CallParentChanged(MonoBehaviour* b) { Guarded([b] { b->OnTransformParentChanged(); }); }
void EngineAccess::CallChildrenChanged(MonoBehaviour* b) { Guarded([b] { b->OnTransformChildrenChanged(); }); }

} // namespace Engine
