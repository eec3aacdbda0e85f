// Scene-object helpers of GameObjectEx, GameCompontEx, TransformEx and RectTransformEx.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/HideFlags.h"
#include "engine/Player.h"
#include "engine/RectTransform.h"
#include "engine/Transform.h"
#include "extensions/GameCompontEx.h"
#include "extensions/GameObjectEx.h"
#include "extensions/RectTransformEx.h"
#include "extensions/TransformEx.h"

using namespace ModuleRuntime::Extensions;
using Engine::GameObject;
using Engine::Ref;
using Engine::Transform;
using Engine::Vector2;
using Engine::Vector3;

namespace {

// Counts how often the engine is asked to activate or deactivate it.
class ActivationProbe : public Engine::MonoBehaviour {
public:
    // Raised by OnEnable, which also runs when the probe is added to an active object. Counts
    // therefore start at 1, not 0.
    int enables = 0;
    int disables = 0;

protected:
    void OnEnable() override { ++enables; }
    void OnDisable() override { ++disables; }
};

// Scene objects live in engine-wide state, so the player is reset on both sides of a test to keep
// one test's objects away from the next.
class GameObjectExTest : public ::testing::Test {
protected:
    void SetUp() override { Engine::Player::ResetForTests(); }
    void TearDown() override { Engine::Player::ResetForTests(); }

    // Creates an object, as a root when no parent is given. Passing false to SetParent keeps the
    // child's local values instead of its world place, so a new child starts out at its parent's
    // position.
    static Ref<GameObject> Make(const std::string& name, const Ref<GameObject>& parent = nullptr) {
        auto go = GameObject::Create(name);
        if (parent != nullptr) go->transform()->SetParent(parent->transform(), false);
        return go;
    }
    // Names in sibling order, which lets a test compare both the membership and the order of the
    // children at once.
    static std::vector<std::string> ChildNames(const Ref<Transform>& t) {
        std::vector<std::string> names;
        for (int i = 0; i < t->childCount(); ++i) names.push_back(t->GetChild(i)->name());
        return names;
    }
};

} // namespace

// The children have to keep their sibling order and follow those already under the target. Each
// move shrinks the source's child list, so a loop that simply counted upwards would skip children;
// the empty source and the full name list would both show it.
TEST_F(GameObjectExTest, TransformChildrenToKeepsOrderAndWorldPlaces) {
    auto from = Make("from");
    from->transform()->SetPosition(Vector3(5, 0, 0));
    for (auto name : {"a", "b", "c"}) Make(name, from)->transform()->SetLocalPosition(Vector3(1, 0, 0));
    auto to = Make("to");
    Make("existing", to);
    GameObjectEx::TransformChildrenTo(from->transform(), to->transform());
    EXPECT_EQ(from->transform()->childCount(), 0);
    EXPECT_EQ(ChildNames(to->transform()), (std::vector<std::string>{"existing", "a", "b", "c"}));
    // Index 1 is "a", behind "existing". Its world place was 5 + 1 = 6 on x, and it stays there
    // although the new parent is at the origin.
    EXPECT_EQ(to->transform()->GetChild(1)->position(), Vector3(6, 0, 0));
}

TEST_F(GameObjectExTest, FullyStretchRectAndResetTransform) {
    auto canvas = Make("canvas");
    canvas->AddComponent<Engine::RectTransform>()->SetSizeDelta(Vector2(200, 100));
    auto panel = Make("panel", canvas);
    auto rt = panel->AddComponent<Engine::RectTransform>();
    // An off-centre pivot and a shifted position are set first, so that the values checked below
    // can only come from the call.
    rt->SetPivot(Vector2(0, 1));
    rt->SetAnchoredPosition(Vector2(30, 40));
    GameObjectEx::FullyStretchRect(rt);
    EXPECT_EQ(rt->pivot(), Vector2(0.5f, 0.5f));
    EXPECT_EQ(rt->anchorMin(), Vector2(0, 0));
    EXPECT_EQ(rt->anchorMax(), Vector2(1, 1));
    EXPECT_EQ(rt->offsetMin(), Vector2(0, 0));
    EXPECT_EQ(rt->offsetMax(), Vector2(0, 0));
    // With the anchors at the parent's corners and zero offsets, the panel takes on the canvas's
    // size of 200 by 100.
    EXPECT_EQ(rt->rect().size(), Vector2(200, 100));

    auto parent = Make("parent");
    parent->transform()->SetPosition(Vector3(3, 3, 3));
    auto t = Make("t")->transform();
    t->SetPosition(Vector3(9, 9, 9));
    t->SetLocalScale(Vector3(2, 2, 2));
    t->SetLocalEulerAngles(Vector3(0, 90, 0));
    // Resets the local values under the new parent, so the old world position (9, 9, 9) is lost:
    // local zero puts the object at the parent's (3, 3, 3).
    GameObjectEx::ResetTransform(t, parent->transform());
    EXPECT_EQ(t->parent(), parent->transform());
    EXPECT_EQ(t->localPosition(), Vector3::zero());
    EXPECT_EQ(t->position(), Vector3(3, 3, 3));
    EXPECT_EQ(t->localScale(), Vector3::one());
    EXPECT_EQ(t->localRotation(), Engine::Quaternion::identity());
    // A null parent is valid and makes the object a root.
    GameObjectEx::ResetTransform(t, nullptr);
    EXPECT_EQ(t->parent(), nullptr);
}

TEST_F(GameObjectExTest, ComponentLookUps) {
    auto go = Make("go");
    EXPECT_FALSE(GameObjectEx::HasComponent<Engine::Image>(go));
    EXPECT_FALSE(GameObjectEx::HasComponent(go, Engine::ComponentType::Of<Engine::Image>()));
    auto image = GameObjectEx::GetOrAddComponent<Engine::Image>(go);
    // A second request returns the component already there. The overload taking a run-time type
    // and the forms that start from a component have to agree with it.
    EXPECT_EQ(GameObjectEx::GetOrAddComponent<Engine::Image>(go), image);
    EXPECT_EQ(GameObjectEx::GetOrAddComponent(go, Engine::ComponentType::Of<Engine::Image>()), image);
    // The object holds an Image, and asking for its base type Graphic finds it.
    EXPECT_TRUE(GameObjectEx::HasComponent<Engine::Graphic>(go));
    EXPECT_TRUE(GameCompontEx::HasComponent<Engine::Image>(go->transform()));
    EXPECT_TRUE(GameCompontEx::HasComponent(go->transform(), Engine::ComponentType::Of<Engine::Image>()));
    EXPECT_EQ(GameCompontEx::GetOrAddComponent<Engine::Image>(go->transform()), image);
    // Four get-or-add calls were made by now, through both classes and both ways of naming the
    // type, and one Image is all they left.
    EXPECT_EQ(go->GetComponents<Engine::Image>().size(), 1u);
}

// The search climbs from the object itself and takes the first match, whether or not that object
// is active.
TEST_F(GameObjectExTest, GetComponentInParentHardFindsTheNearestActiveOrNot) {
    auto root = Make("root");
    auto rootImage = root->AddComponent<Engine::Image>();
    auto middle = Make("middle", root);
    auto middleImage = middle->AddComponent<Engine::Image>();
    auto leaf = Make("leaf", middle);
    // This also makes `leaf` inactive in the hierarchy, so both the start and the nearest match
    // are inactive for the first look-up.
    middle->SetActive(false);
    EXPECT_EQ(GameObjectEx::GetComponentInParentHard<Engine::Image>(leaf), middleImage);
    // The root has no parent, so the match shows that the starting object is itself included. When
    // nothing up the chain matches, the result is null.
    EXPECT_EQ(GameObjectEx::GetComponentInParentHard<Engine::Image>(root), rootImage);
    EXPECT_EQ(GameCompontEx::GetComponentInParentHard<Engine::Image>(leaf->transform()), middleImage);
    EXPECT_EQ(GameObjectEx::GetComponentInParentHard<Engine::Text>(leaf), nullptr);
}

// DontSave is put only on a component the call creates. One that already exists is returned with
// its flags untouched, so an object that was meant to be saved does not drop out of saving.
TEST_F(GameObjectExTest, GetOrAddComponentDontSaveMarksOnlyWhatItAdds) {
    auto go = Make("go");
    auto added = GameCompontEx::GetOrAddComponentDontSave<Engine::Image>(go->transform());
    EXPECT_EQ(added->hideFlags(), Engine::HideFlags::DontSave);
    auto other = Make("other");
    auto existing = other->AddComponent<Engine::Image>();
    existing->SetHideFlags(Engine::HideFlags::HideInInspector);
    EXPECT_EQ(GameCompontEx::GetOrAddComponentDontSave<Engine::Image>(other->transform()), existing);
    EXPECT_EQ(existing->hideFlags(), Engine::HideFlags::HideInInspector);
}

// Visibility is switched through the scale, and the earlier scale is not remembered: after hiding
// and showing, (3, 4, 5) has become (1, 1, 1).
TEST_F(GameObjectExTest, SetVisitableSetsFixedScales) {
    auto go = Make("go");
    go->transform()->SetLocalScale(Vector3(3, 4, 5));
    GameObjectEx::SetVisitable(go, false);
    EXPECT_EQ(go->transform()->localScale(), Vector3::zero());
    GameObjectEx::SetVisitable(go, true);
    EXPECT_EQ(go->transform()->localScale(), Vector3::one());
}

// Names are joined from the root down. A null object gives an empty path, while an ancestor
// without a name still adds its separator, so the path then starts with a backslash.
TEST_F(GameObjectExTest, GetFullPathNameJoinsWithBackslashes) {
    auto c = Make("C", Make("B", Make("A")));
    EXPECT_EQ(GameObjectEx::GetFullPathName(c), "A\\B\\C");
    EXPECT_EQ(GameObjectEx::GetFullPathName(Make("root")), "root");
    EXPECT_EQ(GameObjectEx::GetFullPathName(nullptr), "");
    auto unnamed = Make("leaf", Make(""));
    EXPECT_EQ(GameObjectEx::GetFullPathName(unnamed), "\\leaf");
}

// Repeating the current state must cause no activation callbacks; the probe counts those that do
// arrive.
TEST_F(GameObjectExTest, TrySetActiveAsksTheEngineOnlyForAChange) {
    auto go = Make("go");
    auto probe = go->AddComponent<ActivationProbe>();
    GameObjectEx::TrySetActive(go, true);
    EXPECT_EQ(probe->enables, 1);  // only the OnEnable of being added
    GameObjectEx::TrySetActive(go, false);
    GameObjectEx::TrySetActive(go, false);
    EXPECT_EQ(probe->disables, 1);
    GameObjectEx::TrySetActive(go, true);
    EXPECT_EQ(probe->enables, 2);
}

// The order is depth first with parents before children, so a1 comes ahead of b. Inactive objects
// are included: `a` is switched off, yet it and its child are listed.
TEST_F(GameObjectExTest, TransformExCollectsTheWholeHierarchyInEngineOrder) {
    auto root = Make("root");
    auto a = Make("a", root);
    auto a1 = Make("a1", a);
    auto b = Make("b", root);
    a->SetActive(false);
    auto all = TransformEx::GetAllTransform(root->transform());
    ASSERT_EQ(all->Count(), 4);
    EXPECT_EQ((*all)[0], root->transform());
    EXPECT_EQ((*all)[1], a->transform());
    EXPECT_EQ((*all)[2], a1->transform());
    EXPECT_EQ((*all)[3], b->transform());

    auto a1Image = a1->AddComponent<Engine::Image>();
    auto bImage = b->AddComponent<Engine::Image>();
    auto list = std::make_shared<TransformEx::RefList<Engine::Image>>();
    // A null placeholder goes in first, so that a helper that cleared the list or made a new one
    // would be noticed.
    list->Add(Ref<Engine::Image>());
    auto same = TransformEx::GetAllComponent<Engine::Image>(root->transform(), list);
    EXPECT_EQ(same, list);  // appended after what it held
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ((*list)[1], a1Image);
    EXPECT_EQ((*list)[2], bImage);
}

// The corner look-up returns a reference to one shared buffer, so a result is good only until the
// next look-up. Callers who need the corners of two rectangles have to copy the first set.
TEST_F(GameObjectExTest, RectTransformExSharesOneBuffer) {
    auto first = Make("first")->AddComponent<Engine::RectTransform>();
    first->SetSizeDelta(Vector2(10, 20));
    auto second = Make("second")->AddComponent<Engine::RectTransform>();
    second->SetSizeDelta(Vector2(4, 2));
    second->SetAnchoredPosition(Vector2(100, 0));
    auto& a = RectTransformEx::GetWorldCorners(first);
    // Size 10 by 20 centred on the origin puts the lower left corner at (-5, -10).
    EXPECT_EQ(a[0], Vector3(-5, -10, 0));
    auto& b = RectTransformEx::GetWorldCorners(second);
    EXPECT_EQ(&a, &b);
    // Read through the first reference on purpose. Size 4 by 2 around (100, 0) spans 98 to 102 and
    // -1 to 1; the corners run from lower left to upper left, upper right and lower right.
    EXPECT_EQ(a[0], Vector3(98, -1, 0));  // the second's corners now
    EXPECT_EQ(a[1], Vector3(98, 1, 0));
    EXPECT_EQ(a[2], Vector3(102, 1, 0));
    EXPECT_EQ(a[3], Vector3(102, -1, 0));
    EXPECT_EQ(RectTransformEx::GetWorldCenter(second), Vector3(100, 0, 0));
    EXPECT_EQ(RectTransformEx::GetWorldCenterX(first), 0.0f);
    EXPECT_EQ(RectTransformEx::GetWorldCenterY(second), 0.0f);
    EXPECT_EQ(RectTransformEx::GetWorldCenterZ(second), 0.0f);
    EXPECT_EQ(&RectTransformEx::Corners(), &a);
}
