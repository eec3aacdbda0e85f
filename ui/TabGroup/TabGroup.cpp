/*
 * Turns pointer events and clicks on tabs into selection states and shows them through a
 * StateController. A button changes its own _state and then calls Push, which hands the state's
 * number to the controller. The group's click listener leads to SelectButton, which resets the
 * tabs, selects one and reports the index. Listeners are tied to positions in btnList, so the list
 * must be filled before Register, and a later change to it needs Unregister and Register again.
 */
#include "ui/TabGroup/TabGroup.h"

#include "core/Log/CommonLog.h"
#include "engine/GameObject.h"
#include "runtime/Format.h"

namespace Extensions::LurnUI::LurnTabGroup::Runtime {

using Engine::PointerEventData;
using Engine::UI::SelectionState;

// The order has to match the numeric values of SelectionState, because State indexes the list with
// them. The vector is never deleted, so references to it stay valid until the program ends.
const std::vector<std::string>& TabGroupButton::StateNameList() {
    static const auto* names = new std::vector<std::string>{"Normal", "Highlighted", "Pressed", "Selected", "Disabled"};
    return *names;
}

const std::string& TabGroupButton::State() const { return StateNameList()[static_cast<std::size_t>(_state)]; }

void TabGroupButton::Awake() {
    Button::Awake();
    LookUpController();
}

void TabGroupButton::LookUpController() {
    if (_lookedUp) return;
    // Set before the search, so a failed lookup is not repeated by each later Push.
    _lookedUp = true;
    _stateController = GetComponent<Lurn::StateControl::StateController>();
    if (!_stateController) {
        ModuleRuntime::Log::CommonLog::Error(System::String::Format("{0} state controller is null", ToString()));
        return;
    }
    _stateController->stateNameList = StateNameList();
}

void TabGroupButton::Push() {
    // A state can be set before Awake has run, so the lookup is ensured here too.
    LookUpController();
    // Without a controller the state is kept but shown nowhere (logged once).
    if (!_stateController) return;
    _stateController->currentStateIndex = static_cast<int>(_state);
    _stateController->Refresh();
}

void TabGroupButton::SetNormalState() {
    _state = SelectionState::Normal;
    Push();
}

void TabGroupButton::SetSelectState() {
    _state = SelectionState::Selected;
    Push();
}

void TabGroupButton::SetDisabledState() {
    _state = SelectionState::Disabled;
    Push();
}

void TabGroupButton::OnPointerEnter(const PointerEventData& eventData) {
    Button::OnPointerEnter(eventData);
    // Raised before the Tracks check, so listeners also hear the pointer over a disabled tab.
    onPointerEnter.Invoke();
    if (!Tracks(eventData)) return;
    // Only Normal turns into Highlighted, so a Selected tab keeps its look under the pointer.
    if (_state == SelectionState::Normal) _state = SelectionState::Highlighted;
    Push();
}

void TabGroupButton::OnPointerExit(const PointerEventData& eventData) {
    onPointerExit.Invoke();
    if (!Tracks(eventData)) return;
    if (_state == SelectionState::Highlighted) _state = SelectionState::Normal;
    Push();
    Button::OnPointerExit(eventData);
}

void TabGroupButton::OnPointerDown(const PointerEventData& eventData) {
    Button::OnPointerDown(eventData);
    if (!Tracks(eventData)) return;
    _state = SelectionState::Pressed;
    Push();
}

void TabGroupButton::OnPointerUp(const PointerEventData& eventData) {
    Button::OnPointerUp(eventData);
    if (!Tracks(eventData)) return;
    // A release leads to Normal; becoming Selected is left to the click listener of the group.
    if (_state == SelectionState::Pressed) _state = SelectionState::Normal;
    Push();
}

// Calling this twice without Unregister in between would make one click select and report twice.
void TabGroup::Register() {
    Engine::Ref<TabGroup> self(this);
    for (std::size_t i = 0; i < btnList.size(); ++i) {
        const auto& button = btnList[i];
        // A missing entry still counts as a position: with tabs at 0 and 2, the second one reports
        // 2.
        if (!button) continue;
        const int index = static_cast<int>(i);
        auto handle = button->onClick().AddListener([self, index] {
            if (!self) return;
            self->CurrentSelectedIndex = index;
            self->SelectButton(index);
        });
        // The button is kept with its handle, so Unregister works even after btnList has changed.
        _registered.push_back({button, handle});
    }
}

void TabGroup::Unregister() {
    for (const auto& r : _registered)
        if (r.button) r.button->onClick().RemoveListener(r.handle);
    _registered.clear();
}

void TabGroup::SelectButton(int index) {
    for (std::size_t i = 0; i < btnList.size(); ++i) {
        Engine::Ref<TabGroupButton> button = btnList[i];
        if (button) button->SetNormalState();
    }
    // Stored before the callback runs, so code in it reads the new index. An index outside the
    // list is stored as well.
    CurrentSelectedIndex = index;
    if (index >= 0 && static_cast<std::size_t>(index) < btnList.size()) {
        Engine::Ref<TabGroupButton> button = btnList[static_cast<std::size_t>(index)];
        if (button) button->SetSelectState();
    }
    if (_onClickItem) {
        auto callback = _onClickItem;  // the callback may replace itself
        callback(index);
    }
}

void TabGroup::ResetAllButtonState() {
    // Leaves no index at all, and unlike SelectButton does not call the callback.
    CurrentSelectedIndex.reset();
    for (std::size_t i = 0; i < btnList.size(); ++i) {
        Engine::Ref<TabGroupButton> button = btnList[i];
        if (button) button->SetNormalState();
    }
}

void TabGroup::BindBtn() { btnList = GetComponentsInChildren<TabGroupButton>(false); }

} // namespace Extensions::LurnUI::LurnTabGroup::Runtime
