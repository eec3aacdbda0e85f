#include "ui/UIFrame/PanelViewComponent.h"

#include "engine/GameObject.h"

namespace ModuleRuntime::UIFrame {

namespace Tasks = System::Threading::Tasks;

// Sources and origins belong to one live view; a clone starts without them.
PanelViewComponent::PanelViewComponent(const PanelViewComponent& other)
    : MonoBehaviour(other),
      openPanelAnimType(other.openPanelAnimType),
      openPanelAnimDuration(other.openPanelAnimDuration),
      closePanelAnimType(other.closePanelAnimType),
      closePanelAnimDuration(other.closePanelAnimDuration),
      AnimRoot(other.AnimRoot),
      useCanvasHide(other.useCanvasHide),
      disableSafeArea(other.disableSafeArea),
      disableHorizontal(other.disableHorizontal),
      disableVertical(other.disableVertical),
      leftPadding(other.leftPadding),
      rightPadding(other.rightPadding),
      topPadding(other.topPadding),
      downPadding(other.downPadding),
      renderControl(other.renderControl) {}

bool PanelViewComponent::Visible() const {
    if (useCanvasHide) return renderControl && renderControl->RenderActive();
    return gameObject()->activeSelf();
}

void PanelViewComponent::SetVisible(bool value) {
    if (useCanvasHide) {
        if (renderControl) renderControl->SetRenderActive(value);
    } else {
        gameObject()->SetActive(value);
    }
}

void PanelViewComponent::Open() {
    _cancellationTokenSource.emplace();
    _cancellationToken = _cancellationTokenSource->Token();
    SetVisible(true);
    if (AnimRoot && (!_rootOriginPosition || !_rootOriginScale)) {
        _rootOriginScale = AnimRoot->localScale();
        _rootOriginPosition = AnimRoot->localPosition();
    }
}

void PanelViewComponent::Close() {
    SetVisible(false);
    if (_cancellationTokenSource) {
        _cancellationTokenSource->Cancel();
        _cancellationTokenSource->Dispose();
        _cancellationTokenSource.reset();
    }
}

Tasks::Task<> PanelViewComponent::DoOpenAnim() { return Tasks::CompletedTask(); }

Tasks::Task<> PanelViewComponent::DoCloseAnim(std::function<void()> onClear) {
    if (onClear) onClear();
    return Tasks::CompletedTask();
}

void PanelViewComponent::CancelAnim() {
    if (!_panelAnimCts) return;
    _panelAnimCts->Cancel();
    _panelAnimCts->Dispose();
    _panelAnimCts.reset();
}

void PanelViewComponent::RemapReferences(const Engine::CloneMap& map) { map.RemapAll(AnimRoot, renderControl); }

} // namespace ModuleRuntime::UIFrame
