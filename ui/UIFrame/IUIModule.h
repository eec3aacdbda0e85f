#pragma once
// The UI module as game code and the panels reach it. The generic forms key panels by the
// simple class name of their type argument, so two classes of one simple name share an
// entry; each is a front-end over a virtual core taking that name.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "core/Event/IEventModule.h"
#include "core/Modules/IModule.h"
#include "engine/Camera.h"
#include "engine/Transform.h"
#include "runtime/Task.h"
#include "runtime/Type.h"
#include "ui/UIFrame/IUIBasePanel.h"

namespace ModuleRuntime::UIFrame {

// What an open by class hands the module: the key, how to make the panel the first time,
// and what to do with it before it opens.
struct PanelOpenRequest {
    std::string panelName;
    std::function<std::shared_ptr<IUIBasePanel<>>()> create;
    // Writes the context into the panel; empty for the form without one.
    std::function<void(IUIBasePanel<>&)> applyContext;
    std::function<void()> onComplete;
};

class IUIModule : public virtual Modules::IModule {
public:
    template <class T = void>
    using Task = System::Threading::Tasks::Task<T>;

    ~IUIModule() override = default;

    virtual Engine::Ref<Engine::Camera> UiCamera() const = 0;
    virtual Engine::Ref<Engine::Transform> UiRoot() const = 0;
    virtual Engine::Ref<Engine::Transform> DynamicRoot() const = 0;
    // The highest registered level; None when none.
    virtual ePanelID BlockRaycastLevel() const = 0;
    virtual ePanelID BlockVisibleLevel() const = 0;
    virtual bool RaycastLock() const = 0;
    virtual void SetRaycastLock(bool value) = 0;

    virtual void Initialize(std::shared_ptr<Event::IEventModule> eventModule, Engine::Ref<Engine::Camera> uiRootCamera,
                            Engine::Ref<Engine::Transform> uiRoot, Engine::Ref<Engine::Transform> dynamicRoot) = 0;

    virtual void AddRaycastBlockLevel(ePanelID blockLevel) = 0;
    virtual void AddVisibleBlockLevel(ePanelID blockLevel) = 0;
    virtual void RemoveRaycastBlockLevel(ePanelID rmLevel) = 0;
    virtual void RemoveVisibleBlockLevel(ePanelID rmLevel) = 0;

    virtual void DisposeView(ePanelID panel) = 0;

    // panelId is a class name.
    virtual std::shared_ptr<IUIBasePanel<>> GetPanelInstance(const std::string& panelId) = 0;
    virtual Task<bool> OpenPanelAsync(PanelOpenRequest request) = 0;
    virtual void SetProtection(const std::string& panelName, bool protect) = 0;
    virtual Task<> TogglePanel(PanelOpenRequest request) = 0;
    virtual void ClosePanel(const std::string& panelId, bool clearPanel) = 0;
    virtual void ClearAll() = 0;
    virtual void ClearAllExceptProtected() = 0;
    virtual bool IsPanelOpened(const std::string& panelId) = 0;
    virtual bool IsPanelOpened(const std::string& panelName, bool isLogicOpen) = 0;
    virtual void OnTransformChildrenChanged() = 0;

    // --- generic front-ends --------------------------------------------------------------
    template <class T>
    static const std::string& PanelKey() {
        return System::TypeOf<T>().Name();
    }

    template <class T>
    std::shared_ptr<T> GetPanelInstance() {
        return std::dynamic_pointer_cast<T>(GetPanelInstance(PanelKey<T>()));
    }

    // A callable argument is the completion callback, not a context.
    template <class TPanel, class TContext>
        requires(!std::is_convertible_v<TContext, std::function<void()>>)
    Task<bool> OpenPanelAsync(TContext context) {
        return OpenPanelAsync(MakeRequest<TPanel>(
            [context = std::move(context)](IUIBasePanel<>& panel) {
                if (auto* typed = dynamic_cast<IUIBasePanel<TContext>*>(&panel)) typed->SetContext(context);
            },
            nullptr));
    }
    template <class TPanel>
    Task<bool> OpenPanelAsync(std::function<void()> onComplete = nullptr) {
        return OpenPanelAsync(MakeRequest<TPanel>(nullptr, std::move(onComplete)));
    }

    template <class T>
    void SetProtection(bool protect) {
        SetProtection(PanelKey<T>(), protect);
    }

    template <class TPanel, class TContext>
        requires(!std::is_convertible_v<TContext, std::function<void()>>)
    Task<> TogglePanel(TContext context) {
        return TogglePanel(MakeRequest<TPanel>(
            [context = std::move(context)](IUIBasePanel<>& panel) {
                if (auto* typed = dynamic_cast<IUIBasePanel<TContext>*>(&panel)) typed->SetContext(context);
            },
            nullptr));
    }
    template <class TPanel>
    Task<> TogglePanel() {
        return TogglePanel(MakeRequest<TPanel>(nullptr, nullptr));
    }

    template <class T>
    void ClosePanel(bool clearPanel) {
        ClosePanel(PanelKey<T>(), clearPanel);
    }
    template <class T>
    bool IsPanelOpened(bool isLogicOpen) {
        return IsPanelOpened(PanelKey<T>(), isLogicOpen);
    }

private:
    template <class TPanel>
    static PanelOpenRequest MakeRequest(std::function<void(IUIBasePanel<>&)> applyContext,
                                        std::function<void()> onComplete) {
        static_assert(std::is_base_of_v<IUIBasePanel<>, TPanel> && std::is_default_constructible_v<TPanel>,
                      "a panel class is an IUIBasePanel with a parameterless constructor");
        return PanelOpenRequest{PanelKey<TPanel>(),
                                [] {
                                    auto panel = std::make_shared<TPanel>();
                                    // The id is the derived class's: bind once it is built.
                                    if constexpr (requires { panel->BindRuntimePanelID(); }) panel->BindRuntimePanelID();
                                    return std::shared_ptr<IUIBasePanel<>>(std::move(panel));
                                },
                                std::move(applyContext), std::move(onComplete)};
    }
};

} // namespace ModuleRuntime::UIFrame
