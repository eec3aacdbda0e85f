/*
 * Moves particle drawing from the UI graphic to the particle system's own renderer and gives that
 * renderer its sorting order. The control above calls SetRenderOrder; OrderSelf then disables the
 * graphic, finds the renderer, settles the scale and writes the order. The renderer found this way
 * stays in _renderer, where later changes of renderActive switch it on or off. The two grouping
 * classes work from stored lists, so RefreshSonParticle or CacheReOrderData has to fill them
 * before an ordering can reach the particles below.
 */
#include "ui/UIFrame/UIParticle.h"

#include <algorithm>

#include "engine/Application.h"
#include "engine/GameObject.h"

namespace ModuleRuntime::UIFrame {

using Engine::Canvas;
using Engine::ParticleSystem;
using Engine::ParticleSystemRenderer;
using Engine::ParticleSystemScalingMode;
using Engine::Ref;
using Engine::Vector3;

namespace {

// 1 / v; a zero axis keeps scale one instead of an infinite one.
float Inverse(float v) { return v != 0.0f ? 1.0f / v : 1.0f; }

// Only x and y are undone and z becomes 1: a scale of (0.5, 0.5, 0.5) gives (2, 2, 1).
Vector3 InverseOf(const Vector3& s) { return Vector3(Inverse(s.x), Inverse(s.y), 1.0f); }

// The nearest canvas may be a nested one, so its root is asked for; null when no canvas is found.
Ref<Canvas> RootCanvasAbove(const Engine::Component& c) {
    auto canvas = c.GetComponentInParent<Canvas>(true);
    return canvas ? canvas->rootCanvas() : Ref<Canvas>();
}

} // namespace

// --- UIParticleOrderRoot -------------------------------------------------------------------

void UIParticleOrderRoot::RefreshSonParticle() {
    particleSystems = GetComponentsInChildren<ParticleSystem>(true);
    particleRenders = GetComponentsInChildren<ParticleSystemRenderer>(true);
    if (auto root = RootCanvasAbove(*this)) transform()->SetLocalScale(InverseOf(root->transform()->localScale()));
    for (const auto& ps : particleSystems) {
        // Local mode ignores the parents' scales, so a local scale of one keeps the system at its
        // authored size under any canvas.
        ps->transform()->SetLocalScale(Vector3::one());
        ps->SetScalingMode(ParticleSystemScalingMode::Local);
    }
}

// A dead renderer keeps its slot, so the orders of those after it don't shift.
void UIParticleOrderRoot::SetRenderOrder(int forwardOrder, const Ref<Canvas>&) {
    for (std::size_t i = 0; i < particleRenders.size(); ++i)
        if (const auto& r = particleRenders[i]) r->SetSortingOrder(forwardOrder + static_cast<int>(i));
}

void UIParticleOrderRoot::RemapReferences(const Engine::CloneMap& map) {
    UINeedReSetOrder::RemapReferences(map);
    for (auto& ps : particleSystems) ps = map.Remap(ps);
    for (auto& r : particleRenders) r = map.Remap(r);
}

// --- UIParticle ----------------------------------------------------------------------------

void UIParticle::Awake() {
    // Read before the next line clears the enabled state.
    renderActive = enabled();
    SetEnabled(false);
    SetRenderActive(false);
}

Ref<ParticleSystem> UIParticle::cachedParticleSystem() {
    if (!m_ParticleSystem) m_ParticleSystem = GetComponent<ParticleSystem>();
    return m_ParticleSystem;
}

void UIParticle::ApplyRendererState() {
    if (!_renderer) return;
    const auto go = gameObject();
    _renderer->SetEnabled(renderActive && go && go->activeInHierarchy());
}

void UIParticle::CloseUIRenderAndOpenNormalRender(const Ref<Canvas>& rootCanvas) {
    SetEnabled(false);
    if (auto ps = cachedParticleSystem()) {
        // With m_Scale above 1 the canvas scale decides, not m_Scale itself: a canvas at 0.5 gives
        // (2, 2, 1). Only without a canvas is the number used, so 3 gives (3, 3, 1). At 1 or less
        // the transform is left alone.
        if (m_Scale > 1) {
            const auto scale = rootCanvas ? InverseOf(rootCanvas->transform()->localScale())
                                          : Vector3(static_cast<float>(m_Scale), static_cast<float>(m_Scale), 1.0f);
            transform()->SetLocalScale(scale);
        }
        // Hierarchy mode multiplies the parents' scales in, which lets the inverse set above
        // cancel the canvas scale.
        ps->SetScalingMode(ParticleSystemScalingMode::Hierarchy);
        if (!_renderer) _renderer = ps->GetComponent<ParticleSystemRenderer>();
    }
    ApplyRendererState();
}

void UIParticle::OrderSelf(int forwardOrder, const Ref<Canvas>& rootCanvas) {
    // Runs first because it may find the _renderer that the next line needs. Outside play mode,
    // without hasClear, only an already known renderer gets the order.
    if (Engine::Application::isPlaying() || hasClear) CloseUIRenderAndOpenNormalRender(rootCanvas);
    if (_renderer) _renderer->SetSortingOrder(forwardOrder);
}

void UIParticle::SetRenderOrder(int forwardOrder, const Ref<Canvas>& rootCanvas) { OrderSelf(forwardOrder, rootCanvas); }

void UIParticle::RemapReferences(const Engine::CloneMap& map) {
    UIGraphicActiveBehavior::RemapReferences(map);
    map.RemapAll(m_ParticleSystem, _renderer);
}

// --- ParticleNeedReSetOrder ----------------------------------------------------------------

Ref<ParticleSystemRenderer> ParticleNeedReSetOrder::OwnRenderer() {
    if (!_renderer) _renderer = GetComponent<ParticleSystemRenderer>();
    return _renderer;
}

void ParticleNeedReSetOrder::CacheReOrderData() {
    sonParticle = GetComponentsInChildren<UIParticle>(true);
    // The search also returns this component itself. With no renderer it has nothing to order, and
    // dropping it lets CheckNeedReOrder answer false when no other particle is below.
    if (!OwnRenderer()) {
        const UIParticle* self = this;
        std::erase_if(sonParticle, [self](const Ref<UIParticle>& p) { return p.Get() == self; });
    }
}

void ParticleNeedReSetOrder::SetRenderOrder(int forwardOrder, const Ref<Canvas>& rootCanvas) {
    if (OwnRenderer()) OrderSelf(forwardOrder, rootCanvas);
    const float z0 = transform()->position().z;
    // Listed particles share one sorting order, so z sets them apart. Order 63 gives 63 % 20 = 3
    // and a step of 0.3: entries 0, 1 and 2 sit at z0, z0 + 0.3 and z0 + 0.6. A multiple of 20
    // gives step 0 and leaves them all at z0.
    const float step = static_cast<float>(forwardOrder % UIRenderControl::orderDelta) * 0.1f;
    // Every entry takes the plain particle step: the list already holds the whole hierarchy,
    // and it may hold this object itself.
    for (std::size_t i = 0; i < sonParticle.size(); ++i) {
        auto* p = sonParticle[i].Get();
        if (!p) continue;
        // The virtual SetRenderOrder would recurse without end here when the list holds this
        // object.
        p->OrderSelf(forwardOrder, rootCanvas);
        auto t = p->transform();
        auto pos = t->position();
        pos.z = z0 + static_cast<float>(i) * step;
        t->SetPosition(pos);
    }
}

void ParticleNeedReSetOrder::ParentShowStateChange(bool enable) {
    if (OwnRenderer()) SetRenderActive(enable);
    for (const auto& p : sonParticle)
        if (auto* particle = p.Get()) particle->SetRenderActive(enable);
}

bool ParticleNeedReSetOrder::ContainCurParticle(const Ref<UIParticle>& particle) const {
    return std::find(sonParticle.begin(), sonParticle.end(), particle) != sonParticle.end();
}

void ParticleNeedReSetOrder::RemapReferences(const Engine::CloneMap& map) {
    UIParticle::RemapReferences(map);
    for (auto& p : sonParticle) p = map.Remap(p);
}

} // namespace ModuleRuntime::UIFrame
