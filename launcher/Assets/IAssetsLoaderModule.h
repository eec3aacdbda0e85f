#pragma once
// What the UI frame needs of the asset-loading module: instantiate a template by its content
// address under a parent, and give the instance back. The module itself comes with the
// content layer; until then tests install their own.

#include <string>

#include "core/Modules/IModule.h"
#include "engine/Content/OpHandle.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"

namespace ModuleRuntime::Assets {

using InstanceHandle = Engine::OpHandle<Engine::Ref<Engine::GameObject>>;

class IAssetsLoaderModule : public virtual Modules::IModule {
public:
    ~IAssetsLoaderModule() override = default;

    // The flags are passed on to the content system unchanged.
    virtual InstanceHandle InstantiateAsync(const std::string& key, const Engine::Ref<Engine::Transform>& parent,
                                            bool instantiateInWorldSpace, bool trackHandle) = 0;
    // Gives back an instance made by InstantiateAsync; the content system's answer.
    virtual bool ReleaseInstance(const InstanceHandle& handle) = 0;
};

} // namespace ModuleRuntime::Assets
