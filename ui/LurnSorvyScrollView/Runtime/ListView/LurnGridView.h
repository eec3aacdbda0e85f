/*
 * Adds selection, click handling and layout setters to the grid. The selected item lives in the
 * context, where cells can read it, and a change of it forces a layout so that they do. Indices
 * taken here are item indices; the base grid turns them into groups.
 */
#pragma once
// A grid with a selected item and a click action held in its context; TGroup is its row group.

#include <functional>
#include <vector>

#include "ui/LurnSorvyScrollView/Runtime/GridView/SorvyGridView.h"
#include "ui/LurnSorvyScrollView/Runtime/ListView/LurnListViewContext.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ListView {

// TContext must derive from LurnGridViewContext<>, which the click setter casts to, and TGroup is
// what SetupCellTemplate adds to the group template.
template <class TData, class TContext, class TGroup>
class LurnGridView : public GridView::SorvyGridView<TData, TContext> {
    using Base = GridView::SorvyGridView<TData, TContext>;

public:
    // A forced layout where the view stands; the scroller is left as it is.
    void Refresh() override { this->UpdatePositionInternal(this->currentPosition, true); }

    // Choosing the index already selected does nothing, so it is no way to force a redraw; call
    // Refresh for that.
    void UpdateSelection(int index) {
        if (this->Context->selectedIndex == index) return;
        this->Context->selectedIndex = index;
        Refresh();
    }

    using Base::JumpTo;
    using Base::ScrollTo;
    // Selects the item and scrolls to its group.
    void JumpTo(int index, ScrollView::Alignment alignment) {
        UpdateSelection(index);
        Base::JumpTo(index, ScrollView::GetAlignment(alignment));
    }
    void ScrollTo(int index, float duration, ScrollRect::Ease ease, ScrollView::Alignment alignment) {
        UpdateSelection(index);
        Base::ScrollTo(index, duration, ease, ScrollView::GetAlignment(alignment), {});
    }

    void SetOnCellClicked(std::function<void(int)> action) {
        // LurnGridViewContext<T> has its own onCellClicked taking a T, which hides the one taking
        // an index. The cast picks the index action for either context.
        static_cast<LurnGridViewContext<>&>(*this->Context).onCellClicked = std::move(action);
    }

    float PaddingTop() const noexcept { return this->paddingHead; }
    void SetPaddingTop(float value) {
        this->paddingHead = value;
        this->ReLayout();
    }
    float PaddingBottom() const noexcept { return this->paddingTail; }
    void SetPaddingBottom(float value) {
        this->paddingTail = value;
        this->ReLayout();
    }
    float SpacingY() const noexcept { return this->spacing; }
    void SetSpacingY(float value) {
        this->spacing = value;
        this->ReLayout();
    }
    float SpacingX() const noexcept { return this->startAxisSpacing; }
    // Writes the spacing across a group, whatever the scroll direction. Cells fetch it through the
    // context's getter, so a new layout is enough to apply it.
    void SetSpacingX(float value) {
        this->startAxisSpacing = value;
        this->ReLayout();
    }

protected:
    LurnGridView() = default;
    LurnGridView(const LurnGridView&) = default;
    void SetupCellTemplate() override { this->template Setup<TGroup>(this->cellTemplate); }
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ListView
