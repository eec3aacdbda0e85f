#pragma once
// The scriptable render pipeline as data: shaders by name, property ids and blocks, meshes,
// gradients, render-texture descriptions, command buffers, render features and passes, and
// a per-camera frame log of what each pass recorded. Nothing is drawn; every command a pass
// runs is kept in the order it ran, so code and tests can read what a frame would draw.
// Main thread only, like the rest of the engine.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Graphics.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/ValueTypes.h"

namespace Engine {

class Camera;

enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode { Repeat = 0, Clamp = 1, Mirror = 2, MirrorOnce = 3 };

// A shader found by name; property names map to process-wide ids.
class Shader : public Object {
public:
    explicit Shader(std::string name) : Object(std::move(name)) {}
    Shader(const Shader&) = default;

    // The shader registered under this name (content registers them), or null.
    static Ref<Shader> Find(std::string_view name);
    static Ref<Shader> Register(std::string name);
    // Ids are stable for the process: the same name gives the same id.
    static int PropertyToID(std::string_view name);
    // The name of an id; empty for an id never handed out.
    static std::string PropertyName(int id);

    // Globals seen by every shader drawn after they are set (command buffers set them).
    static void SetGlobalFloat(int id, float value);
    static void SetGlobalVector(int id, Vector4 value);
    static void SetGlobalMatrix(int id, const Matrix4x4& value);
    static void SetGlobalTexture(int id, std::string textureName);
    static float GetGlobalFloat(int id);
    static Vector4 GetGlobalVector(int id);
    static Matrix4x4 GetGlobalMatrix(int id);
    static std::string GetGlobalTexture(int id);

    static void ResetForTests();

protected:
    std::unique_ptr<Object> CloneObject() const override { return std::make_unique<Shader>(*this); }
};

// Per-draw values that override a material's without copying it.
class MaterialPropertyBlock {
public:
    void Clear();
    bool isEmpty() const;
    void SetFloat(int id, float value) { _floats[id] = value; }
    void SetVector(int id, Vector4 value) { _vectors[id] = value; }
    void SetMatrix(int id, const Matrix4x4& value) { _matrices[id] = value; }
    void SetFloatArray(int id, std::vector<float> values) { _floatArrays[id] = std::move(values); }
    void SetVectorArray(int id, std::vector<Vector4> values) { _vectorArrays[id] = std::move(values); }
    void SetFloat(std::string_view name, float value) { SetFloat(Shader::PropertyToID(name), value); }
    void SetVector(std::string_view name, Vector4 value) { SetVector(Shader::PropertyToID(name), value); }
    void SetMatrix(std::string_view name, const Matrix4x4& value) { SetMatrix(Shader::PropertyToID(name), value); }
    void SetFloatArray(std::string_view name, std::vector<float> v) { SetFloatArray(Shader::PropertyToID(name), std::move(v)); }
    void SetVectorArray(std::string_view name, std::vector<Vector4> v) { SetVectorArray(Shader::PropertyToID(name), std::move(v)); }

    float GetFloat(int id) const;
    Vector4 GetVector(int id) const;
    Matrix4x4 GetMatrix(int id) const;
    // Empty when not set.
    std::vector<float> GetFloatArray(int id) const;
    std::vector<Vector4> GetVectorArray(int id) const;

private:
    std::map<int, float> _floats;
    std::map<int, Vector4> _vectors;
    std::map<int, Matrix4x4> _matrices;
    std::map<int, std::vector<float>> _floatArrays;
    std::map<int, std::vector<Vector4>> _vectorArrays;
};

class Mesh : public Object {
public:
    Mesh() : Object("Mesh") {}
    Mesh(const Mesh&) = default;
    std::vector<Vector3> vertices;
    std::vector<int> triangles;
    int subMeshCount = 1;

protected:
    std::unique_ptr<Object> CloneObject() const override { return std::make_unique<Mesh>(*this); }
};

struct GradientColorKey {
    Color color;
    float time = 0;
};
struct GradientAlphaKey {
    float alpha = 1;
    float time = 0;
};

// Colour keys and alpha keys blended linearly; before the first key the first holds, after
// the last the last. A new gradient is white and opaque throughout.
class Gradient {
public:
    Gradient();
    void SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys);
    const std::vector<GradientColorKey>& colorKeys() const noexcept { return _colorKeys; }
    const std::vector<GradientAlphaKey>& alphaKeys() const noexcept { return _alphaKeys; }
    Color Evaluate(float time) const;

private:
    std::vector<GradientColorKey> _colorKeys;
    std::vector<GradientAlphaKey> _alphaKeys;
};

enum class GraphicsFormat { None = 0, R8_UNorm = 5, R8G8B8A8_UNorm = 8, R16G16B16A16_SFloat = 48 };
enum class TextureDimension { Tex2D = 2, Tex3D = 3, Cube = 4 };

struct RenderTextureDescriptor {
    int width = 0;
    int height = 0;
    GraphicsFormat graphicsFormat = GraphicsFormat::R8G8B8A8_UNorm;
    int depthBufferBits = 0;
    bool useMipMap = false;
    bool autoGenerateMips = true;
    int mipCount = 1;
    int msaaSamples = 1;
    TextureDimension dimension = TextureDimension::Tex2D;
    friend bool operator==(const RenderTextureDescriptor&, const RenderTextureDescriptor&) = default;
};

// What a render target is: a named texture of the frame (a temporary or the camera's).
struct RenderTargetIdentifier {
    std::string name;
    friend bool operator==(const RenderTargetIdentifier&, const RenderTargetIdentifier&) = default;
};

struct ShaderTagId {
    std::string name;
    explicit ShaderTagId(std::string n = {}) : name(std::move(n)) {}
    friend bool operator==(const ShaderTagId&, const ShaderTagId&) = default;
};

namespace Rendering {

// The pipeline's ordered render-pass events.
enum class RenderPassEvent {
    BeforeRendering = 0,
    BeforeRenderingShadows = 50,
    AfterRenderingShadows = 100,
    BeforeRenderingPrePasses = 150,
    AfterRenderingPrePasses = 200,
    BeforeRenderingGbuffer = 210,
    AfterRenderingGbuffer = 220,
    BeforeRenderingDeferredLights = 230,
    AfterRenderingDeferredLights = 240,
    BeforeRenderingOpaques = 250,
    AfterRenderingOpaques = 300,
    BeforeRenderingSkybox = 350,
    AfterRenderingSkybox = 400,
    BeforeRenderingTransparents = 450,
    AfterRenderingTransparents = 500,
    BeforeRenderingPostProcessing = 550,
    AfterRenderingPostProcessing = 600,
    AfterRendering = 1000,
};

struct RenderQueueRange {
    int lowerBound = 0;
    int upperBound = 5000;
    static RenderQueueRange all() { return {0, 5000}; }
    static RenderQueueRange opaque() { return {0, 2500}; }
    static RenderQueueRange transparent() { return {2501, 5000}; }
    friend bool operator==(const RenderQueueRange&, const RenderQueueRange&) = default;
};

enum class RenderQueueType { Opaque = 0, Transparent = 1 };

// The render-objects feature's filter settings.
struct FilterSettings {
    Rendering::RenderQueueType RenderQueueType = Rendering::RenderQueueType::Opaque;
    int LayerMask = -1;
    std::vector<std::string> PassNames;
};

struct FilteringSettings {
    RenderQueueRange renderQueueRange = RenderQueueRange::all();
    int layerMask = -1;
    std::uint32_t renderingLayerMask = 0xFFFFFFFFu;
};

enum class SortingCriteria { None = 0, CommonOpaque = 59, CommonTransparent = 23 };

struct DrawingSettings {
    std::vector<ShaderTagId> shaderPassNames;
    SortingCriteria sortingCriteria = SortingCriteria::None;
    Ref<Material> overrideMaterial;
    int overrideMaterialPassIndex = 0;
};

enum class RenderStateMask { Nothing = 0, Blend = 1, Raster = 2, Depth = 4, Stencil = 8, Everything = 15 };
struct RenderStateBlock {
    RenderStateMask mask = RenderStateMask::Nothing;
};

// One recorded command of a frame.
struct FrameCommand {
    enum class Kind {
        GetTemporaryRT,
        ReleaseTemporaryRT,
        SetRenderTarget,
        ClearRenderTarget,
        SetGlobalFloat,
        SetGlobalVector,
        SetGlobalMatrix,
        SetGlobalTexture,
        DrawFullScreen,
        DrawMeshInstanced,
        DrawRenderers,
    };
    Kind kind{};
    std::string buffer;       // the command buffer's name (the pass's class for draws of a context)
    int passEvent = 0;        // the event of the pass that ran it
    std::string name;         // property, texture or target name
    int nameId = -1;          // the property id of `name`, for property commands
    RenderTextureDescriptor descriptor;
    FilterMode filterMode = FilterMode::Point;
    Color clearColor;
    float floatValue = 0;
    Vector4 vectorValue;
    Matrix4x4 matrixValue;
    Ref<Material> material;
    int shaderPass = 0;       // -1: every pass
    Ref<Mesh> mesh;
    int subMesh = 0;
    int instanceCount = 0;
    std::shared_ptr<const MaterialPropertyBlock> properties;  // a copy taken when recorded
    std::vector<std::string> renderers;                       // names of the renderers drawn
    std::vector<ShaderTagId> passTags;
    SortingCriteria sorting = SortingCriteria::None;
};

class CommandBuffer {
public:
    explicit CommandBuffer(std::string name = {}) : name(std::move(name)) {}
    std::string name;

    void GetTemporaryRT(int nameId, const RenderTextureDescriptor& desc, FilterMode filter = FilterMode::Point);
    void ReleaseTemporaryRT(int nameId);
    void SetRenderTarget(const RenderTargetIdentifier& target);
    void ClearRenderTarget(bool clearDepth, bool clearColor, Color backgroundColor);
    void SetGlobalFloat(int nameId, float value);
    void SetGlobalVector(int nameId, Vector4 value);
    void SetGlobalMatrix(int nameId, const Matrix4x4& value);
    void SetGlobalTexture(int nameId, const RenderTargetIdentifier& texture);
    // A full-screen triangle with `material` (pass -1: all its passes) into `target`.
    void DrawFullScreen(const RenderTargetIdentifier& target, const Ref<Material>& material, int shaderPass);
    void DrawMeshInstanced(const Ref<Mesh>& mesh, int subMesh, const Ref<Material>& material, int shaderPass,
                           int instanceCount, const MaterialPropertyBlock* properties);
    // The block is taken as it is: the caller must not change it afterwards.
    void DrawMeshInstanced(const Ref<Mesh>& mesh, int subMesh, const Ref<Material>& material, int shaderPass,
                           int instanceCount, std::shared_ptr<const MaterialPropertyBlock> properties);
    void Clear() { _commands.clear(); }
    const std::vector<FrameCommand>& commands() const noexcept { return _commands; }

private:
    friend class ScriptableRenderContext;
    std::vector<FrameCommand> _commands;
};

// Buffers lent out and given back; the counts let a test see that every pass returned its own.
class CommandBufferPool {
public:
    static CommandBuffer* Get(std::string name);
    static void Release(CommandBuffer* buffer);
    static int CountActive();
    static void ResetForTests();
};

struct CameraData {
    Camera* camera = nullptr;
    RenderTargetIdentifier cameraColorTarget{"_CameraColorTexture"};
    SortingCriteria defaultOpaqueSortFlags = SortingCriteria::CommonOpaque;
};

struct RenderingData {
    CameraData cameraData;
};

class ScriptableRenderContext;

class ScriptableRenderPass {
public:
    virtual ~ScriptableRenderPass() = default;
    RenderPassEvent renderPassEvent = RenderPassEvent::AfterRenderingOpaques;

    // Before Execute, with a buffer the pipeline runs right after.
    virtual void OnCameraSetup(CommandBuffer& cmd, const RenderingData& renderingData) {
        (void)cmd;
        (void)renderingData;
    }
    virtual void Execute(ScriptableRenderContext& context, const RenderingData& renderingData) = 0;
    // After every pass of the camera ran.
    virtual void OnCameraCleanup(CommandBuffer& cmd) { (void)cmd; }

    void ConfigureTarget(RenderTargetIdentifier target) { _target = std::move(target); }
    void ConfigureClear(bool clearColor, Color color) {
        _clearColor = clearColor;
        _clearValue = color;
    }
    const std::optional<RenderTargetIdentifier>& configuredTarget() const noexcept { return _target; }
    bool configuredClear() const noexcept { return _clearColor; }
    Color configuredClearColor() const noexcept { return _clearValue; }

private:
    std::optional<RenderTargetIdentifier> _target;
    bool _clearColor = false;
    Color _clearValue;
};

class ScriptableRenderer {
public:
    void EnqueuePass(ScriptableRenderPass* pass) { _queue.push_back(pass); }
    RenderTargetIdentifier cameraColorTarget() const { return {"_CameraColorTexture"}; }
    const std::vector<ScriptableRenderPass*>& queue() const noexcept { return _queue; }

private:
    friend class RenderPipeline;
    std::vector<ScriptableRenderPass*> _queue;
};

class ScriptableRendererFeature {
public:
    virtual ~ScriptableRendererFeature() = default;
    // Runs when the pipeline asset loads or changes.
    virtual void Create() = 0;
    // Once per camera and frame.
    virtual void AddRenderPasses(ScriptableRenderer& renderer, RenderingData& renderingData) = 0;
    // When the pipeline lets the feature go.
    virtual void Dispose() {}
    bool isActive() const noexcept { return _active; }
    void SetActive(bool value) noexcept { _active = value; }

private:
    bool _active = true;
};

class ScriptableRenderContext {
public:
    // Records the buffer's commands into the camera's log (globals take effect now).
    void ExecuteCommandBuffer(CommandBuffer& cmd);
    // The culled renderers the settings and filtering let through, recorded as one draw.
    void DrawRenderers(const DrawingSettings& drawing, const FilteringSettings& filtering,
                       const RenderStateBlock& state);
    const std::vector<FrameCommand>& commands() const noexcept { return _commands; }

private:
    friend class RenderPipeline;
    void Record(FrameCommand command);
    std::vector<FrameCommand> _commands;
    int _passEvent = 0;
    std::string _passName;
    std::map<std::string, int> _liveTemporaries;
    void Reset() {
        _commands.clear();
        _liveTemporaries.clear();
        _passEvent = 0;
        _passName.clear();
    }
};

// The pipeline of the process: its features, asked per camera, and each camera's last frame.
class RenderPipeline {
public:
    // Adds a feature and runs its Create (as loading the asset does).
    static void AddFeature(std::shared_ptr<ScriptableRendererFeature> feature);
    // The pipeline asset changed: every feature's Create runs again.
    static void Changed();
    // Disposes and drops every feature.
    static void Clear();
    static const std::vector<std::shared_ptr<ScriptableRendererFeature>>& features();
    // One camera's frame: its features queue passes, which run in event order (queue order
    // for equal events); then each pass's camera cleanup; then the immediate draws.
    static void Render(Camera& camera);
    // Every enabled camera, in creation order; then the immediate draws are dropped.
    static void RenderFrame();
    // The commands of the camera's last frame (empty before its first).
    static const std::vector<FrameCommand>& FrameLog(const Camera& camera);
    // Drops the camera's frame log (a camera that goes takes its log with it).
    static void ForgetCamera(const Camera& camera);
    // Temporary textures taken and not yet released in the last frame of the camera.
    static int LiveTemporaryTextures(const Camera& camera);
    // Renderers the frame considers: every enabled renderer of an active object.
    static void ResetForTests();
};

// A renderer the pipeline can cull and filter: a mesh with a material, on a layer.
class MeshRenderer : public Renderer {
public:
    MeshRenderer();
    MeshRenderer(const MeshRenderer& other);
    ~MeshRenderer() override;
    std::uint32_t renderingLayerMask = 1;
    // Pass tags of its material's shader ("UniversalGBuffer", "CustomWater", ...).
    std::vector<std::string> shaderTags{"UniversalForward"};

    static std::vector<MeshRenderer*> AllLive();
    // Every constructed one, destroyed or not (no copy).
    static const std::vector<MeshRenderer*>& Registered();
};

} // namespace Rendering

// Immediate drawing: recorded for every camera's next frame.
class RenderTexture;

// The engine's immediate graphics calls: instanced draws and copying blits.
class Graphics {
public:
    // Copies every pixel of `source` into `dest`, scaled to dest's size by nearest sample.
    static void Blit(const Ref<Texture2D>& source, const Ref<RenderTexture>& dest);
    static void Blit(const Ref<RenderTexture>& source, const Ref<RenderTexture>& dest);
    static void DrawMeshInstanced(const Ref<Mesh>& mesh, int subMesh, const Ref<Material>& material,
                                  const std::vector<Matrix4x4>& matrices, const MaterialPropertyBlock* properties,
                                  const Bounds& bounds);
    static const std::vector<Rendering::FrameCommand>& PendingDraws();
};

} // namespace Engine
