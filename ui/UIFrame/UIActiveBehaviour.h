#pragma once
// The render-active flag: a view is hidden cheaply by switching it rather than deactivating
// objects. A control hands its flag to the behaviours and graphics that follow it.

#include <optional>
#include <vector>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"

namespace ModuleRuntime::UIFrame {

class IUIActiveBehavior {
public:
    virtual ~IUIActiveBehavior() = default;
    virtual bool RenderActive() const = 0;
    virtual void SetRenderActive(bool value) = 0;
    virtual Engine::Ref<Engine::GameObject> ActiveGameObject() const = 0;
};

class UIActiveBehaviour : public Engine::MonoBehaviour, public IUIActiveBehavior {
public:
    bool RenderActive() const override { return renderActive; }
    // Runs the change hook only when the value changes.
    void SetRenderActive(bool value) override;
    Engine::Ref<Engine::GameObject> ActiveGameObject() const override { return gameObject(); }

    bool renderActive = false;

protected:
    UIActiveBehaviour() = default;
    UIActiveBehaviour(const UIActiveBehaviour&) = default;

    virtual void OnRenderSateChange() {}
    virtual void ActiveUpdate() {}

    void Awake() override;
    // ActiveUpdate while the flag is set and the module manager is running.
    void Update() override;
};

class UIGraphicActiveBehavior : public Engine::MaskableGraphic, public IUIActiveBehavior {
public:
    // The component's active-and-enabled state, not the flag.
    bool RenderActive() const override { return isActiveAndEnabled(); }
    void SetRenderActive(bool value) override;
    Engine::Ref<Engine::GameObject> ActiveGameObject() const override { return gameObject(); }

    bool renderActive = true;

protected:
    UIGraphicActiveBehavior() = default;
    UIGraphicActiveBehavior(const UIGraphicActiveBehavior&) = default;

    virtual void OnRenderSateChange() {}
    virtual void ActiveUpdate() {}

    void Awake() override;
    void Update() override;
};

class UIRenderActiveControl : public UIActiveBehaviour {
public:
    // Stores the value; on a change hands it to both lists, then runs the change hook.
    void SetRenderActive(bool value) override;
    // When not yet listed: append it and give it this control's flag.
    void AddSonActiveBehaviour(const Engine::Ref<UIActiveBehaviour>& behaviour);
    // Only graphics that carry the flag join.
    void AddSonActiveBehaviour(const Engine::Ref<Engine::Graphic>& graphic);
    // Fills both lists from the hierarchy; with at most one follower the behaviour list is
    // dropped.
    void CacheChildActiveBehaviour();

    std::optional<std::vector<Engine::Ref<UIActiveBehaviour>>> activeBehaviourList;
    std::optional<std::vector<Engine::Ref<Engine::Graphic>>> activeGraphicList;

protected:
    UIRenderActiveControl() = default;
    UIRenderActiveControl(const UIRenderActiveControl&) = default;
    void RemapReferences(const Engine::CloneMap& map) override;
};

} // namespace ModuleRuntime::UIFrame
