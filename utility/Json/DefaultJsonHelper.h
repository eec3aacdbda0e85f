#pragma once
// The JSON helper Utility::Json starts with: the engine's JSON utility (compact, every listed
// public field by name). Stateless.

#include "utility/Json/IJsonHelper.h"

namespace ModuleRuntime {

class DefaultJsonHelper : public virtual IJsonHelper {
public:
    std::string ToJson(const ObjectRef& obj) override { return obj.EngineJson(); }
    void ToObject(const TargetRef& target, std::string_view json) override { target.ReadEngineJson(json); }
    std::shared_ptr<System::Object> ToObject(const System::Type& objectType, std::string_view json) override {
        return Engine::EngineJson::FromJson(json, objectType);
    }
};

} // namespace ModuleRuntime
