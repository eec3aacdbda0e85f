/*
 * Writes a caller's asset type onto catalogue locations that hold only a general one. The
 * templates in the header look up one address at a time and hand each location found to the
 * non-template FixLocationType, which gets a settable view from GetTypeField. The isPatched flag
 * guards only the start-up line, so fixing types does not depend on Initialize.
 */
#include "launcher/Plugins/LocationPatcher/AddressablesCompactLocationPatcher.h"

#include "engine/Debug.h"

namespace FrameworkRoot::Plugins::LocationPatcher {

namespace {
struct State {
    bool isPatched = false;
    // Per location class: whether it can record a type.
    std::unordered_map<std::type_index, bool> TypeFieldCache;
};
State& S() {
    static State state;
    return state;
}
} // namespace

void AddressablesCompactLocationPatcher::Initialize() {
    if (S().isPatched) return;
    S().isPatched = true;
    Engine::Debug::Log("AddressableCompactLocationPatcher 补丁已激活！准备修复 CompactLocation 类型问题喵～ ฅ(=´ω=)ฅ");
}

Engine::ITypedResourceLocation* AddressablesCompactLocationPatcher::GetTypeField(Engine::IResourceLocation& location) {
    // typeid on the reference gives the object's concrete class, and that class alone decides
    // whether the cast succeeds, so one cached answer serves all its instances.
    std::type_index locType(typeid(location));
    auto it = S().TypeFieldCache.find(locType);
    if (it == S().TypeFieldCache.end()) {
        bool has = dynamic_cast<Engine::ITypedResourceLocation*>(&location) != nullptr;
        if (!has)
            Engine::Debug::LogWarning("[AddressablesPatch] 警告：在 " + System::Type::Of(typeid(location)).FullName() +
                                      " 中未找到字段 'm_Type'。可能是 Engine 版本更新导致字段名变化，请检查 Addressables 源码。");
        it = S().TypeFieldCache.emplace(locType, has).first;
    }
    // The cache holds a yes or no, not a pointer, so the cast is repeated for this particular
    // object.
    return it->second ? dynamic_cast<Engine::ITypedResourceLocation*>(&location) : nullptr;
}

void AddressablesCompactLocationPatcher::FixLocationType(const Engine::LocationPtr& location,
                                                         const System::Type* correctType) {
    if (!location || !correctType) return;
    auto* field = GetTypeField(*location);
    if (!field) return;
    const System::Type* old = location->ResourceType();
    // When two callers name different specific types for one location, the first one stays.
    if (!Engine::IsGeneralResourceType(old)) return;
    field->SetResourceType(correctType);
    Engine::Debug::Log("[AddressablesPatch] 已修复 Location 类型 <" + location->PrimaryKey() +
                       ">: " + (old ? old->Name() : std::string("null")) + " → " + correctType->Name());
}

bool AddressablesCompactLocationPatcher::isPatched() { return S().isPatched; }

void AddressablesCompactLocationPatcher::ResetForTests() { S() = State{}; }

} // namespace FrameworkRoot::Plugins::LocationPatcher
