#pragma once
// The "SpriteAtlas" provider: a sprite atlas from a JSON source (content is outside input, so
// everything is checked before anything is made; FormatException otherwise).
//
//   { "name": "Atlas_hero_ICONS",            (optional; the entry's name without extension)
//     "size": [512, 256],                    (the atlas texture, 1 to 4096 pixels a side)
//     "sprites": [ { "name": "sword", "rect": [x, y, width, height],
//                    "pivot": [0.5, 0.5] } ] }   (pivot optional)
//
// A rect lies inside the texture and is not empty. The atlas owns its sprites and texture:
// they go with it (a released load's atlas is destroyed at once, its parts at the end of
// that frame).

#include <string>
#include <string_view>

#include "engine/Content/ContentSystem.h"
#include "engine/SpriteAtlas.h"

namespace Engine {

inline constexpr const char* SpriteAtlasProviderId = "SpriteAtlas";
// The largest texture side an atlas source may ask for.
inline constexpr int MaxAtlasTextureSize = 4096;

Ref<Object> ProvideSpriteAtlas(const ProvideRequest& request);

// Checks a source as the provider would, making nothing (for the content build).
void CheckSpriteAtlasSource(std::string_view jsonText);

} // namespace Engine
