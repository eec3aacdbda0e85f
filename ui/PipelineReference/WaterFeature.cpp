/*
 * Draws water by asking the context for renderers whose shader has the "CustomWater" pass tag.
 * Filters, tag and render event are fixed when the pass is built, while the override material is
 * read from the feature's settings at each Execute.
 */
#include "ui/PipelineReference/WaterFeature.h"

#include "ui/PipelineReference/CustomBattleOutlineFeature.h"

namespace ModuleRuntime::PipelineReference {

using namespace Engine::Rendering;

WaterRenderPass::WaterRenderPass(WaterRenderSettings& settings) : _settings(settings) {
    renderPassEvent = Detail::CheckedEvent(settings.m_renderPassEvent);
    // Any queue type other than Transparent falls back to the opaque range.
    _filtering.renderQueueRange = settings.m_filterSettings.RenderQueueType == RenderQueueType::Transparent
                                      ? RenderQueueRange::transparent()
                                      : RenderQueueRange::opaque();
    _filtering.layerMask = settings.m_filterSettings.LayerMask;
    // All 32 bits are set, so rendering layers exclude nothing and the layer mask above does the
    // narrowing.
    _filtering.renderingLayerMask = 0xFFFFFFFFu;
    _renderState.mask = RenderStateMask::Nothing;
    _tags.emplace_back("CustomWater");
}

void WaterRenderPass::Execute(ScriptableRenderContext& context, const RenderingData& renderingData) {
    DrawingSettings drawing;
    drawing.shaderPassNames = _tags;
    drawing.sortingCriteria = renderingData.cameraData.defaultOpaqueSortFlags;
    // Without an override, the renderers keep their own materials.
    if (_settings.m_overrideMaterial) {
        drawing.overrideMaterial = _settings.m_overrideMaterial;
        drawing.overrideMaterialPassIndex = 0;
    }
    context.DrawRenderers(drawing, _filtering, _renderState);
}

void WaterFeature::AddRenderPasses(ScriptableRenderer& renderer, RenderingData& renderingData) {
    (void)renderingData;
    if (_pass) renderer.EnqueuePass(_pass.get());
}

} // namespace ModuleRuntime::PipelineReference
