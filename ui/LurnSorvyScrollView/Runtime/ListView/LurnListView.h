/*
 * A list view with one item to a cell, plus the cell type that goes with it. The selected index
 * and click action sit in the context, so cells reach them without knowing the view. Changes
 * follow one pattern: write the field, copy it to the context where cells need it there, then lay
 * out again.
 */
#pragma once
// A scroll list with a selected index and a click action held in its context.

#include <functional>
#include <vector>

#include "engine/GameObject.h"
#include "ui/LurnSorvyScrollView/Runtime/ListView/LurnListViewContext.h"
#include "ui/LurnSorvyScrollView/Runtime/ScrollView/SorvyScrollCell.h"
#include "ui/LurnSorvyScrollView/Runtime/ScrollView/SorvyScrollView.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ListView {

using ScrollView::Alignment;

template <class TData, class TContext = LurnListViewContext>
class LurnListView : public ScrollView::SorvyScrollView<TData, TContext> {
    using Base = ScrollView::SorvyScrollView<TData, TContext>;

public:
    // The length of a cell along the scroll axis, one value for the whole list; CellSize() hands
    // it to the base.
    float cellSize = 100.0f;
    Engine::Ref<Engine::GameObject> cellTemplate;

    Engine::Ref<Engine::GameObject> CellTemplate() const override { return cellTemplate; }
    float CellSize() const override { return cellSize; }

    // A forced layout where the view stands; the scroller is left as it is.
    void Refresh() override { this->UpdatePositionInternal(this->currentPosition, true); }

    // A new index is stored before Refresh, so the layout that follows already shows it. The index
    // is not checked against the item count, and -1, the context's starting value, clears the
    // selection.
    void UpdateSelection(int index) {
        if (this->Context->selectedIndex == index) return;
        this->Context->selectedIndex = index;
        Refresh();
    }

    using Base::JumpTo;
    using Base::ScrollTo;
    void JumpTo(int index, Alignment alignment) {
        UpdateSelection(index);
        Base::JumpTo(index, ScrollView::GetAlignment(alignment));
    }
    // The selection changes at once, not when the scroll arrives. This overload passes no
    // completion action; take a base overload with onComplete when one is needed.
    void ScrollTo(int index, float duration, ScrollRect::Ease ease, Alignment alignment) {
        UpdateSelection(index);
        Base::ScrollTo(index, duration, ease, ScrollView::GetAlignment(alignment), {});
    }

    void SetOnCellClicked(std::function<void(int)> action) { this->Context->onCellClicked = std::move(action); }
    // Leaves selectedIndex to the caller: after the items change, the same number may point at
    // another item.
    void UpdateList(const std::vector<TData>& items) { this->UpdateContents(items); }

    int DataCount() const noexcept { return static_cast<int>(this->ItemsSource.size()); }
    float PaddingHead() const noexcept { return this->paddingHead; }
    // The padding goes to the context too, because cells work out their offset from the context
    // and not from the view. Both must be written before ReLayout, or the layout would mix old and
    // new values.
    void SetPaddingHead(float value) {
        this->paddingHead = value;
        this->Context->SetPaddingHead(value);
        this->ReLayout();
    }
    float PaddingTail() const noexcept { return this->paddingTail; }
    void SetPaddingTail(float value) {
        this->paddingTail = value;
        this->Context->SetPaddingTail(value);
        this->ReLayout();
    }
    float Spacing() const noexcept { return this->spacing; }
    // In contrast to the paddings, spacing is not written to the context here.
    void SetSpacing(float value) {
        this->spacing = value;
        this->ReLayout();
    }

protected:
    LurnListView() = default;
    // Copies the settings by hand; the template reference still points at the source's object
    // until RemapReferences maps it to the clone's.
    LurnListView(const LurnListView& other) : Base(other), cellSize(other.cellSize), cellTemplate(other.cellTemplate) {}
    void RemapReferences(const Engine::CloneMap& map) override {
        Base::RemapReferences(map);
        map.RemapAll(cellTemplate);
    }
};

// A list cell: placed through its rectangle's anchored position.
template <class TData, class TContext = LurnListViewContext>
class LurnListViewCell : public ScrollView::SorvyScrollCell<TData, TContext> {
public:
    void UpdatePosition(float position) override {
        // ScrollCellOffset turns the 0..1 position into an offset from the centre line of the
        // layout; this cell only chooses the axis and leaves the other coordinate at 0.
        float scrollSize = ScrollView::ScrollSizeOf(*this->Context).first;
        float p = ScrollView::ScrollCellOffset(*this->Context, scrollSize, position);
        bool horizontal = this->Context->GetScrollDirection() == ScrollRect::ScrollDirection::Horizontal;
        this->rectTransform->SetAnchoredPosition(horizontal ? Engine::Vector2(p, 0) : Engine::Vector2(0, p));
    }

protected:
    LurnListViewCell() = default;
    LurnListViewCell(const LurnListViewCell&) = default;
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ListView
