/*
 * Turns the JSON text of a content entry into a sprite, shader or material object. Each provider
 * parses the request's bytes, reads its fields through shared checking helpers and builds the
 * object, taking the entry's name from the request's location. Malformed input ends in one
 * FormatException, and members that no helper asks for are ignored. The providers keep no state
 * between calls and are reached through the map that the registration function fills.
 */
#include "engine/Content/GraphicsProviders.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/Graphics.h"
#include "engine/Rendering.h"
#include "runtime/Exception.h"

namespace Engine {

namespace {

using json = nlohmann::json;

[[noreturn]] void Bad(const std::string& what) { throw System::FormatException("The graphics asset is malformed: " + what); }

// Only the last extension goes: "ui/icon.big.json" gives "icon.big". A leading dot is not taken as
// an extension, so ".json" stays whole.
std::string StemOf(const std::string& entry) {
    auto slash = entry.rfind('/');
    std::string file = slash == std::string::npos ? entry : entry.substr(slash + 1);
    auto dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// A loaded sprite owns the texture made for it: the texture goes when the sprite does, so a
// released load leaves nothing behind. Copies of it are plain sprites sharing the texture.
class ContentSprite final : public Sprite {
public:
    using Sprite::Sprite;
    ~ContentSprite() override {
        if (auto t = texture()) Object::DestroyImmediate(t);
    }
};

json Parse(const ProvideRequest& request) {
    // With exceptions turned off, a syntax error comes back as a discarded value, so it is
    // reported through Bad like the other refusals.
    json value = json::parse(request.bytes, nullptr, false);
    if (value.is_discarded() || !value.is_object()) Bad("not a JSON object");
    return value;
}

int Size(const json& node, const char* field) {
    auto it = node.find(field);
    if (it == node.end()) Bad(std::string("\"") + field + "\" is missing");
    // The range is tested on the JSON value before the conversion to int, so a huge number is
    // refused rather than narrowed. 64.0 is refused too, as it is not an integer.
    if (!it->is_number_integer() || *it < 1 || *it > 16384) Bad(std::string("\"") + field + "\" must be 1 to 16384");
    return it->get<int>();
}

// An empty result means the field is absent and the caller keeps its default; a present field must
// have exactly `count` numbers.
std::vector<float> Floats(const json& node, const char* field, std::size_t count) {
    auto it = node.find(field);
    if (it == node.end()) return {};
    if (!it->is_array() || it->size() != count) Bad(std::string("\"") + field + "\" must be an array of " + std::to_string(count));
    std::vector<float> out;
    for (const auto& v : *it) {
        if (!v.is_number() || !std::isfinite(v.get<double>())) Bad(std::string("\"") + field + "\" must hold numbers");
        out.push_back(v.get<float>());
    }
    return out;
}

std::string Text(const json& node, const char* field, std::string fallback) {
    auto it = node.find(field);
    if (it == node.end()) return fallback;
    if (!it->is_string() || it->get<std::string>().empty()) Bad(std::string("\"") + field + "\" must be a name");
    return it->get<std::string>();
}

Ref<Object> ProvideSprite(const ProvideRequest& request) {
    json node = Parse(request);
    const int width = Size(node, "width");
    const int height = Size(node, "height");
    Rect rect(0, 0, static_cast<float>(width), static_cast<float>(height));
    if (auto r = Floats(node, "rect", 4); !r.empty()) {
        rect = Rect(r[0], r[1], r[2], r[3]);
        // Touching the edge is allowed: at width 64, x 32 with w 32 passes (64), while x 40 with w
        // 32 is refused (72).
        if (r[0] < 0 || r[1] < 0 || r[2] <= 0 || r[3] <= 0 || r[0] + r[2] > width || r[1] + r[3] > height)
            Bad("\"rect\" must lie inside the texture");
    }
    Vector2 pivot(0.5f, 0.5f);
    if (auto p = Floats(node, "pivot", 2); !p.empty()) pivot = Vector2(p[0], p[1]);
    const std::string name = StemOf(request.location->InternalId());
    // The field checks come before this, so a refused entry creates no texture.
    auto texture = Object::Create<Texture2D>(width, height);
    texture->SetName(name);
    auto sprite = Object::Create<ContentSprite>(texture, rect, pivot);
    sprite->SetName(name);
    return Ref<Object>(sprite);
}

Ref<Object> ProvideShader(const ProvideRequest& request) {
    json node = Parse(request);
    return Ref<Object>(Object::Create<Shader>(Text(node, "name", StemOf(request.location->InternalId()))));
}

Ref<Object> ProvideMaterial(const ProvideRequest& request) {
    json node = Parse(request);
    // The shader is passed on by name only; nothing here checks that it exists.
    auto material = Object::Create<Material>(Text(node, "shader", "Standard"));
    material->SetName(StemOf(request.location->InternalId()));
    if (auto it = node.find("enableInstancing"); it != node.end()) {
        if (!it->is_boolean()) Bad("\"enableInstancing\" must be true or false");
        material->SetEnableInstancing(it->get<bool>());
    }
    return Ref<Object>(material);
}

} // namespace

// Replaces providers already under these ids and leaves other entries alone.
void RegisterGraphicsProviders(std::map<std::string, AssetProvider>& providers) {
    providers[SpriteProviderId] = &ProvideSprite;
    providers[ShaderProviderId] = &ProvideShader;
    providers[MaterialProviderId] = &ProvideMaterial;
}

} // namespace Engine
