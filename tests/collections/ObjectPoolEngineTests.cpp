// Pools of scene objects cloned from a template: where clones go when taken, parked and
// destroyed, the parked limit, the root's life across Clear, Dispose and a destroyed root,
// and the UI form's transform.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VariableTestSupport.h"
#include "collections/ObjectPool/EngineObjectPool.h"
#include "collections/ObjectPool/UIObjectPool.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/Math.h"
#include "engine/Player.h"
#include "engine/Transform.h"
#include "runtime/Exception.h"

using namespace ModuleRuntime::ObjectPool;
using Engine::GameObject;
using Engine::Ref;
using Engine::Vector3;

namespace {

class PoolItem : public Engine::MonoBehaviour {
public:
    // Declaring the copy constructor suppresses the implicit default one, so both are spelled out.
    PoolItem() = default;
    PoolItem(const PoolItem&) = default;
};

class ObjectPoolEngine : public VariablePoolTests::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        prefab = GameObject::CreateAsset("Item");
        prefab->AddComponent<PoolItem>();
        // A scale other than 1 lets the tests tell the template's scale from the unit scale that
        // the UI pool applies.
        prefab->transform()->SetLocalScale(Vector3(2, 2, 2));
    }
    // Finds a pool's root in the scene by the name the pool builds from its own. The result is an
    // empty reference when there is no such root.
    static Ref<GameObject> Root(const std::string& name) { return GameObject::Find("Object Pool For [" + name + "]"); }
    static void ExpectVector(Vector3 actual, Vector3 expected, const char* where) {
        SCOPED_TRACE(where);
        EXPECT_NEAR(actual.x, expected.x, 1e-3f);
        EXPECT_NEAR(actual.y, expected.y, 1e-3f);
        EXPECT_NEAR(actual.z, expected.z, 1e-3f);
    }
    static Ref<Engine::Transform> ParentOf(const Ref<PoolItem>& item) { return item->transform()->parent(); }

    Ref<GameObject> prefab;
};

TEST_F(ObjectPoolEngine, ConstructionMakesTheRootAndRefusesBadArguments) {
    EngineObjectPool<PoolItem> pool(prefab, "P");
    ASSERT_TRUE(Root("P"));
    EXPECT_EQ(Root("P"), pool.PoolRoot());
    EXPECT_EQ(pool.Prefab(), prefab);

    auto gone = GameObject::CreateAsset("Gone");
    Engine::Object::DestroyImmediate(gone);
    // A reference can be null in two ways: never set, or pointing at an object since destroyed.
    // Both must be refused with the same message.
    for (const Ref<GameObject>& bad : {Ref<GameObject>(), gone}) {
        try {
            EngineObjectPool<PoolItem> refused(bad, "Q");
            FAIL() << "no error";
        } catch (const System::ArgumentNullException& e) {
            EXPECT_EQ(e.ParamName(), "prefab");
            EXPECT_EQ(e.Message(), "Passing a null prefab to Q pool. (Parameter 'prefab')");
        }
    }
    // Only a negative limit is refused; 0 is accepted, as TheParkedLimit relies on.
    EXPECT_THROW(EngineObjectPool<PoolItem>(prefab, "N", -1), System::ArgumentOutOfRangeException);
    EXPECT_FALSE(Root("N"));  // a refused pool leaves nothing in the scene
}

TEST_F(ObjectPoolEngine, TakenParkedAndTakenAgain) {
    EngineObjectPool<PoolItem> pool(prefab, "P");
    Ref<PoolItem> a = pool.Get();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->gameObject()->activeSelf());
    EXPECT_EQ(ParentOf(a), pool.PoolRoot()->transform());
    EXPECT_NE(a->gameObject(), prefab);
    ExpectVector(a->transform()->localScale(), Vector3(2, 2, 2), "a clone keeps the template's scale");

    // The caller moves and scales it; parking puts it back at the template scale, far away.
    prefab->transform()->SetLocalScale(Vector3(3, 3, 3));  // the scale recorded at construction counts
    // Takes the clone out from under the root, so that finding it there after the release proves
    // that parking sets the parent again.
    a->transform()->SetParent(nullptr);
    a->transform()->SetLocalScale(Vector3(7, 7, 7));
    pool.Release(a);
    EXPECT_EQ(pool.CountInactive(), 1);
    EXPECT_FALSE(a->gameObject()->activeSelf());
    EXPECT_EQ(ParentOf(a), pool.PoolRoot()->transform());
    ExpectVector(a->transform()->localScale(), Vector3(2, 2, 2), "parked scale");
    ExpectVector(a->transform()->localPosition(), Vector3(5000, 5000, 0), "parked place");

    // Taken again: switched on, the transform as it was parked.
    Ref<PoolItem> b = pool.Get();
    EXPECT_EQ(b, a);
    EXPECT_TRUE(b->gameObject()->activeSelf());
    ExpectVector(b->transform()->localPosition(), Vector3(5000, 5000, 0), "taken place");
    EXPECT_EQ(pool.CountInactive(), 0);

    // Last in, first out.
    Ref<PoolItem> c = pool.Get();
    // b is parked first and c second, so c comes back first.
    pool.Release(b);
    pool.Release(c);
    EXPECT_EQ(pool.Get(), c);
    EXPECT_EQ(pool.Get(), b);
}

TEST_F(ObjectPoolEngine, TheParkedLimit) {
    struct Case {
        int maxSize;
        int parked;
    };
    // A limit of 0 still parks one clone, the same as a limit of 1. Three clones are released in
    // order, so with a limit of 2 the first two are parked and the third is destroyed.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}}) {
        SCOPED_TRACE(c.maxSize);
        EngineObjectPool<PoolItem> pool(prefab, "L" + std::to_string(c.maxSize), c.maxSize);
        std::vector<Ref<PoolItem>> taken{pool.Get(), pool.Get(), pool.Get()};
        for (auto& item : taken) pool.Release(item);
        EXPECT_EQ(pool.CountInactive(), c.parked);
        // Those beyond the limit are gone at once, without waiting for the frame's end.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<bool>(taken[i]), i < c.parked) << i;
    }
}

TEST_F(ObjectPoolEngine, ReleaseRules) {
    EngineObjectPool<PoolItem> pool(prefab, "P");
    Ref<PoolItem> a = pool.Get();
    pool.Release(a);
    pool.Release(a);  // the second release is ignored
    EXPECT_EQ(pool.CountInactive(), 1);

    // A component from elsewhere is taken like the pool's own.
    auto stranger = GameObject::Create("stranger")->AddComponent<PoolItem>();
    pool.Release(stranger);
    EXPECT_EQ(pool.CountInactive(), 2);
    EXPECT_EQ(ParentOf(stranger), pool.PoolRoot()->transform());

    // The stranger was parked last, so it is the one handed out here. Its object is then destroyed
    // while taken, which gives the loop a dead reference beside the empty one.
    Ref<PoolItem> dead = pool.Get();
    Engine::Object::DestroyImmediate(dead->gameObject());
    for (const Ref<PoolItem>& bad : {Ref<PoolItem>(), dead}) {
        try {
            pool.Release(bad);
            FAIL() << "no error";
        } catch (const System::ArgumentNullException& e) {
            EXPECT_EQ(e.ParamName(), "element");
            EXPECT_EQ(e.Message(), "Trying to release a null element to P pool. (Parameter 'element')");
        }
    }
    Ref<PoolItem> v;
    EXPECT_THROW(pool.Get(v), System::NotImplementedException);
}

TEST_F(ObjectPoolEngine, ADestroyedRootIsLoggedOnceAndThePoolStartsOver) {
    EngineObjectPool<PoolItem> pool(prefab, "P");
    Ref<PoolItem> a = pool.Get(), b = pool.Get();
    pool.Release(a);
    pool.Release(b);
    Ref<GameObject> oldRoot = pool.PoolRoot();
    // Destroy takes effect at the end of the frame, so the step below is needed before the root
    // and the clones parked under it are gone.
    Engine::Object::Destroy(oldRoot);  // as a scene change does
    Engine::Player::Step();
    ASSERT_FALSE(a);
    // Drops what has been logged so far, so that the count below covers only the next Get.
    TakeLog();

    Ref<PoolItem> fresh = pool.Get();
    auto errors = TakeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "pool P cached obj is null, trying to instantiate");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->gameObject()->activeSelf());
    EXPECT_EQ(pool.CountInactive(), 0);
    ASSERT_TRUE(pool.PoolRoot());
    EXPECT_NE(pool.PoolRoot(), oldRoot);
    EXPECT_EQ(ParentOf(fresh), pool.PoolRoot()->transform());
    // The new clone has to survive the end of another frame, and the pool must not log the loss a
    // second time.
    Engine::Player::Step();
    EXPECT_TRUE(fresh);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ObjectPoolEngine, AParkedCloneDestroyedUnderALiveRootRebuildsWithoutTheTakenOnes) {
    EngineObjectPool<PoolItem> pool(prefab, "P");
    Ref<PoolItem> taken = pool.Get(), other = pool.Get(), destroyed = pool.Get();
    pool.Release(other);
    // Released last, so the next Get meets this clone first. Had the other one been on top, the
    // destroyed clone would have gone unnoticed by that call.
    pool.Release(destroyed);
    Engine::Object::DestroyImmediate(destroyed->gameObject());
    Ref<GameObject> oldRoot = pool.PoolRoot();
    TakeLog();

    // Get finds the dead clone, logs one error, gives up the old root and parked clones, and
    // builds a new root for the clone it returns. The old root goes only at the end of the frame,
    // hence the step below.
    Ref<PoolItem> fresh = pool.Get();
    EXPECT_EQ(TakeErrors().size(), 1u);
    EXPECT_FALSE(other);  // the rest of the parked clones end with the old pool
    Engine::Player::Step();
    EXPECT_FALSE(oldRoot);
    EXPECT_TRUE(taken);  // moved out of the old root before it went
    EXPECT_FALSE(taken->transform()->parent());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(ParentOf(fresh), pool.PoolRoot()->transform());
}

TEST_F(ObjectPoolEngine, ClearEndsTheParkedClonesAndTheRootButNotTheTakenOnes) {
    EngineObjectPool<PoolItem> pool(prefab, "P");
    Ref<GameObject> oldRoot = pool.PoolRoot();
    oldRoot->transform()->SetPosition(Vector3(10, 0, 0));
    Ref<PoolItem> parked = pool.Get(), taken = pool.Get();
    // Under a root at (10, 0, 0) this local place is (11, 2, 3) in the world. With the root at the
    // origin the two would be equal, and a detach that kept the local place would pass unnoticed.
    taken->transform()->SetLocalPosition(Vector3(1, 2, 3));
    pool.Release(parked);

    pool.Clear();
    EXPECT_EQ(pool.CountInactive(), 0);
    EXPECT_FALSE(parked);  // at once
    EXPECT_TRUE(oldRoot);  // at the end of the frame
    EXPECT_FALSE(taken->transform()->parent());
    ExpectVector(taken->transform()->position(), Vector3(11, 2, 3), "the taken clone keeps its world place");

    // Taken and parked in the same frame: they get a new root and outlive the old one.
    Ref<PoolItem> next = pool.Get(), again = pool.Get();
    pool.Release(again);
    Engine::Player::Step();
    EXPECT_FALSE(oldRoot);
    EXPECT_TRUE(taken);
    ASSERT_TRUE(next);
    ASSERT_TRUE(again);
    ASSERT_TRUE(pool.PoolRoot());
    // Both roots carry the same name, so the lookup by name is made only after the old one is
    // gone.
    EXPECT_EQ(Root("P"), pool.PoolRoot());
    EXPECT_EQ(ParentOf(next), pool.PoolRoot()->transform());
    EXPECT_EQ(ParentOf(again), pool.PoolRoot()->transform());
    EXPECT_EQ(pool.Get(), again);
}

TEST_F(ObjectPoolEngine, DisposeEndsTheRoot) {
    EngineObjectPool<PoolItem> pool(prefab, "P");
    Ref<PoolItem> parked = pool.Get(), taken = pool.Get();
    pool.Release(parked);
    Ref<GameObject> root = pool.PoolRoot();
    pool.Dispose();
    // The root outlives Dispose until the frame ends. The taken clone remains, and no new root
    // appears in place of the old one.
    Engine::Player::Step();
    EXPECT_FALSE(root);
    EXPECT_FALSE(parked);
    EXPECT_TRUE(taken);
    EXPECT_FALSE(Root("P"));
}

TEST_F(ObjectPoolEngine, ACloneWithoutTheComponentIsRefused) {
    // The template has PoolItem but no Image. Construction accepts it, and the missing component
    // is noticed only when the first clone is made.
    EngineObjectPool<Engine::Image> pool(prefab, "P");
    try {
        pool.Get();
        FAIL() << "no error";
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "pool obj P failed to get Engine.Image component");
    }
}

TEST_F(ObjectPoolEngine, TheUIPoolHandsOutViewsAtUnitScaleAndPlace) {
    UIObjectPool<PoolItem> pool(prefab, "UI");
    Ref<PoolItem> view = pool.Get();
    view->transform()->SetLocalScale(Vector3(4, 4, 4));
    pool.Release(view);
    ExpectVector(view->transform()->localScale(), Vector3(2, 2, 2), "parked at the template's scale");
    // The UI pool resets the transform when a view is taken, not when it is parked. The view was
    // parked at scale 2 and comes out at scale 1 and local place (1, 1, 1), where the plain pool
    // would leave it as parked.
    ASSERT_EQ(pool.Get(), view);
    EXPECT_TRUE(view->gameObject()->activeSelf());
    ExpectVector(view->transform()->localScale(), Vector3(1, 1, 1), "taken scale");
    ExpectVector(view->transform()->localPosition(), Vector3(1, 1, 1), "taken place");
}

} // namespace
