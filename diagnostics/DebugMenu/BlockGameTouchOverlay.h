#pragma once
// A full-screen overlay under the GUI that darkens the screen and takes every pointer event,
// so the game below gets none while a debug window is open.

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Math.h"

namespace ModuleRuntime::DebugMenu {

class BlockGameTouchOverlay : public Engine::MonoBehaviour {
public:
    static constexpr int SortingOrder = 999999;
    static constexpr Engine::Color OverlayColor{0, 0, 0, 0.45f};

    BlockGameTouchOverlay() = default;
    BlockGameTouchOverlay(const BlockGameTouchOverlay&) = default;

    // A new object "BlockGameTouchOverlay" with the component; its canvas, raycaster and
    // image come when the engine starts it.
    static Engine::Ref<Engine::GameObject> Create();

protected:
    void Start() override;
};

} // namespace ModuleRuntime::DebugMenu
