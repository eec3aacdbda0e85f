#pragma once
// The process-wide pool of reusable objects: one first-in-first-out collection of idle
// objects per concrete type, five counters per type, and an optional strict mode. Any
// thread may call.
//
// Pooled objects live in std::shared_ptr. An object is refused when it is released while it
// is already idle in the pool, in every mode (a double release would later hand one object
// to two owners); strict mode makes that refusal an exception and also checks the types.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "core/Reference/IReference.h"
#include "core/ReferencePool/ReferencePoolInfo.h"

namespace System { class Type; }

namespace ModuleRuntime {

// What Acquire<T> can make: a concrete IReference with a parameterless constructor.
template <class T>
concept PoolableReference = std::derived_from<T, IReference> && !std::is_abstract_v<T> &&
                            std::default_initializable<T>;

class ReferencePool {
public:
    enum class CounterType : std::int32_t {
        UsingReferenceCount = 0,    // handed out and not yet returned
        AcquireReferenceCount = 1,
        ReleaseReferenceCount = 2,
        AddReferenceCount = 3,      // created by the pool
        RemoveReferenceCount = 4,   // idle objects dropped
    };
    class SynchronizedCounter;
    class ReferenceCollection;

    ReferencePool() = delete;

    static bool EnableStrictCheck() noexcept;
    static void SetEnableStrictCheck(bool value) noexcept;

    // Number of types that have a collection.
    static int Count();
    // One snapshot per collection, in the order the collections were made.
    static std::vector<ReferencePoolInfo> GetAllReferencePoolInfos();
    // Drops every idle object and forgets every collection (counters start again from 0).
    static void ClearAll();

    // An idle T, or a new one.
    template <PoolableReference T>
    static std::shared_ptr<T> Acquire() {
        // The type's collection, found once per type (collections live as long as the process).
        static std::atomic<ReferenceCollection*> collection{nullptr};
        std::shared_ptr<IReference> reference = AcquireCore(typeid(T), &Make<T>, collection);
        // The collection holds exact Ts only: the most derived object is a T.
        T* typed = static_cast<T*>(dynamic_cast<void*>(reference.get()));
        return std::shared_ptr<T>(std::move(reference), typed);
    }
    // The same for a type given at run time; a new object comes from the type's
    // parameterless factory (or from Acquire<T>'s, once that has been used for the type).
    static std::shared_ptr<IReference> Acquire(const System::Type* referenceType);

    // Clears the object and queues it in its type's collection. Null is logged and ignored.
    static void Release(std::shared_ptr<IReference> reference);

    // Creates `count` objects in advance.
    template <PoolableReference T>
    static void Add(int count) {
        AddCore(typeid(T), &Make<T>, count);
    }
    static void Add(const System::Type* referenceType, int count);

    // Drops up to `count` idle objects, oldest first.
    template <PoolableReference T>
    static void Remove(int count) {
        RemoveCore(typeid(T), count, false);
    }
    static void Remove(const System::Type* referenceType, int count);

    // Drops every idle object of the type.
    template <PoolableReference T>
    static void RemoveAll() {
        RemoveCore(typeid(T), 0, true);
    }
    static void RemoveAll(const System::Type* referenceType);

    // ClearAll, and strict mode off: the start state, for tests.
    static void ResetForTests();

    using Factory = std::shared_ptr<IReference> (*)();

private:
    template <class T>
    static std::shared_ptr<IReference> Make() {
        return std::make_shared<T>();
    }

    static std::shared_ptr<IReference> AcquireCore(const std::type_info& type, Factory factory);
    static std::shared_ptr<IReference> AcquireCore(const std::type_info& type, Factory factory,
                                                   std::atomic<ReferenceCollection*>& cache);
    static void AddCore(const std::type_info& type, Factory factory, int count);
    static void RemoveCore(const std::type_info& type, int count, bool all);
};

} // namespace ModuleRuntime
