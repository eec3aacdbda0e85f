/*
 * Shows a short list by giving each item its own cell, where pool slot k belongs to item k. A
 * change of items or layout first grows the pool to the number of items, then places each cell by
 * the alignment and refills it if its item changed, it was hidden or a refresh forces it. The pool
 * does not shrink when the list does; spare cells are hidden and used again later. Unlike a
 * layout, Clear destroys the cells and makes the view ready for a new Initialize.
 */
#pragma once
// A view with exactly one cell per item and no scrolling: cells stand at fixed places in a
// view 1 long, from the head (Upper), centred (Middle) or from the tail (Lower).

#include <memory>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Object.h"
#include "engine/RectTransform.h"
#include "ui/LurnSorvyScrollView/Runtime/Core/SorvyCell.h"
#include "ui/LurnSorvyScrollView/Runtime/ScrollView/SorvyScrollContext.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::FixedListView {

using ScrollView::Alignment;

template <class TItemData, class TContext = Core::NullContext>
class FixedSorvyView : public Engine::MonoBehaviour {
public:
    using CellType = Core::SorvyCell<TItemData, TContext>;

    float cellInterval = 0.2f;
    Engine::Ref<Engine::Transform> cellContainer;
    Alignment alignment = Alignment::Upper;

    std::vector<TItemData> ItemsSource;
    // One object shared by the view and its cells; a cell keeps the pointer it was given when it
    // was made.
    std::shared_ptr<TContext> Context = std::make_shared<TContext>();
    bool IsFreeze = false;

    void Initialize() {
        if (hasInit) return;
        hasInit = true;
        OnInit();
    }
    bool HasInit() const noexcept { return hasInit; }
    const std::vector<Engine::Ref<CellType>>& Pool() const noexcept { return pool; }

    virtual Engine::Ref<Engine::RectTransform> CellTemplate() const = 0;
    virtual void OnInit() {}
    // Resetting the flag lets the next Initialize run OnInit again. An override that leaves out
    // this base call keeps the cells and the flag.
    virtual void OnClear() {
        DestroyAllItemList();
        pool.clear();
        ItemsSource.clear();
        hasInit = false;
    }
    virtual void OnUpdate() {
        if (!hasInit) return;
        // The size is read again on each turn, so the loop stays valid if a cell's update adds
        // cells or empties the pool.
        for (std::size_t i = 0; i < pool.size(); ++i)
            if (CellType* cell = pool[i].Get(); cell && cell->IsVisible()) cell->Tick();
    }
    virtual void UpdateContents(const std::vector<TItemData>& items) {
        ItemsSource.assign(items.begin(), items.end());
        Refresh();
    }
    virtual void ReLayout() { UpdatePositionInternal(false); }
    virtual void Refresh() { UpdatePositionInternal(true); }
    virtual void UpdatePosition() { UpdatePositionInternal(false); }
    virtual std::vector<TItemData> CreateTestData() { return {}; }

    // The pooled cell at `index` wrapped into the pool; null while the pool is empty.
    Engine::Ref<CellType> GetCell(int index) const {
        if (pool.empty()) return {};
        // Slots follow item order, so in a pool of 5 an index of -1 gives slot 4 and 7 gives slot
        // 2. The cell may be a hidden spare when there are fewer items than cells.
        return pool[static_cast<std::size_t>(Core::PositiveModulo(index, static_cast<int>(pool.size())))];
    }

    // Acts on the cells in the pool at the time of the call. Freezing stops their OnUpdate only;
    // layout and new content still reach them.
    void SetFreeze(bool freeze) {
        IsFreeze = freeze;
        for (auto& ref : pool)
            if (CellType* cell = ref.Get()) cell->IsFreeze = freeze;
    }

    // The cells are still pooled when OnClear destroys them, so their own OnClear runs twice on
    // this path and has to bear being repeated.
    void Clear() {
        ClearLiveCells();
        UpdateContents({});
        OnClear();
    }

    // Destroys every cell under the container, last first; the pool goes with them.
    void DestroyAllItemList() {
        // Cells are cleared while they still exist. ItemsSource and the init flag stay, so a later
        // layout makes new cells for the same items.
        ClearLiveCells();
        if (cellContainer) {
            bool playing = Engine::Application::isPlaying();
            for (int i = cellContainer->childCount() - 1; i >= 0; --i) {
                Engine::Ref<Engine::Object> child(cellContainer->GetChild(i)->gameObject());
                if (playing) Engine::Object::Destroy(child);
                else Engine::Object::DestroyImmediate(child);
            }
        }
        pool.clear();
    }

    // Place of pool slot `i` in the view.
    float CalcCurPosition(int i) const {
        const float n = static_cast<float>(ItemsSource.size());
        const float fi = static_cast<float>(i);
        switch (alignment) {
        case Alignment::Upper: return cellInterval * fi;
        // Slot 0 stands at the tail: with interval 0.2 the slots take 1.0, 0.8, 0.6. UpdateCells
        // pairs slot 0 with the last item, so the list still reads from head to tail.
        case Alignment::Lower: return 1.0f - cellInterval * fi;
        default:
            // Centres the cells while they fit. Three items at interval 0.2 stand at 0.3, 0.5 and
            // 0.7. The test for one item or none also keeps the division below from meeting zero.
            if (n <= 1.0f || n < 1.0f / cellInterval + 1.0f) return cellInterval * fi + 0.5f - cellInterval * (n - 1.0f) * 0.5f;
            // From 6 items on at interval 0.2, the cells are spread evenly from 0 to 1 instead, so
            // 11 items stand 0.1 apart. At exactly 6 both formulas give the same places.
            return fi / (n - 1.0f);
        }
    }

protected:
    FixedSorvyView() = default;
    // Items, context, pool and flags start afresh, so a copy never drives the cells of its
    // original.
    FixedSorvyView(const FixedSorvyView& other)
        : MonoBehaviour(other),
          cellInterval(other.cellInterval),
          cellContainer(other.cellContainer),
          alignment(other.alignment) {}
    void RemapReferences(const Engine::CloneMap& map) override { map.RemapAll(cellContainer); }

    void Update() override { OnUpdate(); }

    void UpdatePositionInternal(bool forceRefresh) {
        ResizePool();
        UpdateCells(forceRefresh);
    }

    virtual void ResizePool() {
        // An empty list, or one the pool already covers, returns before the template is asked for,
        // so a missing template matters only when cells have to be made.
        if (pool.size() >= ItemsSource.size()) return;
        auto cellTemplate = CellTemplate();
        if (!cellTemplate) throw System::ArgumentNullException("cellTemplate");
        auto templateCell = cellTemplate->template GetComponent<CellType>();
        if (!templateCell)
            throw Core::MissingComponentException("SorvyCell<" + System::TypeOf<TItemData>().FullName() + ", " +
                                                  System::TypeOf<TContext>().FullName() + "> component not found in " +
                                                  cellTemplate->name() + ".");
        _templateName = cellTemplate->name();
        while (pool.size() < ItemsSource.size()) {
            auto cell = Engine::Object::Instantiate(templateCell, cellContainer, false);
            // OnInit runs before this view's Context is handed over, so a cell in this view cannot
            // count on it there.
            cell->Initialize();
            cell->SetContext(Context);
            cell->SetVisible(false);
            pool.push_back(cell);
        }
    }

    virtual void UpdateCells(bool forceRefresh) {
        const int n = static_cast<int>(ItemsSource.size());
        const int poolSize = static_cast<int>(pool.size());
        for (int i = 0; i < poolSize; ++i) {
            float position = CalcCurPosition(i);
            // With Lower, 3 items and a pool of 5, the index runs 2, 1, 0, -1, -2. The last two
            // wrap to slots 4 and 3, the spare cells, which are then hidden. Each slot is thus
            // visited exactly once.
            int index = alignment == Alignment::Lower ? n - 1 - i : i;
            CellType* cell = pool[static_cast<std::size_t>(Core::PositiveModulo(index, poolSize))].Get();
            if (!cell) continue;
            if (index < 0 || index >= n) {
                cell->SetVisible(false);
                continue;
            }
            if (forceRefresh || cell->Index != index || !cell->IsVisible()) {
                cell->Index = index;
                if (_templateName.empty())
                    if (auto t = CellTemplate()) _templateName = t->name();
                cell->SetName(_templateName + std::to_string(index + 1));
                cell->SetVisible(true);
                cell->UpdateContent(ItemsSource[static_cast<std::size_t>(index)]);
            }
            // Places are set even for cells whose content is kept, since a change in the number of
            // items or the interval moves them.
            cell->UpdatePosition(position);
        }
    }

    std::vector<Engine::Ref<CellType>> pool;
    bool hasInit = false;

private:
    void ClearLiveCells() {
        for (std::size_t i = 0; i < pool.size(); ++i)
            if (CellType* cell = pool[i].Get()) cell->Clear();
    }

    std::string _templateName;
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::FixedListView
