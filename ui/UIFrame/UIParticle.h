#pragma once
// Particle effects between UI layers. A particle graphic never draws itself: its particle
// system's renderer draws in its place, at the sorting order the view's control hands it.

#include <vector>

#include "engine/Canvas.h"
#include "engine/Particle.h"
#include "ui/UIFrame/UIActiveBehaviour.h"
#include "ui/UIFrame/UIRenderControl.h"

namespace ModuleRuntime::UIFrame {

// Orders every particle renderer below it, one order apart.
class UIParticleOrderRoot : public UINeedReSetOrder {
public:
    UIParticleOrderRoot() = default;
    UIParticleOrderRoot(const UIParticleOrderRoot&) = default;

    // Collects the systems and renderers below (inactive ones too), undoes the root canvas's
    // scale on itself and makes every system scale by its own transform only.
    void RefreshSonParticle();
    // Renderer i gets forwardOrder + i.
    void SetRenderOrder(int forwardOrder, const Engine::Ref<Engine::Canvas>& rootCanvas) override;

    std::vector<Engine::Ref<Engine::ParticleSystem>> particleSystems;
    std::vector<Engine::Ref<Engine::ParticleSystemRenderer>> particleRenders;

protected:
    void RemapReferences(const Engine::CloneMap& map) override;
};

class UIParticle : public UIGraphicActiveBehavior, public IUINeedReSetOrder {
public:
    UIParticle() = default;
    UIParticle(const UIParticle&) = default;

    bool raycastTarget() const override { return false; }
    void SetRaycastTarget(bool value) override { Engine::MaskableGraphic::SetRaycastTarget(value); }

    bool HasParentIgnoreActive() const override { return _hasParentIgnoreActive; }
    void SetRenderOrder(int forwardOrder, const Engine::Ref<Engine::Canvas>& rootCanvas) override;
    void ParentShowStateChange(bool enable) override { SetRenderActive(enable); }
    void CacheReOrderData() override {}
    bool CheckNeedReOrder() const override { return true; }
    bool CheckIgnoreParent() const override { return false; }
    int GetReOrderNum() const override { return 1; }
    void SetHasParentIgnoreActive(bool has) override { _hasParentIgnoreActive = has; }

    // Hands drawing to the particle renderer: the component switches off, the system scales
    // with its hierarchy, and the renderer follows the flag and the object's active state.
    void CloseUIRenderAndOpenNormalRender(const Engine::Ref<Engine::Canvas>& rootCanvas);
    // The field while it lives, else the object's own system, cached.
    Engine::Ref<Engine::ParticleSystem> cachedParticleSystem();
    Engine::Ref<Engine::ParticleSystemRenderer> renderer() const { return _renderer; }

    Engine::Ref<Engine::ParticleSystem> m_ParticleSystem;
    int m_Scale = 1;
    bool hasClear = false;

protected:
    friend class ParticleNeedReSetOrder;

    void Awake() override;
    // Never registered for drawing.
    void OnEnable() override {}
    void OnDisable() override {}
    void OnRenderSateChange() override { ApplyRendererState(); }
    void RemapReferences(const Engine::CloneMap& map) override;

    // The step SetRenderOrder takes for one particle, whatever its class.
    void OrderSelf(int forwardOrder, const Engine::Ref<Engine::Canvas>& rootCanvas);
    // Drawing needs the flag and an object active in the hierarchy; the component's own
    // enabled state is not asked, since it switches itself off.
    void ApplyRendererState();

    Engine::Ref<Engine::ParticleSystemRenderer> _renderer;

private:
    bool _hasParentIgnoreActive = false;
};

// A particle that orders the particles below it as well, pushing each a little further in z so
// overlapping effects keep their order.
class ParticleNeedReSetOrder : public UIParticle {
public:
    ParticleNeedReSetOrder() = default;
    ParticleNeedReSetOrder(const ParticleNeedReSetOrder&) = default;

    // Lists every particle of its hierarchy, itself included unless it has no renderer.
    void CacheReOrderData() override;
    void SetRenderOrder(int forwardOrder, const Engine::Ref<Engine::Canvas>& rootCanvas) override;
    void ParentShowStateChange(bool enable) override;
    bool CheckNeedReOrder() const override { return !sonParticle.empty(); }
    bool CheckIgnoreParent() const override { return true; }
    bool ContainCurParticle(const Engine::Ref<UIParticle>& particle) const;

    std::vector<Engine::Ref<UIParticle>> sonParticle;

protected:
    void RemapReferences(const Engine::CloneMap& map) override;

private:
    // Its own renderer: the known one, else the one on its object.
    Engine::Ref<Engine::ParticleSystemRenderer> OwnRenderer();
};

} // namespace ModuleRuntime::UIFrame
