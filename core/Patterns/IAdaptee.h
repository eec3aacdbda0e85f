#pragma once
// An object that remembers the one adaptor attached to it, so that asking twice for an
// adaptor of the same object gives the same adaptor.

#include <exception>
#include <memory>
#include <type_traits>

#include "core/Log/CommonLog.h"
#include "core/Patterns/IAdaptor.h"
#include "core/ReferencePool/ReferencePool.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Type.h"

namespace ModuleRuntime::Patterns {

template <class TTarget>
class IAdaptee {
public:
    virtual ~IAdaptee() = default;

    // The adaptor attached now, or null.
    virtual std::shared_ptr<TTarget> Target() const = 0;
    virtual void SetTarget(std::shared_ptr<TTarget> target) = 0;

    // The adaptor of `adaptee`. `adaptorInstance` (normally fresh from the reference pool)
    // becomes it when the adaptee has none; otherwise the existing one is pointed at the
    // adaptee again and the instance goes back to the pool, unless it is that adaptor.
    // A null instance throws ArgumentException; other failures are logged, and the adaptee's
    // target as it then stands is returned (null for a null adaptee).
    template <class T, class U>
        requires std::is_convertible_v<T*, IAdaptee*> && std::is_convertible_v<U*, IAdaptor<T>*> &&
                 std::is_convertible_v<U*, TTarget*>
    static std::shared_ptr<TTarget> CreateAdaptor(const std::shared_ptr<T>& adaptee,
                                                  const std::shared_ptr<U>& adaptorInstance) {
        return CreateAdaptorCore<T, U>(adaptee, adaptorInstance, [&adaptee](U& adaptor) { adaptor.AdaptTo(adaptee); });
    }
    template <class T, class U, class V>
        requires std::is_convertible_v<T*, IAdaptee*> && std::is_convertible_v<U*, IAdaptor<T, V>*> &&
                 std::is_convertible_v<U*, TTarget*>
    static std::shared_ptr<TTarget> CreateAdaptor(const std::shared_ptr<T>& adaptee,
                                                  const std::shared_ptr<U>& adaptorInstance, const V& dependency) {
        return CreateAdaptorCore<T, U>(adaptee, adaptorInstance,
                                       [&adaptee, &dependency](U& adaptor) { adaptor.AdaptTo(adaptee, dependency); });
    }

private:
    template <class T, class U, class Adapt>
    static std::shared_ptr<TTarget> CreateAdaptorCore(const std::shared_ptr<T>& adaptee,
                                                      const std::shared_ptr<U>& adaptorInstance, const Adapt& adapt) {
        if (!adaptorInstance)
            throw System::ArgumentException(System::String::Format(
                "Adaptor instace for {0} is null, failed to create adaptor for {1}", System::TypeOf<U>().FullName(),
                System::TypeOf<T>().FullName()));
        try {
            if (!adaptee) {
                adapt(*adaptorInstance);
                return adaptorInstance;
            }
            const std::shared_ptr<TTarget> current = adaptee->Target();
            if (!current) {
                adapt(*adaptorInstance);
                adaptee->SetTarget(adaptorInstance);
            } else {
                // Releasing the adaptor the adaptee holds would give it a second owner.
                if (static_cast<std::shared_ptr<TTarget>>(adaptorInstance) != current)
                    ReferencePool::Release(adaptorInstance);
                if (auto existing = std::dynamic_pointer_cast<U>(current))
                    adapt(*existing);
                else
                    throw System::InvalidCastException(System::String::Format(
                        "Failed to cast adaptor {0} to generic form {1}, make sure it's both inherited",
                        System::TypeOf<TTarget>().FullName(), System::TypeOf<U>().FullName()));
            }
        } catch (...) {
            Log::CommonLog::Error(std::current_exception());
            if (!adaptee) return nullptr;
        }
        return adaptee->Target();
    }
};

} // namespace ModuleRuntime::Patterns
