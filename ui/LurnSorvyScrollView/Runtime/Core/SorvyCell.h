#pragma once
// One reused cell of a recycling view: shown, hidden and handed new items as the view scrolls.

#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::Core {

// The context of views that share nothing with their cells.
class NullContext {};

// A template object without the component a view expects of it.
class MissingComponentException : public System::SystemException {
public:
    explicit MissingComponentException(std::string message) : SystemException(std::move(message)) {}
};

// Non-negative remainder: indices before the start wrap to the end.
inline int PositiveModulo(long long value, int count) noexcept {
    if (count <= 0) return 0;
    long long r = value % count;
    return static_cast<int>(r < 0 ? r + count : r);
}

// "SorvyCell<Item, Context> component not found in Template."
template <class TItemData, class TContext>
std::string MissingCellText(const std::string& templateName) {
    return "SorvyCell<" + System::TypeOf<TItemData>().FullName() + ", " + System::TypeOf<TContext>().FullName() +
           "> component not found in " + templateName + ".";
}

template <class TItemData, class TContext = NullContext>
class SorvyCell : public Engine::MonoBehaviour {
public:
    using ItemType = TItemData;
    using ContextType = TContext;

    Engine::Ref<Engine::RectTransform> rectTransform;
    int Index = -1;
    bool IsFreeze = false;
    std::shared_ptr<TContext> Context;
    TItemData Data{};

    virtual bool IsVisible() const {
        auto* go = gameObjectPtr();
        return go && go->activeSelf();
    }
    virtual void SetContext(std::shared_ptr<TContext> context) { Context = std::move(context); }
    virtual void OnInit() {
        rectTransform = GetComponent<Engine::RectTransform>();
        if (!rectTransform)
            throw System::InvalidOperationException("SorvyCell can only be used in the canvas UI: " + name() +
                                                    " has no RectTransform.");
    }
    virtual void OnUpdate() {}
    virtual void OnClear() {}
    virtual void SetVisible(bool visible) { gameObject()->SetActive(visible); }
    virtual void UpdateContent(const TItemData& itemData) { Data = itemData; }
    virtual void UpdatePosition(float position) = 0;

    void Initialize() { OnInit(); }
    void Clear() { OnClear(); }
    void Tick() {
        if (!IsFreeze) OnUpdate();
    }

protected:
    SorvyCell() = default;
    SorvyCell(const SorvyCell&) = default;
    void RemapReferences(const Engine::CloneMap& map) override { map.RemapAll(rectTransform); }
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::Core
