/*
 * Create only attaches the component; Start later adds the parts that draw and catch touches to
 * the same object, so the caller holds the object before it blocks anything.
 */
#include "diagnostics/DebugMenu/BlockGameTouchOverlay.h"

#include "engine/Canvas.h"
#include "engine/Graphics.h"
#include "extensions/GameObjectEx.h"

namespace ModuleRuntime::DebugMenu {

Engine::Ref<Engine::GameObject> BlockGameTouchOverlay::Create() {
    auto go = Engine::GameObject::Create("BlockGameTouchOverlay");
    Extensions::GameObjectEx::GetOrAddComponent<BlockGameTouchOverlay>(go);
    return go;
}

void BlockGameTouchOverlay::Start() {
    auto go = gameObject();
    auto canvas = Extensions::GameObjectEx::GetOrAddComponent<Engine::Canvas>(go);
    canvas->renderMode = Engine::Canvas::RenderMode::ScreenSpaceOverlay;
    canvas->SetSortingOrder(SortingOrder);
    Extensions::GameObjectEx::GetOrAddComponent<Engine::GraphicRaycaster>(go);
    auto image = Extensions::GameObjectEx::GetOrAddComponent<Engine::Image>(go);
    image->SetColor(OverlayColor);
    // The raycaster reports only graphics marked as raycast targets, so without this the screen
    // would darken but touches would still pass.
    image->SetRaycastTarget(true);
}

} // namespace ModuleRuntime::DebugMenu
