#pragma once
// A cell of a scroll view: placed along the scroll axis between the paddings.

#include "engine/Math.h"
#include "ui/LurnSorvyScrollView/Runtime/Core/SorvyCell.h"
#include "ui/LurnSorvyScrollView/Runtime/ScrollView/SorvyScrollContext.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollView {

// The cell's place along the axis for a view position: from the head padding at 0 to the tail
// padding at 1, centred on the scroll area.
template <class TContext>
float ScrollCellOffset(const TContext& context, float scrollSize, float position) {
    float t = Engine::Mathf::Clamp01(position);
    float s = context.GetScrollDirection() == ScrollRect::ScrollDirection::Horizontal ? 0.5f : -0.5f;
    return Engine::Mathf::Lerp(context.PaddingHead() - scrollSize * s, scrollSize * s - context.PaddingTail(), t);
}

template <class TContext>
std::pair<float, float> ScrollSizeOf(const TContext& context) {
    const auto& f = context.CalculateScrollSize();
    return f ? f() : std::pair<float, float>(0.0f, 0.0f);
}

template <class TItemData, class TContext = SorvyScrollContext>
class SorvyScrollCell : public Core::SorvyCell<TItemData, TContext> {
public:
    void UpdatePosition(float position) override {
        auto [scrollSize, reuseMargin] = ScrollSizeOf(*this->Context);
        (void)reuseMargin;
        float p = ScrollCellOffset(*this->Context, scrollSize, position);
        bool horizontal = this->Context->GetScrollDirection() == ScrollRect::ScrollDirection::Horizontal;
        this->transform()->SetLocalPosition(horizontal ? Engine::Vector3(p, 0, 0) : Engine::Vector3(0, p, 0));
    }

protected:
    SorvyScrollCell() = default;
    SorvyScrollCell(const SorvyScrollCell&) = default;

    // The view position as a share of the visible area, without the reuse margins.
    float CalcNormalizedPosition(float position) const {
        auto [scrollSize, reuseMargin] = ScrollSizeOf(*this->Context);
        float denominator = scrollSize - 2.0f * reuseMargin;
        if (denominator == 0.0f) return 0.0f;
        return (Engine::Mathf::Clamp01(position) * scrollSize - reuseMargin) / denominator;
    }
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollView
