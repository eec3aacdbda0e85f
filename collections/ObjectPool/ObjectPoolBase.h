#pragma once
// Base of the pools of scene objects cloned from one template: the pool hands out the
// component of type TObject found on each clone's root, through the engine's object-pool
// interface. Main thread only.

#include "engine/GameObject.h"
#include "engine/Object.h"
#include "engine/ObjectPool.h"

namespace ModuleRuntime::ObjectPool {

template <class TObject>
class ObjectPoolBase : public Engine::Pool::IObjectPool<Engine::Ref<TObject>> {
public:
    using Element = Engine::Ref<TObject>;

    Element Get() override = 0;
    Engine::Pool::PooledObject<Element> Get(Element& v) override = 0;
    void Release(const Element& element) override = 0;
    void Clear() override = 0;
    int CountInactive() const override = 0;

    // The template that is cloned.
    const Engine::Ref<Engine::GameObject>& Prefab() const noexcept { return _prefab; }
    // The parent of the parked clones.
    const Engine::Ref<Engine::GameObject>& PoolRoot() const noexcept { return _poolRoot; }
    void SetPoolRoot(Engine::Ref<Engine::GameObject> value) { _poolRoot = std::move(value); }

protected:
    explicit ObjectPoolBase(Engine::Ref<Engine::GameObject> prefab) : _prefab(std::move(prefab)) {}

    virtual Element OnCreate() = 0;
    virtual void OnGet(const Element& instance) = 0;
    virtual void OnRelease(const Element& instance) = 0;
    virtual void OnDestroy(const Element& instance) = 0;

private:
    Engine::Ref<Engine::GameObject> _prefab;
    Engine::Ref<Engine::GameObject> _poolRoot;
};

} // namespace ModuleRuntime::ObjectPool
