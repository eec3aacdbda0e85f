/*
 * Builds small scenes in code, advances the player by hand and checks what the components did.
 * Objects are created and their fields set first, because Start runs with the first Player::Step.
 * After that a test moves a target, sends a pointer event or sets the mouse, steps again and reads
 * transforms, materials, particle counts or the frame log. Destroy takes effect with a step, so
 * references are tested for being empty after one.
 */
#include <cmath>
#include <limits>

#include "UiTestSupport.h"
#include "engine/Effects.h"
#include "engine/Graphics.h"
#include "engine/RectTransform.h"
#include "ui/Scene/CustomWebGLInputField.h"
#include "ui/Scene/GpuInstanceTest.h"
#include "ui/Scene/GraphicMousePosCapture.h"
#include "ui/Scene/PFX_Projectile.h"
#include "ui/Scene/SmoothCameraFollow.h"

namespace {

using namespace Engine;
using Kind = Rendering::FrameCommand::Kind;

class SceneComponentTest : public UiTest::EngineFixture {};

// An overlay canvas with a 100 x 100 image centred at screen (100, 100).
class PointerCaptureTest : public SceneComponentTest {
protected:
    void SetUp() override {
        SceneComponentTest::SetUp();
        auto canvasGo = GameObject::Create("Canvas");
        canvasGo->AddComponent<Canvas>();
        auto go = GameObject::Create("Image");
        rect = go->AddComponent<RectTransform>();
        rect->SetParent(canvasGo->transform(), false);
        // With a size of 100 and the position at its centre, the image covers 50 to 150 on both
        // axes.
        rect->SetPosition(Vector3(100, 100, 0));
        image = go->AddComponent<Image>();
        auto atlas = Object::Create<Texture2D>(256, 128);
        // The sprite's place in the 256 x 128 atlas gives the expected offset and size: 64 / 256
        // and 32 / 128 are 0.25, 32 / 256 and 16 / 128 are 0.125.
        image->SetSprite(Sprite::Create(atlas, Rect(64, 32, 32, 16)));
        shared = Object::Create<Material>("UI/Glow");
        image->SetMaterial(shared);
        capture = go->AddComponent<GraphicMousePosCapture>();
        capture->tgtImg = image;
    }
    // Works only after a step, since the material instance is made in Start.
    Vector4 Offset() { return capture->materialInstance()->GetVector("_MouseOffset"); }
    void Move(float x, float y) { capture->OnPointerMove(PointerEventData{Vector2(x, y)}); }

    Ref<RectTransform> rect;
    Ref<Image> image;
    Ref<Material> shared;
    Ref<GraphicMousePosCapture> capture;
};

// The copy must keep the shader, replace the material on the image and leave the shared one
// without the new property, because other images could be using it.
TEST_F(PointerCaptureTest, StartGivesTheImageItsOwnMaterialWithTheAtlasPlace) {
    Player::Step();
    auto mine = capture->materialInstance();
    ASSERT_TRUE(mine);
    EXPECT_NE(mine, shared);
    EXPECT_EQ(image->material(), mine);
    EXPECT_EQ(mine->shaderName(), "UI/Glow");
    EXPECT_EQ(mine->GetVector("_AtlasUVInfo"), Vector4(0.25f, 0.25f, 0.125f, 0.125f));
    EXPECT_EQ(Offset(), Vector4::zero());
    EXPECT_FALSE(shared->HasProperty("_MouseOffset"));
    // The copy goes with the component.
    Object::Destroy(capture);
    Player::Step();
    EXPECT_FALSE(mine);
    EXPECT_TRUE(shared);
}

// The offset is the distance from the lower left corner divided by the size. For (100, 125) that
// is 50 / 100 and 75 / 100. At x = 30 the result would be -0.2 and is clamped to 0.
TEST_F(PointerCaptureTest, ThePointerMapsAcrossTheImageClamped) {
    Player::Step();
    struct Case {
        float x, y, u, v;
    } cases[] = {{50, 50, 0, 0}, {100, 125, 0.5f, 0.75f}, {30, 100, 0, 0.5f}, {400, 400, 1, 1}, {150, 50, 1, 0}};
    for (const auto& c : cases) {
        Move(c.x, c.y);
        EXPECT_NEAR(Offset().x, c.u, 1e-5f) << c.x << "," << c.y;
        EXPECT_NEAR(Offset().y, c.v, 1e-5f) << c.x << "," << c.y;
    }
    // Leaving the image puts the offset back to zero, the same value that its lower left corner
    // gives.
    capture->OnPointerExit(PointerEventData{});
    EXPECT_EQ(Offset(), Vector4::zero());
}

// Comparisons with NaN are false, so a plain clamp can hand it on unchanged. Infinite positions
// are included because they can turn into NaN in later arithmetic.
TEST_F(PointerCaptureTest, BadRectanglesAndPositionsPutNoNaNIntoTheMaterial) {
    Player::Step();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (Vector2 p : {Vector2(nan, 100), Vector2(100, nan), Vector2(nan, nan), Vector2(inf, -inf)}) {
        Move(p.x, p.y);
        Vector4 o = Offset();
        EXPECT_FALSE(std::isnan(o.x) || std::isnan(o.y)) << p.x << "," << p.y;
    }
    // A zero size would make the mapping 0 / 0 at the centre, so the offset has to be zero
    // instead.
    rect->SetSizeDelta(Vector2(0, 0));
    Move(100, 100);
    EXPECT_EQ(Offset(), Vector4::zero());
}

TEST_F(PointerCaptureTest, AnImageWithoutASpriteStartsWithAWarning) {
    // Start has not run yet, so it finds the image without a sprite. It warns once and leaves the
    // atlas property unset, but the pointer still maps.
    image->SetSprite({});
    UiTest::LogCapture log;
    Player::Step();
    EXPECT_EQ(log.Count(LogType::Warning, "_AtlasUVInfo"), 1);
    EXPECT_EQ(log.Count(LogType::Exception), 0);
    ASSERT_TRUE(capture->materialInstance());
    EXPECT_FALSE(capture->materialInstance()->HasProperty("_AtlasUVInfo"));
    Move(100, 100);
    EXPECT_NEAR(Offset().x, 0.5f, 1e-5f);
}

TEST_F(PointerCaptureTest, ACameraCanvasMapsThroughItsCamera) {
    auto cam = MakeCamera();
    cam->orthographic = true;
    // The orthographic size is half the view height, so the camera at y = 300 sees 0 to 600. World
    // and screen positions then coincide, and the result must match the overlay canvas.
    cam->orthographicSize = 300;
    cam->transform()->SetPosition(Vector3(400, 300, -10));
    auto canvas = rect->GetComponentInParent<Canvas>();
    canvas->renderMode = Canvas::RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = cam;
    Player::Step();
    Move(100, 125);
    EXPECT_NEAR(Offset().x, 0.5f, 1e-4f);
    EXPECT_NEAR(Offset().y, 0.75f, 1e-4f);
}

class InputFieldTest : public SceneComponentTest {
protected:
    void SetUp() override {
        SceneComponentTest::SetUp();
        auto go = GameObject::Create("Chat");
        // The text field has to be there before the web field, which fails when it finds none on
        // its object.
        field = go->AddComponent<InputField>();
        web = go->AddComponent<WebGLInputField::CustomWebGLInputField>();
        web->onSendText = [this](const std::string& text) { sent.push_back(text); };
    }
    Ref<InputField> field;
    Ref<WebGLInputField::CustomWebGLInputField> web;
    std::vector<std::string> sent;
};

TEST_F(InputFieldTest, EnterSendsTheTextAsItCameAndKeepsTheFocus) {
    std::string big(1 << 20, 'x');
    // In UTF-8 the byte C3 needs a continuation byte and 28 is not one, while FF is never valid.
    // The text must still arrive byte for byte, as must the one of 1,048,576 characters.
    std::string broken = "ok\xC3\x28\xFF";
    for (const std::string& text : {std::string("hello"), big, broken}) web->OnWebGLEnterDown(true, text);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "hello");
    EXPECT_EQ(sent[1], big);
    EXPECT_EQ(sent[2], broken);
    // One activation for each of the three calls, which keeps the focus in the field after
    // sending.
    EXPECT_EQ(field->activationCount(), 3);
    EXPECT_TRUE(field->isFocused());
}

// Nothing is sent for an empty text, but the field is activated all the same.
TEST_F(InputFieldTest, AnEmptyTextOnlyReactivatesTheField) {
    web->OnWebGLEnterDown(false, "");
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(field->activationCount(), 1);
}

TEST_F(InputFieldTest, ADisableDropsTheCallback) {
    // Disabling clears the callback and enabling does not bring it back, so a user of the
    // component has to set it again. The text is not empty, so the silence below is due to the
    // callback alone.
    web->SetEnabled(false);
    web->SetEnabled(true);
    web->OnWebGLEnterDown(false, "after");
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(field->activationCount(), 1);
}

TEST_F(SceneComponentTest, AWebFieldWithoutATextFieldFailsAndGoes) {
    UiTest::LogCapture log;
    auto go = GameObject::Create("Bare");
    auto web = go->AddComponent<WebGLInputField::CustomWebGLInputField>();
    // The exception is logged while the component is being added and does not reach the caller.
    // The component itself is gone after the next step.
    EXPECT_EQ(log.Count(LogType::Exception, "Input field is null"), 1);
    Player::Step();
    EXPECT_FALSE(web);
}

class FollowTest : public SceneComponentTest, public ::testing::WithParamInterface<std::pair<float, float>> {};

// The camera aims for the target's position plus the offset taken in Start, and covers a fraction
// of the way per physics step. With 0.5, a target moved by (8, 0, 4) takes the camera from (0, 5,
// -10) to (4, 5, -8).
TEST_P(FollowTest, MovesAFixedFractionEachPhysicsStep) {
    auto [speed, fraction] = GetParam();
    auto target = GameObject::Create("Target");
    target->transform()->SetPosition(Vector3(0, 0, 0));
    auto cam = GameObject::Create("Cam");
    cam->transform()->SetPosition(Vector3(0, 5, -10));
    auto follow = cam->AddComponent<ModuleRuntime::CameraControl::SmoothCameraFollow>();
    follow->followedTarget = target->transform();
    follow->smoothSpeed = speed;
    Player::Step();  // Start takes the offset; the target has not moved.
    EXPECT_EQ(follow->offset, Vector3(0, 5, -10));
    EXPECT_EQ(cam->transform()->position(), Vector3(0, 5, -10));
    target->transform()->SetPosition(Vector3(8, 0, 4));
    Player::Step();  // one physics step
    Vector3 expected = Vector3(0, 5, -10) + Vector3(8, 0, 4) * fraction;
    Vector3 got = cam->transform()->position();
    EXPECT_NEAR(got.x, expected.x, 1e-5f);
    EXPECT_NEAR(got.z, expected.z, 1e-5f);
}

// The fraction is the speed limited to 0 to 1: -1 leaves the camera where it is, and 3 reaches the
// goal without passing it.
INSTANTIATE_TEST_SUITE_P(SmoothSpeeds, FollowTest,
                         ::testing::Values(std::pair{1.0f, 1.0f}, std::pair{0.5f, 0.5f}, std::pair{-1.0f, 0.0f},
                                           std::pair{3.0f, 1.0f}));

TEST_F(SceneComponentTest, TheInstancingTestDrawsTenSeededInstancesPerFrame) {
    auto cam = MakeCamera();
    auto make = [] {
        auto go = GameObject::Create("Instancing");
        auto test = go->AddComponent<GpuInstanceTest>();
        test->mat = Object::Create<Material>("Instanced");
        test->mesh = Object::Create<Mesh>();
        return test;
    };
    // The seed must be set before the first step, as the colours come from the shared random
    // sequence.
    Random::InitState(7);
    auto test = make();
    Player::Step();
    auto draws = std::vector<Rendering::FrameCommand>();
    for (const auto& c : Rendering::RenderPipeline::FrameLog(*cam))
        if (c.kind == Kind::DrawMeshInstanced) draws.push_back(c);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].instanceCount, 10);
    EXPECT_EQ(draws[0].material, test->mat);
    auto colors = draws[0].properties->GetVectorArray(Shader::PropertyToID("_Color"));
    ASSERT_EQ(colors.size(), 10u);
    for (const auto& c : colors) {
        for (float channel : {c.x, c.y, c.z}) {
            EXPECT_GE(channel, 0.0f);
            EXPECT_LE(channel, 1.0f);
        }
        // Alpha is fixed at 1; the random numbers go into the other three channels.
        EXPECT_EQ(c.w, 1.0f);
    }
    // Guards against one colour being used for all instances.
    EXPECT_NE(colors[0], colors[1]);
    // Drawn again each frame; the immediate draws do not pile up.
    Player::Step();
    int again = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& c : Rendering::RenderPipeline::FrameLog(*cam)) again += c.kind == Kind::DrawMeshInstanced;
    EXPECT_EQ(again, 1);
    // The same seed gives the same colours.
    Object::Destroy(test->gameObject());
    // Seeding again restarts the sequence. Anything that drew a random number between here and the
    // twin's first step would shift its colours.
    Random::InitState(7);
    auto twin = make();
    Player::Step();
    EXPECT_EQ(twin->colors(), colors);
}

// A projectile flying along +z towards a wall whose near face is at z = 2.
class ProjectileTest : public SceneComponentTest {
protected:
    void SetUp() override {
        SceneComponentTest::SetUp();
        wall = GameObject::Create("Wall");
        wall->transform()->SetPosition(Vector3(0, 0, 2.5f));
        wall->AddComponent<BoxCollider>();
        // The template is an asset, so the tests look for the copy made on a hit under the name
        // with (Clone).
        impactTemplate = GameObject::CreateAsset("Impact");
        auto go = GameObject::Create("Bullet");
        go->transform()->SetLocalScale(Vector3(2, 2, 2));
        go->AddComponent<SphereCollider>()->radius = 0.05f;
        projectile = go->AddComponent<PFX_ProjectileObject>();
        projectile->ImpactFX = impactTemplate;
        auto fx = GameObject::Create("Sparks");
        fx->transform()->SetParent(go->transform(), false);
        carried = fx->AddComponent<ParticleSystem>();
        // These five particles are alive before the flight and must outlast the projectile.
        carried->Emit(5);
        projectile->FXToDeatch = carried;
    }
    // Returns the number of the frame with the hit, or -1 if there was none. The reference is
    // tested first, because a destroyed projectile has no Speed to read. At 15 units per second
    // and 1/64 s per frame, the 2 units to the wall take about nine frames, so 64 are plenty.
    int RunUntilHit(int maxFrames = 64) {
        for (int i = 1; i <= maxFrames; ++i) {
            Player::Step();
            if (!projectile || projectile->Speed == 0) return i;
        }
        return -1;
    }
    Ref<GameObject> wall, impactTemplate;
    Ref<PFX_ProjectileObject> projectile;
    Ref<ParticleSystem> carried;
};

TEST_F(ProjectileTest, AHitLeavesAnImpactAndTheCarriedEffectLingers) {
    ASSERT_GT(RunUntilHit(), 0);
    EXPECT_FALSE(projectile) << "destroyed at the end of the hitting frame";
    auto impact = GameObject::Find("Impact(Clone)");
    ASSERT_TRUE(impact);
    Vector3 at = impact->transform()->position();
    EXPECT_NEAR(at.z, 2.0f - 0.15f, 1e-4f);  // the wall's face, pushed back along the normal
    // The impact takes over the scale of the projectile.
    EXPECT_EQ(impact->transform()->localScale(), Vector3(2, 2, 2));
    ASSERT_TRUE(carried);
    EXPECT_TRUE(carried->isStopped());
    EXPECT_EQ(carried->particleCount(), 5) << "live particles finish";
    // The effect has to leave its parent before the projectile is destroyed, or it would be
    // destroyed with it.
    EXPECT_FALSE(carried->transform()->parent());
    Player::RunFrames(120);  // just under 2 s
    EXPECT_TRUE(carried);
    EXPECT_TRUE(impact);
    // Ten more frames make 130, about 2.03 s, which is past the two seconds that both objects are
    // kept.
    Player::RunFrames(10);
    EXPECT_FALSE(carried);
    EXPECT_FALSE(impact);
}

TEST_F(ProjectileTest, OtherProjectilesAreFlownThrough) {
    // Only the name changes and the collider stays, so it is the name that lets the projectile
    // pass.
    wall->SetName("EnemyProjectile");
    // Twenty frames at 15 / 64 units each are about 4.7 units, enough to get past the wall's far
    // face at z = 3.
    EXPECT_EQ(RunUntilHit(20), -1);
    EXPECT_EQ(projectile->Speed, 15.0f);
    EXPECT_GT(projectile->transform()->position().z, 3.0f);
    EXPECT_FALSE(GameObject::Find("Impact(Clone)"));
}

// A main camera at the origin looking along +z; a wall ahead; a weapon beside it.
class WeaponTest : public SceneComponentTest {
protected:
    // Counts shots by the Awake of each bullet copy. The template carries this component too, but
    // as an asset it does not add to the count.
    struct ShotCounter : MonoBehaviour {
        ShotCounter() = default;
        ShotCounter(const ShotCounter&) = default;
        static inline int awakes = 0;
        void Awake() override { ++awakes; }
    };

    void SetUp() override {
        SceneComponentTest::SetUp();
        // The counter is static and would otherwise carry over from the test before.
        ShotCounter::awakes = 0;
        MakeCamera();
        wall = GameObject::Create("Wall");
        wall->transform()->SetPosition(Vector3(0, 0, 20));
        wall->AddComponent<BoxCollider>()->size = Vector3(10, 10, 1);
        auto bulletTemplate = GameObject::CreateAsset("Bullet");
        bulletTemplate->AddComponent<ShotCounter>();
        auto trailGo = GameObject::CreateAsset("Trail");
        trailGo->transform()->SetParent(bulletTemplate->transform(), false);
        // The trail's width follows the weapon's scale: 0.5 times 2 gives the 1.0 expected on the
        // fired copy.
        trailGo->AddComponent<TrailRenderer>()->widthMultiplier = 0.5f;
        auto weaponGo = GameObject::Create("Weapon");
        weaponGo->transform()->SetPosition(Vector3(1, 0, 0));
        weaponGo->transform()->SetLocalScale(Vector3(2, 2, 2));
        weapon = weaponGo->AddComponent<PFX_ProjectileObjectWeapon>();
        weapon->ProjectileFX = bulletTemplate->AddComponent<PFX_ProjectileObject>();
        weapon->FlashFX = GameObject::CreateAsset("Flash");
        // This position lies on the camera's axis, so the mouse ray runs along +z and meets the
        // wall's near face at (0, 0, 19.5).
        Input::SetMousePosition(Vector3(400, 300, 0));
    }
    Ref<GameObject> wall;
    Ref<PFX_ProjectileObjectWeapon> weapon;
};

TEST_F(WeaponTest, FiresWhileHeldAndAimedAtMostEveryFireRate) {
    Input::SetMouseButton(0, true);
    Player::RunFrames(64);  // one second at 1/64 s: a shot every tenth frame
    // Six whole intervals of ten frames fit into 64.
    EXPECT_EQ(ShotCounter::awakes, 6);
    auto bullet = GameObject::Find("Bullet(Clone)");
    ASSERT_TRUE(bullet);
    EXPECT_EQ(bullet->transform()->localScale(), Vector3(2, 2, 2));
    auto trail = bullet->GetComponentInChildren<TrailRenderer>();
    ASSERT_TRUE(trail);
    EXPECT_FLOAT_EQ(trail->widthMultiplier, 1.0f);
    Vector3 fwd = weapon->transform()->forward();
    // The weapon turns towards the point the ray hit, seen from its own place at x = 1, and not
    // along the camera's view. A dot product of 1 between unit vectors means the same direction.
    EXPECT_NEAR(Vector3::Dot(fwd, (Vector3(0, 0, 19.5f) - Vector3(1, 0, 0)).normalized()), 1.0f, 1e-3f);
    EXPECT_TRUE(GameObject::Find("Flash(Clone)"));

    Input::SetMouseButton(0, false);
    // Held down, the button would give about three more shots in this time.
    Player::RunFrames(30);
    EXPECT_EQ(ShotCounter::awakes, 6);
}

TEST_F(WeaponTest, NothingFiresWhenTheMouseRayMissesEveryCollider) {
    // The wall has the only collider in the ray's path, so switching it off leaves nothing to aim
    // at.
    wall->SetActive(false);
    Input::SetMouseButton(0, true);
    Player::RunFrames(64);
    EXPECT_EQ(ShotCounter::awakes, 0);
    EXPECT_FALSE(weapon->isButtonHold()) << "the press was not seen without a hit";
}

TEST_F(WeaponTest, TheParticleWeaponEmitsFromEachSystemPerShot) {
    // Both weapons react to the same button, so the other one is switched off.
    weapon->SetEnabled(false);
    auto go = GameObject::Create("Sprayer");
    auto sprayer = go->AddComponent<PFX_ProjectileParticlesWeapon>();
    auto a = go->AddComponent<ParticleSystem>();
    auto childGo = GameObject::Create("Child");
    auto b = childGo->AddComponent<ParticleSystem>();
    // The second system's object has no parent, so the weapon can reach it only through this list.
    // Each system emits one particle per shot, six in 64 frames.
    sprayer->ParticleSystems = {a, b};
    Input::SetMouseButton(0, true);
    Player::RunFrames(64);
    EXPECT_EQ(a->emittedTotal(), 6);
    EXPECT_EQ(b->emittedTotal(), 6);
}

} // namespace
