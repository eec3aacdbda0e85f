// Scene-object helpers of EngineExtension over a small engine scene: search, destruction,
// layers, per-axis changes, the ground plane and locators from name pairs.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/MultiThreads/EngineMainThread.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/Player.h"
#include "engine/RectTransform.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "extensions/EngineExtension.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Exception.h"

using namespace ModuleRuntime::Extensions;
using Engine::GameObject;
using Engine::Ref;
using Engine::Transform;
using Engine::Vector2;
using Engine::Vector3;

namespace {

// Each test starts from a reset player. Make names an object and, when a parent is given, hangs it
// below that parent without keeping its world position.
class EngineExtensionTest : public ::testing::Test {
protected:
    void SetUp() override { Engine::Player::ResetForTests(); }
    void TearDown() override { Engine::Player::ResetForTests(); }

    static Ref<GameObject> Make(const std::string& name, const Ref<GameObject>& parent = nullptr) {
        auto go = GameObject::Create(name);
        if (parent != nullptr) go->transform()->SetParent(parent->transform(), false);
        return go;
    }
};

} // namespace

TEST_F(EngineExtensionTest, FindDeepSearchesPreOrderFromTheParentItself) {
    auto root = Make("root");
    auto a = Make("a", root);
    // Pre-order visits root, a, a1 and then this object, before it comes to the other child of the
    // root. A search level by level would find the shallow match first.
    auto deepMatch = Make("x", Make("a1", a));  // in the earlier child's subtree
    auto shallowMatch = Make("x", root);        // a later child of the root
    Make("x", shallowMatch);
    a->SetActive(false);  // inactive ones are searched too

    EXPECT_EQ(EngineExtension::FindDeep(root->transform(), "root"), root->transform());
    EXPECT_EQ(EngineExtension::FindDeep(root->transform(), "x"), deepMatch->transform());
    // The starting object is tested before its children, so it wins over the child of the same
    // name below it.
    EXPECT_EQ(EngineExtension::FindDeep(shallowMatch->transform(), "x"), shallowMatch->transform());
    EXPECT_EQ(EngineExtension::FindDeep(root->transform(), "missing"), nullptr);
    EXPECT_EQ(EngineExtension::FindDeep(root->transform(), "X"), nullptr);  // exact text
    EXPECT_THROW(EngineExtension::FindDeep(nullptr, "x"), System::NullReferenceException);
}

TEST_F(EngineExtensionTest, FindDeepWalksAVeryDeepChainWithoutRecursion) {
    auto top = Make("n0");
    auto at = top;
    // Builds a single chain of 20000 objects. A search that called itself once per level could run
    // out of stack on it.
    for (int i = 1; i < 20000; ++i) at = Make("n" + std::to_string(i), at);
    EXPECT_EQ(EngineExtension::FindDeep(top->transform(), "n19999"), at->transform());
}

TEST_F(EngineExtensionTest, DestroyAllChildrenDefersAndTheImmediateFormDoesNot) {
    auto parent = Make("parent");
    for (auto name : {"a", "b", "c"}) Make(name, parent);
    EngineExtension::DestroyAllChildren(parent);
    // The children are only marked for destruction, so they still count as children until the
    // frame has been run.
    EXPECT_EQ(parent->transform()->childCount(), 3);
    Engine::Player::Step();
    EXPECT_EQ(parent->transform()->childCount(), 0);

    auto rect = Make("rect");
    auto rt = rect->AddComponent<Engine::RectTransform>();
    for (auto name : {"a", "b", "c"}) Make(name, rect);
    // The call is given a component instead of the game object, and the children are gone without
    // a Step. With three of them, a forward walk by index over the shrinking child list would miss
    // b: it would take a, then c, and stop.
    EngineExtension::DestroyAllChildrenImmediate(rt);
    EXPECT_EQ(rt->childCount(), 0);
}

TEST_F(EngineExtensionTest, DestroySelfIsDeferredAndIgnoresNull) {
    auto go = Make("go");
    EngineExtension::DestroySelf(go);
    // A Ref equals null once its object has been destroyed. The same variable therefore changes
    // its answer after the Step without being assigned.
    EXPECT_NE(go, nullptr);
    Engine::Player::Step();
    EXPECT_EQ(go, nullptr);
    EngineExtension::DestroySelf(go);  // destroyed: nothing
    EngineExtension::DestroySelf(Ref<GameObject>());
}

TEST_F(EngineExtensionTest, GetOrAddComponentByRunTimeType) {
    auto go = Make("go");
    auto image = Engine::ComponentType::Of<Engine::Image>();
    auto added = EngineExtension::GetOrAddComponent(go, image);
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added.As<Engine::Image>(), nullptr);
    // The second call must find the component already there; the count of 1 below confirms that no
    // second image was added.
    EXPECT_EQ(EngineExtension::GetOrAddComponent(go, image), added);
    // A base type finds the derived component.
    EXPECT_EQ(EngineExtension::GetOrAddComponent(go, Engine::ComponentType::Of<Engine::Graphic>()), added);
    EXPECT_EQ(go->GetComponents<Engine::Image>().size(), 1u);
    // An abstract type that is absent cannot be added.
    auto bare = Make("bare");
    EXPECT_THROW(EngineExtension::GetOrAddComponent(bare, Engine::ComponentType::Of<Engine::Graphic>()),
                 System::ArgumentException);
}

TEST_F(EngineExtensionTest, InSceneTellsSceneObjectsFromTemplates) {
    EXPECT_TRUE(EngineExtension::InScene(Make("go")));
    // An asset object is alive and not null but belongs to no scene, so a null test alone could
    // not tell it from a scene object.
    EXPECT_FALSE(EngineExtension::InScene(GameObject::CreateAsset("template")));
    EXPECT_FALSE(EngineExtension::InScene(nullptr));
}

TEST_F(EngineExtensionTest, SetLayerRecursivelyReachesInactiveDescendants) {
    auto root = Make("root");
    auto child = Make("child", root);
    auto grandchild = Make("grandchild", child);
    child->SetActive(false);
    EngineExtension::SetLayerRecursively(root, 5);
    for (const auto& go : {root, child, grandchild}) EXPECT_EQ(go->layer(), 5);
    // Layers run from 0 to 31, so 32 is the first value to be refused.
    EXPECT_THROW(EngineExtension::SetLayerRecursively(root, 32), System::ArgumentException);
    EngineExtension::SetLayerRecursively(root, 0);  // the shared list was emptied after the throw
    EXPECT_EQ(grandchild->layer(), 0);
}

TEST_F(EngineExtensionTest, GroundPlaneConversions) {
    // The plane uses x and z: (1, 2, 3) becomes (1, 3), and going back gives (1, 0, 3) because the
    // height was dropped.
    Vector3 v = EngineExtension::ToVector3(EngineExtension::ToVector2(Vector3(1, 2, 3)));
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 3.0f);
    // The second argument supplies the height, so (4, 5) with 6 becomes (4, 6, 5).
    Vector3 h = EngineExtension::ToVector3(Vector2(4, 5), 6);
    EXPECT_EQ(h.x, 4.0f);
    EXPECT_EQ(h.y, 6.0f);
    EXPECT_EQ(h.z, 5.0f);
}

TEST_F(EngineExtensionTest, PerAxisChangesTouchOneComponent) {
    auto parent = Make("parent");
    // The shifted parent makes world and local positions differ along x. Setting world x to 15
    // must leave local x at 15 - 10 = 5.
    parent->transform()->SetPosition(Vector3(10, 0, 0));
    auto t = Make("child", parent)->transform();
    t->SetLocalPosition(Vector3(1, 2, 3));
    t->SetLocalScale(Vector3(1, 1, 1));

    using Setter = void (*)(const Ref<Transform>&, float);
    // The rows build on one another: each starts from the position and scale the row before it
    // left behind. Moving or removing a row changes what the later ones must expect.
    struct Case {
        const char* name;
        Setter change;
        float value;
        Vector3 localPosition, localScale;
    } cases[] = {
        {"SetPositionX", &EngineExtension::SetPositionX, 15, {5, 2, 3}, {1, 1, 1}},
        {"AddPositionY", &EngineExtension::AddPositionY, 1, {5, 3, 3}, {1, 1, 1}},
        {"SetPositionZ", &EngineExtension::SetPositionZ, -1, {5, 3, -1}, {1, 1, 1}},
        {"AddPositionX", &EngineExtension::AddPositionX, 1, {6, 3, -1}, {1, 1, 1}},
        {"SetPositionY", &EngineExtension::SetPositionY, 0, {6, 0, -1}, {1, 1, 1}},
        {"AddPositionZ", &EngineExtension::AddPositionZ, 2, {6, 0, 1}, {1, 1, 1}},
        {"SetLocalPositionX", &EngineExtension::SetLocalPositionX, 0, {0, 0, 1}, {1, 1, 1}},
        {"SetLocalPositionY", &EngineExtension::SetLocalPositionY, 7, {0, 7, 1}, {1, 1, 1}},
        {"SetLocalPositionZ", &EngineExtension::SetLocalPositionZ, 8, {0, 7, 8}, {1, 1, 1}},
        {"AddLocalPositionX", &EngineExtension::AddLocalPositionX, 1, {1, 7, 8}, {1, 1, 1}},
        {"AddLocalPositionY", &EngineExtension::AddLocalPositionY, 1, {1, 8, 8}, {1, 1, 1}},
        {"AddLocalPositionZ", &EngineExtension::AddLocalPositionZ, 1, {1, 8, 9}, {1, 1, 1}},
        {"SetLocalScaleX", &EngineExtension::SetLocalScaleX, 2, {1, 8, 9}, {2, 1, 1}},
        {"SetLocalScaleY", &EngineExtension::SetLocalScaleY, 3, {1, 8, 9}, {2, 3, 1}},
        {"SetLocalScaleZ", &EngineExtension::SetLocalScaleZ, 4, {1, 8, 9}, {2, 3, 4}},
        {"AddLocalScaleX", &EngineExtension::AddLocalScaleX, 1, {1, 8, 9}, {3, 3, 4}},
        {"AddLocalScaleY", &EngineExtension::AddLocalScaleY, -1, {1, 8, 9}, {3, 2, 4}},
        {"AddLocalScaleZ", &EngineExtension::AddLocalScaleZ, 0.5f, {1, 8, 9}, {3, 2, 4.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(t, c.value);
        // Both vectors are compared after each change, so a position setter that touched the
        // scale, or the other way round, would show up too.
        EXPECT_EQ(t->localPosition(), c.localPosition) << t->localPosition().ToString();
        EXPECT_EQ(t->localScale(), c.localScale) << t->localScale().ToString();
    }
}

TEST_F(EngineExtensionTest, LookAt2DFacesAcrossTheGroundAndHoldsStillWhenRightAboveOrBelow) {
    auto t = Make("t")->transform();
    t->SetPosition(Vector3(1, 5, 1));
    // The second coordinate of the point is z. From (1, 5, 1) the target lies 2 along +z, and the
    // height of 5 must not tilt the object.
    EngineExtension::LookAt2D(t, Vector2(1, 3));  // straight along +z
    EXPECT_EQ(t->forward(), Vector3(0, 0, 1));
    EngineExtension::LookAt2D(t, Vector2(4, 1));  // along +x
    EXPECT_EQ(t->forward(), Vector3(1, 0, 0));
    auto turned = t->rotation();
    // These points are less than 0.00001 away from the object's own x and z, too little to give a
    // direction. The rotation must stay exactly as it was and not jump to some default.
    for (Vector2 p : {Vector2(1, 1), Vector2(1.000005f, 1), Vector2(1, 1.000009f)}) {
        EngineExtension::LookAt2D(t, p);
        EXPECT_EQ(t->rotation(), turned) << p.ToString("F6");
    }
}

TEST_F(EngineExtensionTest, ToResourceLocatorsIsLazyAndWalksAfreshEachTime) {
    std::vector<std::pair<std::string, std::string>> defines{{"k1", "a1"}, {"k2", "a2"}};
    auto locators = EngineExtension::ToResourceLocators(defines);
    // Adding is harmless here because no walk has started; a vector that grows may move its
    // elements and invalidate iterators. The vector also has to outlive the sequence that refers
    // to it.
    defines.emplace_back("k3", "a3");  // held by reference: seen by the walk
    std::vector<std::string> seen;
    for (const auto& locator : locators) seen.push_back(*locator->ResourceKey() + "=" + *locator->ResourceAddress());
    EXPECT_EQ(seen, (std::vector<std::string>{"k1=a1", "k2=a2", "k3=a3"}));

    // The two enumerators share no position: after two steps the first is at k2 while the other is
    // still at k1.
    auto e1 = locators.GetEnumerator();
    auto e2 = locators.GetEnumerator();
    ASSERT_TRUE(e1.MoveNext());
    ASSERT_TRUE(e1.MoveNext());
    ASSERT_TRUE(e2.MoveNext());
    EXPECT_EQ(*e1.Current()->ResourceKey(), "k2");
    EXPECT_EQ(*e2.Current()->ResourceKey(), "k1");
    EXPECT_THROW(e1.Reset(), System::NotSupportedException);
    // Disposing ends the walk early: k3 has not been reached, yet the next step answers false.
    e1.Dispose();
    EXPECT_FALSE(e1.MoveNext());
    // Each step makes a new locator.
    auto e3 = locators.GetEnumerator();
    ASSERT_TRUE(e3.MoveNext());
    // Both enumerators stand on the k1 pair but answer different objects, so locators have to be
    // compared by key and address, not by pointer.
    EXPECT_NE(e3.Current(), e2.Current());
}

TEST_F(EngineExtensionTest, ToResourceLocatorsTakesDictionariesAndNullTexts) {
    System::Collections::Generic::Dictionary<std::string, std::string> dictionary;
    dictionary.Add("key", "address");
    std::vector<std::string> keys;
    for (const auto& l : EngineExtension::ToResourceLocators(dictionary)) keys.push_back(*l->ResourceKey());
    EXPECT_EQ(keys, std::vector<std::string>{"key"});

    // Both texts are null, and they must come out as null instead of as empty strings.
    std::map<std::optional<std::string>, std::optional<std::string>> nulls{{std::nullopt, std::nullopt}};
    // The map is handed over as an rvalue, so it must not be read through its old name afterwards;
    // the walk goes through the returned sequence.
    auto owned = EngineExtension::ToResourceLocators(std::move(nulls));
    auto e = owned.GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current()->ResourceKey(), std::nullopt);
    EXPECT_EQ(e.Current()->ResourceAddress(), std::nullopt);
    EXPECT_FALSE(e.MoveNext());
}

namespace {

// Makes time predictable for the delay tests: each frame lasts 0.1 s. The main-thread instance is
// created after the resets, and one frame is run with it before the test counts its own. Teardown
// resets the main thread before the player, the reverse of the setup.
class DestroyWithDelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        ModuleRuntime::MultiThreads::EngineMainThread::ResetForTests();
        Engine::Player::SetDeterministic(0.1);
        ModuleRuntime::MultiThreads::EngineMainThread::Instance();
        Engine::Player::Step();
    }
    void TearDown() override {
        ModuleRuntime::MultiThreads::EngineMainThread::ResetForTests();
        Engine::Player::ResetForTests();
    }
};

TEST_F(DestroyWithDelayTest, GoesInTheFrameThatReachesTheDelay) {
    auto go = GameObject::Create("late");
    // The last argument chooses whether the object is switched off while it waits. Either way it
    // still exists until the delay has passed.
    EngineExtension::DestroySelfWithDelay(go, 1.0f, true);
    EXPECT_FALSE(go->activeSelf());  // at once
    // The routine starts at the next frame; from there 1 s of scaled time is ten frames.
    Engine::Player::Step();
    // Measured after the frame in which the routine starts, so that starting frame is not counted
    // as part of the delay.
    double started = Engine::Time::time();
    // The bound lies between two frames to keep rounding of the summed time from mattering. The
    // last pass begins at 0.8 s and steps to 0.9 s, where the object must still be there.
    while (Engine::Time::time() - started < 0.85) {
        Engine::Player::Step();
        ASSERT_NE(go, nullptr) << "gone at " << Engine::Time::time() - started << " s";
    }
    // Allows the frames at 1.0, 1.1 and 1.2 s, but the check on the elapsed time accepts only the
    // first two of them.
    for (int i = 0; i < 3 && go != nullptr; ++i) Engine::Player::Step();
    EXPECT_EQ(go, nullptr);
    EXPECT_NEAR(Engine::Time::time() - started, 1.0, 0.15);

    auto kept = GameObject::Create("kept");
    // No frame is run after this call, so the check below sees just the immediate effect of
    // passing false.
    EngineExtension::DestroySelfWithDelay(kept, 0.5f, false);
    EXPECT_TRUE(kept->activeSelf());
}

TEST_F(DestroyWithDelayTest, NeverAtTimeScaleZeroAndNothingLeftWhenDestroyedMeanwhile) {
    auto frozen = GameObject::Create("frozen");
    // The delay counts scaled time, which stands still at scale 0. The 30 frames would otherwise
    // be 3 s, far beyond the 0.2 s delay.
    Engine::Time::SetTimeScale(0.0f);
    EngineExtension::DestroySelfWithDelay(frozen, 0.2f, false);
    Engine::Player::RunFrames(30);
    EXPECT_NE(frozen, nullptr);
    Engine::Time::SetTimeScale(1.0f);
    // Back at scale 1, five frames bring 0.5 s, enough for the delay of 0.2 s with frames to
    // spare.
    Engine::Player::RunFrames(5);
    EXPECT_EQ(frozen, nullptr);

    auto gone = GameObject::Create("gone");
    EngineExtension::DestroySelfWithDelay(gone, 0.2f, true);
    // Destroyed before any frame has run, so the waiting routine meets an object that is already
    // gone when its time comes.
    Engine::Object::DestroyImmediate(Ref<Engine::Object>(gone));
    Engine::Player::RunFrames(5);  // the routine finds nothing to destroy
    EXPECT_EQ(gone, nullptr);
}

} // namespace
