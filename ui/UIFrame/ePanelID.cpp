/*
 * Backs the id-to-name lookup and the view-type table with one function-local state that every
 * table operation locks, and builds the frame's update event arguments.
 */
#include "ui/UIFrame/ePanelID.h"

#include "runtime/Enum.h"

namespace ModuleRuntime::UIFrame {

std::string PanelIDName(ePanelID id) {
    if (auto name = System::Enum::GetName(id)) return *name;
    // An id without a name gives its number as text, such as "60".
    return std::to_string(static_cast<int>(id));
}

ePanelPathHelper::State& ePanelPathHelper::state() {
    static State s;
    return s;
}

void ePanelPathHelper::BindRuntimePanelIDByViewType(std::type_index viewType, ePanelID panelID) {
    State& s = state();
    std::lock_guard guard(s.lock);
    // try_emplace leaves an entry already there untouched, so a later id is ignored.
    s.map.try_emplace(viewType, panelID);
}

ePanelID ePanelPathHelper::GetRuntimePanelIDByViewType(std::type_index viewType) {
    State& s = state();
    std::lock_guard guard(s.lock);
    auto it = s.map.find(viewType);
    return it == s.map.end() ? ePanelID::None : it->second;
}

void ePanelPathHelper::ResetForTests() {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.map.clear();
}

const ePanelIDComparer& EnumComparerRef::ePanelIDComparer() {
    static const UIFrame::ePanelIDComparer instance;
    return instance;
}

std::shared_ptr<UIDoUpdateEventArgs> UIDoUpdateEventArgs::Create(float deltaTime) {
    // DeltaTime is set by the callback handed to the base's Create.
    return BaseEventArgs<UIDoUpdateEventArgs>::Create([deltaTime](const auto& e) { e->DeltaTime = deltaTime; });
}

} // namespace ModuleRuntime::UIFrame
