#include "engine/Content/ResourceLocation.h"

#include "engine/GameObject.h"
#include "engine/Object.h"
#include "engine/Resources.h"

namespace Engine {

bool IsGeneralResourceType(const System::Type* type) { return type == nullptr || type == &System::TypeOf<Object>(); }

const System::Type* FindResourceType(std::string_view fullName) {
    // The engine's asset types are not in the type registry; they are known here by name.
    for (const System::Type* t : {&System::TypeOf<Object>(), &System::TypeOf<TextAsset>(), &System::TypeOf<GameObject>(),
                                  &System::TypeOf<ScriptableObject>()})
        if (t->FullName() == fullName) return t;
    return System::Type::GetType(fullName);
}

} // namespace Engine
