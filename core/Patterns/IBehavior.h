#pragma once
// A bean that an entity or a bean keeps under its type.

#include "core/Legacy/BeanFramework/IBean.h"

namespace ModuleRuntime::Patterns {

class IBehavior : public virtual Legacy::BeanFramework::IBean {
public:
    virtual bool HasBehavior() const = 0;
};

} // namespace ModuleRuntime::Patterns
