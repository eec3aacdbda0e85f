#pragma once
// The sprite-atlas module: answers the engine's late atlas requests by loading the atlas from
// the content system at an address made from its name, one load per name, and hands the atlas
// to every request. A loaded atlas stays until the module is cleared; a failed one is not
// kept, so the next request loads again. Main thread only.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Modules/ModuleBase.h"
#include "engine/Application.h"
#include "engine/Content/OpHandle.h"
#include "engine/SpriteAtlas.h"
#include "launcher/Atlas/IAtlasModule.h"

namespace ModuleRuntime::Atlas {

class AtlasModule : public Modules::ModuleBase, public virtual IAtlasModule {
public:
    using AtlasCallback = Engine::SpriteAtlasManager::AtlasCallback;
    using AtlasHandle = Engine::OpHandle<Engine::Ref<Engine::SpriteAtlas>>;

    AtlasModule() = default;
    ~AtlasModule() override;

    bool HasLoadingAtlases() const override { return _loadingRefCount > 0; }

    // The engine asks for an atlas; `callback` (may be empty) gets it, or null when it fails.
    // A loaded atlas is handed over before this returns.
    void OnAtlasRequested(const std::string& atlasName, const AtlasCallback& callback);
    void OnAtlasRegistered(Engine::Ref<Engine::SpriteAtlas> atlas);

    // "Atlas_hero_ICONS" -> "Hero/Icons/Atlas_hero_ICONS.spriteatlasv2": each "_" part with
    // its first character upper-cased and the rest lower-cased (ASCII letters only, so the
    // address never depends on a locale), joined by "/", "Atlas/" taken out, then the name.
    // An empty part (a leading, trailing or doubled "_", or an empty name) has no first
    // character: IndexOutOfRangeException.
    static std::string GenerateAddressablePath(std::string_view atlasName);

    // The load kept for a name (an invalid handle when none).
    AtlasHandle AtlasHandleOf(const std::string& atlasName) const;
    int LoadingCount() const noexcept { return _loadingRefCount; }

protected:
    void OnInit() override;
    void OnClear() override;

private:
    void StartLoadAtlas(const std::string& atlasName, const AtlasCallback& callback);
    void OnLoadCompleted(const std::string& atlasName, const AtlasHandle& handle, const AtlasCallback& callback);
    void LeaveLoading(const std::string& atlasName);
    void Unsubscribe();

    std::map<std::string, AtlasHandle> _atlasHandles;
    std::int32_t _loadingRefCount = 0;
    std::set<std::string> _loadingAtlasNames;
    // Requests that came while their atlas was loading: served by the load's own completion,
    // after the load's bookkeeping, so a failed load that gives its handle back still
    // answers every one of them.
    std::map<std::string, std::vector<AtlasCallback>> _joinedRequests;
    Engine::CallbackToken _requestedToken = 0;
    Engine::CallbackToken _registeredToken = 0;
};

} // namespace ModuleRuntime::Atlas
