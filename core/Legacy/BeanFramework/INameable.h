/*
 * Gives an object a readable name; beans inherit it virtually through IBean.
 */
#pragma once

#include <string>

namespace ModuleRuntime::Legacy::BeanFramework {

class INameable {
public:
    virtual ~INameable() = default;

    virtual std::string BeanName() const = 0;
};

} // namespace ModuleRuntime::Legacy::BeanFramework
