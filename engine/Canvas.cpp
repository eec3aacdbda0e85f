/*
 * Registers canvases and raycasters, lays root canvases out over the screen, and answers which
 * camera and sorting order apply to a canvas. Layout starts at ForceUpdateCanvases, which hands
 * each eligible root to LayOutOverScreen. The camera, order and root queries climb the parent
 * chain on every call instead of caching, so reparenting needs no repair here. Construction,
 * destruction and enabling bump a shared version number that outside caches compare. Layer names
 * are looked up in a small fixed table at the end.
 */
#include "engine/Canvas.h"

#include "engine/Camera.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/GameObject.h"
#include "engine/Screen.h"
#include "engine/Transform.h"
#include "runtime/Exception.h"

namespace Engine {

namespace {
// Never destroyed: components may go during the process's exit.
std::vector<Canvas*>& Canvases() {
    static auto* all = new std::vector<Canvas*>();
    return *all;
}
std::vector<GraphicRaycaster*>& Raycasters() {
    static auto* all = new std::vector<GraphicRaycaster*>();
    return *all;
}
std::atomic<std::uint64_t>& Version() {
    // Starts at 1, so a cache whose stored version begins at 0 is stale on its first comparison.
    static std::atomic<std::uint64_t> version{1};
    return version;
}
} // namespace

std::uint64_t Canvas::hierarchyVersion() noexcept { return Version().load(std::memory_order_relaxed); }
// Relaxed order is enough for a counter that only signals change; it does not publish other data
// between threads.
void Canvas::MarkHierarchyChanged() noexcept { Version().fetch_add(1, std::memory_order_relaxed); }

Canvas::Canvas() {
    Canvases().push_back(this);
    MarkHierarchyChanged();
}
// Each copied field is listed by hand, and the clone must enter the registry itself to be laid
// out.
Canvas::Canvas(const Canvas& other)
    : Behaviour(other),
      renderMode(other.renderMode),
      worldCamera(other.worldCamera),
      planeDistance(other.planeDistance),
      _scaleFactor(other._scaleFactor),
      _sortingOrder(other._sortingOrder),
      _overrideSorting(other._overrideSorting) {
    Canvases().push_back(this);
    MarkHierarchyChanged();
}
Canvas::~Canvas() {
    std::erase(Canvases(), this);
    MarkHierarchyChanged();
}

void Canvas::SetScaleFactor(float value) {
    // Written as a negated comparison so NaN is refused along with zero and negatives. Layout
    // divides by this value, so it must stay positive and finite.
    if (!(value > 0) || !std::isfinite(value)) throw System::ArgumentOutOfRangeException("value");
    _scaleFactor = value;
}

void Canvas::ForceUpdateCanvases() {
    // A copy: laying out never adds canvases, but stay safe against it.
    auto all = Canvases();
    for (Canvas* c : all) {
        if (!c->IsAlive()) continue;
        const GameObject* go = c->gameObjectPtr();
        // Nested canvases are skipped because only a root is fitted to the screen.
        if (!go || !go->activeInHierarchy() || !c->isRootCanvas()) continue;
        c->LayOutOverScreen();
    }
}

void Canvas::LayOutOverScreen() {
    // A world canvas keeps the size and pose it was given.
    if (renderMode == RenderMode::WorldSpace) return;
    auto rt = rectTransform();
    if (!rt) return;
    // At least one pixel, since h is a divisor below and a zero-sized screen would otherwise give
    // an infinite scale.
    float w = static_cast<float>(std::max(1, Screen::width()));
    float h = static_cast<float>(std::max(1, Screen::height()));
    float s = _scaleFactor;
    rt->SetAnchorMin(Vector2::zero());
    rt->SetAnchorMax(Vector2::zero());
    rt->SetPivot(Vector2(0.5f, 0.5f));
    // With both anchors at one point, the size delta is the whole size. A 1920x1080 screen at
    // scale factor 2 gives 960x540 units, which the scale of 2 stretches back over the screen.
    rt->SetSizeDelta(Vector2(w / s, h / s));

    Vector3 position(w * 0.5f, h * 0.5f, 0.0f);
    Quaternion rotation = Quaternion::identity();
    float scale = s;
    const Camera* camera = renderMode == RenderMode::ScreenSpaceCamera ? worldCamera.Get() : nullptr;
    if (camera && camera->gameObjectPtr()) {
        auto ct = camera->transform();
        // Height of the view at the plane: for 60 degrees and distance 100, about 115.5 world
        // units.
        float worldHeight = camera->orthographic
                                ? 2.0f * camera->orthographicSize
                                : 2.0f * planeDistance * std::tan(camera->fieldOfView * 0.5f * Mathf::Deg2Rad);
        position = ct->position() + ct->forward() * planeDistance;
        rotation = ct->rotation();
        // Makes the canvas fill that height. At 1080 pixels and factor 2 the scale is about 0.214,
        // and 540 units times 0.214 is again about 115.5.
        scale = worldHeight * s / h;
    }
    rt->SetPosition(position);
    rt->SetRotation(rotation);
    Vector3 parentScale = rt->parentPtr() ? rt->parentPtr()->lossyScale() : Vector3::one();
    // Divides out the parent's scale so the canvas ends at the wanted world scale: 2 under a
    // parent scaled by 4 becomes 0.5. A zero or non-finite parent axis cannot be divided out, so
    // the scale is used as is.
    auto part = [scale](float p) { return p != 0.0f && std::isfinite(p) ? scale / p : scale; };
    rt->SetLocalScale(Vector3(part(parentScale.x), part(parentScale.y), part(parentScale.z)));
}

const Camera* Canvas::eventCamera() const {
    Ref<Canvas> root = rootCanvas();
    const Canvas* r = root.Get();
    if (!r || r->renderMode == RenderMode::ScreenSpaceOverlay) return nullptr;
    // Null when no camera is assigned, which matches layout treating such a canvas as an overlay.
    if (r->renderMode == RenderMode::ScreenSpaceCamera) return r->worldCamera.Get();
    if (const Camera* c = r->worldCamera.Get()) return c;
    // A world canvas without its own camera falls back to the main one, which may also be null.
    return Camera::main().Get();
}

// Recursion stops at the first canvas that overrides sorting or has none above it. A nested canvas
// with order 7 under a root with order 3 answers 3, or 7 once it overrides.
int Canvas::effectiveSortingOrder() const {
    if (_overrideSorting) return _sortingOrder;
    const Transform* t = transform().Get();
    for (const Transform* p = t ? t->parentPtr() : nullptr; p; p = p->parentPtr())
        if (auto c = p->gameObject()->GetComponent<Canvas>()) return c->effectiveSortingOrder();
    return _sortingOrder;
}

GraphicRaycaster::GraphicRaycaster() {
    Raycasters().push_back(this);
    Canvas::MarkHierarchyChanged();
}
GraphicRaycaster::GraphicRaycaster(const GraphicRaycaster& other) : Behaviour(other) {
    Raycasters().push_back(this);
    Canvas::MarkHierarchyChanged();
}
GraphicRaycaster::~GraphicRaycaster() {
    std::erase(Raycasters(), this);
    Canvas::MarkHierarchyChanged();
}
// This is the live registry, not a copy: creating or destroying a raycaster while iterating it
// invalidates the iteration.
const std::vector<GraphicRaycaster*>& GraphicRaycaster::All() { return Raycasters(); }
Canvas* GraphicRaycaster::canvas() const {
    const GameObject* go = gameObjectPtr();
    return go ? go->GetComponent<Canvas>().Get() : nullptr;
}
const Camera* GraphicRaycaster::eventCamera() const {
    const Canvas* c = canvas();
    return c ? c->eventCamera() : nullptr;
}

Ref<RectTransform> Canvas::rectTransform() const { return GetComponent<RectTransform>(); }

bool Canvas::isRootCanvas() const {
    const Transform* t = transform().Get();
    for (const Transform* p = t ? t->parentPtr() : nullptr; p; p = p->parentPtr())
        if (p->gameObject()->GetComponent<Canvas>()) return false;
    return true;
}

// Climbs to the very top without stopping at the first hit, so the last canvas found wins.
Ref<Canvas> Canvas::rootCanvas() const {
    Ref<Canvas> top(this, const_cast<Canvas*>(this));
    const Transform* t = transform().Get();
    for (const Transform* p = t ? t->parentPtr() : nullptr; p; p = p->parentPtr())
        if (auto c = p->gameObject()->GetComponent<Canvas>()) top = c;
    return top;
}

namespace LayerMask {
namespace {
// The index is the layer number, so entries must keep their places: "Water" is 4 in both
// directions.
constexpr std::string_view kLayers[] = {"Default", "TransparentFX", "Ignore Raycast", "", "Water", "UI"};
}
int NameToLayer(std::string_view name) {
    if (name.empty()) return -1;
    for (int i = 0; i < static_cast<int>(std::size(kLayers)); ++i)
        if (kLayers[i] == name) return i;
    return -1;
}
std::string LayerToName(int layer) {
    if (layer < 0 || layer >= static_cast<int>(std::size(kLayers))) return {};
    return std::string(kLayers[layer]);
}
} // namespace LayerMask

// Lets a cloned canvas point at the cloned camera when the map holds one.
void Canvas::RemapReferences(const CloneMap& map) { map.RemapAll(worldCamera); }

} // namespace Engine
