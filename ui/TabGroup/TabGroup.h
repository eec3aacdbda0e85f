#pragma once
// A row of tab buttons of which one is selected. The group turns a click on a tab into its
// selection, shows it through each tab's StateController and reports the index to one
// callback. A tab keeps its own selection state instead of the button's transitions.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/UIControls.h"
#include "engine/UIEvents.h"
#include "ui/StateControl/StateController.h"

namespace Extensions::LurnUI::LurnTabGroup::Runtime {

class TabGroupButton : public Engine::UI::Button {
public:
    using SelectionState = Engine::UI::SelectionState;

    static const std::vector<std::string>& StateNameList();

    Engine::Events::UnityEvent<> onPointerEnter;
    Engine::Events::UnityEvent<> onPointerExit;

    void SetNormalState();
    void SetSelectState();
    void SetDisabledState();
    // "Normal" ... "Disabled".
    const std::string& State() const;
    SelectionState StateValue() const noexcept { return _state; }

    void OnPointerEnter(const Engine::PointerEventData& eventData) override;
    void OnPointerExit(const Engine::PointerEventData& eventData) override;
    void OnPointerDown(const Engine::PointerEventData& eventData) override;
    void OnPointerUp(const Engine::PointerEventData& eventData) override;

protected:
    void Awake() override;
    // The tab shows its own state only.
    void DoStateTransition(SelectionState state, bool instant) override { (void)state, (void)instant; }
    void RemapReferences(const Engine::CloneMap& map) override {
        Button::RemapReferences(map);
        map.RemapAll(_stateController);
    }

private:
    void LookUpController();
    void Push();
    bool Tracks(const Engine::PointerEventData& eventData) const {
        return eventData.button == Engine::PointerButton::Left && _state != SelectionState::Disabled;
    }

    Engine::Ref<Lurn::StateControl::StateController> _stateController;
    bool _lookedUp = false;
    SelectionState _state = SelectionState::Normal;
};

class TabGroup : public Engine::MonoBehaviour {
public:
    // In tab order; entries may be missing.
    std::vector<Engine::Ref<TabGroupButton>> btnList;
    std::optional<int> CurrentSelectedIndex;

    // Adds to each tab's click a listener that selects it.
    void Register();
    // Removes the listeners Register added, and only those.
    void Unregister();
    // Every tab back to Normal, then tab `index` Selected when it exists; the callback hears
    // `index` in every case.
    void SelectButton(int index);
    void SetOnItemClick(std::function<void(int)> callback) { _onClickItem = std::move(callback); }
    void ResetAllButtonState();
    // The tabs on this object and its active descendants, in hierarchy order.
    void BindBtn();

protected:
    void Awake() override { Register(); }
    void OnDestroy() override { Unregister(); }

private:
    struct Registration {
        Engine::Ref<TabGroupButton> button;
        Engine::Events::ListenerHandle handle;
    };
    std::function<void(int)> _onClickItem;
    std::vector<Registration> _registered;
};

} // namespace Extensions::LurnUI::LurnTabGroup::Runtime
