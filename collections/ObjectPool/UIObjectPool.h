#pragma once
// The pool of the UI item lists (one per list, holding its item views): an engine-object
// pool whose taken views come back at local scale (1, 1, 1) and local position (1, 1, 1).

#include <string>
#include <utility>

#include "collections/ObjectPool/EngineObjectPool.h"

namespace ModuleRuntime::ObjectPool {

template <class TCompObject>
class UIObjectPool : public EngineObjectPool<TCompObject> {
public:
    using Element = typename EngineObjectPool<TCompObject>::Element;

    UIObjectPool(const Engine::Ref<Engine::GameObject>& prefab, std::string poolName, int maxSize = 20)
        : EngineObjectPool<TCompObject>(prefab, std::move(poolName), maxSize) {}

protected:
    void OnGet(const Element& instance) override {
        EngineObjectPool<TCompObject>::OnGet(instance);
        Engine::Ref<Engine::Transform> transform = instance->transform();
        transform->SetLocalScale(Engine::Vector3::one());
        // (1, 1, 1) rather than the origin, as the item lists expect.
        transform->SetLocalPosition(Engine::Vector3(1.0f, 1.0f, 1.0f));
    }
};

} // namespace ModuleRuntime::ObjectPool
