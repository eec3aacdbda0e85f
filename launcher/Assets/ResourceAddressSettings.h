#pragma once
// The settings asset "ResourceAddressSettings": per asset group, the definition groups of the
// three caches. Stored as serialisable dictionaries (tag -> list of groups); a group is
// written inline in the asset's JSON.

#include <cstdint>
#include <memory>

#include <boost/describe/enum.hpp>

#include "collections/Serialization/SerializableDictionary.h"
#include "engine/Resources.h"
#include "launcher/Assets/Locators/ResourceDefine.h"
#include "runtime/Enum.h"

namespace ModuleRuntime::Assets {

enum class AssetGroupTag : std::int32_t { None = 0, Launch = 1, Battle = 2 };
BOOST_DESCRIBE_ENUM(AssetGroupTag, None, Launch, Battle)

class ResourceAddressSettings : public Engine::ScriptableObject {
public:
    template <class TGroup>
    using GroupsByTag = Serialization::SerializableDictionaryForList<AssetGroupTag, std::shared_ptr<TGroup>>;

    GroupsByTag<Locators::GameObjectDefineGroup> prefabs;
    GroupsByTag<Locators::SpriteDefineGroup> sprites;
    GroupsByTag<Locators::ShaderDefineGroup> shaders;

    const GroupsByTag<Locators::GameObjectDefineGroup>& Prefabs() const noexcept { return prefabs; }
    const GroupsByTag<Locators::SpriteDefineGroup>& Sprites() const noexcept { return sprites; }
    const GroupsByTag<Locators::ShaderDefineGroup>& Shaders() const noexcept { return shaders; }

    MR_SETTINGS_FIELDS(ResourceAddressSettings, prefabs, sprites, shaders)
};

} // namespace ModuleRuntime::Assets
