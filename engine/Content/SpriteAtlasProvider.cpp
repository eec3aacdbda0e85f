/*
 * Turns a JSON atlas description into a live sprite atlas, or only checks it. Parse reads the text
 * into plain structs and throws FormatException through Bad at the first fault, before an engine
 * object exists. ProvideSpriteAtlas then builds the texture, the sprites that point at it and the
 * atlas, and hands the atlas ownership of those parts. CheckSpriteAtlasSource runs the same Parse
 * and drops the result, so both accept exactly the same sources.
 */
#include "engine/Content/SpriteAtlasProvider.h"

#include <cmath>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/Exception.h"

namespace Engine {

namespace {

using json = nlohmann::json;

[[noreturn]] void Bad(const std::string& what) {
    throw System::FormatException("The sprite atlas source is malformed: " + what);
}

struct SpriteSource {
    std::string name;
    Rect rect;
    Vector2 pivot{0.5f, 0.5f};
};

struct AtlasSource {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<SpriteSource> sprites;
};

// The bound is tested on the double, before narrowing. Whole numbers up to 1e7 fit a float
// exactly, so pixel coordinates survive the cast unchanged.
float Finite(const json& value, const std::string& what) {
    if (!value.is_number()) Bad(what + " must hold numbers");
    double d = value.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 1e7) Bad(what + " must hold finite numbers");
    return static_cast<float>(d);
}

// The exact count is what lets callers index the result without further checks. The reference
// points into node, so the parsed root must outlive it.
const json& Array(const json& node, const char* field, std::size_t count, const std::string& owner) {
    auto it = node.find(field);
    if (it == node.end() || !it->is_array() || it->size() != count)
        Bad(owner + " needs \"" + field + "\" as an array of " + std::to_string(count));
    return *it;
}

AtlasSource Parse(std::string_view text, const std::string& fallbackName) {
    // With exceptions turned off, a syntax error comes back as a discarded value, so bad JSON is
    // reported as FormatException like every other fault.
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) Bad("not a JSON object");
    AtlasSource atlas;
    atlas.name = fallbackName;
    if (auto n = root.find("name"); n != root.end()) {
        if (!n->is_string() || n->get<std::string>().empty()) Bad("\"name\" must be text");
        atlas.name = n->get<std::string>();
    }
    const json& size = Array(root, "size", 2, "the atlas");
    // The range is checked as long long before the values are read as int. 512 passes; 512.0 is a
    // floating-point number in JSON and is refused, as are 0 and 4097.
    for (const auto& side : size)
        if (!side.is_number_integer() || side.get<long long>() < 1 || side.get<long long>() > MaxAtlasTextureSize)
            Bad("\"size\" must be whole numbers from 1 to " + std::to_string(MaxAtlasTextureSize));
    atlas.width = size[0].get<int>();
    atlas.height = size[1].get<int>();
    auto sprites = root.find("sprites");
    if (sprites == root.end() || !sprites->is_array()) Bad("\"sprites\" must be an array");
    for (const auto& s : *sprites) {
        if (!s.is_object()) Bad("a sprite must be an object");
        auto n = s.find("name");
        if (n == s.end() || !n->is_string() || n->get<std::string>().empty()) Bad("a sprite needs a \"name\"");
        SpriteSource sprite;
        sprite.name = n->get<std::string>();
        const std::string owner = "the sprite " + sprite.name;
        const json& r = Array(s, "rect", 4, owner);
        sprite.rect = Rect(Finite(r[0], owner + "'s rect"), Finite(r[1], owner + "'s rect"),
                           Finite(r[2], owner + "'s rect"), Finite(r[3], owner + "'s rect"));
        const Rect& rc = sprite.rect;
        // Touching the far edge is allowed: in a texture 512 wide, x 500 with width 12 ends at 512
        // and passes, while width 13 is refused.
        if (rc.width <= 0 || rc.height <= 0 || rc.x < 0 || rc.y < 0 || rc.x + rc.width > static_cast<float>(atlas.width) ||
            rc.y + rc.height > static_cast<float>(atlas.height))
            Bad(owner + " lies outside the atlas texture or is empty");
        // Without a pivot the struct's default of 0.5, 0.5 stays. A given pivot only has to pass
        // Finite, so it may lie outside 0 to 1.
        if (s.contains("pivot")) {
            const json& p = Array(s, "pivot", 2, owner);
            sprite.pivot = Vector2(Finite(p[0], owner + "'s pivot"), Finite(p[1], owner + "'s pivot"));
        }
        atlas.sprites.push_back(std::move(sprite));
    }
    return atlas;
}

// Cuts at the last slash and then the last dot: "icons/hero.atlas.json" gives "hero.atlas". A
// leading dot is not taken as an extension, so ".hero" stays whole.
std::string StemOf(const std::string& entry) {
    auto slash = entry.rfind('/');
    std::string file = slash == std::string::npos ? entry : entry.substr(slash + 1);
    auto dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

} // namespace

Ref<Object> ProvideSpriteAtlas(const ProvideRequest& request) {
    AtlasSource source = Parse(request.bytes, StemOf(request.location->InternalId()));
    // Built whole before the atlas is handed to the engine, so a failure leaves nothing behind.
    std::vector<std::shared_ptr<Object>> parts;
    auto texture = std::make_shared<Texture2D>(source.width, source.height);
    texture->SetName(source.name);
    parts.push_back(texture);
    std::vector<Ref<Sprite>> sprites;
    for (const auto& s : source.sprites) {
        auto sprite = std::make_shared<Sprite>(Ref<Texture2D>(texture.get()), s.rect, s.pivot);
        sprite->SetName(s.name);
        // The raw pointer is taken before the move below, which leaves the local pointer null.
        sprites.emplace_back(sprite.get());
        parts.push_back(std::move(sprite));
    }
    Ref<SpriteAtlas> atlas = Object::Create<SpriteAtlas>(source.name, std::move(sprites));
    atlas->OwnParts(std::move(parts));
    return Ref<Object>(atlas);
}

void CheckSpriteAtlasSource(std::string_view jsonText) { Parse(jsonText, "SpriteAtlas"); }

} // namespace Engine
