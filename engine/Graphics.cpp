/*
 * Implements the stored state of textures, sprites, materials, sorting layers, renderers and UI
 * graphics. Textures keep one flat pixel array whose size is fixed at construction, and materials
 * keep one map per value type. Sorting layers are a process-wide table behind a mutex, which
 * renderers consult before accepting a layer id. Graphics share a second process-wide list, which
 * they join and leave through their enable and disable callbacks, telling Canvas at each change. A
 * graphic stores no canvas pointer; it searches up the transform chain on every request.
 */
#include "engine/Graphics.h"

#include <algorithm>
#include <mutex>

#include "engine/Debug.h"
#include "runtime/Exception.h"

namespace Engine {

// ---- Texture2D ----

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain)
    : _width(width), _height(height), _format(format), _mipChain(mipChain) {
    // Must come before the allocation: a negative size cast to size_t would become a huge count.
    if (width <= 0 || height <= 0)
        throw System::ArgumentException("Texture dimensions must be above 0: " + std::to_string(width) + " x " +
                                        std::to_string(height), "width");
    // Both factors are widened first, since 65536 x 65536 would overflow int. The array length set
    // here is what the index arithmetic below relies on.
    _pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Color::clear());
}

Color Texture2D::GetPixel(int x, int y) const {
    // The constructor ensures sizes of at least 1, so the upper bound never falls below 0, as
    // std::clamp requires. In a 4 x 3 texture, (-2, 5) becomes (0, 2), which is index 2 * 4 + 0 =
    // 8.
    x = std::clamp(x, 0, _width - 1);
    y = std::clamp(y, 0, _height - 1);
    return _pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(_width) + static_cast<std::size_t>(x)];
}

void Texture2D::SetPixel(int x, int y, Color color) {
    if (x < 0 || y < 0 || x >= _width || y >= _height) return;
    _pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(_width) + static_cast<std::size_t>(x)] = color;
}

std::vector<Color32> Texture2D::GetPixels32() const {
    std::vector<Color32> out;
    out.reserve(_pixels.size());
    for (const auto& c : _pixels) out.emplace_back(c);
    return out;
}

void Texture2D::SetPixels(const std::vector<Color>& pixels) {
    // Replacing the array with one of another length would break the indexing in GetPixel and
    // SetPixel.
    if (pixels.size() != _pixels.size())
        throw System::ArgumentException("Array size must be at least width*height", "colors");
    _pixels = pixels;
}

void Texture2D::SetPixels32(const std::vector<Color32>& pixels) {
    if (pixels.size() != _pixels.size())
        throw System::ArgumentException("Array size must be at least width*height", "colors");
    for (std::size_t i = 0; i < pixels.size(); ++i) _pixels[i] = pixels[i];
}

// ---- Sprite ----

Sprite::Sprite(Ref<Texture2D> texture, Rect rect, Vector2 pivot)
    : _texture(std::move(texture)), _rect(rect), _pivot(pivot) {}

Ref<Sprite> Sprite::Create(Ref<Texture2D> texture, Rect rect, Vector2 pivot) {
    return Object::Create<Sprite>(std::move(texture), rect, pivot);
}

// ---- Material ----

Material::Material(std::string shaderName) : _shaderName(std::move(shaderName)) {}

namespace {
// The maps compare with std::less<>, so the lookup takes the view directly and a std::string is
// built only for a new name.
template <typename Map, typename V>
void Put(Map& map, std::string_view name, V value) {
    auto it = map.find(name);
    if (it == map.end()) map.emplace(std::string(name), value);
    else it->second = value;
}
// A missing name yields a value-initialised result and is not inserted, so reading never makes
// HasProperty true.
template <typename Map>
auto Find(const Map& map, std::string_view name) -> typename Map::mapped_type {
    auto it = map.find(name);
    return it == map.end() ? typename Map::mapped_type{} : it->second;
}
} // namespace

void Material::SetFloat(std::string_view name, float value) { Put(_floats, name, value); }
float Material::GetFloat(std::string_view name) const { return Find(_floats, name); }
void Material::SetInt(std::string_view name, int value) { Put(_ints, name, value); }
int Material::GetInt(std::string_view name) const { return Find(_ints, name); }
void Material::SetColor(std::string_view name, Color value) { Put(_colors, name, value); }
Color Material::GetColor(std::string_view name) const { return Find(_colors, name); }
void Material::SetVector(std::string_view name, Vector4 value) { Put(_vectors, name, value); }
Vector4 Material::GetVector(std::string_view name) const { return Find(_vectors, name); }

// Tests for presence, not value: a float set to 0 counts, though GetFloat returns 0 for an unset
// name too.
bool Material::HasProperty(std::string_view name) const {
    return _floats.find(name) != _floats.end() || _ints.find(name) != _ints.end() ||
           _colors.find(name) != _colors.end() || _vectors.find(name) != _vectors.end();
}

// ---- SortingLayer ----

namespace {
struct Layers {
    std::mutex mutex;
    std::vector<SortingLayer::Layer> list{{0, "Default", 0}};
};
// Allocated once and never freed, so the table stays usable while other statics are destroyed at
// exit.
Layers& L() {
    static auto* layers = new Layers;
    return *layers;
}
} // namespace

// Returns a copy made under the lock, so callers can iterate while another thread replaces the
// layers.
std::vector<SortingLayer::Layer> SortingLayer::layers() {
    std::lock_guard lock(L().mutex);
    return L().list;
}

void SortingLayer::SetLayers(const std::vector<std::string>& names) {
    std::lock_guard lock(L().mutex);
    auto& list = L().list;
    // Resetting to one entry makes the list size the next free id. {"A", "Default", "B"} gives A
    // id 1 and B id 2, because the skipped name uses no number. A repeated name gets its own id,
    // but NameToID finds only the first.
    list.assign(1, {0, "Default", 0});
    for (const auto& name : names) {
        if (name == "Default") continue;
        int next = static_cast<int>(list.size());
        list.push_back({next, name, next});
    }
}

// 0 is also the id of "Default", so the result alone can't tell an unknown name from that layer.
int SortingLayer::NameToID(std::string_view name) {
    std::lock_guard lock(L().mutex);
    for (const auto& l : L().list)
        if (l.name == name) return l.id;
    return 0;
}

std::string SortingLayer::IDToName(int id) {
    std::lock_guard lock(L().mutex);
    for (const auto& l : L().list)
        if (l.id == id) return l.name;
    return {};
}

int SortingLayer::GetLayerValueFromID(int id) {
    std::lock_guard lock(L().mutex);
    for (const auto& l : L().list)
        if (l.id == id) return l.value;
    return 0;
}

bool SortingLayer::IsValid(int id) {
    std::lock_guard lock(L().mutex);
    return std::any_of(L().list.begin(), L().list.end(), [id](const Layer& l) { return l.id == id; });
}

// ---- Renderer ----

Renderer::Renderer(const Renderer& other)
    : Component(other),
      _enabled(other._enabled),
      _sortingLayerID(other._sortingLayerID),
      _sortingOrder(other._sortingOrder),
      _sharedMaterial(other._sharedMaterial),
      _ownsMaterial(false) {}

void Renderer::SetSortingLayerID(int id) {
    if (!SortingLayer::IsValid(id)) {
        Debug::LogError("Sorting layer id " + std::to_string(id) + " does not exist");
        return;
    }
    _sortingLayerID = id;
}

Ref<Material> Renderer::material() {
    if (!_sharedMaterial) return {};
    // The copy replaces the shared reference, so sharedMaterial() returns it too from then on.
    // Later calls return the same copy until SetMaterial clears the flag.
    if (!_ownsMaterial) {
        _sharedMaterial = Object::Instantiate(_sharedMaterial);
        _ownsMaterial = true;
    }
    return _sharedMaterial;
}

} // namespace Engine

#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"

namespace Engine {

namespace {
// Never destroyed: graphics may go during the process's exit.
std::vector<Graphic*>& Registered() {
    static auto* all = new std::vector<Graphic*>();
    return *all;
}
} // namespace

// Keeps a dangling pointer out of the list if the graphic dies while registered; after an earlier
// unregistration the list is left alone.
Graphic::~Graphic() { UnregisterFromCanvas(); }

// This is the live list, not a copy: enabling or disabling a graphic while iterating over it
// invalidates the iterators.
const std::vector<Graphic*>& Graphic::RegisteredGraphics() { return Registered(); }

Canvas* Graphic::canvas() const {
    const GameObject* owner = gameObjectPtr();
    // Starts at the graphic's own transform; without a GameObject the loop doesn't run and the
    // result is null.
    for (const Transform* t = owner ? owner->transformPtr() : nullptr; t; t = t->parentPtr()) {
        const GameObject* go = t->gameObjectPtr();
        // A disabled or destroyed canvas is passed over, and the search goes on to the next
        // component, then the parent.
        for (std::size_t i = 0; go && i < go->componentCount(); ++i)
            if (auto* c = dynamic_cast<Canvas*>(go->GetComponentAtIndex(i)); c && c->enabled() && c->IsAlive()) return c;
    }
    return nullptr;
}

void Graphic::RegisterWithCanvas() {
    // The flag keeps repeated calls from listing the graphic twice.
    if (!_registered) {
        Registered().push_back(this);
        _registered = true;
    }
    Canvas::MarkHierarchyChanged();
}

void Graphic::UnregisterFromCanvas() {
    if (_registered) {
        // Erasing keeps the others in registration order, at the cost of a linear scan.
        std::erase(Registered(), this);
        _registered = false;
    }
    Canvas::MarkHierarchyChanged();
}

// A new parent can change what canvas() finds, but the registration itself stays valid.
void Graphic::OnTransformParentChanged() { Canvas::MarkHierarchyChanged(); }

} // namespace Engine
