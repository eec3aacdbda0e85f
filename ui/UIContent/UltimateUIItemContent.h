/*
 * Keeps item views in step with a copy of the caller's data. UpdateContent fills SourceData and
 * leads to Relayout, which matches Components to it by position; position i shows data only while
 * i is below SourceData.size(), which Bound tests. OnInit creates the pool that RegisterNewItem
 * draws from, and OnClear gives the items back, so OnUpdateContent calls Init before anything
 * else. A click runs from the item's ClickSignal through OnItemClick to the callback.
 */
#pragma once
// A UI list: one pooled item view per data element, parented under the content rectangle in
// data order, bound to its element, with item clicks forwarded and focus and interactable
// controls over the items. Surplus items stay in the list, inactive, until it is cleared.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "collections/ObjectPool/UIObjectPool.h"
#include "engine/GameObject.h"
#include "engine/LayoutRebuilder.h"
#include "engine/RectTransform.h"
#include "runtime/Delegate.h"
#include "runtime/Format.h"
#include "runtime/Type.h"
#include "ui/UIContent/UltimateUIItem.h"

namespace ModuleRuntime::UIFrame::UIContent::Content {

// TData must be copyable and default constructible; it needs == only where GetCompByData or
// SelectUnique by value is used, since template members are instantiated on use.
template <class TData, class TComp>
class UltimateUIItemContent : public EntityFramework::UIEntity, public IUIContent {
    static_assert(std::is_base_of_v<UltimateUIItem<TData>, TComp>, "the items are views of the list's data");

public:
    using ItemClickDelegate = std::function<void(const Engine::Ref<TComp>&)>;

    // Items made ahead at initialisation; also the most items the pool parks.
    int preferredItemCount = 20;
    Engine::Ref<Engine::GameObject> itemTemplate;
    Engine::Ref<Engine::RectTransform> content;
    // Hears a click of an interactable item; dropped by Clear.
    ItemClickDelegate OnItemClickCallback;

    Engine::Ref<Engine::RectTransform> ContentRect() const override { return content; }
    virtual int StartSiblingIndex() const { return _startSiblingIndex; }
    virtual void SetStartSiblingIndex(int value) { _startSiblingIndex = value; }

    // Binds the list's data; null empties it.
    void UpdateContent(const std::vector<TData>* data) { OnUpdateContent(data); }
    void UpdateContent(const std::vector<TData>& data) { OnUpdateContent(&data); }
    // Wraps the value in _single so that it takes the same virtual path as a full list. The base
    // OnUpdateContent has copied it into SourceData by the time _single is emptied.
    void UpdateContent(const TData& data) {
        _single.assign(1, data);
        OnUpdateContent(&_single);
        _single.clear();
    }

    // --- queries ----------------------------------------------------------------------------
    int PreferredItemCount() const noexcept { return preferredItemCount; }
    const Engine::Ref<Engine::RectTransform>& Content() const noexcept { return content; }
    int DataCount() const noexcept { return static_cast<int>(SourceData.size()); }
    const std::vector<TData>& AllData() const noexcept { return SourceData; }
    // The item of the first element equal to `data`; none for an absent value or one that is
    // not in the list.
    Engine::Ref<TComp> GetCompByData(const TData& data) const {
        // Presence is the conversion to bool where the type has one, so an int 0 counts as absent
        // just like a null reference. Without this test an empty handle could match an empty
        // element.
        if (!Detail::IsPresent(data)) return {};
        for (std::size_t i = 0; i < SourceData.size(); ++i)
            if (SourceData[i] == data) return i < Components.size() ? Components[i] : Engine::Ref<TComp>();
        return {};
    }
    // The first DataCount items, in order.
    std::vector<Engine::Ref<TComp>> GetValidComps() const {
        std::vector<Engine::Ref<TComp>> out;
        // With 3 elements and 20 prepared items this is 3. Null entries are copied too, so
        // position i in the result still belongs to element i.
        const std::size_t n = std::min(SourceData.size(), Components.size());
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(Components[i]);
        return out;
    }
    // None on a list without items.
    Engine::Ref<Engine::GameObject> GetFirstValidCompObj() const {
        // Tests for an item, not for data: on an initialised list without data this gives the
        // first prepared, inactive object.
        if (Components.empty() || !Components.front()) return {};
        return Components.front()->gameObject();
    }
    // Reads the object's own active flag, so an inactive parent does not count.
    bool ContentVisible() const { return content && content->gameObject() && content->gameObject()->activeSelf(); }

    // --- selection --------------------------------------------------------------------------
    // The same list object on every call, refilled.
    const std::vector<TData>& SelectedData() {
        // A caller still holding an earlier result sees it change here and has to copy it to keep
        // it.
        _selectedData.clear();
        for (const auto& item : Components)
            if (item && item->IsFocused()) _selectedData.push_back(item->ItemData);
        return _selectedData;
    }
    const std::vector<TData>& UnSelectedData() {
        _unselectedData.clear();
        for (const auto& item : Components)
            if (item && !item->IsFocused()) _unselectedData.push_back(item->ItemData);
        return _unselectedData;
    }
    int FocusCount() const {
        int n = 0;
        for (const auto& item : Components)
            if (item && item->IsFocused()) ++n;
        return n;
    }
    // With several focused items, the first in list order wins.
    Engine::Ref<TComp> FocusObject() const {
        for (const auto& item : Components)
            if (item && item->IsFocused()) return item;
        return {};
    }
    // Only items that show data can be focused: surplus items hold the empty value, which
    // must never read as a selection.
    void ResetAllSelectStates() { SelectAll(false); }
    void SelectAll(bool state) {
        // With 20 items and 3 elements, SelectAll(true) focuses items 0 to 2 and takes the focus
        // from the other 17.
        ForEachItem([this, state](TComp& item, std::size_t i) { item.SetIsFocused(state && Bound(i)); });
    }
    void SetAllInteractive(bool state) {
        // Surplus items get the flag as well; binding does not touch it, so they still have it
        // when they receive data later.
        ForEachItem([state](TComp& item, std::size_t) { item.SetIsInteractable(state); });
    }
    // Unique refers to the value, not the item: two bound items with equal data are both focused.
    // A value that matches nothing clears the whole selection.
    void SelectUnique(const TData& data) {
        ForEachItem([this, &data](TComp& item, std::size_t i) {
            item.SetIsFocused(Bound(i) && Detail::IsPresent(item.ItemData) && item.ItemData == data);
        });
    }
    // Compares addresses, so equal data in another item does not matter. A null target, or one
    // from another list, takes the focus from all items.
    void SelectUnique(const Engine::Ref<TComp>& target) {
        ForEachItem([this, &target](TComp& item, std::size_t i) { item.SetIsFocused(Bound(i) && &item == target.Get()); });
    }
    // An item outside the data: nothing.
    void SelectIndex(int index) {
        if (index < 0 || !Bound(static_cast<std::size_t>(index)) || static_cast<std::size_t>(index) >= Components.size())
            return;
        // Adds to the selection: items focused earlier keep their focus, unlike with SelectUnique.
        if (const auto& item = Components[static_cast<std::size_t>(index)]) item->SetIsFocused(true);
    }
    void SelectFirst() { SelectIndex(0); }
    // The first flag picks the group by focus. After two items are focused, (false, false) locks
    // all the others and leaves those two as they are.
    void InteractBunch(bool targetSelectBunch, bool newInteractableState) {
        ForEachItem([=](TComp& item, std::size_t) {
            if (item.IsFocused() == targetSelectBunch) item.SetIsInteractable(newInteractableState);
        });
    }

    // --- visibility -------------------------------------------------------------------------
    void ToggleContentVisible() {
        if (!content || !content->gameObject()) return;
        content->gameObject()->SetActive(!content->gameObject()->activeSelf());
    }
    void SetContentVisible(bool visible) {
        if (!content || !content->gameObject()) return;
        content->gameObject()->SetActive(visible);
    }

protected:
    UltimateUIItemContent() = default;
    // Copies settings and references only. The clone starts without data, items, pool or click
    // callback and builds its own items in OnInit, so two lists do not share item views.
    UltimateUIItemContent(const UltimateUIItemContent& other)
        : UIEntity(other),
          preferredItemCount(other.preferredItemCount),
          itemTemplate(other.itemTemplate),
          content(other.content),
          _startSiblingIndex(other._startSiblingIndex) {}

    void RemapReferences(const Engine::CloneMap& map) override {
        UIEntity::RemapReferences(map);
        // Right after copying, both references still name the original's objects; the map
        // redirects them to their counterparts in the clone where it has them.
        map.RemapAll(itemTemplate, content);
    }

    void AssertReference() override { UIEntity::AssertReference(); }

    void OnInit() override {
        UIEntity::OnInit();
        Pool = std::make_unique<ObjectPool::UIObjectPool<TComp>>(
            itemTemplate, System::String::Format("UI Pool ({0})", System::TypeOf<TComp>().FullName()),
            preferredItemCount);
        SourceData.clear();
        Components.clear();
        EmptyHolderComponents.clear();
        for (const auto& item : Components) ReleaseItem(item);
        // Prepared items are already parented and wired for clicks, and stay inactive until
        // Relayout gives them an element. A count of zero prepares none, and Relayout then
        // registers items as data arrives.
        for (int i = 0; i < preferredItemCount; ++i) {
            Engine::Ref<TComp> item = RegisterNewItem();
            Components.push_back(item);
            item->gameObject()->SetActive(false);
        }
    }

    void OnClear() override {
        UIEntity::OnClear();
        // Emptied first, so code reached during the releases finds no position bound to data.
        SourceData.clear();
        // A copy: releasing may reach code that reads the list.
        const auto items = Components;
        for (const auto& item : items) ReleaseItem(item);
        Components.clear();
        // Has to follow the releases, because ReleaseItem hands each item back to this pool.
        if (Pool) {
            Pool->Clear();
            Pool.reset();
        }
        OnItemClickCallback = nullptr;
    }

    virtual void OnUpdateContent(const std::vector<TData>* data) {
        Init();
        // `data` must not point to SourceData itself, such as the result of AllData, because the
        // list is emptied before the copy.
        SourceData.clear();
        if (data) SourceData.insert(SourceData.end(), data->begin(), data->end());
        if (content) Engine::LayoutRebuilder::ForceRebuildLayoutImmediate(content);
        Relayout();
    }

    // Grows the item list but does not shrink it. From 20 items, 23 elements register three more;
    // if 5 elements follow, items 5 to 22 are emptied and hidden.
    virtual void Relayout() {
        while (Components.size() < SourceData.size()) Components.push_back(RegisterNewItem());
        // By index with a re-read bound: an item's update may change the data.
        for (std::size_t i = 0; i < Components.size(); ++i) {
            Engine::Ref<TComp> item = Components[i];
            // A missing item leaves its element unshown, while later items keep their positions.
            if (!item) continue;
            if (i < SourceData.size()) {
                // The offset leaves room for other children in front: with a start of 2, item 0
                // becomes child 2.
                item->transform()->SetSiblingIndex(static_cast<int>(i) + StartSiblingIndex());
                // Activated before binding, so the view's own update works on an object that is
                // switched on.
                item->gameObject()->SetActive(true);
                // UpdateView copies the element before running the view's code, so that code may
                // change SourceData without invalidating what it was given.
                item->UpdateView(static_cast<int>(i), SourceData[i]);
            } else {
                // This sets Index to 0, the same as the first bound item, so whether an item shows
                // data is judged by its position in Components.
                item->ClearData();
                // An item without data is no longer selected.
                item->SetIsFocused(false);
                item->gameObject()->SetActive(false);
            }
        }
    }

    virtual void OnItemClick(const Engine::Ref<TComp>& item) {
        if (item && item->IsInteractable() && OnItemClickCallback) {
            auto callback = OnItemClickCallback;  // the callback may clear the list
            callback(item);
        }
    }

    std::vector<TData> SourceData;
    std::vector<Engine::Ref<TComp>> Components;
    std::vector<Engine::Ref<Engine::Transform>> EmptyHolderComponents;
    std::unique_ptr<ObjectPool::UIObjectPool<TComp>> Pool;

private:
    // Walks by index with a copied reference, since the focus and interactable hooks run item code
    // that may change Components. Missing items are skipped but still count in the position passed
    // on.
    template <class F>
    void ForEachItem(F&& f) {
        for (std::size_t i = 0; i < Components.size(); ++i) {
            Engine::Ref<TComp> item = Components[i];
            if (item) f(*item, i);
        }
    }
    bool Bound(std::size_t i) const noexcept { return i < SourceData.size(); }

    // Needs a live Pool. The caller appends the result to Components; this method only prepares
    // the item.
    Engine::Ref<TComp> RegisterNewItem() {
        Engine::Ref<TComp> item = Pool->Get();
        auto transform = item->transform();
        // The false argument keeps the local values instead of the world placement, and ResetLocal
        // then gives every item the same starting transform.
        transform->SetParent(content ? Engine::Ref<Engine::Transform>(content) : Engine::Ref<Engine::Transform>(), false);
        ResetLocal(*transform);
        // Clears what an earlier use may have left, so one click is not reported twice.
        item->ClickSignal.RemoveAllListener();
        Engine::Ref<UltimateUIItemContent> self(this);
        // The list is tested at the time of the click, so a signal raised after it is gone does
        // nothing. The call is virtual, so a subclass can handle the click itself.
        item->ClickSignal.AddListener(System::Delegate<void()>([self, item] {
            if (self) self->OnItemClick(item);
        }));
        // IUIContent is the second base, so its address can differ from `this`; the reference gets
        // both the owning object and the converted pointer.
        item->SetContent(Engine::Ref<IUIContent>(this, static_cast<IUIContent*>(this)));
        return item;
    }

    void ReleaseItem(const Engine::Ref<TComp>& item) {
        if (!item || !item->gameObject()) return;
        auto transform = item->transform();
        transform->SetParent(nullptr, false);
        ResetLocal(*transform);
        item->ClickSignal.RemoveAllListener();
        item->HoverSignal.RemoveAllListener();
        // Focus and interactable are reset before Release, while the item still has its data and
        // list, so its change hooks can read them.
        item->SetIsFocused(false);
        item->SetIsInteractable(true);
        item->Release();
        // Comes last, so the item is detached and reset before the pool can hand it out again.
        if (Pool) Pool->Release(item);
    }

    static void ResetLocal(Engine::Transform& transform) {
        transform.SetLocalPosition(Engine::Vector3::zero());
        transform.SetLocalRotation(Engine::Quaternion::identity());
        transform.SetLocalScale(Engine::Vector3::one());
    }

    int _startSiblingIndex = 0;
    std::vector<TData> _selectedData;
    std::vector<TData> _unselectedData;
    std::vector<TData> _single;
};

enum class AlignMode { Left = 0, Right = 1, Center = 2 };

// Settings for a horizontal arrangement; the subclasses that use it place the items.
template <class TData, class TComp>
class HorizontalUIContent : public UltimateUIItemContent<TData, TComp> {
public:
    AlignMode alignMode = AlignMode::Center;
    float spacing = 50.0f;
    bool squeezeToFit = true;
    float paddingTop = 0.0f;
    float paddingDown = 0.0f;
    float paddingLeft = 0.0f;
    float paddingRight = 0.0f;

protected:
    HorizontalUIContent() = default;
    // Takes over the layout settings and runs the base's copy, so a clone of this list also starts
    // without items or data.
    HorizontalUIContent(const HorizontalUIContent&) = default;
};

// Adds no behaviour of its own; the protected constructors allow it to exist only as a base of
// another list.
template <class TData, class TComp>
class ScrollableContent : public UltimateUIItemContent<TData, TComp> {
protected:
    ScrollableContent() = default;
    ScrollableContent(const ScrollableContent&) = default;
};

} // namespace ModuleRuntime::UIFrame::UIContent::Content
