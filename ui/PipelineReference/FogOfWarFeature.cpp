/*
 * Implements fog of war as two passes that share one FogSpaceData. The generate pass allocates a
 * temporary texture and draws one mesh instance per grid cell into it; the sample pass then
 * publishes that texture, the world-to-fog matrix, the colour and the mip level as shader globals.
 * Create works out the matrix and builds both passes, so it has to run before AddRenderPasses has
 * anything to queue. The texture lives from camera setup to camera cleanup, which spans both
 * passes.
 */
#include "ui/PipelineReference/FogOfWarFeature.h"

#include "engine/Debug.h"
#include "runtime/Format.h"

namespace ModuleRuntime::PipelineReference {

using namespace Engine::Rendering;
using Engine::Shader;

namespace {
struct FogOfWarIds {
    int fogTex = Shader::PropertyToID("_FogTex");
    int fogColor = Shader::PropertyToID("_FogColor");
    int matrixW2F = Shader::PropertyToID("_Matrix_W2F");
    int mipMapLevel = Shader::PropertyToID("_MipMapLevel");
    int generateColorR = Shader::PropertyToID("_GenerateColorR");
};
// The static sits inside the function so that the property lookups wait for the first pass that
// needs them and do not run during program start-up.
const FogOfWarIds& Ids() {
    static const FogOfWarIds ids;
    return ids;
}

// Uses the same property name as the id given to GetTemporaryRT, so target and allocation refer to
// one texture.
const Engine::RenderTargetIdentifier& FogTarget() {
    static const Engine::RenderTargetIdentifier target{"_FogTex"};
    return target;
}

// World x and z inside the fog space to 0..1; y passes through.
Engine::Matrix4x4 WorldToFog(const FogSpaceData& s) {
    Engine::Matrix4x4 m = Engine::Matrix4x4::identity();
    // Divides by both sizes, so callers must check HasArea first, as Create does.
    m.m00 = 1.0f / s.m_fogSpaceSizeX;
    // The centre maps to 0.5. With size 100 and centre 20, the scale is 0.01 and the offset 0.5 -
    // 0.2 = 0.3, so x = -30 gives 0 and x = 70 gives 1.
    m.m03 = 0.5f - s.m_fogSpaceCenterX / s.m_fogSpaceSizeX;
    m.m22 = 1.0f / s.m_fogSpaceSizeZ;
    m.m23 = 0.5f - s.m_fogSpaceCenterZ / s.m_fogSpaceSizeZ;
    return m;
}
} // namespace

// Replaces both lists as a whole. Their lengths are not compared here; the generate pass does that
// before it draws.
void FogSpaceData::BindGridInfo(std::vector<Engine::Matrix4x4> grid, std::vector<float> colors) {
    matrixGrid = std::move(grid);
    colorGridR = std::move(colors);
}

const std::vector<Engine::ShaderTagId>& GenerateSettings::m_shaderTagIdList() {
    // A flag marks the list as built, so an empty tag list is not walked again. Tags added after
    // the first call are not picked up.
    if (!_tagsBuilt) {
        for (const auto& tag : m_shaderTagList) _tagIds.emplace_back(tag);
        _tagsBuilt = true;
    }
    return _tagIds;
}

GenerateFogTexPass::GenerateFogTexPass(std::shared_ptr<GenerateSettings> settings, std::shared_ptr<FogSpaceData> fogSpace)
    : _settings(std::move(settings)), _fogSpace(std::move(fogSpace)) {
    // A pass without settings or fog space keeps its default descriptor; the other methods repeat
    // this check and do nothing.
    if (!_settings || !_fogSpace) return;
    _descriptor.width = _fogSpace->m_fogTexWidth;
    _descriptor.height = _fogSpace->m_fogTexHeight;
    // One 8-bit channel is enough, as each cell supplies a single float.
    _descriptor.graphicsFormat = Engine::GraphicsFormat::R8_UNorm;
    _descriptor.depthBufferBits = 0;
    _descriptor.useMipMap = true;
    _descriptor.autoGenerateMips = true;
    _descriptor.mipCount = 6;
    _descriptor.msaaSamples = 1;
    _descriptor.dimension = Engine::TextureDimension::Tex2D;
    renderPassEvent = _settings->m_renderPassEvent;
}

void GenerateFogTexPass::OnCameraSetup(CommandBuffer& cmd, const RenderingData& data) {
    (void)data;
    if (!_settings || !_fogSpace) return;
    // Trilinear filtering blends neighbouring mips, which a fractional mip level relies on.
    cmd.GetTemporaryRT(Ids().fogTex, _descriptor, Engine::FilterMode::Trilinear);
    ConfigureTarget(FogTarget());
    // Clearing to black makes places that no cell covers read 0.
    ConfigureClear(true, Engine::Color(0, 0, 0, 1));
}

void GenerateFogTexPass::Execute(ScriptableRenderContext& context, const RenderingData& renderingData) {
    (void)renderingData;
    if (!_settings || !_fogSpace || !_settings->m_mat || !_settings->m_fogMesh) return;
    const FogSpaceData& space = *_fogSpace;
    if (space.matrixGrid.empty() || space.colorGridR.empty() || !space.HasArea()) return;
    // The shader reads one colour per instance: fewer colours than cells would read past them.
    if (space.colorGridR.size() < space.matrixGrid.size()) {
        Engine::Debug::LogError(System::String::Format("fog of war: {0} cell colours for {1} cells; nothing drawn",
                                               static_cast<int>(space.colorGridR.size()), static_cast<int>(space.matrixGrid.size())));
        return;
    }
    CommandBuffer* cmd = CommandBufferPool::Get("GenerateFogTexPass");
    // A fresh block per frame: the recorded draw keeps it as it was.
    auto block = std::make_shared<Engine::MaterialPropertyBlock>();
    block->SetFloatArray(Ids().generateColorR, space.colorGridR);
    block->SetMatrix(Ids().matrixW2F, space.matrixW2F);
    cmd->DrawMeshInstanced(_settings->m_fogMesh, 0, _settings->m_mat, 0, static_cast<int>(space.matrixGrid.size()),
                           std::shared_ptr<const Engine::MaterialPropertyBlock>(std::move(block)));
    // Execute has to come before Release, because releasing hands the buffer back to the pool for
    // reuse.
    context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
}

void GenerateFogTexPass::OnCameraCleanup(CommandBuffer& cmd) {
    if (!_settings || !_fogSpace) return;
    // The release waits for camera cleanup because the sample pass still reads the texture after
    // this pass has executed. The guard matches OnCameraSetup, so the two calls stay paired.
    cmd.ReleaseTemporaryRT(Ids().fogTex);
}

SampleFogTexPass::SampleFogTexPass(std::shared_ptr<SampleSettings> settings, std::shared_ptr<FogSpaceData> fogSpace)
    : _settings(std::move(settings)), _fogSpace(std::move(fogSpace)) {
    if (_settings) renderPassEvent = _settings->m_renderPassEvent;
}

void SampleFogTexPass::Execute(ScriptableRenderContext& context, const RenderingData& renderingData) {
    if (!_settings || !_fogSpace || !_fogSpace->HasArea()) return;
    CommandBuffer* cmd = CommandBufferPool::Get("SampleFogTexPass");
    Engine::Color linear = _settings->m_Color.linear();
    cmd->SetGlobalMatrix(Ids().matrixW2F, _fogSpace->matrixW2F);
    // The colour goes out as a plain vector, so the linear conversion is done by hand. Alpha is an
    // opacity and is passed on unconverted.
    cmd->SetGlobalVector(Ids().fogColor, Engine::Vector4(linear.r, linear.g, linear.b, _settings->m_Color.a));
    cmd->SetGlobalFloat(Ids().mipMapLevel, _settings->m_mipMapLevel);
    cmd->SetGlobalTexture(Ids().fogTex, FogTarget());
    // The full-screen draw is optional: without a material the globals are still published for
    // other shaders.
    if (_settings->m_mat) cmd->DrawFullScreen(renderingData.cameraData.cameraColorTarget, _settings->m_mat, -1);
    context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
}

void FogOfWarFeature::Create() {
    ++_createCount;
    if (m_fogSpaceData) {
        if (m_fogSpaceData->HasArea()) {
            // The matrix is computed only here, so a changed size or centre takes effect at the
            // next Create. Without an area the old matrix stays, and both passes stop at their own
            // HasArea check.
            m_fogSpaceData->matrixW2F = WorldToFog(*m_fogSpaceData);
        } else {
            Engine::Debug::LogError(System::String::Format("fog of war: the fog space is {0} x {1}; it must have an area",
                                                   m_fogSpaceData->m_fogSpaceSizeX, m_fogSpaceData->m_fogSpaceSizeZ));
        }
    }
    _generate = std::make_unique<GenerateFogTexPass>(m_generateFogSetting, m_fogSpaceData);
    _sample = std::make_unique<SampleFogTexPass>(m_sampleFogSetting, m_fogSpaceData);
}

void FogOfWarFeature::AddRenderPasses(ScriptableRenderer& renderer, RenderingData& renderingData) {
    (void)renderingData;
    if (!_enabled || !_generate || !_sample) return;
    // Both passes default to the same event, so the queue order is what puts writing the texture
    // ahead of reading it.
    renderer.EnqueuePass(_generate.get());
    renderer.EnqueuePass(_sample.get());
}

void FogOfWarFeature::Dispose() {
    _generate.reset();
    _sample.reset();
}

void FogOfWarFeature::SetActiveCustom(bool isActive) {
    // Repeating the current state must not rebuild the passes. Switching off keeps them alive but
    // unqueued.
    if (isActive == _enabled) return;
    _enabled = isActive;
    if (isActive) Create();
}

} // namespace ModuleRuntime::PipelineReference
