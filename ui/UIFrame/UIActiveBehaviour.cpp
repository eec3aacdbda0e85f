/*
 * Keeps the render-active flag and passes it down from a control to its followers. The flag starts
 * from the component's enabled state in Awake, and while it is set each frame's Update calls
 * ActiveUpdate. A setter that receives the value already held does nothing, so the change hook
 * runs only on real changes. Followers reach a control one by one or through a scan of its
 * hierarchy.
 */
#include "ui/UIFrame/UIActiveBehaviour.h"

#include <algorithm>

#include "core/Modules/ModuleManager.h"

namespace ModuleRuntime::UIFrame {

void UIActiveBehaviour::SetRenderActive(bool value) {
    if (renderActive == value) return;
    renderActive = value;
    OnRenderSateChange();
}

void UIActiveBehaviour::Awake() { renderActive = enabled(); }

void UIActiveBehaviour::Update() {
    if (renderActive && !Modules::ModuleManager::HasShutdown()) ActiveUpdate();
}

void UIGraphicActiveBehavior::SetRenderActive(bool value) {
    if (renderActive == value) return;
    renderActive = value;
    OnRenderSateChange();
}

void UIGraphicActiveBehavior::Awake() { renderActive = enabled(); }

void UIGraphicActiveBehavior::Update() {
    if (renderActive) ActiveUpdate();
}

void UIRenderActiveControl::SetRenderActive(bool value) {
    if (renderActive == value) return;
    // Stored before the followers are told, while the hook comes last, so the hook sees them
    // already switched.
    renderActive = value;
    if (activeBehaviourList)
        for (std::size_t i = 0; i < activeBehaviourList->size(); ++i)
            if (auto b = (*activeBehaviourList)[i]) b->SetRenderActive(value);
    if (activeGraphicList)
        for (std::size_t i = 0; i < activeGraphicList->size(); ++i)
            if (auto g = (*activeGraphicList)[i].As<IUIActiveBehavior>()) g->SetRenderActive(value);
    OnRenderSateChange();
}

void UIRenderActiveControl::AddSonActiveBehaviour(const Engine::Ref<UIActiveBehaviour>& behaviour) {
    if (!behaviour) return;
    if (!activeBehaviourList) activeBehaviourList.emplace();
    auto& list = *activeBehaviourList;
    // A follower already listed is left as it is, and its flag is not set again.
    if (std::find(list.begin(), list.end(), behaviour) != list.end()) return;
    list.push_back(behaviour);
    behaviour->SetRenderActive(renderActive);
}

void UIRenderActiveControl::AddSonActiveBehaviour(const Engine::Ref<Engine::Graphic>& graphic) {
    auto active = graphic.As<IUIActiveBehavior>();
    if (!active) return;
    if (!activeGraphicList) activeGraphicList.emplace();
    auto& list = *activeGraphicList;
    if (std::find(list.begin(), list.end(), graphic) != list.end()) return;
    list.push_back(graphic);
    active->SetRenderActive(renderActive);
}

void UIRenderActiveControl::CacheChildActiveBehaviour() {
    auto found = gameObject()->GetComponentsInChildren<IUIActiveBehavior>(true);
    // The scan includes this control itself, so a single hit means there are no followers.
    if (found.size() <= 1) {
        activeBehaviourList.reset();
        return;
    }
    activeBehaviourList.emplace();
    activeGraphicList.emplace();
    const auto own = gameObject();
    for (const auto& c : found) {
        // Skips this control and everything else on its own object. Those found below keep their
        // own flag until the control's next change.
        if (c->ActiveGameObject() == own) continue;
        if (auto b = c.As<UIActiveBehaviour>())
            activeBehaviourList->push_back(b);
        else if (auto g = c.As<Engine::Graphic>())
            activeGraphicList->push_back(g);
    }
}

// A cloned control starts with the source's list entries, so each one goes through the map.
void UIRenderActiveControl::RemapReferences(const Engine::CloneMap& map) {
    UIActiveBehaviour::RemapReferences(map);
    if (activeBehaviourList)
        for (auto& b : *activeBehaviourList) b = map.Remap(b);
    if (activeGraphicList)
        for (auto& g : *activeGraphicList) g = map.Remap(g);
}

} // namespace ModuleRuntime::UIFrame
