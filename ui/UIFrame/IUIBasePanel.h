#pragma once
// The UI module's view of a panel. IUIBasePanel<> is the plain form; IUIBasePanel<TContext>
// adds the open argument (C++ cannot name a class and a class template alike).

#include "core/Entity/IEntity.h"
#include "engine/GameObject.h"
#include "runtime/Task.h"
#include "ui/UIFrame/ePanelID.h"

namespace ModuleRuntime::UIFrame {

template <class TContext = void>
class IUIBasePanel;

template <>
class IUIBasePanel<void> : public virtual IEntity {
public:
    ~IUIBasePanel() override = default;

    // The view's scene object; null without a view.
    virtual Engine::Ref<Engine::GameObject> Root() const = 0;
    virtual ePanelID PanelID() const = 0;
    virtual ePanelAction PanelAction() const = 0;
    virtual void SetPanelAction(ePanelAction value) = 0;
    virtual bool IsDestroyOnClose() const = 0;
    virtual bool IsFullScreen() const = 0;
    virtual bool IsIgnoreByStack() const = 0;
    virtual bool IsPersistent() const = 0;
    virtual void Open(const Engine::Ref<Engine::GameObject>& panel) = 0;
    virtual System::Threading::Tasks::Task<> Close(bool isForce, bool clearPanel) = 0;
    virtual void OnViewDispose() = 0;
    virtual void OnCreateView(const Engine::Ref<Engine::GameObject>& panel) = 0;
};

template <class TContext>
class IUIBasePanel : public virtual IUIBasePanel<void> {
public:
    virtual const TContext& Context() const = 0;
    virtual void SetContext(TContext value) = 0;
};

} // namespace ModuleRuntime::UIFrame
