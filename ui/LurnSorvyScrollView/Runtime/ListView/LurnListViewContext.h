#pragma once
// The selection and click action that lists and grids share with their cells.

#include <functional>

#include "ui/LurnSorvyScrollView/Runtime/GridView/SorvyGridViewContext.h"

namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ListView {

class LurnListViewContext : public GridView::SorvyGridViewContext {
public:
    int selectedIndex = -1;
    std::function<void(int)> onCellClicked;
};

// LurnGridViewContext<> holds the index action; LurnGridViewContext<T> adds one taking the item.
template <class T = void>
class LurnGridViewContext;

template <>
class LurnGridViewContext<void> : public GridView::SorvyGridViewContext {
public:
    int selectedIndex = -1;
    std::function<void(int)> onCellClicked;
};

template <class T>
class LurnGridViewContext : public LurnGridViewContext<void> {
public:
    std::function<void(T)> onCellClicked;
};

} // namespace ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime::ListView
