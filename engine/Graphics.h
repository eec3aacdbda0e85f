#pragma once
// What the game touches of drawing, as data: textures, sprites, materials, sorting layers,
// and the components that show them (UI graphics, images, text labels, sprite renderers).
// Nothing is drawn; values are kept exactly as set so that code and tests can read them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace Engine {

// The engine's texture formats, with its numbers.
enum class TextureFormat {
    Alpha8 = 1,
    ARGB4444 = 2,
    RGB24 = 3,
    RGBA32 = 4,
    ARGB32 = 5,
    RGB565 = 7,
    R16 = 9,
    DXT1 = 10,
    DXT5 = 12,
    RGBA4444 = 13,
    BGRA32 = 14,
    RHalf = 15,
    RGHalf = 16,
    RGBAHalf = 17,
    RFloat = 18,
    RGFloat = 19,
    RGBAFloat = 20,
    YUY2 = 21,
    RGB9e5Float = 22,
    BC6H = 24,
    BC7 = 25,
    BC4 = 26,
    BC5 = 27,
    DXT1Crunched = 28,
    DXT5Crunched = 29,
    PVRTC_RGB2 = 30,
    PVRTC_RGBA2 = 31,
    PVRTC_RGB4 = 32,
    PVRTC_RGBA4 = 33,
    ETC_RGB4 = 34,
    EAC_R = 41,
    EAC_R_SIGNED = 42,
    EAC_RG = 43,
    EAC_RG_SIGNED = 44,
    ETC2_RGB = 45,
    ETC2_RGBA1 = 46,
    ETC2_RGBA8 = 47,
    ASTC_4x4 = 48,
    ASTC_5x5 = 49,
    ASTC_6x6 = 50,
    ASTC_8x8 = 51,
    ASTC_10x10 = 52,
    ASTC_12x12 = 53,
    ASTC_RGBA_4x4 = 54,
    ASTC_RGBA_5x5 = 55,
    ASTC_RGBA_6x6 = 56,
    ASTC_RGBA_8x8 = 57,
    ASTC_RGBA_10x10 = 58,
    ASTC_RGBA_12x12 = 59,
    ETC_RGB4_3DS = 60,
    ETC_RGBA8_3DS = 61,
    RG16 = 62,
    R8 = 63,
    ETC_RGB4Crunched = 64,
    ETC2_RGBA8Crunched = 65,
    ASTC_HDR_4x4 = 66,
    ASTC_HDR_5x5 = 67,
    ASTC_HDR_6x6 = 68,
    ASTC_HDR_8x8 = 69,
    ASTC_HDR_10x10 = 70,
    ASTC_HDR_12x12 = 71,
    RG32 = 72,
    RGB48 = 73,
    RGBA64 = 74,
};

// A texture's pixels, row by row from the bottom left, kept as colours whatever the format.
class Texture2D : public Object {
public:
    // Sizes must be above 0 (ArgumentException otherwise). New pixels are clear (0, 0, 0, 0).
    Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32, bool mipChain = true);
    Texture2D(const Texture2D&) = default;

    int width() const noexcept { return _width; }
    int height() const noexcept { return _height; }
    TextureFormat format() const noexcept { return _format; }
    bool mipChain() const noexcept { return _mipChain; }

    // Copies `source` of the active render target (engine/RenderTexture.h) to (destX, destY);
    // what falls outside either is left out. No active target: an error line, nothing read.
    void ReadPixels(Rect source, int destX, int destY, bool recalculateMipMaps = true);

    // Outside the texture the nearest edge pixel is read, as a clamped texture does.
    Color GetPixel(int x, int y) const;
    // Outside the texture nothing changes.
    void SetPixel(int x, int y, Color color);
    std::vector<Color> GetPixels() const { return _pixels; }
    std::vector<Color32> GetPixels32() const;
    // The count must be width x height (ArgumentException otherwise).
    void SetPixels(const std::vector<Color>& pixels);
    void SetPixels32(const std::vector<Color32>& pixels);
    // Marks the pixels as handed to the renderer.
    void Apply() { ++_applyCount; }
    int applyCount() const noexcept { return _applyCount; }
    // Sampling state, recorded only (values of engine/Rendering.h's FilterMode and TextureWrapMode).
    int filterMode() const noexcept { return _filterMode; }
    void SetFilterMode(int value) noexcept { _filterMode = value; }
    int wrapMode() const noexcept { return _wrapMode; }
    void SetWrapMode(int value) noexcept { _wrapMode = value; }

protected:
    std::unique_ptr<Object> CloneObject() const override { return std::make_unique<Texture2D>(*this); }

private:
    int _width;
    int _height;
    TextureFormat _format;
    bool _mipChain;
    std::vector<Color> _pixels;
    int _applyCount = 0;
    int _filterMode = 1;  // bilinear
    int _wrapMode = 0;    // repeat
};

// A rectangle of a texture, in its pixels.
class Sprite : public Object {
public:
    Sprite(Ref<Texture2D> texture, Rect rect, Vector2 pivot = Vector2(0.5f, 0.5f));
    Sprite(const Sprite&) = default;

    // A sprite engine-owned like any asset.
    static Ref<Sprite> Create(Ref<Texture2D> texture, Rect rect, Vector2 pivot = Vector2(0.5f, 0.5f));

    Ref<Texture2D> texture() const { return _texture; }
    Rect rect() const noexcept { return _rect; }
    Rect textureRect() const noexcept { return _rect; }
    Vector2 pivot() const noexcept { return _pivot; }

protected:
    std::unique_ptr<Object> CloneObject() const override { return std::make_unique<Sprite>(*this); }

private:
    Ref<Texture2D> _texture;
    Rect _rect;
    Vector2 _pivot;
};

// A shader by name and the values set on it by property name. A property read before it was
// set gives zero (or clear, for colours).
class Canvas;

class Material : public Object {
public:
    explicit Material(std::string shaderName = "Standard");
    // A copy with the same shader and values (as the engine's new Material(other)).
    Material(const Material&) = default;

    const std::string& shaderName() const noexcept { return _shaderName; }
    void SetShaderName(std::string name) { _shaderName = std::move(name); }

    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name) const;
    void SetInt(std::string_view name, int value);
    int GetInt(std::string_view name) const;
    void SetColor(std::string_view name, Color value);
    Color GetColor(std::string_view name) const;
    void SetVector(std::string_view name, Vector4 value);
    Vector4 GetVector(std::string_view name) const;
    bool HasProperty(std::string_view name) const;
    // Textures (any engine object standing for one) and matrices, for the render passes.
    void SetTexture(std::string_view name, Ref<Object> value) { _textures[std::string(name)] = std::move(value); }
    Ref<Object> GetTexture(std::string_view name) const {
        auto it = _textures.find(name);
        return it == _textures.end() ? Ref<Object>() : it->second;
    }
    void SetMatrix(std::string_view name, const Matrix4x4& value) { _matrices[std::string(name)] = value; }
    Matrix4x4 GetMatrix(std::string_view name) const {
        auto it = _matrices.find(name);
        return it == _matrices.end() ? Matrix4x4() : it->second;
    }
    // The shader's pass count; content sets it (1 until set).
    int passCount() const noexcept { return _passCount; }
    void SetPassCount(int value) noexcept { _passCount = value; }

    // "_Color", as the engine's main colour.
    Color color() const { return GetColor("_Color"); }
    void SetColor(Color value) { SetColor("_Color", value); }

    bool enableInstancing() const noexcept { return _enableInstancing; }
    void SetEnableInstancing(bool value) { _enableInstancing = value; }
    // 2000 (geometry) until set.
    int renderQueue() const noexcept { return _renderQueue; }
    void SetRenderQueue(int value) { _renderQueue = value; }

protected:
    std::unique_ptr<Object> CloneObject() const override { return std::make_unique<Material>(*this); }

private:
    std::string _shaderName;
    std::map<std::string, float, std::less<>> _floats;
    std::map<std::string, int, std::less<>> _ints;
    std::map<std::string, Color, std::less<>> _colors;
    std::map<std::string, Vector4, std::less<>> _vectors;
    std::map<std::string, Ref<Object>, std::less<>> _textures;
    std::map<std::string, Matrix4x4, std::less<>> _matrices;
    int _passCount = 1;
    bool _enableInstancing = false;
    int _renderQueue = 2000;
};

// The project's sorting layers, in drawing order. "Default" (id 0) always exists.
class SortingLayer {
public:
    struct Layer {
        int id = 0;
        std::string name;
        int value = 0; // its place in the drawing order
    };
    static std::vector<Layer> layers();
    // Replaces the layers after "Default" with these names, in this order (ids 1, 2, ...).
    static void SetLayers(const std::vector<std::string>& names);
    // 0 for an unknown name, as the engine does.
    static int NameToID(std::string_view name);
    // Empty for an unknown id.
    static std::string IDToName(int id);
    static int GetLayerValueFromID(int id);
    static bool IsValid(int id);
};

// A UI element that draws something: colour, raycast target and an optional material.
// While enabled it is registered with the canvas above it, which is what the event system's
// raycast walks; a subclass that never draws overrides OnEnable and OnDisable to stay out.
class Graphic : public MonoBehaviour {
public:
    ~Graphic() override;

    Color color() const noexcept { return _color; }
    virtual void SetColor(Color value) { _color = value; }
    virtual bool raycastTarget() const { return _raycastTarget; }
    virtual void SetRaycastTarget(bool value) { _raycastTarget = value; }
    // Null means the default UI material.
    Ref<Material> material() const { return _material; }
    void SetMaterial(Ref<Material> value) { _material = std::move(value); }
    // The nearest enabled canvas of itself and its parents, or null.
    Canvas* canvas() const;
    // Every graphic registered now, in registration order.
    static const std::vector<Graphic*>& RegisteredGraphics();

protected:
    Graphic() = default;
    Graphic(const Graphic& other) : MonoBehaviour(other), _color(other._color), _raycastTarget(other._raycastTarget), _material(other._material) {}
    void RemapReferences(const CloneMap& map) override { map.RemapAll(_material); }
    void OnEnable() override { RegisterWithCanvas(); }
    void OnDisable() override { UnregisterFromCanvas(); }
    void OnTransformParentChanged() override;
    void RegisterWithCanvas();
    void UnregisterFromCanvas();

private:
    bool _registered = false;
    Color _color = Color::white();
    bool _raycastTarget = true;
    Ref<Material> _material;
};

// A graphic that a mask can clip; its canvas registration is overridable.
class MaskableGraphic : public Graphic {
public:
    bool maskable() const noexcept { return _maskable; }
    void SetMaskable(bool value) { _maskable = value; }

protected:
    MaskableGraphic() = default;
    MaskableGraphic(const MaskableGraphic&) = default;

private:
    bool _maskable = true;
};

class Image : public Graphic {
public:
    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };

    Image() = default;
    Image(const Image&) = default;

    Ref<Sprite> sprite() const { return _sprite; }
    void SetSprite(Ref<Sprite> value) { _sprite = std::move(value); }
    Type type() const noexcept { return _type; }
    void SetType(Type value) { _type = value; }
    // 0..1 (clamped); used by Filled images.
    float fillAmount() const noexcept { return _fillAmount; }
    void SetFillAmount(float value) { _fillAmount = Mathf::Clamp01(value); }

protected:
    void RemapReferences(const CloneMap& map) override {
        Graphic::RemapReferences(map);
        map.RemapAll(_sprite);
    }

private:
    Ref<Sprite> _sprite;
    Type _type = Type::Simple;
    float _fillAmount = 1.0f;
};

// A text label. Its text may be null, which is not the empty text.
class Text : public Graphic {
public:
    Text() = default;
    Text(const Text&) = default;

    const std::optional<std::string>& text() const noexcept { return _text; }
    void SetText(std::optional<std::string> value) { _text = std::move(value); }
    int fontSize() const noexcept { return _fontSize; }
    void SetFontSize(int value) { _fontSize = value; }

private:
    std::optional<std::string> _text = std::string();
    int _fontSize = 14;
};

// Anything drawn in the world: its sorting place and material.
class Renderer : public Component {
public:
    bool enabled() const noexcept { return _enabled; }
    void SetEnabled(bool value) { _enabled = value; }

    int sortingLayerID() const noexcept { return _sortingLayerID; }
    // An id that is not a sorting layer is refused with an error line.
    void SetSortingLayerID(int id);
    std::string sortingLayerName() const { return SortingLayer::IDToName(_sortingLayerID); }
    // An unknown name selects "Default", as the engine does.
    void SetSortingLayerName(std::string_view name) { _sortingLayerID = SortingLayer::NameToID(name); }
    int sortingOrder() const noexcept { return _sortingOrder; }
    void SetSortingOrder(int value) { _sortingOrder = value; }

    Ref<Material> sharedMaterial() const { return _sharedMaterial; }
    void SetSharedMaterial(Ref<Material> value) { _sharedMaterial = std::move(value); }
    // The renderer's own copy of its shared material, made on first use (as the engine's
    // material property); null without a shared material.
    Ref<Material> material();
    void SetMaterial(Ref<Material> value) { _sharedMaterial = std::move(value); _ownsMaterial = false; }

protected:
    Renderer() = default;
    // A copy shares the shared material and makes its own copy when asked for one.
    Renderer(const Renderer& other);
    void RemapReferences(const CloneMap& map) override { map.RemapAll(_sharedMaterial); }

private:
    bool _enabled = true;
    int _sortingLayerID = 0;
    int _sortingOrder = 0;
    Ref<Material> _sharedMaterial;
    bool _ownsMaterial = false;
};

class SpriteRenderer : public Renderer {
public:
    SpriteRenderer() = default;
    SpriteRenderer(const SpriteRenderer&) = default;

    Ref<Sprite> sprite() const { return _sprite; }
    void SetSprite(Ref<Sprite> value) { _sprite = std::move(value); }
    Color color() const noexcept { return _color; }
    void SetColor(Color value) { _color = value; }

protected:
    void RemapReferences(const CloneMap& map) override {
        Renderer::RemapReferences(map);
        map.RemapAll(_sprite);
    }

private:
    Ref<Sprite> _sprite;
    Color _color = Color::white();
};

} // namespace Engine
