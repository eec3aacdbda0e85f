/*
 * Converts between two position scales: the scroll rect runs from 0 to item count - 1, while the
 * view counts cell intervals. OnInit makes OnScrollerValueChanged the rect's listener, which
 * converts the rect's position and moves the cells; JumpTo and ScrollTo go the other way through
 * ToScrollerPosition. UpdateContents hands the item count to the rect and refreshes dragging and
 * the scrollbar. While a layout runs, the cells read one cached scroll size. Derived classes
 * supply CellSize.
 */
#pragma once
// A recycling view driven by the SorvyScrollRect on the same object: paddings and spacing in
// pixels, the scrollbar's size, and scrolling so that an item sits at a chosen alignment.

#include <cmath>
#include <functional>
#include <vector>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "ui/LurnSorvyScrollView/Runtime/Core/SorvyView.h"
#include "ui/LurnSorvyScrollView/Runtime/ScrollRect/SorvyScrollRect.h"
#include "ui/LurnSorvyScrollView/Runtime/ScrollView/SorvyScrollContext.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollView {

template <class TItemData, class TContext = SorvyScrollContext>
class SorvyScrollView : public Core::SorvyView<TItemData, TContext> {
    using Base = Core::SorvyView<TItemData, TContext>;

public:
    // Counted in cell intervals for each side, unlike the pixel fields below.
    float reuseCellMarginCount = 0.0f;
    float paddingHead = 0.0f;
    float paddingTail = 0.0f;
    float spacing = 0.0f;

    // The scroll rect on this object, looked up once.
    const Engine::Ref<ScrollRect::SorvyScrollRect>& Scroller() {
        // Only a found rect is kept; after a failed lookup the next call searches again.
        if (!_scroller) _scroller = this->template GetComponent<ScrollRect::SorvyScrollRect>();
        return _scroller;
    }

    virtual float CellSize() const = 0;

    // (scrollSize, reuseMargin): the viewport plus one cell and the margins on both sides.
    virtual std::pair<float, float> CalculateScrollSize() {
        // With cells of 90, spacing 10, a margin count of 1 and a viewport of 400, the interval is
        // 100 and the result is (400 + 100 + 200, 100) = (700, 100).
        float interval = Interval();
        float reuseMargin = interval * reuseCellMarginCount;
        const auto& scroller = Scroller();
        float viewport = scroller ? scroller->ViewportSize() : 0.0f;
        return {viewport + interval + 2.0f * reuseMargin, reuseMargin};
    }

    // The index is not checked against the item count; the clamp in ToScrollerPosition holds one
    // outside the list to the end of the scroll range.
    virtual void JumpTo(int index, float alignment = 0.5f) {
        Scroller()->SetCurPosition(ToScrollerPosition(static_cast<float>(index), alignment));
    }
    // The target is computed once, at the call, so items or paddings changed during the scroll do
    // not move it.
    virtual void ScrollTo(int index, float duration, float alignment = 0.5f, std::function<void()> onComplete = {}) {
        Scroller()->ScrollTo(ToScrollerPosition(static_cast<float>(index), alignment), duration, std::move(onComplete));
    }
    virtual void ScrollTo(int index, float duration, ScrollRect::Ease ease, float alignment = 0.5f,
                          std::function<void()> onComplete = {}) {
        Scroller()->ScrollTo(ToScrollerPosition(static_cast<float>(index), alignment), duration, ease,
                             std::move(onComplete));
    }

    // Editor check of settings this view cannot honour.
    virtual void OnValidate() {
        // Checked before the rect is looked up, so loop is turned off even on an object without
        // one. Each setting is corrected as it is reported, so the next check stays quiet unless
        // it is set again.
        if (this->loop) {
            this->loop = false;
            Engine::Debug::LogError("Loop is currently not supported in SorvyScrollRect.");
        }
        auto scroller = Scroller();
        if (!scroller) return;
        if (scroller->snap.enable) {
            scroller->snap.enable = false;
            Engine::Debug::LogError("Snap is currently not supported in SorvyScrollRect.");
        }
        if (scroller->movementType == ScrollRect::MovementType::Unrestricted) {
            scroller->movementType = ScrollRect::MovementType::Elastic;
            Engine::Debug::LogError("MovementType.Unrestricted is currently not supported in SorvyScrollRect.");
        }
    }

    // Needs a SorvyScrollRect on the object, since the rect is used here without a null test.
    void OnInit() override {
        Base::OnInit();
        auto scroller = Scroller();
        this->Context->SetScrollDirection(scroller->scrollDirection);
        // The two callbacks hold a Ref and test it on each call, so they do nothing, or give (0,
        // 0), once it no longer yields a view.
        Engine::Ref<SorvyScrollView> self(this);
        this->Context->SetCalculateScrollSize([self]() -> std::pair<float, float> {
            SorvyScrollView* view = self.Get();
            if (!view) return {0.0f, 0.0f};
            return view->_inLayout ? view->_layoutScrollSize : view->CalculateScrollSize();
        });
        // The context gets copies of the paddings here, while the view's own length formulas read
        // the fields each time.
        this->Context->SetPaddingTail(paddingTail);
        this->Context->SetPaddingHead(paddingHead);
        // The rect keeps a single value listener: setting another one later would cut the view off
        // from scrolling.
        scroller->OnValueChanged([self](float p) {
            if (SorvyScrollView* view = self.Get()) view->OnScrollerValueChanged(p);
        });
    }

    void Refresh() override {
        RefreshScroller();
        Base::Refresh();
    }
    void ReLayout() override {
        RefreshScroller();
        Base::ReLayout();
    }
    void UpdateContents(const std::vector<TItemData>& items) override {
        Base::UpdateContents(items);
        // Read after the base call, because the count comes from ItemsSource.
        Scroller()->SetTotalCount(static_cast<int>(this->ItemsSource.size()));
        RefreshScroller();
    }
    void UpdatePosition(float position) override {
        // Moves the cells to the exact position first; the rect then gets the matching value for
        // middle alignment, held to the scroll range.
        this->UpdatePositionInternal(position, false);
        Scroller()->SetCurPosition(ToScrollerPosition(position, 0.5f));
    }

    // In view units (items along the axis).
    float ScrollLength() const { return 1.0f / this->EffectiveCellInterval() - 1.0f; }
    // With the 700 pixel scroll size above and an effective interval of 100/700, ScrollLength is
    // 6; taking off one margin cell per side leaves 4, which is 400 / 100.
    float ViewportLength() const { return ScrollLength() - 2.0f * reuseCellMarginCount; }
    // Half the spacing comes off because an interval has half a gap on either side of its cell.
    // Padding 20, spacing 10 and interval 100 give 0.15; a padding below half the spacing gives a
    // negative length.
    float PaddingHeadLength() const { return Divide(paddingHead - spacing / 2.0f, Interval()); }
    // How far the content exceeds the viewport, in intervals. Ten such items with paddings of 20
    // and 20 give 10 - 6 + 2 + 0.3 = 6.3, matching 1030 pixels of content less 400 of viewport.
    float MaxScrollPosition() const {
        return ItemCount() - ScrollLength() + 2.0f * reuseCellMarginCount +
               Divide(paddingHead + paddingTail - spacing, Interval());
    }
    bool Scrollable() const { return MaxScrollPosition() > 0.0f; }

    // View position for a scroll-rect position.
    float ToSorvyScrollViewPosition(float position) const {
        // Maps the rect's 0 .. count - 1 onto the scrollable length, then shifts by the head
        // padding. The divisor is at least 1, so an empty or one-item list does not divide by
        // zero.
        return position / Engine::Mathf::Max(ItemCount() - 1.0f, 1.0f) * MaxScrollPosition() - PaddingHeadLength();
    }
    // Scroll-rect position that puts view position `position` at `alignment` (0 head .. 1
    // tail). A view that cannot scroll stays at 0.
    float ToScrollerPosition(float position, float alignment) const {
        float maxScroll = MaxScrollPosition();
        // Written as a negated comparison so that NaN also ends here.
        if (!(maxScroll > 0.0f)) return 0.0f;
        // The first term moves the item down the free part of the viewport; the second corrects
        // for half a gap at the head or tail and is zero in the middle.
        float offset = alignment * (ScrollLength() - (1.0f + 2.0f * reuseCellMarginCount)) +
                       (1.0f - alignment - 0.5f) * Divide(spacing, Interval());
        // Undoes ToSorvyScrollViewPosition after the clamp. With 10 items, a scroll length of 4
        // and no margins, paddings or spacing, item 5 at 0.5 has offset 1.5 and gives 3.5 / 6 * 9
        // = 5.25.
        float result = (Engine::Mathf::Clamp(position - offset, 0.0f, maxScroll) + PaddingHeadLength()) / maxScroll *
                       Engine::Mathf::Max(ItemCount() - 1.0f, 1.0f);
        // SetCurPosition throws on a value that is not finite, so such a result becomes 0.
        return std::isfinite(result) ? result : 0.0f;
    }

protected:
    SorvyScrollView() = default;
    // The cached rect and the layout state are left out, so a copy looks up the rect on its own
    // object.
    SorvyScrollView(const SorvyScrollView& other)
        : Base(other),
          reuseCellMarginCount(other.reuseCellMarginCount),
          paddingHead(other.paddingHead),
          paddingTail(other.paddingTail),
          spacing(other.spacing) {}

    // Hook for derived views, called after the cells have moved, with the rect's position and not
    // the view's.
    virtual void OnScrollerValueChangedInternal(float position) { (void)position; }

    void OnScrollerValueChanged(float position) {
        // Content that fits the viewport is pinned to 0 whatever the rect reports.
        this->UpdatePositionInternal(Scrollable() ? ToSorvyScrollViewPosition(position) : 0.0f, false);
        OnScrollerValueChangedInternal(position);
        auto scroller = Scroller();
        if (!scroller || !scroller->scrollbar) return;
        float last = ItemCount() - 1.0f;
        if (position > last) ShrinkScrollbar(position - last);
        else if (position < 0.0f) ShrinkScrollbar(-position);
    }

    void RefreshScroller() {
        auto scroller = Scroller();
        if (!scroller) return;
        bool scrollable = Scrollable();
        // Overwrites the rect's draggable flag at each refresh, so a value set from outside does
        // not last.
        scroller->draggable = scrollable;
        if (auto scrollbar = scroller->scrollbar) {
            scrollbar->gameObject()->SetActive(scrollable);
            UpdateScrollbarSize(ViewportLength());
        }
    }

    // The cells of one layout share one scroll size.
    void OnLayoutBegin() override {
        Base::OnLayoutBegin();
        // The size is stored before the flag is raised, because the context's function returns the
        // stored pair as soon as _inLayout is true.
        _layoutScrollSize = CalculateScrollSize();
        _inLayout = true;
    }
    void OnLayoutEnd() override {
        _inLayout = false;
        Base::OnLayoutEnd();
    }

    float Interval() const { return CellSize() + spacing; }
    float ItemCount() const { return static_cast<float>(this->ItemsSource.size()); }

private:
    static float Divide(float a, float b) {
        // Interval() is 0 when cell size and spacing cancel out or are both 0; the padding terms
        // then count as nothing.
        if (b == 0.0f) return 0.0f;
        float r = a / b;
        return std::isfinite(r) ? r : 0.0f;
    }

    void ShrinkScrollbar(float overscroll) {
        float length = ViewportLength() - PaddingHeadLength();
        if (length == 0.0f) return;
        // With 10 items, a viewport of 4 and no paddings, an overscroll of 1 is 0.667 in view
        // units, so the bar is sized for 3.333 of 10 items, 0.333 instead of 0.4.
        float scale = 1.0f - ToSorvyScrollViewPosition(overscroll) / length;
        UpdateScrollbarSize(length * scale);
    }

    void UpdateScrollbarSize(float viewportLength) {
        auto scroller = Scroller();
        if (!scroller || !scroller->scrollbar) return;
        float contentLength =
            Engine::Mathf::Max(ItemCount() + Divide(paddingHead + paddingTail - spacing, Interval()), 1.0f);
        float size = Scrollable() ? Engine::Mathf::Clamp01(viewportLength / contentLength) : 1.0f;
        if (std::isfinite(size)) scroller->scrollbar->SetSize(size);
    }

    Engine::Ref<ScrollRect::SorvyScrollRect> _scroller;
    // Meaningful only while _inLayout is true.
    std::pair<float, float> _layoutScrollSize{0.0f, 0.0f};
    bool _inLayout = false;
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ScrollView
