// Panel ids and the view-type binding; sorting orders inside a view.

#include <gtest/gtest.h>

#include <unordered_map>

#include "UiTestSupport.h"
#include "core/ReferencePool/ReferencePool.h"
#include "engine/Canvas.h"
#include "engine/RectTransform.h"
#include "runtime/Enum.h"
#include "ui/UIFrame/ePanelID.h"
#include "ui/UIFrame/UIRenderControl.h"

using namespace ModuleRuntime::UIFrame;
using Engine::Canvas;
using Engine::GameObject;
using Engine::Ref;
using Engine::RectTransform;
using Engine::Transform;

namespace {

// Empty types that serve as keys: the binding test uses their type identity alone, binding ViewA
// and leaving ViewB unbound.
struct ViewA {};
struct ViewB {};

TEST(UIFramePanelID, ValuesNamesAndLevels) {
    struct Case {
        ePanelID id;
        int value;
        const char* name;
    };
    // Pins the numeric values because canvas orders are computed from them, twenty per id.
    // Inserting a panel in the middle would shift the orders of those after it.
    const Case cases[] = {{ePanelID::None, 0, "None"},
                          {ePanelID::MobileLoginPanel, 1, "MobileLoginPanel"},
                          {ePanelID::MobileWebViewPanel, 20, "MobileWebViewPanel"},
                          {ePanelID::LoadingPanel, 38, "LoadingPanel"},
                          {ePanelID::TipsPanel, 44, "TipsPanel"},
                          {ePanelID::ConfirmDialog, 59, "ConfirmDialog"}};
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.id), c.value) << c.name;
        EXPECT_EQ(PanelIDName(c.id), c.name);
    }
    // The ids run from 0 to 59, hence sixty names. A value past the end, such as 60, gives its
    // digits as the name instead of failing.
    EXPECT_EQ(System::Enum::GetNames<ePanelID>().size(), 60u);
    EXPECT_EQ(PanelIDName(ePanelID{60}), "60");
    EXPECT_EQ(static_cast<int>(ePanelAction::Open), 0);
    EXPECT_EQ(static_cast<int>(ePanelAction::Close), 1);
}

TEST(UIFramePanelID, FirstViewBindingWinsAndUnboundIsNone) {
    // The bindings are static and outlive a test, so they are cleared before and after. Otherwise
    // an earlier binding would win over the ones made here.
    ePanelPathHelper::ResetForTests();
    ePanelPathHelper::BindRuntimePanelIDByViewType(typeid(ViewA), ePanelID::MobileBagPanel);
    ePanelPathHelper::BindRuntimePanelIDByViewType(typeid(ViewA), ePanelID::ChatDialog);
    EXPECT_EQ(ePanelPathHelper::GetRuntimePanelIDByViewType<ViewA>(), ePanelID::MobileBagPanel);
    EXPECT_EQ(ePanelPathHelper::GetRuntimePanelIDByViewType<ViewB>(), ePanelID::None);
    ePanelPathHelper::ResetForTests();
}

TEST(UIFramePanelID, SharedComparerKeysMaps) {
    // One comparer type fills both the hash and the equality parameter of the map, so the same
    // shared object is passed twice.
    std::unordered_map<ePanelID, int, ePanelIDComparer, ePanelIDComparer> map(8, EnumComparerRef::ePanelIDComparer(),
                                                                             EnumComparerRef::ePanelIDComparer());
    map[ePanelID::ChatDialog] = 1;
    map[ePanelID::ChatDialog] = 2;
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(EnumComparerRef::ePanelIDComparer().GetHashCode(ePanelID::ConfirmDialog), 59);
    // Equal addresses show that the accessor returns a reference to one shared instance, not a new
    // comparer for each call.
    EXPECT_EQ(&EnumComparerRef::ePanelIDComparer(), &EnumComparerRef::ePanelIDComparer());
}

TEST(UIFramePanelID, DoUpdateArgsComeFromThePoolAndKeepTheirValueOnClear) {
    auto e = UIDoUpdateEventArgs::Create(0.25f);
    EXPECT_FLOAT_EQ(e->DeltaTime, 0.25f);
    ModuleRuntime::ReferencePool::Release(e);
    // The pool may hand back the object released just above, so Create has to write the new value
    // over the old 0.25. The first handle is not read after its release.
    auto again = UIDoUpdateEventArgs::Create(0.5f);
    EXPECT_FLOAT_EQ(again->DeltaTime, 0.5f);
    ModuleRuntime::ReferencePool::Release(again);
}

// --- sorting orders --------------------------------------------------------------------

class TestReceiver : public UINeedReSetOrder {
public:
    TestReceiver() = default;
    TestReceiver(const TestReceiver&) = default;
    void SetRenderOrder(int forwardOrder, const Ref<Canvas>& root) override {
        order = forwardOrder;
        rootSeen = root;
        ++calls;
    }
    // Starts at -1, which no order in these tests equals, so a receiver that was not reached
    // stands out from one given order 0.
    int order = -1;
    int calls = 0;
    Ref<Canvas> rootSeen;
};

// Stands in for a panel root: it carries the root marker and answers with the canvas on its own
// object, where the search of nested controls for a root canvas ends.
class TestRootControl : public UIRenderControl, public IMarkRootOrderControl {
public:
    TestRootControl() = default;
    TestRootControl(const TestRootControl&) = default;
    Ref<Canvas> GetRootCanvas() const override { return GetComponent<Canvas>(); }
};

// Each new node is appended after its siblings, so the order of the calls is the sibling order
// that ChildNames reads back.
Ref<Transform> Child(const Ref<Transform>& parent, const std::string& name) {
    auto go = GameObject::Create(name);
    auto rect = go->AddComponent<RectTransform>();
    rect->SetParent(parent, false);
    return rect;
}

std::vector<std::string> ChildNames(const Ref<Transform>& t) {
    std::vector<std::string> names;
    for (int i = 0; i < t->childCount(); ++i) names.push_back(t->GetChild(i)->gameObject()->name());
    return names;
}

// A view: the root canvas, its root node "bg" with children a..e, two receivers.
class UIFrameOrder : public UiTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        auto go = GameObject::Create("TestView");
        go->AddComponent<RectTransform>();
        canvas = go->AddComponent<Canvas>();
        bg = Child(go->transform(), "bg");
        for (const char* n : {"a", "b", "c", "d", "e"}) kids.push_back(Child(bg, n));
        r1 = kids[0]->gameObject()->AddComponent<TestReceiver>();
        r2 = kids[1]->gameObject()->AddComponent<TestReceiver>();
        control = go->AddComponent<TestRootControl>();
        // Each entry pairs a receiver with its delta. Its final order is base * 20 + delta, so at
        // base 7 the two get 141 and 142.
        control->orderCacheList = {{r1, 1}, {r2, 2}};
    }
    Ref<Canvas> canvas;
    Ref<Transform> bg;
    std::vector<Ref<Transform>> kids;
    Ref<TestReceiver> r1, r2;
    Ref<TestRootControl> control;
};

TEST_F(UIFrameOrder, CanvasOrderAndBaseConvert) {
    // One base step is worth 20 canvas orders, which leaves room for deltas between two panels.
    // Base 7 is canvas order 140, and base 8 is 160.
    for (int id = 0; id <= 60; ++id) EXPECT_EQ(UIRenderControl::CanvasOrderToBase(id * 20), id);
    canvas->SetSortingOrder(140);
    EXPECT_EQ(control->GetBaseSortingOrder(), 7);
    control->SetBaseSortingOrder(8);
    EXPECT_EQ(canvas->sortingOrder(), 160);
}

TEST_F(UIFrameOrder, ReceiversAndOneSplitAtBaseSeven) {
    // Splitting at c puts a new canvas node in its place and moves c and the siblings after it
    // below that node. They then draw at 140 + 3, above a and b, which stay on the root canvas.
    control->orderCanvaCacheList = {{kids[2], 3}};
    control->SetBaseSortingOrder(7);
    EXPECT_EQ(r1->order, 141);
    EXPECT_EQ(r2->order, 142);
    EXPECT_EQ(r1->rootSeen, canvas);
    ASSERT_EQ(control->DynamicCanvasList.size(), 1u);
    auto split = control->DynamicCanvasList[0];
    EXPECT_EQ(split->gameObject()->name(), "CanvasOrderDelta3");
    EXPECT_EQ(split->sortingOrder(), 143);
    // A nested canvas sorts with its parent unless it overrides the sorting, so without this flag
    // the order 143 would have no effect.
    EXPECT_TRUE(split->overrideSorting());
    EXPECT_EQ(split->hideFlags(), Engine::HideFlags::DontSave);
    EXPECT_EQ(split->gameObject()->layer(), 5);
    EXPECT_EQ(ChildNames(bg), (std::vector<std::string>{"a", "b", "CanvasOrderDelta3"}));
    EXPECT_EQ(ChildNames(split->transform()), (std::vector<std::string>{"c", "d", "e"}));
    EXPECT_EQ(control->curOrderState, UIRenderControl::ScheduleOrderState::HasScheduleOrder);
}

TEST_F(UIFrameOrder, LaterSplitsNestAndAReorderAddsNoNode) {
    // By the time d is split off, the first split has already moved it, so the second node lands
    // inside the first one, next to c.
    control->orderCanvaCacheList = {{kids[2], 3}, {kids[3], 5}};
    control->SetBaseSortingOrder(7);
    ASSERT_EQ(control->DynamicCanvasList.size(), 2u);
    auto outer = control->DynamicCanvasList[0];
    auto inner = control->DynamicCanvasList[1];
    EXPECT_EQ(inner->transform()->parent(), outer->transform());
    EXPECT_EQ(ChildNames(outer->transform()), (std::vector<std::string>{"c", "CanvasOrderDelta5"}));
    EXPECT_EQ(ChildNames(inner->transform()), (std::vector<std::string>{"d", "e"}));
    EXPECT_EQ(inner->sortingOrder(), 145);

    // A dynamic or nested control orders again: the same nodes take the new orders.
    control->ReSetCanvasOrder(bg, 200, canvas);
    EXPECT_EQ(ChildNames(bg), (std::vector<std::string>{"a", "b", "CanvasOrderDelta3"}));
    EXPECT_EQ(ChildNames(outer->transform()), (std::vector<std::string>{"c", "CanvasOrderDelta5"}));
    EXPECT_EQ(outer->sortingOrder(), 203);
    EXPECT_EQ(inner->sortingOrder(), 205);
    EXPECT_EQ(r1->order, 201);
}

TEST_F(UIFrameOrder, ASplitOutsideTheRootNodeIsSkippedWithAnError) {
    // This node sits under e, so it is a grandchild of the root node. A split needs a direct
    // child, because it works by moving siblings.
    auto stray = Child(kids[4], "deep");
    control->orderCanvaCacheList = {{stray, 3}, {kids[2], 4}};
    UiTest::LogCapture log;
    control->SetBaseSortingOrder(7);
    EXPECT_EQ(log.Count(Engine::LogType::Error, "CanvasOrderDelta3"), 1);
    // The bad entry does not stop the list: the next one is still split off, with order 140 + 4,
    // and the list holds just that canvas.
    ASSERT_EQ(control->DynamicCanvasList.size(), 1u);
    EXPECT_EQ(control->DynamicCanvasList[0]->sortingOrder(), 144);
}

TEST_F(UIFrameOrder, ChildrenAreOrderedOnceAndALaterBaseIsLogged) {
    control->SetBaseSortingOrder(7);
    UiTest::LogCapture log;
    // The second base moves the root canvas to 180, but the receivers keep the orders from base 7.
    // The error is there to point out that mismatch.
    control->SetBaseSortingOrder(9);
    EXPECT_EQ(canvas->sortingOrder(), 180);
    EXPECT_EQ(r1->order, 141);
    EXPECT_EQ(r1->calls, 1);
    EXPECT_EQ(log.Count(Engine::LogType::Error, "存在界面sortingOrder 动态变化 OLD:7 New::9assetsName : TestView"), 1);
    // Asking for the scheduling directly does not order the children again either, once it has
    // been done.
    control->TryScheduleOrder();
    EXPECT_EQ(r1->calls, 1);
}

TEST_F(UIFrameOrder, FromBaseZeroNothingIsLogged) {
    UiTest::LogCapture log;
    // Base 0 counts as not yet ordered, so going from 0 to 6 is a first assignment and not a
    // change worth an error.
    control->SetBaseSortingOrder(0);
    control->SetBaseSortingOrder(6);
    EXPECT_EQ(log.Count(Engine::LogType::Error), 0);
}

TEST_F(UIFrameOrder, OfflineSplitsUseTheirPrebuiltCanvases) {
    auto nodeCanvas = kids[3]->gameObject()->AddComponent<Canvas>();
    auto cast = kids[3]->gameObject()->AddComponent<CanvasCastReOrderControl>();
    cast->selfCanvas = nodeCanvas;
    control->offlineCreateNode = true;
    // In offline mode the split nodes are expected to exist already. Only d carries a canvas and
    // its control, so the entry for c adds nothing, and the root node keeps its five children.
    control->orderCanvaCacheList = {{kids[2], 3}, {kids[3], 4}};
    // Switched off before the ordering, because the split canvas is expected to take over the
    // enabled state of the root canvas.
    canvas->SetEnabled(false);
    control->SetBaseSortingOrder(7);
    ASSERT_EQ(control->DynamicCanvasList.size(), 1u);
    EXPECT_EQ(nodeCanvas->sortingOrder(), 144);
    EXPECT_FALSE(nodeCanvas->enabled());
    EXPECT_EQ(bg->childCount(), 5);
}

TEST_F(UIFrameOrder, ShowStateReachesSplitCanvasesAndReceivers) {
    control->orderCanvaCacheList = {{kids[2], 3}};
    control->SetBaseSortingOrder(7);
    // Sets r1 active first, so the false read below proves a change. The second receiver is left
    // alone until the control switches it on.
    r1->SetRenderActive(true);
    control->ChangeSonReorderState(false);
    EXPECT_FALSE(control->DynamicCanvasList[0]->enabled());
    EXPECT_FALSE(r1->RenderActive());
    control->ChangeSonReorderState(true);
    EXPECT_TRUE(control->DynamicCanvasList[0]->enabled());
    EXPECT_TRUE(r2->RenderActive());
}

TEST_F(UIFrameOrder, NestedStaticControlOrdersFromOneBelow) {
    auto nested = kids[4]->gameObject()->AddComponent<UIStaticRenderControl>();
    auto inner = Child(kids[4], "inner");
    auto r3 = inner->gameObject()->AddComponent<TestReceiver>();
    nested->orderCacheList = {{r3, 2}};
    // With delta 10 the nested control has order 150 and passes on one less, so its receiver with
    // delta 2 ends at 149 + 2 = 151.
    control->orderCacheList.push_back({nested, 10});
    control->SetBaseSortingOrder(7);
    EXPECT_EQ(r3->order, 149 + 2);
    EXPECT_EQ(nested->GetRootCanvas(), canvas);
    EXPECT_EQ(nested->GetReOrderNum(), 2);
    nested->orderCanvaCacheList = {{inner, 4}};
    // The number is the highest delta over both lists: 2 from the receiver, then 4 once a split is
    // added, not their sum.
    EXPECT_EQ(nested->GetReOrderNum(), 4);
}

TEST_F(UIFrameOrder, DynamicSubViewsShareTheirHolder) {
    auto host = Child(kids[4], "host");
    auto firstGo = GameObject::Create("sub1");
    firstGo->AddComponent<RectTransform>();
    auto first = firstGo->AddComponent<UIDynamicRenderControl>();
    auto subReceiver = Child(firstGo->transform(), "x")->gameObject()->AddComponent<TestReceiver>();
    first->orderCacheList = {{subReceiver, 1}};
    // The base is set before the sub view joins, so the holder has to order its new member at once
    // instead of waiting for a later pass.
    control->SetBaseSortingOrder(7);

    // The engine's parent-changed notice joins it to the panel root above.
    firstGo->transform()->SetParent(host, false);
    auto holder = host->gameObject()->GetComponent<UIDynamicReSetOrder>();
    ASSERT_TRUE(holder);
    ASSERT_EQ(control->orderCacheList.size(), 3u);
    // The new entry goes one above the highest delta in use, which is 2, so the holder gets 140 +
    // 3 = 143. The receiver inside the sub view adds its own delta of 1 and gets 144.
    EXPECT_EQ(control->orderCacheList.back().delta, 3);
    EXPECT_EQ(holder->cacheSortingOrder, 143);
    EXPECT_EQ(subReceiver->order, 144);
    EXPECT_EQ(first->canvas, canvas);

    auto secondGo = GameObject::Create("sub2");
    secondGo->AddComponent<RectTransform>();
    auto second = secondGo->AddComponent<UIDynamicRenderControl>();
    // The second sub view hangs below the first, yet it joins the same list and the same holder.
    // Adding it again by hand returns false, so a repeated parent notice does no harm.
    secondGo->transform()->SetParent(firstGo->transform(), false);
    ASSERT_TRUE(control->sonDynamicRenderOrder);
    EXPECT_EQ(control->sonDynamicRenderOrder->size(), 2u);
    EXPECT_FALSE(control->DynamicAddSonRender(second));
    EXPECT_EQ(control->orderCacheList.size(), 3u);
    EXPECT_EQ(host->gameObject()->GetComponents<UIDynamicReSetOrder>().size(), 1u);
}

TEST_F(UIFrameOrder, AMovedBaseKeepsEarlierChildOrders) {
    control->SetBaseSortingOrder(5);
    control->SetBaseSortingOrder(6);
    // The receiver keeps 5 * 20 + 1 from the first base, while the root canvas follows the second
    // one to 120.
    EXPECT_EQ(r1->order, 101);
    EXPECT_EQ(canvas->sortingOrder(), 120);
}

TEST_F(UIFrameOrder, MissingRootCanvasIsReported) {
    auto go = GameObject::Create("NoCanvas");
    auto lone = go->AddComponent<UIDynamicRenderControl>();
    UiTest::LogCapture log;
    // The qualified name calls the base version directly, past any override. The capture starts
    // after the component is added, so errors logged while adding it are not counted.
    EXPECT_FALSE(lone->UIRenderControl::GetRootNode());
    EXPECT_EQ(log.Count(Engine::LogType::Error, "GetRootNodeGetRootNode NoCanvas"), 1);
}

} // namespace

#include "ui/UIFrame/UIComponent.h"

namespace {

// Borrows the fixture for its running engine. The first call comes before a label exists and must
// pass without effect.
TEST_F(UIFrameOrder, UidLabelShowsZerosUntilAUserIsKnown) {
    auto go = GameObject::Create("UIRoot");
    auto component = go->AddComponent<UIComponent>();
    component->SetUidShow(5);  // no label: nothing
    component->uidShowText = go->AddComponent<Engine::Text>();
    struct Case {
        std::int64_t uid;
        const char* text;
    };
    for (const Case c : {Case{0, "UID:000000"}, Case{-1, "UID:000000"}, Case{123, "UID:123"},
                         Case{9007199254740993, "UID:9007199254740993"}}) {
        component->SetUidShow(c.uid);
        EXPECT_EQ(component->uidShowText->text(), std::optional<std::string>(c.text));
    }
    UIComponent::ResetForTests();
}

} // namespace
