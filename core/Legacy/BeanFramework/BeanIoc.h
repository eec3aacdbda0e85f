#pragma once

#include <utility>

#include "core/Legacy/BeanFramework/Bean.h"

namespace ModuleRuntime::Legacy::BeanFramework {

// A bean that carries one value given at construction.
template <class T>
class BeanIoc : public Bean {
public:
    explicit BeanIoc(T ioc) : Ioc(std::move(ioc)) {}

    T Ioc;
};

} // namespace ModuleRuntime::Legacy::BeanFramework
