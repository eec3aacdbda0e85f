/*
 * Lets the scroll view treat a whole row of items as a single item. At init the group takes the
 * item template and the row size from the shared context and makes its cells under itself. When it
 * gets a new row, it numbers the cells from its own Index, fills those that have an item and hides
 * the rest. The context has to be set before Initialize, and Index before UpdateContent.
 */
#pragma once
// One row (or column) of a grid: a cell of the scroll view holding `GetGroupCount()` cells.

#include <vector>

#include "engine/Object.h"
#include "ui/LurnSorvyScrollView/Runtime/Core/SorvyCell.h"
#include "ui/LurnSorvyScrollView/Runtime/GridView/SorvyGridViewContext.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::GridView {

template <class TItemData, class TContext = SorvyGridViewContext>
class SorvyCellGroup : public Core::SorvyCell<std::vector<TItemData>, TContext> {
    using Base = Core::SorvyCell<std::vector<TItemData>, TContext>;

public:
    using ItemCell = Core::SorvyCell<TItemData, TContext>;

    const std::vector<Engine::Ref<ItemCell>>& Cells() const noexcept { return _cells; }

    void OnInit() override {
        Base::OnInit();
        auto cellTemplate = this->Context->CellTemplate();
        if (!cellTemplate) throw System::ArgumentNullException("cellTemplate");
        auto templateCell = cellTemplate->template GetComponent<ItemCell>();
        if (!templateCell)
            throw Core::MissingComponentException(Core::MissingCellText<TItemData, TContext>(cellTemplate->name()));
        int count = GroupCount();
        for (int i = 0; i < count; ++i) {
            auto cell = Engine::Object::Instantiate(templateCell, this->transform(), false);
            cell->SetContext(this->Context);
            cell->Initialize();
            _cells.push_back(cell);
        }
    }

    void UpdateContent(const std::vector<TItemData>& contents) override {
        Base::UpdateContent(contents);
        // Row 2 with 3 cells starts at item 6. The number of cells is fixed at init, so the group
        // count must stay the same afterwards or the numbering no longer fits them.
        const long long first = static_cast<long long>(this->Index) * GroupCount();
        for (std::size_t i = 0; i < _cells.size(); ++i) {
            ItemCell* cell = _cells[i].Get();
            if (!cell) continue;
            cell->Index = static_cast<int>(first + static_cast<long long>(i));
            // A last row may be short: with 2 items for 3 cells, the third is numbered but hidden.
            bool shown = i < contents.size();
            cell->SetVisible(shown);
            if (shown) cell->UpdateContent(contents[i]);
        }
    }

    void UpdatePosition(float position) override {
        // All cells get the position of the row, so a cell has to find its place across the row by
        // itself, for instance from its Index.
        for (auto& ref : _cells)
            if (ItemCell* cell = ref.Get()) cell->UpdatePosition(position);
    }

protected:
    SorvyCellGroup() = default;
    // A copy makes its own cells at init.
    SorvyCellGroup(const SorvyCellGroup& other) : Base(other) {}

private:
    int GroupCount() const {
        const auto& f = this->Context->GetGroupCount();
        // A context without a count function gives one cell per row, as does a count below 1.
        int n = f ? f() : 1;
        return n < 1 ? 1 : n;
    }

    std::vector<Engine::Ref<ItemCell>> _cells;
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::GridView
