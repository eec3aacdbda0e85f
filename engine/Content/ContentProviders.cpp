/*
 * Turns entry bytes into objects: text assets, settings assets, template trees and scene trees. A
 * JSON tree passes through two steps: Validate walks it together with the templates it names, then
 * Build makes the game objects and reads the fields without checking them again, so Build must not
 * run on a tree Validate has not accepted. TemplateReferences runs earlier, on the raw text, to
 * tell the loader which templates to fetch before ProvideTemplate or ParseSceneTree needs them.
 */
#include "engine/Content/ContentProviders.h"
#include "engine/Content/GraphicsProviders.h"

#include <set>

#include "engine/Content/SpriteAtlasProvider.h"
#include "engine/Transform.h"
#include "runtime/Type.h"

namespace Engine {

namespace {

using json = nlohmann::json;
// Counts both steps that Validate descends by, into a child and into a named template. The root is
// depth 0, so depth 64 passes and 65 is refused.
constexpr int MaxDepth = 64;

[[noreturn]] void Bad(const std::string& what) { throw System::FormatException("The content tree is malformed: " + what); }

// "ui/intro.txt" gives "intro" and "a.tar.gz" gives "a.tar". A name whose only dot comes first,
// such as ".config", is kept whole rather than becoming empty.
std::string StemOf(const std::string& entry) {
    auto slash = entry.rfind('/');
    std::string file = slash == std::string::npos ? entry : entry.substr(slash + 1);
    auto dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

json ParseJson(std::string_view text) {
    // The false argument turns the parser's own exceptions off; a failure comes back as a
    // discarded value, so callers see the same FormatException as for other faults in the tree.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) Bad("not JSON");
    return value;
}

// A missing field passes, since Build then leaves the default. A present one must have exactly
// this many numbers, which is what lets V3 and Build index it directly.
void CheckFloats(const json& node, const char* field, std::size_t count) {
    auto it = node.find(field);
    if (it == node.end()) return;
    if (!it->is_array() || it->size() != count) Bad(std::string("\"") + field + "\" must be an array of " + std::to_string(count));
    for (const auto& v : *it)
        if (!v.is_number()) Bad(std::string("\"") + field + "\" must hold numbers");
}

// The stack holds the addresses of the templates being expanded on the way to this node. An
// address met again while still on it would expand for ever and is refused.
void Validate(const json& node, const std::map<std::string, json>& templates, int depth,
              std::vector<std::string>& stack) {
    if (depth > MaxDepth) Bad("nested too deeply");
    if (!node.is_object()) Bad("a node must be an object");
    if (auto t = node.find("template"); t != node.end()) {
        if (!t->is_string()) Bad("\"template\" must be an address");
        std::string address = t->get<std::string>();
        auto found = templates.find(address);
        if (found == templates.end()) Bad("the template " + address + " was not read");
        if (std::find(stack.begin(), stack.end(), address) != stack.end()) Bad("the template " + address + " names itself");
        stack.push_back(address);
        Validate(found->second, templates, depth + 1, stack);
        // Popped on the way out, so two sibling nodes may both place "Button"; just a template
        // inside itself is refused.
        stack.pop_back();
    }
    if (auto n = node.find("name"); n != node.end() && !n->is_string()) Bad("\"name\" must be text");
    if (auto a = node.find("active"); a != node.end() && !a->is_boolean()) Bad("\"active\" must be true or false");
    if (auto t = node.find("tag"); t != node.end() && !t->is_string()) Bad("\"tag\" must be text");
    if (auto l = node.find("layer"); l != node.end() && (!l->is_number_integer() || *l < 0 || *l > 31))
        Bad("\"layer\" must be 0 to 31");
    CheckFloats(node, "position", 3);
    CheckFloats(node, "rotation", 4);
    CheckFloats(node, "euler", 3);
    CheckFloats(node, "scale", 3);
    if (auto c = node.find("components"); c != node.end()) {
        if (!c->is_array()) Bad("\"components\" must be an array");
        for (const auto& component : *c) {
            // The order of the tests matters: reading a missing key through a const json is
            // undefined, so contains comes before the index.
            if (!component.is_object() || !component.contains("type") || !component["type"].is_string())
                Bad("a component needs a \"type\"");
            std::string name = component["type"].get<std::string>();
            // This proves that the type exists and is a class. Whether it is a component shows
            // when Build calls AddComponent.
            const System::Type* type = System::Type::GetType(name);
            if (!type || !type->IsClass()) Bad("unknown component type " + name);
        }
    }
    if (auto c = node.find("children"); c != node.end()) {
        if (!c->is_array()) Bad("\"children\" must be an array");
        for (const auto& child : *c) Validate(child, templates, depth + 1, stack);
    }
}

// Expects three numbers, as CheckFloats has established.
Vector3 V3(const json& a) { return {a[0].get<float>(), a[1].get<float>(), a[2].get<float>()}; }

// Builds a node (a template node expands to the named template, its own fields on top).
Ref<GameObject> Build(const json& node, const std::map<std::string, json>& templates, bool asset,
                      const Ref<Transform>& parent) {
    // shape is the named template, or the node itself when it names none, in which case the second
    // look in pick finds nothing new.
    const json* shape = &node;
    if (auto t = node.find("template"); t != node.end()) shape = &templates.at(t->get<std::string>());
    // The node's own field wins over the template's. For { "template": "Button", "name": "Ok" }
    // the name is "Ok", while a position given by Button alone still applies. The pointer leads
    // into the parsed tree, so nothing is copied.
    auto pick = [&](const char* field) -> const json* {
        if (auto it = node.find(field); it != node.end()) return &*it;
        if (auto it = shape->find(field); it != shape->end()) return &*it;
        return nullptr;
    };
    std::string name = "GameObject";
    if (const json* n = pick("name")) name = n->get<std::string>();
    Ref<GameObject> go = asset ? GameObject::CreateAsset(name) : GameObject::Create(name);
    auto transform = go->transform();
    // The parent comes first because the position, rotation and scale set below are local to it.
    if (parent) transform->SetParent(parent, false);
    if (const json* p = pick("position")) transform->SetLocalPosition(V3(*p));
    // With both fields there, "rotation" is used and "euler" is not read.
    if (const json* r = pick("rotation"))
        transform->SetLocalRotation(
            Quaternion((*r)[0].get<float>(), (*r)[1].get<float>(), (*r)[2].get<float>(), (*r)[3].get<float>()));
    else if (const json* e = pick("euler"))
        transform->SetLocalEulerAngles(V3(*e));
    if (const json* s = pick("scale")) transform->SetLocalScale(V3(*s));
    if (const json* t = pick("tag")) go->SetTag(t->get<std::string>());
    if (const json* l = pick("layer")) go->SetLayer(l->get<int>());
    // A template node gets the template's components and children, then its own.
    std::vector<const json*> sources{shape};
    if (shape != &node) sources.push_back(&node);
    for (const json* source : sources) {
        if (auto c = source->find("components"); c != source->end())
            for (const auto& component : *c) {
                // Not null here: Validate has already found each component type by the same name.
                const System::Type* type = System::Type::GetType(component["type"].get<std::string>());
                if (!go->AddComponent(*type)) Bad("the type " + type->FullName() + " is no component");
            }
        if (auto c = source->find("children"); c != source->end())
            for (const auto& child : *c) Build(child, templates, asset, transform);
    }
    // Done last, once the components and children are in place. "active": true needs no call.
    if (const json* a = pick("active"); a && !a->get<bool>()) go->SetActive(false);
    return go;
}

// A null list gives an empty map. Should an address come twice, emplace keeps the first text.
std::map<std::string, json> ParseTemplates(const std::vector<std::pair<std::string, std::string>>* list) {
    std::map<std::string, json> out;
    if (list)
        for (const auto& [address, text] : *list) out.emplace(address, ParseJson(text));
    return out;
}

// Runs on text that Validate has not seen, so a value of the wrong type is passed over instead of
// refused. The set keeps repeats out while the vector keeps the order of first mention.
void CollectReferences(const json& node, std::vector<std::string>& out, std::set<std::string>& seen, int depth) {
    if (depth > MaxDepth || !(node.is_object() || node.is_array())) return;
    if (node.is_object()) {
        if (auto t = node.find("template"); t != node.end() && t->is_string() && seen.insert(t->get<std::string>()).second)
            out.push_back(t->get<std::string>());
        for (const char* field : {"children", "objects"})
            if (auto c = node.find(field); c != node.end()) CollectReferences(*c, out, seen, depth + 1);
    } else {
        for (const auto& child : node) CollectReferences(child, out, seen, depth + 1);
    }
}

Ref<Object> ProvideText(const ProvideRequest& request) {
    auto text = Object::Create<TextAsset>(StemOf(request.location->InternalId()), std::string(request.bytes));
    // Signed code travels as text assets: the loader checks the bytes against this.
    text->SetSignature(ContentSystem::Locator().SignatureOf(*request.location));
    return Ref<Object>(text.Get());
}

Ref<Object> ProvideData(const ProvideRequest& request) {
    // makeSettings is set by the caller's asked type, not by the location, so an empty one means
    // the asset was asked for as something this provider cannot make.
    if (!request.makeSettings)
        throw ProviderException("A data asset loads as a settings type; " + request.location->PrimaryKey() +
                                    " was asked as another type.",
                                request.location);
    json value = ParseJson(request.bytes);
    if (!value.is_object()) Bad("a data asset must be a JSON object");
    Ref<Object> asset = request.makeSettings();
    auto settings = asset.As<ScriptableObject>();
    settings->SetName(StemOf(request.location->InternalId()));
    settings->FromJsonOverwrite(value);
    return asset;
}

Ref<Object> ProvideTemplate(const ProvideRequest& request) {
    json root = ParseJson(request.bytes);
    auto templates = ParseTemplates(request.templates);
    // The stack starts with the template's own key, so a template that names itself, directly or
    // through another, is caught at the first return to it.
    std::vector<std::string> stack{request.location->PrimaryKey()};
    Validate(root, templates, 0, stack);
    return Ref<Object>(Build(root, templates, true, {}));
}

} // namespace

// Assigns by id, replacing an entry already there. Scenes get no function here: RunLoadScene reads
// them itself and goes through the scene manager.
void RegisterBuiltInProviders(std::map<std::string, AssetProvider>& providers) {
    providers[ContentSystem::TextAssetProviderId] = &ProvideText;
    providers[ContentSystem::DataAssetProviderId] = &ProvideData;
    providers[ContentSystem::TemplateProviderId] = &ProvideTemplate;
    providers[SpriteAtlasProviderId] = &ProvideSpriteAtlas;
    RegisterGraphicsProviders(providers);
}

std::vector<std::string> TemplateReferences(std::string_view jsonText) {
    json root = json::parse(jsonText, nullptr, false);
    std::vector<std::string> out;
    std::set<std::string> seen;
    // Text that is not JSON gives an empty list; the error is raised later, when the provider or
    // ParseSceneTree parses the same text.
    if (!root.is_discarded()) CollectReferences(root, out, seen, 0);
    return out;
}

SceneTree ParseSceneTree(std::string_view jsonText, const std::string& fallbackName,
                         const std::vector<std::pair<std::string, std::string>>& templates) {
    SceneTree tree;
    json root = ParseJson(jsonText);
    if (!root.is_object()) Bad("a scene must be an object");
    tree.name = fallbackName;
    if (auto n = root.find("name"); n != root.end()) {
        if (!n->is_string() || n->get<std::string>().empty()) Bad("\"name\" must be text");
        tree.name = n->get<std::string>();
    }
    // A scene without "objects" is valid and empty.
    tree.objects = root.value("objects", json::array());
    if (!tree.objects.is_array()) Bad("\"objects\" must be an array");
    tree.templates = ParseTemplates(&templates);
    for (const auto& object : tree.objects) {
        // Each object starts with an empty stack: a scene is not a template, so its own key cannot
        // close a loop.
        std::vector<std::string> stack;
        Validate(object, tree.templates, 0, stack);
    }
    return tree;
}

// Takes a tree from ParseSceneTree, whose checks Build relies on. The false argument makes live
// objects instead of template assets, and the empty parent puts them at the root.
void BuildSceneTree(const SceneTree& tree) {
    for (const auto& object : tree.objects) Build(object, tree.templates, false, {});
}

} // namespace Engine
