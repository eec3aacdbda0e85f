#pragma once
// The UI event system: each frame it reads Engine::Input, raycasts the pointers over the
// raycast-target graphics of every enabled canvas that has a GraphicRaycaster, and sends
// the pointer events to the handlers found up the hierarchy of what was hit:
//   enter/exit  along the hover chain (each object between the old and the new target and
//               their common parent), move to the hover chain while the pointer moves;
//   down        up the hierarchy; the object that took it (or, failing one, the first
//               click handler) is the pressed object; a drag handler gets its potential drag;
//   up, click   up to the pressed object; click only when released over the same handler;
//   drag        begins once the pointer has moved pixelDragThreshold (10) pixels or more
//               from its press; a drag that begins elsewhere than the press sends its up;
//   drop, end   on release after a drag;
//   scroll      the wheel, up the hierarchy from the object under the mouse.
// The mouse is read while no touch is down; touches are pointers of their own (finger id),
// entering at press and leaving at release. A pointer whose position is not finite is
// treated as off the screen, where nothing is hit, and never moves the last position.
// Handlers' exceptions are logged and the frame goes on.

#include <cstdint>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Component.h"
#include "engine/Debug.h"
#include "engine/EventSystemHandlers.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"

namespace Engine {

class Graphic;
class RectTransform;

namespace ExecuteEvents {

template <class H>
using PointerMethod = void (H::*)(const PointerEventData&);

namespace Detail {
template <class H>
bool Receives(Component* c, H*& handler) {
    handler = dynamic_cast<H*>(c);
    if (!handler) return false;
    if (auto* b = dynamic_cast<Behaviour*>(c)) return b->isActiveAndEnabled();
    return true;
}
// The components of `go` that take H now, as handles (a handler may destroy others).
template <class H>
std::vector<Ref<H>> Receivers(const GameObject* go) {
    std::vector<Ref<H>> out;
    if (!go || !go->IsAlive()) return out;
    for (std::size_t i = 0; i < go->componentCount(); ++i) {
        Component* c = go->GetComponentAtIndex(i);
        H* h = nullptr;
        if (Receives<H>(c, h)) out.push_back(Ref<H>(c, h));
    }
    return out;
}
void LogHandlerFailure(std::exception_ptr failure);
} // namespace Detail

// Whether an enabled component of `go` implements H.
template <class H>
bool CanHandle(const GameObject* go) {
    if (!go || !go->IsAlive()) return false;
    for (std::size_t i = 0; i < go->componentCount(); ++i) {
        H* h = nullptr;
        if (Detail::Receives<H>(go->GetComponentAtIndex(i), h)) return true;
    }
    return false;
}

// The first of `root` and its parents that can handle H, or null.
template <class H>
GameObject* GetEventHandler(GameObject* root) {
    if (!root || !root->IsAlive()) return nullptr;
    for (Transform* t = root->transformPtr(); t; t = t->parentPtr())
        if (CanHandle<H>(t->gameObjectPtr())) return t->gameObjectPtr();
    return nullptr;
}

// Sends the event to `target` alone: every enabled component of it implementing H gets it.
// True when one did.
template <class H, class F>
bool ExecuteWith(GameObject* target, F&& call) {
    auto receivers = Detail::Receivers<H>(target);
    for (auto& r : receivers) {
        if (!r) continue;
        try {
            call(*r);
        } catch (...) {
            Detail::LogHandlerFailure(std::current_exception());
        }
    }
    return !receivers.empty();
}

template <class H>
bool Execute(GameObject* target, const PointerEventData& data, PointerMethod<H> method) {
    return ExecuteWith<H>(target, [&](H& h) { (h.*method)(data); });
}
template <class H>
bool Execute(GameObject* target, void (H::*method)()) {
    return ExecuteWith<H>(target, [&](H& h) { (h.*method)(); });
}

// Sends the event to the first of `root` and its parents that can handle it; that object,
// or null.
template <class H>
GameObject* ExecuteHierarchy(GameObject* root, const PointerEventData& data, PointerMethod<H> method) {
    GameObject* handler = GetEventHandler<H>(root);
    if (handler) Execute<H>(handler, data, method);
    return handler;
}

} // namespace ExecuteEvents

class EventSystem : public MonoBehaviour {
public:
    static constexpr int kMouseLeftId = -1;
    static constexpr int kMouseRightId = -2;
    static constexpr int kMouseMiddleId = -3;

    EventSystem() = default;
    EventSystem(const EventSystem& other)
        : MonoBehaviour(other), pixelDragThreshold(other.pixelDragThreshold), multiClickTime(other.multiClickTime) {}
    ~EventSystem() override;

    // The event system that processes input: the one enabled last, or null.
    static EventSystem* current();

    // Pixels a pressed pointer must move before a drag begins.
    int pixelDragThreshold = 10;
    // Presses of the same object closer than this (unscaled seconds) count up clickCount.
    float multiClickTime = 0.3f;

    GameObject* currentSelectedGameObject() const { return _selected.Get(); }
    // Deselects the old object and selects the new one (null: none). A selection made from
    // a select or deselect handler is refused with an error line.
    void SetSelectedGameObject(GameObject* selected);
    bool alreadySelecting() const noexcept { return _selecting; }

    // Every hit under the pointer's position, topmost first: overlay canvases above camera
    // and world ones, then the higher canvas order, then the graphic drawn later.
    void RaycastAll(const PointerEventData& eventData, std::vector<RaycastResult>& results);
    // Whether the pointer (mouse: kMouseLeftId; touch: its finger id) is over an object.
    bool IsPointerOverGameObject(int pointerId = kMouseLeftId) const;
    // The pointer's data as the last frame left it, or null.
    const PointerEventData* GetPointerEventData(int pointerId) const;

    // One frame of input: what Update runs on the current event system.
    void Process();

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    struct PointerState {
        PointerEventData data;
        Ref<GameObject> enter, press, rawPress, drag, lastPress, pressHit, currentHit;
        Ref<GraphicRaycaster> pressModule, currentModule;
        std::vector<Ref<GameObject>> hovered;
        Vector2 lastPosition;
        bool hasLast = false;
        bool seen = false;  // touches: still in Input this frame
    };
    struct Target {
        Graphic* graphic;
        Transform* transform;
        RectTransform* rect;
    };

    PointerState& Pointer(int id);
    void Sync(PointerState& s);
    void Locate(PointerState& s, Vector2 position, bool valid, bool began);
    void ProcessMouse();
    void ProcessTouches();
    void ProcessPress(PointerState& s, bool pressed, bool released, bool touch);
    void ProcessMove(PointerState& s);
    void ProcessDrag(PointerState& s);
    void ExitAndEnter(PointerState& s, GameObject* newEnter);
    void ReleaseAll(PointerState& s);
    void DeselectIfSelectionChanged(GameObject* over);
    void RebuildTargets();

    std::map<int, PointerState> _pointers;
    Ref<GameObject> _selected;
    bool _selecting = false;
    std::uint64_t _targetsVersion = 0;
    std::unordered_map<const Canvas*, std::vector<Target>> _targets;
    std::vector<RaycastResult> _results;
};

} // namespace Engine
