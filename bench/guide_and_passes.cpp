// Guide look-ups against a plain hash map and loop; one pipeline frame against pushing the
// same commands into a plain vector.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/Player.h"
#include "engine/Rendering.h"
#include "ui/Guide/GuideRuntimeConfig.h"
#include "ui/PipelineReference/CustomBattleOutlineFeature.h"
#include "ui/PipelineReference/CustomFogFeature.h"
#include "ui/PipelineReference/FogOfWarFeature.h"
#include "ui/PipelineReference/WaterFeature.h"

namespace {

using namespace FrameworkRoot::Plugins::LurnGuide::Runtime::Data;
using FrameworkRoot::Plugins::LurnGuide::Runtime::Data::Base::GuideRuntimeConfig;
using namespace Engine;
using namespace Engine::Rendering;

// Measures guide look-ups and pipeline frames, each next to a hand-written peer working on the
// same data. The look-up pairs share one GuideData of 10,000 nodes and as many links, reached
// through Guide(); the frame pair shares one Scene, reached through TheScene(). Both are built on
// first use and kept for the rest of the run, and the benchmarks fetch them before their timed
// loops. Scene also adds its features to the static RenderPipeline, so its constructor has effects
// outside the object.
constexpr int kNodes = 10000;

// Spreads the numbers so that neighbouring nodes get unrelated guids: 13 gives 102947 % 100003, so
// "guid-2944". 100003 is prime, so indices below it never collide, and the product stays well
// inside int for the 10,000 used here.
std::string GuidOf(int i) { return "guid-" + std::to_string(i * 7919 % 100003); }

struct GuideData {
    GuideRuntimeConfig config;
    std::unordered_map<std::string, std::shared_ptr<RuntimeNodeData>> plain;
    std::vector<std::string> keys;
    // Both maps must be able to find each key, so the same node object goes into the config's list
    // and into plain, and its guid into keys.
    GuideData() {
        for (int i = 0; i < kNodes; ++i) {
            auto node = std::make_shared<RuntimeNodeDataUITips>();
            node->guid = GuidOf(i);
            config.runtimeDataUITipsList.push_back(node);
            plain.emplace(node->guid, node);
            keys.push_back(node->guid);
            // Ports alternate, "next" for even i and "out" for odd i. The last link names
            // GuidOf(10000), which belongs to no node.
            config.linkDataList->push_back({node->guid, GuidOf(i + 1), i % 2 ? "out" : "next"});
        }
        // Called once after the list is filled, so that any work the first call does falls into
        // set-up and not into a timed look-up.
        config.Guid2NodeData();
    }
};
GuideData& Guide() {
    static GuideData data;
    return data;
}

void BM_GuideLookup(benchmark::State& state) {
    auto& g = Guide();
    std::size_t i = 0;
    for (auto _ : state) {
        // The accessor is called on every iteration, so its own cost is part of the figure,
        // together with the search by key.
        const auto& node = g.config.Guid2NodeData()[g.keys[i]];
        benchmark::DoNotOptimize(node.get());
        i = (i + 1) % g.keys.size();
    }
}
BENCHMARK(BM_GuideLookup);

void BM_PlainMapLookup(benchmark::State& state) {
    auto& g = Guide();
    std::size_t i = 0;
    for (auto _ : state) {
        // Needs no test against end(): each key was put into plain by the loop that filled keys.
        const auto& node = g.plain.find(g.keys[i])->second;
        benchmark::DoNotOptimize(node.get());
        i = (i + 1) % g.keys.size();
    }
}
BENCHMARK(BM_PlainMapLookup);

void BM_GuideFindConnectedGuid(benchmark::State& state) {
    auto& g = Guide();
    std::size_t i = 0;
    for (auto _ : state) {
        auto found = g.config.FindConnectedGuid(g.keys[i], "out");
        benchmark::DoNotOptimize(found);
        // 997 shares no factor with 10,000, so the stride visits every key before it repeats one,
        // and successive searches land far apart in the list.
        i = (i + 997) % g.keys.size();
    }
}
BENCHMARK(BM_GuideFindConnectedGuid);

// A linear scan that stops at the first match. The odd stride flips the parity of i at each step
// while the ports alternate along the list, so hits take turns with misses; a miss walks all
// 10,000 links and leaves found empty.
void BM_PlainLinkLoop(benchmark::State& state) {
    auto& g = Guide();
    const auto& links = *g.config.linkDataList;
    std::size_t i = 0;
    for (auto _ : state) {
        std::optional<std::string> found;
        for (const auto& link : links) {
            if (link.inputGuid == g.keys[i] && link.outputPortName == "out") {
                found = link.outputGuid;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        i = (i + 997) % g.keys.size();
    }
}
BENCHMARK(BM_PlainLinkLoop);

constexpr int kCells = 64 * 64;

struct Scene {
    Ref<Camera> camera;
    Ref<Material> outline = Object::Create<Material>("Outline");
    Ref<Material> generate = Object::Create<Material>("FogGenerate");
    Ref<Material> sample = Object::Create<Material>("FogSample");
    Ref<Mesh> quad = Object::Create<Mesh>();
    std::vector<Matrix4x4> grid;
    std::vector<float> colors;
    // The materials and the mesh are created by their member initialisers before this body runs,
    // so the features below can take them.
    Scene() {
        camera = GameObject::Create("Camera")->AddComponent<Camera>();
        for (int i = 0; i < 8; ++i) {
            auto go = GameObject::Create("r" + std::to_string(i));
            auto r = go->AddComponent<MeshRenderer>();
            // Four renderers get each tag. BM_PlainCommandVector reads the first tag of every live
            // renderer, so the list must not be empty.
            r->shaderTags = {i % 2 ? "CustomWater" : "UniversalGBuffer"};
        }
        // Lays the cells out row by row: cell 130 sits at x = 2, z = 2. Colours climb from 0 to
        // 254/255 and start again at cell 255.
        for (int i = 0; i < kCells; ++i) {
            grid.push_back(Matrix4x4::Translate(Vector3(static_cast<float>(i % 64), 0, static_cast<float>(i / 64))));
            colors.push_back(static_cast<float>(i % 255) / 255.0f);
        }
        using namespace ModuleRuntime::PipelineReference;
        RenderPipeline::AddFeature(std::make_shared<CustomBattleOutlineFeature>());
        RenderPipeline::AddFeature(std::make_shared<WaterFeature>());
        auto fog = std::make_shared<CustomFogFeature>();
        fog->m_shader = Shader::Register("Custom/HeightFog");
        RenderPipeline::AddFeature(fog);
        fog->SetActiveCustom(true);
        auto war = std::make_shared<FogOfWarFeature>();
        war->m_generateFogSetting->m_fogMesh = quad;
        war->m_generateFogSetting->m_mat = generate;
        war->m_sampleFogSetting->m_mat = sample;
        // The space is 64 by 64 to match the kCells entries of grid and colors, and is set before
        // they are bound.
        war->m_fogSpaceData->m_fogSpaceSizeX = war->m_fogSpaceData->m_fogSpaceSizeZ = 64;
        war->m_fogSpaceData->BindGridInfo(grid, colors);
        RenderPipeline::AddFeature(war);
        war->SetActiveCustom(true);
    }
};
// The static keeps this to one Scene; a second one would add its four features to the pipeline
// again.
Scene& TheScene() {
    static Scene s;
    return s;
}

void BM_PipelineFrame(benchmark::State& state) {
    auto& s = TheScene();
    for (auto _ : state) {
        RenderPipeline::Render(*s.camera);
        // Reads the log that the Render call above has just produced for this camera, so fetching
        // it is timed too.
        benchmark::DoNotOptimize(RenderPipeline::FrameLog(*s.camera).data());
    }
}
BENCHMARK(BM_PipelineFrame);

// The same commands, built and pushed by hand.
void BM_PlainCommandVector(benchmark::State& state) {
    // Must come before AllLive(), since building the scene is what creates the renderers.
    auto& s = TheScene();
    auto renderers = MeshRenderer::AllLive();
    for (auto _ : state) {
        std::vector<FrameCommand> log;
        // The returned reference points into log and dies when a later push makes the vector grow,
        // so a command's extra fields are filled in before the next push.
        auto push = [&](FrameCommand::Kind kind, std::string name = {}) -> FrameCommand& {
            FrameCommand c;
            c.kind = kind;
            c.name = std::move(name);
            log.push_back(std::move(c));
            return log.back();
        };
        push(FrameCommand::Kind::GetTemporaryRT, "_FogTex").filterMode = FilterMode::Trilinear;
        push(FrameCommand::Kind::SetRenderTarget, "_FogTex");
        push(FrameCommand::Kind::ClearRenderTarget);
        // Allocated anew for each frame inside the loop, so the cost of building the properties
        // counts, as does the growth of the empty log through its 13 commands.
        auto block = std::make_shared<MaterialPropertyBlock>();
        block->SetFloatArray(Shader::PropertyToID("_GenerateColorR"), s.colors);
        block->SetMatrix(Shader::PropertyToID("_Matrix_W2F"), Matrix4x4::identity());
        auto& draw = push(FrameCommand::Kind::DrawMeshInstanced);
        draw.mesh = s.quad;
        draw.material = s.generate;
        draw.instanceCount = kCells;
        draw.properties = block;
        push(FrameCommand::Kind::SetGlobalMatrix, "_Matrix_W2F");
        push(FrameCommand::Kind::SetGlobalVector, "_FogColor");
        push(FrameCommand::Kind::SetGlobalFloat, "_MipMapLevel");
        push(FrameCommand::Kind::SetGlobalTexture, "_FogTex").renderers = {"_FogTex"};
        push(FrameCommand::Kind::DrawFullScreen, "_CameraColorTexture").material = s.sample;
        // One draw per tag, each scanning all the renderers; with the scene's eight, each draw
        // collects four names.
        for (const char* tag : {"UniversalGBuffer", "CustomWater"}) {
            auto& c = push(FrameCommand::Kind::DrawRenderers);
            for (auto* r : renderers)
                if (r->shaderTags.front() == tag) c.renderers.push_back(r->name());
        }
        push(FrameCommand::Kind::DrawFullScreen, "_CameraColorTexture");
        push(FrameCommand::Kind::ReleaseTemporaryRT, "_FogTex");
        benchmark::DoNotOptimize(log.data());
    }
}
BENCHMARK(BM_PlainCommandVector);

} // namespace
