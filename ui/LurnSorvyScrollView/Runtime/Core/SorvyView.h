/*
 * Lays out a list of any length with only about as many cells as fit in the view. UpdateContents,
 * Refresh, ReLayout and UpdatePosition all end in UpdatePositionInternal, which turns the position
 * into a first index, grows the pool if it is too short, then places, refills or hides the pooled
 * cells. Content is written to a cell only when its item changed or it was hidden, unless a
 * refresh forces it. Code that changes ItemsSource directly therefore has to call Refresh
 * afterwards.
 */
#pragma once
// A recycling view: one scalar position picks the items in view, shown through a small pool
// of reused cells under `cellContainer`. Cells are made as layout needs them, hidden rather
// than destroyed when out of range, and destroyed only by DestroyAllItemList.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Transform.h"
#include "ui/LurnSorvyScrollView/Runtime/Core/SorvyCell.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::Core {

template <class TItemData, class TContext = NullContext>
class SorvyView : public Engine::MonoBehaviour {
public:
    using CellType = SorvyCell<TItemData, TContext>;

    bool loop = false;
    float cellInterval = 0.2f;  // between neighbouring cells, in view units (the view is 1 long)
    // Place in the view where the item at currentPosition stands: 0 is the start, 0.5 the middle,
    // 1 the end.
    float scrollOffset = 0.5f;
    Engine::Ref<Engine::Transform> cellContainer;

    std::vector<TItemData> ItemsSource;
    // Handed to each cell when the cell is made, so a context object put here later does not reach
    // cells already in the pool.
    std::shared_ptr<TContext> Context = std::make_shared<TContext>();

    // The flag is set before OnInit, so a nested call does nothing. It also stays set if OnInit
    // throws.
    void Initialize() {
        if (_hasInit) return;
        _hasInit = true;
        OnInit();
    }
    bool HasInit() const noexcept { return _hasInit; }
    float CurrentPosition() const noexcept { return currentPosition; }
    const std::vector<Engine::Ref<CellType>>& Pool() const noexcept { return pool; }

    virtual Engine::Ref<Engine::GameObject> CellTemplate() const = 0;
    virtual void OnInit() {}
    virtual void OnClear() {}
    virtual void UpdateContents(const std::vector<TItemData>& items) {
        ItemsSource.assign(items.begin(), items.end());
        Refresh();
    }
    virtual void ReLayout() { UpdatePositionInternal(currentPosition, false); }
    virtual void Refresh() { UpdatePositionInternal(currentPosition, true); }
    virtual void UpdatePosition(float position) { UpdatePositionInternal(position, false); }
    virtual std::vector<TItemData> CreateTestData() { return {}; }

    // Cells are told to clear first, then the empty list hides them. The pool and the init flag
    // are kept, so the view can be filled again at once.
    void Clear() {
        ClearLiveCells();
        UpdateContents({});
        OnClear();
    }

    void DestroyAllItemList() {
        ClearLiveCells();
        if (cellContainer) {
            // Counting down keeps the remaining indices valid as children go. Every child of the
            // container is destroyed, including those that are not pooled cells.
            for (int i = cellContainer->childCount() - 1; i >= 0; --i)
                Engine::Object::DestroyImmediate(Engine::Ref<Engine::Object>(cellContainer->GetChild(i)->gameObject()));
        }
        pool.clear();
        ItemsSource.clear();
        _hasInit = false;
    }

protected:
    SorvyView() = default;
    // A copy has its own context and pool; only the settings carry over.
    SorvyView(const SorvyView& other)
        : MonoBehaviour(other),
          loop(other.loop),
          cellInterval(other.cellInterval),
          scrollOffset(other.scrollOffset),
          cellContainer(other.cellContainer) {}
    void RemapReferences(const Engine::CloneMap& map) override { map.RemapAll(cellContainer); }

    // Too small an interval would fill the view with ever more cells.
    float EffectiveCellInterval() const noexcept { return Engine::Mathf::Max(cellInterval, 0.01f); }

    // The position counts items, while cell places run from 0 to 1. With interval 0.2, offset 0.5
    // and position 0, p is -2.5, so the first index is -2 at place 0.1, and item 0 lands on 0.5.
    void UpdatePositionInternal(float position, bool forceRefresh) {
        if (!std::isfinite(position)) position = 0.0f;
        currentPosition = position;
        const float interval = EffectiveCellInterval();
        const float p = position - scrollOffset / interval;
        const float firstCeil = std::ceil(p);
        const long long firstIndex = static_cast<long long>(Engine::Mathf::CeilToInt(p));
        const float firstPosition = (firstCeil - p) * interval;

        // The pool is sized by the length of the view, not by the number of items, so cells are
        // made even for an empty list. In the example above an empty pool reaches only 0.1 and has
        // to grow.
        if (firstPosition + static_cast<float>(pool.size()) * interval < 1.0f)
            ResizePool(firstPosition, interval);

        const int poolSize = static_cast<int>(pool.size());
        const long long count = static_cast<long long>(ItemsSource.size());
        LayoutScope scope(*this);
        for (int i = 0; i < poolSize; ++i) {
            const float cellPosition = interval * static_cast<float>(i) + firstPosition;
            long long index = firstIndex + i;
            // The slot comes from the index before it is wrapped for looping, so an item keeps its
            // cell while the view scrolls and only cells coming into view are refilled. Index -2
            // in a pool of 5 uses slot 3.
            CellType* cell = pool[static_cast<std::size_t>(PositiveModulo(index, poolSize))].Get();
            if (!cell) continue;
            // With 10 items, index -2 becomes 8. With fewer items than cells, one item shows in
            // several cells. An empty list gives -1, which hides the cell below.
            if (loop) index = count > 0 ? PositiveModulo(index, static_cast<int>(count)) : -1;
            if (index < 0 || index >= count || cellPosition > 1.0f) {
                cell->SetVisible(false);
                continue;
            }
            const int itemIndex = static_cast<int>(index);
            if (forceRefresh || cell->Index != itemIndex || !cell->IsVisible()) {
                // Index is set before UpdateContent because a cell may read it there, as
                // SorvyCellGroup does to number its own cells.
                cell->Index = itemIndex;
                Rename(*cell, itemIndex);
                cell->SetVisible(true);
                cell->UpdateContent(ItemsSource[static_cast<std::size_t>(itemIndex)]);
            }
            cell->UpdatePosition(cellPosition);
            Engine::Transform* t = cell->gameObjectPtr() ? cell->gameObjectPtr()->transformPtr() : nullptr;
            // Slot i becomes child i, so the order of the children follows the view even after the
            // pool has wrapped round.
            if (t && !IsChildAt(*t, i)) t->SetSiblingIndex(i);
        }
    }

    // Around the cell updates of one layout: what every cell asks for may be worked out once.
    virtual void OnLayoutBegin() {}
    virtual void OnLayoutEnd() {}

    float currentPosition = 0.0f;
    std::vector<Engine::Ref<CellType>> pool;
    bool _hasInit = false;

private:
    struct LayoutScope {
        explicit LayoutScope(SorvyView& v) : view(v) { view.OnLayoutBegin(); }
        // Runs on every way out of the layout, so OnLayoutEnd is called even when a cell update
        // throws.
        ~LayoutScope() { view.OnLayoutEnd(); }
        LayoutScope(const LayoutScope&) = delete;
        LayoutScope& operator=(const LayoutScope&) = delete;
        SorvyView& view;
    };

    // The same as GetSiblingIndex() == index, without searching the siblings.
    static bool IsChildAt(const Engine::Transform& t, int index) {
        const Engine::Transform* parent = t.parentPtr();
        if (!parent) return t.GetSiblingIndex() == index;
        return index < parent->childCount() && parent->GetChildPtr(index) == &t;
    }

    void ClearLiveCells() {
        for (std::size_t i = 0; i < pool.size(); ++i)
            if (CellType* cell = pool[i].Get()) cell->Clear();
    }

    // Only ever adds cells. With interval 0.2 and first place 0.1, 0.9 / 0.2 rounds up to 5 cells.
    // The template must exist and carry a CellType, or this throws before a cell is made.
    void ResizePool(float firstPosition, float interval) {
        auto cellTemplate = CellTemplate();
        if (!cellTemplate) throw System::ArgumentNullException("cellTemplate");
        auto templateCell = cellTemplate->template GetComponent<CellType>();
        if (!templateCell) throw MissingComponentException(MissingCellText<TItemData, TContext>(cellTemplate->name()));
        _templateName = cellTemplate->name();
        const int wanted = Engine::Mathf::CeilToInt((1.0f - firstPosition) / interval);
        for (int add = wanted - static_cast<int>(pool.size()); add > 0; --add) {
            auto cell = Engine::Object::Instantiate(templateCell, cellContainer, false);
            // The context goes in before Initialize because a cell's OnInit may need it:
            // SorvyCellGroup takes its item template from there.
            cell->SetContext(Context);
            cell->Initialize();
            // A hidden cell counts as stale, so the layout fills it the first time it comes into
            // view, whatever Index it copied from the template.
            cell->SetVisible(false);
            pool.push_back(cell);
        }
    }

    // "<template name><index + 1>", written in place so that a short name allocates nothing.
    void Rename(CellType& cell, int index) {
        if (_templateName.empty()) {
            if (auto t = CellTemplate()) _templateName = t->name();
        }
        _nameBuffer.assign(_templateName);
        char digits[16];
        int n = 0;
        // Widened first, so adding 1 to the largest int cannot overflow. Digits come out last
        // first and are pushed back in reverse: index 11 gives '2', '1' and ends as "12".
        long long v = static_cast<long long>(index) + 1;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0 && n < 16);
        while (n > 0) _nameBuffer.push_back(digits[--n]);
        if (auto* go = cell.gameObjectPtr()) go->SetName(_nameBuffer);
    }

    std::string _templateName;
    std::string _nameBuffer;
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::Core
