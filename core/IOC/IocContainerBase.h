#pragma once
// A bean that serves one owner: hooks for the moments the owner is first set, set again and
// dropped. Hook errors are logged, never passed on. Its bean lifecycle is separate: Clear
// does not call ClearIoc.

#include <any>
#include <exception>
#include <utility>

#include "core/Legacy/BeanFramework/Bean.h"
#include "core/Log/CommonLog.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::IOC {

template <class T>
class IocContainerBase : public Legacy::BeanFramework::Bean {
public:
    const T& Dependency() const noexcept { return _dependency; }
    void SetDependency(T dependency) { _dependency = std::move(dependency); }
    // The owner has been set and the creation hook has run.
    bool HasCreated() const noexcept { return _hasCreated; }

    // A replacement dependency for the derived class; not read here.
    const std::any& SwitchedDependency() const noexcept { return _switchedDependency; }
    void SetSwitchedDependency(std::any newDependency) { _switchedDependency = std::move(newDependency); }

    // Sets the owner; the creation hook the first time, the update hook afterwards. A hook
    // error leaves the holder empty (the owner stays set) and is logged.
    void CreateIoc(T iocOwner) {
        try {
            _dependency = std::move(iocOwner);
            if (_hasCreated) {
                OnIocUpdate();
            } else {
                _hasCreated = true;
                OnIOCCreate();
            }
        } catch (...) {
            _hasCreated = false;
            Log::CommonLog::Error("Ioc Create Error : " + System::ExceptionMessage(std::current_exception()));
        }
    }

    // The clear hook when created; empty afterwards in any case.
    void ClearIoc() {
        try {
            if (_hasCreated) OnIOCClear();
        } catch (...) {
            Log::CommonLog::Error(std::current_exception());
        }
        _hasCreated = false;
        _dependency = T();
    }

protected:
    virtual void OnIOCCreate() {}
    virtual void OnIocUpdate() {}
    virtual void OnIOCClear() {}

private:
    T _dependency{};
    bool _hasCreated = false;
    std::any _switchedDependency;
};

} // namespace ModuleRuntime::IOC
