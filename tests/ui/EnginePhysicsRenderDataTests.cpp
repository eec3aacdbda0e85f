/*
 * Tests raycasts, collision messages, gradients, shader property blocks and the seeded random
 * generator. The physics tests build scenes from game objects in the engine fixture and step the
 * player so that contacts are found; the render data tests call their classes directly.
 */
#include "UiTestSupport.h"
#include "engine/Rendering.h"
#include "engine/Transform.h"

namespace {

using namespace Engine;

class PhysicsTest : public UiTest::EngineFixture {};

TEST_F(PhysicsTest, RaysHitTheNearestShape) {
    auto sphere = GameObject::Create("Sphere");
    sphere->transform()->SetPosition(Vector3(0, 0, 10));
    sphere->AddComponent<SphereCollider>()->radius = 1;
    auto box = GameObject::Create("Box");
    box->transform()->SetPosition(Vector3(0, 0, 5));
    box->AddComponent<BoxCollider>()->size = Vector3(2, 2, 2);
    struct Case {
        Ray ray;
        bool hit;
        float distance;
        // From the origin the box, spanning z 4 to 6, is hit at 4, before the sphere. From z 20
        // looking back, the sphere's surface at z 11 comes first, at distance 9. Normals face the
        // ray's origin.
        Vector3 normal;
    } cases[] = {
        {Ray({0, 0, 0}, {0, 0, 1}), true, 4, {0, 0, -1}},
        {Ray({0, 0, 20}, {0, 0, -1}), true, 9, {0, 0, 1}},
        {Ray({0, 5, 0}, {0, 0, 1}), false, 0, {}},
        {Ray({0, 0, 0}, {0, 0, -1}), false, 0, {}},
    };
    for (const auto& c : cases) {
        RaycastHit hit;
        ASSERT_EQ(Physics::Raycast(c.ray, hit), c.hit);
        // After a miss, distance and normal are not compared.
        if (!c.hit) continue;
        EXPECT_NEAR(hit.distance, c.distance, 1e-5f);
        EXPECT_EQ(hit.normal, c.normal);
    }
    RaycastHit hit;
    // The limit of 3 ends the ray short of the box face at 4.
    EXPECT_FALSE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit, 3.0f));
    // An inactive object no longer blocks rays, so the same ray now reaches the sphere.
    box->SetActive(false);
    ASSERT_TRUE(Physics::Raycast(Ray({0, 0, 0}, {0, 0, 1}), hit));
    EXPECT_EQ(hit.transform(), sphere->transform());
}

// Keeps a copy of each collision, so the tests can inspect it after the frame.
struct Recorder : MonoBehaviour, ICollisionReceiver {
    Recorder() = default;
    Recorder(const Recorder&) = default;
    std::vector<Collision> heard;
    void OnCollisionEnter(const Collision& c) override { heard.push_back(c); }
};

TEST_F(PhysicsTest, ContactsAreHeardOnceWhenOverlapStarts) {
    auto a = GameObject::Create("A");
    a->AddComponent<SphereCollider>();
    auto ra = a->AddComponent<Recorder>();
    auto b = GameObject::Create("B");
    b->transform()->SetPosition(Vector3(3, 0, 0));
    b->AddComponent<SphereCollider>();
    auto rb = b->AddComponent<Recorder>();
    Player::Step();
    EXPECT_TRUE(ra->heard.empty());
    b->transform()->SetPosition(Vector3(0.8f, 0, 0));
    // The overlap lasts for three frames, but only its start is reported, hence one entry on each
    // side.
    Player::RunFrames(3);
    ASSERT_EQ(ra->heard.size(), 1u);
    ASSERT_EQ(rb->heard.size(), 1u);
    EXPECT_EQ(ra->heard[0].gameObject, b);
    // The normal points from the other object to the listener: A lies on the negative x side of B,
    // so A hears -1 and B hears 1.
    EXPECT_EQ(ra->heard[0].GetContact(0).normal, Vector3(-1, 0, 0));
    EXPECT_EQ(rb->heard[0].GetContact(0).normal, Vector3(1, 0, 0));
    EXPECT_THROW(ra->heard[0].GetContact(1), System::ArgumentOutOfRangeException);
    // Apart and together again: a new contact.
    b->transform()->SetPosition(Vector3(3, 0, 0));
    Player::Step();
    b->transform()->SetPosition(Vector3(0.5f, 0, 0));
    Player::Step();
    EXPECT_EQ(ra->heard.size(), 2u);
}

TEST(RenderDataTest, GradientsBlendTheirKeysAndClampOutside) {
    Gradient g;
    EXPECT_EQ(g.Evaluate(0.3f), Color::white());
    // Colour and alpha have separate keys. At 0 the colour clamps to red while alpha is 0. At 0.75
    // the colour is halfway between its keys at 0.5 and 1, and alpha is 0.75.
    g.SetKeys({{Color::red(), 0.5f}, {Color::blue(), 1}}, {{0, 0}, {1, 1}});
    EXPECT_EQ(g.Evaluate(0.0f), Color(1, 0, 0, 0));
    Color mid = g.Evaluate(0.75f);
    EXPECT_FLOAT_EQ(mid.r, 0.5f);
    EXPECT_FLOAT_EQ(mid.b, 0.5f);
    EXPECT_FLOAT_EQ(mid.a, 0.75f);
    EXPECT_EQ(g.Evaluate(2.0f), Color::blue());
    EXPECT_THROW(g.SetKeys({}, {{1, 0}}), System::ArgumentException);
}

TEST(RenderDataTest, PropertyIdsAreStableAndBlocksClear) {
    int id = Shader::PropertyToID("_Some");
    EXPECT_EQ(Shader::PropertyToID("_Some"), id);
    EXPECT_NE(Shader::PropertyToID("_Other"), id);
    EXPECT_EQ(Shader::PropertyName(id), "_Some");
    MaterialPropertyBlock block;
    EXPECT_TRUE(block.isEmpty());
    block.SetFloatArray("_Some", {1, 2});
    // Names and ids address the same property: the array set by name is read back by id.
    block.SetMatrix(id, Matrix4x4::identity());
    EXPECT_EQ(block.GetFloatArray(id).size(), 2u);
    block.Clear();
    EXPECT_TRUE(block.isEmpty());
    EXPECT_TRUE(block.GetFloatArray(id).empty());
}

TEST(RenderDataTest, RandomValueIsSeededAndInRange) {
    Random::InitState(42);
    std::vector<float> first;
    for (int i = 0; i < 1000; ++i) {
        float v = Random::value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        first.push_back(v);
    }
    EXPECT_EQ(Random::DrawCount(), 1000u);
    Random::InitState(42);
    // The same seed must replay the same sequence exactly, so the floats are compared without
    // tolerance.
    for (float v : first) ASSERT_EQ(Random::value(), v);
    // The generator is shared by the process; this keeps the seed from carrying over into later
    // tests.
    Random::ResetForTests();
}

} // namespace
