// World render sorting: batch keys per batching way, orders per layer, the text offset, the
// sorting-layer mapping, the reset before a scene unload, and the layer without a table.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Event/EventModule.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/MeshFilter.h"
#include "engine/Player.h"
#include "engine/Rendering.h"
#include "engine/TextMesh.h"
#include "launcher/RenderSorting/RenderSortingModule.h"
#include "launcher/Scene/PreUnloadSceneEventArgs.h"
#include "runtime/Exception.h"
#include "tests/support/LogCapture.h"

using namespace ModuleRuntime::RenderSorting;
using Engine::GameObject;
using Engine::Material;
using Engine::Ref;
using Engine::Renderer;
using Engine::SortingLayer;
using MeshRenderer = Engine::Rendering::MeshRenderer;

namespace {

// The layers the fixture gives the engine. OrderLayer::Null has no entry here, so the tests that
// need it install a list of their own.
const std::vector<std::string> AllLayers = {"Scene", "Building", "Actor", "Other", "Particle",
                                            "HUDBase", "HUD", "HUDTop", "Overlay"};

// Adds nothing but a distinct dynamic type, to tell an exact type match from an is-a match in the
// HUD key.
class DerivedSpriteRenderer : public Engine::SpriteRenderer {};

// Builds a fresh event module and sorting module over a reset engine for each test, so each test's
// first order in a layer starts from 100. Shaders, sorting layers and the player are global and
// are cleared again afterwards.
class RenderSortingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        Engine::Shader::ResetForTests();
        // The layers must be in place before MakeModule. A test that changes the list later calls
        // MakeModule again, so that the module works with the new one.
        SortingLayer::SetLayers(AllLayers);
        _events = std::make_shared<ModuleRuntime::Event::EventModule>();
        _events->Init();
        MakeModule();
    }
    void TearDown() override {
        // The sorting module goes before the event module it was built on.
        _module.reset();
        _events.reset();
        SortingLayer::SetLayers({});
        Engine::Shader::ResetForTests();
        Engine::Player::ResetForTests();
    }
    // Replaces the current module with one whose tables are empty, on the same event module.
    void MakeModule() {
        _module = std::make_shared<RenderSortingModule>(_events);
        _module->Init();
    }

    // Registers a shader name the first time it is used, so that materials made with the same name
    // share one shader. The SRP batching test depends on that sharing.
    static Ref<Material> MakeMaterial(const std::string& name, const std::string& shader, bool instancing = false) {
        if (!Engine::Shader::Find(shader)) Engine::Shader::Register(shader);
        auto material = Engine::Object::Create<Material>(shader);
        material->SetName(name);
        material->SetEnableInstancing(instancing);
        return material;
    }
    template <class R = MeshRenderer>
    static Ref<Renderer> MakeRenderer(const Ref<Material>& material, bool meshFilter = false, bool text = false) {
        // A new game object per call, so two renderers made with meshFilter set have two different
        // filters even when they share a material.
        auto go = GameObject::Create("r");
        if (meshFilter) go->AddComponent<Engine::MeshFilter>();
        if (text) go->AddComponent<Engine::TextMesh>();
        auto renderer = go->AddComponent<R>();
        renderer->SetSharedMaterial(material);
        return renderer;
    }
    // Sorts and then reads the orders back by position. A null entry yields -1, which keeps the
    // result aligned with the input list.
    std::vector<int> SortOrders(const std::vector<Ref<Renderer>>& renders, OrderLayer layer, EGenOrderWay way) {
        _module->Sort(renders, layer, way);
        std::vector<int> orders;
        for (const auto& r : renders) orders.push_back(r ? r->sortingOrder() : -1);
        return orders;
    }

    std::shared_ptr<ModuleRuntime::Event::EventModule> _events;
    std::shared_ptr<RenderSortingModule> _module;
};

TEST_F(RenderSortingTest, DynamicBatchingNumbersEachMaterialOnce) {
    auto a = MakeMaterial("a", "Lit");
    auto b = MakeMaterial("b", "Lit");
    // The null in the middle checks that Sort passes over it without using up a number: the b
    // after it still gets 101.
    auto renders = std::vector<Ref<Renderer>>{MakeRenderer(a), MakeRenderer(b), MakeRenderer(a), Ref<Renderer>(), MakeRenderer(b)};
    EXPECT_EQ(SortOrders(renders, OrderLayer::Building, EGenOrderWay::DynamicBatching),
              (std::vector<int>{100, 101, 100, -1, 101}));
    for (const auto& r : renders)
        if (r) EXPECT_EQ(r->sortingLayerName(), "Building");
    // A later sort goes on from the layer's counter; another layer counts on its own.
    EXPECT_EQ(SortOrders({MakeRenderer(MakeMaterial("c", "Lit"))}, OrderLayer::Building, EGenOrderWay::DynamicBatching),
              std::vector<int>{102});
    // The same material b holds 101 in Building but gets 100 here, since Actor has its own table
    // and counter.
    EXPECT_EQ(SortOrders({MakeRenderer(b)}, OrderLayer::Actor, EGenOrderWay::DynamicBatching), std::vector<int>{100});
}

TEST_F(RenderSortingTest, SrpBatchingSharesOneOrderPerShader) {
    auto a = MakeMaterial("a", "Lit");
    auto b = MakeMaterial("b", "Lit");
    auto c = MakeMaterial("c", "Unlit");
    auto instanced = MakeMaterial("inst", "Lit", true);
    // The capture must exist before Sort runs, because the error is logged during the sort.
    TestSupport::LogCapture log;
    auto renders = std::vector<Ref<Renderer>>{MakeRenderer(a), MakeRenderer(b), MakeRenderer(c), MakeRenderer(instanced)};
    // a and b share the Lit shader and so order 100, and c brings a second shader and takes 101.
    // The instanced material also uses Lit but is keyed by material instead, so it takes 102
    // rather than 100.
    EXPECT_EQ(SortOrders(renders, OrderLayer::Scene, EGenOrderWay::SRPBatching), (std::vector<int>{100, 100, 101, 102}));
    ASSERT_EQ(log.Types().size(), 1u) << log.All();
    EXPECT_EQ(log.Types()[0], Engine::LogType::Error);
    EXPECT_NE(log.Lines()[0].find("material: inst should set gpu instance off inorder to set SRPbatch order correct"),
              std::string::npos)
        << log.Lines()[0];
    EXPECT_NE(log.Lines()[0].find("Orvik"), std::string::npos) << log.Lines()[0];
    // The wrongly set material took the dynamic-batching key.
    EXPECT_EQ(SortOrders({MakeRenderer(instanced)}, OrderLayer::Scene, EGenOrderWay::DynamicBatching),
              std::vector<int>{102});
}

TEST_F(RenderSortingTest, GpuInstanceSeparatesMeshFiltersAndFallsBackWhenInstancingIsOff) {
    auto instanced = MakeMaterial("inst", "Lit", true);
    auto plain = MakeMaterial("plain", "Lit");
    TestSupport::LogCapture log;
    auto renders = std::vector<Ref<Renderer>>{
        MakeRenderer(instanced, true), MakeRenderer(instanced, true),    // each its own mesh filter
        MakeRenderer(instanced, false), MakeRenderer(instanced, false),  // none: one shared key
        MakeRenderer(plain, true),
    };
    // Two filters give 100 and 101, the two renderers without a filter share 102, and the material
    // with instancing off falls back to a key of its own, 103.
    EXPECT_EQ(SortOrders(renders, OrderLayer::Actor, EGenOrderWay::GpuInstance), (std::vector<int>{100, 101, 102, 102, 103}));
    ASSERT_EQ(log.Lines().size(), 1u) << log.All();
    EXPECT_NE(log.Lines()[0].find("material: plain should set gpu instance on inorder to set GPUInstance order correct"),
              std::string::npos)
        << log.Lines()[0];
    // Getting 103 again, not 104, shows that the fallback stored its order under the
    // dynamic-batching key.
    EXPECT_EQ(SortOrders({MakeRenderer(plain)}, OrderLayer::Actor, EGenOrderWay::DynamicBatching), std::vector<int>{103});
}

TEST_F(RenderSortingTest, HudBatchingKeysSpritesAndOffsetsTextLabels) {
    auto ui = MakeMaterial("ui", "Sprite");
    auto texture = Engine::Object::Create<Engine::Texture2D>(2, 2);
    auto icon = Engine::Sprite::Create(texture, Engine::Rect(0, 0, 2, 2));
    auto frame = Engine::Sprite::Create(texture, Engine::Rect(0, 0, 1, 1));
    // All these renderers use one material, so a difference in their orders can come only from the
    // sprite.
    auto withSprite = [&](const Ref<Engine::Sprite>& sprite) {
        auto r = MakeRenderer<Engine::SpriteRenderer>(ui);
        r.As<Engine::SpriteRenderer>()->SetSprite(sprite);
        return r;
    };
    // The first key after a reset is a text label: 100 + 1000; the counter moves by one only.
    auto label = MakeRenderer(ui, false, true);
    auto renders = std::vector<Ref<Renderer>>{label, withSprite(icon), withSprite(icon), withSprite(frame),
                                              MakeRenderer<Engine::SpriteRenderer>(ui)};
    // The label takes number 100 and stores 1100, icon takes 101 and repeats it, and frame takes
    // 102. The last renderer has no sprite, finds the label's key and reads back 1100.
    EXPECT_EQ(SortOrders(renders, OrderLayer::HUD, EGenOrderWay::HUDBatching), (std::vector<int>{1100, 101, 101, 102, 1100}));

    // A sprite renderer without a sprite shares the label's key (-3, material): it gets the
    // order stored for that key. A derived sprite renderer is not keyed by its sprite either.
    auto derived = MakeRenderer<DerivedSpriteRenderer>(ui);
    derived.As<Engine::SpriteRenderer>()->SetSprite(icon);
    // Keyed by its sprite it would have received icon's 101.
    EXPECT_EQ(SortOrders({derived}, OrderLayer::HUD, EGenOrderWay::HUDBatching), std::vector<int>{1100});

    // A plain renderer first takes the key without the offset; a label of that key later shares it.
    auto other = MakeMaterial("other", "Sprite");
    // The offset is applied only when a key is first stored. The plain renderer stores 100, and
    // the label then reads that value as it is, so the outcome depends on the order of the list.
    EXPECT_EQ(SortOrders({MakeRenderer(other), MakeRenderer(other, false, true)}, OrderLayer::HUDTop, EGenOrderWay::HUDBatching),
              (std::vector<int>{100, 100}));
}

TEST_F(RenderSortingTest, UnknownWayUsesKeyZero) {
    auto a = MakeMaterial("a", "Lit");
    auto b = MakeMaterial("b", "Unlit");
    // The cast value 7 matches no batching way. The materials and shaders differ, yet both
    // renderers get the same order, because the key no longer depends on either.
    EXPECT_EQ(SortOrders({MakeRenderer(a), MakeRenderer(b)}, OrderLayer::Other, static_cast<EGenOrderWay>(7)),
              (std::vector<int>{100, 100}));
}

TEST_F(RenderSortingTest, LayerChoiceAndRenderersLeftAlone) {
    auto a = MakeMaterial("a", "Lit");
    // Already on a mapped layer: it stays there and numbers in its own layer's table.
    auto onActor = MakeRenderer(a);
    onActor->SetSortingLayerName("Actor");
    // Stores material a as 100 in the Actor table, which the next sort is expected to find.
    EXPECT_EQ(SortOrders({MakeRenderer(a)}, OrderLayer::Actor, EGenOrderWay::DynamicBatching), std::vector<int>{100});
    // The layer argument applies just to the first renderer. If onActor were moved to Scene it
    // would be the second key there and get 101.
    EXPECT_EQ(SortOrders({MakeRenderer(MakeMaterial("b", "Lit")), onActor}, OrderLayer::Scene, EGenOrderWay::DynamicBatching),
              (std::vector<int>{100, 100}));
    EXPECT_EQ(onActor->sortingLayerName(), "Actor");

    // Without a material: on the layer, order 0, nothing stored.
    auto bare = MakeRenderer(Ref<Material>());
    // A value other than 0, so that the check below proves Sort writes the 0 rather than leaving
    // the order as it was.
    bare->SetSortingOrder(55);
    EXPECT_EQ(SortOrders({bare}, OrderLayer::Other, EGenOrderWay::DynamicBatching), std::vector<int>{0});
    EXPECT_EQ(bare->sortingLayerName(), "Other");
    // Still the first number, so the renderer without a material did not advance the counter.
    EXPECT_EQ(SortOrders({MakeRenderer(a)}, OrderLayer::Other, EGenOrderWay::DynamicBatching), std::vector<int>{100});

    // The engine lacks the layer: a renderer not on a mapped layer is untouched.
    SortingLayer::SetLayers({"Scene", "Actor"});
    MakeModule();
    auto untouched = MakeRenderer(a);
    // Any write by Sort would replace this 7.
    untouched->SetSortingOrder(7);
    EXPECT_EQ(SortOrders({untouched}, OrderLayer::Overlay, EGenOrderWay::DynamicBatching), std::vector<int>{7});
    EXPECT_EQ(untouched->sortingLayerID(), 0);
    // A layer the engine lacks is reported as id 0, the same id that the untouched renderer
    // carries.
    EXPECT_EQ(_module->GetLayerIdByOrderLayer(OrderLayer::Overlay), 0);
}

TEST_F(RenderSortingTest, SortingLayerMappingIsByExactName) {
    // A mix of exact names, a wrong case, a digit and a name with no counterpart, so both
    // directions of the mapping have something to reject.
    SortingLayer::SetLayers({"scene", "3", "Actor", "Foreground", "HUD", "Null"});
    MakeModule();
    EXPECT_EQ(_module->GetLayerIdByOrderLayer(OrderLayer::Scene), 0);  // case matters
    EXPECT_EQ(_module->GetLayerIdByOrderLayer(OrderLayer::Other), 0);  // a number is no name
    // An engine layer that no OrderLayer matches gives an empty optional, not some default layer.
    EXPECT_EQ(_module->GetOrderLayerByLayerId(SortingLayer::NameToID("3")), std::nullopt);
    const int actor = SortingLayer::NameToID("Actor");
    EXPECT_EQ(_module->GetLayerIdByOrderLayer(OrderLayer::Actor), actor);
    EXPECT_EQ(_module->GetOrderLayerByLayerId(actor), OrderLayer::Actor);
    EXPECT_EQ(_module->GetLayerValByOrderLayer(OrderLayer::HUD), SortingLayer::GetLayerValueFromID(SortingLayer::NameToID("HUD")));
    EXPECT_EQ(_module->GetLayerValByOrderLayer(OrderLayer::Building), 0);
    // Null is mapped by name like the others when the engine has such a layer. It differs in
    // having no order table.
    EXPECT_EQ(_module->GetLayerIdByOrderLayer(OrderLayer::Null), SortingLayer::NameToID("Null"));
}

TEST_F(RenderSortingTest, NullLayerHasNoTableAndRaisesADefinedError) {
    // With an engine layer called Null the renderer counts as being on a mapped layer, so Sort
    // keeps it there instead of using Scene and reaches the missing table.
    SortingLayer::SetLayers({"Scene", "Null"});
    MakeModule();
    auto a = MakeMaterial("a", "Lit");
    auto onNull = MakeRenderer(a);
    onNull->SetSortingLayerName("Null");
    EXPECT_THROW(_module->Sort({onNull}, OrderLayer::Scene, EGenOrderWay::DynamicBatching), System::IndexOutOfRangeException);
    EXPECT_THROW(_module->GetOrder(OrderLayer::Null, onNull, EGenOrderWay::DynamicBatching), System::IndexOutOfRangeException);
    // A value below the enum's range ends in the same exception, not in an out-of-bounds read.
    EXPECT_THROW(_module->GetOrder(static_cast<OrderLayer>(-1), onNull, EGenOrderWay::DynamicBatching),
                 System::IndexOutOfRangeException);
    EXPECT_THROW(_module->GetParticleOrder(OrderLayer::Null, a, 5), System::IndexOutOfRangeException);
    // Without a material there is nothing to look up: 0, no error.
    auto bare = MakeRenderer(Ref<Material>());
    bare->SetSortingLayerName("Null");
    // The missing material is handled before the table lookup, so the same layer that threw above
    // is harmless here.
    EXPECT_NO_THROW(_module->Sort({bare}, OrderLayer::Scene, EGenOrderWay::DynamicBatching));
    EXPECT_EQ(bare->sortingOrder(), 0);
    EXPECT_EQ(_module->GetParticleOrder(OrderLayer::Null, Ref<Material>(), 5), 0);
}

TEST_F(RenderSortingTest, PreUnloadRestartsEveryLayerUntilTheModuleIsCleared) {
    auto a = MakeMaterial("a", "Lit");
    auto b = MakeMaterial("b", "Lit");
    // Fires the unload event, then runs a player frame and an event-module update, so that the
    // event has been handled before orders are read again.
    auto fireAndUpdate = [&] {
        _events->Fire(nullptr, ModuleRuntime::Scene::PreUnloadSceneEventArgs::Create(Engine::Scene()));
        Engine::Player::Step();
        _events->Update(0.016f, 0.016f, nullptr);
    };
    SortOrders({MakeRenderer(a), MakeRenderer(b)}, OrderLayer::Scene, EGenOrderWay::DynamicBatching);
    SortOrders({MakeRenderer(a), MakeRenderer(b)}, OrderLayer::Particle, EGenOrderWay::DynamicBatching);
    // Particle keys are separate from renderer keys: material a already holds 100 in this layer
    // from the sort, yet its particle key takes the next number, 102.
    EXPECT_EQ(_module->GetParticleOrder(OrderLayer::Particle, a, 9), 102);
    fireAndUpdate();
    // The old keys are forgotten: b, seen before as 101, is now the first key.
    EXPECT_EQ(SortOrders({MakeRenderer(b)}, OrderLayer::Scene, EGenOrderWay::DynamicBatching), std::vector<int>{100});
    // The one event restarted this layer too: the key that had 102 is now the first.
    EXPECT_EQ(_module->GetParticleOrder(OrderLayer::Particle, a, 9), 100);

    _module->Clear();
    fireAndUpdate();
    // After Clear the event no longer reaches the tables. Scene still holds b at 100, so a takes
    // 101, where a reset would have given 100.
    EXPECT_EQ(SortOrders({MakeRenderer(a)}, OrderLayer::Scene, EGenOrderWay::DynamicBatching), std::vector<int>{101});
}

TEST_F(RenderSortingTest, ParticleOrdersShareTheLayerCounter) {
    auto a = MakeMaterial("a", "Lit");
    EXPECT_EQ(_module->GetParticleOrder(OrderLayer::Particle, Ref<Material>(), 1), 0);
    // The last argument is part of the key: 1 takes 100, 2 takes 101, and asking for 1 again
    // returns the stored 100.
    EXPECT_EQ(_module->GetParticleOrder(OrderLayer::Particle, a, 1), 100);
    EXPECT_EQ(_module->GetParticleOrder(OrderLayer::Particle, a, 2), 101);
    EXPECT_EQ(_module->GetParticleOrder(OrderLayer::Particle, a, 1), 100);
    // A renderer with the same material has a key of its own but draws from the same counter,
    // hence 102.
    EXPECT_EQ(SortOrders({MakeRenderer(a)}, OrderLayer::Particle, EGenOrderWay::DynamicBatching), std::vector<int>{102});
    _module->Reset();
    EXPECT_EQ(_module->GetParticleOrder(OrderLayer::Particle, a, 2), 100);
}

TEST(RenderSortingBatchKey, HalvesDoNotSpillIntoEachOther) {
    // The expected key is high * 2^32 plus low read as unsigned. The products are written out
    // instead of shifted, so the table does not repeat the packing it checks.
    constexpr std::int64_t TwoTo32 = 4294967296LL;
    struct Case {
        std::int32_t high, low;
        std::int64_t key;
    };
    // Reading low as unsigned turns -1 into 4294967295 and INT32_MIN into 2147483648, so the low
    // half never borrows from the high one. The INT32_MAX row checks the upper end without
    // overflowing 64 bits.
    const Case cases[] = {
        {0, 0, 0},
        {0, 5, 5},
        {-2, 7, -2 * TwoTo32 + 7},
        {-2, -1, -2 * TwoTo32 + 4294967295LL},  // a negative id stays in the low half
        {-3, -1, -3 * TwoTo32 + 4294967295LL},
        {-1, INT32_MIN, -1 * TwoTo32 + 2147483648LL},
        {INT32_MAX, -1, static_cast<std::int64_t>(INT32_MAX) * TwoTo32 + 4294967295LL},
        {5, 5, 5 * TwoTo32 + 5},
    };
    for (const auto& c : cases) {
        // Names the failing pair in the message, since the cases share one assertion.
        SCOPED_TRACE(std::to_string(c.high) + "," + std::to_string(c.low));
        EXPECT_EQ(RenderSortingModule::BatchKey(c.high, c.low), c.key);
    }
    // Sign extension of the low half would make these two one key.
    EXPECT_NE(RenderSortingModule::BatchKey(-2, -1), RenderSortingModule::BatchKey(-3, -1));
}

} // namespace
