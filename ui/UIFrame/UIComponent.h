#pragma once
// The UI scene's component: hands the UI module its camera and roots when the scene starts,
// and passes on the UI root's children-changed notice. Expected on the UI root's object.

#include <cstdint>
#include <memory>

#include "core/SingleTon/MonoSingleton.h"
#include "engine/Camera.h"
#include "engine/Graphics.h"
#include "engine/Transform.h"

namespace ModuleRuntime::UIFrame {

class IUIModule;

class UIComponent : public MonoSingleton<UIComponent> {
public:
    UIComponent() = default;
    UIComponent(const UIComponent&) = default;

    Engine::Ref<Engine::Camera> uiRootCamera;
    Engine::Ref<Engine::Transform> uiRoot;
    Engine::Ref<Engine::Transform> dynamicItemRoot;
    Engine::Ref<Engine::Text> uidShowText;  // optional

    Engine::Ref<Engine::Camera> UiRootCamera() const { return uiRootCamera; }
    // "UID:000000" for uid <= 0, else "UID:{0}"; nothing without a label.
    void SetUidShow(std::int64_t uid);
    // The engine's notice that the object's direct children changed.
    void OnTransformChildrenChanged() override;
    // The module kept at start; panel roots read it every frame instead of searching the
    // module table.
    std::shared_ptr<IUIModule> UIModule() const { return _uiModule; }
    void SetUIModuleForTests(std::shared_ptr<IUIModule> module) { _uiModule = std::move(module); }

protected:
    void Start() override;
    void RemapReferences(const Engine::CloneMap& map) override { map.RemapAll(uiRootCamera, uiRoot, dynamicItemRoot, uidShowText); }

private:
    std::shared_ptr<IUIModule> _uiModule;
};

} // namespace ModuleRuntime::UIFrame
