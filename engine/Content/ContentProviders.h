#pragma once
// The built-in providers, by id:
//   "TextAsset"  the entry's bytes as a TextAsset named after the entry (no extension)
//   "DataAsset"  a settings asset of the asked type, its fields read from the entry's JSON
//   "Template"   a GameObject template from a JSON tree (below)
//   "Scene"      a scene from the same JSON tree, loaded through the scene manager
//
// The tree: { "name": "Panel", "active": true, "position": [x,y,z], "rotation": [x,y,z,w]
//             (or "euler": [x,y,z]), "scale": [x,y,z], "tag": "…", "layer": 5,
//             "components": [ { "type": "Game.Ui.PanelView" } ],
//             "children": [ …, { "template": "Button" } ] }
// A scene is { "name": "Lobby", "objects": [ … ] }. Components are found by their
// registered full type name; a node { "template": address } places a copy of another
// template, which the load reads first. Trees are outside input: an unknown component
// type, a wrong field type or nesting deeper than 64 refuses the asset.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Content/ContentSystem.h"

namespace Engine {

void RegisterBuiltInProviders(std::map<std::string, AssetProvider>& providers);

// The addresses a tree names with { "template": … }, in order, repeats kept out.
std::vector<std::string> TemplateReferences(std::string_view jsonText);

struct SceneTree {
    std::string name;
    nlohmann::json objects;
    std::map<std::string, nlohmann::json> templates;
};
// Checks the whole tree before anything is made; throws FormatException.
SceneTree ParseSceneTree(std::string_view jsonText, const std::string& fallbackName,
                         const std::vector<std::pair<std::string, std::string>>& templates);
// Makes the scene's objects in the scene being built.
void BuildSceneTree(const SceneTree& tree);

} // namespace Engine
