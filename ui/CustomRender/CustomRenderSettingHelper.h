#pragma once
// The pipeline hands out its stencil material for deferred lights here; game code listens
// or reads it. Listeners may be added and removed from any thread.

#include <memory>
#include <string>
#include <vector>

#include "engine/Graphics.h"
#include "runtime/Delegate.h"

namespace FrameworkRoot::CustomRender {

class CustomRenderSettingHelper {
public:
    using Listener = System::Delegate<void(const Engine::Ref<Engine::Material>&)>;

    CustomRenderSettingHelper() = delete;

    static Engine::Ref<Engine::Material> stencilDeferredMaterial();
    // The event OnStencilDeferredMaterialSetup: += appends, -= takes the last equal listener.
    static void AddOnStencilDeferredMaterialSetup(const Listener& listener);
    static void RemoveOnStencilDeferredMaterialSetup(const Listener& listener);
    // Stores the material, then raises the event with it (listeners as they stood when it
    // began). Called by the pipeline each time it has made the material.
    static void SetupStencilDeferredMaterial(const Engine::Ref<Engine::Material>& material);

    static void ResetForTests();
};

// A rendering-layer choice: the names the editor offers and the chosen layers as bits.
struct RenderingLayersMask {
    std::vector<std::string> RenderingLayersOptions;
    int selectedValue = 0;
};

} // namespace FrameworkRoot::CustomRender
