/*
 * Records what a frame would draw instead of drawing it. Features queue passes on the renderer,
 * passes fill command buffers or call the context, and each command ends in
 * ScriptableRenderContext::Record, which stamps it, applies shader globals and appends it to the
 * camera's log. Immediate draws wait in a pending list that is replayed into each rendered camera
 * and emptied once RenderFrame has gone through the cameras. Shader names, property ids, pooled
 * buffers, the pipeline and the registered renderers live in process-wide state behind accessor
 * functions. Nothing here takes a lock, so it all has to stay on one thread.
 */
#include "engine/Rendering.h"

#include <algorithm>
#include <typeindex>
#include <unordered_map>

#include <boost/core/demangle.hpp>

#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "runtime/Exception.h"

namespace Engine {

namespace {
// Global shader values keyed by property id. An id is the index of its name in names, and ids maps
// the other way, so the two must grow together. The transparent comparator on shaders lets Find
// look up a string_view without building a string.
struct ShaderState {
    std::map<std::string, Ref<Shader>, std::less<>> shaders;
    std::unordered_map<std::string, int> ids;
    std::vector<std::string> names;
    std::map<int, float> floats;
    std::map<int, Vector4> vectors;
    std::map<int, Matrix4x4> matrices;
    std::map<int, std::string> textures;
};
ShaderState& Shaders() {
    static ShaderState s;
    return s;
}

// Looks a value up without inserting it, so reading an unset id leaves the map unchanged. A miss
// gives a value-initialised result: 0 for a float, an empty string or an empty vector.
template <class M>
auto FindOr(const M& map, int id) -> typename M::mapped_type {
    auto it = map.find(id);
    return it == map.end() ? typename M::mapped_type{} : it->second;
}
} // namespace

Ref<Shader> Shader::Find(std::string_view name) {
    auto& s = Shaders();
    auto it = s.shaders.find(name);
    return it == s.shaders.end() ? Ref<Shader>() : it->second;
}

Ref<Shader> Shader::Register(std::string name) {
    auto shader = Object::Create<Shader>(name);
    // Registering a name again replaces the entry, so Find returns the newer shader from then on.
    // The name is moved only here, after Create has used it.
    Shaders().shaders[std::move(name)] = shader;
    return shader;
}

int Shader::PropertyToID(std::string_view name) {
    auto& s = Shaders();
    std::string key(name);
    auto it = s.ids.find(key);
    if (it != s.ids.end()) return it->second;
    // The next id is the current count, so the first name gets 0 and the second 1. It has to be
    // read before the push_back below.
    int id = static_cast<int>(s.names.size());
    s.names.push_back(key);
    s.ids.emplace(std::move(key), id);
    return id;
}

std::string Shader::PropertyName(int id) {
    auto& s = Shaders();
    return id >= 0 && id < static_cast<int>(s.names.size()) ? s.names[static_cast<std::size_t>(id)] : std::string();
}

void Shader::SetGlobalFloat(int id, float value) { Shaders().floats[id] = value; }
void Shader::SetGlobalVector(int id, Vector4 value) { Shaders().vectors[id] = value; }
void Shader::SetGlobalMatrix(int id, const Matrix4x4& value) { Shaders().matrices[id] = value; }
void Shader::SetGlobalTexture(int id, std::string textureName) { Shaders().textures[id] = std::move(textureName); }
float Shader::GetGlobalFloat(int id) { return FindOr(Shaders().floats, id); }
Vector4 Shader::GetGlobalVector(int id) { return FindOr(Shaders().vectors, id); }
Matrix4x4 Shader::GetGlobalMatrix(int id) { return FindOr(Shaders().matrices, id); }
std::string Shader::GetGlobalTexture(int id) { return FindOr(Shaders().textures, id); }

// Ids stay: code caches them in statics for the whole process.
void Shader::ResetForTests() {
    auto& s = Shaders();
    s.shaders.clear();
    s.floats.clear();
    s.vectors.clear();
    s.matrices.clear();
    s.textures.clear();
}

void MaterialPropertyBlock::Clear() {
    _floats.clear();
    _vectors.clear();
    _matrices.clear();
    _floatArrays.clear();
    _vectorArrays.clear();
}

bool MaterialPropertyBlock::isEmpty() const {
    return _floats.empty() && _vectors.empty() && _matrices.empty() && _floatArrays.empty() && _vectorArrays.empty();
}

float MaterialPropertyBlock::GetFloat(int id) const { return FindOr(_floats, id); }
Vector4 MaterialPropertyBlock::GetVector(int id) const { return FindOr(_vectors, id); }
Matrix4x4 MaterialPropertyBlock::GetMatrix(int id) const { return FindOr(_matrices, id); }
std::vector<float> MaterialPropertyBlock::GetFloatArray(int id) const { return FindOr(_floatArrays, id); }
std::vector<Vector4> MaterialPropertyBlock::GetVectorArray(int id) const { return FindOr(_vectorArrays, id); }

Gradient::Gradient()
    : _colorKeys{{Color::white(), 0.0f}, {Color::white(), 1.0f}}, _alphaKeys{{1.0f, 0.0f}, {1.0f, 1.0f}} {}

// Checks both lists before storing either, so a refused call leaves the gradient as it was. The
// stable sort keeps keys with equal times in the order given, which decides which one ends a blend
// and which one starts the next.
void Gradient::SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys) {
    // The engine keeps at most eight of each; an empty list would leave nothing to evaluate.
    if (colorKeys.empty() || alphaKeys.empty() || colorKeys.size() > 8 || alphaKeys.size() > 8)
        throw System::ArgumentException("A gradient takes 1 to 8 colour keys and 1 to 8 alpha keys.");
    std::stable_sort(colorKeys.begin(), colorKeys.end(), [](auto& a, auto& b) { return a.time < b.time; });
    std::stable_sort(alphaKeys.begin(), alphaKeys.end(), [](auto& a, auto& b) { return a.time < b.time; });
    _colorKeys = std::move(colorKeys);
    _alphaKeys = std::move(alphaKeys);
}

namespace {
// Finds the first key at or after time and blends from the key before it. With keys at 0, 0.5 and
// 1, a time of 0.75 stops at the third key with t = 0.25 / 0.5 = 0.5. Two keys at the same time
// make a hard step: that exact time gives the first, anything later blends from the second. The
// keys must be sorted and not empty, which SetKeys ensures.
template <class K, class V, class Get, class Lerp>
V EvaluateKeys(const std::vector<K>& keys, float time, Get get, Lerp lerp) {
    if (time <= keys.front().time) return get(keys.front());
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (time <= keys[i].time) {
            float span = keys[i].time - keys[i - 1].time;
            // The test guards the division against keys that share a time.
            float t = span > 0 ? (time - keys[i - 1].time) / span : 1.0f;
            return lerp(get(keys[i - 1]), get(keys[i]), t);
        }
    }
    return get(keys.back());
}
} // namespace

Color Gradient::Evaluate(float time) const {
    Color c = EvaluateKeys<GradientColorKey, Color>(
        _colorKeys, time, [](const GradientColorKey& k) { return k.color; },
        [](Color a, Color b, float t) { return Color::LerpUnclamped(a, b, t); });
    float a = EvaluateKeys<GradientAlphaKey, float>(
        _alphaKeys, time, [](const GradientAlphaKey& k) { return k.alpha; },
        [](float x, float y, float t) { return x + (y - x) * t; });
    // Alpha comes from the alpha keys alone; whatever alpha the colour keys carry is overwritten.
    c.a = a;
    return c;
}

namespace Rendering {

namespace {
// Starts a command with its kind and name; the other fields keep the defaults of FrameCommand
// until the caller sets those its kind uses.
FrameCommand Make(FrameCommand::Kind kind, std::string name = {}) {
    FrameCommand c;
    c.kind = kind;
    c.name = std::move(name);
    return c;
}
} // namespace

void CommandBuffer::GetTemporaryRT(int nameId, const RenderTextureDescriptor& desc, FilterMode filter) {
    // The name is resolved while recording, because Record counts live temporaries by name and not
    // by id. An id that was never handed out gives an empty name.
    auto c = Make(FrameCommand::Kind::GetTemporaryRT, Shader::PropertyName(nameId));
    c.nameId = nameId;
    c.descriptor = desc;
    c.filterMode = filter;
    _commands.push_back(std::move(c));
}

void CommandBuffer::ReleaseTemporaryRT(int nameId) {
    auto c = Make(FrameCommand::Kind::ReleaseTemporaryRT, Shader::PropertyName(nameId));
    c.nameId = nameId;
    _commands.push_back(std::move(c));
}

void CommandBuffer::SetRenderTarget(const RenderTargetIdentifier& target) {
    _commands.push_back(Make(FrameCommand::Kind::SetRenderTarget, target.name));
}

void CommandBuffer::ClearRenderTarget(bool clearDepth, bool clearColor, Color backgroundColor) {
    auto c = Make(FrameCommand::Kind::ClearRenderTarget);
    // Packs the two flags into the float field: 1 for depth, 2 for colour, 3 for both. Readers of
    // the log have to unpack it the same way.
    c.floatValue = static_cast<float>((clearDepth ? 1 : 0) | (clearColor ? 2 : 0));
    c.clearColor = backgroundColor;
    _commands.push_back(std::move(c));
}

void CommandBuffer::SetGlobalFloat(int nameId, float value) {
    auto c = Make(FrameCommand::Kind::SetGlobalFloat, Shader::PropertyName(nameId));
    c.nameId = nameId;
    c.floatValue = value;
    _commands.push_back(std::move(c));
}

void CommandBuffer::SetGlobalVector(int nameId, Vector4 value) {
    auto c = Make(FrameCommand::Kind::SetGlobalVector, Shader::PropertyName(nameId));
    c.nameId = nameId;
    c.vectorValue = value;
    _commands.push_back(std::move(c));
}

void CommandBuffer::SetGlobalMatrix(int nameId, const Matrix4x4& value) {
    auto c = Make(FrameCommand::Kind::SetGlobalMatrix, Shader::PropertyName(nameId));
    c.nameId = nameId;
    c.matrixValue = value;
    _commands.push_back(std::move(c));
}

void CommandBuffer::SetGlobalTexture(int nameId, const RenderTargetIdentifier& texture) {
    auto c = Make(FrameCommand::Kind::SetGlobalTexture, Shader::PropertyName(nameId));
    c.nameId = nameId;
    // The name field already holds the property, so the texture's name travels as the single entry
    // of renderers. Record reads it back with front(), so this list must not be left empty.
    c.renderers = {texture.name};
    _commands.push_back(std::move(c));
}

void CommandBuffer::DrawFullScreen(const RenderTargetIdentifier& target, const Ref<Material>& material, int shaderPass) {
    auto c = Make(FrameCommand::Kind::DrawFullScreen, target.name);
    c.material = material;
    c.shaderPass = shaderPass;
    _commands.push_back(std::move(c));
}

void CommandBuffer::DrawMeshInstanced(const Ref<Mesh>& mesh, int subMesh, const Ref<Material>& material, int shaderPass,
                                      int instanceCount, const MaterialPropertyBlock* properties) {
    auto c = Make(FrameCommand::Kind::DrawMeshInstanced);
    c.mesh = mesh;
    c.subMesh = subMesh;
    c.material = material;
    c.shaderPass = shaderPass;
    c.instanceCount = instanceCount;
    // Copied so that the caller can change or reuse its block after the call. A null pointer
    // leaves the command without properties.
    if (properties) c.properties = std::make_shared<MaterialPropertyBlock>(*properties);
    _commands.push_back(std::move(c));
}

void CommandBuffer::DrawMeshInstanced(const Ref<Mesh>& mesh, int subMesh, const Ref<Material>& material, int shaderPass,
                                      int instanceCount, std::shared_ptr<const MaterialPropertyBlock> properties) {
    // nullptr picks the raw-pointer overload, since a pointer conversion ranks above building a
    // shared_ptr, so this does not call itself. The block is then attached without a copy to the
    // command just appended.
    DrawMeshInstanced(mesh, subMesh, material, shaderPass, instanceCount, nullptr);
    _commands.back().properties = std::move(properties);
}

namespace {
// A buffer is owned by exactly one of the two lists: free while idle, lent while a caller holds
// its raw pointer. Moving the unique_ptr between them leaves the buffer's address unchanged.
struct PoolState {
    std::vector<std::unique_ptr<CommandBuffer>> free;
    std::vector<std::unique_ptr<CommandBuffer>> lent;
};
PoolState& Pool() {
    static PoolState s;
    return s;
}
} // namespace

CommandBuffer* CommandBufferPool::Get(std::string name) {
    auto& p = Pool();
    std::unique_ptr<CommandBuffer> buffer;
    if (!p.free.empty()) {
        buffer = std::move(p.free.back());
        p.free.pop_back();
    } else {
        buffer = std::make_unique<CommandBuffer>();
    }
    buffer->name = std::move(name);
    // Buffers are emptied when taken, not when released, so a released one keeps its old commands
    // until its next use.
    buffer->Clear();
    p.lent.push_back(std::move(buffer));
    return p.lent.back().get();
}

void CommandBufferPool::Release(CommandBuffer* buffer) {
    auto& p = Pool();
    auto it = std::find_if(p.lent.begin(), p.lent.end(), [&](auto& b) { return b.get() == buffer; });
    // A buffer released twice also ends here, because the first release took it out of lent.
    if (it == p.lent.end()) throw System::InvalidOperationException("The command buffer was not taken from the pool.");
    p.free.push_back(std::move(*it));
    p.lent.erase(it);
}

int CommandBufferPool::CountActive() { return static_cast<int>(Pool().lent.size()); }

// Destroys lent buffers as well, so pointers obtained from Get must not be used afterwards.
void CommandBufferPool::ResetForTests() { Pool() = PoolState{}; }

namespace {
// Commands without an id fall back to their name, which is given an id if it has none yet.
int IdOf(const FrameCommand& c) { return c.nameId >= 0 ? c.nameId : Shader::PropertyToID(c.name); }
} // namespace

// The single way into the camera's log. Globals are written to the shader state at this moment, so
// code that runs later in the frame reads the new values. A command that already names its buffer
// keeps that name; otherwise it takes the current pass's.
void ScriptableRenderContext::Record(FrameCommand command) {
    command.passEvent = _passEvent;
    if (command.buffer.empty()) command.buffer = _passName;
    switch (command.kind) {
    case FrameCommand::Kind::GetTemporaryRT: ++_liveTemporaries[command.name]; break;
    case FrameCommand::Kind::ReleaseTemporaryRT: {
        auto it = _liveTemporaries.find(command.name);
        // The entry goes when its count reaches 0, and releasing a name that is not live changes
        // nothing, so counts never turn negative.
        if (it != _liveTemporaries.end() && --it->second == 0) _liveTemporaries.erase(it);
        break;
    }
    case FrameCommand::Kind::SetGlobalFloat:
        Shader::SetGlobalFloat(IdOf(command), command.floatValue);
        break;
    case FrameCommand::Kind::SetGlobalVector:
        Shader::SetGlobalVector(IdOf(command), command.vectorValue);
        break;
    case FrameCommand::Kind::SetGlobalMatrix:
        Shader::SetGlobalMatrix(IdOf(command), command.matrixValue);
        break;
    case FrameCommand::Kind::SetGlobalTexture:
        Shader::SetGlobalTexture(IdOf(command), command.renderers.front());
        break;
    default: break;
    }
    _commands.push_back(std::move(command));
}

void ScriptableRenderContext::ExecuteCommandBuffer(CommandBuffer& cmd) {
    for (const auto& c : cmd._commands) {
        // Works on a copy, so the buffer keeps its commands and can be executed again.
        FrameCommand copy = c;
        copy.buffer = cmd.name;
        Record(std::move(copy));
    }
}

// Lists the names of matching renderers in one command, in registration order; the sorting
// criteria are noted but not applied. The command is recorded even when no renderer matches.
void ScriptableRenderContext::DrawRenderers(const DrawingSettings& drawing, const FilteringSettings& filtering,
                                            const RenderStateBlock& state) {
    (void)state;
    FrameCommand c = Make(FrameCommand::Kind::DrawRenderers);
    c.passTags = drawing.shaderPassNames;
    c.sorting = drawing.sortingCriteria;
    c.material = drawing.overrideMaterial;
    c.shaderPass = drawing.overrideMaterialPassIndex;
    for (MeshRenderer* r : MeshRenderer::Registered()) {
        // Registered also holds renderers that are no longer alive, so each is tested before its
        // game object is used.
        if (!r->IsAlive()) continue;
        GameObject* go = r->gameObjectPtr();
        if (!go || !go->activeInHierarchy() || !r->enabled()) continue;
        // Bit n of the mask stands for layer n: a mask of 32 lets layer 5 through and nothing
        // else, and -1 lets every layer through.
        if (((filtering.layerMask >> go->layer()) & 1) == 0) continue;
        if ((filtering.renderingLayerMask & r->renderingLayerMask) == 0) continue;
        auto material = r->sharedMaterial();
        // Without a material the queue counts as 2000, which falls in the opaque range of 0 to
        // 2500. Both bounds of a range are inclusive.
        int queue = material ? material->renderQueue() : 2000;
        if (queue < filtering.renderQueueRange.lowerBound || queue > filtering.renderQueueRange.upperBound) continue;
        bool tagged = std::any_of(drawing.shaderPassNames.begin(), drawing.shaderPassNames.end(), [&](auto& tag) {
            return std::find(r->shaderTags.begin(), r->shaderTags.end(), tag.name) != r->shaderTags.end();
        });
        if (tagged) c.renderers.push_back(r->name());
    }
    Record(std::move(c));
}

namespace detail {
// Everything the pipeline remembers between calls. frames is keyed by camera address and holds the
// last frame's context; pending holds immediate draws waiting for the next RenderFrame to finish.
struct PipelineState {
    std::vector<std::shared_ptr<ScriptableRendererFeature>> features;
    std::unordered_map<const Camera*, ScriptableRenderContext> frames;
    std::vector<FrameCommand> pending;
    CommandBuffer setupBuffer;
    ScriptableRenderer renderer;
};
PipelineState& Pipeline() {
    // Never destroyed: components may go during the process's exit.
    static auto* s = new PipelineState();
    return *s;
}
} // namespace detail
using detail::Pipeline;
using detail::PipelineState;

namespace {
const std::vector<FrameCommand> kNoCommands;

// A pass's class without its namespaces: the name its own buffers carry.
const std::string& PassClassName(const ScriptableRenderPass& pass) {
    static std::unordered_map<std::type_index, std::string> names;
    // The demangled name is built once per type and cached, and the reference returned stays valid
    // because unordered_map does not move its elements when it grows. A class Game::WaterPass is
    // stored as WaterPass.
    auto [it, added] = names.try_emplace(std::type_index(typeid(pass)));
    if (added) {
        std::string full = boost::core::demangle(typeid(pass).name());
        auto colon = full.rfind("::");
        it->second = colon == std::string::npos ? full : full.substr(colon + 2);
    }
    return it->second;
}
} // namespace

void RenderPipeline::AddFeature(std::shared_ptr<ScriptableRendererFeature> feature) {
    if (!feature) throw System::ArgumentNullException("feature");
    // The pointer is copied, not moved, because it is still needed for Create below. The feature
    // is already listed when its Create runs.
    Pipeline().features.push_back(feature);
    feature->Create();
}

void RenderPipeline::Changed() {
    for (auto& f : Pipeline().features) f->Create();
}

void RenderPipeline::Clear() {
    // The list is taken out first, so features() is already empty while each Dispose runs and a
    // Dispose that touches the list cannot disturb this loop.
    auto features = std::move(Pipeline().features);
    Pipeline().features.clear();
    for (auto& f : features) f->Dispose();
}

const std::vector<std::shared_ptr<ScriptableRendererFeature>>& RenderPipeline::features() {
    return Pipeline().features;
}

void RenderPipeline::Render(Camera& camera) {
    auto& state = Pipeline();
    // Creates the context on the camera's first frame and reuses it later. Reset then drops the
    // previous log, so a reference obtained from FrameLog shows the new frame's commands.
    ScriptableRenderContext& context = state.frames[&camera];
    context.Reset();
    RenderingData data;
    data.cameraData.camera = &camera;
    ScriptableRenderer& renderer = state.renderer;
    // The renderer is shared by all cameras, so passes queued for the previous one have to go
    // first. The queue holds plain pointers, so the passes must outlive this call.
    renderer._queue.clear();
    for (auto& feature : state.features) {
        if (feature->isActive()) feature->AddRenderPasses(renderer, data);
    }
    // Event order, queue order among equal events (a stable insertion sort: a handful of passes).
    std::vector<ScriptableRenderPass*>& passes = renderer._queue;
    // Only a strictly greater event is shifted, which keeps equal ones in queue order: events 300,
    // 250, 300 become 250, then the first 300, then the second.
    for (std::size_t i = 1; i < passes.size(); ++i) {
        auto* p = passes[i];
        std::size_t j = i;
        for (; j > 0 && static_cast<int>(passes[j - 1]->renderPassEvent) > static_cast<int>(p->renderPassEvent); --j)
            passes[j] = passes[j - 1];
        passes[j] = p;
    }
    // The pipeline's own buffer for camera setup and cleanup, run right after it is filled.
    CommandBuffer& own = state.setupBuffer;
    auto runSetupBuffer = [&](ScriptableRenderPass* pass, auto&& fill) {
        own.Clear();
        fill(own);
        context.ExecuteCommandBuffer(own);
        (void)pass;
    };
    for (auto* pass : passes) {
        context._passEvent = static_cast<int>(pass->renderPassEvent);
        // The setup buffer has no name of its own, so Record labels its commands with this one. It
        // must be set before the setup runs.
        context._passName = PassClassName(*pass);
        runSetupBuffer(pass, [&](CommandBuffer& cmd) {
            pass->OnCameraSetup(cmd, data);
            // The target and clear the pass configured take effect before it executes.
            if (pass->configuredTarget()) {
                // Added after OnCameraSetup returns, so a target configured inside that call is
                // already seen here. The clear is recorded only when a target is configured too,
                // and it covers colour but not depth.
                cmd.SetRenderTarget(*pass->configuredTarget());
                if (pass->configuredClear()) cmd.ClearRenderTarget(false, true, pass->configuredClearColor());
            }
        });
        pass->Execute(context, data);
    }
    // A second loop, so that temporaries one pass releases in its cleanup are still live while
    // later passes execute.
    for (auto* pass : passes) {
        context._passEvent = static_cast<int>(pass->renderPassEvent);
        runSetupBuffer(pass, [&](CommandBuffer& cmd) { pass->OnCameraCleanup(cmd); });
    }
    context._passEvent = 0;
    // Pending draws are copied, not consumed, so each camera rendered before the list is cleared
    // gets them. They are stamped with event 0 although they come last in the log.
    for (const auto& draw : state.pending) context.Record(draw);
}

void RenderPipeline::RenderFrame() {
    for (Camera* camera : Camera::AllLive()) {
        if (camera->isActiveAndEnabled()) Render(*camera);
    }
    // Cleared after the loop so that every enabled camera has seen the draws; with no enabled
    // camera they are dropped unseen.
    Pipeline().pending.clear();
}

const std::vector<FrameCommand>& RenderPipeline::FrameLog(const Camera& camera) {
    auto& frames = Pipeline().frames;
    auto it = frames.find(&camera);
    // The shared empty list lets the function return a reference even for a camera that was never
    // rendered.
    return it == frames.end() ? kNoCommands : it->second.commands();
}

// The key is an address, so a log left behind could be taken for that of a later camera created at
// the same place.
void RenderPipeline::ForgetCamera(const Camera& camera) { Pipeline().frames.erase(&camera); }

int RenderPipeline::LiveTemporaryTextures(const Camera& camera) {
    auto& frames = Pipeline().frames;
    auto it = frames.find(&camera);
    if (it == frames.end()) return 0;
    int n = 0;
    // A name taken twice counts twice: one name taken twice and released once, plus another taken
    // once, gives 2.
    for (auto& [name, count] : it->second._liveTemporaries) n += count;
    return n;
}

void RenderPipeline::ResetForTests() {
    // Clear comes first so that features get their Dispose call; replacing the state alone would
    // skip it. Frame logs and pending draws go with the old state.
    Clear();
    Pipeline() = PipelineState{};
}

namespace {
std::vector<MeshRenderer*>& Renderers() {
    // Never destroyed: components may go during the process's exit.
    static auto* all = new std::vector<MeshRenderer*>();
    return *all;
}
} // namespace

MeshRenderer::MeshRenderer() { Renderers().push_back(this); }
// Written by hand so that a copy registers its own address; a defaulted copy constructor would
// leave clones out of the list that DrawRenderers walks.
MeshRenderer::MeshRenderer(const MeshRenderer& other)
    : Renderer(other), renderingLayerMask(other.renderingLayerMask), shaderTags(other.shaderTags) {
    Renderers().push_back(this);
}
MeshRenderer::~MeshRenderer() { std::erase(Renderers(), this); }
const std::vector<MeshRenderer*>& MeshRenderer::Registered() { return Renderers(); }

// Builds a new list holding the live renderers, so later registrations do not change what the
// caller got.
std::vector<MeshRenderer*> MeshRenderer::AllLive() {
    std::vector<MeshRenderer*> live;
    for (auto* r : Renderers())
        if (r->IsAlive()) live.push_back(r);
    return live;
}

} // namespace Rendering

void Graphics::DrawMeshInstanced(const Ref<Mesh>& mesh, int subMesh, const Ref<Material>& material,
                                 const std::vector<Matrix4x4>& matrices, const MaterialPropertyBlock* properties,
                                 const Bounds& bounds) {
    (void)bounds;
    if (!mesh) throw System::ArgumentNullException("mesh");
    if (!material) throw System::ArgumentNullException("material");
    Rendering::CommandBuffer cmd("Graphics.DrawMeshInstanced");
    // A local buffer builds the command, which reuses the copying of properties. Only the number
    // of matrices is kept, as the instance count, and the shader pass is 0.
    cmd.DrawMeshInstanced(mesh, subMesh, material, 0, static_cast<int>(matrices.size()), properties);
    auto command = cmd.commands().front();
    // Set by hand because the command bypasses ExecuteCommandBuffer; with an empty name, Record
    // would label it with the last pass's class.
    command.buffer = cmd.name;
    Rendering::Pipeline().pending.push_back(std::move(command));
}

const std::vector<Rendering::FrameCommand>& Graphics::PendingDraws() { return Rendering::Pipeline().pending; }

} // namespace Engine
