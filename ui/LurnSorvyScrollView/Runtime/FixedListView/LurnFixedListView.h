/*
 * Gives a fixed list its template, direction and click action, and passes what the cells need
 * through one shared context. OnInit measures the room for cells and stores it there; a cell then
 * turns its place between 0 and 1 into a local position, as TestCell does. Initialize therefore
 * has to run before the first layout, or the cells would work with a content length of 0. The list
 * only stores the click action and the selection; calling the action is left to the cells.
 */
#pragma once
// A fixed list with a selected index and a click action held in its context, and the test
// pair of string items that the view ships with.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/RectTransform.h"
#include "ui/LurnSorvyScrollView/Runtime/FixedListView/FixedSorvyView.h"
#include "ui/LurnSorvyScrollView/Runtime/ScrollView/SorvyScrollContext.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::FixedListView {

// LurnFixedListViewContext<> holds the index action; LurnFixedListViewContext<T> adds one
// taking the item and the selected item.
template <class T = void>
class LurnFixedListViewContext;

// The base of every other context in this family, so the list can reach the common fields whatever
// the item type is. A context type of one's own has to derive from it too.
template <>
class LurnFixedListViewContext<void> {
public:
    virtual ~LurnFixedListViewContext() = default;
    int selectedIndex = -1;
    std::function<void(int)> onCellClicked;
    float contentSize = 0.0f;
    ScrollRect::ScrollDirection ScrollDirection = ScrollRect::ScrollDirection::Horizontal;
    float PaddingHead = 0.0f;
    float PaddingTail = 0.0f;
};

template <class T>
class LurnFixedListViewContext : public LurnFixedListViewContext<void> {
public:
    // Hides the index action of the same name in the base. SetOnCellClicked fills the base one, so
    // a cell that wants it has to go through a reference to the base.
    std::function<void(T)> onCellClicked;
    std::optional<T> SelectedData;
};

template <class TData, class TContext = LurnFixedListViewContext<>>
class LurnFixedListView : public FixedSorvyView<TData, TContext> {
    using Base = FixedSorvyView<TData, TContext>;

public:
    Engine::Ref<Engine::RectTransform> cellTemplate;
    ScrollRect::ScrollDirection scrollDirection = ScrollRect::ScrollDirection::Horizontal;

    Engine::Ref<Engine::RectTransform> CellTemplate() const override { return cellTemplate; }

    // The length left for cells along the axis: the container's less one cell.
    void OnInit() override {
        Base::OnInit();
        auto& context = static_cast<LurnFixedListViewContext<>&>(*this->Context);
        // Copied once at init; a later change of scrollDirection reaches the cells only through
        // another OnInit.
        context.ScrollDirection = scrollDirection;
        auto container = this->cellContainer ? this->cellContainer.template As<Engine::RectTransform>()
                                             : Engine::Ref<Engine::RectTransform>();
        Engine::Rect containerRect = container ? container->rect() : Engine::Rect();
        Engine::Rect templateRect = cellTemplate ? cellTemplate->rect() : Engine::Rect();
        // A container 500 wide with a template 100 wide leaves 400, the distance between the
        // centres of the first and last cell when both stay inside.
        context.contentSize = scrollDirection == ScrollRect::ScrollDirection::Horizontal
                                  ? containerRect.width - templateRect.width
                                  : containerRect.height - templateRect.height;
    }

    void Refresh() override { this->UpdatePositionInternal(true); }
    void UpdateList(const std::vector<TData>& items) { this->UpdateContents(items); }
    // Cells hold the same context object, so the action can be set before or after they are made.
    void SetOnCellClicked(std::function<void(int)> action) {
        static_cast<LurnFixedListViewContext<>&>(*this->Context).onCellClicked = std::move(action);
    }

protected:
    LurnFixedListView() = default;
    LurnFixedListView(const LurnFixedListView& other)
        : Base(other), cellTemplate(other.cellTemplate), scrollDirection(other.scrollDirection) {}
    void RemapReferences(const Engine::CloneMap& map) override {
        // The base call handles cellContainer; without it only the template would be remapped.
        Base::RemapReferences(map);
        map.RemapAll(cellTemplate);
    }
};

// The cell of the test list: placed over the context's content length, head to tail.
class TestCell : public Core::SorvyCell<std::string, LurnFixedListViewContext<std::string>> {
public:
    TestCell() = default;
    TestCell(const TestCell&) = default;

    void UpdatePosition(float position) override {
        const auto& context = static_cast<const LurnFixedListViewContext<>&>(*Context);
        // Places outside the view are pinned to its ends, so 1.2 is treated as 1.
        float t = Engine::Mathf::Clamp01(position);
        float s = context.ScrollDirection == ScrollRect::ScrollDirection::Horizontal ? 0.5f : -0.5f;
        // With length 400 and no padding, a horizontal list runs from -200 to 200 and place 0.5
        // lands on 0. The negative sign for a vertical list turns this round, from 200 down to
        // -200.
        float p = Engine::Mathf::Lerp(context.PaddingHead - context.contentSize * s,
                                      context.contentSize * s - context.PaddingTail, t);
        bool horizontal = context.ScrollDirection == ScrollRect::ScrollDirection::Horizontal;
        transform()->SetLocalPosition(horizontal ? Engine::Vector3(p, 0, 0) : Engine::Vector3(0, p, 0));
    }
};

// The item and context types match those of TestCell's base, which is how ResizePool finds a
// TestCell on the template.
class TestLurnFixedListView : public LurnFixedListView<std::string, LurnFixedListViewContext<std::string>> {
public:
    TestLurnFixedListView() = default;
    TestLurnFixedListView(const TestLurnFixedListView&) = default;
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::FixedListView
