/*
 * Turns mouse and touch input into UI events: for each pointer it finds the topmost graphic, works
 * out press, click, drag, drop, enter and exit, and calls the handlers. Update runs Process on the
 * most recently enabled system only. Locate raycasts and stores the hit, which ProcessPress,
 * ProcessMove and ProcessDrag then use, in that order. State between frames lives in _pointers as
 * Ref handles, since a handler may destroy objects, and Sync copies them into the raw pointers of
 * the event data that handlers read. Mouse pointers have negative ids, fingers start at zero.
 */
#include "engine/EventSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/Camera.h"
#include "engine/CanvasGroup.h"
#include "engine/Graphics.h"
#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/Screen.h"
#include "engine/Time.h"

namespace Engine {

const Camera* PointerEventData::enterEventCamera() const noexcept {
    return pointerCurrentRaycast.module ? pointerCurrentRaycast.module->eventCamera() : nullptr;
}
const Camera* PointerEventData::pressEventCamera() const noexcept {
    return pointerPressRaycast.module ? pointerPressRaycast.module->eventCamera() : nullptr;
}

void ExecuteEvents::Detail::LogHandlerFailure(std::exception_ptr failure) { Debug::LogException(failure); }

namespace {

// Enabled systems in the order they were enabled, the last one being current. Never freed, so a
// system destroyed at shutdown can still remove itself.
std::vector<EventSystem*>& Systems() {
    static auto* all = new std::vector<EventSystem*>();
    return *all;
}

bool Finite(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

bool OnScreen(Vector2 p) {
    return p.x >= 0.0f && p.y >= 0.0f && p.x <= static_cast<float>(Screen::width()) &&
           p.y <= static_cast<float>(Screen::height());
}

// Sibling places from the scene root down: a later path draws later (a child after its
// parent, a later sibling after an earlier one).
void DrawPath(const Transform* t, std::vector<int>& path) {
    path.clear();
    for (; t; t = t->parentPtr()) path.push_back(t->GetSiblingIndex());
    // Root first, so paths compare level by level: an object at place 2 under root 0 has {0,2},
    // its child {0,2,1} compares greater, and its next sibling {0,3} greater still.
    std::reverse(path.begin(), path.end());
}

// Walks from the graphic up to the scene root and asks the filters on the way; one refusal is
// enough to reject the point.
bool PassesFilters(const Graphic& graphic, Vector2 point, const Camera* camera) {
    const GameObject* owner = graphic.gameObjectPtr();
    bool groupsHidden = false;  // a group that ignores its parents hides the groups above it
    for (const Transform* t = owner ? owner->transformPtr() : nullptr; t; t = t->parentPtr()) {
        const GameObject* go = t->gameObjectPtr();
        // Collected per object and applied after the inner loop, so groups on the same object are
        // still asked; only those further up are skipped.
        bool hideAbove = false;
        for (std::size_t i = 0; i < go->componentCount(); ++i) {
            Component* c = go->GetComponentAtIndex(i);
            auto* filter = dynamic_cast<ICanvasRaycastFilter*>(c);
            if (!filter) continue;
            if (auto* b = dynamic_cast<Behaviour*>(c); b && !b->isActiveAndEnabled()) continue;
            auto* group = dynamic_cast<CanvasGroup*>(c);
            // Other kinds of filter are not hidden: they still count above a group that ignores
            // its parents.
            if (group && groupsHidden) continue;
            if (!filter->IsRaycastLocationValid(point, camera)) return false;
            if (group && group->ignoreParentGroups) hideAbove = true;
        }
        groupsHidden = groupsHidden || hideAbove;
    }
    return true;
}

} // namespace

EventSystem::~EventSystem() { std::erase(Systems(), this); }

EventSystem* EventSystem::current() {
    auto& all = Systems();
    return all.empty() ? nullptr : all.back();
}

void EventSystem::OnEnable() {
    // Removing first moves a re-enabled system to the back and keeps it from being listed twice.
    std::erase(Systems(), this);
    Systems().push_back(this);
}

void EventSystem::OnDisable() {
    // Leave nothing hovered or pressed behind.
    for (auto& [id, s] : _pointers) ReleaseAll(s);
    _pointers.clear();
    std::erase(Systems(), this);
}

void EventSystem::Update() {
    if (current() == this) Process();
}

void EventSystem::SetSelectedGameObject(GameObject* selected) {
    // A select or deselect handler that tries to change the selection is refused, which keeps the
    // two calls below paired.
    if (_selecting) {
        Debug::LogError("Attempting to select while already selecting an object.");
        return;
    }
    Ref<GameObject> next(selected);
    if (next.Get() == _selected.Get()) return;
    _selecting = true;
    // Handles rather than raw pointers, since OnDeselect may destroy either object. _selected
    // changes between the two calls: OnDeselect still sees the old selection and OnSelect the new
    // one.
    Ref<GameObject> old = _selected;
    ExecuteEvents::Execute<IDeselectHandler>(old.Get(), &IDeselectHandler::OnDeselect);
    _selected = next;
    ExecuteEvents::Execute<ISelectHandler>(next.Get(), &ISelectHandler::OnSelect);
    _selecting = false;
}

// Which raycast targets draw on which canvas: rebuilt only when canvases, raycasters or
// graphics came, went, moved or were switched since the last frame.
void EventSystem::RebuildTargets() {
    std::uint64_t version = Canvas::hierarchyVersion();
    if (version == _targetsVersion) return;
    _targetsVersion = version;
    // Emptying the lists instead of the map keeps their storage for refilling; canvases that end
    // up with no graphic are removed at the end, so keys of vanished canvases do not pile up.
    for (auto& [canvas, list] : _targets) list.clear();
    for (Graphic* g : Graphic::RegisteredGraphics()) {
        if (!g->IsAlive()) continue;
        const Canvas* c = g->canvas();
        if (!c) continue;
        Transform* t = g->gameObjectPtr()->transformPtr();
        auto* rect = dynamic_cast<RectTransform*>(t);
        if (!rect) continue;
        _targets[c].push_back(Target{g, t, rect});
    }
    std::erase_if(_targets, [](const auto& entry) { return entry.second.empty(); });
}

void EventSystem::RaycastAll(const PointerEventData& eventData, std::vector<RaycastResult>& results) {
    results.clear();
    const Vector2 point = eventData.position;
    if (!Finite(point) || !OnScreen(point)) return;
    RebuildTargets();

    struct Hit {
        RaycastResult result;
        bool overlay;
        std::vector<int> path;
    };
    std::vector<Hit> hits;
    for (GraphicRaycaster* raycaster : GraphicRaycaster::All()) {
        if (!raycaster->IsAlive() || !raycaster->isActiveAndEnabled()) continue;
        const Canvas* canvas = raycaster->canvas();
        if (!canvas || !canvas->IsAlive() || !canvas->isActiveAndEnabled()) continue;
        auto found = _targets.find(canvas);
        if (found == _targets.end()) continue;
        const Camera* camera = canvas->eventCamera();
        for (const Target& target : found->second) {
            const Graphic& g = *target.graphic;
            if (!g.raycastTarget()) continue;
            // The graphic's transform was replaced since the last rebuild: skip it this frame.
            if (g.gameObjectPtr()->transformPtr() != target.transform) {
                // Forgetting the version makes the next raycast rebuild the lists.
                _targetsVersion = 0;
                continue;
            }
            Vector2 local;
            if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*target.rect, point, camera, local)) continue;
            if (!target.rect->rect().Contains(local)) continue;
            if (!PassesFilters(g, point, camera)) continue;
            Hit hit;
            hit.result.gameObject = g.gameObjectPtr();
            hit.result.module = raycaster;
            hit.result.sortingOrder = canvas->effectiveSortingOrder();
            hit.result.screenPosition = point;
            hit.result.worldPosition = target.rect->TransformPoint(Vector3(local.x, local.y, 0.0f));
            if (camera) hit.result.distance = (hit.result.worldPosition - camera->transform()->position()).magnitude();
            hit.overlay = camera == nullptr;
            DrawPath(target.transform, hit.path);
            hits.push_back(std::move(hit));
        }
    }
    // Topmost first: canvases without a camera win over those with one, then the higher sorting
    // order, then the later draw path. An overlay hit of order 0 thus precedes a camera hit of
    // order 10. The stable sort keeps raycaster order for ties.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.overlay != b.overlay) return a.overlay;
        if (a.result.sortingOrder != b.result.sortingOrder) return a.result.sortingOrder > b.result.sortingOrder;
        return a.path > b.path;
    });
    results.reserve(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
        // Index counts from the top and depth from the bottom: three hits get indices 0, 1, 2 and
        // depths 2, 1, 0.
        RaycastResult r = hits[i].result;
        r.index = static_cast<int>(i);
        r.depth = static_cast<int>(hits.size() - 1 - i);
        results.push_back(r);
    }
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
    auto it = _pointers.find(pointerId);
    return it != _pointers.end() && static_cast<bool>(it->second.enter);
}

const PointerEventData* EventSystem::GetPointerEventData(int pointerId) const {
    auto it = _pointers.find(pointerId);
    return it == _pointers.end() ? nullptr : &it->second.data;
}

EventSystem::PointerState& EventSystem::Pointer(int id) {
    auto [it, made] = _pointers.try_emplace(id);
    if (made) it->second.data.pointerId = id;
    return it->second;
}

// The raw pointers handlers read follow the handles: a destroyed object reads as null.
void EventSystem::Sync(PointerState& s) {
    PointerEventData& d = s.data;
    d.pointerEnter = s.enter.Get();
    d.pointerPress = s.press.Get();
    d.rawPointerPress = s.rawPress.Get();
    d.pointerDrag = s.drag.Get();
    d.pointerPressRaycast.gameObject = s.pressHit.Get();
    d.pointerPressRaycast.module = s.pressModule.Get();
    d.pointerCurrentRaycast.gameObject = s.currentHit.Get();
    d.pointerCurrentRaycast.module = s.currentModule.Get();
    d.hovered.clear();
    for (auto& h : s.hovered)
        if (h) d.hovered.push_back(h.Get());
}

// Moves the pointer, then raycasts and keeps the front hit. An invalid position leaves the pointer
// where it was, with no movement and no hit.
void EventSystem::Locate(PointerState& s, Vector2 position, bool valid, bool began) {
    PointerEventData& d = s.data;
    if (valid) {
        // From (100,50) to (103,54) the delta is (3,4). A finger that just landed gets zero, so
        // that it does not seem to jump from an older position.
        d.delta = s.hasLast && !began ? position - s.lastPosition : Vector2();
        if (!Finite(d.delta)) d.delta = Vector2();
        d.position = position;
        s.lastPosition = position;
        s.hasLast = true;
    } else {
        d.delta = Vector2();
    }
    d.used = false;
    if (valid) {
        RaycastAll(d, _results);
        d.pointerCurrentRaycast = _results.empty() ? RaycastResult() : _results.front();
    } else {
        d.pointerCurrentRaycast.Clear();
    }
    s.currentHit = Ref<GameObject>(d.pointerCurrentRaycast.gameObject);
    s.currentModule = Ref<GraphicRaycaster>(d.pointerCurrentRaycast.module);
}

void EventSystem::Process() {
    Canvas::ForceUpdateCanvases();
    // Fingers kept from earlier frames are handled even when the host now reports none, so that
    // they get released. The mouse runs only when no touch is reported.
    bool fingers = std::any_of(_pointers.begin(), _pointers.end(), [](const auto& p) { return p.first >= 0; });
    if (Input::touchCount() > 0 || fingers) ProcessTouches();
    if (Input::touchCount() == 0) ProcessMouse();
}

void EventSystem::ProcessMouse() {
    Vector3 raw = Input::mousePosition();
    Vector2 position(raw.x, raw.y);
    bool valid = Finite(position);

    PointerState& left = Pointer(kMouseLeftId);
    Locate(left, position, valid, false);
    Vector2 scroll = Input::mouseScrollDelta();
    left.data.scrollDelta = Finite(scroll) ? scroll : Vector2();
    left.data.button = PointerButton::Left;

    // Order matters: the press picks the drag target that ProcessDrag uses, and hover is settled
    // between them.
    ProcessPress(left, Input::GetMouseButtonDown(0), Input::GetMouseButtonUp(0), false);
    ProcessMove(left);
    ProcessDrag(left);

    // The other buttons share the left one's place, hit and hover.
    auto follow = [this](int id, PointerButton button) -> PointerState& {
        PointerState& l = Pointer(kMouseLeftId);
        PointerState& s = Pointer(id);
        s.data.position = l.data.position;
        s.data.delta = l.data.delta;
        s.data.scrollDelta = l.data.scrollDelta;
        s.data.pointerCurrentRaycast = l.data.pointerCurrentRaycast;
        s.currentHit = l.currentHit;
        s.currentModule = l.currentModule;
        s.data.button = button;
        s.data.used = false;
        // These buttons get no ProcessMove, so moving the mouse sends enter, exit and move once
        // and not once per button. Copying enter also keeps a release from sending them again.
        s.enter = l.enter;
        s.hovered = l.hovered;
        return s;
    };
    PointerState& right = follow(kMouseRightId, PointerButton::Right);
    ProcessPress(right, Input::GetMouseButtonDown(1), Input::GetMouseButtonUp(1), false);
    ProcessDrag(right);
    PointerState& middle = follow(kMouseMiddleId, PointerButton::Middle);
    ProcessPress(middle, Input::GetMouseButtonDown(2), Input::GetMouseButtonUp(2), false);
    ProcessDrag(middle);

    PointerState& l = Pointer(kMouseLeftId);
    if (l.data.IsScrolling()) {
        Sync(l);
        ExecuteEvents::ExecuteHierarchy<IScrollHandler>(l.data.pointerCurrentRaycast.gameObject, l.data,
                                                        &IScrollHandler::OnScroll);
    }
}

void EventSystem::ProcessTouches() {
    for (auto& entry : _pointers) entry.second.seen = false;
    for (const Touch& touch : Input::touches()) {
        if (touch.fingerId < 0) continue;  // the mouse's ids
        PointerState& s = Pointer(touch.fingerId);
        s.seen = true;
        bool pressed = touch.phase == TouchPhase::Began;
        bool released = touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled;
        Locate(s, touch.position, Finite(touch.position), pressed);
        s.data.button = PointerButton::Left;
        s.data.scrollDelta = Vector2();
        ProcessPress(s, pressed, released, true);
        if (!released) {
            ProcessMove(s);
            ProcessDrag(s);
        } else {
            // A lifted finger is forgotten, so a later touch with the same id starts from fresh
            // state.
            _pointers.erase(touch.fingerId);
        }
    }
    // A finger the host dropped without its end is released where it was.
    for (auto it = _pointers.begin(); it != _pointers.end();) {
        if (it->first >= 0 && !it->second.seen) {
            ReleaseAll(it->second);
            it = _pointers.erase(it);
        } else {
            ++it;
        }
    }
}

void EventSystem::DeselectIfSelectionChanged(GameObject* over) {
    GameObject* selectHandler = ExecuteEvents::GetEventHandler<ISelectHandler>(over);
    // A press outside the selected object, or over nothing, clears the selection. Nothing new is
    // selected here; that is left to the handlers.
    if (selectHandler != _selected.Get()) SetSelectedGameObject(nullptr);
}

void EventSystem::ProcessPress(PointerState& s, bool pressed, bool released, bool touch) {
    PointerEventData& d = s.data;
    if (pressed) {
        // A handle, because the handlers called below may destroy the object.
        Ref<GameObject> over(d.pointerCurrentRaycast.gameObject);
        d.eligibleForClick = true;
        d.delta = Vector2();
        d.dragging = false;
        d.useDragThreshold = true;
        d.pressPosition = d.position;
        d.pointerPressRaycast = d.pointerCurrentRaycast;
        s.pressHit = over;
        s.pressModule = Ref<GraphicRaycaster>(d.pointerPressRaycast.module);
        // Runs before OnPointerDown so that a selection made by that handler is not undone.
        DeselectIfSelectionChanged(over.Get());
        // A finger does not hover before it lands, so its enter events are sent ahead of the
        // press; for the mouse, ProcessMove follows.
        if (touch && s.enter.Get() != over.Get()) ExitAndEnter(s, over.Get());

        Sync(s);
        Ref<GameObject> newPressed(
            ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(over.Get(), d, &IPointerDownHandler::OnPointerDown));
        // An object that handles only clicks becomes the press target too, or it could not be
        // clicked.
        if (!newPressed) newPressed = Ref<GameObject>(ExecuteEvents::GetEventHandler<IPointerClickHandler>(over.Get()));

        float now = Time::unscaledTime();
        // If multiClickTime were 0.3, presses on one object at 1.0 and 1.2 would count as 2, while
        // a third at 1.6 would start again at 1.
        if (newPressed && newPressed.Get() == s.lastPress.Get() && now - d.clickTime < multiClickTime)
            ++d.clickCount;
        else
            d.clickCount = 1;
        d.clickTime = now;

        // Must follow the click count test, which needs the previous lastPress.
        if (s.press.Get() != newPressed.Get()) s.lastPress = s.press;
        s.press = newPressed;
        s.rawPress = over;
        // May be an ancestor of the pressed object, such as a scroll area around a button, which
        // is why press and drag are kept apart.
        s.drag = Ref<GameObject>(ExecuteEvents::GetEventHandler<IDragHandler>(over.Get()));
        Sync(s);
        if (s.drag)
            ExecuteEvents::Execute<IInitializePotentialDragHandler>(
                s.drag.Get(), d, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
    }
    if (released) {
        Ref<GameObject> over(d.pointerCurrentRaycast.gameObject);
        Sync(s);
        ExecuteEvents::Execute<IPointerUpHandler>(s.press.Get(), d, &IPointerUpHandler::OnPointerUp);
        GameObject* upHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over.Get());
        // A click needs the press and the release to resolve to the same object: pressing A and
        // lifting over B sends A its up event but no click. A drop goes to whatever lies under the
        // pointer, not to the dragged object, and only if no click was sent.
        if (s.press && s.press.Get() == upHandler && d.eligibleForClick) {
            Sync(s);
            ExecuteEvents::Execute<IPointerClickHandler>(s.press.Get(), d, &IPointerClickHandler::OnPointerClick);
        } else if (s.drag && d.dragging) {
            Sync(s);
            ExecuteEvents::ExecuteHierarchy<IDropHandler>(over.Get(), d, &IDropHandler::OnDrop);
        }
        d.eligibleForClick = false;
        if (s.press) s.lastPress = s.press;
        // Press is cleared before OnEndDrag, so that handler sees no pressed object; drag is
        // cleared only after it, as it is the receiver.
        s.press = nullptr;
        s.rawPress = nullptr;
        Sync(s);
        if (s.drag && d.dragging) ExecuteEvents::Execute<IEndDragHandler>(s.drag.Get(), d, &IEndDragHandler::OnEndDrag);
        d.dragging = false;
        s.drag = nullptr;
        Sync(s);
        if (touch) {
            ExitAndEnter(s, nullptr);
        } else if (over.Get() != s.enter.Get()) {
            // Leaving everything first sends exit and enter to shared ancestors too, unlike a
            // plain move.
            ExitAndEnter(s, nullptr);
            ExitAndEnter(s, over.Get());
        }
    }
}

void EventSystem::ProcessMove(PointerState& s) { ExitAndEnter(s, s.data.pointerCurrentRaycast.gameObject); }

void EventSystem::ProcessDrag(PointerState& s) {
    PointerEventData& d = s.data;
    if (!d.IsPointerMoving() || !s.drag) return;
    if (!d.dragging) {
        float threshold = static_cast<float>(pixelDragThreshold);
        // Squares are compared to spare the root: with a threshold of 10, a move of (6,8) gives
        // 100 and starts the drag, while (6,7) gives 85 and does not.
        bool start = !d.useDragThreshold || (d.pressPosition - d.position).sqrMagnitude() >= threshold * threshold;
        if (start) {
            Sync(s);
            ExecuteEvents::Execute<IBeginDragHandler>(s.drag.Get(), d, &IBeginDragHandler::OnBeginDrag);
            d.dragging = true;
        }
    }
    // OnBeginDrag may have destroyed the dragged object.
    if (!d.dragging || !s.drag) return;
    // Dragging a parent of the pressed object takes the press away: the pressed one gets its up
    // event and can no longer be clicked. When both are the same object the click stays possible.
    if (s.press.Get() != s.drag.Get()) {
        Sync(s);
        ExecuteEvents::Execute<IPointerUpHandler>(s.press.Get(), d, &IPointerUpHandler::OnPointerUp);
        d.eligibleForClick = false;
        if (s.press) s.lastPress = s.press;
        s.press = nullptr;
        s.rawPress = nullptr;
    }
    Sync(s);
    ExecuteEvents::Execute<IDragHandler>(s.drag.Get(), d, &IDragHandler::OnDrag);
}

void EventSystem::ExitAndEnter(PointerState& s, GameObject* newEnterRaw) {
    PointerEventData& d = s.data;
    Ref<GameObject> newEnter(newEnterRaw);
    // No old target, a destroyed one or no new one: everything still hovered gets its exit. The
    // list is moved out first, so handlers see it empty. With a new target the code below then
    // enters its whole chain.
    if (!newEnter || !s.enter) {
        auto hovered = std::move(s.hovered);
        s.hovered.clear();
        for (auto& h : hovered) {
            Sync(s);
            ExecuteEvents::Execute<IPointerExitHandler>(h.Get(), d, &IPointerExitHandler::OnPointerExit);
        }
        if (!newEnter) {
            s.enter = nullptr;
            Sync(s);
            return;
        }
    }
    if (s.enter && s.enter.Get() == newEnter.Get()) {
        if (d.IsPointerMoving()) {
            auto hovered = s.hovered;
            for (auto& h : hovered) {
                Sync(s);
                ExecuteEvents::Execute<IPointerMoveHandler>(h.Get(), d, &IPointerMoveHandler::OnPointerMove);
            }
        }
        return;
    }

    // The nearest object that holds both the old and the new target.
    Ref<Transform> common;
    // Moving from Panel/A to Panel/B finds Panel: A gets an exit, B an enter, and Panel neither.
    if (s.enter) {
        for (Transform* t = s.enter->transformPtr(); t && !common; t = t->parentPtr())
            for (Transform* u = newEnter->transformPtr(); u; u = u->parentPtr())
                if (u == t) {
                    common = Ref<Transform>(t);
                    break;
                }
        // The chain is collected before its handlers run, since a handler may move or destroy
        // objects on it.
        std::vector<Ref<GameObject>> leaving;
        for (Transform* t = s.enter->transformPtr(); t && t != common.Get(); t = t->parentPtr())
            leaving.push_back(Ref<GameObject>(t->gameObjectPtr()));
        for (auto& go : leaving) {
            std::erase_if(s.hovered, [&](const Ref<GameObject>& h) { return h.Get() == go.Get(); });
            Sync(s);
            ExecuteEvents::Execute<IPointerExitHandler>(go.Get(), d, &IPointerExitHandler::OnPointerExit);
        }
    }

    s.enter = newEnter;
    // An exit handler may have destroyed the new target.
    if (!newEnter) return;
    std::vector<Ref<GameObject>> entering;
    for (Transform* t = newEnter->transformPtr(); t && t != common.Get(); t = t->parentPtr())
        entering.push_back(Ref<GameObject>(t->gameObjectPtr()));
    for (auto& go : entering) {
        if (!go) continue;
        // Added one by one, so each enter handler sees its own object and those entered before it,
        // innermost first.
        s.hovered.push_back(go);
        Sync(s);
        ExecuteEvents::Execute<IPointerEnterHandler>(go.Get(), d, &IPointerEnterHandler::OnPointerEnter);
        if (d.IsPointerMoving())
            ExecuteEvents::Execute<IPointerMoveHandler>(go.Get(), d, &IPointerMoveHandler::OnPointerMove);
    }
    Sync(s);
}

// The pointer goes away: what it pressed is released without a click, what it dragged ends,
// what it hovered is left.
void EventSystem::ReleaseAll(PointerState& s) {
    PointerEventData& d = s.data;
    Sync(s);
    if (s.press) ExecuteEvents::Execute<IPointerUpHandler>(s.press.Get(), d, &IPointerUpHandler::OnPointerUp);
    if (s.drag && d.dragging) ExecuteEvents::Execute<IEndDragHandler>(s.drag.Get(), d, &IEndDragHandler::OnEndDrag);
    d.eligibleForClick = false;
    d.dragging = false;
    s.press = nullptr;
    s.rawPress = nullptr;
    s.drag = nullptr;
    ExitAndEnter(s, nullptr);
}

} // namespace Engine
