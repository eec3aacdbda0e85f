/*
 * Carries resource definitions between JSON and the shared locator objects that the asset caches
 * register. Reading starts at a group: `ReadGroup` takes the root and the list of defines, each
 * define fills its own fields, and the concrete group adds what belongs to its kind. Writing takes
 * the same path in reverse. The hidden `to_json` and `from_json` friends are the entry points that
 * nlohmann::json finds by argument lookup, while the protected read and write helpers let derived
 * types reuse the common fields. Readers change only members present in the data, so the field
 * initialisers serve as defaults.
 */
#pragma once
// The resource definitions set as data: one define per cache entry, and the groups of defines
// that the settings asset lists per asset group. Their JSON forms are the stored fields by
// name; content is outside input, so a member of the wrong kind raises FormatException.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "collections/Serialization/SerializationJson.h"
#include "launcher/Assets/Locators/IResourceLocator.h"
#include "launcher/Assets/Locators/ISortingResourceLocator.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::Assets::Locators {

namespace DefineJson {
// A present member of the wrong kind is refused; a missing or null one keeps the field.
inline void ReadText(const nlohmann::json& json, const char* member, std::optional<std::string>& field) {
    auto it = json.find(member);
    // `WriteFields` writes an absent text as null, and null keeps the field here, so reading it
    // into a fresh define gives the initial text, not an absent one.
    if (it == json.end() || it->is_null()) return;
    if (!it->is_string()) Serialization::Detail::ThrowWrongKind(member, -1, *it, "a text");
    field = it->get<std::string>();
}
inline void ReadBool(const nlohmann::json& json, const char* member, bool& field) {
    auto it = json.find(member);
    if (it == json.end() || it->is_null()) return;
    field = Serialization::Detail::ReadElement<bool>(*it, member, -1);
}
template <class E>
void ReadEnum(const nlohmann::json& json, const char* member, E& field) {
    auto it = json.find(member);
    if (it == json.end() || it->is_null()) return;
    // Enums are stored as their int32 numbers, matching the casts in `to_json`, so renumbering an
    // enumerator changes the meaning of existing data.
    field = static_cast<E>(Serialization::Detail::ReadElement<std::int32_t>(*it, member, -1));
}
} // namespace DefineJson

// One cache entry: the key is the override key when asked for, else the address.
class ResourceDefine : public virtual IResourceLocator {
public:
    ResourceDefine() = default;
    // Declaring the copy operations suppresses the implicit moves, so moving a define copies its
    // texts.
    ResourceDefine(const ResourceDefine&) = default;
    ResourceDefine& operator=(const ResourceDefine&) = default;

    bool useOverrideKey = false;
    // Both texts start present, not null, because the caches raise ArgumentNullException for a
    // null key or address.
    std::optional<std::string> address = std::string();
    std::optional<std::string> overrideKey = std::string();

    const std::optional<std::string>& ResourceAddress() const noexcept override { return address; }
    const std::optional<std::string>& ResourceKey() const noexcept override {
        // With address "ui/a" and override key "a", the key is "ui/a" while the flag is off and
        // "a" while it is on. A null override key is returned as null; it does not fall back to
        // the address.
        return useOverrideKey ? overrideKey : address;
    }

    // Replaces all three fields at once. Don't call it while a cache has this define registered:
    // the cache's `Release` looks up the key and address the define gives at that moment, not
    // those it was loaded under.
    void Set(bool useOverride, std::optional<std::string> key, std::optional<std::string> addressValue) {
        useOverrideKey = useOverride;
        overrideKey = std::move(key);
        address = std::move(addressValue);
    }

    friend void to_json(nlohmann::json& json, const ResourceDefine& define) {
        json = nlohmann::json::object();
        define.WriteFields(json);
    }
    // Reads over the existing values, so a define that was already filled keeps its old value for
    // each member the data leaves out.
    friend void from_json(const nlohmann::json& json, ResourceDefine& define) {
        Serialization::Detail::RequireObject(json);
        define.ReadFields(json);
    }

protected:
    void WriteFields(nlohmann::json& json) const {
        json["useOverrideKey"] = useOverrideKey;
        json["address"] = address ? nlohmann::json(*address) : nlohmann::json(nullptr);
        json["overrideKey"] = overrideKey ? nlohmann::json(*overrideKey) : nlohmann::json(nullptr);
    }
    void ReadFields(const nlohmann::json& json) {
        DefineJson::ReadBool(json, "useOverrideKey", useOverrideKey);
        DefineJson::ReadText(json, "address", address);
        DefineJson::ReadText(json, "overrideKey", overrideKey);
    }
};

// A template entry with the sorting of its copy.
class GameObjectDefine : public ResourceDefine, public virtual ISortingResourceLocator {
public:
    // With `OrderLayer::Null` the template cache leaves the copy's renderers unsorted and does not
    // ask for `genOrderWay`.
    RenderSorting::OrderLayer orderLayer = RenderSorting::OrderLayer::Scene;
    RenderSorting::EGenOrderWay genOrderWay = RenderSorting::EGenOrderWay::GpuInstance;

    // Both bases inherit IResourceLocator virtually and so share one such base, which lets the key
    // and address getters of ResourceDefine serve the sorting interface too.
    RenderSorting::OrderLayer OrderLayer() const noexcept override { return orderLayer; }
    RenderSorting::EGenOrderWay GenOrderWay() const noexcept override { return genOrderWay; }
    // This overload would hide the inherited `Set` for key and address; the using declaration
    // below keeps both callable.
    void Set(RenderSorting::OrderLayer layer, RenderSorting::EGenOrderWay way) {
        orderLayer = layer;
        genOrderWay = way;
    }
    using ResourceDefine::Set;

    // Without its own pair of functions this type would bind to those of ResourceDefine, and the
    // two sorting fields would be lost.
    friend void to_json(nlohmann::json& json, const GameObjectDefine& define) {
        json = nlohmann::json::object();
        define.WriteFields(json);
        json["orderLayer"] = static_cast<std::int32_t>(define.orderLayer);
        json["genOrderWay"] = static_cast<std::int32_t>(define.genOrderWay);
    }
    friend void from_json(const nlohmann::json& json, GameObjectDefine& define) {
        Serialization::Detail::RequireObject(json);
        define.ReadFields(json);
        DefineJson::ReadEnum(json, "orderLayer", define.orderLayer);
        DefineJson::ReadEnum(json, "genOrderWay", define.genOrderWay);
    }
};

// A group of defines. `rootAddress` is carried as data only.
template <class TDefine>
class ResourceDefineGroup {
public:
    using DefineList = std::vector<std::shared_ptr<TDefine>>;
    // Pure only to make the template abstract. The body below the class is still required, since
    // the destructors of the derived groups call it.
    virtual ~ResourceDefineGroup() = 0;

    std::string rootAddress;
    // Absent (not only empty) when the data has none.
    std::optional<DefineList> defines;

    const std::string& RootAddress() const noexcept { return rootAddress; }
    // The reference is to the group's own list or to one shared empty list, so callers can loop
    // without a check. Look at `defines` itself to tell absent from empty.
    const DefineList& Defines() const noexcept {
        static const DefineList none;
        return defines ? *defines : none;
    }
    int Count() const noexcept { return defines ? static_cast<int>(defines->size()) : 0; }

protected:
    void WriteGroup(nlohmann::json& json) const {
        json["rootAddress"] = rootAddress;
        // An absent list writes no member, while an empty one is still written, so the difference
        // survives in the data.
        if (defines) json["defines"] = Serialization::Detail::ToJsonArray(*defines);
    }
    void ReadGroup(const nlohmann::json& json) {
        Serialization::Detail::RequireObject(json);
        // `ReadText` fills an optional, but `rootAddress` is a plain string. The temporary starts
        // absent, so a missing or null member leaves the current root alone.
        std::optional<std::string> root;
        DefineJson::ReadText(json, "rootAddress", root);
        if (root) rootAddress = *root;
        if (auto list = Serialization::Detail::ReadArray<std::shared_ptr<TDefine>>(json, "defines")) {
            // A null entry in the data is no define.
            std::erase(*list, nullptr);
            // A list read as a, null, b is stored as a, b, and `Count()` gives 2. Users of
            // `defines` therefore meet no null pointer from the data.
            defines = std::move(*list);
        }
    }
};
template <class TDefine>
ResourceDefineGroup<TDefine>::~ResourceDefineGroup() = default;

class GameObjectDefineGroup final : public ResourceDefineGroup<GameObjectDefine> {
public:
    ~GameObjectDefineGroup() override = default;
    // Reading a group does not apply these two defaults to its defines: a define without its own
    // layer keeps the initial value from GameObjectDefine.
    RenderSorting::OrderLayer defaultOrderLayer = RenderSorting::OrderLayer::Scene;
    RenderSorting::EGenOrderWay defaultGenOrderWay = RenderSorting::EGenOrderWay::GpuInstance;

    friend void to_json(nlohmann::json& json, const GameObjectDefineGroup& group) {
        json = nlohmann::json::object();
        group.WriteGroup(json);
        json["defaultOrderLayer"] = static_cast<std::int32_t>(group.defaultOrderLayer);
        json["defaultGenOrderWay"] = static_cast<std::int32_t>(group.defaultGenOrderWay);
    }
    friend void from_json(const nlohmann::json& json, GameObjectDefineGroup& group) {
        // Must come first, as `ReadGroup` also checks that the JSON is an object before members
        // are looked up.
        group.ReadGroup(json);
        DefineJson::ReadEnum(json, "defaultOrderLayer", group.defaultOrderLayer);
        DefineJson::ReadEnum(json, "defaultGenOrderWay", group.defaultGenOrderWay);
    }
};

// Sprite and shader groups differ only by kind.
template <int Kind>
class PlainDefineGroup final : public ResourceDefineGroup<ResourceDefine> {
public:
    // `Kind` is not read in the body. It makes sprite and shader groups separate types, so one
    // cannot be passed for the other although both hold ResourceDefine.
    ~PlainDefineGroup() override = default;
    friend void to_json(nlohmann::json& json, const PlainDefineGroup& group) {
        json = nlohmann::json::object();
        group.WriteGroup(json);
    }
    friend void from_json(const nlohmann::json& json, PlainDefineGroup& group) { group.ReadGroup(json); }
};
using SpriteDefineGroup = PlainDefineGroup<0>;
using ShaderDefineGroup = PlainDefineGroup<1>;

} // namespace ModuleRuntime::Assets::Locators
