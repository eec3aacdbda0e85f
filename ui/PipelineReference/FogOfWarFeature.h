/*
 * Declares the shared data, the settings and the two passes behind the fog of war feature. The
 * feature and its passes hold the same settings and fog space through shared pointers, so grid
 * data bound after Create reaches the passes without a rebuild. Values that a pass copies in its
 * constructor, namely the texture size and the render event, need another Create to change.
 */
#pragma once
// Fog of war: per-cell instanced quads generate a small fog texture, which is then exposed
// to the scene's shaders with the world-to-fog matrix and the fog colour.

#include <memory>
#include <string>
#include <vector>

#include "engine/Rendering.h"

namespace ModuleRuntime::PipelineReference {

class FogOfWarFeature;

struct FogSpaceData {
    // Copied into the generate pass's texture descriptor on construction; later changes wait for
    // the next Create.
    int m_fogTexWidth = 64;
    int m_fogTexHeight = 64;
    float m_fogSpaceSizeX = 0;
    float m_fogSpaceSizeZ = 0;
    float m_fogSpaceCenterX = 0;
    float m_fogSpaceCenterZ = 0;
    // Stays identity until Create runs with a fog space that has an area.
    Engine::Matrix4x4 matrixW2F = Engine::Matrix4x4::identity();
    // The number of matrices sets the number of instances drawn. colorGridR needs at least as many
    // entries, or the generate pass logs an error and draws nothing; if either list is empty it
    // skips the draw silently.
    std::vector<Engine::Matrix4x4> matrixGrid;
    std::vector<float> colorGridR;

    void BindGridInfo(std::vector<Engine::Matrix4x4> matrixGrid, std::vector<float> colorGridR);
    // Sizes of 0 map nothing: the passes draw nothing then.
    bool HasArea() const noexcept { return m_fogSpaceSizeX != 0 && m_fogSpaceSizeZ != 0; }
};

struct GenerateSettings {
    Engine::Rendering::RenderPassEvent m_renderPassEvent =
        Engine::Rendering::RenderPassEvent::AfterRenderingDeferredLights;
    Engine::Ref<Engine::Mesh> m_fogMesh;
    Engine::Ref<Engine::Material> m_mat;
    std::vector<std::string> m_shaderTagList;
    // The tags as pass tags, built on first use.
    const std::vector<Engine::ShaderTagId>& m_shaderTagIdList();

private:
    std::vector<Engine::ShaderTagId> _tagIds;
    // Kept apart from _tagIds being empty, since an empty tag list is a valid built result.
    bool _tagsBuilt = false;
};

struct SampleSettings {
    Engine::Rendering::RenderPassEvent m_renderPassEvent =
        Engine::Rendering::RenderPassEvent::AfterRenderingDeferredLights;
    // May be fractional. On a 64-texel texture, mip 3 is 8 texels wide and mip 4 is 4, so 3.5 lies
    // halfway between them.
    float m_mipMapLevel = 3.5f;
    Engine::Color m_Color{0, 0, 0, 1};
    Engine::Ref<Engine::Material> m_mat;
    std::vector<std::string> m_shaderTagList;
};

class GenerateFogTexPass : public Engine::Rendering::ScriptableRenderPass {
public:
    GenerateFogTexPass(std::shared_ptr<GenerateSettings> settings, std::shared_ptr<FogSpaceData> fogSpace);
    void OnCameraSetup(Engine::Rendering::CommandBuffer& cmd, const Engine::Rendering::RenderingData& data) override;
    void Execute(Engine::Rendering::ScriptableRenderContext& context,
                 const Engine::Rendering::RenderingData& renderingData) override;
    void OnCameraCleanup(Engine::Rendering::CommandBuffer& cmd) override;
    const Engine::RenderTextureDescriptor& descriptor() const noexcept { return _descriptor; }

private:
    // Either shared pointer may be null, in which case the pass stays idle.
    std::shared_ptr<GenerateSettings> _settings;
    std::shared_ptr<FogSpaceData> _fogSpace;
    // Filled once in the constructor and reused for each camera's temporary texture.
    Engine::RenderTextureDescriptor _descriptor;
};

class SampleFogTexPass : public Engine::Rendering::ScriptableRenderPass {
public:
    SampleFogTexPass(std::shared_ptr<SampleSettings> settings, std::shared_ptr<FogSpaceData> fogSpace);
    void Execute(Engine::Rendering::ScriptableRenderContext& context,
                 const Engine::Rendering::RenderingData& renderingData) override;

private:
    std::shared_ptr<SampleSettings> _settings;
    std::shared_ptr<FogSpaceData> _fogSpace;
};

class FogOfWarFeature : public Engine::Rendering::ScriptableRendererFeature {
public:
    float fogSpeed = 2;
    std::shared_ptr<GenerateSettings> m_generateFogSetting = std::make_shared<GenerateSettings>();
    std::shared_ptr<SampleSettings> m_sampleFogSetting = std::make_shared<SampleSettings>();
    std::shared_ptr<FogSpaceData> m_fogSpaceData = std::make_shared<FogSpaceData>();

    void Create() override;
    // Generate first, then sample; only while switched on.
    void AddRenderPasses(Engine::Rendering::ScriptableRenderer& renderer,
                         Engine::Rendering::RenderingData& renderingData) override;
    void Dispose() override;
    void SetActiveCustom(bool isActive);

    bool enabled() const noexcept { return _enabled; }
    int createCount() const noexcept { return _createCount; }
    // Null before the first Create and after Dispose. Each Create replaces the pass, so a stored
    // pointer goes stale.
    GenerateFogTexPass* generatePass() const noexcept { return _generate.get(); }
    SampleFogTexPass* samplePass() const noexcept { return _sample.get(); }

private:
    // Starts off, so even a created feature queues nothing until SetActiveCustom(true).
    bool _enabled = false;
    int _createCount = 0;
    // The renderer is given raw pointers to these passes, so they must stay alive while it still
    // has them queued.
    std::unique_ptr<GenerateFogTexPass> _generate;
    std::unique_ptr<SampleFogTexPass> _sample;
};

} // namespace ModuleRuntime::PipelineReference
