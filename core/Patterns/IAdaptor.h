#pragma once
// Adaptors: poolable objects that present another object (their adaptee) in another form.
// IAdaptor<> is the mark of every adaptor; IAdaptor<TAdaptee> and
// IAdaptor<TAdaptee, TDependency> point one at its adaptee.
//
// An adaptee owns its adaptor through IAdaptee::Target; an adaptor that keeps its adaptee
// should hold it weakly, or the two keep each other alive.

#include <memory>

#include "core/Reference/IReference.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::Patterns {

template <class... T>
class IAdaptor;

template <>
class IAdaptor<> : public virtual IReference {};

template <class TAdaptee>
class IAdaptor<TAdaptee> : public virtual IAdaptor<> {
public:
    virtual void AdaptTo(const std::shared_ptr<TAdaptee>& adaptee) = 0;

    // Points the instance at the adaptee and returns it. A null instance throws
    // ArgumentNullException.
    template <class TTarget>
        requires std::is_convertible_v<TTarget*, IAdaptor*>
    static std::shared_ptr<TTarget> CreateImpl(const std::shared_ptr<TAdaptee>& adaptee,
                                               std::shared_ptr<TTarget> adaptorInstance) {
        if (!adaptorInstance) throw System::ArgumentNullException("adaptorInstance");
        adaptorInstance->AdaptTo(adaptee);
        return adaptorInstance;
    }
};

template <class TAdaptee, class TDependency>
class IAdaptor<TAdaptee, TDependency> : public virtual IAdaptor<> {
public:
    virtual void AdaptTo(const std::shared_ptr<TAdaptee>& adaptee, const TDependency& dependency) = 0;

    template <class TTarget>
        requires std::is_convertible_v<TTarget*, IAdaptor*>
    static std::shared_ptr<TTarget> CreateImpl(const std::shared_ptr<TAdaptee>& adaptee,
                                               std::shared_ptr<TTarget> adaptorInstance,
                                               const TDependency& dependency) {
        if (!adaptorInstance) throw System::ArgumentNullException("adaptorInstance");
        adaptorInstance->AdaptTo(adaptee, dependency);
        return adaptorInstance;
    }
};

} // namespace ModuleRuntime::Patterns
