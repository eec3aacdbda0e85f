#pragma once
// A script component that serves one owner, with a per-frame hook once the owner is set.
// Unlike the bean form, hook errors are logged and passed on to the caller, and a failed
// clear leaves the holder as it was. Destroying the component clears it.

#include <exception>
#include <utility>

#include "core/IOC/IocContainerBase.h"
#include "core/Log/CommonLog.h"
#include "engine/Component.h"

namespace ModuleRuntime::IOC {

template <class T>
class MonoIocContainerBase : public Engine::MonoBehaviour {
public:
    bool HasCreated() const noexcept { return _hasCreated; }
    const T& IocOwner() const noexcept { return _iocOwner; }
    void SetIocOwner(T owner) { _iocOwner = std::move(owner); }

    void CreateIoc(T iocOwner) {
        try {
            _iocOwner = std::move(iocOwner);
            if (_hasCreated) {
                OnIocUpdate();
            } else {
                OnIOCCreate();
                _hasCreated = true;
            }
        } catch (...) {
            Log::CommonLog::Error("MonoIoc Create Error : " + System::ExceptionMessage(std::current_exception()));
            throw;
        }
    }

    void ClearIoc() {
        try {
            if (_hasCreated) OnIOCClear();
        } catch (...) {
            Log::CommonLog::Error("MonoIoc Clear Error : " + System::ExceptionMessage(std::current_exception()));
            throw;
        }
        _iocOwner = T();
        _hasCreated = false;
    }

protected:
    // Each frame once the owner is set.
    virtual void InternalUpdate() {}
    virtual void OnIocUpdate() {}
    virtual void OnIOCCreate() {}
    virtual void OnIOCClear() {}

    void Update() override {
        if (!_hasCreated) return;
        try {
            InternalUpdate();
        } catch (...) {
            Log::CommonLog::Error(std::current_exception());
        }
    }
    void OnDestroy() override { ClearIoc(); }

private:
    bool _hasCreated = false;
    T _iocOwner{};
};

} // namespace ModuleRuntime::IOC
