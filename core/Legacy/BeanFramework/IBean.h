#pragma once
// Lifecycle contract of the older entity model: readiness, leaving and shutting down on top
// of the entity operations.

#include <string>

#include "core/Entity/IEntity.h"
#include "core/Legacy/BeanFramework/INameable.h"
#include "core/Patterns/IValidator.h"
#include "core/Reference/IReference.h"

namespace ModuleRuntime::Legacy::BeanFramework {

class IBean : public virtual IEntity,
              public virtual IReference,
              public virtual INameable,
              public virtual Patterns::IValidator {
public:
    virtual bool IsAllInitialized() const = 0;
    virtual bool IsShuttingDown() const = 0;
    virtual bool IsReadyToShutdown() const = 0;
    virtual bool IsProtectUpdateInPause() const = 0;
    virtual void Run() = 0;
    virtual void LeaveAttempt() = 0;
    virtual void ShutDown() = 0;
    virtual std::string PrintBeanState() = 0;
};

} // namespace ModuleRuntime::Legacy::BeanFramework
