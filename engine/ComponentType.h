#pragma once
// A component type chosen at run time, as C#'s typeof(T) handed to GetComponent(Type) and
// AddComponent(Type): look-ups match the type and whatever derives from it; adding makes a
// new T. An abstract type is found but cannot be added (ArgumentException).

#include <string>
#include <type_traits>
#include <typeinfo>

#include "engine/GameObject.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"

namespace Engine {

class ComponentType {
public:
    template <class T>
    static ComponentType Of() noexcept {
        static_assert(std::is_base_of_v<Component, T>, "a component type derives from Engine::Component");
        return ComponentType(typeid(T), &FindAs<T>, &AddAs<T>);
    }

    const System::Type& Type() const { return System::Type::Of(*_info); }

    // The first component of this type on `gameObject`, or null.
    Ref<Component> GetComponent(const GameObject& gameObject) const { return _find(gameObject); }
    Ref<Component> AddComponent(GameObject& gameObject) const { return _add(gameObject); }

    friend bool operator==(const ComponentType& a, const ComponentType& b) noexcept { return *a._info == *b._info; }

private:
    using Finder = Ref<Component> (*)(const GameObject&);
    using Adder = Ref<Component> (*)(GameObject&);
    ComponentType(const std::type_info& info, Finder find, Adder add) noexcept : _info(&info), _find(find), _add(add) {}

    template <class T>
    static Ref<Component> FindAs(const GameObject& gameObject) {
        return Ref<Component>(gameObject.GetComponent<T>());
    }
    template <class T>
    static Ref<Component> AddAs(GameObject& gameObject) {
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
            return Ref<Component>(gameObject.AddComponent<T>());
        } else {
            throw System::ArgumentException("The type " + System::TypeOf<T>().FullName() +
                                            " cannot be added: it is abstract or has no parameterless constructor.",
                                            "componentType");
        }
    }

    const std::type_info* _info;
    Finder _find;
    Adder _add;
};

} // namespace Engine
