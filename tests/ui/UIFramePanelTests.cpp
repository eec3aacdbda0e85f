// The panel logic base: open and close, hooks and signals, the update divisor, the view's
// creation, and change-driven view updates.

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "runtime/Boxing.h"
#include "runtime/Exception.h"
#include "ui/UIFrame/UIMVPanel.h"

using namespace ModuleRuntime::UIFrame;
using Engine::GameObject;
using Engine::Ref;

namespace {

// Drives a panel's logic object by hand: the fixture builds a view object, passes it in through
// OnCreateView, then calls Open, Close and Tick directly. The panel subclass counts its own hook
// calls while listeners on the two signals count the announcements, and the tests compare both
// with the state of the view object. OnCreateView has to come before an Open that should show a
// view, and a close decides what the next open still has to do. The differ is tested once through
// a panel's update and then alone, without engine objects.
class BagView : public PanelViewComponent {
public:
    BagView() = default;
    BagView(const BagView&) = default;
};

class BagPanel : public UIMVPanel<BagView, int> {
public:
    ePanelID PanelID() const override { return ePanelID::MobileBagPanel; }
    // Stands in for one frame. The base's OnUpdate decides whether OnInternalUpdate runs, so
    // updates counts what the base let through, not how often Tick was called.
    void Tick() { OnUpdate(0.016f, 0.016f); }
    int inits = 0, resumes = 0, loses = 0, updates = 0;

protected:
    void OnInit() override { ++inits; }
    void OnResumeFocus() override { ++resumes; }
    void OnLoseFocus() override { ++loses; }
    void OnInternalUpdate(float, float) override { ++updates; }
};

class FullScreenPanel : public UIMVPanel<BagView> {
public:
    ePanelID PanelID() const override { return ePanelID::MobileShopPanel; }
    // The values are positional. The settings test reads them back as not ignored by the stack,
    // destroyed on close and full screen, the reverse of what BagPanel gets from the defaults.
    CfgUIWindow UISetting() const override { return {false, true, true, false}; }
};

class UIFramePanel : public UiTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Bindings from view type to panel ID are static and the first one stays, so one left by
        // an earlier test would decide the lookups here.
        ePanelPathHelper::ResetForTests();
        viewObject = GameObject::Create("MobileBagPanel");
        view = viewObject->AddComponent<BagView>();
        // With the canvas hide off, closing deactivates the whole object, which the tests read
        // through activeSelf.
        view->useCanvasHide = false;
        panel = std::make_shared<BagPanel>();
        // The ID comes from a virtual getter, and a base constructor can't reach a derived
        // override, so binding is a separate call on the finished panel.
        panel->BindRuntimePanelID();
        // The reopening test runs SetUp again on the same fixture object, where the member
        // initialisers no longer help, so the counters are zeroed here.
        opens = closes = 0;
        panel->OnOpenSignal.AddListener(System::Delegate<void()>([this] { ++opens; }));
        panel->OnCloseSignal.AddListener(System::Delegate<void()>([this] { ++closes; }));
    }
    // Has to bear running twice in a row: the reopening test calls it by hand and the framework
    // calls it once more at the end.
    void TearDown() override {
        ePanelPathHelper::ResetForTests();
        EngineFixture::TearDown();
    }
    void OpenOnView() {
        panel->OnCreateView(viewObject);
        panel->Open(viewObject);
    }
    Ref<GameObject> viewObject;
    Ref<BagView> view;
    std::shared_ptr<BagPanel> panel;
    int opens = 0, closes = 0;
};

// BagPanel doesn't override UISetting, so the first four checks pin the defaults. Neither panel
// has been opened or given a view, so the getters must work without one.
TEST_F(UIFramePanel, WindowSettingsReadThroughTheVirtualGetter) {
    EXPECT_TRUE(panel->IsIgnoreByStack());
    EXPECT_FALSE(panel->IsDestroyOnClose());
    EXPECT_FALSE(panel->IsFullScreen());
    EXPECT_FALSE(panel->IsPersistent());
    FullScreenPanel full;
    EXPECT_FALSE(full.IsIgnoreByStack());
    EXPECT_TRUE(full.IsDestroyOnClose());
    EXPECT_TRUE(full.IsFullScreen());
}

TEST_F(UIFramePanel, ConstructionBindsTheViewTypeToTheDerivedId) {
    EXPECT_EQ(ePanelPathHelper::GetRuntimePanelIDByViewType<BagView>(), ePanelID::MobileBagPanel);
    FullScreenPanel other;
    // This panel shares BagView but has another ID. Binding it second must leave the lookup at
    // MobileBagPanel.
    other.BindRuntimePanelID();
    EXPECT_EQ(ePanelPathHelper::GetRuntimePanelIDByViewType<BagView>(), ePanelID::MobileBagPanel);
}

TEST_F(UIFramePanel, OpenAndCloseRunOnceEach) {
    OpenOnView();
    // A second Open on an open panel must change nothing: the signal, focus and init counters
    // below all stay at 1.
    panel->Open(viewObject);
    EXPECT_TRUE(panel->IsLogicOpen());
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(panel->resumes, 1);
    EXPECT_EQ(panel->inits, 1);
    EXPECT_EQ(panel->Root(), viewObject);
    // Compares addresses, which works because TypeOf hands out one object per type.
    EXPECT_EQ(view->PanelType(), &System::TypeOf<BagPanel>());
    EXPECT_TRUE(view->Visible());
    EXPECT_TRUE(panel->CancellationToken.CanBeCanceled());
    EXPECT_FALSE(panel->CancellationToken.IsCancellationRequested());

    // The first argument skips the close animation and the second keeps the panel initialised, so
    // the task is already complete on return.
    auto closing = panel->Close(true, false);
    EXPECT_TRUE(closing.IsCompletedSuccessfully());
    // Closing a closed panel still returns a completed task but raises neither the signal nor the
    // focus hook again.
    auto again = panel->Close(true, false);
    EXPECT_TRUE(again.IsCompletedSuccessfully());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(panel->loses, 1);
    EXPECT_FALSE(view->Visible());
    EXPECT_FALSE(viewObject->activeSelf());
    EXPECT_TRUE(panel->CancellationToken.IsCancellationRequested());
}

TEST_F(UIFramePanel, OnlyAClearingCloseMakesTheNextOpenInitialiseAgain) {
    struct Case {
        bool clearPanel;
        int initsAfterReopen;
    };
    // With clearPanel false the reopen keeps the earlier initialisation, so inits stays at 1. With
    // true the close forgets it and the reopen runs OnInit again, giving 2. The open signal fires
    // twice either way.
    for (const Case c : {Case{false, 1}, Case{true, 2}}) {
        // The framework has already set the fixture up, so that state is dropped first to give
        // each case a new panel and zeroed counters.
        TearDown();
        SetUp();
        OpenOnView();
        panel->Close(true, c.clearPanel);
        panel->Open(viewObject);
        EXPECT_EQ(panel->inits, c.initsAfterReopen) << "clearPanel " << c.clearPanel;
        EXPECT_EQ(opens, 2);
        panel->Close(true, true);
        TearDown();
    }
}

TEST_F(UIFramePanel, AnAnimatedCloseClosesTheViewThroughItsCallback) {
    view->closePanelAnimType = EPanelAnimType::Fade;
    OpenOnView();
    // No frame runs in this test, so the fade's callback must have hidden the view inside this
    // call. The clearing close also resets the initialised state, checked last.
    auto closing = panel->Close(false, true);
    EXPECT_TRUE(closing.IsCompletedSuccessfully());
    EXPECT_FALSE(viewObject->activeSelf());
    EXPECT_FALSE(panel->StartInitialized());
}

TEST_F(UIFramePanel, AViewlessObjectIsReportedAndTheFlowGoesOnWithoutIt) {
    auto bare = GameObject::Create("Bare");
    // Capture starts before the view is handed over, because the first error comes from
    // OnCreateView and the second from Close.
    UiTest::LogCapture log;
    panel->OnCreateView(bare);
    EXPECT_EQ(log.Count(Engine::LogType::Error,
                        "OnViewCreate MobileBagPanel error:  No View component in MobileBagPanel's prefab!"),
              1);
    EXPECT_TRUE(panel->CheckNeedCreateView());
    EXPECT_FALSE(panel->Root());
    // A missing view doesn't stop the flow: opening and closing still raise their signals once, so
    // listeners stay balanced.
    panel->Open(bare);
    EXPECT_EQ(opens, 1);
    panel->Close(true, false);
    EXPECT_EQ(log.Count(Engine::LogType::Error, "Panel Close 流程异常, View在Close之前已经为空 panelID:MobileBagPanel"), 1);
    EXPECT_EQ(closes, 1);
}

TEST_F(UIFramePanel, TheViewIsTakenOnceAndForgottenOnDispose) {
    panel->OnCreateView(viewObject);
    auto other = GameObject::Create("Other");
    other->AddComponent<BagView>();
    // This object has a valid view too, but the panel already holds one and ignores it. Only
    // OnViewDispose makes room for another.
    panel->OnCreateView(other);
    EXPECT_EQ(panel->Root(), viewObject);
    panel->OnViewDispose();
    EXPECT_TRUE(panel->CheckNeedCreateView());
}

TEST_F(UIFramePanel, TheRenderControlOfTheViewObjectDrivesACanvasHide) {
    // Added before the panel opens so that the view can find it. The close then switches the
    // control off and leaves the object active, the opposite of the fixture's default.
    auto control = viewObject->AddComponent<UIDynamicRenderControl>();
    view->useCanvasHide = true;
    OpenOnView();
    EXPECT_EQ(view->RenderControl(), control);
    EXPECT_TRUE(control->RenderActive());
    panel->Close(true, false);
    EXPECT_FALSE(control->RenderActive());
    EXPECT_TRUE(viewObject->activeSelf());
}

TEST_F(UIFramePanel, EveryDivisorLeavesTheInternalUpdateRunningEachFrame) {
    struct Case {
        int frameSeconds;
        int divisor;
    };
    // The expected divisors fit an integer division of 30: 10 gives 3, 30 gives 1, 40 rounds down
    // to 0, and 0 is answered with 0 instead of being divided by.
    for (const Case c : {Case{0, 0}, Case{10, 3}, Case{40, 0}, Case{30, 1}}) {
        auto p = std::make_shared<BagPanel>();
        p->SetUIUpdateFrame(c.frameSeconds);
        EXPECT_EQ(p->UIUpdateFrameCuter(), c.divisor) << c.frameSeconds;
        for (int i = 0; i < 3; ++i) p->Tick();
        EXPECT_EQ(p->updates, 3) << c.frameSeconds;
    }
}

TEST_F(UIFramePanel, TheUpdatePushesChangedValuesToTheView) {
    int pushes = 0;
    // The getter makes a new box on both ticks. The first differs from the initial null and is
    // pushed; the second holds an equal value and isn't.
    panel->Differ.Define("gold", [](const std::string&) { return System::Box(100); },
                         [&](const std::string&, const DiffValue&) { ++pushes; });
    panel->Tick();
    panel->Tick();
    EXPECT_EQ(pushes, 1);
}

// --- DiffRefresher -------------------------------------------------------------------------

TEST(UIFrameDiffRefresher, PushesOnlyChangesAndANullOnce) {
    DiffRefresher differ;
    DiffValue current;
    std::vector<std::string> pushed;
    // The getter reads current by reference, so the test changes the source between updates
    // without defining the key again.
    differ.Define("k", [&](const std::string&) { return current; },
                  [&](const std::string&, const DiffValue& v) { pushed.push_back(v ? v->ToString() : "null"); });
    differ.UpdateDiffAndCallSet();  // null at first: nothing
    current = System::Box(5);
    differ.UpdateDiffAndCallSet();
    current = System::Box(5);  // a new box of an equal value
    differ.UpdateDiffAndCallSet();
    // Prints the same as the number 5 but has another type, so it counts as a change. That is the
    // second "5" in the expected list.
    current = System::Box(std::string("5"));
    differ.UpdateDiffAndCallSet();
    current = nullptr;
    differ.UpdateDiffAndCallSet();
    // The null was already pushed by the update before, so this one adds nothing.
    differ.UpdateDiffAndCallSet();
    EXPECT_EQ(pushed, (std::vector<std::string>{"5", "5", "null"}));
}

TEST(UIFrameDiffRefresher, ADoubleDefinitionIsRefusedAndTheFirstStays) {
    DiffRefresher differ;
    int first = 0, second = 0;
    differ.Define("hp", [](const std::string&) { return System::Box(1); }, [&](const std::string&, const DiffValue&) { ++first; });
    try {
        differ.Define("hp", [](const std::string&) { return System::Box(2); }, [&](const std::string&, const DiffValue&) { ++second; });
        // Reached only if the second Define doesn't throw. The refused definition must leave no
        // trace: the update below calls the first setter once and the second not at all.
        FAIL() << "no error";
    } catch (const System::Exception& e) {
        EXPECT_EQ(e.Message(), "有重复的Diff Difine : hp");
    }
    differ.UpdateDiffAndCallSet();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    differ.ClearAllDefine();
    differ.UpdateDiffAndCallSet();
    EXPECT_EQ(first, 1);
}

} // namespace
