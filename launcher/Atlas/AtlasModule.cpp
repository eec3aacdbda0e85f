/*
 * Answers the engine's atlas requests through one handle map keyed by atlas name. A request is
 * served from a finished handle, queued behind a running one, or starts a load whose completion
 * answers the starter and then the queue. The name set and its counter track running loads and
 * change together. OnInit subscribes to the engine's events, and both OnClear and the destructor
 * unsubscribe, because the handlers hold a plain pointer to the module.
 */
#include "launcher/Atlas/AtlasModule.h"

#include <exception>
#include <memory>
#include <utility>

#include "core/Log/CommonLog.h"
#include "engine/Content/ContentSystem.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Atlas {

using Engine::OpStatus;
using Engine::Ref;
using Engine::SpriteAtlas;
using Log::CommonLog;

namespace {

constexpr std::string_view AtlasFolder = "Atlas/";
constexpr std::string_view AtlasExtension = ".spriteatlasv2";

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The bytes of the first code point: a lead byte's sequence, cut short by the text's end; a
// stray byte stands alone.
std::size_t FirstCodePointLength(std::string_view s) {
    // The text must not be empty, which the caller ensures by rejecting empty parts first.
    const auto lead = static_cast<unsigned char>(s[0]);
    // The lead byte gives the expected length: 0x41 gives 1, 0xC3 gives 2, 0xE4 gives 3. A
    // continuation byte below 0xC0, or 0xF8 and above, counts as a single byte.
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    std::size_t n = 1;
    while (n < length && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    return n;
}

} // namespace

AtlasModule::~AtlasModule() { Unsubscribe(); }

std::string AtlasModule::GenerateAddressablePath(std::string_view atlasName) {
    std::string joined;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = atlasName.find('_', start);
        // With no further "_" the count is npos, which takes the rest of the text. After a
        // trailing "_" start equals the size, which substr allows, and the part comes out empty.
        const std::string_view part = atlasName.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty()) throw System::IndexOutOfRangeException();
        // Only the first part starts at 0, so the slash goes between parts and never in front.
        if (start != 0) joined += '/';
        const std::size_t first = FirstCodePointLength(part);
        // A multi-byte first character is copied as it is, since only ASCII letters change case.
        if (first == 1)
            joined += AsciiUpper(part[0]);
        else
            joined.append(part.substr(0, first));
        for (char c : part.substr(first)) joined += AsciiLower(c);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Every "Atlas/" of the joined text goes, as a left-to-right replace does.
    std::string address;
    address.reserve(joined.size() + atlasName.size() + AtlasExtension.size() + 1);
    // Only whole parts can match, as a capital A can stand only at the start of one.
    // "Atlas/Hero/Icons" becomes "Hero/Icons". A last part has no slash after it yet and stays, so
    // "hero_atlas" gives "Hero/Atlas/hero_atlas.spriteatlasv2".
    for (std::size_t i = 0; i < joined.size();) {
        if (joined.compare(i, AtlasFolder.size(), AtlasFolder) == 0) {
            i += AtlasFolder.size();
        } else {
            address += joined[i++];
        }
    }
    address += '/';
    address += atlasName;
    address += AtlasExtension;
    return address;
}

void AtlasModule::OnInit() {
    ModuleBase::OnInit();
    // Drops subscriptions from an earlier init, so a repeated one does not handle each request
    // twice.
    Unsubscribe();
    _requestedToken = Engine::SpriteAtlasManager::atlasRequested().Subscribe(
        [this](const std::string& atlasName, const AtlasCallback& callback) { OnAtlasRequested(atlasName, callback); });
    _registeredToken = Engine::SpriteAtlasManager::atlasRegistered().Subscribe(
        [this](Ref<SpriteAtlas> atlas) { OnAtlasRegistered(std::move(atlas)); });
}

void AtlasModule::OnClear() {
    // Releasing a handle may run engine code: work on what was held, with the module already
    // empty, so nothing seen from there is half cleared.
    auto handles = std::move(_atlasHandles);
    _atlasHandles.clear();
    _loadingAtlasNames.clear();
    // Callbacks still waiting are dropped without being called, and a completion that arrives
    // later finds no handle and returns.
    _joinedRequests.clear();
    _loadingRefCount = 0;
    for (auto& [name, handle] : handles)
        if (handle.IsValid()) handle.Release();
    Unsubscribe();
    ModuleBase::OnClear();
}

void AtlasModule::Unsubscribe() {
    // A token of 0 means not subscribed, so this can run repeatedly, as it does when OnClear is
    // followed by the destructor.
    if (_requestedToken) Engine::SpriteAtlasManager::atlasRequested().Unsubscribe(_requestedToken);
    if (_registeredToken) Engine::SpriteAtlasManager::atlasRegistered().Unsubscribe(_registeredToken);
    _requestedToken = _registeredToken = 0;
}

void AtlasModule::OnAtlasRegistered(Ref<SpriteAtlas> /*atlas*/) {}

AtlasModule::AtlasHandle AtlasModule::AtlasHandleOf(const std::string& atlasName) const {
    auto it = _atlasHandles.find(atlasName);
    return it == _atlasHandles.end() ? AtlasHandle() : it->second;
}

void AtlasModule::OnAtlasRequested(const std::string& atlasName, const AtlasCallback& callback) {
    if (auto it = _atlasHandles.find(atlasName); it != _atlasHandles.end()) {
        const AtlasHandle handle = it->second;
        if (handle.IsValid()) {
            if (handle.IsDone()) {
                if (callback) callback(handle.Status() == OpStatus::Succeeded ? handle.Result() : Ref<SpriteAtlas>());
            } else if (callback) {
                // Empty callbacks are never queued, which lets OnLoadCompleted call the queued
                // ones without a test.
                _joinedRequests[atlasName].push_back(callback);
            }
            return;
        }
        // An entry whose handle is no longer valid cannot answer, so it makes way for a fresh
        // load.
        _atlasHandles.erase(it);
    }
    StartLoadAtlas(atlasName, callback);
}

void AtlasModule::StartLoadAtlas(const std::string& atlasName, const AtlasCallback& callback) {
    try {
        std::string address = GenerateAddressablePath(atlasName);
        // The counter rises only when the name is new to the set, so it stays equal to the set's
        // size.
        if (_loadingAtlasNames.insert(atlasName).second) ++_loadingRefCount;
        AtlasHandle handle = Engine::ContentSystem::LoadAssetAsync<SpriteAtlas>(std::move(address));
        // Stored before the completion is attached: OnLoadCompleted ignores handles that are not
        // in the map, so a completion that runs at once would otherwise be lost.
        _atlasHandles[atlasName] = handle;
        std::weak_ptr<Entity> self = weak_from_this();
        // A module not held by a shared_ptr has an expired weak pointer from the start. The flag
        // tells that case from a module destroyed during the load, where the completion must not
        // touch it.
        const bool owned = !self.expired();
        handle.Completed([this, self, owned, atlasName, callback](AtlasHandle done) {
            if (owned && self.expired()) return;
            OnLoadCompleted(atlasName, done, callback);
        });
    } catch (const std::exception& e) {
        // A name with an empty part throws before anything is recorded, so the cleanup finds
        // nothing and only the log and the null answer remain. After a later failure it takes back
        // the handle and the count.
        if (auto it = _atlasHandles.find(atlasName); it != _atlasHandles.end()) {
            if (it->second.IsValid()) it->second.Release();
            _atlasHandles.erase(it);
        }
        LeaveLoading(atlasName);
        CommonLog::Error("Exception while loading atlas " + atlasName + ": " + e.what());
        if (callback) callback(Ref<SpriteAtlas>());
    }
}

void AtlasModule::OnLoadCompleted(const std::string& atlasName, const AtlasHandle& handle,
                                  const AtlasCallback& callback) {
    // A load the module no longer keeps (cleared, or dropped for a newer one) changes nothing.
    auto it = _atlasHandles.find(atlasName);
    if (it == _atlasHandles.end() || !(it->second == handle)) return;
    std::vector<AtlasCallback> joined;
    if (auto j = _joinedRequests.find(atlasName); j != _joinedRequests.end()) {
        // Moved out before any callback runs, so a request made from a callback cannot change the
        // list being walked.
        joined = std::move(j->second);
        _joinedRequests.erase(j);
    }
    // The bookkeeping is done before any callback runs, so a callback that asks again (or
    // reads HasLoadingAtlases) sees the load finished.
    Ref<SpriteAtlas> atlas;
    if (handle.Status() == OpStatus::Succeeded) {
        atlas = handle.Result();
        LeaveLoading(atlasName);
    } else {
        // The handle parameter is not the map's own entry, so it can still be released after the
        // erase. On success the entry stays and serves later requests.
        _atlasHandles.erase(it);
        LeaveLoading(atlasName);
        CommonLog::Error("Failed to load atlas " + atlasName);
        if (handle.IsValid()) handle.Release();
    }
    // The request that started the load is answered first, then the others in order of arrival,
    // all with the same atlas or null.
    if (callback) callback(atlas);
    for (const auto& request : joined) request(atlas);
}

void AtlasModule::LeaveLoading(const std::string& atlasName) {
    // Erase reports 1 only for a name still loading, so a second call for the same load does not
    // lower the count again.
    if (_loadingAtlasNames.erase(atlasName) && _loadingRefCount > 0) --_loadingRefCount;
}

} // namespace ModuleRuntime::Atlas

MR_REGISTER_INTERFACE(ModuleRuntime::Atlas::IAtlasModule, ModuleRuntime::Modules::IModule)
MR_REGISTER_TYPE(ModuleRuntime::Atlas::AtlasModule, ModuleRuntime::Modules::ModuleBase, ModuleRuntime::Atlas::IAtlasModule)
