#pragma once
// A value held where C# declares `object`: System::Box<T> is the boxed T, registered under
// the .NET name of T ("System.Int32", "System.String", ...), so that a value of a field
// declared object keeps its run-time type.

#include <memory>
#include <string>
#include <utility>

#include "runtime/Object.h"

namespace System {

template <class T>
class Box final : public Object {
public:
    Box() = default;
    explicit Box(T value) : Value(std::move(value)) {}
    T Value{};
};

template <class T>
std::shared_ptr<Object> MakeBox(T value) {
    return std::make_shared<Box<T>>(std::move(value));
}

} // namespace System
