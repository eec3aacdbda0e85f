#pragma once
// Components and transforms of a whole hierarchy, inactive objects included, in the engine's
// order: the object itself first, then its descendants depth first. Main thread only.

#include <memory>
#include <type_traits>

#include "engine/GameObject.h"
#include "engine/Transform.h"
#include "runtime/Collections/List.h"

namespace ModuleRuntime::Extensions::TransformEx {

template <class T>
using RefList = System::Collections::Generic::List<Engine::Ref<T>>;

// Appends to `addList` (a new list when none is given) and returns it. `deep` limits nothing:
// every descendant is searched.
template <class T>
    requires std::is_base_of_v<Engine::Component, T>
std::shared_ptr<RefList<T>> GetAllComponent(const Engine::Ref<Engine::Transform>& obj,
                                            std::shared_ptr<RefList<T>> addList = nullptr, int deep = 0) {
    (void)deep;
    auto found = obj->template GetComponentsInChildren<T>(true);
    if (!addList) addList = std::make_shared<RefList<T>>();
    for (auto& c : found) addList->Add(std::move(c));
    return addList;
}

std::shared_ptr<RefList<Engine::Transform>> GetAllTransform(const Engine::Ref<Engine::Transform>& obj,
                                                            std::shared_ptr<RefList<Engine::Transform>> addList = nullptr);

} // namespace ModuleRuntime::Extensions::TransformEx
