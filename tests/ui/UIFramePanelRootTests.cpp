// The panel root: canvas order from the panel id, block levels each frame, and the
// render-active flag switching the canvas and its split canvases.

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "core/Modules/ModuleBase.h"
#include "engine/RectTransform.h"
#include "ui/UIFrame/IUIModule.h"
#include "ui/UIFrame/UIComponent.h"
#include "ui/UIFrame/UIPanelRoot.h"

using namespace ModuleRuntime::UIFrame;
using Engine::GameObject;
using Engine::Ref;

namespace UiTest {

// The block levels and the lock, as the UI module keeps them; the rest does nothing.
class FakeUIModule : public ModuleRuntime::Modules::ModuleBase, public IUIModule {
public:
    Ref<Engine::Camera> UiCamera() const override { return {}; }
    Ref<Engine::Transform> UiRoot() const override { return {}; }
    Ref<Engine::Transform> DynamicRoot() const override { return {}; }
    // The highest level added wins. The empty case is tested first because max_element would
    // return end there, which must not be dereferenced.
    ePanelID BlockRaycastLevel() const override { return raycast.empty() ? ePanelID::None : *std::max_element(raycast.begin(), raycast.end()); }
    ePanelID BlockVisibleLevel() const override { return visible; }
    bool RaycastLock() const override { return lock; }
    void SetRaycastLock(bool value) override { lock = value; }
    void Initialize(std::shared_ptr<ModuleRuntime::Event::IEventModule>, Ref<Engine::Camera>, Ref<Engine::Transform>,
                    Ref<Engine::Transform>) override {}
    void AddRaycastBlockLevel(ePanelID level) override { raycast.push_back(level); }
    void AddVisibleBlockLevel(ePanelID level) override { visible = level; }
    // Removes one entry per call, so two panels blocking at the same level need two removals. A
    // level that is not in the list is ignored.
    void RemoveRaycastBlockLevel(ePanelID level) override {
        auto it = std::find(raycast.begin(), raycast.end(), level);
        if (it != raycast.end()) raycast.erase(it);
    }
    // The visible level is a single slot, unlike the raycast list: adding overwrites it, and
    // removing clears it whatever level is passed.
    void RemoveVisibleBlockLevel(ePanelID) override { visible = ePanelID::None; }
    void DisposeView(ePanelID) override {}
    std::shared_ptr<IUIBasePanel<>> GetPanelInstance(const std::string&) override { return nullptr; }
    // Returns a finished task, so a caller awaiting it goes on at once with false.
    System::Threading::Tasks::Task<bool> OpenPanelAsync(PanelOpenRequest) override { return System::Threading::Tasks::FromResult(false); }
    void SetProtection(const std::string&, bool) override {}
    System::Threading::Tasks::Task<> TogglePanel(PanelOpenRequest) override { return System::Threading::Tasks::CompletedTask(); }
    void ClosePanel(const std::string&, bool) override {}
    void ClearAll() override {}
    void ClearAllExceptProtected() override {}
    bool IsPanelOpened(const std::string&) override { return false; }
    bool IsPanelOpened(const std::string&, bool) override { return false; }
    void OnTransformChildrenChanged() override {}

    std::vector<ePanelID> raycast;
    ePanelID visible = ePanelID::None;
    bool lock = false;
};

} // namespace UiTest


namespace {

// Panel ids are bound to view types, so each id in these tests needs a type of its own. This one
// is bound to 12.
class ShopView : public PanelViewComponent {
public:
    ShopView() = default;
    ShopView(const ShopView&) = default;
};
// Bound to 19 in SetUp, which is above the 12 of ShopView, so the two react differently to a block
// level of 19.
class LowView : public PanelViewComponent {
public:
    LowView() = default;
    LowView(const LowView&) = default;
};
// Left without a binding on purpose, so its root ends up with id None and canvas order 0.
class UnboundView : public PanelViewComponent {
public:
    UnboundView() = default;
    UnboundView(const UnboundView&) = default;
};

class UIFramePanelRoot : public UiTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ePanelPathHelper::ResetForTests();
        // The ids must be bound before a view is made, since MakeView wakes the root and the root
        // takes its id and order from the binding.
        ePanelPathHelper::BindRuntimePanelIDByViewType(typeid(ShopView), ePanelID::BuyPassPanel);         // 12
        ePanelPathHelper::BindRuntimePanelIDByViewType(typeid(LowView), ePanelID::UserPermissionPanel);   // 19
        module = std::make_shared<UiTest::FakeUIModule>();
        uiGo = GameObject::Create("UIRoot");
        ui = uiGo->AddComponent<UIComponent>();
        // Hands the fake to the component, through which the panel roots reach the block levels
        // and the lock.
        ui->SetUIModuleForTests(module);
    }
    void TearDown() override {
        // The component lets go of the fake before the fixture drops its own reference. The static
        // bindings and the component state are then reset, while the engine is still up.
        ui->SetUIModuleForTests(nullptr);
        module.reset();
        ePanelPathHelper::ResetForTests();
        UIComponent::ResetForTests();
        EngineFixture::TearDown();
    }
    // Builds the object inactive so that nothing wakes up half built. The view type, which decides
    // the id, and the canvas are in place before activation wakes the root.
    template <class TView>
    Ref<UIPanelRoot> MakeView(const std::string& name) {
        auto go = GameObject::Create(name);
        go->SetActive(false);
        go->AddComponent<Engine::RectTransform>();
        auto canvas = go->AddComponent<Engine::Canvas>();
        go->AddComponent<Engine::GraphicRaycaster>();
        go->AddComponent<TView>();
        auto root = go->AddComponent<UIPanelRoot>();
        root->Canvas = canvas;
        go->SetActive(true);
        return root;
    }
    std::shared_ptr<UiTest::FakeUIModule> module;
    Ref<GameObject> uiGo;
    Ref<UIComponent> ui;
};

TEST_F(UIFramePanelRoot, WakeUpBindsTheUICameraAndTheOrderFollowsTheId) {
    // Set before the view is made, because the root takes the camera over when it wakes up.
    ui->uiRootCamera = MakeCamera("UICamera");
    auto root = MakeView<ShopView>("BuyPassPanel");
    EXPECT_EQ(root->PanelID(), ePanelID::BuyPassPanel);
    // Id 12 times 20 per base step gives 240.
    EXPECT_EQ(root->Canvas->sortingOrder(), 240);
    EXPECT_EQ(root->Canvas->renderMode, Engine::Canvas::RenderMode::ScreenSpaceCamera);
    EXPECT_EQ(root->Canvas->worldCamera, ui->uiRootCamera);
    EXPECT_EQ(root->gameObject()->layer(), 5);
    // MakeView assigns the canvas but not the raycaster, so the root must have found it on its own
    // object.
    EXPECT_TRUE(root->RayCaster);
}

TEST_F(UIFramePanelRoot, RaycastLevelsAndTheLockSwitchRaycasters) {
    auto low = MakeView<LowView>("low");
    auto shop = MakeView<ShopView>("shop");
    auto unbound = MakeView<UnboundView>("unbound");
    EXPECT_EQ(unbound->PanelID(), ePanelID::None);
    EXPECT_EQ(unbound->Canvas->sortingOrder(), 0);

    module->AddRaycastBlockLevel(ePanelID::UserPermissionPanel);  // 19
    // Runs the per-frame check by hand. With level 19 the ids 12 and 0 lie below it and lose
    // input, while 19 itself keeps it.
    for (auto& r : {low, shop, unbound}) r->CheckRayCasterAndCameraState();
    EXPECT_TRUE(low->RayCaster->enabled());  // an id equal to the level still takes input
    EXPECT_FALSE(shop->RayCaster->enabled());
    EXPECT_FALSE(unbound->RayCaster->enabled());

    // The lock overrides the level: the same panel that still passed at 19 is switched off now.
    module->SetRaycastLock(true);
    low->CheckRayCasterAndCameraState();
    EXPECT_FALSE(low->RayCaster->enabled());
}

TEST_F(UIFramePanelRoot, VisibleLevelHidesLowerCanvasesUnlessForced) {
    auto low = MakeView<LowView>("low");
    auto shop = MakeView<ShopView>("shop");
    // Both ids lie below level 38, so this flag is the sole reason why the shop canvas stays
    // visible.
    shop->forceCanvasState = true;
    module->AddVisibleBlockLevel(ePanelID::LoadingPanel);  // 38
    low->CheckRayCasterAndCameraState();
    shop->CheckRayCasterAndCameraState();
    EXPECT_FALSE(low->Canvas->enabled());
    EXPECT_TRUE(shop->Canvas->enabled());
    module->RemoveVisibleBlockLevel(ePanelID::LoadingPanel);
    low->CheckRayCasterAndCameraState();
    EXPECT_TRUE(low->Canvas->enabled());
}

TEST_F(UIFramePanelRoot, TheFlagSwitchesCanvasSplitsAndTheBlockLevel) {
    auto shop = MakeView<ShopView>("shop");
    auto bg = GameObject::Create("bg");
    // The first child of the view is taken as its root node. The part goes directly below it,
    // since a split has to be a direct child of that node.
    bg->AddComponent<Engine::RectTransform>()->SetParent(shop->transform(), false);
    auto part = GameObject::Create("part");
    part->AddComponent<Engine::RectTransform>()->SetParent(bg->transform(), false);
    shop->orderCanvaCacheList = {{part->transform(), 3}};
    // Starts from the inactive state, so that switching the flag on below is a real change for the
    // canvases and for the block level.
    shop->SetRenderActive(false);
    shop->SetBaseSortingOrder(12);
    // Set before the flag goes on, because it is the activation that adds the level of this panel,
    // here 12, to the module.
    shop->IsUsingRayCastLevelBlock = true;
    ASSERT_EQ(shop->DynamicCanvasList.size(), 1u);

    shop->SetRenderActive(true);
    EXPECT_TRUE(shop->Canvas->enabled());
    EXPECT_TRUE(shop->DynamicCanvasList[0]->enabled());
    EXPECT_EQ(module->BlockRaycastLevel(), ePanelID::BuyPassPanel);

    // Withdrawing the level asks the module table whether it has shut down, which needs the
    // game's assemblies; these tests run without them.
    shop->IsUsingRayCastLevelBlock = false;
    shop->SetRenderActive(false);
    EXPECT_FALSE(shop->Canvas->enabled());
    EXPECT_FALSE(shop->DynamicCanvasList[0]->enabled());
}

} // namespace

namespace {

// Counts the two hierarchy notices for one object, so a test can tell who is told about a move and
// how often.
class ChildCounter : public Engine::MonoBehaviour {
public:
    ChildCounter() = default;
    ChildCounter(const ChildCounter&) = default;
    int parentChanged = 0, childrenChanged = 0;

protected:
    void OnTransformParentChanged() override { ++parentChanged; }
    void OnTransformChildrenChanged() override { ++childrenChanged; }
};

TEST_F(UIFramePanelRoot, ReparentingNotifiesTheSubtreeAndBothParents) {
    auto a = GameObject::Create("a")->AddComponent<ChildCounter>();
    auto b = GameObject::Create("b")->AddComponent<ChildCounter>();
    auto moved = GameObject::Create("moved")->AddComponent<ChildCounter>();
    auto below = GameObject::Create("below")->AddComponent<ChildCounter>();
    // Traced for this node: its own move is the first notice, and the two moves of its parent
    // bring the second and third, because a notice reaches the whole subtree.
    below->transform()->SetParent(moved->transform());
    moved->transform()->SetParent(a->transform());
    moved->transform()->SetParent(b->transform());
    EXPECT_EQ(moved->parentChanged, 2);
    EXPECT_EQ(below->parentChanged, 3);
    EXPECT_EQ(moved->childrenChanged, 1);
    // The old parent is told as well: once when the node arrives and once when it leaves. The new
    // parent has had just the arrival.
    EXPECT_EQ(a->childrenChanged, 2);
    EXPECT_EQ(b->childrenChanged, 1);
    moved->transform()->SetParent(b->transform());  // no change: no notice
    EXPECT_EQ(b->childrenChanged, 1);
    // An inactive object hears nothing.
    b->gameObject()->SetActive(false);
    // The new child is added while the parent is inactive, so the count stays at 1 although the
    // parent now has another child.
    GameObject::Create("late")->transform()->SetParent(b->transform());
    EXPECT_EQ(b->childrenChanged, 1);
}

} // namespace
