/*
 * Starts the UI module with the scene's camera and roots, forwards child changes to it and writes
 * the user id label.
 */
#include "ui/UIFrame/UIComponent.h"

#include "core/Event/IEventModule.h"
#include "core/Modules/ModuleManager.h"
#include "runtime/Format.h"
#include "ui/UIFrame/IUIModule.h"

namespace ModuleRuntime::UIFrame {

void UIComponent::Start() {
    if (dynamicItemRoot) dynamicItemRoot->gameObject()->SetActive(false);
    _uiModule = Modules::ModuleManager::GetModule<IUIModule>();
    auto eventModule = Modules::ModuleManager::GetModule<Event::IEventModule>();
    if (_uiModule) _uiModule->Initialize(eventModule, uiRootCamera, uiRoot, dynamicItemRoot);
    // No id is known yet, so the label starts as the placeholder "UID:000000"; an id of 42 later
    // gives "UID:42", without padding.
    SetUidShow(-1);
}

void UIComponent::OnTransformChildrenChanged() {
    if (_uiModule) _uiModule->OnTransformChildrenChanged();
}

void UIComponent::SetUidShow(std::int64_t uid) {
    if (!uidShowText) return;
    uidShowText->SetText(uid <= 0 ? std::string("UID:000000") : System::String::Format("UID:{0}", uid));
}

} // namespace ModuleRuntime::UIFrame
