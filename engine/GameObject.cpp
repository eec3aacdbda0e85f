/*
 * Builds game objects and their components, keeps each object's active state in step with its
 * parents and scene, and searches the hierarchy. A change of an object's own flag or the creation
 * of an object ends in RefreshActive, which works out the effective state and passes it to the
 * scripts through ActivateBehaviour and DeactivateBehaviour. Attaching a script goes straight to
 * ActivateBehaviour, so one added to an active object wakes at once. Script callbacks run in the
 * middle of these steps and may change the same objects, so flags are written before a callback
 * and checked again after it. The last functions are the steps for linking, unlinking and cloning
 * subtrees.
 */
#include "engine/GameObject.h"

#include <string>

#include "engine/SceneGraph.h"
#include "engine/Transform.h"
#include "runtime/Type.h"

namespace Engine {

// The Transform goes straight into slot 0 without Attach. ReplaceTransform and AddClonedComponent
// rely on that slot, and `_transform` must point at the same object.
GameObject::GameObject(Key, std::string name) : Object(std::move(name)) {
    auto t = std::make_unique<Transform>();
    t->_gameObject = this;
    t->_copier = &Detail::CopyComponent<Transform>;
    _transform = t.get();
    _components.push_back(std::move(t));
}

GameObject::~GameObject() = default;

Ref<GameObject> GameObject::Create(std::string name) {
    // The raw pointer is taken before Adopt, because the move leaves `owned` empty.
    auto owned = std::make_unique<GameObject>(Key{}, std::move(name));
    GameObject* g = owned.get();
    Adopt(std::move(owned));
    int scene = EngineAccess::TargetSceneForNewObjects();
    EngineAccess::AddRoot(g, scene);
    // Must be set before RefreshActive, which asks the scene of this handle whether a root may be
    // active.
    g->_sceneHandle = scene;
    EngineAccess::RefreshActive(g);
    return Ref<GameObject>(g);
}

// Unlike Create, this neither adds a scene root nor refreshes the active state, so nothing is
// activated here.
Ref<GameObject> GameObject::CreateAsset(std::string name) {
    auto owned = std::make_unique<GameObject>(Key{}, std::move(name));
    GameObject* g = owned.get();
    Adopt(std::move(owned));
    return Ref<GameObject>(g);
}

Ref<Transform> GameObject::transform() const { return Ref<Transform>(_transform); }

void GameObject::SetActive(bool value) {
    if (_activeSelf == value) return;
    _activeSelf = value;
    // Under an inactive parent the effective state does not change, so only the flag is stored; it
    // takes effect when the parent becomes active.
    EngineAccess::RefreshActive(this);
}

void GameObject::SetLayer(int value) {
    if (value < 0 || value > 31)
        throw System::ArgumentException("A game object can only be in one layer. The layer needs to be in the range [0...31]");
    _layer = value;
}

Scene GameObject::scene() const { return EngineAccess::MakeScene(_sceneHandle); }

Ref<Component> GameObject::AddComponent(std::unique_ptr<Component> component) {
    if (!component) throw System::ArgumentNullException("component");
    if (dynamic_cast<Transform*>(component.get()))
        throw System::ArgumentException("A GameObject has one Transform; add a RectTransform with AddComponent<RectTransform>().");
    // With a null copier, cloning is left to the component's own Clone().
    return Ref<Component>(Attach(std::move(component), nullptr));
}

Ref<Component> GameObject::AddComponent(const System::Type& type) {
    // An unsuitable type gives an empty reference instead of an exception, and it is turned down
    // before an instance is made.
    if (!type.IsClass() || type.IsAbstract() || !type.HasDefaultConstructor()) return {};
    if (!System::TypeOf<Component>().IsAssignableFrom(type) || System::TypeOf<Transform>().IsAssignableFrom(type))
        return {};
    std::unique_ptr<System::Object> made = type.CreateOwnedInstance();
    auto* component = dynamic_cast<Component*>(made.get());
    if (!component) return {};
    // Ownership passes from the Object pointer to a Component pointer. Releasing only after the
    // cast succeeded lets `made` free the instance otherwise.
    made.release();
    return Ref<Component>(Attach(std::unique_ptr<Component>(component), nullptr));
}

Component* GameObject::Attach(std::unique_ptr<Component> component, Component::Copier copier) {
    if (!IsAlive() || _destroying) Detail::ThrowDestroyed(typeid(GameObject), false);
    Component* c = component.get();
    c->_gameObject = this;
    c->_copier = copier;
    // A component added to an object already due for destruction shares that request.
    c->_destroyRequested = _destroyRequested;
    _components.push_back(std::move(component));
    if (auto* b = dynamic_cast<MonoBehaviour*>(c)) {
        // Registration comes before activation, so the script has its place in the behaviour list
        // when its first callbacks run. Awake and OnEnable may therefore have finished before the
        // caller gets the component back.
        EngineAccess::RegisterBehaviour(b);
        EngineAccess::ActivateBehaviour(b);
    }
    return c;
}

// Swaps in another kind of Transform while keeping the place in the hierarchy. Children and the
// parent's child list hold raw pointers, so both are redirected; the new one takes the old one's
// sibling position.
Component* GameObject::ReplaceTransform(std::unique_ptr<Transform> replacement, Component::Copier copier) {
    if (!IsAlive() || _destroying) Detail::ThrowDestroyed(typeid(GameObject), false);
    Transform* old = _transform;
    Transform* t = replacement.get();
    t->_gameObject = this;
    t->_copier = copier;
    t->_localRotation = old->_localRotation;
    t->_localScale = old->_localScale;
    t->_parent = old->_parent;
    t->_children = std::move(old->_children);
    old->_children.clear();
    for (Transform* child : t->_children) child->_parent = t;
    if (t->_parent)
        for (Transform*& sibling : t->_parent->_children)
            if (sibling == old) sibling = t;
    // Read while the old Transform is still alive, and applied through the setter only once the
    // new one has its links and slot.
    Vector3 localPosition = old->localPosition();
    _transform = t;
    std::unique_ptr<Component> previous = std::move(_components[0]);
    _components[0] = std::move(replacement);
    previous->_destroying = true;
    previous->MarkDead();
    // The old Transform is marked dead but kept in the graveyard, so its memory is not freed
    // during this call.
    State().graveyard.push_back(std::move(previous));
    t->SetLocalPosition(localPosition);
    return t;
}

namespace {

// Templates are never active in the hierarchy; searching them follows their own flags.
bool ActiveForSearch(const GameObject* g) {
    if (EngineAccess::IsTemplateRoot(g)) {
        for (const Transform* t = g->transformPtr(); t; t = t->parentPtr())
            if (!t->gameObjectPtr()->activeSelf()) return false;
        return true;
    }
    return g->activeInHierarchy();
}

} // namespace

void GameObject::VisitChildren(bool includeInactive, Visitor visitor, void* context) const {
    struct Walker {
        static bool Visit(const GameObject* g, bool includeInactive, Visitor visitor, void* context) {
            // An inactive object hides its whole subtree, while the walk goes on with its
            // siblings. A false from the visitor instead ends the entire walk.
            if (!includeInactive && !ActiveForSearch(g)) return true;
            for (std::size_t i = 0; i < g->_components.size(); ++i)
                if (!visitor(context, g->_components[i].get())) return false;
            const Transform* t = g->_transform;
            for (std::size_t i = 0; i < t->_children.size(); ++i)
                if (!Visit(t->_children[i]->_gameObject, includeInactive, visitor, context)) return false;
            return true;
        }
    };
    Walker::Visit(this, includeInactive, visitor, context);
}

void GameObject::VisitParents(bool includeInactive, Visitor visitor, void* context) const {
    for (const Transform* t = _transform; t; t = t->_parent) {
        const GameObject* g = t->_gameObject;
        // Only this object is skipped: a parent further up may still be active.
        if (!includeInactive && !ActiveForSearch(g)) continue;
        for (std::size_t i = 0; i < g->_components.size(); ++i)
            if (!visitor(context, g->_components[i].get())) return;
    }
}

namespace {

bool NameIs(const GameObject* g, std::string_view name) { return g->name() == name; }

// Depth-first, the object before its children. A match that is inactive or lacks the rest of the
// path does not end the search, so a later object of the same name can still be found.
Transform* FindInTree(Transform* t, std::string_view first, std::string_view rest, bool hasRest) {
    if (NameIs(t->gameObjectPtr(), first)) {
        Transform* found = hasRest ? EngineAccess::FindPath(t, rest) : t;
        if (found && found->gameObjectPtr()->activeInHierarchy()) return found;
    }
    for (int i = 0; i < t->childCount(); ++i)
        if (Transform* found = FindInTree(t->GetChildPtr(i), first, rest, hasRest)) return found;
    return nullptr;
}

} // namespace

// A leading slash limits the first name to scene roots. "/A/B" gives first "A" and rest "B" and
// looks only below roots named A; "A/B" may start at any depth. The kept scene is searched last.
Ref<GameObject> GameObject::Find(std::string_view name) {
    bool rooted = !name.empty() && name.front() == '/';
    if (rooted) name.remove_prefix(1);
    std::size_t slash = name.find('/');
    bool hasRest = slash != std::string_view::npos;
    std::string_view first = name.substr(0, slash);
    std::string_view rest = hasRest ? name.substr(slash + 1) : std::string_view{};

    EngineState& s = State();
    std::vector<SceneData*> scenes;
    for (auto& scene : s.scenes) scenes.push_back(scene.get());
    if (s.keptScene) scenes.push_back(s.keptScene.get());
    for (SceneData* scene : scenes) {
        if (!scene->isLoaded) continue;
        for (GameObject* root : scene->roots) {
            Transform* found = nullptr;
            if (rooted) {
                if (NameIs(root, first)) {
                    found = hasRest ? EngineAccess::FindPath(root->_transform, rest) : root->_transform;
                    if (found && !found->gameObjectPtr()->activeInHierarchy()) found = nullptr;
                }
            } else {
                found = FindInTree(root->_transform, first, rest, hasRest);
            }
            if (found) return Ref<GameObject>(found->gameObjectPtr());
        }
    }
    return {};
}

// ---- Lifecycle steps ----

void EngineAccess::RefreshActive(GameObject* go) {
    if (go->_destroying) return;
    auto shouldBeActive = [](const GameObject* g) {
        if (!g->_activeSelf) return false;
        if (const Transform* p = g->_transform->_parent) return p->_gameObject->_activeInHierarchy;
        return SceneRunsObjects(g->_sceneHandle);
    };
    // A child follows its parent's effective state, a root its scene's. If the result is
    // unchanged, the subtree needs no work either.
    bool now = shouldBeActive(go);
    if (now == go->_activeInHierarchy) return;

    // Those that flip: the object and every descendant whose own flag is set.
    std::vector<GameObject*> changed;
    struct Collector {
        static void Add(GameObject* g, std::vector<GameObject*>& out) {
            out.push_back(g);
            // A child switched off by its own flag stays inactive either way, so its subtree is
            // left out.
            for (Transform* child : g->_transform->_children)
                if (child->_gameObject->_activeSelf) Add(child->_gameObject, out);
        }
    };
    Collector::Add(go, changed);
    // All flags flip before the first callback, so a script that looks at another object of the
    // subtree sees the new state.
    for (GameObject* g : changed) g->_activeInHierarchy = now;

    std::vector<Component*> snapshot;
    for (GameObject* g : changed) {
        if (!g->IsAlive() || g->_destroying) continue;
        snapshot.clear();
        // Copied because a callback may add components, and growing the vector would invalidate an
        // iteration over it.
        for (auto& c : g->_components) snapshot.push_back(c.get());
        for (Component* c : snapshot) {
            // A callback may have switched it back meanwhile.
            if (g->_activeInHierarchy != now || g->_destroying) break;
            if (!c->IsAlive()) continue;
            if (auto* b = dynamic_cast<MonoBehaviour*>(c)) {
                if (now)
                    ActivateBehaviour(b);
                else
                    DeactivateBehaviour(b);
            }
        }
    }
}

void EngineAccess::ActivateBehaviour(MonoBehaviour* b) {
    if (!b->IsAlive() || b->_destroying) return;
    GameObject* g = b->_gameObject;
    if (!g || !g->_activeInHierarchy) return;
    // Awake runs once per script, even if the script is disabled. It may destroy or deactivate its
    // own object, hence the second check before OnEnable.
    if (!b->_awoken) {
        b->_awoken = true;
        CallAwake(b);
        if (!b->IsAlive() || b->_destroying || !g->_activeInHierarchy) return;
    }
    if (b->enabled() && !b->_enableCalled) {
        // Set before the callback, so a nested activation from within OnEnable does not call it
        // again.
        b->_enableCalled = true;
        SyncCallbacks(b);
        QueueStart(b);
        CallOnEnable(b);
    }
}

void EngineAccess::DeactivateBehaviour(MonoBehaviour* b) {
    // Only a script that had its OnEnable gets OnDisable. `_awoken` stays set, so the next
    // activation skips Awake.
    if (!b->_enableCalled) return;
    b->_enableCalled = false;
    SyncCallbacks(b);
    CallOnDisable(b);
}

void EngineAccess::QueueStart(MonoBehaviour* b) {
    // A script switched off and on again while it waits keeps its one queue entry.
    if (b->_started || b->_startQueued) return;
    b->_startQueued = true;
    State().startQueue.push_back(b);
}

void EngineAccess::RegisterBehaviour(MonoBehaviour* b) {
    EngineState& s = State();
    b->_loopIndex = s.behaviours.size();
    b->_serial = ++s.nextScriptSerial;
    s.behaviours.push_back(b);
}

void EngineAccess::UnregisterBehaviour(MonoBehaviour* b) {
    EngineState& s = State();
    if (b->_loopIndex < s.behaviours.size() && s.behaviours[b->_loopIndex] == b) {
        // The slot is emptied rather than erased, so the indices stored in the other scripts stay
        // right.
        s.behaviours[b->_loopIndex] = nullptr;
        s.behavioursHaveHoles = true;
    }
    b->_loopIndex = static_cast<std::size_t>(-1);
    SyncCallbacks(b);
}

void EngineAccess::CollectSubtree(GameObject* go, std::vector<GameObject*>& out) {
    out.push_back(go);
    for (Transform* child : go->_transform->_children) CollectSubtree(child->_gameObject, out);
}

void EngineAccess::SetSceneRecursive(GameObject* go, int handle) {
    go->_sceneHandle = handle;
    for (Transform* child : go->_transform->_children) SetSceneRecursive(child->_gameObject, handle);
}

// The scene handle is left as it was; a caller moving the object must set it, for example with
// SetSceneRecursive.
void EngineAccess::Unlink(GameObject* go) {
    Transform* t = go->_transform;
    if (Transform* p = t->_parent) {
        std::erase(p->_children, t);
        t->_parent = nullptr;
    } else if (SceneData* scene = FindScene(go->_sceneHandle)) {
        std::erase(scene->roots, go);
    }
}

void EngineAccess::AddRoot(GameObject* go, int handle) {
    if (SceneData* scene = FindScene(handle)) scene->roots.push_back(go);
}

bool EngineAccess::SceneRunsObjects(int handle) {
    SceneData* scene = FindScene(handle);
    // Roots of a scene still being built stay inactive until RefreshActive runs on them after the
    // flag is cleared.
    return scene && scene->isLoaded && !scene->building;
}

Transform* EngineAccess::FindPath(const Transform* from, std::string_view path) {
    if (path.empty()) return nullptr;
    std::size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    for (Transform* child : from->_children) {
        if (child->_gameObject->name() != first) continue;
        if (slash == std::string_view::npos) return child;
        // Siblings may share a name: for "A/B", if the first A has no B, the next A is tried. A
        // trailing slash, as in "A/", leaves an empty rest and finds nothing.
        if (Transform* found = FindPath(child, path.substr(slash + 1))) return found;
    }
    return nullptr;
}

// Whether the object is active in the hierarchy is not copied, since that depends on where the
// copy ends up.
void EngineAccess::CopyGameObjectState(const GameObject& from, GameObject& to) {
    to._layer = from._layer;
    to._tag = from._tag;
    to._activeSelf = from._activeSelf;
}

std::unique_ptr<Component> EngineAccess::CloneComponent(const Component& c) {
    std::unique_ptr<Component> copy = c.Clone();
    if (!copy)
        throw System::NotSupportedException("The component '" + c.GetType().Name() +
                                            "' cannot be cloned: give it a copy constructor or override Clone().");
    // Passed on so that the copy can itself be cloned.
    copy->_copier = c._copier;
    return copy;
}

void EngineAccess::AddClonedComponent(GameObject& go, std::unique_ptr<Component> c, bool isTransform) {
    c->_gameObject = &go;
    if (isTransform) {
        auto* t = dynamic_cast<Transform*>(c.get());
        if (!t) throw System::InvalidOperationException("The clone of a Transform must be a Transform.");
        go._transform = t;
        // Frees the Transform the constructor made, without carrying over its links, so LinkChild
        // has to come afterwards. Scripts added here are neither registered nor activated.
        go._components[0] = std::move(c);
    } else {
        go._components.push_back(std::move(c));
    }
}

// Appends as the last sibling and does not detach the child from an earlier parent or from the
// scene roots.
void EngineAccess::LinkChild(Transform& parent, Transform& child) {
    child._parent = &parent;
    parent._children.push_back(&child);
}

void EngineAccess::CallRemap(Component* c, const CloneMap& map) { c->RemapReferences(map); }

} // namespace Engine
