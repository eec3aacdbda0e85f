#pragma once
// The root of the system's reference types, as C#'s System.Object: a virtual ToString()
// whose default is the full type name, and the dynamic type through the type registry.

#include <string>

namespace System {

class Type;

class Object {
public:
    virtual ~Object() = default;

    // C#'s default: the full type name ("ModuleRuntime.TimeMgr.TimeManager").
    virtual std::string ToString() const;

    // The dynamic type of this object, registered or not (runtime/Type.h).
    const Type& GetType() const;
};

} // namespace System
