#pragma once
// The asset-loading module as game code and the UI frame see it: the three caches of the
// asset manager, batch and single loads, and instances of templates by content address.
// Apart from the caches nothing is kept: each call reaches the content system once (no
// cache, no count, no retry). The members past the UI frame's two are the content system's
// pass-through by default, which the module keeps; the generic ones are fixed templates.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Log/CommonLog.h"
#include "core/Modules/IModule.h"
#include "engine/Content/ContentSystem.h"
#include "engine/Content/OpHandle.h"
#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/Math.h"
#include "engine/Rendering.h"
#include "engine/Transform.h"
#include "launcher/Assets/Locators/IResourceLocator.h"
#include "launcher/Assets/Locators/ISortingResourceLocator.h"
#include "runtime/Cancellation.h"
#include "runtime/PlayerLoop.h"
#include "runtime/Task.h"

namespace ModuleRuntime::Assets {

template <class TObject, class TLocator>
class LoadAssetsByAddressable;

using InstanceHandle = Engine::OpHandle<Engine::Ref<Engine::GameObject>>;
using SpriteAssets = LoadAssetsByAddressable<Engine::Sprite, Locators::IResourceLocator>;
using PrefabAssets = LoadAssetsByAddressable<Engine::GameObject, Locators::ISortingResourceLocator>;
using ShaderAssets = LoadAssetsByAddressable<Engine::Shader, Locators::IResourceLocator>;

class IAssetsLoaderModule : public virtual Modules::IModule {
public:
    ~IAssetsLoaderModule() override = default;

    // The asset manager's caches; the first use of any creates the manager.
    virtual std::shared_ptr<SpriteAssets> Sprite();
    virtual std::shared_ptr<PrefabAssets> Prefab();
    virtual std::shared_ptr<ShaderAssets> Shader();

    // Loads every asset of type T at the addresses (the union of their locations), calling
    // `onItemLoaded` per item. A failed load is logged and its handle handed back unreleased
    // (status and error readable; the caller releases it). A cancellation is logged as a
    // warning and reaches the caller as OperationCanceledException.
    template <class T>
    System::Threading::Tasks::Task<Engine::OpHandle<std::vector<Engine::Ref<T>>>> LoadAssetsAsyncBatch(
        std::vector<std::string> pathIEnumerable, std::function<void(Engine::Ref<T>)> onItemLoaded,
        bool autoReleaseHandle, System::Threading::CancellationToken token = {}) {
        return LoadAssetsAsyncBatchCore<T>(std::move(pathIEnumerable), std::move(onItemLoaded), autoReleaseHandle,
                                           std::move(token));
    }

    // The flags are passed on to the content system unchanged.
    virtual InstanceHandle InstantiateAsync(const std::string& key, const Engine::Ref<Engine::Transform>& parent,
                                            bool instantiateInWorldSpace, bool trackHandle) = 0;
    virtual InstanceHandle InstantiateAsync(const std::string& key, Engine::Vector3 position,
                                            Engine::Quaternion rotation, const Engine::Ref<Engine::Transform>& parent,
                                            bool trackHandle);
    // Destroys an instance the content system made; false for any other object.
    virtual bool ReleaseInstance(const Engine::Ref<Engine::GameObject>& instance);
    // Gives back an instance by its untyped handle; false when the handle is not valid.
    virtual bool ReleaseInstance(const Engine::AsyncOperationHandle& handle);
    // Gives back an instance made by InstantiateAsync; the content system's answer.
    virtual bool ReleaseInstance(const InstanceHandle& handle) = 0;

    template <class TObject>
    Engine::OpHandle<Engine::Ref<TObject>> LoadAssetAsync(const std::string& key) {
        return Engine::ContentSystem::LoadAssetAsync<TObject>(key);
    }
    template <class TObject>
    void Release(const Engine::OpHandle<TObject>& handle) {
        Engine::ContentSystem::Release(handle);
    }

private:
    template <class T>
    static System::Threading::Tasks::Task<Engine::OpHandle<std::vector<Engine::Ref<T>>>> LoadAssetsAsyncBatchCore(
        std::vector<std::string> keys, std::function<void(Engine::Ref<T>)> onItemLoaded, bool autoReleaseHandle,
        System::Threading::CancellationToken token) {
        using Handle = Engine::OpHandle<std::vector<Engine::Ref<T>>>;
        Handle handle;
        try {
            handle = Engine::ContentSystem::LoadAssetsAsync<T>(std::move(keys), std::move(onItemLoaded),
                                                               Engine::MergeMode::Union, autoReleaseHandle);
            while (!handle.IsDone()) {
                auto frame = System::Threading::Tasks::Yield(System::Threading::Tasks::PlayerLoopTiming::Update, token);
                co_await frame;
            }
        } catch (const System::OperationCanceledException&) {
            Log::CommonLog::Warning("批量加载被取消");
            // The caller never sees this handle: it is given back here.
            handle.Release();
            throw;
        }
        if (handle.Status() != Engine::OpStatus::Succeeded) Log::CommonLog::Error("批量合并加载失败");
        co_return handle;
    }
};

} // namespace ModuleRuntime::Assets
