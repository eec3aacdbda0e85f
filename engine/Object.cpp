/*
 * Runs the life cycle of engine objects: identity and life record at construction, ownership in
 * the shared engine state, deferred or immediate destruction, and deep cloning. Destroy only
 * queues an entry; ProcessDestroys later passes due entries to DestroyNow, which runs the script
 * callbacks, marks the life record dead and moves the owning pointer to the graveyard.
 * CompactAndFree then releases that memory, so handles read null well before the storage goes.
 * Cloning builds and remaps a whole tree privately before the engine adopts it, links it into a
 * scene and activates it.
 */
#include "engine/Object.h"

#include <atomic>
#include <limits>

#include "engine/Debug.h"
#include "engine/SceneGraph.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "runtime/Type.h"

namespace Engine {

EngineState& State() {
    // Never destroyed: objects may still be released from other statics at exit.
    static EngineState* state = new EngineState();
    return *state;
}

namespace Detail {
// Ref passes wasNull as true when the handle has no life record at all, and false when the record
// exists but is dead, which selects between the two messages.
void ThrowDestroyed(const std::type_info& type, bool wasNull) {
    const std::string& name = System::Type::Of(type).Name();
    if (wasNull) throw MissingReferenceException("The variable of type '" + name + "' has not been assigned.");
    throw MissingReferenceException("The object of type '" + name +
                                    "' has been destroyed but you are still trying to access it.");
}
} // namespace Detail

namespace {
// Ids start at 1, since the counter is incremented from 0 before it is returned; the atomic keeps
// them distinct across threads.
int NextInstanceId() {
    static std::atomic<int> next{0};
    return ++next;
}
} // namespace

// Each object gets its own life record, alive from the start and pointing back at the object.
Object::Object() : _instanceId(NextInstanceId()), _life(std::make_shared<Detail::Life>()) { _life->object = this; }

Object::Object(std::string name) : Object() { _name = std::move(name); }

// Delegating to the default constructor gives the copy a fresh id and life record, so handles to
// the original never follow the copy. Only the name is carried over; the flags start at their
// defaults.
Object::Object(const Object& other) : Object() { _name = other._name; }

// Also covers objects that die without MarkDead, such as clones dropped when instantiation throws:
// handles that outlive the object then read null.
Object::~Object() {
    _life->alive = false;
    _life->object = nullptr;
}

std::string Object::ToString() const { return name() + " (" + GetType().FullName() + ")"; }

void Object::Adopt(std::unique_ptr<Object> object) {
    // The raw address is the map key the destroy code looks up later; it is read before the move
    // empties the pointer.
    const Object* key = object.get();
    State().owned[key] = std::move(object);
}

// A null or already destroyed handle is silently ignored, here and in DestroyImmediate.
void Object::Destroy(const Ref<Object>& obj, float delay) {
    if (Object* o = obj.Get()) EngineAccess::RequestDestroy(o, delay);
}

void Object::DestroyImmediate(const Ref<Object>& obj) {
    if (Object* o = obj.Get()) EngineAccess::DestroyNow(o);
}

void Object::DontDestroyOnLoad(const Ref<Object>& target) {
    Object* o = target.Get();
    if (!o) return;
    GameObject* go = dynamic_cast<GameObject*>(o);
    if (!go) {
        if (auto* c = dynamic_cast<Component*>(o)) go = c->gameObjectPtr();
    }
    if (!go) return;  // assets live until destroyed anyway
    if (EngineAccess::IsTemplateRoot(go) && !go->transformPtr()->parentPtr()) return;
    if (go->transformPtr()->parentPtr()) {
        Debug::LogWarning("DontDestroyOnLoad only works for root GameObjects or components on root GameObjects.");
        return;
    }
    // Moving a root between scenes means unlinking it from the old one first, then adding it as a
    // root of the kept scene and updating the scene handle of its whole subtree. A root already
    // there returns early.
    int kept = EngineAccess::KeptSceneHandle();
    if (go->_sceneHandle == kept) return;
    EngineAccess::Unlink(go);
    EngineAccess::AddRoot(go, kept);
    EngineAccess::SetSceneRecursive(go, kept);
    EngineAccess::RefreshActive(go);
}

// ---- Destruction ----

void EngineAccess::RequestDestroy(Object* obj, float delay) {
    // A repeated request before destruction just queues another entry, which ProcessDestroys drops
    // once the first has killed the object.
    if (!obj->IsAlive() || obj->_destroying) return;
    EngineState& s = State();
    // Minus infinity compares as due at any time, so a zero or negative delay is carried out by
    // the next ProcessDestroys.
    double due = -std::numeric_limits<double>::infinity();
    if (delay > 0.0f) {
        due = Time::timeAsDouble() + delay;
    } else {
        // Due at the end of this frame: its remaining callbacks of the frame are skipped.
        obj->_destroyRequested = true;
        if (auto* b = dynamic_cast<MonoBehaviour*>(obj)) SyncCallbacks(b);
        if (auto* go = dynamic_cast<GameObject*>(obj)) {
            std::vector<GameObject*> tree;
            // The whole subtree is marked, so scripts on children are skipped too, yet only the
            // requested object is queued: DestroyNow gathers the subtree again when it runs.
            CollectSubtree(go, tree);
            for (GameObject* g : tree) {
                g->_destroyRequested = true;
                for (auto& c : g->_components) {
                    c->_destroyRequested = true;
                    if (auto* b = dynamic_cast<MonoBehaviour*>(c.get())) SyncCallbacks(b);
                }
            }
        }
    }
    s.pendingDestroys.push_back({obj->_life, obj, due});
}

// With all set, delayed entries are destroyed too, whatever their due time. Otherwise an entry due
// at 5.0 stays queued while the time is 4.9.
void EngineAccess::ProcessDestroys(bool all) {
    EngineState& s = State();
    // Destroys asked for by OnDestroy callbacks are carried out in the same pass; the bound
    // stops a callback that keeps asking for more.
    for (int pass = 0; pass < 64 && !s.pendingDestroys.empty(); ++pass) {
        double now = Time::timeAsDouble();
        // The queue is taken out whole because callbacks run by DestroyNow may push new requests,
        // which would invalidate a loop over the live vector.
        std::vector<PendingDestroy> batch = std::move(s.pendingDestroys);
        s.pendingDestroys.clear();
        std::vector<PendingDestroy> later;
        bool didAny = false;
        for (auto& entry : batch) {
            // The life record is checked before the raw pointer is used, as the object's memory
            // may already have been freed.
            if (!entry.life->alive) continue;
            if (all || entry.dueTime <= now) {
                didAny = true;
                DestroyNow(entry.object);
            } else {
                later.push_back(std::move(entry));
            }
        }
        // Requests made during this pass join the entries still waiting, so the next pass looks at
        // both.
        later.insert(later.end(), std::make_move_iterator(s.pendingDestroys.begin()),
                     std::make_move_iterator(s.pendingDestroys.end()));
        s.pendingDestroys = std::move(later);
        // A pass that destroyed nothing ran no callbacks, so another pass would find nothing new.
        if (!didAny) break;
    }
}

void EngineAccess::DestroyNow(Object* obj) {
    // The _destroying test stops recursion when a callback destroys the object that is already
    // being torn down.
    if (!obj->IsAlive() || obj->_destroying) return;
    if (auto* go = dynamic_cast<GameObject*>(obj)) {
        DestroyGameObject(go);
    } else if (auto* c = dynamic_cast<Component*>(obj)) {
        DestroyComponent(c);
    } else {
        obj->_destroying = true;
        // Handles turn null here, while the memory stays in the graveyard until CompactAndFree.
        obj->MarkDead();
        EngineState& s = State();
        auto it = s.owned.find(obj);
        if (it != s.owned.end()) {
            s.graveyard.push_back(std::move(it->second));
            s.owned.erase(it);
        }
    }
}

// Works in phases over the whole subtree: mark, deactivate, call OnDestroy, unlink, mark dead,
// then bury. Objects stay alive through the callbacks, so scripts can still reach one another
// through their handles.
void EngineAccess::DestroyGameObject(GameObject* go) {
    EngineState& s = State();
    std::vector<GameObject*> tree;
    CollectSubtree(go, tree);
    for (GameObject* g : tree) {
        g->_destroying = true;
        for (auto& c : g->_components) {
            c->_destroying = true;
            if (auto* b = dynamic_cast<MonoBehaviour*>(c.get())) SyncCallbacks(b);
        }
    }
    std::vector<Component*> snapshot;
    // Returns a copy of the component list, so each loop below keeps its own one even if a
    // callback changes the object's components or the lambda is called again.
    auto snapshotOf = [&snapshot](GameObject* g) {
        snapshot.clear();
        for (auto& c : g->_components) snapshot.push_back(c.get());
        return snapshot;
    };
    if (go->_activeInHierarchy) {
        // The flags are cleared across the tree before the first callback, so no script sees part
        // of it still active.
        for (GameObject* g : tree) g->_activeInHierarchy = false;
        for (GameObject* g : tree)
            for (Component* c : snapshotOf(g))
                if (auto* b = dynamic_cast<MonoBehaviour*>(c)) DeactivateBehaviour(b);
    }
    for (GameObject* g : tree)
        for (Component* c : snapshotOf(g))
            if (auto* b = dynamic_cast<MonoBehaviour*>(c); b && b->_awoken) CallOnDestroy(b);

    Unlink(go);
    // Collect again: a callback may have added children meanwhile.
    tree.clear();
    CollectSubtree(go, tree);
    for (GameObject* g : tree) {
        g->_destroying = true;
        g->_activeInHierarchy = false;
        for (auto& c : g->_components) {
            if (auto* b = dynamic_cast<MonoBehaviour*>(c.get())) UnregisterBehaviour(b);
            c->MarkDead();
        }
        g->MarkDead();
    }
    // Only GameObjects are looked up in the owned map; their components are held by the GameObject
    // and are freed along with it.
    for (GameObject* g : tree) {
        auto it = s.owned.find(g);
        if (it != s.owned.end()) {
            s.graveyard.push_back(std::move(it->second));
            s.owned.erase(it);
        }
    }
}

void EngineAccess::DestroyComponent(Component* c) {
    GameObject* go = c->_gameObject;
    if (go && c == go->_transform) {
        Debug::LogError("Destroying the transform component is not permitted. Destroy the GameObject instead.");
        // The transform lives on, so the mark RequestDestroy may have left on it is taken back.
        c->_destroyRequested = false;
        return;
    }
    c->_destroying = true;
    if (auto* b = dynamic_cast<MonoBehaviour*>(c)) {
        SyncCallbacks(b);
        DeactivateBehaviour(b);
        if (b->_awoken) CallOnDestroy(b);
        UnregisterBehaviour(b);
    }
    c->MarkDead();
    if (!go) return;
    auto& list = go->_components;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == c) {
            // The owning pointer moves to the graveyard before its slot is erased, since erasing
            // it directly would free a component whose callbacks may still be on the stack.
            State().graveyard.push_back(std::move(*it));
            list.erase(it);
            break;
        }
    }
}

void EngineAccess::CompactAndFree() {
    EngineState& s = State();
    // Closes the gaps in place and keeps the order: [A, null, B] becomes [A, B], with B's
    // _loopIndex going from 2 to 1.
    if (s.behavioursHaveHoles) {
        std::size_t out = 0;
        for (std::size_t i = 0; i < s.behaviours.size(); ++i) {
            if (MonoBehaviour* b = s.behaviours[i]) {
                b->_loopIndex = out;
                s.behaviours[out++] = b;
            }
        }
        s.behaviours.resize(out);
        s.behavioursHaveHoles = false;
    }
    // Must come before the graveyard is emptied, because IsAlive reads through the queued raw
    // pointers.
    std::erase_if(s.startQueue, [](MonoBehaviour* b) { return !b->IsAlive(); });
    TidyCallbackLists();
    // Destructors of user types may touch the engine: free from a list of our own.
    auto dead = std::move(s.graveyard);
    // Anything a destructor buries while dead is being cleared lands in this emptied list and
    // waits for the next call.
    s.graveyard.clear();
    dead.clear();
}

// ---- Instantiate ----

namespace {

// Clones one GameObject, then its children recursively. made owns the new GameObjects, parents
// before children, and map pairs each source object and component with its clone for the later
// remap.
GameObject* CloneTree(const GameObject* source, CloneMap& map, std::vector<std::unique_ptr<Object>>& made) {
    auto clone = EngineAccess::MakeGameObject(source->name());
    GameObject* g = clone.get();
    made.push_back(std::move(clone));
    map.Add(source, g);
    EngineAccess::CopyGameObjectState(*source, *g);
    for (std::size_t i = 0; i < source->componentCount(); ++i) {
        const Component* c = source->GetComponentAtIndex(i);
        if (!c->IsAlive()) continue;
        std::unique_ptr<Component> copy = EngineAccess::CloneComponent(*c);
        // Recorded before the move below, while copy still holds the pointer.
        map.Add(c, copy.get());
        EngineAccess::AddClonedComponent(*g, std::move(copy), c == source->transformPtr());
    }
    Transform* sourceTransform = source->transformPtr();
    for (int i = 0; i < sourceTransform->childCount(); ++i) {
        const GameObject* child = sourceTransform->GetChildPtr(i)->gameObjectPtr();
        if (!child->IsAlive()) continue;
        GameObject* childClone = CloneTree(child, map, made);
        // Both transforms exist by now, as components are cloned before children are visited.
        EngineAccess::LinkChild(*g->transformPtr(), *childClone->transformPtr());
    }
    return g;
}

} // namespace

Object* Object::InstantiateObject(const Object& original, const Transform* parent, bool worldSpace,
                                  const Vector3* position, const Quaternion* rotation) {
    if (!original.IsAlive()) Detail::ThrowDestroyed(typeid(original), false);
    const Component* sourceComponent = dynamic_cast<const Component*>(&original);
    const GameObject* sourceObject = dynamic_cast<const GameObject*>(&original);
    // A component is cloned by way of its whole GameObject; its counterpart is looked up in map at
    // the end.
    if (sourceComponent) sourceObject = sourceComponent->gameObjectPtr();
    if (!sourceObject) {
        if (sourceComponent) throw System::ArgumentException("The component to clone belongs to no GameObject.");
        std::unique_ptr<Object> copy = original.CloneObject();
        if (!copy)
            throw System::NotSupportedException("Objects of type '" + original.GetType().Name() +
                                                "' cannot be cloned.");
        copy->SetName(original.name() + "(Clone)");
        Object* raw = copy.get();
        Adopt(std::move(copy));
        return raw;
    }

    CloneMap map;
    std::vector<std::unique_ptr<Object>> made;
    GameObject* root = CloneTree(sourceObject, map, made);
    // Remapping waits until the full tree exists, since a component on the root may refer to a
    // child cloned after it. Until adoption, made frees the clones if something throws.
    for (auto& o : made) {
        auto* g = static_cast<GameObject*>(o.get());
        for (std::size_t i = 0; i < g->componentCount(); ++i) EngineAccess::CallRemap(g->GetComponentAtIndex(i), map);
    }
    // Only the root gets the suffix: "Enemy" becomes "Enemy(Clone)" while its children keep their
    // names.
    root->SetName(sourceObject->name() + "(Clone)");

    // The engine now owns the clones; they join the world, then wake.
    for (auto& o : made) Adopt(std::move(o));
    const Transform* sourceTransform = sourceObject->transformPtr();
    Transform* t = root->transformPtr();
    Vector3 worldPosition = position ? *position : sourceTransform->position();
    Quaternion worldRotation = rotation ? *rotation : sourceTransform->rotation();
    if (parent && parent->IsAlive()) {
        EngineAccess::LinkChild(*const_cast<Transform*>(parent), *t);
        EngineAccess::SetSceneRecursive(root, parent->gameObjectPtr()->_sceneHandle);
        // Without worldSpace the clone keeps the pose it was copied with and position and rotation
        // go unused; the templates that supply them pass true.
        if (worldSpace) {
            t->SetPosition(worldPosition);
            t->SetRotation(worldRotation);
        }
    } else {
        int scene = EngineAccess::TargetSceneForNewObjects();
        EngineAccess::AddRoot(root, scene);
        EngineAccess::SetSceneRecursive(root, scene);
        t->SetPosition(worldPosition);
        t->SetRotation(worldRotation);
    }
    // The scripts of the whole tree are registered before RefreshActive, so activation begins with
    // all of them known to the engine.
    std::vector<GameObject*> tree;
    EngineAccess::CollectSubtree(root, tree);
    for (GameObject* g : tree)
        for (std::size_t i = 0; i < g->componentCount(); ++i)
            if (auto* b = dynamic_cast<MonoBehaviour*>(g->GetComponentAtIndex(i))) EngineAccess::RegisterBehaviour(b);
    EngineAccess::RefreshActive(root);
    return sourceComponent ? map.Find(sourceComponent) : root;
}

} // namespace Engine
