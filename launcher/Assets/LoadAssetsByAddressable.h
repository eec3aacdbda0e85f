#pragma once
// An address-keyed cache of loaded assets. Game code registers locators (key -> address) in
// batches, loads them through the content system, and reads an asset by key. Several keys
// may name one address: the address is loaded once, and its handle is kept until the last
// key naming it is released (or ClearAll). A failed load keeps its handle and its keys, so
// the key reads as not present. Main thread only; loads resume on the player loop's Update.

#include <exception>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "core/Entity/Entity.h"
#include "core/Log/CommonLog.h"
#include "engine/CollectionPool.h"
#include "engine/Content/ContentSystem.h"
#include "engine/Content/OpHandle.h"
#include "extensions/EngineTaskExtension.h"
#include "launcher/Assets/Locators/IResourceLocator.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Task.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Assets {

template <class TObject, class TLocator = Locators::IResourceLocator>
class LoadAssetsByAddressable : public Entity {
    static_assert(std::is_base_of_v<Locators::IResourceLocator, TLocator>);

public:
    using Handle = Engine::OpHandle<Engine::Ref<TObject>>;
    using LocatorPtr = std::shared_ptr<TLocator>;
    using LocatorList = std::vector<LocatorPtr>;
    template <class T = void>
    using Task = System::Threading::Tasks::Task<T>;

    // One handle per address, shared by every key naming it.
    System::Collections::Generic::Dictionary<std::string, Handle> AssetsHandles;
    // The registered keys; a key is registered once. Read on every Get: a plain hash map.
    boost::unordered_flat_map<std::string, LocatorPtr> Locators;

    int LoadedResources() const noexcept { return _loadedResources; }
    void SetLoadedResources(int value) noexcept { _loadedResources = value; }

    // The addresses that hold a handle; a live view.
    auto AvailableAddresses() const { return AssetsHandles.Keys(); }

    // Registers the batch and loads what is missing, all at once; completes when every load
    // has finished, failed ones included (each failure is logged). Never faults.
    Task<> Load(LocatorList locators) {
        // Keeps the cache alive while its loads run.
        auto keepAlive = weak_from_this().lock();
        try {
            auto pending = Engine::Pool::ListPool<Task<>>::Get();
            int count = 0;
            for (const auto& locator : locators) {
                if (!locator) throw System::NullReferenceException();
                const std::string& key = KeyOf(*locator);
                if (Locators.contains(key)) {
                    ++_loadedResources;
                    continue;
                }
                const std::string address = AddressOf(*locator);
                Locators.emplace(key, locator);
                ++_keysPerAddress[address];
                Engine::Ref<TObject> prototype;
                if (GetPrototype(address, prototype) && prototype) {
                    ++_loadedResources;
                    continue;
                }
                Handle handle = LoadByAddress(address);
                pending->Add(Extensions::EngineTaskExtension::Safe<void>(
                    std::function<Task<>()>([handle]() { return AwaitHandle(handle); })));
                ++count;
            }
            std::vector<Task<>> all(pending->begin(), pending->end());
            pending.Release();
            auto done = System::Threading::Tasks::WhenAll(std::move(all));
            co_await done;
            _loadedResources += count;
            OnLoadComplete(locators);
        } catch (...) {
            Log::CommonLog::Error(std::current_exception(), "load asset task failed");
        }
    }

    // Any range of shared pointers to locators of this cache's kind (definitions, plain
    // locators, the sequence of EngineExtension::ToResourceLocators).
    template <std::ranges::input_range R>
        requires(!std::is_same_v<std::remove_cvref_t<R>, LocatorList> &&
                 std::is_convertible_v<std::ranges::range_value_t<R>, LocatorPtr>)
    Task<> Load(R&& locators) {
        LocatorList list;
        for (auto&& locator : locators) list.push_back(LocatorPtr(locator));
        return Load(std::move(list));
    }

    // The handle of a registered key's address (counted); an invalid handle otherwise.
    Handle Load(const std::string& resourceKey) {
        auto it = Locators.find(resourceKey);
        if (it == Locators.end()) return Handle();
        ++_loadedResources;
        return LoadByAddress(AddressOf(*it->second));
    }

    // The stored handle of the address, loading it on first use.
    Handle LoadByAddress(const std::string& address) {
        Handle handle;
        if (AssetsHandles.TryGetValue(address, handle)) return handle;
        handle = Engine::ContentSystem::LoadAssetAsync<TObject>(address);
        AssetsHandles.Add(address, handle);
        return handle;
    }

    // Unregisters the batch. An address's handle goes with the last registered key naming it.
    void Release(LocatorList locators) {
        int released = 0;
        for (const auto& locator : locators) {
            if (!locator) continue;
            const std::string& key = KeyOf(*locator);
            auto found = Locators.find(key);
            if (found == Locators.end()) continue;
            LocatorPtr removed = std::move(found->second);
            Locators.erase(found);
            const std::string address = AddressOf(*removed);
            if (auto it = _keysPerAddress.find(address); it != _keysPerAddress.end() && --it->second > 0) continue;
            _keysPerAddress.erase(address);
            Handle handle;
            if (AssetsHandles.TryGetValue(address, handle) && handle.IsValid()) {
                Engine::ContentSystem::Release(handle);
                ++released;
            }
            AssetsHandles.Remove(address);
        }
        OnReleaseLocators(locators);
        _loadedResources -= released;
    }
    template <std::ranges::input_range R>
        requires(!std::is_same_v<std::remove_cvref_t<R>, LocatorList> &&
                 std::is_convertible_v<std::ranges::range_value_t<R>, LocatorPtr>)
    void Release(R&& locators) {
        LocatorList list;
        for (auto&& locator : locators) list.push_back(LocatorPtr(locator));
        Release(std::move(list));
    }

    bool Has(const std::string& key) {
        if (key.empty()) return false;
        auto it = Locators.find(key);
        if (it == Locators.end()) return false;
        Engine::Ref<TObject> prototype;
        return GetPrototype(AddressOf(*it->second), prototype) && prototype;
    }

    bool Get(const std::string& key, Engine::Ref<TObject>& prototype) {
        prototype = {};
        if (key.empty()) {
            Log::CommonLog::Error("get asset key is null or empty");
            return false;
        }
        auto it = Locators.find(key);
        if (it == Locators.end()) {
            Log::CommonLog::Error(
                System::String::Format("Can't find locator for asset: {0}, asset type {1}", key, TypeName()));
            return false;
        }
        const std::string& address = AddressOf(*it->second);
        if (!GetPrototype(address, prototype) || !prototype) {
            prototype = {};
            Log::CommonLog::Error(
                System::String::Format("Can't find prototype for asset: {0}, asset type {1}", address, TypeName()));
            return false;
        }
        return true;
    }

    // The asset of an address: true when it holds a valid handle (its result may be empty).
    virtual bool GetPrototype(const std::string& address, Engine::Ref<TObject>& prototype) {
        Handle handle;
        if (AssetsHandles.TryGetValue(address, handle) && handle.IsValid()) {
            prototype = handle.Result();
            return true;
        }
        prototype = {};
        return false;
    }

    // Forgets every key and releases every handle; the count stays.
    void ClearAll() {
        Locators.clear();
        _keysPerAddress.clear();
        for (const auto& pair : AssetsHandles)
            if (pair.Value().IsValid()) Engine::ContentSystem::Release(pair.Value());
        AssetsHandles.Clear();
    }

    // Registered keys naming the address.
    int KeyCountOf(const std::string& address) const {
        auto it = _keysPerAddress.find(address);
        return it == _keysPerAddress.end() ? 0 : it->second;
    }

protected:
    virtual void OnLoadComplete(const LocatorList& locators) {
        for (const auto& locator : locators)
            if (locator) Log::CommonLog::Log(KeyOf(*locator) + " OnLoadComplete");
    }
    virtual void OnReleaseLocators(const LocatorList& locators) { (void)locators; }

    void OnInit() override { _loadedResources = 0; }
    void OnClear() override { ClearAll(); }

    static const std::string& KeyOf(const Locators::IResourceLocator& locator) {
        const auto& key = locator.ResourceKey();
        if (!key) throw System::ArgumentNullException("key");
        return *key;
    }
    static const std::string& AddressOf(const Locators::IResourceLocator& locator) {
        const auto& address = locator.ResourceAddress();
        if (!address) throw System::ArgumentNullException("key");
        return *address;
    }
    static const std::string& TypeName() { return System::TypeOf<TObject>().Name(); }

private:
    // Waits for the load; a failed load raises its error (the safe wrapper logs it).
    static Task<> AwaitHandle(Handle handle) {
        (void)co_await handle;
    }

    int _loadedResources = 0;
    std::unordered_map<std::string, int> _keysPerAddress;
};

} // namespace ModuleRuntime::Assets
