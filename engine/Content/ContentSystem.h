#pragma once
// The content system: catalogues, bundles in the cache, and the operations that load from
// them. Process-wide state, main thread only.
//
// Every operation is an OpHandle advanced by the player loop's Update: none finishes before
// the Update after it started, so a caller can attach callbacks first. Every fetch the
// system makes (settings, catalogues, hashes, bundles) goes through the one web-request
// override slot, then WebRequest::GetContent (streaming-tree paths are read as files).
//
// Start-up: Initialize removes the cache's leftovers, reads "<streaming>/aa/settings.json"
// ({"catalogue": "catalogue.json"}, relative to that file) and loads that built-in
// catalogue; its local bundles live beside it. LoadContentCatalogAsync adds a remote
// catalogue ("…/name.json" with its hash at "…/name.hash"); its remote bundles are read
// from the catalogue's own folder. A remote catalogue and its hash are kept in the cache,
// so a catalogue whose hash did not change is not downloaded again.
//
// A failed operation is first handed to the exception handler (by default it logs the
// error), then its callbacks run. A bundle that fails to arrive from a remote address fails
// its operation with RemoteProviderException ("CRC Mismatch" in the text of a CRC failure).
//
//     co_await Engine::ContentSystem::Initialize();
//     auto size = co_await Engine::ContentSystem::GetDownloadSizeAsync("Remote");
//     auto download = Engine::ContentSystem::DownloadDependenciesAsync("Remote");
//     co_await download;
//     download.Release();

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/Content/Catalogue.h"
#include "engine/Content/ContentCache.h"
#include "engine/Content/OpHandle.h"
#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/WebRequest.h"
#include "runtime/Exception.h"

namespace Engine {

// A provider could not give what a location names.
class ProviderException : public System::Exception {
public:
    ProviderException(std::string message, LocationPtr location, std::exception_ptr inner = nullptr)
        : System::Exception(std::move(message), std::move(inner)), _location(std::move(location)) {}
    const LocationPtr& Location() const noexcept { return _location; }

private:
    LocationPtr _location;
};

// No location of the key (or none of the asked type).
MR_DECLARE_EXCEPTION(InvalidKeyException, System::Exception, "No location found for the key.");

// A remote bundle could not be downloaded: the web request's outcome, or the cache's
// refusal of the body (size, CRC).
class RemoteProviderException : public ProviderException {
public:
    RemoteProviderException(std::string message, LocationPtr location, std::string url, WebRequestResult result,
                            long responseCode, std::string webError, std::exception_ptr inner = nullptr)
        : ProviderException(std::move(message), std::move(location), std::move(inner)), _url(std::move(url)),
          _result(result), _responseCode(responseCode), _webError(std::move(webError)) {}
    // The address without user, query and fragment.
    const std::string& Url() const noexcept { return _url; }
    WebRequestResult Result() const noexcept { return _result; }
    long ResponseCode() const noexcept { return _responseCode; }
    const std::string& WebRequestError() const noexcept { return _webError; }

private:
    std::string _url;
    WebRequestResult _result;
    long _responseCode;
    std::string _webError;
};

// A scene the content system loaded; ActivateAsync activates one loaded without activation.
struct SceneInstance {
    Engine::Scene Scene;
    std::shared_ptr<AsyncOperation> Operation;
    std::shared_ptr<AsyncOperation> ActivateAsync() const {
        if (Operation) Operation->SetAllowSceneActivation(true);
        return Operation;
    }
};

enum class MergeMode { None = 0, UseFirst = 1, Union = 2, Intersection = 3 };

// What a provider is given: the location, its bytes (the bundle entry) and, for a typed
// load of a settings asset, the factory of the asked type.
struct ProvideRequest {
    LocationPtr location;
    std::string_view bytes;
    std::function<Ref<Object>()> makeSettings;
    // Templates a template or scene names by address, already read: address -> JSON text.
    const std::vector<std::pair<std::string, std::string>>* templates = nullptr;
};
// Makes the asset of one location; throws on bytes it cannot read.
using AssetProvider = std::function<Ref<Object>(const ProvideRequest&)>;

class ContentSystem {
public:
    using WebRequestOverride = std::function<void(std::string& url)>;
    using InternalIdTransform = std::function<std::string(const IResourceLocation&)>;
    using ExceptionHandler = std::function<void(AsyncOperationHandle, std::exception_ptr)>;

    // Built-in provider ids.
    static constexpr const char* TextAssetProviderId = "TextAsset";
    static constexpr const char* DataAssetProviderId = "DataAsset";
    static constexpr const char* TemplateProviderId = "Template";
    static constexpr const char* SceneProviderId = "Scene";

    static ResourceLocator& Locator();
    static ContentCache& Cache();
    static bool IsInitialized();

    // --- start-up and catalogues ---
    // The built-in catalogue's id. Calling it again returns the first initialisation's result.
    static OpHandle<std::string> Initialize(bool autoReleaseHandle = false);
    // The catalogue's id once it is in the locator.
    static OpHandle<std::string> LoadContentCatalogAsync(std::string url, bool autoReleaseHandle = false);
    // The ids of the remote catalogues whose remote hash differs from the one loaded.
    static OpHandle<std::vector<std::string>> CheckForCatalogUpdates(bool autoReleaseHandle = true);
    // Downloads and loads these catalogues (all that changed when empty): the ids updated.
    static OpHandle<std::vector<std::string>> UpdateCatalogs(std::vector<std::string> ids,
                                                              bool autoReleaseHandle = true);

    // --- downloads ---
    // The bytes the keys' remote bundles still need (what is not cached).
    static OpHandle<std::int64_t> GetDownloadSizeAsync(std::string key);
    static OpHandle<std::int64_t> GetDownloadSizeAsync(std::vector<std::string> keys);
    // Brings the keys' remote bundles into the cache; progress and the download status move
    // each frame.
    static OpHandle<bool> DownloadDependenciesAsync(std::string key, bool autoReleaseHandle = false);
    static OpHandle<bool> DownloadDependenciesAsync(std::vector<std::string> keys, MergeMode mode = MergeMode::Union,
                                                    bool autoReleaseHandle = false);
    // Transfers at once (above 0; 16 by default).
    static void SetMaxConcurrentDownloads(int count);
    static int MaxConcurrentDownloads();

    // --- locations ---
    static OpHandle<std::vector<LocationPtr>> LoadResourceLocationsAsync(std::string key);

    // --- assets ---
    // One asset of the key (the first location whose type fits T). Not cached: each load
    // makes its own asset, which lives until the handle is released.
    template <class T>
    static OpHandle<Ref<T>> LoadAssetAsync(std::string key) {
        auto handle = OpHandle<Ref<T>>::Create("LoadAsset(" + key + ")");
        auto state = handle.state();
        StartAssetLoad({std::move(key)}, MergeMode::UseFirst, &System::TypeOf<T>(), SettingsFactory<T>(), false, nullptr,
                       [state](std::vector<Ref<Object>> assets, std::exception_ptr error, std::function<void()> before) {
                           if (error) {
                               state->Fail(error, before);
                               return;
                           }
                           state->Complete(assets.empty() ? Ref<T>() : assets.front().template As<T>());
                       },
                       state);
        return handle;
    }

    // Every asset of type T at the keys (the union of their locations in `Union` mode), with
    // `callback` for each item as it loads. A failed item fails the operation; with
    // `releaseDependenciesOnFailure` what did load is given back at once.
    template <class T>
    static OpHandle<std::vector<Ref<T>>> LoadAssetsAsync(std::vector<std::string> keys,
                                                         std::function<void(Ref<T>)> callback,
                                                         MergeMode mode = MergeMode::Union,
                                                         bool releaseDependenciesOnFailure = true) {
        std::string name = "LoadAssets(";
        for (std::size_t i = 0; i < keys.size(); ++i) name += (i ? "," : "") + keys[i];
        auto handle = OpHandle<std::vector<Ref<T>>>::Create(name + ")");
        auto state = handle.state();
        std::function<void(const Ref<Object>&)> each;
        if (callback) each = [callback](const Ref<Object>& item) { callback(item.template As<T>()); };
        StartAssetLoad(std::move(keys), mode, &System::TypeOf<T>(), SettingsFactory<T>(), releaseDependenciesOnFailure,
                       std::move(each),
                       [state](std::vector<Ref<Object>> assets, std::exception_ptr error, std::function<void()> before) {
                           if (error) {
                               state->Fail(error, before);
                               return;
                           }
                           std::vector<Ref<T>> typed;
                           for (auto& a : assets) typed.push_back(a.template As<T>());
                           state->Complete(std::move(typed));
                       },
                       state);
        return handle;
    }

    // Gives back one reference of the handle (its assets go with the last).
    template <class T>
    static void Release(const OpHandle<T>& handle) {
        handle.Release();
    }

    // --- instances and scenes ---
    static OpHandle<Ref<GameObject>> InstantiateAsync(std::string key, Ref<Transform> parent = {},
                                                      bool instantiateInWorldSpace = false, bool trackHandle = true);
    static OpHandle<Ref<GameObject>> InstantiateAsync(std::string key, Vector3 position, Quaternion rotation,
                                                      Ref<Transform> parent = {}, bool trackHandle = true);
    // Destroys an instance this system made and gives back its load; false for any other object.
    static bool ReleaseInstance(const Ref<GameObject>& instance);

    static OpHandle<SceneInstance> LoadSceneAsync(std::string key, LoadSceneMode mode = LoadSceneMode::Single,
                                                  bool activateOnLoad = true, int priority = 100);
    // Unloads the scene of a scene load; the load's handle is released when done when asked.
    static OpHandle<SceneInstance> UnloadSceneAsync(OpHandle<SceneInstance> sceneLoad, bool autoReleaseHandle = true);

    // --- hooks ---
    // The one override slot: sees (and may change) the address of every fetch.
    static void SetWebRequestOverride(WebRequestOverride hook);
    static const WebRequestOverride& GetWebRequestOverride();
    // Maps a location to the id its provider reads (a bundle's address, an entry's name).
    static void SetInternalIdTransform(InternalIdTransform transform);
    static const InternalIdTransform& GetInternalIdTransform();
    // Called with each failed operation before its callbacks; null restores the default,
    // which logs the error.
    static void SetExceptionHandler(ExceptionHandler handler);

    // A provider by id (replaces one of that id).
    static void RegisterProvider(std::string id, AssetProvider provider);

    // Forgets catalogues, loads, hooks and providers back to the built-in ones.
    static void ResetForTests();

private:
    using AssetsDone = std::function<void(std::vector<Ref<Object>>, std::exception_ptr, std::function<void()>)>;
    template <class T>
    static std::function<Ref<Object>()> SettingsFactory() {
        if constexpr (std::is_base_of_v<ScriptableObject, T> && std::is_default_constructible_v<T>)
            return [] { return Ref<Object>(Object::Create<T>()); };
        else
            return {};
    }
    static void StartAssetLoad(std::vector<std::string> keys, MergeMode mode, const System::Type* type,
                               std::function<Ref<Object>()> makeSettings, bool releaseOnFailure,
                               std::function<void(const Ref<Object>&)> each, AssetsDone done,
                               std::shared_ptr<Detail::OpStateBase> state);
};

} // namespace Engine
