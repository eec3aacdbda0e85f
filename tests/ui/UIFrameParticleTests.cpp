// Particle effects inside a view: renderers take the orders, the graphic never draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "UiTestSupport.h"
#include "engine/Application.h"
#include "engine/Canvas.h"
#include "engine/Particle.h"
#include "engine/RectTransform.h"
#include "ui/UIFrame/UIParticle.h"

using namespace ModuleRuntime::UIFrame;
using Engine::Canvas;
using Engine::GameObject;
using Engine::ParticleSystem;
using Engine::ParticleSystemRenderer;
using Engine::ParticleSystemScalingMode;
using Engine::Ref;
using Engine::Transform;
using Engine::Vector3;

namespace {

// Checks how particle effects inside a view get their sorting order, visibility, scale and depth.
// The tests hang effects under "bg", add an ordering component, call SetRenderOrder and read the
// results back from the renderer, transform or particle system. Components that serve several
// particles must gather them first, and a UIParticle takes up its renderer only when it is
// ordered, so show-state calls come after that. The play-mode flag is static and decides whether
// the renderer is taken up, so the fixture sets it before and after. Vectors are compared per axis
// with a small tolerance for float error.
void ExpectVec(const Vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

// A view whose root canvas is scaled (2, 4); effects hang under its node "bg".
class UIFrameParticle : public UiTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Ordering a UIParticle outside play mode leaves its renderer alone unless hasClear is
        // set, so most tests depend on this flag.
        Engine::Application::SetIsPlaying(true);
        auto go = GameObject::Create("TestView");
        go->AddComponent<Engine::RectTransform>();
        canvas = go->AddComponent<Canvas>();
        // The x and y scales differ so that a swapped axis would show. Undoing this scale gives
        // (0.5, 0.25, 1), the vector expected in several tests.
        go->transform()->SetLocalScale(Vector3(2, 4, 1));
        bg = Child(go->transform(), "bg");
    }
    void TearDown() override {
        // One test ends with the flag off, and a failed ASSERT can leave a test early, so it is
        // restored here and not in the test.
        Engine::Application::SetIsPlaying(true);
        EngineFixture::TearDown();
    }
    static Ref<Transform> Child(const Ref<Transform>& parent, const std::string& name) {
        auto go = GameObject::Create(name);
        go->AddComponent<Engine::RectTransform>();
        // Passing false keeps the local values. Keeping world values would give the child a scale
        // that already counters the canvas and would spoil the scale checks.
        go->transform()->SetParent(parent, false);
        return go->transform();
    }
    // An object drawing a particle system.
    static Ref<Transform> Effect(const Ref<Transform>& parent, const std::string& name) {
        auto t = Child(parent, name);
        t->gameObject()->AddComponent<ParticleSystem>();
        t->gameObject()->AddComponent<ParticleSystemRenderer>();
        return t;
    }
    static Ref<ParticleSystemRenderer> RendererOf(const Ref<Transform>& t) {
        // Looks the renderer up on the object instead of asking the UIParticle, so a test can also
        // see one that the component hasn't taken up.
        return t->gameObject()->GetComponent<ParticleSystemRenderer>();
    }
    Ref<Canvas> canvas;
    Ref<Transform> bg;
};

TEST_F(UIFrameParticle, OrderRootGivesRendererIOrderPlusIAndUndoesTheCanvasScale) {
    auto holder = Child(bg, "fx");
    auto a = Effect(holder, "a");
    auto b = Effect(holder, "b");
    auto c = Effect(b, "c");
    b->gameObject()->SetActive(false);  // inactive effects are ordered too
    // Starts from a scale and a mode that differ from the expected ones, so the reset to scale 1
    // and Local mode below is visible.
    for (const auto& t : {a, b, c}) {
        t->SetLocalScale(Vector3(3, 3, 3));
        t->gameObject()->GetComponent<ParticleSystem>()->SetScalingMode(ParticleSystemScalingMode::Shape);
    }
    auto root = holder->gameObject()->AddComponent<UIParticleOrderRoot>();
    // Fills the two lists that ordering works through, and does the scale and mode changes at the
    // same time, before any order is given.
    root->RefreshSonParticle();

    ASSERT_EQ(root->particleSystems.size(), 3u);
    ASSERT_EQ(root->particleRenders.size(), 3u);
    // The holder alone takes the inverse of the canvas scale: 1/2, 1/4 and 1/1. The effects below
    // it go back to 1, so the correction isn't applied twice.
    ExpectVec(holder->localScale(), 0.5f, 0.25f, 1.0f);
    for (const auto& ps : root->particleSystems) {
        ExpectVec(ps->transform()->localScale(), 1, 1, 1);
        EXPECT_EQ(ps->scalingMode(), ParticleSystemScalingMode::Local);
    }

    // Orders follow the position in the list: 141 + 0 for a, 141 + 1 for b, 141 + 2 for c, which
    // is nested in b.
    root->SetRenderOrder(141, canvas);
    EXPECT_EQ(RendererOf(a)->sortingOrder(), 141);
    EXPECT_EQ(RendererOf(b)->sortingOrder(), 142);
    EXPECT_EQ(RendererOf(c)->sortingOrder(), 143);

    // Through the view's control, as any receiver.
    EXPECT_TRUE(root->CheckNeedReOrder());
    // The answer is 1 even though three renderers have just taken three successive orders.
    EXPECT_EQ(root->GetReOrderNum(), 1);
    root->ParentShowStateChange(true);
    EXPECT_TRUE(root->RenderActive());
}

TEST_F(UIFrameParticle, WakeUpSwitchesTheComponentOffAndItNeverDrawsItself) {
    auto t = Effect(bg, "fx");
    auto p = t->gameObject()->AddComponent<UIParticle>();
    // Adding the component is enough to switch it off; no frame or ordering has run yet.
    EXPECT_FALSE(p->enabled());
    EXPECT_FALSE(p->renderActive);
    // Its renderer is not touched until the first ordering.
    EXPECT_TRUE(RendererOf(t)->enabled());
    EXPECT_EQ(p->renderer(), nullptr);

    // Even when enabled by hand, the component must stay out of the list of drawn graphics, since
    // the particle renderer does the drawing.
    p->SetEnabled(true);
    const auto& drawn = Engine::Graphic::RegisteredGraphics();
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), p.Get()), drawn.end());
    // The setter is called with true and the value must still read false, so an effect can't catch
    // pointer input.
    p->SetRaycastTarget(true);
    EXPECT_FALSE(p->raycastTarget());
}

TEST_F(UIFrameParticle, OrderingHandsDrawingToTheRendererOnlyWhilePlayingOrCleared) {
    struct Case {
        bool playing;
        bool hasClear;
        bool handed;
    };
    // Playing or hasClear is enough to hand the renderer over; with both off, ordering leaves the
    // effect as it was.
    for (const Case c : {Case{true, false, true}, Case{false, true, true}, Case{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.playing) + "/" + std::to_string(c.hasClear));
        Engine::Application::SetIsPlaying(c.playing);
        // Earlier cases leave their "fx" under bg. That does no harm, because the checks use this
        // case's own transform.
        auto t = Effect(bg, "fx");
        auto p = t->gameObject()->AddComponent<UIParticle>();
        // Has to be set before the ordering call, which is where it is read.
        p->hasClear = c.hasClear;
        p->SetRenderOrder(150, canvas);
        auto r = RendererOf(t);
        EXPECT_EQ(p->renderer() == r, c.handed);
        // Without a handover the order stays at its initial 0 and the scaling mode at its initial
        // Local.
        EXPECT_EQ(r->sortingOrder(), c.handed ? 150 : 0);
        // A renderer that was taken up follows renderActive, which is still false, so it goes off.
        // One that wasn't taken up keeps drawing.
        EXPECT_EQ(r->enabled(), !c.handed);  // handed over with the flag still false
        EXPECT_EQ(t->gameObject()->GetComponent<ParticleSystem>()->scalingMode(),
                  c.handed ? ParticleSystemScalingMode::Hierarchy : ParticleSystemScalingMode::Local);
    }
}

TEST_F(UIFrameParticle, RendererFollowsTheFlagAndTheObjectsActiveState) {
    auto t = Effect(bg, "fx");
    auto p = t->gameObject()->AddComponent<UIParticle>();
    // Takes the renderer up. The show-state calls below have nothing to switch before this.
    p->SetRenderOrder(150, canvas);
    auto r = RendererOf(t);
    ASSERT_EQ(p->renderer(), r);
    EXPECT_FALSE(p->enabled());

    // The component stays disabled: its flag alone switches the renderer.
    p->ParentShowStateChange(true);
    EXPECT_TRUE(r->enabled());
    p->ParentShowStateChange(false);
    EXPECT_FALSE(r->enabled());

    bg->gameObject()->SetActive(false);
    // The flag is now true, but the parent is inactive, so the renderer stays off: both conditions
    // have to hold.
    p->SetRenderActive(true);
    EXPECT_FALSE(r->enabled());
    bg->gameObject()->SetActive(true);
    p->SetRenderOrder(151, canvas);  // the next ordering picks the active state up
    EXPECT_TRUE(r->enabled());
    EXPECT_EQ(r->sortingOrder(), 151);
}

TEST_F(UIFrameParticle, ScaleAboveOneCountersTheRootCanvas) {
    struct Case {
        int scale;
        bool withRoot;
        Vector3 expected;
    };
    // Scale 2 with a canvas gives the inverse of the canvas scale, 1/2 and 1/4. Scale 3 without a
    // canvas is used directly for x and y, with z at 1. Scale 1 leaves the starting (7, 7, 7)
    // untouched.
    for (const Case c : {Case{2, true, Vector3(0.5f, 0.25f, 1)}, Case{3, false, Vector3(3, 3, 1)},
                         Case{1, true, Vector3(7, 7, 7)}}) {
        SCOPED_TRACE(std::to_string(c.scale) + (c.withRoot ? " with root" : " without root"));
        auto t = Effect(bg, "fx");
        t->SetLocalScale(Vector3(7, 7, 7));
        auto p = t->gameObject()->AddComponent<UIParticle>();
        p->m_Scale = c.scale;
        // An empty reference stands for a view without a root canvas and must be accepted.
        p->SetRenderOrder(150, c.withRoot ? canvas : Ref<Canvas>());
        ExpectVec(t->localScale(), c.expected.x, c.expected.y, c.expected.z);
    }

    // No particle system: the scale is left alone.
    auto bare = Child(bg, "bare");
    bare->SetLocalScale(Vector3(7, 7, 7));
    auto p = bare->gameObject()->AddComponent<UIParticle>();
    p->m_Scale = 2;
    // Same scale and canvas as the first case above, which did change the transform. Here there is
    // no effect to correct and no renderer to take up.
    p->SetRenderOrder(150, canvas);
    ExpectVec(bare->localScale(), 7, 7, 7);
    EXPECT_EQ(p->renderer(), nullptr);
}

TEST_F(UIFrameParticle, ChildParticlesAtOrder145StepHalfAUnitInZ) {
    auto top = Effect(bg, "top");
    top->SetPosition(Vector3(1, 2, 10));
    auto a = Effect(top, "a");
    auto b = Effect(top, "b");
    auto c = Effect(b, "c");
    c->gameObject()->SetActive(false);
    // The components must exist before the owner gathers them. The inactive c gets one as well and
    // must be found.
    for (const auto& t : {a, b, c}) t->gameObject()->AddComponent<UIParticle>();
    // Gives a its own x and y and a wrong depth, to show that ordering rewrites z and keeps the
    // other two.
    a->SetPosition(Vector3(3, 4, 0));
    auto owner = top->gameObject()->AddComponent<ParticleNeedReSetOrder>();

    owner->CacheReOrderData();
    // The owner has a renderer itself, so it is in its own list along with a, b and c.
    ASSERT_EQ(owner->sonParticle.size(), 4u);
    EXPECT_TRUE(owner->ContainCurParticle(owner));
    EXPECT_TRUE(owner->CheckNeedReOrder());
    EXPECT_TRUE(owner->CheckIgnoreParent());

    owner->SetRenderOrder(145, canvas);
    // Depth is the owner's z of 10 plus half a unit per list position: 10 + 0 * 0.5, 10 + 1 * 0.5,
    // up to 10 + 3 * 0.5. The sorting order is 145 for all four, so depth alone separates them.
    const float expectedZ[] = {10.0f, 10.5f, 11.0f, 11.5f};
    for (std::size_t i = 0; i < owner->sonParticle.size(); ++i) {
        const auto& p = owner->sonParticle[i];
        SCOPED_TRACE(p->gameObject()->name());
        EXPECT_NEAR(p->transform()->position().z, expectedZ[i], 1e-4f);
        EXPECT_EQ(p->renderer()->sortingOrder(), 145);
    }
    ExpectVec(top->position(), 1, 2, 10);
    EXPECT_NEAR(a->position().x, 3, 1e-4f);
    EXPECT_NEAR(a->position().y, 4, 1e-4f);

    // An order at the start of a band puts every particle at the owner's depth.
    owner->SetRenderOrder(160, canvas);
    for (const auto& p : owner->sonParticle) EXPECT_NEAR(p->transform()->position().z, 10.0f, 1e-4f);

    owner->ParentShowStateChange(true);
    for (const auto& p : owner->sonParticle) {
        EXPECT_TRUE(p->renderActive);
        // The flag reaches all four, but c is inactive, so its renderer must stay off while the
        // others go on.
        EXPECT_EQ(p->renderer()->enabled(), p->gameObject()->activeInHierarchy());
    }
}

TEST_F(UIFrameParticle, AnOwnerWithoutARendererLeavesItsOwnList) {
    auto top = Child(bg, "top");
    auto a = Effect(top, "a");
    auto pa = a->gameObject()->AddComponent<UIParticle>();
    auto owner = top->gameObject()->AddComponent<ParticleNeedReSetOrder>();

    owner->CacheReOrderData();
    // Without a renderer of its own the owner drops out of the list, and a is the one entry left.
    ASSERT_EQ(owner->sonParticle.size(), 1u);
    EXPECT_FALSE(owner->ContainCurParticle(owner));
    EXPECT_TRUE(owner->ContainCurParticle(pa));

    // The owner still passes the order on to its list, although it takes no renderer itself.
    owner->SetRenderOrder(143, canvas);
    EXPECT_EQ(owner->renderer(), nullptr);
    EXPECT_EQ(RendererOf(a)->sortingOrder(), 143);
    owner->ParentShowStateChange(true);
    // The show state goes to the listed particles. The owner isn't among them, so its own flag
    // stays false.
    EXPECT_FALSE(owner->renderActive);
    EXPECT_TRUE(RendererOf(a)->enabled());

    // Nothing below it: nothing to order.
    auto lone = Child(bg, "lone")->gameObject()->AddComponent<ParticleNeedReSetOrder>();
    lone->CacheReOrderData();
    EXPECT_TRUE(lone->sonParticle.empty());
    // An empty list means there is nothing to order, so the owner reports no need for it.
    EXPECT_FALSE(lone->CheckNeedReOrder());
}

} // namespace
