// Transforms, the hierarchy, finding by name and path, and RectTransform arithmetic.

#include "EngineTestSupport.h"
#include "engine/RectTransform.h"

using namespace Engine;
using namespace EngineTests;

namespace {

// Gives each test a fresh three-level chain, deep enough to tell a direct child from a deeper
// descendant.
class HierarchyTest : public EngineTest {
protected:
    // Root/Mid/Leaf
    void SetUp() override {
        EngineTest::SetUp();
        root = GameObject::Create("Root");
        mid = GameObject::Create("Mid");
        leaf = GameObject::Create("Leaf");
        mid->transform()->SetParent(root->transform());
        leaf->transform()->SetParent(mid->transform());
    }
    Ref<GameObject> root, mid, leaf;
};

TEST_F(HierarchyTest, ParentCycleIsRefusedAndNothingChanges) {
    // Leaf is a grandchild of Root, so this would close a loop. The check has to come before any
    // link is altered, because the expectations below want the old hierarchy intact.
    EXPECT_THROW(root->transform()->SetParent(leaf->transform()), System::InvalidOperationException);
    // An object as its own parent is the shortest cycle and is refused the same way.
    EXPECT_THROW(mid->transform()->SetParent(mid->transform()), System::InvalidOperationException);
    EXPECT_FALSE(root->transform()->parent());
    EXPECT_TRUE(mid->transform()->parent() == root->transform());
    EXPECT_EQ(root->transform()->childCount(), 1);
    EXPECT_TRUE(leaf->transform()->root() == root->transform());
    EXPECT_TRUE(leaf->transform()->IsChildOf(root->transform()));
}

TEST_F(HierarchyTest, WorldPlaceFollowsParentsAndSetParentKeepsWhatIsAsked) {
    Transform& r = *root->transform();
    r.SetPosition({1, 0, 0});
    r.SetRotation(Quaternion::Euler(0, 90, 0));
    r.SetLocalScale({2, 2, 2});
    auto loose = GameObject::Create("Loose");
    loose->transform()->SetLocalPosition({1, 0, 0});

    // Cloned before loose gets a parent, so both start from the same local position and differ
    // only in the flag passed to SetParent.
    auto keepLocal = Object::Instantiate(loose);
    keepLocal->transform()->SetParent(root->transform(), false);
    EXPECT_EQ(keepLocal->transform()->localPosition(), Vector3(1, 0, 0));
    // Local (1, 0, 0) is scaled to (2, 0, 0), turned 90 degrees about y to (0, 0, -2), then moved
    // by (1, 0, 0).
    EXPECT_EQ(keepLocal->transform()->position(), Vector3(1, 0, -2));  // scaled, turned, moved

    loose->transform()->SetParent(root->transform(), true);
    EXPECT_EQ(loose->transform()->position(), Vector3(1, 0, 0));
    // Its world position happens to equal Root's own, so the local position that preserves it is
    // zero.
    EXPECT_EQ(loose->transform()->localPosition(), Vector3(0, 0, 0));
    // Scale and rotation are preserved in world terms too, although the parent doubles sizes and
    // is turned by 90 degrees.
    EXPECT_EQ(loose->transform()->lossyScale(), Vector3(1, 1, 1));
    EXPECT_TRUE(loose->transform()->rotation() == Quaternion::identity());
    EXPECT_EQ(r.InverseTransformPoint(r.TransformPoint({3, 4, 5})), Vector3(3, 4, 5));
}

TEST_F(HierarchyTest, SiblingOrderCanBeChanged) {
    auto a = GameObject::Create("A");
    auto b = GameObject::Create("B");
    a->transform()->SetParent(root->transform());
    b->transform()->SetParent(root->transform());
    // Joins the child names in sibling order, with a space after each one, including the last.
    auto names = [&] {
        std::string out;
        for (int i = 0; i < root->transform()->childCount(); ++i) out += root->transform()->GetChild(i)->name() + " ";
        return out;
    };
    EXPECT_EQ(names(), "Mid A B ");
    b->transform()->SetAsFirstSibling();
    EXPECT_EQ(names(), "B Mid A ");
    b->transform()->SetSiblingIndex(1);
    // The index is the final position: with B taken out the list is Mid A, and B goes back in at
    // 1.
    EXPECT_EQ(names(), "Mid B A ");
    mid->transform()->SetAsLastSibling();
    EXPECT_EQ(names(), "B A Mid ");
    EXPECT_EQ(mid->transform()->GetSiblingIndex(), 2);
    // Three children give valid indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_THROW(root->transform()->GetChild(3), System::ArgumentOutOfRangeException);
}

// A leading slash ties the path to a scene root, so "/Mid/Leaf" fails while "Mid/Leaf" may start
// at any depth. Every step has to be a direct child, which is why "Root/Leaf" finds nothing.
TEST_F(HierarchyTest, FindByNameAndPath) {
    struct Case {
        std::string query;
        const char* expected;  // null: not found
    };
    // Repeats the parent Leaf already has; the paths below must still resolve afterwards.
    leaf->transform()->SetParent(mid->transform());
    const Case cases[] = {
        {"Leaf", "Leaf"}, {"Root/Mid/Leaf", "Leaf"}, {"/Root/Mid", "Mid"}, {"Mid/Leaf", "Leaf"},
        {"/Mid/Leaf", nullptr}, {"Root/Leaf", nullptr}, {"Nobody", nullptr},
    };
    for (const auto& c : cases) {
        auto found = GameObject::Find(c.query);
        if (c.expected)
            EXPECT_TRUE(found && found->name() == c.expected) << c.query;
        else
            EXPECT_FALSE(found) << c.query;
    }
    EXPECT_TRUE(root->transform()->Find("Mid/Leaf") == leaf->transform());
    EXPECT_FALSE(root->transform()->Find("Leaf"));  // direct children only

    // Inactive objects are invisible to GameObject::Find, not to Transform::Find.
    mid->SetActive(false);
    // Leaf was not switched off itself; it is hidden because its parent Mid is inactive.
    EXPECT_FALSE(GameObject::Find("Root/Mid/Leaf"));
    EXPECT_FALSE(GameObject::Find("Leaf"));
    EXPECT_TRUE(root->transform()->Find("Mid/Leaf") == leaf->transform());
}

TEST_F(HierarchyTest, ParentingMovesObjectsBetweenScenes) {
    Scene other = SceneManager::CreateScene("Other");
    auto stranger = GameObject::Create("Stranger");
    SceneManager::MoveGameObjectToScene(stranger, other);
    EXPECT_TRUE(stranger->scene() == other);

    auto kid = GameObject::Create("Kid");
    kid->transform()->SetParent(stranger->transform());
    // Kid was created outside Other and moved there purely by getting a parent in it.
    EXPECT_TRUE(kid->scene() == other);
    // A root that leaves its parent stays in the scene it was in.
    kid->transform()->SetParent(nullptr);
    EXPECT_TRUE(kid->scene() == other);
    // Stranger and the detached Kid are now both roots of Other.
    EXPECT_EQ(other.rootCount(), 2);
    // The whole subtree follows a new parent's scene.
    stranger->transform()->SetParent(leaf->transform());
    EXPECT_TRUE(stranger->scene() == root->scene());
    // Kid is left as the one root, since Stranger is now a child in Root's scene.
    EXPECT_EQ(other.rootCount(), 1);
}

// ---- RectTransform ----

struct RectCase {
    const char* name;
    Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
    Rect rect;
    Vector2 offsetMin, offsetMax;
};

// Take "stretched": the anchors span the full 200 x 100, and sizeDelta (-20, -10) shrinks it to
// 180 x 90. With a centred pivot the rect starts at (-90, -45), and offsetMin is 0 - 0.5 * (-20,
// -10) = (10, 5).
TEST_F(HierarchyTest, RectTransformArithmetic) {
    // A 200 x 100 parent with a centred pivot.
    auto canvas = GameObject::Create("Canvas");
    auto parent = canvas->AddComponent<RectTransform>();
    // The canvas has no parent rectangle to stretch over, so its size is simply sizeDelta.
    parent->SetSizeDelta({200, 100});
    const RectCase cases[] = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {10, 20}, {-50, -25, 100, 50}, {-40, -5}, {60, 45}},
        {"stretched", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -10}, {0, 0}, {-90, -45, 180, 90}, {10, 5}, {-10, -5}},
        {"top left", {0, 1}, {0, 1}, {0, 1}, {40, 30}, {5, -5}, {0, -30, 40, 30}, {5, -35}, {45, -5}},
        {"wide strip", {0, 0}, {1, 0}, {0.5f, 0}, {0, 20}, {0, 0}, {-100, 0, 200, 20}, {0, 0}, {0, 20}},
    };
    for (const auto& c : cases) {
        // A new object per case keeps one case's anchors and offsets out of the next.
        auto go = GameObject::Create(c.name);
        auto rt = go->AddComponent<RectTransform>();
        rt->SetParent(parent, false);
        rt->SetAnchorMin(c.anchorMin);
        rt->SetAnchorMax(c.anchorMax);
        rt->SetPivot(c.pivot);
        rt->SetSizeDelta(c.sizeDelta);
        rt->SetAnchoredPosition(c.anchoredPosition);
        EXPECT_EQ(rt->rect(), c.rect) << c.name << " " << rt->rect().ToString();
        EXPECT_EQ(rt->offsetMin(), c.offsetMin) << c.name;
        EXPECT_EQ(rt->offsetMax(), c.offsetMax) << c.name;
    }
}

TEST_F(HierarchyTest, RectTransformOffsetsAndPlacement) {
    auto canvas = GameObject::Create("Canvas");
    auto parent = canvas->AddComponent<RectTransform>();
    parent->SetSizeDelta({200, 100});
    auto go = GameObject::Create("Panel");
    go->transform()->SetLocalPosition({3, 4, 5});
    auto rt = go->AddComponent<RectTransform>();
    EXPECT_TRUE(go->transform() == rt);  // replaces the Transform in place
    // The position set on the old Transform carries over to the component that takes its place.
    EXPECT_EQ(rt->localPosition(), Vector3(3, 4, 5));
    rt->SetParent(parent, false);

    // Filling the parent, set the way stretch helpers do it.
    rt->SetPivot({0.5f, 0.5f});
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetOffsetMin({0, 0});
    rt->SetOffsetMax({0, 0});
    // The offsets are both zero, so their difference, the size added to the anchor span, is zero
    // and the rectangle equals the parent's.
    EXPECT_EQ(rt->sizeDelta(), Vector2(0, 0));
    EXPECT_EQ(rt->anchoredPosition(), Vector2(0, 0));
    EXPECT_EQ(rt->rect(), Rect(-100, -50, 200, 100));

    // Inset: offsets move the edges and keep the others.
    rt->SetOffsetMin({10, 20});
    // The lower left corner moves in by (10, 20), so 200 x 100 becomes 190 x 80. The pivot stays
    // central, hence a start of (-95, -40).
    EXPECT_EQ(rt->rect(), Rect(-95, -40, 190, 80));
    EXPECT_EQ(rt->offsetMax(), Vector2(0, 0));

    // Anchored to the parent's top right corner.
    rt->SetAnchorMin({1, 1});
    rt->SetAnchorMax({1, 1});
    rt->SetAnchoredPosition({0, 0});
    // The parent's rect runs from (-100, -50) to (100, 50), so its top right anchor is at (100,
    // 50). The z of 5 survives from the original Transform.
    EXPECT_EQ(rt->localPosition(), Vector3(100, 50, 5));
    std::array<Vector3, 4> corners;
    rt->SetSizeDelta({20, 10});
    rt->GetWorldCorners(corners);
    // Corner 0 is the lower left: pivot (100, 50) minus half of 20 x 10. Corner 2 is the opposite
    // one. The canvas sits at the origin unscaled, so these world values match the local ones.
    EXPECT_EQ(corners[0], Vector3(90, 45, 5));
    EXPECT_EQ(corners[2], Vector3(110, 55, 5));

    // Without a RectTransform parent the parent rectangle is empty.
    rt->SetParent(nullptr, false);
    rt->SetAnchorMin({0, 0});
    rt->SetSizeDelta({10, 10});
    // The anchors again span the whole parent, but a span of an empty rectangle adds nothing,
    // leaving sizeDelta as the size.
    EXPECT_EQ(rt->rect().size(), Vector2(10, 10));
    rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 50);
    EXPECT_EQ(rt->rect().width, 50.0f);
}

} // namespace
