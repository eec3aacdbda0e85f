#pragma once
// Placeholder until the type registry lands: full names from the demangled C++ name.
#include <string>
#include <typeinfo>

namespace System {

class Type {
public:
    explicit Type(std::string fullName) : _fullName(std::move(fullName)) {}
    const std::string& FullName() const { return _fullName; }
    static const Type& Of(const std::type_info& info);

private:
    std::string _fullName;
};

} // namespace System
