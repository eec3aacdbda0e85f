/*
 * Cuts a flat item list into groups and hands them to the base scroll view, for which one group is
 * one cell. OnInit puts getters into the shared Context, through which cells read the group count,
 * spacing and cross size live, then lets the subclass build the group template. UpdateList, JumpTo
 * and ScrollTo all divide by the same GroupCount(), which keeps item indices and groups in step.
 */
#pragma once
// A scroll view whose cells are groups of `startAxisCellCount` items: rows of a vertical grid,
// columns of a horizontal one.

#include <vector>

#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "ui/LurnSorvyScrollView/Runtime/GridView/SorvyGridViewContext.h"
#include "ui/LurnSorvyScrollView/Runtime/ScrollView/SorvyScrollView.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::GridView {

template <class TItemData, class TContext = SorvyGridViewContext>
class SorvyGridView : public ScrollView::SorvyScrollView<std::vector<TItemData>, TContext> {
    using Base = ScrollView::SorvyScrollView<std::vector<TItemData>, TContext>;

public:
    float startAxisSpacing = 0.0f;
    // The groups are cut in UpdateList, so after a change here the items must be given again;
    // until then JumpTo and ScrollTo would divide by a count the groups were not cut with.
    int startAxisCellCount = 1;
    Engine::Vector2 cellSize;
    Engine::Ref<Engine::GameObject> cellTemplate;

    int DataCount = 0;

    Engine::Ref<Engine::GameObject> CellTemplate() const override { return _cellGroupTemplate; }

    // Along the scroll axis.
    float CellSize() const override {
        return this->_scrollDirectionForSize() == ScrollRect::ScrollDirection::Horizontal ? cellSize.x : cellSize.y;
    }

    // The getters hold a Ref to this view and test it on each call, so a context that outlives the
    // view gets 1 or 0 instead of reading a dead object.
    void OnInit() override {
        Base::OnInit();
        Engine::Ref<SorvyGridView> self(this);
        this->Context->SetGetGroupCount([self]() { return self ? self->GroupCount() : 1; });
        this->Context->SetGetStartAxisSpacing([self]() { return self ? self->startAxisSpacing : 0.0f; });
        // The cross size, the other component than CellSize() returns: a vertical grid gives x
        // here and y there.
        this->Context->SetGetCellSize([self]() {
            if (!self) return 0.0f;
            return self->_scrollDirectionForSize() == ScrollRect::ScrollDirection::Horizontal ? self->cellSize.y
                                                                                              : self->cellSize.x;
        });
        SetupCellTemplate();
    }

    // Items cut in order into groups; the last may be shorter.
    virtual void UpdateList(const std::vector<TItemData>& items) {
        DataCount = static_cast<int>(items.size());
        const std::size_t per = static_cast<std::size_t>(GroupCount());
        std::vector<std::vector<TItemData>> groups;
        // The group count rounded up: 7 items by 3 give (7 + 2) / 3 = 3 groups, holding 3, 3 and
        // 1. An empty list gives no groups.
        groups.reserve((items.size() + per - 1) / per);
        for (std::size_t i = 0; i < items.size(); i += per)
            groups.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(i),
                                items.begin() + static_cast<std::ptrdiff_t>(std::min(i + per, items.size())));
        this->UpdateContents(groups);
    }

    // By item index: the view scrolls to the item's group.
    void JumpTo(int itemIndex, float alignment = 0.5f) override { Base::JumpTo(itemIndex / GroupCount(), alignment); }
    void ScrollTo(int itemIndex, float duration, float alignment = 0.5f, std::function<void()> onComplete = {}) override {
        Base::ScrollTo(itemIndex / GroupCount(), duration, alignment, std::move(onComplete));
    }
    void ScrollTo(int itemIndex, float duration, ScrollRect::Ease ease, float alignment = 0.5f,
                  std::function<void()> onComplete = {}) override {
        Base::ScrollTo(itemIndex / GroupCount(), duration, ease, alignment, std::move(onComplete));
    }

    // A count below 1 counts as 1.
    int GroupCount() const noexcept { return startAxisCellCount < 1 ? 1 : startAxisCellCount; }

protected:
    SorvyGridView() = default;
    // DataCount and _cellGroupTemplate are not copied: a copy counts 0 items until its UpdateList
    // and has no group template until its own SetupCellTemplate runs.
    SorvyGridView(const SorvyGridView& other)
        : Base(other),
          startAxisSpacing(other.startAxisSpacing),
          startAxisCellCount(other.startAxisCellCount),
          cellSize(other.cellSize),
          cellTemplate(other.cellTemplate) {}
    void RemapReferences(const Engine::CloneMap& map) override {
        Base::RemapReferences(map);
        map.RemapAll(cellTemplate);
    }

    // Called at the end of OnInit, when the context already has its getters; an override is
    // expected to call Setup with its group type.
    virtual void SetupCellTemplate() = 0;

    // Makes the inactive "Group" template of `TGroup` under the container.
    template <class TGroup>
    void Setup(const Engine::Ref<Engine::GameObject>& template_) {
        this->Context->SetCellTemplate(template_);
        auto group = Engine::GameObject::Create("Group");
        group->SetActive(false);
        auto rect = group->template AddComponent<Engine::RectTransform>();
        rect->SetSizeDelta(Engine::Vector2::zero());
        group->template AddComponent<TGroup>();
        group->transform()->SetParent(this->cellContainer, false);
        _cellGroupTemplate = group;
    }

private:
    // Scroller() is called on a non-const self, hence the cast. Without a scroller the grid counts
    // as vertical.
    ScrollRect::ScrollDirection _scrollDirectionForSize() const {
        auto* self = const_cast<SorvyGridView*>(this);
        auto scroller = self->Scroller();
        return scroller ? scroller->scrollDirection : ScrollRect::ScrollDirection::Vertical;
    }

    Engine::Ref<Engine::GameObject> _cellGroupTemplate;
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::GridView
