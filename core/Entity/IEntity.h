#pragma once
// Lifecycle contract of entities, modules and beans.
//
// The updater is the object driving the call, printed in the once-per-frame error: the
// parent entity, or the module manager's fixed updater object. It may be null.

#include <memory>

#include "core/Reference/IReference.h"
#include "runtime/Object.h"

namespace ModuleRuntime {

class IEntity : public virtual IReference {
public:
    // Initialisation has started and no clear has happened since.
    virtual bool StartInitialized() const = 0;
    // The asynchronous initialisation has finished.
    virtual bool IsSelfInitialized() const = 0;
    virtual void Init() = 0;
    virtual void Update(float elapseSeconds, float realElapseSeconds, const System::Object* updater) = 0;
    virtual void FixedUpdate(const System::Object* updater) = 0;
    virtual void LateUpdate(float elapseSeconds, float realElapseSeconds, const System::Object* updater) = 0;
    virtual void Register(const std::shared_ptr<IEntity>& entity, bool safe, bool initNow) = 0;
    virtual void UnRegister(const std::shared_ptr<IEntity>& entity, bool safe, bool clearNow) = 0;
};

} // namespace ModuleRuntime
