/*
 * Tells the event bus that a sub-panel was shown or hidden, with its run-time type and a shared
 * pointer to it; without an event module nothing fires.
 */
#include "ui/UIFrame/SubUIPanel.h"

#include "core/Event/IEventModule.h"
#include "core/Modules/ModuleManager.h"

namespace ModuleRuntime::UIFrame {

void SubUIPanel<void>::OnPanelActiveEvent(bool newState) {
    auto e = SubPanelActiveEventArgs::Create();
    e->NewState = newState;
    e->SubPanelType = &System::Type::Of(typeid(*this));
    e->PanelInstance = std::static_pointer_cast<SubUIPanel<>>(shared_from_this());
    if (auto events = Modules::ModuleManager::GetModule<Event::IEventModule>()) events->Fire(this, std::move(e));
}

} // namespace ModuleRuntime::UIFrame
