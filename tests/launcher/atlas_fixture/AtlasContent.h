#pragma once
// Sprite-atlas content for the atlas tests: atlas sources stored under the addresses the
// module makes of their names, one remote bundle each, so each first load goes to the server.

#include <string>
#include <utility>
#include <vector>

namespace AtlasFixture {

// Source file (its path is its key) and its JSON.
inline const std::vector<std::pair<std::string, std::string>> Sources = {
    {"Hero/Icons/Atlas_hero_ICONS.spriteatlasv2",
     R"({"name": "Atlas_hero_ICONS", "size": [256, 128],
         "sprites": [{"name": "sword", "rect": [0, 0, 64, 64]},
                     {"name": "shield", "rect": [64, 0, 64, 32], "pivot": [0, 1]}]})"},
    // No "name": the entry's name stands in.
    {"Common/Common.spriteatlasv2", R"({"size": [32, 32], "sprites": [{"name": "dot", "rect": [0, 0, 32, 32]}]})"},
    {"Ui/Main/ui_ATLAS_main.spriteatlasv2",
     R"({"name": "ui_ATLAS_main", "size": [64, 64], "sprites": []})"},
};

inline const char* Manifest = R"({
  "id": "main", "remoteCatalogue": "catalogue_main",
  "bundles": [
    {"id": "hero", "remote": true, "assets": [
      {"file": "Hero/Icons/Atlas_hero_ICONS.spriteatlasv2", "provider": "SpriteAtlas"}]},
    {"id": "common", "remote": true, "assets": [
      {"file": "Common/Common.spriteatlasv2", "provider": "SpriteAtlas"}]},
    {"id": "ui", "remote": true, "assets": [
      {"file": "Ui/Main/ui_ATLAS_main.spriteatlasv2", "provider": "SpriteAtlas"}]}
  ]})";

} // namespace AtlasFixture
