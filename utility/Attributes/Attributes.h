#pragma once
// Inspector markers: data for the editor's tooling, read by nothing at run time. Classes
// attach them through the table below, by the C# full name of the class and the member
// (an empty member names the class itself).

#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/PropertyAttribute.h"

namespace ModuleRuntime::Attributes {

// Shown under DisplayName; read-only when ReadOnly is set.
struct FriendlyNameAttribute : Engine::PropertyAttribute {
    std::string DisplayName;
    bool ReadOnly = false;
};

// Shown, never edited.
struct ReadOnlyAttrAttribute : Engine::PropertyAttribute {};

// The label shown for an enumeration field.
struct EnumLabel : Engine::PropertyAttribute {
    explicit EnumLabel(std::string label) : label(std::move(label)) {}
    std::string label;
};

// Only these enumeration names are offered.
struct SubsetEnumAttribute : Engine::PropertyAttribute {
    explicit SubsetEnumAttribute(std::vector<std::string> subset) : Subset(std::move(subset)) {}
    std::vector<std::string> Subset;
};

// A button captioned Name that calls the method.
struct ButtonMethodAttribute : Engine::PropertyAttribute {
    std::string Name;
};

// Every serialised reference of the class must be filled.
struct RequireFieldsNonNullAttribute {};

using Marker = std::variant<FriendlyNameAttribute, ReadOnlyAttrAttribute, EnumLabel, SubsetEnumAttribute,
                            ButtonMethodAttribute, RequireFieldsNonNullAttribute>;

struct MarkedMember {
    std::string typeName;
    std::string member;
    Marker marker;
};

class MarkerTable {
public:
    // Attaches a marker; returns true so that a namespace-scope constant can do it at load.
    static bool Attach(std::string_view typeName, std::string_view member, Marker marker) {
        std::lock_guard lock(Lock());
        Entries().push_back({std::string(typeName), std::string(member), std::move(marker)});
        return true;
    }
    static std::vector<Marker> Of(std::string_view typeName, std::string_view member) {
        std::lock_guard lock(Lock());
        std::vector<Marker> found;
        for (const auto& e : Entries())
            if (e.typeName == typeName && e.member == member) found.push_back(e.marker);
        return found;
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<MarkedMember>& Entries() {
        static std::vector<MarkedMember> entries;
        return entries;
    }
};

} // namespace ModuleRuntime::Attributes
