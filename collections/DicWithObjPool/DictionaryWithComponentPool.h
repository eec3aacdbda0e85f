#pragma once
// The pool-backed dictionary for engine components cloned from a template scene object:
// new values are clones under a parent, switched off while parked and on while held; the
// parked ones are destroyed at the end of the frame when the pool lets them go.

#include <type_traits>
#include <utility>

#include "collections/DicWithObjPool/DictionaryWithObjPool.h"
#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Object.h"
#include "engine/Transform.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"

namespace ModuleRuntime::DicWithObjPool {

template <class TKey, class TValue>
class DictionaryWithComponentPool : public DictionaryWithObjPool<TKey, Engine::Ref<TValue>> {
    static_assert(std::is_base_of_v<Engine::Component, TValue>, "the values are components of the clones");
    using Base = DictionaryWithObjPool<TKey, Engine::Ref<TValue>>;

public:
    using Action = typename Base::Action;

    // Missing actions are the defaults: switch on, switch off, destroy at the frame's end.
    DictionaryWithComponentPool(Engine::Ref<Engine::GameObject> originalObj, Engine::Ref<Engine::Transform> parent,
                                Action actionOnGet = nullptr, Action actionOnRelease = nullptr,
                                Action actionOnDestroy = nullptr, bool collectionCheck = true, int defaultCapacity = 10,
                                int maxSize = 10000)
        : Base([originalObj = std::move(originalObj), parent = std::move(parent)] {
                   return DefaultCreateAction(originalObj, parent);
               },
               actionOnGet ? std::move(actionOnGet) : Action(&DefaultActionOnGet),
               actionOnRelease ? std::move(actionOnRelease) : Action(&DefaultActionOnRelease),
               actionOnDestroy ? std::move(actionOnDestroy) : Action(&DefaultActionOnDestroy), collectionCheck,
               defaultCapacity, maxSize) {}

private:
    // A switched-off clone under `parent`. A template without the component leaves no clone
    // behind.
    static Engine::Ref<TValue> DefaultCreateAction(const Engine::Ref<Engine::GameObject>& originalObj,
                                                   const Engine::Ref<Engine::Transform>& parent) {
        Engine::Ref<Engine::GameObject> clone = Engine::Object::Instantiate(originalObj, parent);
        Engine::Ref<TValue> component = clone->template GetComponent<TValue>();
        if (!component) {
            const std::string name = clone->name();
            Engine::Object::DestroyImmediate(clone);
            throw System::InvalidOperationException(name + " has no " + System::TypeOf<TValue>().FullName() +
                                                    " component.");
        }
        clone->SetActive(false);
        return component;
    }
    static void DefaultActionOnGet(const Engine::Ref<TValue>& value) { value->gameObject()->SetActive(true); }
    static void DefaultActionOnRelease(const Engine::Ref<TValue>& value) { value->gameObject()->SetActive(false); }
    // A value that is already gone (its scene was unloaded) has nothing left to destroy.
    static void DefaultActionOnDestroy(const Engine::Ref<TValue>& value) {
        if (!value) return;
        Engine::Object::Destroy(value->gameObject());
    }
};

} // namespace ModuleRuntime::DicWithObjPool
