#pragma once
// The UI module's surroundings for its tests: an asset loader that clones Engine::Resources
// templates one frame after it is asked (a test may hold or fail a key), an atlas module
// with a settable flag, the module table built around them, and view templates.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "core/Event/IEventModule.h"
#include "core/Modules/ModuleBase.h"
#include "core/Modules/ModuleManager.h"
#include "engine/Canvas.h"
#include "engine/RectTransform.h"
#include "engine/Resources.h"
#include "launcher/Assets/IAssetsLoaderModule.h"
#include "launcher/Atlas/IAtlasModule.h"
#include "ui/UIFrame/UIComponent.h"
#include "ui/UIFrame/UIModule.h"
#include "ui/UIFrame/UIMVPanel.h"
#include "ui/UIFrame/UIPanelRoot.h"

namespace UiModuleTest {

using ModuleRuntime::Assets::InstanceHandle;

class TestAssetsLoader final : public ModuleRuntime::Modules::ModuleBase,
                               public ModuleRuntime::Assets::IAssetsLoaderModule {
public:
    struct Pending {
        InstanceHandle handle;
        std::string key;
        Engine::Ref<Engine::Transform> parent;
        bool worldSpace = false;
        int frame = 0;
    };

    InstanceHandle InstantiateAsync(const std::string& key, const Engine::Ref<Engine::Transform>& parent,
                                    bool instantiateInWorldSpace, bool trackHandle) override;
    bool ReleaseInstance(const InstanceHandle& handle) override;

    // Finishes the loads asked for in an earlier frame, except held keys.
    void Pump();

    std::vector<std::string> requests;
    std::vector<Pending> pending;
    std::set<std::string> hold;
    std::set<std::string> fail;
    int releases = 0;
    int lateClones = 0;  // clones made for a handle given back while loading (destroyed)

protected:
    void OnUpdate(float, float) override { Pump(); }
};

class TestAtlasModule final : public ModuleRuntime::Modules::ModuleBase, public ModuleRuntime::Atlas::IAtlasModule {
public:
    bool HasLoadingAtlases() const override { return loading; }
    static inline bool loading = false;
};

// Drives the module table each frame, as the root component does.
class ModuleDriver : public Engine::MonoBehaviour {
public:
    ModuleDriver() = default;
    ModuleDriver(const ModuleDriver&) = default;

protected:
    void Update() override;
    void LateUpdate() override;
};

// A view: canvas, raycaster, panel root and the view behaviour `TView` on one object.
template <class TView>
void RegisterViewTemplate(const std::string& name, std::function<void(Engine::Ref<Engine::GameObject>)> extra = {}) {
    Engine::Resources::RegisterTemplate(name, [name, extra] {
        auto go = Engine::GameObject::CreateAsset(name);
        go->AddComponent<Engine::RectTransform>();
        auto canvas = go->AddComponent<Engine::Canvas>();
        go->AddComponent<Engine::GraphicRaycaster>();
        go->AddComponent<TView>();
        auto root = go->AddComponent<ModuleRuntime::UIFrame::UIPanelRoot>();
        root->Canvas = canvas;
        auto content = Engine::GameObject::CreateAsset("content");
        content->AddComponent<Engine::RectTransform>()->SetParent(go->transform(), false);
        if (extra) extra(go);
        return go;
    });
}

class UIModuleFixture : public UiTest::EngineFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // One frame; the loader finishes what was asked in an earlier one.
    void Frame(int count = 1) { Engine::Player::RunFrames(count); }
    // Frames until `done` holds, at most `maxFrames`.
    template <class F>
    bool FramesUntil(F done, int maxFrames = 600) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            Engine::Player::Step();
        }
        return done();
    }

    std::shared_ptr<ModuleRuntime::UIFrame::UIModule> module;
    std::shared_ptr<TestAssetsLoader> loader;
    std::shared_ptr<ModuleRuntime::Event::IEventModule> events;
    Engine::Ref<Engine::GameObject> uiRootObject;
    Engine::Ref<ModuleRuntime::UIFrame::UIComponent> uiComponent;
};

} // namespace UiModuleTest
