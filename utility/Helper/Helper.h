#pragma once
// Helper::CreateHelper: a helper component made by type name on a new scene object, or
// taken from (or cloned from) an instance the caller supplies.

#include <string_view>

#include "engine/GameObject.h"
#include "engine/Object.h"
#include "extensions/EngineExtension.h"
#include "runtime/Type.h"
#include "utility/Assembly/Assembly.h"

namespace ModuleRuntime {

class Helper {
public:
    Helper() = delete;

    // With no type name: null without a custom helper; the custom helper itself when it is
    // in a scene and index <= 0; otherwise a clone of it. With a name: a new scene object
    // carrying a component of that type, or null when the type is not found, is not a T or
    // cannot be added (no object is left behind then).
    template <class T>
    static Engine::Ref<T> CreateHelper(std::string_view helperTypeName, const Engine::Ref<T>& customHelper,
                                       int index = 0) {
        static_assert(std::is_base_of_v<Engine::Component, T>, "a helper is a component");
        if (helperTypeName.empty()) {
            if (customHelper == nullptr) return {};
            if (Extensions::EngineExtension::InScene(customHelper->gameObject()) && index <= 0) return customHelper;
            return Engine::Object::Instantiate(customHelper);
        }
        const System::Type* type = Utility::Assembly::GetType(helperTypeName);
        if (!type || !System::TypeOf<T>().IsAssignableFrom(*type)) return {};
        auto gameObject = Engine::GameObject::Create();
        Engine::Ref<T> helper = gameObject->AddComponent(*type).template As<T>();
        if (!helper) Engine::Object::DestroyImmediate(Engine::Ref<Engine::Object>(gameObject));
        return helper;
    }
};

} // namespace ModuleRuntime
