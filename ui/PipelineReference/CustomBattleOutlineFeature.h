/*
 * Splits the work between a feature, which owns the settings and the pass, and the pass, which
 * owns the material load. The pass works on the feature's settings by reference, so it must not
 * outlive them.
 */
#pragma once
// Redraws the battle's opaque renderers with an outline material loaded by content address.

#include <memory>
#include <string>

#include "engine/ContentLoad.h"
#include "engine/Rendering.h"

namespace ModuleRuntime::PipelineReference {

namespace Detail {
// Raises an event below the prepasses to them, in the settings themselves, with an error line.
Engine::Rendering::RenderPassEvent CheckedEvent(Engine::Rendering::RenderPassEvent& settingsEvent);
} // namespace Detail

struct OutlineSettings {
    Engine::Rendering::RenderPassEvent m_renderPassEvent = Engine::Rendering::RenderPassEvent::AfterRenderingOpaques;
    Engine::Rendering::FilterSettings m_filterSettings;
    // An empty address means the renderers are drawn without an override.
    std::string m_overrideMaterialAddress;
};

class CustomBattleOutlinePass : public Engine::Rendering::ScriptableRenderPass {
public:
    explicit CustomBattleOutlinePass(OutlineSettings& settings);
    // The load goes back with the pass.
    ~CustomBattleOutlinePass() override;
    // The destructor releases the load handle, so a copy would release the same load twice.
    CustomBattleOutlinePass(const CustomBattleOutlinePass&) = delete;
    CustomBattleOutlinePass& operator=(const CustomBattleOutlinePass&) = delete;

    void Execute(Engine::Rendering::ScriptableRenderContext& context,
                 const Engine::Rendering::RenderingData& renderingData) override;

    const Engine::Rendering::FilteringSettings& filteringSettings() const noexcept { return _filtering; }
    const Engine::Content::AsyncOperationHandle<Engine::Material>& loadHandle() const noexcept { return _handle; }

private:
    // A reference, so that CheckedEvent can correct the feature's own settings and Execute reads
    // the current address.
    OutlineSettings& _settings;
    Engine::Rendering::FilteringSettings _filtering;
    Engine::Rendering::RenderStateBlock _renderState;
    std::vector<Engine::ShaderTagId> _tags;
    // Filled by the first Execute and kept until destruction; an address changed after that is
    // loaded only by a new pass.
    Engine::Content::AsyncOperationHandle<Engine::Material> _handle;
};

class CustomBattleOutlineFeature : public Engine::Rendering::ScriptableRendererFeature {
public:
    OutlineSettings m_outlineSettings;

    void Create() override;
    void AddRenderPasses(Engine::Rendering::ScriptableRenderer& renderer,
                         Engine::Rendering::RenderingData& renderingData) override;
    // Also releases the material load. AddRenderPasses then enqueues nothing until Create runs
    // again.
    void Dispose() override { m_pass.reset(); }
    // Still owned by the feature; null before Create and after Dispose.
    CustomBattleOutlinePass* pass() const noexcept { return m_pass.get(); }

private:
    // Declared after the settings, so it is destroyed before the object it refers to.
    std::unique_ptr<CustomBattleOutlinePass> m_pass;
};

} // namespace ModuleRuntime::PipelineReference
