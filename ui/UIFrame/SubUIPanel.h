#pragma once
// A part of a panel's view with its own small logic (a tab page, a drawer): a bean that the
// owning panel binds to a view object, registers as its child and shows or hides. Every show
// and hide is announced on the event bus.

#include <memory>
#include <type_traits>
#include <typeindex>

#include "core/Event/BaseEventArgs.h"
#include "core/Legacy/BeanFramework/Bean.h"
#include "core/Log/CommonLog.h"
#include "engine/GameObject.h"
#include "extensions/GameObjectEx.h"
#include "runtime/Format.h"
#include "runtime/Type.h"
#include "ui/EntityFramework/UIEntity.h"

namespace ModuleRuntime::UIFrame {

template <class TView = void>
class SubUIPanel;

// The plain base, the type event arguments carry (C++ cannot name a class and a class
// template alike).
template <>
class SubUIPanel<void> : public Legacy::BeanFramework::Bean {
protected:
    // Fires SubPanelActiveEventArgs with the state, the run-time type and this sub-panel.
    void OnPanelActiveEvent(bool newState);
};

class SubPanelActiveEventArgs : public Event::BaseEventArgs<SubPanelActiveEventArgs> {
public:
    const System::Type* SubPanelType = nullptr;
    bool NewState = false;
    std::shared_ptr<SubUIPanel<>> PanelInstance;
    // Back in the pool it holds no sub-panel alive.
    void Clear() override {
        SubPanelType = nullptr;
        NewState = false;
        PanelInstance.reset();
    }
};

// Base class of sub-panel views.
class SubPanelView : public EntityFramework::UIEntity {
public:
    SubPanelView() = default;
    SubPanelView(const SubPanelView&) = default;
};

template <class TView>
class SubUIPanel : public SubUIPanel<void> {
    static_assert(std::is_base_of_v<EntityFramework::UIEntity, TView>, "a sub-panel's view is a UIEntity");

public:
    void SetView(const Engine::Ref<TView>& view) { View = view; }
    Engine::Ref<EntityFramework::UIEntity> InteractionContent() const { return _pointerStateContent; }
    bool IsPanelOpen() const noexcept { return isPanelOpen; }
    void SetIsPanelOpen(bool value) noexcept { isPanelOpen = value; }

    // The scene object that takes pointer input; the view's object by default.
    virtual Engine::Ref<Engine::GameObject> InteractionObject() const {
        return View ? View->gameObject() : Engine::Ref<Engine::GameObject>();
    }

    void Show() {
        isPanelOpen = true;
        if (View) View->gameObject()->SetActive(true);
        OnPanelActiveEvent(isPanelOpen);
        OnShow();
    }
    void Hide() {
        isPanelOpen = false;
        if (View) View->gameObject()->SetActive(false);
        OnPanelActiveEvent(isPanelOpen);
        OnHide();
    }
    // Flips the state.
    void Toggle() {
        if (isPanelOpen)
            Hide();
        else
            Show();
    }

    Engine::Ref<TView> View;

protected:
    virtual void OnShow() {}
    virtual void OnHide() {}

    void OnInit() override {
        SubUIPanel<void>::OnInit();
        auto interaction = InteractionObject();
        if (!View || !interaction) {
            Log::CommonLog::Error(
                System::String::Format("View {0} or interaction object is null", System::TypeOf<TView>().FullName()));
            return;
        }
        View->Init();
        _pointerStateContent = Extensions::GameObjectEx::GetOrAddComponent<EntityFramework::UIEntity>(interaction);
    }
    void OnClear() override {
        SubUIPanel<void>::OnClear();
        if (View) View->Clear();
        if (_pointerStateContent) _pointerStateContent->Clear();
    }

    Engine::Ref<EntityFramework::UIEntity> _pointerStateContent;
    bool isPanelOpen = false;
};

} // namespace ModuleRuntime::UIFrame
