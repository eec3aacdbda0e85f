/*
 * Finds sprites by a linear scan over names and keeps registered atlases in one static list. The
 * callback given to listeners captures nothing, so a listener may keep a copy and call it after
 * RequestAtlas has returned.
 */
#include "engine/SpriteAtlas.h"

namespace Engine {

namespace {
std::vector<Ref<SpriteAtlas>>& RegisteredList() {
    static std::vector<Ref<SpriteAtlas>> list;
    return list;
}
} // namespace

Ref<Sprite> SpriteAtlas::GetSprite(std::string_view name) const {
    for (const auto& sprite : _sprites)
        if (sprite && sprite->name() == name) return sprite;
    return {};
}

CallbackList<const std::string&, const SpriteAtlasManager::AtlasCallback&>& SpriteAtlasManager::atlasRequested() {
    static CallbackList<const std::string&, const AtlasCallback&> list;
    return list;
}

CallbackList<Ref<SpriteAtlas>>& SpriteAtlasManager::atlasRegistered() {
    static CallbackList<Ref<SpriteAtlas>> list;
    return list;
}

bool SpriteAtlasManager::RequestAtlas(const std::string& name) {
    if (atlasRequested().Count() == 0) return false;
    AtlasCallback bind = [](Ref<SpriteAtlas> atlas) {
        if (!atlas) return;
        // Listed before the event is raised, so listeners already find the atlas in Registered().
        // An atlas handed over twice is listed twice.
        RegisteredList().push_back(atlas);
        atlasRegistered().Invoke(atlas);
    };
    atlasRequested().Invoke(name, bind);
    // True means only that somebody was asked; the atlas may arrive later or not at all.
    return true;
}

std::vector<Ref<SpriteAtlas>> SpriteAtlasManager::Registered() { return RegisteredList(); }

void SpriteAtlasManager::ResetForTests() {
    atlasRequested().Clear();
    atlasRegistered().Clear();
    RegisteredList().clear();
}

} // namespace Engine
