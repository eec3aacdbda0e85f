/*
 * Gives GetAllComponent a plain, non-template form for transforms, moving the caller's list
 * pointer through so that the same list comes back.
 */
#include "extensions/TransformEx.h"

namespace ModuleRuntime::Extensions::TransformEx {

std::shared_ptr<RefList<Engine::Transform>> GetAllTransform(const Engine::Ref<Engine::Transform>& obj,
                                                            std::shared_ptr<RefList<Engine::Transform>> addList) {
    return GetAllComponent<Engine::Transform>(obj, std::move(addList));
}

} // namespace ModuleRuntime::Extensions::TransformEx
