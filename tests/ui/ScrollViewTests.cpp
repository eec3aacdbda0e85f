// The recycling views: the pool and what a layout rewrites, the scroll view's mapping onto its
// scroll rect and scrollbar, grids of groups, fixed lists, looping and the guards against
// settings that would divide by zero or grow the pool without end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ScrollViewTestSupport.h"
#include "engine/UIControls.h"
#include "runtime/Exception.h"
#include "ui/LurnSorvyScrollView/Runtime/FixedListView/LurnFixedListView.h"
#include "ui/LurnSorvyScrollView/Runtime/GridView/SorvyCellGroup.h"
#include "ui/LurnSorvyScrollView/Runtime/GridView/SorvyGridViewCell.h"
#include "ui/LurnSorvyScrollView/Runtime/ListView/LurnGridView.h"
#include "ui/LurnSorvyScrollView/Runtime/ListView/LurnListView.h"

using namespace ScrollViewTest;
namespace Runtime = ProjectRuntime::Base::UI::LurnSorvyScrollView::Runtime;
using Runtime::ListView::Alignment;
using Runtime::ListView::LurnGridViewContext;
using Runtime::ListView::LurnListViewContext;

namespace {

// Counts content writes; keeps the last place.
class SpyCell : public Runtime::ListView::LurnListViewCell<std::string> {
public:
    SpyCell() = default;
    SpyCell(const SpyCell&) = default;
    // Goes up on each UpdateContent call, so a test takes the total before an action and compares
    // it afterwards.
    int writes = 0;
    // View place last handed to the cell, running from 0 at one end of the view to 1 at the other.
    // The -1 lies outside that range and matches none of the places the tests look up.
    float lastPosition = -1.0f;
    void UpdateContent(const std::string& item) override {
        // The base call stores the item that ShownAt later reads back as Data, so it has to stay
        // in the override.
        LurnListViewCell::UpdateContent(item);
        ++writes;
    }
    void UpdatePosition(float position) override {
        LurnListViewCell::UpdatePosition(position);
        lastPosition = position;
    }
};

// Concrete list of strings, the item type that SpyCell takes. It adds no behaviour, so the tests
// exercise the base list as it stands.
class TestList : public Runtime::ListView::LurnListView<std::string> {
public:
    TestList() = default;
    TestList(const TestList&) = default;
};

using GridContext = LurnGridViewContext<>;
// A single grid cell, the component that the grid test puts on its template. It shares GridContext
// with the group and the grid, and the three have to name the same context type.
class GridCell : public Runtime::GridView::SorvyGridViewCell<std::string, GridContext> {
public:
    GridCell() = default;
    GridCell(const GridCell&) = default;
};
// One row of the grid. The test's template carries just a GridCell, yet the pool holds GridGroup
// objects, so the grid itself makes the rows and fills them with copies of the template.
class GridGroup : public Runtime::GridView::SorvyCellGroup<std::string, GridContext> {
public:
    GridGroup() = default;
    GridGroup(const GridGroup&) = default;
};
// The third template argument fixes the row type, which is why the grid test can cast a pool entry
// to GridGroup.
class TestGrid : public Runtime::ListView::LurnGridView<std::string, GridContext, GridGroup> {
public:
    TestGrid() = default;
    TestGrid(const TestGrid&) = default;
};

// Test cell for the fixed lists that also remembers its place. As with SpyCell, -1 means not
// placed yet, and the base call must stay because it does the actual positioning.
class FixedSpyCell : public Runtime::FixedListView::TestCell {
public:
    FixedSpyCell() = default;
    FixedSpyCell(const FixedSpyCell&) = default;
    float lastPosition = -1.0f;
    void UpdatePosition(float position) override {
        TestCell::UpdatePosition(position);
        lastPosition = position;
    }
};

// Item i reads "item" followed by i, so the text alone tells which index a cell shows. Items(3)
// gives item0, item1 and item2, and a count of 0 gives an empty vector.
std::vector<std::string> Items(int n) {
    std::vector<std::string> items;
    for (int i = 0; i < n; ++i) items.push_back("item" + std::to_string(i));
    return items;
}

class ScrollViewTest : public ScrollSceneFixture {
protected:
    // Puts the scroll rect on the scroll area and hangs an empty Content object below it. The
    // lists are added to the same area object later, so the rect is already there when they
    // initialize.
    void SetUp() override {
        ScrollSceneFixture::SetUp();
        scroller = AddScrollRect();
        auto content = Engine::GameObject::Create("Content");
        content->AddComponent<Engine::RectTransform>();
        content->transform()->SetParent(area->transform(), false);
        container = content->transform();
    }

    // Makes a 100 x 100 template as an asset rather than a scene object. It has no cell component
    // yet: the caller adds one, and a list given a template without it throws from UpdateList.
    Engine::Ref<Engine::GameObject> MakeTemplate(const std::string& name) {
        auto go = Engine::GameObject::CreateAsset(name);
        go->AddComponent<Engine::RectTransform>()->SetSizeDelta({100, 100});
        return go;
    }

    // Builds a list with the default spacing and no looping. Container and template are assigned
    // before Initialize, and UpdateList comes last because that is the call that turns the
    // template into pooled cells. Tests that need other settings repeat these steps themselves, so
    // that the settings are in place before Initialize.
    Engine::Ref<TestList> MakeList(int count) {
        auto cell = MakeTemplate("Cell");
        cell->AddComponent<SpyCell>();
        auto list = area->AddComponent<TestList>();
        list->cellContainer = container;
        list->cellTemplate = cell;
        list->Initialize();
        list->UpdateList(Items(count));
        return list;
    }

    // Returns plain pointers in pool order, which need not be the order on screen. The pool owns
    // the cells, so the pointers hold just as long as it keeps them. The cast works because the
    // lists passed here use templates with a SpyCell.
    static std::vector<SpyCell*> Cells(const TestList& list) {
        std::vector<SpyCell*> out;
        for (const auto& ref : list.Pool()) out.push_back(dynamic_cast<SpyCell*>(ref.Get()));
        return out;
    }
    // Sums over hidden cells too, so a write to a cell that is then hidden still shows up in the
    // total.
    static int Writes(const TestList& list) {
        int n = 0;
        for (SpyCell* c : Cells(list)) n += c->writes;
        return n;
    }
    // Counts visible cells. Hidden ones stay in the pool, so this number can be lower than the
    // pool size.
    static int Visible(const TestList& list) {
        int n = 0;
        for (SpyCell* c : Cells(list)) n += c->IsVisible() ? 1 : 0;
        return n;
    }
    // The item shown at view place `position`, or "" when none is.
    static std::string ShownAt(const TestList& list, float position) {
        // Hidden cells keep their old data and place, hence the visibility check. The tolerance of
        // 1e-4 absorbs rounding in places such as 0.7 and is far below the spacing of 0.2 between
        // cells.
        for (SpyCell* c : Cells(list))
            if (c->IsVisible() && std::fabs(c->lastPosition - position) < 1e-4f) return c->Data;
        return "";
    }

    Engine::Ref<SR::SorvyScrollRect> scroller;
    Engine::Ref<Engine::Transform> container;
};

TEST_F(ScrollViewTest, ThePoolGrowsToFitTheViewAndKeepsItsCellsWhenItemsShrink) {
    auto list = MakeList(20);
    // Cells stand 0.2 apart, so five of them cover the view: 0.1, 0.3, 0.5, 0.7 and 0.9 at list
    // position 0.
    EXPECT_EQ(list->Pool().size(), 5u);
    // A step of 0.37 stops at many fractional positions between the first and the last index,
    // where a cell is partly in view at both ends. The pool must not grow at any of these stops.
    for (float p = 0.0f; p <= 19.0f; p += 0.37f) {
        scroller->SetCurPosition(p);
        EXPECT_LE(list->Pool().size(), 5u);
    }
    // Shrinking to two items hides the surplus cells instead of destroying them, so both the pool
    // and the container still hold five.
    list->UpdateList(Items(2));
    EXPECT_EQ(list->Pool().size(), 5u);
    EXPECT_EQ(container->childCount(), 5);
    EXPECT_LE(Visible(*list), 2);
    // At view place 0 the first item sits at the focus, half way along.
    scroller->SetCurPosition(0.0f);
    EXPECT_EQ(ShownAt(*list, 0.5f), "item0");
    // A pooled cell's name starts with the name of its template.
    EXPECT_EQ(list->Pool()[0]->name().substr(0, 4), "Cell");
}

TEST_F(ScrollViewTest, ReLayoutRewritesOnlyChangedCellsAndRefreshEveryVisibleOne) {
    auto list = MakeList(20);
    ASSERT_EQ(Visible(*list), 3);  // items 0..2 at 0.5, 0.7, 0.9
    int before = Writes(*list);
    list->ReLayout();
    // Laying out again at the same position finds the same index in each cell, so no content is
    // written. Refresh skips that comparison and writes the three visible cells again.
    EXPECT_EQ(Writes(*list), before);
    list->Refresh();
    EXPECT_EQ(Writes(*list), before + 3);
    // One item further along: only the cell that came into view is written.
    before = Writes(*list);
    // The view covers 4 of the 20 items, so the scroll rect's range of 0 to 19 maps onto list
    // positions 0 to 16. A rect position of 19/16 is therefore 19/16 * 16/19 = 1 in the list.
    scroller->SetCurPosition(19.0f / 16.0f);
    EXPECT_FLOAT_EQ(list->CurrentPosition(), 1.0f);
    // Item 0 moves on to 0.3 and items 1 and 2 keep their cells with new places. Item 3 enters at
    // 0.9 and accounts for the single write.
    EXPECT_EQ(Writes(*list), before + 1);
    EXPECT_EQ(ShownAt(*list, 0.9f), "item3");
    EXPECT_EQ(ShownAt(*list, 0.5f), "item1");
    // Selecting the same index again does not refresh.
    list->UpdateSelection(4);
    // The first selection of 4 may rewrite cells, so the count is taken after it and covers the
    // repeated call alone.
    before = Writes(*list);
    list->UpdateSelection(4);
    EXPECT_EQ(Writes(*list), before);
    EXPECT_EQ(list->Context->selectedIndex, 4);
}

TEST_F(ScrollViewTest, DraggingTheScrollRectMovesTheCells) {
    auto list = MakeList(20);
    // The pointer can be held through the drag because the pool keeps its cells and item 0 stays
    // in view.
    SpyCell* first = Cells(*list)[0];
    ASSERT_EQ(first->Data, "item0");
    float y = first->rectTransform->anchoredPosition().y;
    // 100 pixels of a 200 pixel viewport at sensitivity 2 move the rect by about one index. In the
    // list that is 16/19, or about 0.84, which takes item 0 from 0.5 to roughly 0.33.
    DragUp(100.0f);
    EXPECT_GT(first->rectTransform->anchoredPosition().y, y);
    EXPECT_GT(scroller->CurPosition(), 0.9f);
    EXPECT_GT(list->CurrentPosition(), 0.5f);
    EXPECT_NE(ShownAt(*list, 0.5f), "item0");
    Release();
    // 60 frames are 1.5 s, enough for the movement after the release to end in a snap. The exact
    // comparison then holds because the snap ends on a whole number.
    Frames(60);
    EXPECT_EQ(std::round(scroller->CurPosition()), scroller->CurPosition());
}

TEST_F(ScrollViewTest, AListThatFitsIsNotScrollable) {
    auto barGo = Engine::GameObject::Create("Bar");
    // The bar is attached before the list gets its items, so the first UpdateList already decides
    // whether it is shown.
    scroller->scrollbar = barGo->AddComponent<Engine::UI::Scrollbar>();
    // Three items are fewer than the 4 that fit the view, so dragging is switched off and the bar
    // is hidden.
    auto list = MakeList(3);
    EXPECT_FALSE(list->Scrollable());
    EXPECT_FALSE(scroller->draggable);
    EXPECT_FALSE(barGo->activeSelf());
    // With nothing to scroll, a jump still records the selection but leaves both positions at 0.
    list->JumpTo(2, Alignment::Middle);
    EXPECT_EQ(scroller->CurPosition(), 0.0f);
    EXPECT_EQ(list->CurrentPosition(), 0.0f);
    EXPECT_EQ(list->Context->selectedIndex, 2);
    // With 30 items the same list becomes scrollable again, which shows that the state is worked
    // out anew on each update. The bar's handle then covers the visible share, 4/30 or about
    // 0.133.
    list->UpdateList(Items(30));
    EXPECT_TRUE(list->Scrollable());
    EXPECT_TRUE(scroller->draggable);
    EXPECT_TRUE(barGo->activeSelf());
    EXPECT_FLOAT_EQ(scroller->scrollbar->size(), 4.0f / 30.0f);
    // Past the end the bar shrinks.
    scroller->SetCurPosition(30.0f);
    EXPECT_LT(scroller->scrollbar->size(), 4.0f / 30.0f);
    EXPECT_GT(scroller->scrollbar->size(), 0.0f);
}

TEST_F(ScrollViewTest, JumpToAlignsTheItemAndScrollToEasesThere) {
    auto list = MakeList(30);
    list->JumpTo(10, Alignment::Upper);
    // Upper corresponds to an alignment value of 0, Middle to 0.5 and Lower to 1.
    // ToScrollerPosition turns an item index and that value into the rect's own scale, so the
    // index itself is not what the rect ends on.
    EXPECT_FLOAT_EQ(scroller->CurPosition(), list->ToScrollerPosition(10.0f, 0.0f));
    EXPECT_EQ(list->Context->selectedIndex, 10);
    list->ScrollTo(20, 0.3f, SR::Ease::Linear, Alignment::Lower);
    // The selection changes when the scroll is started, before the rect has moved to the item.
    EXPECT_EQ(list->Context->selectedIndex, 20);
    // 0.3 s is 12 frames of 1/40 s, and the thirteenth leaves room for rounding in the elapsed
    // time.
    Frames(13);
    EXPECT_FLOAT_EQ(scroller->CurPosition(), list->ToScrollerPosition(20.0f, 1.0f));
    EXPECT_FALSE(scroller->autoScrollState().enable);
}

TEST_F(ScrollViewTest, LoopWrapsIndicesBothWaysAndHidesEverythingWithoutItems) {
    auto cell = MakeTemplate("Cell");
    cell->AddComponent<SpyCell>();
    auto list = area->AddComponent<TestList>();
    list->cellContainer = container;
    list->cellTemplate = cell;
    // Looping is set before Initialize, so this test builds its list by hand instead of calling
    // MakeList.
    list->loop = true;
    list->Initialize();
    list->UpdateList(Items(5));
    // View place 0: the cells before the first item show the last ones.
    EXPECT_EQ(ShownAt(*list, 0.3f), "item4");
    EXPECT_EQ(ShownAt(*list, 0.1f), "item3");
    EXPECT_EQ(ShownAt(*list, 0.5f), "item0");
    // With no items there is no count to wrap by, so the cells are hidden instead of being given
    // an index.
    list->UpdateList({});
    EXPECT_EQ(Visible(*list), 0);
}

TEST_F(ScrollViewTest, SettingsThatWouldDivideByZeroStayFinite) {
    auto cell = MakeTemplate("Cell");
    cell->AddComponent<SpyCell>();
    auto list = area->AddComponent<TestList>();
    list->cellContainer = container;
    list->cellTemplate = cell;
    list->cellInterval = 0.0f;  // counts as 0.01
    list->cellSize = 0.0f;      // and no spacing: an interval of 0 pixels
    auto barGo = Engine::GameObject::Create("Bar");
    scroller->scrollbar = barGo->AddComponent<Engine::UI::Scrollbar>();
    list->Initialize();
    // 300 items are more than the 101 cells that an interval of 0.01 needs to cover the view, 1 /
    // 0.01 = 100 plus one. The limit thus comes from the interval and not from the number of
    // items.
    list->UpdateList(Items(300));
    std::size_t pool = list->Pool().size();
    EXPECT_LE(pool, 101u);
    // Start, middle, last index, then positions beyond the end and before the start. The jump that
    // follows goes through the alignment arithmetic as well, which uses the same interval.
    for (float p : {0.0f, 150.0f, 299.0f, 320.0f, -20.0f}) {
        scroller->SetCurPosition(p);
        list->JumpTo(p > 0 ? 100 : 0, Alignment::Middle);
        EXPECT_TRUE(std::isfinite(list->CurrentPosition()));
        EXPECT_TRUE(std::isfinite(scroller->CurPosition()));
        EXPECT_TRUE(std::isfinite(scroller->scrollbar->size()));
        for (SpyCell* c : Cells(*list)) {
            auto at = c->rectTransform->anchoredPosition();
            EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y));
        }
    }
    // Neither the positions nor the jumps have added a cell to the pool.
    EXPECT_EQ(list->Pool().size(), pool);
}

TEST_F(ScrollViewTest, TemplatesWithoutTheCellOrOutsideTheCanvasFail) {
    auto plain = MakeTemplate("Plain");
    auto list = area->AddComponent<TestList>();
    list->cellContainer = container;
    list->cellTemplate = plain;
    // Initialize accepts the template as it is. The missing component is noticed in UpdateList,
    // when the first cell is made.
    list->Initialize();
    try {
        list->UpdateList(Items(3));
        ADD_FAILURE();
    } catch (const Runtime::Core::MissingComponentException& e) {
        std::string text = e.what();
        // rfind with a start of 0 tests for a prefix. The type argument between the prefix and the
        // rest of the message is left unchecked, while the template's name has to appear in it.
        EXPECT_EQ(text.rfind("SorvyCell<", 0), 0u) << text;
        EXPECT_NE(text.find("> component not found in Plain."), std::string::npos) << text;
    }
    // This asset gets the cell component but, unlike the ones from MakeTemplate, no RectTransform
    // is added, so it fails with a different exception. The same list is used again after the
    // first failure.
    auto flat = Engine::GameObject::CreateAsset("Flat");
    flat->AddComponent<SpyCell>();
    list->cellTemplate = flat;
    EXPECT_THROW(list->UpdateList(Items(3)), System::InvalidOperationException);
}

TEST_F(ScrollViewTest, AGridGroupsItemsAndScrollsToTheRowOfAnItem) {
    auto cell = MakeTemplate("GridCell");
    cell->AddComponent<GridCell>();
    auto grid = area->AddComponent<TestGrid>();
    grid->cellContainer = container;
    grid->cellTemplate = cell;
    // Three cells of 60 with two gaps of 10 make a row 200 wide, which is the width of the scroll
    // area.
    grid->cellSize = {60.0f, 100.0f};
    grid->startAxisCellCount = 3;
    grid->startAxisSpacing = 10.0f;
    grid->Initialize();
    grid->UpdateList(Items(7));
    // ItemsSource holds rows, not items: 7 items in threes give rows of 3, 3 and 1. DataCount
    // keeps the number of items.
    ASSERT_EQ(grid->ItemsSource.size(), 3u);
    EXPECT_EQ(grid->ItemsSource[0].size(), 3u);
    EXPECT_EQ(grid->ItemsSource[1].size(), 3u);
    EXPECT_EQ(grid->ItemsSource[2], std::vector<std::string>{"item6"});
    EXPECT_EQ(grid->DataCount, 7);
    // The last row shows one cell, numbered by its item; the row stands across the axis.
    for (const auto& ref : grid->Pool()) {
        auto* group = dynamic_cast<GridGroup*>(ref.Get());
        ASSERT_NE(group, nullptr);
        // A group's Index is its row number, so row 2 is the one that starts at item 2 * 3 = 6.
        if (!group->IsVisible() || group->Index != 2) continue;
        // A short row keeps its three cells and hides the two without an item.
        ASSERT_EQ(group->Cells().size(), 3u);
        EXPECT_TRUE(group->Cells()[0]->IsVisible());
        EXPECT_EQ(group->Cells()[0]->Data, "item6");
        EXPECT_EQ(group->Cells()[0]->Index, 6);
        EXPECT_FALSE(group->Cells()[1]->IsVisible());
        EXPECT_FALSE(group->Cells()[2]->IsVisible());
        // The row is centred on 0, so the centres lie at -70, 0 and 70, and a lone item stays in
        // the first of these places instead of moving to the middle.
        EXPECT_FLOAT_EQ(group->Cells()[0]->transform()->localPosition().x, -70.0f);
    }
    grid->UpdateList(Items(30));
    // Item 5 is in row 5 / 3 = 1. The grid scrolls to that row but stores the item's own index as
    // the selection. The second position check would catch the item index being used as a row.
    grid->JumpTo(5, Alignment::Middle);
    EXPECT_EQ(grid->Context->selectedIndex, 5);
    EXPECT_FLOAT_EQ(scroller->CurPosition(), grid->ToScrollerPosition(1.0f, 0.5f));
    EXPECT_NE(scroller->CurPosition(), grid->ToScrollerPosition(5.0f, 0.5f));
    int clicked = -1;
    grid->SetOnCellClicked([&](int i) { clicked = i; });
    // Calls the context's callback directly, the way a clicked cell reports its index, and checks
    // that it reaches the handler given to the grid.
    grid->Context->onCellClicked(4);
    EXPECT_EQ(clicked, 4);
    // A count below 1 counts as 1.
    grid->startAxisCellCount = 0;
    grid->UpdateList(Items(4));
    EXPECT_EQ(grid->ItemsSource.size(), 4u);
}

class FixedListTest : public ScrollViewTest {
protected:
    Engine::Ref<Runtime::FixedListView::TestLurnFixedListView> MakeFixed(Alignment alignment) {
        auto cell = MakeTemplate("Fixed");
        cell->AddComponent<FixedSpyCell>();
        // The container is sized before Initialize because contentSize is worked out from it
        // there: 500 - 100 = 400, already readable before any item is set.
        container->gameObject()->GetComponent<Engine::RectTransform>()->SetSizeDelta({500, 100});
        auto view = area->AddComponent<Runtime::FixedListView::TestLurnFixedListView>();
        view->cellContainer = container;
        // The fixed list takes the template's RectTransform, not its GameObject as the scrolling
        // lists do.
        view->cellTemplate = cell->GetComponent<Engine::RectTransform>();
        view->alignment = alignment;
        view->Initialize();
        return view;
    }
    // Returns text and place for the visible cells. Pool order need not match the order in the
    // view, so the result is sorted by place before tests index into it.
    static std::vector<std::pair<std::string, float>> Shown(const Runtime::FixedListView::TestLurnFixedListView& view) {
        std::vector<std::pair<std::string, float>> out;
        for (const auto& ref : view.Pool()) {
            auto* c = dynamic_cast<FixedSpyCell*>(ref.Get());
            if (c && c->IsVisible()) out.emplace_back(c->Data, c->lastPosition);
        }
        // Head to tail of the view.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return out;
    }
};

TEST_F(FixedListTest, AlignmentsPlaceOneCellPerItem) {
    using Shown_t = std::vector<std::pair<std::string, float>>;
    auto lower = MakeFixed(Alignment::Lower);
    EXPECT_EQ(lower->Context->contentSize, 400.0f);  // container less one cell
    EXPECT_FALSE(lower->GetCell(0));                 // nothing pooled yet
    // Lower puts the last item at 1 and lines the others up before it in steps of 0.2. Three items
    // thus start at 1 - 2 * 0.2 = 0.6.
    lower->UpdateList({"a", "b", "c"});
    Shown_t shown = Shown(*lower);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].first, "a");
    EXPECT_FLOAT_EQ(shown[0].second, 0.6f);
    EXPECT_EQ(shown[1].first, "b");
    EXPECT_FLOAT_EQ(shown[1].second, 0.8f);
    EXPECT_EQ(shown[2].first, "c");
    EXPECT_FLOAT_EQ(shown[2].second, 1.0f);
    // Fewer items: the pool stays, the extra cells hide, with no index outside the pool.
    lower->UpdateList({"x"});
    EXPECT_EQ(lower->Pool().size(), 3u);
    EXPECT_EQ(Shown(*lower), (Shown_t{{"x", 1.0f}}));
    // An index outside the pool wraps round, so -1 gives the last of three cells, index 2. With an
    // empty pool there is nothing to wrap to and the result is an empty reference, as checked
    // above.
    EXPECT_TRUE(lower->GetCell(-1));
    EXPECT_EQ(lower->GetCell(-1), lower->GetCell(2));

    // The alignment may change after Initialize and takes effect with the next UpdateList. Middle
    // centres the group on 0.5, so three items start at 0.5 - 0.2 = 0.3.
    lower->alignment = Alignment::Middle;
    lower->UpdateList({"a", "b", "c"});
    shown = Shown(*lower);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_FLOAT_EQ(shown[0].second, 0.3f);
    EXPECT_FLOAT_EQ(shown[1].second, 0.5f);
    EXPECT_FLOAT_EQ(shown[2].second, 0.7f);
}

TEST_F(FixedListTest, DestroyingTheCellsEmptiesThePool) {
    auto view = MakeFixed(Alignment::Upper);
    view->UpdateList({"a", "b"});
    ASSERT_EQ(view->Pool().size(), 2u);
    view->DestroyAllItemList();
    // The pool is emptied within the call, while the container's child count is read after one
    // more frame, when the destroyed objects are gone.
    EXPECT_TRUE(view->Pool().empty());
    EXPECT_FALSE(view->GetCell(0));
    Frames(1);
    EXPECT_EQ(container->childCount(), 0);
    // Contents again make new cells rather than touching destroyed ones.
    view->UpdateList({"c"});
    // Upper starts at 0, so a single item sits exactly there.
    EXPECT_EQ(Shown(*view), (std::vector<std::pair<std::string, float>>{{"c", 0.0f}}));
    // Clear goes further than DestroyAllItemList: besides emptying the pool it resets the
    // initialized state.
    view->Clear();
    EXPECT_FALSE(view->HasInit());
    EXPECT_TRUE(view->Pool().empty());
}

} // namespace
