/*
 * Draws the opaque renderers carrying the UniversalGBuffer tag once more, with an override
 * material as soon as its asynchronous load has succeeded. Create builds the pass from the
 * feature's settings, AddRenderPasses enqueues it, and the first Execute starts the load.
 */
#include "ui/PipelineReference/CustomBattleOutlineFeature.h"

#include "engine/Debug.h"

namespace ModuleRuntime::PipelineReference {

using namespace Engine::Rendering;

RenderPassEvent Detail::CheckedEvent(RenderPassEvent& settingsEvent) {
    if (static_cast<int>(settingsEvent) < static_cast<int>(RenderPassEvent::BeforeRenderingPrePasses)) {
        // Written back to the settings, so a later Create finds a valid event and does not log
        // again.
        settingsEvent = RenderPassEvent::BeforeRenderingPrePasses;
        Engine::Debug::LogError("event must be equal or after RenderPassEvent.BeforeRenderingPrePasses");
    }
    return settingsEvent;
}

CustomBattleOutlinePass::CustomBattleOutlinePass(OutlineSettings& settings) : _settings(settings) {
    renderPassEvent = Detail::CheckedEvent(settings.m_renderPassEvent);
    _filtering.renderQueueRange = RenderQueueRange::opaque();
    // The event and layer mask are copied at construction, so changing them takes a new Create.
    _filtering.layerMask = settings.m_filterSettings.LayerMask;
    _filtering.renderingLayerMask = 0xFFFFFFFFu;
    _renderState.mask = RenderStateMask::Nothing;
    _tags.emplace_back("UniversalGBuffer");
}

CustomBattleOutlinePass::~CustomBattleOutlinePass() { Engine::Content::Release(_handle); }

void CustomBattleOutlinePass::Execute(ScriptableRenderContext& context, const RenderingData& renderingData) {
    DrawingSettings drawing;
    drawing.shaderPassNames = _tags;
    drawing.sortingCriteria = renderingData.cameraData.defaultOpaqueSortFlags;
    // Started once; a failed load is not tried again.
    if (!_handle.state()) _handle = Engine::Content::LoadAssetAsync<Engine::Material>(_settings.m_overrideMaterialAddress);
    // Until the load succeeds the draw below still runs, without an override material.
    if (_handle.IsDone() && _handle.Status() == Engine::Content::AsyncOperationStatus::Succeeded &&
        !_settings.m_overrideMaterialAddress.empty()) {
        drawing.overrideMaterial = _handle.Result();
        drawing.overrideMaterialPassIndex = 0;
    }
    context.DrawRenderers(drawing, _filtering, _renderState);
}

// Replacing an earlier pass destroys it, which releases its material load.
void CustomBattleOutlineFeature::Create() { m_pass = std::make_unique<CustomBattleOutlinePass>(m_outlineSettings); }

void CustomBattleOutlineFeature::AddRenderPasses(ScriptableRenderer& renderer, RenderingData& renderingData) {
    (void)renderingData;
    if (m_pass) renderer.EnqueuePass(m_pass.get());
}

} // namespace ModuleRuntime::PipelineReference
