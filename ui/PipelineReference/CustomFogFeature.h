/*
 * Declares a renderer feature that owns a single fog pass, along with the two settings structs it
 * is configured through. The feature hands its pass to the renderer while its switch is on, and
 * the pass draws with the material it was constructed with. Settings are plain public members with
 * defaults, so they are meant to be filled in before the pass is built from them.
 */
#pragma once
// Full-screen height fog with a fade effect: a material made from the fog shader, fed from
// the feature's settings, and a colour look-up texture baked from the fog gradient.

#include <memory>
#include <string>

#include "engine/Rendering.h"
#include "ui/CustomRender/CustomRenderSettingHelper.h"

namespace ModuleRuntime::PipelineReference {

// The material can be set only through the constructor, so drawing with another one takes a new
// pass.
class CustomFogPass : public Engine::Rendering::ScriptableRenderPass {
public:
    CustomFogPass(Engine::Ref<Engine::Material> material, Engine::Rendering::RenderPassEvent event);
    void Execute(Engine::Rendering::ScriptableRenderContext& context,
                 const Engine::Rendering::RenderingData& renderingData) override;
    const Engine::Ref<Engine::Material>& material() const noexcept { return _material; }

private:
    Engine::Ref<Engine::Material> _material;
};

class CustomFogFeature : public Engine::Rendering::ScriptableRendererFeature {
public:
    struct FogData {
        std::string _displayName;
        Engine::Ref<Engine::Object> m_noiseTex;
        float m_noiseTexTillingX = 0;
        float m_noiseTexTillingY = 0;
        float m_noiseSpeedX = 1;
        float m_noiseSpeedY = 1;
        float m_noiseIntensity = 1;
        Engine::Gradient m_gradient;
        bool m_isClipped = true;
        // Both bounds start equal, so the clamp range has no width until the settings fill it.
        float m_clampMin = 0;
        float m_clampMax = 0;
        float m_fogIntensity = 1;
    };

    struct FadeEffectData {
        Engine::Ref<Engine::Object> m_fadeEffectTex;
        float m_FadeDistance = 0;
        FrameworkRoot::CustomRender::RenderingLayersMask m_RenderLayerMask;
        Engine::Color m_CausticColor{0, 0, 0, 0};
        float m_CausticDensity = 40;
        float m_CausticSpeed = 0.15f;
        float m_CausticSharpness = 1.5f;
        float m_FadeBoundaryHeadThreshold = 0.006f;
        float m_FadeBoundaryTailThreshold = 0.02f;
        Engine::Color m_FadeBoundaryHeadColor{1, 1, 1, 1};
        // Red and green lie above 1, which makes this an HDR colour. Clamping it to 0..1 would
        // turn (4, 4, 1) into plain white and lose the yellow tint.
        Engine::Color m_FadeBoundaryTailColor{4, 4, 1, 1};
        Engine::Color m_FadeStageColor{0, 0, 0, 1};
        float m_FadeLerpValue = 0;
    };

    CustomFogFeature();

    Engine::Ref<Engine::Shader> m_shader;
    Engine::Rendering::RenderPassEvent m_renderPassEvent = Engine::Rendering::RenderPassEvent::BeforeRenderingTransparents;
    FogData m_heightFogData;
    FadeEffectData m_fadeEffectData;

    void Create() override;
    // Queues the fog only while switched on.
    void AddRenderPasses(Engine::Rendering::ScriptableRenderer& renderer,
                         Engine::Rendering::RenderingData& renderingData) override;
    // Destroys the look-up texture and the material.
    void Dispose() override;
    // Nothing when unchanged; switching on builds the pass again.
    void SetActiveCustom(bool isActive);

    bool enabled() const noexcept { return _enabled; }
    // Borrowed pointer: the feature keeps ownership, so fetch it again after a rebuild or Dispose
    // instead of storing it.
    CustomFogPass* pass() const noexcept { return _pass.get(); }
    const Engine::Ref<Engine::Material>& material() const noexcept { return _material; }
    const Engine::Ref<Engine::Texture2D>& lookUpTexture() const noexcept { return _texHeightLUT; }
    int createCount() const noexcept { return _createCount; }

private:
    void PrepareResources();

    std::unique_ptr<CustomFogPass> _pass;
    // Starts off, so a new feature queues nothing until SetActiveCustom(true).
    bool _enabled = false;
    Engine::Ref<Engine::Material> _material;
    Engine::Ref<Engine::Texture2D> _texHeightLUT;
    int _createCount = 0;
};

} // namespace ModuleRuntime::PipelineReference
