/*
 * Runs the render features through the pipeline and checks the commands that each frame records. A
 * test fills in a feature's settings, passes it to RenderPipeline::AddFeature, renders a camera
 * and reads the frame log back, often filtered by command kind. Where settings change later,
 * RenderPipeline::Changed has the features created again from them. The height fog also records
 * nothing until SetActiveCustom(true). Many tests end by counting live loads, temporary textures
 * or pooled command buffers, which must return to zero. The last two tests cover a static listener
 * list that outlives a test, so they reset it before and after.
 */
#include <atomic>
#include <thread>

#include "UiTestSupport.h"
#include "ui/CustomRender/CustomRenderSettingHelper.h"
#include "ui/PipelineReference/CustomBattleOutlineFeature.h"
#include "ui/PipelineReference/CustomFogFeature.h"
#include "ui/PipelineReference/FogOfWarFeature.h"
#include "ui/PipelineReference/WaterFeature.h"

namespace {

using namespace Engine;
using namespace Engine::Rendering;
using namespace ModuleRuntime::PipelineReference;
using Kind = FrameCommand::Kind;

// Copies the matches in log order, so the result stays usable after the next frame, although Frame
// returns its log by reference.
std::vector<FrameCommand> OfKind(const std::vector<FrameCommand>& log, Kind kind) {
    std::vector<FrameCommand> found;
    for (const auto& c : log)
        if (c.kind == kind) found.push_back(c);
    return found;
}

class RenderPassTest : public UiTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The helper's state is static, so a listener or material from an earlier test would
        // otherwise still be there.
        FrameworkRoot::CustomRender::CustomRenderSettingHelper::ResetForTests();
        camera = MakeCamera();
    }
    // The layer is an index, not a mask: layer 8 is matched by the mask 1 << 8. Each renderer gets
    // a material of its own, so setting the queue of one does not move the others.
    Ref<MeshRenderer> AddRenderer(const std::string& name, int layer, int queue, std::string tag) {
        auto go = GameObject::Create(name);
        go->SetLayer(layer);
        auto r = go->AddComponent<MeshRenderer>();
        auto mat = Object::Create<Material>("Lit");
        mat->SetRenderQueue(queue);
        r->SetSharedMaterial(mat);
        r->shaderTags = {std::move(tag)};
        return r;
    }
    // Renders once and returns the camera's log. The log covers the latest frame only, which is
    // why tests that render twice still expect a single draw.
    const std::vector<FrameCommand>& Frame() {
        RenderPipeline::Render(*camera);
        return RenderPipeline::FrameLog(*camera);
    }
    Ref<Camera> camera;
};

TEST_F(RenderPassTest, AnEventBeforeThePrepassesIsRaisedInTheSettings) {
    UiTest::LogCapture log;
    auto outline = std::make_shared<CustomBattleOutlineFeature>();
    outline->m_outlineSettings.m_renderPassEvent = static_cast<RenderPassEvent>(100);
    auto water = std::make_shared<WaterFeature>();
    water->m_waterRenderSettings.m_renderPassEvent = static_cast<RenderPassEvent>(100);
    // Adding the feature is what runs the check. It writes the raised value back into the
    // settings, and the pass takes the raised value too.
    RenderPipeline::AddFeature(outline);
    RenderPipeline::AddFeature(water);
    EXPECT_EQ(outline->m_outlineSettings.m_renderPassEvent, RenderPassEvent::BeforeRenderingPrePasses);
    EXPECT_EQ(water->m_waterRenderSettings.m_renderPassEvent, RenderPassEvent::BeforeRenderingPrePasses);
    EXPECT_EQ(outline->pass()->renderPassEvent, RenderPassEvent::BeforeRenderingPrePasses);
    // One error for each of the two features.
    EXPECT_EQ(log.Count(LogType::Error, "event must be equal or after RenderPassEvent.BeforeRenderingPrePasses"), 2);
    // 150 itself and later events pass unchanged.
    RenderPipeline::Changed();
    // The count stays at two because the second check reads the stored 150, not the 100 set at
    // first.
    EXPECT_EQ(log.Count(LogType::Error), 2);
}

// Each renderer but the first misses exactly one condition: the wrong layer, a transparent queue
// of 3000, or another shader tag. A filter that stopped working would therefore add its own name
// to the draw list.
TEST_F(RenderPassTest, OutlineDrawsTheFilteredOpaquesWithTheLoadedMaterial) {
    AddRenderer("battle", 8, 2000, "UniversalGBuffer");
    AddRenderer("otherLayer", 9, 2000, "UniversalGBuffer");
    AddRenderer("glass", 8, 3000, "UniversalGBuffer");
    AddRenderer("forwardOnly", 8, 2000, "UniversalForward");
    auto outlineMat = Object::Create<Material>("Outline");
    // Keeping the load state lets the test choose when the load ends, so one frame can be drawn
    // while it is still running.
    std::shared_ptr<Content::LoadState> pending;
    int loads = 0;
    Content::SetLoader([&](const std::shared_ptr<Content::LoadState>& s) {
        ++loads;
        EXPECT_EQ(s->address, "Assets/Outline.mat");
        pending = s;
    });
    auto feature = std::make_shared<CustomBattleOutlineFeature>();
    feature->m_outlineSettings.m_filterSettings.LayerMask = 1 << 8;
    feature->m_outlineSettings.m_overrideMaterialAddress = "Assets/Outline.mat";
    RenderPipeline::AddFeature(feature);

    auto draws = OfKind(Frame(), Kind::DrawRenderers);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].renderers, std::vector<std::string>{"battle"});
    // The settings leave the event alone, so 300 is its default.
    EXPECT_EQ(draws[0].passEvent, 300);
    EXPECT_EQ(draws[0].passTags, std::vector<ShaderTagId>{ShaderTagId("UniversalGBuffer")});
    EXPECT_EQ(draws[0].sorting, SortingCriteria::CommonOpaque);
    EXPECT_FALSE(draws[0].material) << "no override while the load runs";

    // The load finishes between two frames. The next frame must pick the material up by itself,
    // without a second request.
    pending->Complete(outlineMat);
    draws = OfKind(Frame(), Kind::DrawRenderers);
    EXPECT_EQ(draws[0].material, outlineMat);
    EXPECT_EQ(draws[0].shaderPass, 0);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(Content::LiveLoads(), 1);
    // A pipeline change replaces the pass, and its load goes back with it.
    RenderPipeline::Changed();
    // Nothing is live right after the change, because the new pass asks for its material only when
    // a frame is rendered. The frame below makes that second request.
    EXPECT_EQ(Content::LiveLoads(), 0);
    Frame();
    EXPECT_EQ(loads, 2);
    // The second load was never completed, so this shows that a load still running is released as
    // well.
    RenderPipeline::Clear();
    EXPECT_EQ(Content::LiveLoads(), 0);
}

TEST_F(RenderPassTest, AFailedOutlineLoadIsNotRetried) {
    int loads = 0;
    Content::SetLoader([&](const std::shared_ptr<Content::LoadState>& s) {
        ++loads;
        // The failure arrives inside the loader call, before the request has returned to the pass.
        // The pass must cope with that order and remember the result: two frames, one load, and a
        // draw without an override.
        s->Fail();
    });
    auto feature = std::make_shared<CustomBattleOutlineFeature>();
    feature->m_outlineSettings.m_overrideMaterialAddress = "missing";
    RenderPipeline::AddFeature(feature);
    Frame();
    auto draws = OfKind(Frame(), Kind::DrawRenderers);
    EXPECT_EQ(loads, 1);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FALSE(draws[0].material);
}

// Lake and pond share the tag and differ in queue, while rock shares the lake's queue and differs
// in tag. The draw must apply both conditions to end up with one name.
TEST_F(RenderPassTest, WaterDrawsItsTaggedRenderersInTheAskedQueue) {
    AddRenderer("lake", 4, 3000, "CustomWater");
    AddRenderer("pond", 4, 2000, "CustomWater");
    AddRenderer("rock", 4, 3000, "UniversalForward");
    auto water = std::make_shared<WaterFeature>();
    water->m_waterRenderSettings.m_filterSettings.RenderQueueType = RenderQueueType::Transparent;
    // The word override is special only in a member function or class declaration, so it is a
    // legal variable name here.
    auto override = Object::Create<Material>("Water");
    water->m_waterRenderSettings.m_overrideMaterial = override;
    RenderPipeline::AddFeature(water);
    auto draws = OfKind(Frame(), Kind::DrawRenderers);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].renderers, std::vector<std::string>{"lake"});
    EXPECT_EQ(draws[0].material, override);
    EXPECT_EQ(water->pass()->filteringSettings().renderQueueRange, RenderQueueRange::transparent());

    // The running pass keeps its old filter and material until the change below creates it again.
    // Clearing the material must also reach the pass, not leave the old one in use.
    water->m_waterRenderSettings.m_filterSettings.RenderQueueType = RenderQueueType::Opaque;
    water->m_waterRenderSettings.m_overrideMaterial = {};
    RenderPipeline::Changed();
    draws = OfKind(Frame(), Kind::DrawRenderers);
    EXPECT_EQ(draws[0].renderers, std::vector<std::string>{"pond"});
    EXPECT_FALSE(draws[0].material);
}

// The pass exists even without a shader, but it has no material. It must then record no command at
// all and still leave no command buffer checked out of the pool.
TEST_F(RenderPassTest, AFogWithoutAShaderQueuesAPassThatDrawsNothing) {
    auto fog = std::make_shared<CustomFogFeature>();
    RenderPipeline::AddFeature(fog);
    fog->SetActiveCustom(true);
    ASSERT_NE(fog->pass(), nullptr);
    EXPECT_FALSE(fog->pass()->material());
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(CommandBufferPool::CountActive(), 0);
}

TEST_F(RenderPassTest, HeightFogBakesItsGradientAndFeedsTheMaterial) {
    auto fog = std::make_shared<CustomFogFeature>();
    fog->m_shader = Shader::Register("Custom/HeightFog");
    Gradient g;
    // Each key is a value followed by its time, so the second list means alpha 1 at both ends.
    // That is why the first pixel below is black with alpha 255.
    g.SetKeys({{Color::black(), 0}, {Color::white(), 1}}, {{1, 0}, {1, 1}});
    fog->m_heightFogData.m_gradient = g;
    fog->m_fadeEffectData.m_RenderLayerMask.selectedValue = 5;
    fog->m_fadeEffectData.m_FadeStageColor = Color(0.5f, 0.5f, 0.5f, 0.3f);
    RenderPipeline::AddFeature(fog);
    EXPECT_TRUE(Frame().empty()) << "off until switched on";
    fog->SetActiveCustom(true);

    auto lut = fog->lookUpTexture();
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->width(), 256);
    EXPECT_EQ(lut->height(), 1);
    EXPECT_FALSE(lut->mipChain());
    EXPECT_EQ(lut->wrapMode(), static_cast<int>(TextureWrapMode::Clamp));
    EXPECT_EQ(lut->filterMode(), static_cast<int>(FilterMode::Bilinear));
    auto px = lut->GetPixels32();
    EXPECT_EQ(px[0], Color32(0, 0, 0, 255));
    // Pixel i holds the gradient at i / 255, so both ends are hit exactly. At pixel 128 the black
    // to white ramp gives 128 / 255, stored as 128.
    EXPECT_EQ(px[128], Color32(g.Evaluate(128 / 255.0f)));
    EXPECT_EQ(px[128].r, 128);
    EXPECT_EQ(px[255], Color32(255, 255, 255, 255));

    auto mat = fog->material();
    ASSERT_TRUE(mat);
    EXPECT_EQ(mat->shaderName(), "Custom/HeightFog");
    EXPECT_EQ(mat->GetTexture("_HeightLUT"), lut);
    // The clamp is a flag stored as a float: 1 while the gradient is clipped, which is the
    // default, and 0 once it is turned off further down.
    EXPECT_EQ(mat->GetFloat("_HeightClamp"), 1.0f);
    EXPECT_EQ(mat->GetInt("_RenderLayerMask"), 5);
    EXPECT_EQ(mat->GetFloat("_CausticDensity"), 40.0f);
    Color stage = mat->GetColor("_FadeStageColor");
    // Colours reach the material in linear space: 0.5 in sRGB is ((0.5 + 0.055) / 1.055) ^ 2.4,
    // about 0.214. Alpha is not converted and stays 0.3.
    EXPECT_NEAR(stage.r, 0.214f, 0.001f);
    EXPECT_FLOAT_EQ(stage.a, 0.3f);
    EXPECT_FLOAT_EQ(mat->GetColor("_FadeBoundaryTailColor").b, 1.0f);

    auto draws = OfKind(Frame(), Kind::DrawFullScreen);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].buffer, "CustomFogPass");
    EXPECT_EQ(draws[0].name, "_CameraColorTexture");
    EXPECT_EQ(draws[0].material, mat);
    EXPECT_EQ(draws[0].shaderPass, 0);
    EXPECT_EQ(draws[0].passEvent, 450);
    EXPECT_EQ(CommandBufferPool::CountActive(), 0);

    fog->m_heightFogData.m_isClipped = false;
    // The new value must arrive in the existing material, so references taken before the change
    // stay valid.
    RenderPipeline::Changed();
    EXPECT_EQ(mat->GetFloat("_HeightClamp"), 0.0f);
    EXPECT_EQ(fog->material(), mat) << "the material survives a Create";

    RenderPipeline::Clear();
    // The step lets the destruction finish, after which both references must test as empty. The
    // feature owns the texture and the material, so clearing the pipeline has to take them along.
    Player::Step();
    EXPECT_FALSE(lut);
    EXPECT_FALSE(mat);
}

TEST_F(RenderPassTest, SwitchingOnTwiceCreatesOnce) {
    auto fog = std::make_shared<CustomFogFeature>();
    auto war = std::make_shared<FogOfWarFeature>();
    // Both axes need a size, because creating a fog space without an area logs an error. The
    // chained assignment sets Z first and then X.
    war->m_fogSpaceData->m_fogSpaceSizeX = war->m_fogSpaceData->m_fogSpaceSizeZ = 10;
    RenderPipeline::AddFeature(fog);
    RenderPipeline::AddFeature(war);
    fog->SetActiveCustom(true);
    fog->SetActiveCustom(true);
    war->SetActiveCustom(true);
    war->SetActiveCustom(true);
    // One create comes from adding the feature and one from the first switch-on. The second
    // switch-on finds it already on and does nothing, and switching off below creates nothing
    // either.
    EXPECT_EQ(fog->createCount(), 2);
    EXPECT_EQ(war->createCount(), 2);
    fog->SetActiveCustom(false);
    EXPECT_EQ(fog->createCount(), 2);
    EXPECT_FALSE(fog->enabled());
}

// A size of 20 around a centre of 10 covers 0 to 20 on each ground axis. The matrix subtracts the
// lower edge and divides by the size: x = 10 gives 0.5 and z = 5 gives 0.25. Height passes through
// unscaled, so y = -2 stays -2.
TEST_F(RenderPassTest, TheFogSpaceMapsTheGroundToTextureCoordinates) {
    auto war = std::make_shared<FogOfWarFeature>();
    auto& space = *war->m_fogSpaceData;
    space.m_fogSpaceSizeX = space.m_fogSpaceSizeZ = 20;
    space.m_fogSpaceCenterX = space.m_fogSpaceCenterZ = 10;
    // Create works out the matrix, so the test can call it directly without a pipeline.
    war->Create();
    struct Case {
        Vector4 world, fog;
    } cases[] = {{{0, 3, 0, 1}, {0, 3, 0, 1}}, {{20, -2, 20, 1}, {1, -2, 1, 1}}, {{10, 0, 5, 1}, {0.5f, 0, 0.25f, 1}}};
    for (const auto& c : cases) {
        Vector4 got = space.matrixW2F * c.world;
        EXPECT_NEAR(got.x, c.fog.x, 1e-6f);
        EXPECT_NEAR(got.y, c.fog.y, 1e-6f);
        EXPECT_NEAR(got.z, c.fog.z, 1e-6f);
    }
}

// Adds a switched-on fog of war with a space from 0 to 20 and three grid cells. Tests that alter
// its settings start from this working state.
class FogOfWarTest : public RenderPassTest {
protected:
    void SetUp() override {
        RenderPassTest::SetUp();
        war = std::make_shared<FogOfWarFeature>();
        war->m_generateFogSetting->m_fogMesh = Object::Create<Mesh>();
        war->m_generateFogSetting->m_mat = Object::Create<Material>("FogGenerate");
        war->m_sampleFogSetting->m_mat = Object::Create<Material>("FogSample");
        war->m_sampleFogSetting->m_Color = Color(0.5f, 0.5f, 0.5f, 0.3f);
        auto& space = *war->m_fogSpaceData;
        space.m_fogSpaceSizeX = space.m_fogSpaceSizeZ = 20;
        space.m_fogSpaceCenterX = space.m_fogSpaceCenterZ = 10;
        std::vector<Matrix4x4> grid;
        for (int i = 0; i < 3; ++i) grid.push_back(Matrix4x4::Translate(Vector3(static_cast<float>(i), 0, 0)));
        // Matrices and colour values pair up by index, one value for each cell. The instanced draw
        // relies on there being a value for every matrix.
        space.BindGridInfo(grid, {0.1f, 0.5f, 1.0f});
        // Everything above has to be set first, because adding the feature creates its passes from
        // these settings.
        RenderPipeline::AddFeature(war);
        war->SetActiveCustom(true);
    }
    std::shared_ptr<FogOfWarFeature> war;
};

// The first four commands fill the texture and the rest bind it, draw with it and release it. The
// texture crosses from one pass to the other, so the release has to wait until the second pass has
// drawn.
TEST_F(FogOfWarTest, GeneratesItsFogTextureBeforeSamplingIt) {
    const auto& log = Frame();
    std::vector<Kind> kinds;
    for (const auto& c : log) kinds.push_back(c.kind);
    std::vector<Kind> expected = {Kind::GetTemporaryRT,  Kind::SetRenderTarget,  Kind::ClearRenderTarget,
                                  Kind::DrawMeshInstanced, Kind::SetGlobalMatrix, Kind::SetGlobalVector,
                                  Kind::SetGlobalFloat,  Kind::SetGlobalTexture, Kind::DrawFullScreen,
                                  Kind::ReleaseTemporaryRT};
    // A mismatch stops the test here, because the checks below index the log by these ten
    // positions.
    ASSERT_EQ(kinds, expected);
    // Both passes carry the same event, so the event number alone cannot put generating before
    // sampling. The order in which they are queued has to.
    for (const auto& c : log) EXPECT_EQ(c.passEvent, 240);

    const auto& rt = log[0];
    EXPECT_EQ(rt.name, "_FogTex");
    EXPECT_EQ(rt.descriptor.width, 64);
    EXPECT_EQ(rt.descriptor.height, 64);
    EXPECT_EQ(rt.descriptor.graphicsFormat, GraphicsFormat::R8_UNorm);
    EXPECT_EQ(rt.descriptor.depthBufferBits, 0);
    EXPECT_TRUE(rt.descriptor.useMipMap);
    EXPECT_TRUE(rt.descriptor.autoGenerateMips);
    // From 64 pixels, six levels are 64, 32, 16, 8, 4 and 2. A full chain down to 1 would have
    // seven.
    EXPECT_EQ(rt.descriptor.mipCount, 6);
    EXPECT_EQ(rt.descriptor.msaaSamples, 1);
    EXPECT_EQ(rt.filterMode, FilterMode::Trilinear);
    EXPECT_EQ(log[1].name, "_FogTex");
    EXPECT_EQ(log[2].clearColor, Color(0, 0, 0, 1));

    const auto& draw = log[3];
    EXPECT_EQ(draw.buffer, "GenerateFogTexPass");
    EXPECT_EQ(draw.instanceCount, 3);
    EXPECT_EQ(draw.subMesh, 0);
    EXPECT_EQ(draw.shaderPass, 0);
    ASSERT_TRUE(draw.properties);
    EXPECT_EQ(draw.properties->GetFloatArray(Shader::PropertyToID("_GenerateColorR")),
              (std::vector<float>{0.1f, 0.5f, 1.0f}));
    EXPECT_EQ(draw.properties->GetMatrix(Shader::PropertyToID("_Matrix_W2F")), war->m_fogSpaceData->matrixW2F);

    EXPECT_EQ(log[4].buffer, "SampleFogTexPass");
    // Global values outlast the frame, so they can be read after rendering. As with the height
    // fog, the colour is converted to linear space and the alpha is not.
    Vector4 fogColor = Shader::GetGlobalVector(Shader::PropertyToID("_FogColor"));
    EXPECT_NEAR(fogColor.x, 0.214f, 0.001f);
    EXPECT_NEAR(fogColor.z, 0.214f, 0.001f);
    EXPECT_FLOAT_EQ(fogColor.w, 0.3f);
    EXPECT_FLOAT_EQ(Shader::GetGlobalFloat(Shader::PropertyToID("_MipMapLevel")), 3.5f);
    EXPECT_EQ(Shader::GetGlobalTexture(Shader::PropertyToID("_FogTex")), "_FogTex");
    EXPECT_EQ(log[8].material, war->m_sampleFogSetting->m_mat);
    EXPECT_EQ(log[8].shaderPass, -1);
    EXPECT_EQ(log[9].name, "_FogTex");
    // The texture taken by the first pass is given back by the second, so none may be left over
    // between them.
    EXPECT_EQ(RenderPipeline::LiveTemporaryTextures(*camera), 0);
    EXPECT_EQ(CommandBufferPool::CountActive(), 0);
}

TEST_F(FogOfWarTest, FewerColoursThanCellsDrawNothingWithOneError) {
    // Two values for three cells would leave the last instance without one. No pipeline change
    // follows, so the mismatch has to be noticed while the frame is rendered.
    war->m_fogSpaceData->colorGridR = {0.1f, 0.2f};
    UiTest::LogCapture log;
    const auto& frame = Frame();
    EXPECT_TRUE(OfKind(frame, Kind::DrawMeshInstanced).empty());
    EXPECT_EQ(log.Count(LogType::Error, "fog of war"), 1);
    // Giving up on the draw must not skip the clean-up: texture and command buffer still go back.
    EXPECT_EQ(RenderPipeline::LiveTemporaryTextures(*camera), 0);
    EXPECT_EQ(CommandBufferPool::CountActive(), 0);
}

TEST_F(FogOfWarTest, AFogSpaceWithoutAreaLogsAndDrawsNothing) {
    // A size of 0 on one axis would put a division by zero into the matrix. The error is logged
    // when the feature is created again, the draws are skipped, and the scales for x and z, m00
    // and m22, must stay finite.
    war->m_fogSpaceData->m_fogSpaceSizeZ = 0;
    UiTest::LogCapture log;
    RenderPipeline::Changed();
    EXPECT_EQ(log.Count(LogType::Error, "fog space"), 1);
    const auto& frame = Frame();
    EXPECT_TRUE(OfKind(frame, Kind::DrawMeshInstanced).empty());
    EXPECT_TRUE(OfKind(frame, Kind::DrawFullScreen).empty());
    for (float v : {war->m_fogSpaceData->matrixW2F.m00, war->m_fogSpaceData->matrixW2F.m22})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(RenderPipeline::LiveTemporaryTextures(*camera), 0);
}

TEST_F(FogOfWarTest, ThePlayerRendersEveryCameraEachFrame) {
    auto second = MakeCamera("Second");
    // The step renders the cameras by itself. Each camera has its own log, and one draw in each
    // shows that the first camera does not use up the fog for the second.
    Player::Step();
    EXPECT_EQ(OfKind(RenderPipeline::FrameLog(*camera), Kind::DrawMeshInstanced).size(), 1u);
    EXPECT_EQ(OfKind(RenderPipeline::FrameLog(*second), Kind::DrawMeshInstanced).size(), 1u);
}

TEST(StencilDeferredMaterialTest, ListenersHearTheMaterialAndGoByIdentity) {
    using FrameworkRoot::CustomRender::CustomRenderSettingHelper;
    // These tests have no fixture, so they reset the shared state by hand, here and again at the
    // end.
    CustomRenderSettingHelper::ResetForTests();
    Player::ResetForTests();
    auto mat = Object::Create<Material>("StencilDeferred");
    std::vector<Ref<Material>> heard;
    struct Listener {
        std::vector<Ref<Material>>* into;
        void On(const Ref<Material>& m) { into->push_back(m); }
    } listener{&heard};
    CustomRenderSettingHelper::Listener handler(&listener, &Listener::On);
    CustomRenderSettingHelper::AddOnStencilDeferredMaterialSetup(handler);
    CustomRenderSettingHelper::SetupStencilDeferredMaterial(mat);
    EXPECT_EQ(CustomRenderSettingHelper::stencilDeferredMaterial(), mat);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], mat);
    // The listener is removed through a newly built handler. It must match because it names the
    // same object and the same member function, not because it is the same handler.
    CustomRenderSettingHelper::RemoveOnStencilDeferredMaterialSetup(
        CustomRenderSettingHelper::Listener(&listener, &Listener::On));
    // The material is announced again, but the count stays at one since nobody is listening any
    // more.
    CustomRenderSettingHelper::SetupStencilDeferredMaterial(mat);
    EXPECT_EQ(heard.size(), 1u);
    CustomRenderSettingHelper::ResetForTests();
    Player::ResetForTests();
}

// Each thread adds and removes a listener of its own while the main thread raises the event, so
// the list is changed and walked at the same time.
TEST(StencilDeferredMaterialTest, ListenersComeAndGoFromManyThreads) {
    using FrameworkRoot::CustomRender::CustomRenderSettingHelper;
    CustomRenderSettingHelper::ResetForTests();
    Player::ResetForTests();
    auto mat = Object::Create<Material>("StencilDeferred");
    std::atomic<int> calls{0};
    struct Counter {
        std::atomic<int>* calls;
        // Relaxed order is enough, as only the total matters and the threads are joined before it
        // is checked.
        void On(const Ref<Material>&) { calls->fetch_add(1, std::memory_order_relaxed); }
    };
    constexpr int kThreads = 4, kRounds = 500;
    // The vector has its full size before any address is taken. Growing it later would move the
    // counters and leave the listeners with stale pointers.
    std::vector<Counter> counters(kThreads, Counter{&calls});
    Counter stays{&calls};
    CustomRenderSettingHelper::AddOnStencilDeferredMaterialSetup({&stays, &Counter::On});
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The other
        // captures are references, which stay valid because the threads are joined before the test
        // ends.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                CustomRenderSettingHelper::AddOnStencilDeferredMaterialSetup({&counters[t], &Counter::On});
                CustomRenderSettingHelper::RemoveOnStencilDeferredMaterialSetup({&counters[t], &Counter::On});
            }
        });
    }
    // The threads spin until this point so that their rounds overlap with each other and with the
    // calls below.
    go = true;
    // How many listeners hear these calls depends on timing, so the number is not checked.
    for (int i = 0; i < 200; ++i) CustomRenderSettingHelper::SetupStencilDeferredMaterial(mat);
    for (auto& t : threads) t.join();
    // Every add was matched by its remove: only the listener that stayed hears this one.
    calls = 0;
    CustomRenderSettingHelper::SetupStencilDeferredMaterial(mat);
    EXPECT_EQ(calls.load(), 1);
    CustomRenderSettingHelper::ResetForTests();
    Player::ResetForTests();
}

} // namespace
