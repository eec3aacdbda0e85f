/*
 * Places one grid cell from two sources: the scroll position gives its place along the axis, and
 * its index within the group gives its place across. Sizes and counts are read from the context at
 * each call, so changed grid settings show at the next layout.
 */
#pragma once
// A cell inside a grid's group: along the axis with its group, across by its place in it.

#include "engine/Math.h"
#include "ui/LurnSorvyScrollView/Runtime/Core/SorvyCell.h"
#include "ui/LurnSorvyScrollView/Runtime/GridView/SorvyGridViewContext.h"
#include "ui/LurnSorvyScrollView/Runtime/ScrollView/SorvyScrollCell.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::GridView {

template <class TItemData, class TContext = SorvyGridViewContext>
class SorvyGridViewCell : public Core::SorvyCell<TItemData, TContext> {
public:
    void UpdatePosition(float position) override {
        const TContext& context = *this->Context;
        float scrollSize = ScrollView::ScrollSizeOf(context).first;
        float t = Engine::Mathf::Clamp01(position);
        // With a scroll size of 400, position 0 gives 200, 0.5 gives 0 and 1 gives -200.
        float along = Engine::Mathf::Lerp(scrollSize / 2.0f, -scrollSize / 2.0f, t);
        const auto& groupCountOf = context.GetGroupCount();
        int groupCount = groupCountOf ? groupCountOf() : 1;
        if (groupCount < 1) groupCount = 1;
        int k = Core::PositiveModulo(this->Index, groupCount);
        const auto& cellSizeOf = context.GetCellSize();
        const auto& spacingOf = context.GetStartAxisSpacing();
        // Centres the group on 0. With 3 cells of size 100 and spacing 10 the step is 110, so k =
        // 0, 1, 2 land at -110, 0 and 110.
        float across = ((cellSizeOf ? cellSizeOf() : 0.0f) + (spacingOf ? spacingOf() : 0.0f)) *
                       (static_cast<float>(k) - static_cast<float>(groupCount - 1) * 0.5f);
        // Horizontal flips both signs, so position 0 is at the left and the first cell at the top;
        // vertical has position 0 at the top and the first cell at the left.
        bool horizontal = context.GetScrollDirection() == ScrollRect::ScrollDirection::Horizontal;
        this->transform()->SetLocalPosition(horizontal ? Engine::Vector3(-along, -across, 0)
                                                       : Engine::Vector3(across, along, 0));
    }

protected:
    SorvyGridViewCell() = default;
    SorvyGridViewCell(const SorvyGridViewCell&) = default;
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::GridView
