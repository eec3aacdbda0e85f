/*
 * Carries a grid's settings to its cells as functions instead of values, so a cell that asks
 * during layout gets the grid's present numbers. The grid installs the functions and the cell
 * template once in its OnInit, and cells call the getters later. The two interfaces split what a
 * row group needs from what places a cell across the axis.
 */
#pragma once
// What a grid shares with its row groups and their cells.

#include <functional>

#include "engine/GameObject.h"
#include "ui/LurnSorvyScrollView/Runtime/ScrollView/SorvyScrollContext.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::GridView {

// The part a row group needs: which object to build its cells from, and how many to build.
class ISorvyCellGroupContext {
public:
    virtual ~ISorvyCellGroupContext() = default;
    virtual const Engine::Ref<Engine::GameObject>& CellTemplate() const = 0;
    virtual void SetCellTemplate(Engine::Ref<Engine::GameObject> value) = 0;
    // Returns the function itself, not the number. It is empty until the setter has run, and
    // calling an empty one throws, so test it first or use GroupCount() of the context class.
    virtual const std::function<int()>& GetGroupCount() const = 0;
    virtual void SetGetGroupCount(std::function<int()> value) = 0;
};

class ISorvyGridViewContext {
public:
    virtual ~ISorvyGridViewContext() = default;
    virtual const std::function<float()>& GetStartAxisSpacing() const = 0;
    virtual void SetGetStartAxisSpacing(std::function<float()> value) = 0;
    // The size across the scroll axis, in contrast to CellSize() of the grid, which is the size
    // along it.
    virtual const std::function<float()>& GetCellSize() const = 0;
    virtual void SetGetCellSize(std::function<float()> value) = 0;
};

// Both interfaces are virtual bases, so a further class that inherits one of them virtually again
// still holds a single copy. A reference to such a base cannot be brought back to this class with
// static_cast.
class SorvyGridViewContext : public ScrollView::SorvyScrollContext,
                             public virtual ISorvyCellGroupContext,
                             public virtual ISorvyGridViewContext {
public:
    const Engine::Ref<Engine::GameObject>& CellTemplate() const override { return _cellTemplate; }
    void SetCellTemplate(Engine::Ref<Engine::GameObject> value) override { _cellTemplate = std::move(value); }
    const std::function<int()>& GetGroupCount() const override { return _getGroupCount; }
    void SetGetGroupCount(std::function<int()> value) override { _getGroupCount = std::move(value); }
    const std::function<float()>& GetStartAxisSpacing() const override { return _getStartAxisSpacing; }
    void SetGetStartAxisSpacing(std::function<float()> value) override { _getStartAxisSpacing = std::move(value); }
    const std::function<float()>& GetCellSize() const override { return _getCellSize; }
    void SetGetCellSize(std::function<float()> value) override { _getCellSize = std::move(value); }

    // The values, or 0 (1 for the group count) before a grid gives them.
    int GroupCount() const { return _getGroupCount ? _getGroupCount() : 1; }
    float StartAxisSpacing() const { return _getStartAxisSpacing ? _getStartAxisSpacing() : 0.0f; }
    float CrossCellSize() const { return _getCellSize ? _getCellSize() : 0.0f; }

private:
    Engine::Ref<Engine::GameObject> _cellTemplate;
    std::function<int()> _getGroupCount;
    std::function<float()> _getStartAxisSpacing;
    std::function<float()> _getCellSize;
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::GridView
