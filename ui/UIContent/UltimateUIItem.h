#pragma once
// The view of one element of a pooled item list: it knows its position, its data and its
// list, and carries a focus and an interactable flag whose changes it can react to.

#include <exception>
#include <type_traits>

#include "core/Log/CommonLog.h"
#include "engine/Math.h"
#include "engine/RectTransform.h"
#include "ui/EntityFramework/UIEntity.h"

namespace ModuleRuntime::UIFrame::UIContent::Content {

// A list as its items see it.
class IUIContent {
public:
    virtual ~IUIContent() = default;
    virtual Engine::Ref<Engine::RectTransform> ContentRect() const = 0;
};

namespace Detail {
// A data value that can be absent (a pointer, a handle, an optional) tells so; others are
// always present.
template <class T>
bool IsPresent(const T& value) {
    if constexpr (std::is_constructible_v<bool, const T&>) return static_cast<bool>(value);
    else return true;
}
} // namespace Detail

// UltimateUIItem<TData> is the base of an item view; UltimateUIItem<TData, TContent> an item
// that also knows its list under its concrete type.
template <class TData, class TContent = void>
class UltimateUIItem;

template <class TData>
class UltimateUIItem<TData, void> : public EntityFramework::UIEntity {
public:
    int Index = -1;
    Engine::Vector3 ContentPosition;
    TData ItemData{};
    // Null once the list is gone.
    Engine::Ref<IUIContent> UIContent;

    bool IsFocused() const noexcept { return _isFocused; }
    // An exception from OnFocusChange is logged and swallowed.
    void SetIsFocused(bool value) {
        isFocused = value;
        if (_isFocused == value) return;
        _isFocused = value;
        try {
            OnFocusChange();
        } catch (const std::exception& e) {
            Log::CommonLog::Error(e);
        }
    }
    bool IsInteractable() const noexcept { return _isInteractable; }
    void SetIsInteractable(bool value) {
        isInteractable = value;
        if (_isInteractable == value) return;
        _isInteractable = value;
        OnInteractableChange();
    }

    // Binds the element; an exception from the view's own update is logged and swallowed.
    void UpdateView(int index, const TData& itemData) {
        Index = index;
        ItemData = itemData;
        try {
            UpdateViewInternal(ItemData);
        } catch (const std::exception& e) {
            Log::CommonLog::Error(e);
        }
    }
    void ClearData() {
        Index = 0;
        ItemData = TData{};
    }

    virtual void Release() {
        UIContent = nullptr;
        ItemData = TData{};
        Index = -1;
    }
    virtual void SetContent(const Engine::Ref<IUIContent>& content) { UIContent = content; }
    virtual void UpdatePosition(Engine::Vector3 position) { ContentPosition = position; }

    // The editor's copies of the last values given to the two flags.
    bool isFocused = false;
    bool isInteractable = true;

protected:
    UltimateUIItem() = default;
    UltimateUIItem(const UltimateUIItem&) = default;

    virtual void UpdateViewInternal(const TData& itemData) = 0;
    virtual void OnFocusChange() {}
    virtual void OnInteractableChange() {}

private:
    bool _isFocused = false;
    bool _isInteractable = true;
};

template <class TData, class TContent>
class UltimateUIItem : public UltimateUIItem<TData> {
public:
    Engine::Ref<TContent> Content;

    void SetContent(const Engine::Ref<IUIContent>& content) override {
        UltimateUIItem<TData>::SetContent(content);
        Content = content.template As<TContent>();
        if (!Content) Log::CommonLog::Error("content is invalid");
    }
    void Release() override {
        UltimateUIItem<TData>::Release();
        Content = nullptr;
    }

protected:
    UltimateUIItem() = default;
    UltimateUIItem(const UltimateUIItem&) = default;
};

} // namespace ModuleRuntime::UIFrame::UIContent::Content
