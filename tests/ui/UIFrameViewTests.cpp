// Panel views: the safe-area layout, the open and close tweens and their cancellation,
// the screen-change refresh, and sub-panels.

#include <gtest/gtest.h>

#include <cmath>

#include "UIModuleTestSupport.h"
#include "core/Root/DeviceScreenOrSafeAreaUpdatedEvent.h"
#include "engine/CanvasGroup.h"
#include "engine/Screen.h"
#include "engine/Tween.h"
#include "ui/UIFrame/SubUIPanel.h"

using namespace ModuleRuntime::UIFrame;
using Engine::GameObject;
using Engine::Rect;
using Engine::Ref;
using Engine::RectTransform;
using Engine::Transform;
using UiModuleTest::RegisterViewTemplate;
namespace Tasks = System::Threading::Tasks;
namespace Tw = Engine::Tweening;

namespace {

// Runs panel views in a UI module and lets frames pass, to check their layout, animations and
// sub-panels. A test registers a view template, then either spawns a copy directly when only the
// view matters or opens it through the module when the panel, events or animation matter. View
// fields are set in the template callback, before a copy exists, because layout and animation read
// them while the view comes up. Safe area, left padding and tweens are static, so the fixture
// resets them after each test.
class NoticeView : public PanelViewComponent {
public:
    NoticeView() = default;
    NoticeView(const NoticeView&) = default;
};

class NoticePanel : public UIMVPanel<NoticeView> {
public:
    // Bears the same name as the template that RegisterNotice registers; the two have to stay in
    // step for the module to open this panel.
    ePanelID PanelID() const override { return ePanelID::NoticeDialog; }
};

Ref<RectTransform> AddChild(const Ref<GameObject>& parent, const char* name, const char* tag = nullptr) {
    // Made as an asset because the node becomes part of a template, which is later copied by
    // Instantiate.
    auto go = GameObject::CreateAsset(name);
    // The tag tells the safe-area layout how to treat the child. Without one it is ordinary
    // content and moves with the rest.
    if (tag) go->SetTag(tag);
    auto rect = go->AddComponent<RectTransform>();
    rect->SetParent(parent->transform(), false);
    return rect;
}

int CountNamed(const Ref<Transform>& t, const std::string& name) {
    // Counts the starting node too and walks the whole tree, so a result of 1 shows that a node
    // was neither lost nor duplicated.
    int n = t->gameObject()->name() == name ? 1 : 0;
    for (int i = 0; i < t->childCount(); ++i) n += CountNamed(t->GetChild(i), name);
    return n;
}

class UIFrameView : public UiModuleTest::UIModuleFixture {
protected:
    void SetUp() override {
        UIModuleFixture::SetUp();
        // The area covers the full 800 x 600, so the insets are zero until a test narrows it.
        Engine::Screen::SetSafeArea(Rect(0, 0, 800, 600));
    }
    void TearDown() override {
        Engine::Screen::SetSafeArea(Rect(0, 0, 800, 600));
        SafeAreaDefine::globalLeftPadding = 0;
        // A test may end in the middle of an animation, so running tweens are dropped before the
        // base fixture is torn down.
        Tw::Tweens::Reset();
        UIModuleFixture::TearDown();
    }
    // The notice view: an 800 x 600 canvas holding "content", an ignored child and a
    // background stretched along the top.
    void RegisterNotice(std::function<void(Ref<GameObject>, Ref<NoticeView>)> extra = {}) {
        // The callback is captured by value because the lambda is kept with the template and can
        // run after this function has returned.
        RegisterViewTemplate<NoticeView>("NoticeDialog", [extra](Ref<GameObject> go) {
            go->GetComponent<RectTransform>()->SetSizeDelta(Engine::Vector2(800, 600));
            AddChild(go, "overlay", "IgnoreSafeArea");
            auto bg = AddChild(go, "bg", "UIBackground");
            bg->SetAnchorMin(Engine::Vector2(0, 1));
            bg->SetAnchorMax(Engine::Vector2(1, 1));
            // Runs last, so a test can override what was set above and find the children in place.
            // An empty function is skipped.
            if (extra) extra(go, go->GetComponent<NoticeView>());
        });
    }
    Ref<NoticeView> Spawn() {
        // Copies the template straight under the UI root, so there is no panel and no opening
        // animation. The layout is already built when this returns, and tests read it without
        // running a frame.
        auto go = Engine::Object::Instantiate(Engine::Resources::Load<GameObject>("NoticeDialog"), uiRootObject->transform());
        return go->GetComponent<NoticeView>();
    }
    bool OpenNotice() {
        auto task = module->OpenPanelAsync<NoticePanel>();
        // The order of the two operands matters: the result is read only once the task has
        // completed, since reading it earlier could block. A task that doesn't complete while
        // frames run counts as a failed open.
        return FramesUntil([&] { return task.IsCompleted(); }) && task.Result();
    }
};

TEST_F(UIFrameView, SafeAreaInsetsUseTheLargerSideOnBothAndNoVerticalInset) {
    // The right inset is 800 - (40 + 750) = 10. The larger inset, 40, is used on both sides, which
    // leaves a width of 800 - 2 * 40 = 720. The area has the full height, so the height stays 600.
    Engine::Screen::SetSafeArea(Rect(40, 0, 750, 600));  // left 40, right 10
    Frame();
    RegisterNotice();
    auto view = Spawn();
    auto layout = view->LayoutRoot();
    ASSERT_TRUE(layout);
    EXPECT_FLOAT_EQ(layout->offsetMin().x, 40.0f);
    EXPECT_FLOAT_EQ(layout->rect().width, 800.0f - 80.0f);
    EXPECT_FLOAT_EQ(layout->rect().height, 600.0f);

    // The content moved under the control root; the ignored child stayed; the background is
    // hidden and drawn first through its clone.
    Ref<Transform> canvas = view->RootCanvas()->transform();
    // After the layout, Root() is the control root and no longer the canvas, so code that adds
    // children through it lands inside the safe area.
    EXPECT_EQ(view->Root(), Ref<Transform>(view->ControlRoot()));
    EXPECT_EQ(view->ControlRoot()->parent(), Ref<Transform>(layout));
    EXPECT_EQ(CountNamed(Ref<Transform>(view->ControlRoot()), "content"), 1);
    EXPECT_EQ(canvas->GetChild(0), Ref<Transform>(view->BgRoot()));
    bool overlayDirect = false;
    // Looks at direct children only: an overlay moved below the control root would be missed here
    // and fail the check.
    for (int i = 0; i < canvas->childCount(); ++i) overlayDirect |= canvas->GetChild(i)->gameObject()->name() == "overlay";
    EXPECT_TRUE(overlayDirect);
    EXPECT_EQ(view->BgRoot()->childCount(), 1);

    // A second relayout undoes the first: one set of nodes, one background clone.
    view->RelayoutBySafeArea();
    for (const char* node : {"controlRoot", "layoutRoot", "bgRoot"}) EXPECT_EQ(CountNamed(canvas, node), 1) << node;
    EXPECT_EQ(view->BgRoot()->childCount(), 1);
    // Searches the whole canvas, so content left outside the control root by the second pass would
    // be counted as well.
    EXPECT_EQ(CountNamed(canvas, "content"), 1);
}

TEST_F(UIFrameView, PaddingsAddUpAndDisabledSafeAreaSpansTheCanvas) {
    Engine::Screen::SetSafeArea(Rect(40, 0, 750, 600));
    Frame();
    // Set before the view is spawned, because the layout is computed as the view comes up.
    SafeAreaDefine::globalLeftPadding = 5;
    RegisterNotice([](Ref<GameObject>, Ref<NoticeView> v) {
        v->disableSafeArea = true;
        v->leftPadding = 10;
        v->topPadding = 20;
    });
    auto view = Spawn();
    auto layout = view->LayoutRoot();
    // The paddings add up to 5 + 10 = 15, and the inset of 40 is left out because the safe area is
    // disabled. Unlike the inset, padding applies to one side: the width is 800 - 15 = 785 and the
    // height 600 - 20 = 580.
    EXPECT_FLOAT_EQ(layout->offsetMin().x, 15.0f);
    EXPECT_FLOAT_EQ(layout->rect().width, 785.0f);
    EXPECT_FLOAT_EQ(layout->rect().height, 580.0f);
}

TEST_F(UIFrameView, AScreenChangeRelaysOutOnceAfterThreeFrames) {
    RegisterNotice();
    ASSERT_TRUE(OpenNotice());
    auto view = module->GetPanelInstance<NoticePanel>()->View();
    EXPECT_FLOAT_EQ(view->LayoutRoot()->offsetMin().x, 0.0f);
    // Leaves 30 on both sides, since 800 - (30 + 740) = 30, so the expected offset is 30 whichever
    // side is used.
    Engine::Screen::SetSafeArea(Rect(30, 0, 740, 600));
    Frame();
    events->Fire(nullptr, ModuleRuntime::Root::DeviceScreenOrSafeAreaUpdatedEvent::Create());
    // A second event while the first refresh is still waiting must not add another. The single
    // layoutRoot at the end confirms one clean set of nodes.
    events->Fire(nullptr, ModuleRuntime::Root::DeviceScreenOrSafeAreaUpdatedEvent::Create());
    Frame();
    EXPECT_FLOAT_EQ(view->LayoutRoot()->offsetMin().x, 0.0f) << "waits three frames";
    // One frame has passed since the events, so four more take the wait past its three frames.
    Frame(4);
    EXPECT_FLOAT_EQ(view->LayoutRoot()->offsetMin().x, 30.0f);
    EXPECT_EQ(CountNamed(view->RootCanvas()->transform(), "layoutRoot"), 1);
}

TEST_F(UIFrameView, ACloseDuringAFadeOpenLeavesAlphaOne) {
    UiTest::LogCapture log;
    RegisterNotice([](Ref<GameObject> go, Ref<NoticeView> v) {
        v->openPanelAnimType = EPanelAnimType::Fade;
        v->openPanelAnimDuration = 0.5f;
        // The template's first child is "content". The choice is made before the layout moves
        // children around, when index 0 still means that node.
        v->AnimRoot = go->transform()->GetChild(0).As<RectTransform>();
    });
    ASSERT_TRUE(OpenNotice());
    // The open task completes while the fade is still running. Five frames into half a second the
    // alpha must lie strictly between 0 and 1, otherwise the close below would interrupt nothing.
    Frame(5);
    auto view = module->GetPanelInstance<NoticePanel>()->View();
    ASSERT_TRUE(view->AnimRoot);
    EXPECT_EQ(view->AnimRoot->gameObject()->name(), "content") << "taken before the relayout";
    auto group = view->AnimRoot->gameObject()->GetComponent<Engine::CanvasGroup>();
    ASSERT_TRUE(group);
    EXPECT_GT(group->alpha(), 0.0f);
    EXPECT_LT(group->alpha(), 1.0f);
    module->ClosePanel<NoticePanel>(false);
    Frame();
    // The cancelled fade jumps to its end value. Left at its middle value, the content would be
    // half transparent the next time it is shown.
    EXPECT_FLOAT_EQ(group->alpha(), 1.0f);
    EXPECT_EQ(log.Count(Engine::LogType::Warning, "VMPanel Open Anim Cancelled panelID:NoticeDialog"), 1);
}

TEST_F(UIFrameView, SideMovesTravelFiveHundredOverTheScaleFactor) {
    RegisterNotice([](Ref<GameObject> go, Ref<NoticeView> v) {
        v->openPanelAnimType = EPanelAnimType::LeftSideMove;
        v->AnimRoot = go->transform()->GetChild(0).As<RectTransform>();
        // The travel is 500 divided by the scale factor, so a factor of 2 gives the 250 checked
        // below.
        go->GetComponent<Engine::Canvas>()->SetScaleFactor(2.0f);
    });
    RegisterViewTemplate<NoticeView>("unused");
    // OpenNotice isn't used here because it waits for the whole open. The start position has to be
    // read as soon as the view exists, before the tween has moved it.
    auto task = module->OpenPanelAsync<NoticePanel>();
    ASSERT_TRUE(FramesUntil([&] {
        auto p = module->GetPanelInstance<NoticePanel>();
        return p && p->View();
    }));
    auto view = module->GetPanelInstance<NoticePanel>()->View();
    const float origin = view->RootOriginPosition()->x;
    // A left-side move starts 250 to the left of the resting position and ends exactly on it,
    // which the last wait confirms.
    EXPECT_NEAR(view->AnimRoot->localPosition().x, origin - 250.0f, 1e-3f);
    ASSERT_TRUE(FramesUntil([&] { return std::fabs(view->AnimRoot->localPosition().x - origin) < 1e-3f; }));
}

TEST_F(UIFrameView, AwaitedTweensEndByCompletionOrByTheCancelBehaviour) {
    auto go = GameObject::Create("target");
    auto group = go->AddComponent<Engine::CanvasGroup>();
    struct Case {
        Tw::TweenCancelBehaviour behaviour;
        float alphaAfterCancel;
    } cases[] = {{Tw::TweenCancelBehaviour::Complete, 1.0f}, {Tw::TweenCancelBehaviour::Kill, -1.0f}};
    for (const auto& c : cases) {
        // The previous case leaves the alpha at its end value, so the fade is set back to have a
        // distance to travel.
        group->SetAlpha(0.0f);
        // A source stays cancelled once it has been cancelled, so each case needs a new one.
        System::Threading::CancellationTokenSource cts;
        auto task = Tw::AwaitTween(Tw::DOFade(group, 1.0f, 1.0f), c.behaviour, cts.Token());
        Frame(8);
        // No frame runs between this reading and the cancel, so any difference afterwards comes
        // from the cancel itself.
        const float mid = group->alpha();
        cts.Cancel();
        // The wait ends as cancelled under both behaviours, even where the tween was moved on to
        // its end value.
        EXPECT_TRUE(task.IsCanceled());
        if (c.alphaAfterCancel >= 0)
            EXPECT_FLOAT_EQ(group->alpha(), c.alphaAfterCancel);
        else
            EXPECT_FLOAT_EQ(group->alpha(), mid) << "killed where it stood";
    }
    auto done = Tw::AwaitTween(Tw::DOFade(group, 0.0f, 0.1f), Tw::TweenCancelBehaviour::Kill);
    ASSERT_TRUE(FramesUntil([&] { return done.IsCompleted(); }));
    EXPECT_TRUE(done.IsCompletedSuccessfully());
    // No tween means nothing to wait for, so the task comes back already completed.
    EXPECT_TRUE(Tw::AwaitTween(nullptr, Tw::TweenCancelBehaviour::Kill).IsCompletedSuccessfully());
    // A tween whose target dies ends its wait cancelled, never hanging.
    auto orphan = Tw::AwaitTween(Tw::DOFade(group, 1.0f, 1.0f), Tw::TweenCancelBehaviour::Complete);
    Engine::Object::DestroyImmediate(go);
    // Gives the tween system frames in which to notice that the target is gone.
    Frame(2);
    EXPECT_TRUE(orphan.IsCanceled());
}

TEST_F(UIFrameView, CloseBeforeAnyOpenIsHarmless) {
    RegisterNotice();
    // Spawned without a panel, so no open has run and there is no animation or token for the calls
    // below to cancel.
    auto view = Spawn();
    EXPECT_NO_THROW(view->Close());
    EXPECT_NO_THROW(view->CancelAnim());
    auto cleared = false;
    // With no close animation set, the callback runs inside the call. The flag is therefore true
    // before any frame passes, and the task is already complete.
    auto task = view->DoCloseAnim([&] { cleared = true; });
    EXPECT_TRUE(cleared);
    EXPECT_TRUE(task.IsCompletedSuccessfully());
}

// --- sub-panels --------------------------------------------------------------------------

class DrawerView : public SubPanelView {
public:
    DrawerView() = default;
    DrawerView(const DrawerView&) = default;
};

class Drawer : public SubUIPanel<DrawerView> {
public:
    int shows = 0, hides = 0;

protected:
    void OnShow() override { ++shows; }
    void OnHide() override { ++hides; }
};

class SubPanelListener {
public:
    // Keeps the states in order of arrival, so a test can check repeated and missing announcements
    // as well as the last one. The type check ties each event to the drawer.
    void On(const System::Object*, const std::shared_ptr<SubPanelActiveEventArgs>& e) {
        states.push_back(e->NewState);
        EXPECT_EQ(e->SubPanelType, &System::TypeOf<Drawer>());
    }
    std::vector<bool> states;
};

TEST_F(UIFrameView, SubPanelsAnnounceEveryShowAndHide) {
    SubPanelListener listener;
    events->Subscribe<SubPanelActiveEventArgs>(MR_DELEGATE(&listener, SubPanelListener::On));
    RegisterNotice();
    ASSERT_TRUE(OpenNotice());
    auto panel = module->GetPanelInstance<NoticePanel>();
    auto drawerGo = GameObject::Create("drawer");
    drawerGo->AddComponent<RectTransform>();
    auto drawerView = drawerGo->AddComponent<DrawerView>();
    auto drawer = std::make_shared<Drawer>();

    // Opening with false leaves the sub-panel hidden, yet that first state is announced like a
    // later change.
    panel->OpenSubPanel(drawer, drawerView, false);
    EXPECT_EQ(listener.states, (std::vector<bool>{false}));
    EXPECT_FALSE(drawerGo->activeSelf());
    EXPECT_EQ(drawer->InteractionContent(), Ref<ModuleRuntime::EntityFramework::UIEntity>(drawerView))
        << "the view itself is the object's pointer-input behaviour";

    // The four calls announce true, false, true, true: a Show on a drawer that is already shown is
    // announced and counted again. That makes three shows, one from the first Toggle and two from
    // Show.
    drawer->Toggle();
    drawer->Toggle();
    drawer->Show();
    drawer->Show();
    EXPECT_EQ(listener.states, (std::vector<bool>{false, true, false, true, true}));
    EXPECT_EQ(drawer->shows, 3);
    // Closing announces a final false and also undoes the view's initialisation, which hiding
    // alone isn't shown to do.
    panel->CloseSubPanel(drawer);
    EXPECT_EQ(listener.states.back(), false);
    EXPECT_FALSE(drawerView->HasInit());

    UiTest::LogCapture log;
    // A missing sub-panel and a missing view are each reported with one error and nothing is
    // thrown.
    panel->OpenSubPanel(std::shared_ptr<Drawer>(), drawerView, true);
    panel->OpenSubPanel(drawer, Ref<DrawerView>(), true);
    EXPECT_EQ(log.Count(Engine::LogType::Error, "failed to open subpanel"), 2);
    // The delegate points at a local listener, so it has to be removed before the test returns. A
    // newly built delegate with the same target and method is enough to match the subscribed one.
    events->Unsubscribe<SubPanelActiveEventArgs>(MR_DELEGATE(&listener, SubPanelListener::On));
}

// A sub-panel whose interaction object is another object gets a pointer behaviour added.
class TabDrawer : public SubUIPanel<DrawerView> {
public:
    Ref<GameObject> tab;
    Ref<GameObject> InteractionObject() const override { return tab; }
};

TEST_F(UIFrameView, AnInteractionObjectWithoutPointerInputGetsOne) {
    RegisterNotice();
    ASSERT_TRUE(OpenNotice());
    auto panel = module->GetPanelInstance<NoticePanel>();
    auto view = GameObject::Create("drawer")->AddComponent<DrawerView>();
    auto sub = std::make_shared<TabDrawer>();
    // Set before the sub-panel is opened, because opening is when the interaction object gets its
    // pointer behaviour.
    sub->tab = GameObject::Create("tab");
    panel->OpenSubPanel(sub, view, true);
    ASSERT_TRUE(sub->InteractionContent());
    // The behaviour must sit on the tab and not on the drawer's own object, in contrast to the
    // previous test, where the view served as its own input.
    EXPECT_EQ(sub->InteractionContent()->gameObject(), sub->tab);
    EXPECT_TRUE(view->HasInit());
}

} // namespace
