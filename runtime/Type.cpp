#include "runtime/Type.h"

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include <boost/core/demangle.hpp>

#include "runtime/Object.h"

namespace System {

const Type& Type::Of(const std::type_info& info) {
    static std::mutex lock;
    static auto* types = new std::map<std::type_index, std::unique_ptr<Type>>();
    std::lock_guard guard(lock);
    auto& slot = (*types)[std::type_index(info)];
    if (!slot) {
        auto name = boost::core::demangle(info.name());
        std::string dotted;
        for (size_t i = 0; i < name.size(); ++i) {
            if (name.compare(i, 2, "::") == 0) { dotted += '.'; ++i; } else dotted += name[i];
        }
        slot = std::make_unique<Type>(dotted);
    }
    return *slot;
}

std::string Object::ToString() const { return GetType().FullName(); }
const Type& Object::GetType() const { return Type::Of(typeid(*this)); }

} // namespace System
