#include "runtime/TypeStatics.h"

#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>
#include <deque>

namespace System::Reflection {

namespace {
struct Statics {
    std::shared_mutex lock;
    std::unordered_map<std::type_index, std::deque<StaticMember>> byType;
};
Statics& TheStatics() {
    static auto* statics = new Statics();  // never destroyed: registrations run from any library
    return *statics;
}
} // namespace

bool RegisterStatic(const std::type_info& owner, std::string name, bool isPublic, const std::type_info& valueType,
                    const void* address) {
    auto& statics = TheStatics();
    std::unique_lock guard(statics.lock);
    statics.byType[std::type_index(owner)].push_back(StaticMember{std::move(name), isPublic, &valueType, address});
    return true;
}

const StaticMember* FindStatic(const Type& type, std::string_view name, BindingFlags flags) {
    bool wantPublic = (flags & BindingFlags::Public) == BindingFlags::Public;
    bool wantNonPublic = (flags & BindingFlags::NonPublic) == BindingFlags::NonPublic;
    auto& statics = TheStatics();
    std::shared_lock guard(statics.lock);
    auto it = statics.byType.find(type.TypeIndex());
    if (it == statics.byType.end()) return nullptr;
    for (const auto& member : it->second)
        if (member.name == name && (member.isPublic ? wantPublic : wantNonPublic)) return &member;
    return nullptr;
}

} // namespace System::Reflection
