#pragma once
// Sprite atlases: a named set of sprites, and the engine's late binding of atlases. When a
// sprite whose atlas is not loaded is needed, the engine raises atlasRequested with the
// atlas's name and a callback; whoever loads the atlas hands it to the callback, which
// registers it (atlasRegistered). Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Application.h"
#include "engine/Graphics.h"

namespace Engine {

class SpriteAtlas : public Object {
public:
    explicit SpriteAtlas(std::string name = "SpriteAtlas", std::vector<Ref<Sprite>> sprites = {})
        : Object(std::move(name)), _sprites(std::move(sprites)) {}
    SpriteAtlas(const SpriteAtlas&) = default;

    int spriteCount() const noexcept { return static_cast<int>(_sprites.size()); }
    // The first sprite of that name, or null.
    Ref<Sprite> GetSprite(std::string_view name) const;
    const std::vector<Ref<Sprite>>& GetSprites() const noexcept { return _sprites; }
    void SetSprites(std::vector<Ref<Sprite>> sprites) { _sprites = std::move(sprites); }
    // Objects that live exactly as long as this atlas (and its copies): the sprites and the
    // texture a content load made for it, which must not outlive the released asset.
    void OwnParts(std::vector<std::shared_ptr<Object>> parts) { _parts = std::move(parts); }

protected:
    std::unique_ptr<Object> CloneObject() const override { return std::make_unique<SpriteAtlas>(*this); }

private:
    std::vector<Ref<Sprite>> _sprites;
    std::vector<std::shared_ptr<Object>> _parts;
};

class SpriteAtlasManager {
public:
    SpriteAtlasManager() = delete;

    // Hands the loaded atlas to the engine; a null atlas binds nothing.
    using AtlasCallback = std::function<void(Ref<SpriteAtlas>)>;

    // (atlas name, callback), raised by RequestAtlas.
    static CallbackList<const std::string&, const AtlasCallback&>& atlasRequested();
    // (atlas), after an atlas was handed to a request's callback.
    static CallbackList<Ref<SpriteAtlas>>& atlasRegistered();

    // What the engine does when it needs an atlas it does not have: raises atlasRequested.
    // Every listener gets the same callback; each call of it with an atlas registers that
    // atlas. False when nobody listens.
    static bool RequestAtlas(const std::string& name);
    // The atlases registered so far, in order.
    static std::vector<Ref<SpriteAtlas>> Registered();

    // Forgets listeners and registered atlases (tests).
    static void ResetForTests();
};

} // namespace Engine
