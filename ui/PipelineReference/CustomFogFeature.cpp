/*
 * Draws fog over the camera's colour target with one full-screen material. Create calls
 * PrepareResources, which bakes the fog gradient into a lookup texture and copies the fog and fade
 * settings into the material, and then builds a pass around that material. AddRenderPasses
 * enqueues the pass while the feature is enabled. The settings are copied, not watched, so an
 * edited value shows only after PrepareResources has run again.
 */
#include "ui/PipelineReference/CustomFogFeature.h"

#include "diagnostics/HalvinTool/BriskoTool.h"
#include "utility/Attributes/Attributes.h"

namespace ModuleRuntime::PipelineReference {

using namespace Engine::Rendering;
using Engine::Shader;

namespace {
// The strings must match the shader's property names exactly, as they are the only link between
// these settings and the shader.
struct FogIds {
    int noiseTex = Shader::PropertyToID("_HeightNoiseTex");
    int tillingX = Shader::PropertyToID("_HeightNoiseTexTillingX");
    int tillingY = Shader::PropertyToID("_HeightNoiseTexTillingY");
    int speedX = Shader::PropertyToID("_HeightNoiseSpeedX");
    int speedY = Shader::PropertyToID("_HeightNoiseSpeedY");
    int noiseIntensity = Shader::PropertyToID("_HeightNoiseIntensity");
    int lut = Shader::PropertyToID("_HeightLUT");
    int clamp = Shader::PropertyToID("_HeightClamp");
    int clampMin = Shader::PropertyToID("_HeightClampMin");
    int clampMax = Shader::PropertyToID("_HeightClampMax");
    int fogIntensity = Shader::PropertyToID("_HeightFogIntensity");
    int fadeTex = Shader::PropertyToID("_FadeEffectTex");
    int fadeDistance = Shader::PropertyToID("_FadeDistance");
    int layerMask = Shader::PropertyToID("_RenderLayerMask");
    int causticColor = Shader::PropertyToID("_CausticColor");
    int causticDensity = Shader::PropertyToID("_CausticDensity");
    int causticSpeed = Shader::PropertyToID("_CausticSpeed");
    int causticSharpness = Shader::PropertyToID("_CausticSharpness");
    int headThreshold = Shader::PropertyToID("_FadeBoundaryHeadThreshold");
    int tailThreshold = Shader::PropertyToID("_FadeBoundaryTailThreshold");
    int headColor = Shader::PropertyToID("_FadeBoundaryHeadColor");
    int tailColor = Shader::PropertyToID("_FadeBoundaryTailColor");
    int stageColor = Shader::PropertyToID("_FadeStageColor");
    int lerpValue = Shader::PropertyToID("_FadeLerpValue");
};
const FogIds& Ids() {
    // Built on the first call and not during static initialisation, then shared by later calls.
    static const FogIds ids;
    return ids;
}

// Colours go to the shader in linear space; alpha is not a colour.
Engine::Color ToLinear(Engine::Color c) {
    Engine::Color linear = c.linear();
    // Alpha is put back explicitly, so the result does not depend on what linear() does with it.
    linear.a = c.a;
    return linear;
}

using ModuleRuntime::Attributes::FriendlyNameAttribute;
using ModuleRuntime::Attributes::MarkerTable;
constexpr const char* kFogData = "ModuleRuntime.PipelineReference.CustomFogFeature+FogData";
constexpr const char* kFadeData = "ModuleRuntime.PipelineReference.CustomFogFeature+FadeEffectData";
FriendlyNameAttribute Named(const char* name, bool readOnly = false) {
    FriendlyNameAttribute a;
    a.DisplayName = name;
    a.ReadOnly = readOnly;
    return a;
}
// Runs during static initialisation, purely for the effect of the Attach calls. The && chain stops
// at the first call that returns false, leaving the fields after it without a label.
[[maybe_unused]] const bool kMarkers =
    MarkerTable::Attach(kFogData, "_displayName", Named("雾效类型", true)) &&
    MarkerTable::Attach(kFogData, "m_noiseTex", Named("噪声贴图")) &&
    MarkerTable::Attach(kFogData, "m_noiseTexTillingX", Named("噪声贴图tillingX")) &&
    MarkerTable::Attach(kFogData, "m_noiseTexTillingY", Named("噪声贴图tillingY")) &&
    MarkerTable::Attach(kFogData, "m_noiseSpeedX", Named("噪声流动速度X")) &&
    MarkerTable::Attach(kFogData, "m_noiseSpeedY", Named("噪声流动速度Y")) &&
    MarkerTable::Attach(kFogData, "m_noiseIntensity", Named("噪声强度")) &&
    MarkerTable::Attach(kFogData, "m_gradient", Named("雾效颜色")) &&
    MarkerTable::Attach(kFogData, "m_isClipped", Named("是否使用区间裁剪")) &&
    MarkerTable::Attach(kFogData, "m_clampMin", Named("雾效边界最小值")) &&
    MarkerTable::Attach(kFogData, "m_clampMax", Named("雾效边界最大值")) &&
    MarkerTable::Attach(kFogData, "m_fogIntensity", Named("雾效整体强度")) &&
    MarkerTable::Attach(kFadeData, "m_fadeEffectTex", Named("过渡效果贴图"));
} // namespace

CustomFogPass::CustomFogPass(Engine::Ref<Engine::Material> material, RenderPassEvent event)
    : _material(std::move(material)) {
    renderPassEvent = event;
}

void CustomFogPass::Execute(ScriptableRenderContext& context, const RenderingData& renderingData) {
    // A feature created without a shader still gets a pass, but one with no material; it draws
    // nothing.
    if (!_material) return;
    CommandBuffer* cmd = CommandBufferPool::Get("CustomFogPass");
    cmd->DrawFullScreen(renderingData.cameraData.cameraColorTarget, _material, 0);
    context.ExecuteCommandBuffer(*cmd);
    // The buffer goes back to the pool only after the context has taken its commands.
    CommandBufferPool::Release(cmd);
}

CustomFogFeature::CustomFogFeature() { m_heightFogData._displayName = "HeightFog"; }

// Can be called repeatedly: the material and texture are created only when missing, while the
// pixels and properties are written again each time.
void CustomFogFeature::PrepareResources() {
    if (!m_shader) return;
    const FogIds& id = Ids();
    // The setters below are called with names, so each cached id is turned back into its string.
    auto name = [](int i) { return Shader::PropertyName(i); };
    // An existing material is kept, so another m_shader takes effect only after Dispose has
    // cleared this one.
    if (!_material) _material = Engine::Object::Create<Engine::Material>(m_shader->name());
    if (!_texHeightLUT) {
        _texHeightLUT = Engine::Object::Create<Engine::Texture2D>(256, 1, Engine::TextureFormat::RGBA32, false);
        // Clamping keeps bilinear filtering at one end of the gradient from blending in the colour
        // of the other end.
        _texHeightLUT->SetWrapMode(static_cast<int>(Engine::TextureWrapMode::Clamp));
        _texHeightLUT->SetFilterMode(static_cast<int>(Engine::FilterMode::Bilinear));
    }
    // Dividing by 255 makes the texels cover the whole gradient: texel 0 samples 0, texel 51
    // samples 0.2 and texel 255 samples 1. With 256 the last sample would stop at about 0.996.
    for (int i = 0; i < 256; ++i)
        _texHeightLUT->SetPixel(i, 0, m_heightFogData.m_gradient.Evaluate(static_cast<float>(i) / 255.0f));
    // Called once after the loop, so the 256 pixel writes are applied together.
    _texHeightLUT->Apply();

    Engine::Material& m = *_material;
    const FogData& fog = m_heightFogData;
    const FadeEffectData& fade = m_fadeEffectData;
    m.SetTexture(name(id.noiseTex), fog.m_noiseTex);
    m.SetFloat(name(id.tillingX), fog.m_noiseTexTillingX);
    m.SetFloat(name(id.tillingY), fog.m_noiseTexTillingY);
    m.SetFloat(name(id.speedX), fog.m_noiseSpeedX);
    m.SetFloat(name(id.speedY), fog.m_noiseSpeedY);
    m.SetFloat(name(id.noiseIntensity), fog.m_noiseIntensity);
    m.SetTexture(name(id.lut), _texHeightLUT);
    // The shader receives the switch as a float, 1 or 0; both limits are written even when
    // clipping is off.
    m.SetFloat(name(id.clamp), fog.m_isClipped ? 1.0f : 0.0f);
    m.SetFloat(name(id.clampMin), fog.m_clampMin);
    m.SetFloat(name(id.clampMax), fog.m_clampMax);
    m.SetFloat(name(id.fogIntensity), fog.m_fogIntensity);
    m.SetTexture(name(id.fadeTex), fade.m_fadeEffectTex);
    m.SetFloat(name(id.fadeDistance), fade.m_FadeDistance);
    m.SetInt(name(id.layerMask), fade.m_RenderLayerMask.selectedValue);
    m.SetColor(name(id.causticColor), ToLinear(fade.m_CausticColor));
    m.SetFloat(name(id.causticDensity), fade.m_CausticDensity);
    m.SetFloat(name(id.causticSpeed), fade.m_CausticSpeed);
    m.SetFloat(name(id.causticSharpness), fade.m_CausticSharpness);
    m.SetFloat(name(id.lerpValue), fade.m_FadeLerpValue);
    m.SetFloat(name(id.headThreshold), fade.m_FadeBoundaryHeadThreshold);
    m.SetFloat(name(id.tailThreshold), fade.m_FadeBoundaryTailThreshold);
    m.SetColor(name(id.headColor), ToLinear(fade.m_FadeBoundaryHeadColor));
    m.SetColor(name(id.tailColor), ToLinear(fade.m_FadeBoundaryTailColor));
    m.SetColor(name(id.stageColor), ToLinear(fade.m_FadeStageColor));
}

void CustomFogFeature::Create() {
    ++_createCount;
    // Must come before the pass is built, because the constructor takes the material reference as
    // it is at that moment.
    PrepareResources();
    // A fresh pass also picks up the current m_renderPassEvent.
    _pass = std::make_unique<CustomFogPass>(_material, m_renderPassEvent);
}

void CustomFogFeature::AddRenderPasses(ScriptableRenderer& renderer, RenderingData& renderingData) {
    (void)renderingData;
    if (_enabled && _pass) renderer.EnqueuePass(_pass.get());
}

void CustomFogFeature::Dispose() {
    ModuleRuntime::HalvinTool::BriskoTool::SafeDestroy(_texHeightLUT);
    ModuleRuntime::HalvinTool::BriskoTool::SafeDestroy(_material);
    // Clearing the references makes the next PrepareResources create a new texture and material.
    _texHeightLUT = {};
    _material = {};
}

void CustomFogFeature::SetActiveCustom(bool isActive) {
    // Repeating the current state returns early, so it does not rebuild the pass.
    if (isActive == _enabled) return;
    _enabled = isActive;
    // Switching on runs Create again, so settings edited while the feature was off take effect.
    // Switching off keeps the pass and its resources; AddRenderPasses just stops enqueuing.
    if (isActive) Create();
}

} // namespace ModuleRuntime::PipelineReference
