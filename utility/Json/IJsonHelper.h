#pragma once
// A replaceable JSON converter behind Utility::Json. C# generic methods cannot be virtual, so
// the object of ToJson and the new T of ToObject<T> arrive type-erased: their type, their
// address, and the engine's JSON conversion of that type for helpers that build on it.

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "engine/EngineJson.h"
#include "runtime/Object.h"
#include "runtime/Type.h"

namespace ModuleRuntime {

class IJsonHelper {
public:
    // The object to write; it lives for the call.
    class ObjectRef {
    public:
        template <class T>
        explicit ObjectRef(const T& obj) noexcept
            : _type(&typeid(T)), _object(&obj), _engineJson([](const void* o) {
                  return Engine::EngineJson::ToJson(*static_cast<const T*>(o));
              }) {}

        const std::type_info& TypeInfo() const noexcept { return *_type; }
        const System::Type& Type() const { return System::Type::Of(*_type); }
        // The object when it is exactly a T, else null.
        template <class T>
        const T* As() const noexcept {
            return *_type == typeid(T) ? static_cast<const T*>(_object) : nullptr;
        }
        // The engine's JSON text of the object.
        std::string EngineJson() const { return _engineJson(_object); }

    private:
        const std::type_info* _type;
        const void* _object;
        std::string (*_engineJson)(const void*);
    };

    // A new, default-made T to fill; it lives for the call.
    class TargetRef {
    public:
        template <class T>
        explicit TargetRef(T& target) noexcept
            : _type(&typeid(T)), _target(&target), _engineRead([](std::string_view json, void* t) {
                  Engine::EngineJson::FromJsonOverwrite(json, *static_cast<T*>(t));
              }) {}

        const std::type_info& TypeInfo() const noexcept { return *_type; }
        const System::Type& Type() const { return System::Type::Of(*_type); }
        template <class T>
        T* As() const noexcept {
            return *_type == typeid(T) ? static_cast<T*>(_target) : nullptr;
        }
        // Fills the target with the engine's parse of the text.
        void ReadEngineJson(std::string_view json) const { _engineRead(json, _target); }

    private:
        const std::type_info* _type;
        void* _target;
        void (*_engineRead)(std::string_view, void*);
    };

    virtual ~IJsonHelper() = default;

    virtual std::string ToJson(const ObjectRef& obj) = 0;
    // ToObject<T>: fills the new T.
    virtual void ToObject(const TargetRef& target, std::string_view json) = 0;
    virtual std::shared_ptr<System::Object> ToObject(const System::Type& objectType, std::string_view json) = 0;
};

} // namespace ModuleRuntime
