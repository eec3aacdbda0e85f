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
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "core/Reference/IReference.h"
#include "core/ReferencePool/ReferencePoolInfo.h"

namespace System { class Type; }

// For functions that take a pooled shared_ptr from memory and queue it: GCC's straight-line
// vectorizer moves a shared_ptr's two words through one 16-byte register. A reader that then
// loads the words one at a time, or one that loads as 16 bytes two words stored one at a
// time, waits on the slow store-to-load forwarding path: several nanoseconds per handoff,
// more than the rest of a pool round trip.
#if defined(__GNUC__) && !defined(__clang__)
#define MR_SCALAR_MOVES __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define MR_SCALAR_MOVES
#endif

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
    static std::shared_ptr<T> Acquire();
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

    // One thread's share of a type's collection; the pool's own (see ReferenceCollection.h).
    struct ThreadPart;

private:
    template <class T>
    static std::shared_ptr<IReference> Make() {
        return std::make_shared<T>();
    }

    // The collections hold exact types only, so the most derived object is a T.
    template <class T>
    static T* Downcast(IReference* reference) noexcept {
        if constexpr (requires(IReference* p) { static_cast<T*>(p); })
            return static_cast<T*>(reference);
        else  // IReference is a virtual base of T
            return static_cast<T*>(dynamic_cast<void*>(reference));
    }

    static constexpr std::uint32_t NoSlot = 0xFFFFFFFFu;
    // `slot`: the caller's cache of the collection's id, filled here.
    static std::shared_ptr<IReference> AcquireCore(const std::type_info& type, Factory factory,
                                                   std::atomic<std::uint32_t>& slot);
    // Release once the object is cleared, for every case the inline path does not take.
    static void ReleaseCleared(std::shared_ptr<IReference>&& reference);
    static void ReleaseNull();
    [[noreturn]] static void ClearFailed();
    static void AddCore(const std::type_info& type, Factory factory, int count);
    static void RemoveCore(const std::type_info& type, int count, bool all);
};

// The thread's part of a collection, in the header so that a steady acquire and release
// cycle runs inline: the part is found through one thread-local table, checked against its
// collection's state word with one load, and its ring is used with no lock, no atomic
// read-modify-write and no fence instruction. Only the owning thread changes a part; the
// atomics are for snapshots, double-release checks and removers on other threads.
struct ReferencePool::ThreadPart {
    static constexpr std::uint32_t Capacity = 32;  // a power of two
    static constexpr int CounterKinds = 5;

    // The collection's state word: its generation above four flags. A remover raises
    // Draining while it takes objects from the rings; SharedHoldsAny mirrors the shared
    // queue; NoFastPath is never set in the word, so a key holding it never matches.
    static constexpr std::uint64_t Draining = 1, NotListed = 2, SharedHoldsAny = 4, NoFastPath = 8;
    static constexpr int GenerationShift = 4;

    explicit ThreadPart(ReferenceCollection& owner) noexcept;

    // What the fast path reads, first: the word, the value it holds while this part is
    // current (listed, its generation, no drain) and the ring's place.
    const std::atomic<std::uint64_t>* state;
    std::uint64_t key = NoFastPath;
    std::uint32_t head = 0;
    std::uint32_t count = 0;
    std::atomic<bool> busy{false};      // the owner is inside a ring operation
    std::atomic<std::int32_t> idle{0};  // count, for other threads
    std::atomic<std::int32_t> counters[CounterKinds] = {};
    ReferenceCollection* collection;
    std::atomic<std::uint64_t> generation;
    std::shared_ptr<IReference> ring[Capacity];
    std::atomic<const IReference*> members[Capacity] = {};

    // A part's using count is its acquires less its releases, so neither bumps it.
    std::int32_t Value(int kind) const noexcept {
        auto at = [this](CounterType type) {
            return static_cast<std::uint32_t>(
                counters[static_cast<std::size_t>(type)].load(std::memory_order_relaxed));
        };
        if (kind == static_cast<int>(CounterType::UsingReferenceCount))
            return static_cast<std::int32_t>(at(CounterType::AcquireReferenceCount) -
                                             at(CounterType::ReleaseReferenceCount));
        return static_cast<std::int32_t>(at(static_cast<CounterType>(kind)));
    }
    void Bump(CounterType type, std::int32_t value) noexcept {
        auto& c = counters[static_cast<std::size_t>(type)];
        c.store(static_cast<std::int32_t>(static_cast<std::uint32_t>(c.load(std::memory_order_relaxed)) +
                                          static_cast<std::uint32_t>(value)),
                std::memory_order_relaxed);
    }
    void Push(std::shared_ptr<IReference>&& reference) noexcept {
        const std::uint32_t at = (head + count) & (Capacity - 1);
        members[at].store(reference.get(), std::memory_order_relaxed);
        ring[at] = std::move(reference);
        idle.store(static_cast<std::int32_t>(++count), std::memory_order_relaxed);
    }
    std::shared_ptr<IReference> Pop() noexcept {
        members[head].store(nullptr, std::memory_order_relaxed);
        std::shared_ptr<IReference> reference = std::move(ring[head]);
        head = (head + 1) & (Capacity - 1);
        idle.store(static_cast<std::int32_t>(--count), std::memory_order_relaxed);
        return reference;
    }
    bool Holds(const IReference* reference) const noexcept {
        for (const auto& m : members)
            if (m.load(std::memory_order_relaxed) == reference) return true;
        return false;
    }

    // The oldest object of the ring when the part is current, the shared queue empty and no
    // drain under way; else null, and the caller takes the full path. Always inline, also in
    // the library: an inline function of a shared library is otherwise called through the
    // procedure linkage table.
    [[gnu::always_inline]] std::shared_ptr<IReference> TryTake() noexcept {
        std::shared_ptr<IReference> reference;
        busy.store(true, std::memory_order_relaxed);
        // Only the compiler's fence: a key matches only where removers pass a process-wide
        // barrier, which orders this store before the load below for them.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        const bool ours = state->load(std::memory_order_acquire) == key && count != 0;
        if (ours) [[likely]]
            reference = Pop();
        busy.store(false, std::memory_order_release);
        if (ours) [[likely]]
            Bump(CounterType::AcquireReferenceCount, 1);
        return reference;
    }
    // Queues the object at the ring's end when the part is current, the ring has room and no
    // drain is under way (the shared queue's objects stay older either way).
    [[gnu::always_inline]] bool TryPut(std::shared_ptr<IReference>& reference) noexcept {
        busy.store(true, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        const bool ours = (state->load(std::memory_order_acquire) & ~SharedHoldsAny) == key && count != Capacity;
        if (ours) [[likely]]
            Push(std::move(reference));
        busy.store(false, std::memory_order_release);
        if (ours) [[likely]]
            Bump(CounterType::ReleaseReferenceCount, 1);
        return ours;
    }
};

namespace Detail {

// This thread's parts, by collection id, and the type it released last with that type's
// part. Plain data defined in the library with the initial-exec model: inline code reads it
// with one thread-pointer-relative load and no first-use check, from any module (a
// hot-update library only refers to it). The holder that frees the parts at thread exit is
// set up with the first part.
struct ReferencePoolThread {
    ReferencePool::ThreadPart** parts;
    std::uint32_t partCount;
    bool ended;
    const std::type_info* lastType;
    ReferencePool::ThreadPart* lastPart;
};
extern constinit thread_local ReferencePoolThread t_referencePoolThread __attribute__((tls_model("initial-exec")));
extern constinit std::atomic<bool> g_referencePoolStrict;

} // namespace Detail

// Always inline, like Release: a pooled pointer handed back through memory costs more than the
// rest of the round trip (see MR_SCALAR_MOVES), and inline it stays in the caller's registers.
template <PoolableReference T>
[[gnu::always_inline]] inline std::shared_ptr<T> ReferencePool::Acquire() {
    // The type's collection id, found once per type (collections live as long as the process).
    static constinit std::atomic<std::uint32_t> slot{NoSlot};
    const std::uint32_t id = slot.load(std::memory_order_relaxed);
    const Detail::ReferencePoolThread& thread = Detail::t_referencePoolThread;
    if (id < thread.partCount) [[likely]] {
        if (ThreadPart* part = thread.parts[id]) [[likely]] {
            if (std::shared_ptr<IReference> reference = part->TryTake()) [[likely]] {
                T* typed = Downcast<T>(reference.get());
                return std::shared_ptr<T>(std::move(reference), typed);
            }
        }
    }
    // Rebuilt from the call's result rather than returned as it, so that the caller's pointer
    // need not live in memory on the fast path too.
    std::shared_ptr<IReference> reference = AcquireCore(typeid(T), &Make<T>, slot);
    T* typed = Downcast<T>(reference.get());
    return std::shared_ptr<T>(std::move(reference), typed);
}

// Always inline: the caller's shared_ptr then stays in registers from its last use to the ring.
[[gnu::always_inline]] inline void ReferencePool::Release(std::shared_ptr<IReference> reference) {
    IReference* object = reference.get();
    if (object == nullptr) [[unlikely]]
        return ReleaseNull();
    try {
        object->Clear();
    } catch (...) {
        ClearFailed();
    }
    Detail::ReferencePoolThread& thread = Detail::t_referencePoolThread;
    // Held by the caller alone, the object cannot be idle: the pool would hold it too.
    if (thread.lastType == &typeid(*object) && reference.use_count() == 1 &&
        !Detail::g_referencePoolStrict.load(std::memory_order_relaxed)) [[likely]] {
        if (thread.lastPart->TryPut(reference)) [[likely]]
            return;
    }
    // A local of its own for the call, so that `reference` never needs an address.
    std::shared_ptr<IReference> rest = std::move(reference);
    ReleaseCleared(std::move(rest));
}

} // namespace ModuleRuntime
