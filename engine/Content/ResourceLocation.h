#pragma once
// Where one asset (or one bundle) lives: its primary key, the id its provider reads (an
// entry inside a bundle, or a bundle's address), the provider that loads it, the locations
// that must be loaded first, and the asset type it records. A type of null or of `Object`
// (the general type) means "not known yet": the location patcher fills it in.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Type.h"

namespace Engine {

class IResourceLocation;
using LocationPtr = std::shared_ptr<IResourceLocation>;

class IResourceLocation {
public:
    virtual ~IResourceLocation() = default;
    virtual const std::string& PrimaryKey() const = 0;
    virtual const std::string& InternalId() const = 0;
    virtual const std::string& ProviderId() const = 0;
    virtual const std::vector<LocationPtr>& Dependencies() const = 0;
    // The recorded asset type; null when none.
    virtual const System::Type* ResourceType() const = 0;
};

// The capability of a location class to have its recorded type set after loading.
class ITypedResourceLocation {
public:
    virtual ~ITypedResourceLocation() = default;
    virtual void SetResourceType(const System::Type* type) = 0;
};

class ResourceLocation final : public IResourceLocation, public ITypedResourceLocation {
public:
    ResourceLocation(std::string primaryKey, std::string internalId, std::string providerId,
                     std::vector<LocationPtr> dependencies = {}, const System::Type* type = nullptr)
        : _primaryKey(std::move(primaryKey)), _internalId(std::move(internalId)), _providerId(std::move(providerId)),
          _dependencies(std::move(dependencies)), m_Type(type) {}

    const std::string& PrimaryKey() const override { return _primaryKey; }
    const std::string& InternalId() const override { return _internalId; }
    const std::string& ProviderId() const override { return _providerId; }
    const std::vector<LocationPtr>& Dependencies() const override { return _dependencies; }
    const System::Type* ResourceType() const override { return m_Type; }
    void SetResourceType(const System::Type* type) override { m_Type = type; }
    void AddDependency(LocationPtr dependency) { _dependencies.push_back(std::move(dependency)); }

private:
    std::string _primaryKey;
    std::string _internalId;
    std::string _providerId;
    std::vector<LocationPtr> _dependencies;
    const System::Type* m_Type;
};

// True for null and for the general object type.
bool IsGeneralResourceType(const System::Type* type);
// An asset type by its full name ("Engine.TextAsset"): the engine's asset types, then the
// type registry. Null when unknown.
const System::Type* FindResourceType(std::string_view fullName);

} // namespace Engine
