/*
 * Declares a feature that owns both the water settings and the pass reading them. Create builds
 * the pass from the current settings, AddRenderPasses queues it if it exists, and Dispose drops
 * it.
 */
#pragma once
// Draws the renderers tagged "CustomWater", with an optional override material.

#include <memory>

#include "engine/Rendering.h"

namespace ModuleRuntime::PipelineReference {

struct WaterRenderSettings {
    Engine::Rendering::RenderPassEvent m_renderPassEvent = Engine::Rendering::RenderPassEvent::AfterRenderingOpaques;
    Engine::Rendering::FilterSettings m_filterSettings;
    Engine::Ref<Engine::Material> m_overrideMaterial;
};

class WaterRenderPass : public Engine::Rendering::ScriptableRenderPass {
public:
    explicit WaterRenderPass(WaterRenderSettings& settings);
    void Execute(Engine::Rendering::ScriptableRenderContext& context,
                 const Engine::Rendering::RenderingData& renderingData) override;
    const Engine::Rendering::FilteringSettings& filteringSettings() const noexcept { return _filtering; }

private:
    // A reference, not a copy: the settings must outlive the pass.
    WaterRenderSettings& _settings;
    Engine::Rendering::FilteringSettings _filtering;
    Engine::Rendering::RenderStateBlock _renderState;
    std::vector<Engine::ShaderTagId> _tags;
};

class WaterFeature : public Engine::Rendering::ScriptableRendererFeature {
public:
    WaterRenderSettings m_waterRenderSettings;

    // Filter and event changes need another Create, because the pass copies them in its
    // constructor.
    void Create() override { _pass = std::make_unique<WaterRenderPass>(m_waterRenderSettings); }
    void AddRenderPasses(Engine::Rendering::ScriptableRenderer& renderer,
                         Engine::Rendering::RenderingData& renderingData) override;
    void Dispose() override { _pass.reset(); }
    WaterRenderPass* pass() const noexcept { return _pass.get(); }

private:
    // Declared after the settings, so it is destroyed before the object it refers to.
    std::unique_ptr<WaterRenderPass> _pass;
};

} // namespace ModuleRuntime::PipelineReference
