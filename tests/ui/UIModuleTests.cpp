// The UI module: opening by class through the loader, the full-screen level stack, closes
// during a load, failed loads, block levels, colliding bases and sorting orders of a shown
// view.

#include <gtest/gtest.h>

#include <algorithm>

#include "UIModuleTestSupport.h"
#include "engine/GameObject.h"

using namespace ModuleRuntime::UIFrame;
using Engine::GameObject;
using Engine::Ref;
using Engine::Transform;
using UiModuleTest::RegisterViewTemplate;

namespace {

// Panel names in the order they gained focus. It is global because the module creates the panels,
// which have no pointer to the test; SetUp empties it.
std::vector<std::string> g_opens;

// Each pair of id and setting gives a view type of its own, which matters because panel ids can be
// bound by view type.
template <ePanelID Id, CfgUIWindow Setting>
class TestPanelView : public PanelViewComponent {
public:
    // With this off, closing a panel deactivates the view's object, which the closing test reads
    // through activeSelf.
    TestPanelView() { useCanvasHide = false; }
    TestPanelView(const TestPanelView&) = default;
};

// The id and setting are template arguments, so the module can create the panel from its type
// alone and still ask it for both.
template <ePanelID Id, CfgUIWindow Setting>
class TestPanel : public UIMVPanel<TestPanelView<Id, Setting>> {
public:
    using ViewType_ = TestPanelView<Id, Setting>;
    static constexpr ePanelID kId = Id;
    ePanelID PanelID() const override { return Id; }
    CfgUIWindow UISetting() const override { return Setting; }

protected:
    // Runs on a first open and on a reopen alike, so g_opens shows the order in which a level
    // comes back.
    void OnResumeFocus() override { g_opens.push_back(PanelIDName(Id)); }
};

// The flags in order: stays outside the level stack, destroys its view on close, is full screen,
// survives ClearAll. A full-screen panel starts a new level.
constexpr CfgUIWindow kFull{false, false, true, false};
// Joins the level on top of the stack and is refused when there is none.
constexpr CfgUIWindow kStack{false, false, false, false};
constexpr CfgUIWindow kFree{true, false, false, false};
constexpr CfgUIWindow kFreeDestroy{true, true, false, false};
constexpr CfgUIWindow kFreePersistent{true, false, false, true};

using FullA = TestPanel<ePanelID::MobileHomePanel, kFull>;
using StackB = TestPanel<ePanelID::MobileBagPanel, kStack>;
using FullC = TestPanel<ePanelID::MobileShopPanel, kFull>;
using Tips = TestPanel<ePanelID::TipsPanel, kFree>;
using Toast = TestPanel<ePanelID::ToastDialog, kFreeDestroy>;
using Menu = TestPanel<ePanelID::MenuPanel, kFreePersistent>;
using Tutorial = TestPanel<ePanelID::TutorialPanel, kFree>;
using CreateRoom = TestPanel<ePanelID::MobileCreateRoomPanel, kFree>;
using FillRoom = TestPanel<ePanelID::MobileCustomFillRoomPanel, kFree>;
using Mail = TestPanel<ePanelID::MobileMailPanel, kFree>;
using Hud = TestPanel<ePanelID::HudOperationPanel, kFree>;
using CardGet = TestPanel<ePanelID::CardGetPanel, kFree>;

// The template is registered under the id's name because that is the key the module asks the
// loader for.
template <class TPanel>
void RegisterView() {
    RegisterViewTemplate<typename TPanel::ViewType_>(PanelIDName(TPanel::kId));
}

class UIModuleTest : public UiModuleTest::UIModuleFixture {
protected:
    // FillRoom is left out on purpose: its test registers a template with extra children under the
    // same name.
    void SetUp() override {
        UIModuleFixture::SetUp();
        g_opens.clear();
        RegisterView<FullA>();
        RegisterView<StackB>();
        RegisterView<FullC>();
        RegisterView<Tips>();
        RegisterView<Toast>();
        RegisterView<Menu>();
        RegisterView<Tutorial>();
        RegisterView<CreateRoom>();
        RegisterView<Hud>();
        RegisterView<Mail>();
        RegisterView<CardGet>();
    }
    // Returns false if the task is still running after 600 frames, and otherwise its result. A
    // failed load is rethrown by Result, so tests that expect one await the task themselves.
    template <class TPanel>
    bool Open() {
        auto task = module->OpenPanelAsync<TPanel>();
        if (!FramesUntil([&] { return task.IsCompleted(); })) return false;
        Frame();  // the late update repairs the orders
        return task.Result();
    }
    // Null when the module holds no instance of the panel, for example after ClearAll.
    template <class TPanel>
    std::shared_ptr<TPanel> Panel() {
        return module->GetPanelInstance<TPanel>();
    }
    template <class TPanel>
    bool LogicOpen() {
        auto p = Panel<TPanel>();
        return p && p->IsLogicOpen();
    }
    // Counts inactive children too, so a hidden view left behind would show up.
    int RootChildren() const { return uiRootObject->transform()->childCount(); }
};

TEST_F(UIModuleTest, OpensAViewByTheIdsNameUnderTheRootAndHangsThePanelUnderTheModule) {
    // The task is kept, and not awaited through Open, so that the state during the load can be
    // checked.
    auto task = module->OpenPanelAsync<Tips>();
    EXPECT_TRUE(module->IsPanelOpened<Tips>(true)) << "logically open while the view loads";
    EXPECT_FALSE(module->IsPanelOpened<Tips>(false));
    ASSERT_TRUE(FramesUntil([&] { return task.IsCompleted(); }));
    EXPECT_TRUE(task.Result());
    EXPECT_EQ(loader->requests, (std::vector<std::string>{"TipsPanel"}));
    auto panel = Panel<Tips>();
    ASSERT_TRUE(panel && panel->View());
    EXPECT_EQ(panel->View()->transform()->parent(), uiRootObject->transform());
    EXPECT_TRUE(panel->View()->gameObject()->activeSelf());
    EXPECT_TRUE(module->IsPanelOpened<Tips>(false));
    Frame();
    const auto& children = module->Entities();
    // The cast to IEntity matters: with several bases the IEntity part may lie at another address
    // than the panel, and the addresses are compared.
    EXPECT_TRUE(std::any_of(children.begin(), children.end(),
                            [&](const auto& e) { return e.get() == static_cast<ModuleRuntime::IEntity*>(panel.get()); }));

    // A second open reuses the loaded view: no new instantiation.
    EXPECT_TRUE(Open<Tips>());
    EXPECT_EQ(loader->requests.size(), 1u);
}

// A opens level 0, B joins it, and C opens level 1, which closes both A and B. Closing C pops its
// level and reopens A and then B, the order in which they were first opened.
TEST_F(UIModuleTest, FullScreenLevelsCloseTheLevelBelowAndReopenItInOrder) {
    ASSERT_TRUE(Open<FullA>());
    ASSERT_TRUE(Open<StackB>());
    ASSERT_TRUE(Open<FullC>());
    Frame(2);
    auto a = Panel<FullA>();
    auto b = Panel<StackB>();
    auto c = Panel<FullC>();
    EXPECT_FALSE(a->IsLogicOpen());
    EXPECT_FALSE(b->IsLogicOpen());
    EXPECT_TRUE(c->IsLogicOpen());
    EXPECT_EQ(a->PanelAction(), ePanelAction::Close);
    const auto& stack = module->PanelLevelStack();
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0], (std::vector<UIModule::PanelPtr>{a, b}));
    EXPECT_EQ(stack[1], (std::vector<UIModule::PanelPtr>{c}));

    // Drops the names from the first opens, so that the list below holds the reopened panels
    // alone.
    g_opens.clear();
    module->ClosePanel<FullC>(true);
    EXPECT_FALSE(c->IsLogicOpen());
    ASSERT_TRUE(FramesUntil([&] { return a->IsLogicOpen() && b->IsLogicOpen(); }));
    EXPECT_EQ(g_opens, (std::vector<std::string>{"MobileHomePanel", "MobileBagPanel"}));
    EXPECT_EQ(module->PanelLevelStack().size(), 1u);
    EXPECT_EQ(loader->requests.size(), 3u) << "the kept views are shown again, not instantiated";
}

// No full-screen panel is open, so there is no level to join. The open ends before any load is
// requested, yet the callback still runs, so a caller waiting on it is not left hanging.
TEST_F(UIModuleTest, AStackPanelWithoutALevelIsRefusedAndReturnsFalse) {
    UiTest::LogCapture log;
    bool called = false;
    auto task = module->OpenPanelAsync<StackB>([&] { called = true; });
    ASSERT_TRUE(FramesUntil([&] { return task.IsCompleted(); }));
    EXPECT_FALSE(task.Result());
    EXPECT_TRUE(called);
    EXPECT_TRUE(loader->requests.empty());
    EXPECT_EQ(log.Count(Engine::LogType::Error, "PanelID:MobileBagPanel PushLevelStack 流程异常"), 1);
}

TEST_F(UIModuleTest, CloseDuringTheLoadCancelsItAndTheLateViewIsDestroyed) {
    UiTest::LogCapture log;
    // Keeps the load pending, so that the close is certain to arrive before the view does.
    loader->hold.insert("TipsPanel");
    auto task = module->OpenPanelAsync<Tips>();
    Frame();
    module->ClosePanel<Tips>(true);
    EXPECT_EQ(log.Count(Engine::LogType::Warning, "panelID:TipsPanel 未加载完成就关闭,将取消加载流程 frame:"), 1);
    ASSERT_TRUE(FramesUntil([&] { return task.IsCompleted(); }));
    // Starts as true, so the check for false fails if Result gave no value. A cancelled open
    // reports false and does not throw.
    bool result = true;
    EXPECT_NO_THROW(result = task.Result());
    EXPECT_FALSE(result);

    loader->hold.clear();
    // Gives the loader time to work through the load it had been holding; no view may remain from
    // it.
    Frame(3);
    EXPECT_EQ(log.Count(Engine::LogType::Warning, "panelID:TipsPanel 加载完成后，但是已经关闭,无需打开"), 1);
    EXPECT_EQ(RootChildren(), 0) << "no view left unowned under the root";
    EXPECT_FALSE(module->HasViewHandle(ePanelID::TipsPanel));
    EXPECT_EQ(loader->releases, 1);
    EXPECT_TRUE(Open<Tips>()) << "the next open loads afresh";
}

// Both the close and the cancelled open have reason to take C's level off the stack. A second pop
// would log the error counted below or remove A's level as well.
TEST_F(UIModuleTest, AFullScreenPanelClosedWhileLoadingIsUnwoundOnce) {
    UiTest::LogCapture log;
    ASSERT_TRUE(Open<FullA>());
    loader->hold.insert("MobileShopPanel");
    auto task = module->OpenPanelAsync<FullC>();
    Frame();
    module->ClosePanel<FullC>(true);
    ASSERT_TRUE(FramesUntil([&] { return task.IsCompleted(); }));
    EXPECT_FALSE(task.Result());
    EXPECT_EQ(log.Count(Engine::LogType::Error, "PopLevelStack 流程异常"), 0);
    ASSERT_EQ(module->PanelLevelStack().size(), 1u) << "A's level stands";
    EXPECT_TRUE(FramesUntil([&] { return LogicOpen<FullA>(); })) << "and is reopened";
}

TEST_F(UIModuleTest, AFailedInstantiationIsDroppedSoTheNextOpenRetries) {
    loader->fail.insert("TipsPanel");
    auto task = module->OpenPanelAsync<Tips>();
    ASSERT_TRUE(FramesUntil([&] { return task.IsCompleted(); }));
    // The loader's exception reaches the caller unchanged through the task.
    EXPECT_THROW(task.Result(), System::InvalidOperationException);
    EXPECT_FALSE(module->HasViewHandle(ePanelID::TipsPanel));
    EXPECT_EQ(loader->releases, 1);
    loader->fail.clear();
    EXPECT_TRUE(Open<Tips>());
    // One request failed and one succeeded. Had the failed handle been kept, the second open would
    // have reused it and made no request.
    EXPECT_EQ(loader->requests.size(), 2u);
}

TEST_F(UIModuleTest, ClosingHidesTheViewAndDestroyOnCloseDisposesIt) {
    ASSERT_TRUE(Open<Tips>());
    ASSERT_TRUE(Open<Toast>());
    auto tips = Panel<Tips>()->View();
    // Tips is not marked destroy on close, so its view is deactivated and its handle kept for the
    // next open.
    module->ClosePanel<Tips>(false);
    Frame();
    EXPECT_FALSE(tips->gameObject()->activeSelf());
    EXPECT_TRUE(module->HasViewHandle(ePanelID::TipsPanel));
    EXPECT_FALSE(module->IsPanelOpened<Tips>(false));

    auto toast = Panel<Toast>()->View();
    module->ClosePanel<Toast>(true);
    Frame();
    // A Ref to a destroyed object tests false. The panel instance outlives its view, which is why
    // its Root can still be read below.
    EXPECT_FALSE(toast);
    EXPECT_FALSE(module->HasViewHandle(ePanelID::ToastDialog));
    EXPECT_EQ(Panel<Toast>()->Root(), nullptr);

    // Unknown and already closing panels are ignored.
    module->ClosePanel("NoSuchPanel", true);
    module->ClosePanel<Toast>(true);
}

// Menu carries the persistent flag, so ClearAll keeps its instance and its view, while Tips loses
// both.
TEST_F(UIModuleTest, ClearAllKeepsPersistentPanelsAndTheModulesClearCancelsLoads) {
    ASSERT_TRUE(Open<Tips>());
    ASSERT_TRUE(Open<Menu>());
    module->ClearAll();
    Frame();
    EXPECT_EQ(Panel<Tips>(), nullptr);
    ASSERT_NE(Panel<Menu>(), nullptr);
    EXPECT_TRUE(module->HasViewHandle(ePanelID::MenuPanel));
    EXPECT_FALSE(module->HasViewHandle(ePanelID::TipsPanel));

    loader->hold.insert("TipsPanel");
    auto task = module->OpenPanelAsync<Tips>();
    Frame();
    // Clear arrives while the load is held. The open must end with false, and the frames after the
    // hold is lifted must not bring the panel back.
    module->Clear();
    loader->hold.clear();
    ASSERT_TRUE(FramesUntil([&] { return task.IsCompleted(); }));
    EXPECT_FALSE(task.Result());
    Frame(3);
    EXPECT_EQ(Panel<Tips>(), nullptr);
}

// A canvas order is the base times 20. The foreign view takes 5 (100), Tutorial also has id 5 and
// moves up to 6 (120), and CreateRoom, whose id is 6, moves on to 7 (140).
TEST_F(UIModuleTest, AFreshViewCollidingWithAViewUnderTheRootTakesTheNextFreeBase) {
    // Views of ids 5, 5 and 6 in this child order end at bases 5, 6, 7.
    using Foreign = TestPanelView<ePanelID::TutorialPanel, kStack>;
    RegisterViewTemplate<Foreign>("Foreign");
    // This view is cloned directly and has no panel to give it an id, so its type is bound to one
    // by hand. The kStack setting keeps the type apart from Tutorial's own view.
    ePanelPathHelper::BindRuntimePanelIDByViewType(typeid(Foreign), ePanelID::TutorialPanel);
    auto foreign = Engine::Object::Instantiate(Engine::Resources::Load<GameObject>("Foreign"), uiRootObject->transform());
    Frame();
    auto order = [](const Ref<GameObject>& go) { return go->GetComponent<Engine::Canvas>()->sortingOrder(); };
    EXPECT_EQ(order(foreign), 100);
    auto task = module->OpenPanelAsync<Tutorial>();
    ASSERT_TRUE(FramesUntil([&] { return task.IsCompleted(); }));
    Frame();
    EXPECT_EQ(order(Panel<Tutorial>()->View()->gameObject()), 120) << "the frame it shows";
    // Opening one more view sorts the children again; the two earlier ones must keep their orders.
    ASSERT_TRUE(Open<CreateRoom>());
    EXPECT_EQ(order(foreign), 100);
    EXPECT_EQ(order(Panel<Tutorial>()->View()->gameObject()), 120);
    EXPECT_EQ(order(Panel<CreateRoom>()->View()->gameObject()), 140);
}

TEST_F(UIModuleTest, BlockLevelsSwitchRaycastersAndCanvasesEveryFrame) {
    ASSERT_TRUE(Open<Mail>());     // 16
    ASSERT_TRUE(Open<Hud>());      // 21
    ASSERT_TRUE(Open<CardGet>());  // 40
    // The template keyword is needed because the panel's type depends on the lambda's parameter.
    auto root = [&](auto panel) { return panel->View()->gameObject()->template GetComponent<UIPanelRoot>(); };
    auto mail = root(Panel<Mail>());
    auto hud = root(Panel<Hud>());
    auto card = root(Panel<CardGet>());
    // Ids below a block level are switched off. With raycasts blocked at 20, Mail (16) loses its
    // raycaster while Hud (21) keeps it; with visibility blocked at 38, both lose their canvas and
    // CardGet (40) keeps it.
    module->AddRaycastBlockLevel(ePanelID::MobileWebViewPanel);  // 20
    module->AddVisibleBlockLevel(ePanelID::LoadingPanel);        // 38
    Frame();
    struct Case {
        Ref<UIPanelRoot> root;
        bool raycast, canvas;
    } cases[] = {{mail, false, false}, {hud, true, false}, {card, true, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.root->RayCaster->enabled(), c.raycast) << c.root->gameObject()->name();
        EXPECT_EQ(c.root->Canvas->enabled(), c.canvas) << c.root->gameObject()->name();
    }
    // The forced state wins over the visibility block for Mail's canvas, and the lock turns off
    // even CardGet's raycaster, which is above the block.
    mail->forceCanvasState = true;
    module->SetRaycastLock(true);
    Frame();
    EXPECT_TRUE(mail->Canvas->enabled());
    EXPECT_FALSE(card->RayCaster->enabled());
    module->SetRaycastLock(false);
    mail->forceCanvasState.reset();

    // The level is the highest registered; removing another leaves it; removing it recomputes.
    module->AddRaycastBlockLevel(ePanelID::LoadingPanel);
    // Registered twice, yet the single removal below is enough, so registrations are not counted.
    // With 38 gone, the level falls back to the 20 still registered.
    module->AddRaycastBlockLevel(ePanelID::LoadingPanel);
    module->RemoveRaycastBlockLevel(ePanelID::MobileWebViewPanel);
    EXPECT_EQ(module->BlockRaycastLevel(), ePanelID::LoadingPanel);
    module->AddRaycastBlockLevel(ePanelID::MobileWebViewPanel);
    module->RemoveRaycastBlockLevel(ePanelID::LoadingPanel);
    EXPECT_EQ(module->BlockRaycastLevel(), ePanelID::MobileWebViewPanel);
    module->RemoveRaycastBlockLevel(ePanelID::MobileWebViewPanel);
    module->RemoveVisibleBlockLevel(ePanelID::LoadingPanel);
    EXPECT_EQ(module->BlockRaycastLevel(), ePanelID::None);
    EXPECT_EQ(module->BlockVisibleLevel(), ePanelID::None);
    // The levels change at once, but raycasters and canvases follow in the next frame.
    Frame();
    for (const auto& c : cases) {
        EXPECT_TRUE(c.root->RayCaster->enabled());
        EXPECT_TRUE(c.root->Canvas->enabled());
    }

    // A view bound to no id reads as level 0: below any block.
    RegisterViewTemplate<TestPanelView<ePanelID::None, kFree>>("Unbound");
    // Cloned straight under the root with no panel behind it, so the block has to reach views
    // through the root's children and not through the opened panels alone.
    auto unbound = Engine::Object::Instantiate(Engine::Resources::Load<GameObject>("Unbound"), uiRootObject->transform())
                       ->GetComponent<UIPanelRoot>();
    module->AddRaycastBlockLevel(ePanelID::MobileLoginPanel);
    Frame();
    EXPECT_EQ(unbound->PanelID(), ePanelID::None);
    EXPECT_FALSE(unbound->RayCaster->enabled());
}

// A receiver that keeps the order it was given.
class OrderReceiver : public UINeedReSetOrder {
public:
    OrderReceiver() = default;
    OrderReceiver(const OrderReceiver&) = default;
    void SetRenderOrder(int forwardOrder, const Ref<Engine::Canvas>&) override { order = forwardOrder; }
    // -1 marks an order that was not set, since the orders expected here are positive.
    int order = -1;
};

// Counts the start node as well as everything below it.
int CountNamed(const Ref<Transform>& t, const std::string& name) {
    int n = t->gameObject()->name() == name ? 1 : 0;
    for (int i = 0; i < t->childCount(); ++i) n += CountNamed(t->GetChild(i), name);
    return n;
}

// Searches depth first and returns the first match, which may be the start node itself, or an
// empty Ref if there is none.
Ref<Transform> FindNamed(const Ref<Transform>& t, const std::string& name) {
    if (t->gameObject()->name() == name) return t;
    for (int i = 0; i < t->childCount(); ++i)
        if (auto found = FindNamed(t->GetChild(i), name)) return found;
    return {};
}

TEST_F(UIModuleTest, ReceiversAndSplitsOfAShownViewTakeBasePlusDelta) {
    RegisterViewTemplate<FillRoom::ViewType_>("MobileCustomFillRoomPanel", [](Ref<GameObject> go) {
        // RegisterViewTemplate has already added "content" as the first child when this runs.
        auto content = go->transform()->GetChild(0);
        std::vector<Ref<Transform>> kids;
        for (const char* n : {"a", "b", "c", "d"}) {
            auto kid = GameObject::CreateAsset(n);
            kid->AddComponent<Engine::RectTransform>()->SetParent(content, false);
            kids.push_back(kid->transform());
        }
        auto r1 = kids[0]->gameObject()->AddComponent<OrderReceiver>();
        auto r2 = kids[1]->gameObject()->AddComponent<OrderReceiver>();
        auto root = go->GetComponent<UIPanelRoot>();
        // These lists name the template's own children. The orders are later read from the clone,
        // so cloning has to carry the references over to the clone's children.
        root->orderCacheList = {{r1, 1}, {r2, 2}};
        // A plain transform has nothing to receive an order, so "c" is moved under a new canvas
        // node named after its delta of 3.
        root->orderCanvaCacheList = {{kids[2], 3}};
    });
    ASSERT_TRUE(Open<FillRoom>());
    auto view = Panel<FillRoom>()->View()->gameObject();
    // Base 7 times 20. No other view is under the root, so nothing pushes the base up, and the
    // deltas 1, 2 and 3 give 141, 142 and 143.
    EXPECT_EQ(view->GetComponent<Engine::Canvas>()->sortingOrder(), 140);
    auto a = FindNamed(view->transform(), "a");
    auto b = FindNamed(view->transform(), "b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->gameObject()->GetComponent<OrderReceiver>()->order, 141);
    EXPECT_EQ(b->gameObject()->GetComponent<OrderReceiver>()->order, 142);
    auto node = FindNamed(view->transform(), "CanvasOrderDelta3");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->gameObject()->GetComponent<Engine::Canvas>()->sortingOrder(), 143);
    EXPECT_EQ(FindNamed(node, "c")->parent(), node);

    // Asks for the order again in two ways, through the module and on the panel root; both must
    // reuse the node made for delta 3.
    module->OnTransformChildrenChanged();
    Frame();
    view->GetComponent<UIPanelRoot>()->RefreshChildRender();
    EXPECT_EQ(CountNamed(view->transform(), "CanvasOrderDelta3"), 1) << "a reorder adds no node";
}

TEST_F(UIModuleTest, ToggleOpensAndClosesAndQueriesHandleUnknownNames) {
    auto toggled = module->TogglePanel<Tips>();
    ASSERT_TRUE(FramesUntil([&] { return toggled.IsCompleted(); }));
    EXPECT_TRUE(module->IsPanelOpened<Tips>(false));
    // Tips is open, so this call closes it, and one frame is enough to see the result.
    module->TogglePanel<Tips>();
    Frame();
    EXPECT_FALSE(module->IsPanelOpened<Tips>(false));
    EXPECT_FALSE(module->IsPanelOpened("Nothing"));
    EXPECT_FALSE(module->IsPanelOpened("Nothing", true));
    EXPECT_EQ(module->GetPanelInstance("Nothing"), nullptr);
    UiTest::LogCapture log;
    // ConfirmDialog has no view here, and disposing of it must pass without a log line.
    module->DisposeView(ePanelID::ConfirmDialog);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(UIModuleTest, ClearAllExceptProtectedClosesOnlyTheUnprotected) {
    ASSERT_TRUE(Open<Tips>());
    ASSERT_TRUE(Open<Hud>());
    // Both panels have the same setting, so the protection alone decides which one stays open.
    module->SetProtection<Hud>(true);
    module->ClearAllExceptProtected();
    Frame();
    EXPECT_FALSE(LogicOpen<Tips>());
    EXPECT_TRUE(LogicOpen<Hud>());
}

TEST_F(UIModuleTest, AtlasesStillLoadingHoldTheShowForAtMostTwoSeconds) {
    // The flag stays set for the whole test, so the open can complete by running out of waiting
    // time and in no other way.
    UiModuleTest::TestAtlasModule::loading = true;
    auto task = module->OpenPanelAsync<Tips>();
    // Thirty frames are about half a second, well inside the wait. The 400 allowed below are over
    // six seconds, enough to outlast it.
    Frame(30);
    EXPECT_FALSE(task.IsCompleted());
    ASSERT_TRUE(FramesUntil([&] { return task.IsCompleted(); }, 400));
    EXPECT_TRUE(task.Result());
    EXPECT_GT(Engine::Time::realtimeSinceStartup(), 2.0f);
}

} // namespace
