/*
 * Looks up an object's dynamic type and uses its full name as default text.
 */
#include "runtime/Object.h"

#include "runtime/Type.h"

namespace System {

std::string Object::ToString() const { return GetType().FullName(); }

const Type& Object::GetType() const { return Type::Of(typeid(*this)); }

} // namespace System

MR_REGISTER_TYPE(System::Object)
