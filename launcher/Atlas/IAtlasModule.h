#pragma once
// What the UI frame needs of the sprite-atlas module: whether atlases are still loading, so
// a fresh view can wait for its sprites before it shows.

#include "core/Modules/IModule.h"

namespace ModuleRuntime::Atlas {

class IAtlasModule : public virtual Modules::IModule {
public:
    ~IAtlasModule() override = default;

    virtual bool HasLoadingAtlases() const = 0;
};

} // namespace ModuleRuntime::Atlas
