#pragma once
// Content providers of graphics assets, by id. Each entry is a small JSON object:
//   "Sprite"    { "width": 64, "height": 64, "rect": [x, y, w, h], "pivot": [x, y] }
//               a sprite over a new clear texture of that size; rect defaults to the whole
//               texture, pivot to the centre
//   "Shader"    { "name": "Game/Unlit" }  a shader object of its own (its own instance id);
//               the name defaults to the entry's
//   "Material"  { "shader": "Game/Unlit", "enableInstancing": true }
// The asset is named after the entry (no extension). Entries are outside input: a member of
// the wrong kind, a size that is not positive, or a rect outside the texture refuses the asset.

#include <map>
#include <string>

#include "engine/Content/ContentSystem.h"

namespace Engine {

inline constexpr const char* SpriteProviderId = "Sprite";
inline constexpr const char* ShaderProviderId = "Shader";
inline constexpr const char* MaterialProviderId = "Material";

void RegisterGraphicsProviders(std::map<std::string, AssetProvider>& providers);

} // namespace Engine
