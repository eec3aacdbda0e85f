#include "core/ReferencePool/ReferencePool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <iterator>
#include <utility>

#include "core/Log/CommonLog.h"
#include "core/ReferencePool/ReferenceCollection.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/Type.h"
#include "utility/Text/Text.h"

namespace ModuleRuntime {
namespace {

using Collection = ReferencePool::ReferenceCollection;

struct PoolState {
    std::mutex lock;  // referenceCollections
    std::unordered_map<std::type_index, std::shared_ptr<Collection>> byType;
    std::vector<std::shared_ptr<Collection>> inOrder;
    // Bumped by ClearAll, so that no thread keeps using a forgotten collection.
    std::atomic<std::uint64_t> generation{1};
    std::atomic<bool> strict{false};
};

PoolState& State() {
    // Never destroyed: threads may still return objects while the process exits.
    static PoolState* state = new PoolState();
    return *state;
}

// Each thread remembers the collections it used last, so the common path takes no map lock
// and no reference count. An entry holds its collection alive; a ClearAll makes every
// entry stale.
struct CachedCollection {
    const std::type_info* type = nullptr;
    std::uint64_t generation = 0;
    std::shared_ptr<Collection> collection;
};
constexpr std::size_t CacheSize = 8;
thread_local CachedCollection t_cache[CacheSize];
// Pool operations running on this thread. A nested one (from a constructor, a destructor
// or a Clear) never replaces a cache entry, since an outer one may still use its collection.
thread_local int t_depth = 0;

struct OperationScope {
    OperationScope() noexcept { ++t_depth; }
    ~OperationScope() { --t_depth; }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
    static bool Outermost() noexcept { return t_depth == 1; }
};

// A collection kept alive for one operation, by the thread's cache or by `hold`.
struct CollectionRef {
    Collection* collection;
    std::shared_ptr<Collection> hold;
    Collection* operator->() const noexcept { return collection; }
};

std::size_t CacheSlot(const std::type_info& type) noexcept {
    auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&type)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h >> 61);
}

// Inside an OperationScope.
CollectionRef GetReferenceCollection(const std::type_info& type, ReferencePool::Factory factory) {
    PoolState& state = State();
    CachedCollection& cached = t_cache[CacheSlot(type)];
    std::uint64_t generation = state.generation.load(std::memory_order_acquire);
    if (cached.type == &type && cached.generation == generation) return {cached.collection.get(), nullptr};

    std::shared_ptr<Collection> collection;
    {
        std::lock_guard guard(state.lock);
        auto [it, added] = state.byType.try_emplace(std::type_index(type));
        if (added) {
            it->second = std::make_shared<Collection>(type, &System::Type::Of(type), factory);
            state.inOrder.push_back(it->second);
        }
        collection = it->second;
        generation = state.generation.load(std::memory_order_relaxed);
    }
    Collection* raw = collection.get();
    if (!OperationScope::Outermost()) return {raw, std::move(collection)};
    cached.type = &type;
    cached.generation = generation;
    cached.collection = std::move(collection);
    return {raw, nullptr};
}

const std::type_info& CheckedTypeInfo(const System::Type* referenceType) {
    if (referenceType == nullptr) throw System::InvalidOperationException("ReferenceType is invalid.");
    return referenceType->TypeInfo();
}

void InternalCheckReferenceType(const System::Type* referenceType) {
    if (!ReferencePool::EnableStrictCheck()) return;
    if (referenceType == nullptr) throw System::InvalidOperationException("Reference type is invalid.");
    if (referenceType->IsInterface() || referenceType->IsAbstract())
        throw System::InvalidOperationException("Reference type is not a non-abstract class type.");
    if (!System::TypeOf<IReference>().IsAssignableFrom(*referenceType))
        throw System::InvalidOperationException(
            Utility::Text::Format("Reference type '{0}' is invalid.", referenceType->FullName()));
}

// The object's own text, as C# would print it; the type's name when it has none.
std::string ReferenceText(const IReference& reference) {
    if (auto* object = dynamic_cast<const System::Object*>(&reference)) return object->ToString();
    return System::Type::Of(typeid(reference)).FullName();
}

} // namespace

bool ReferencePool::EnableStrictCheck() noexcept {
    return State().strict.load(std::memory_order_relaxed);
}

void ReferencePool::SetEnableStrictCheck(bool value) noexcept {
    State().strict.store(value, std::memory_order_relaxed);
}

int ReferencePool::Count() {
    PoolState& state = State();
    std::lock_guard guard(state.lock);
    return static_cast<int>(state.inOrder.size());
}

std::vector<ReferencePoolInfo> ReferencePool::GetAllReferencePoolInfos() {
    PoolState& state = State();
    std::lock_guard guard(state.lock);
    std::vector<ReferencePoolInfo> infos;
    infos.reserve(state.inOrder.size());
    for (const auto& collection : state.inOrder) {
        int unused = collection->UnusedReferenceCount();
        SynchronizedCounter::Values c = collection->Counter().Snapshot();
        auto at = [&c](CounterType type) { return c[static_cast<std::size_t>(type)]; };
        infos.emplace_back(collection->ReferenceType(), unused, at(CounterType::UsingReferenceCount),
                           at(CounterType::AcquireReferenceCount), at(CounterType::ReleaseReferenceCount),
                           at(CounterType::AddReferenceCount), at(CounterType::RemoveReferenceCount));
    }
    return infos;
}

void ReferencePool::ClearAll() {
    OperationScope scope;
    PoolState& state = State();
    // Destroyed after the lock is released: a destructor may itself use the pool.
    std::vector<std::shared_ptr<Collection>> forgotten;
    std::vector<std::shared_ptr<IReference>> dropped;
    {
        std::lock_guard guard(state.lock);
        for (const auto& collection : state.inOrder) {
            auto idle = collection->RemoveAll();
            dropped.insert(dropped.end(), std::make_move_iterator(idle.begin()), std::make_move_iterator(idle.end()));
        }
        forgotten.swap(state.inOrder);
        state.byType.clear();
        state.generation.fetch_add(1, std::memory_order_acq_rel);
    }
    // This thread's stale entries go now (unless an outer operation may still use one);
    // other threads drop theirs on their next lookup.
    if (OperationScope::Outermost())
        for (auto& cached : t_cache) cached = CachedCollection{};
}

std::shared_ptr<IReference> ReferencePool::AcquireCore(const std::type_info& type, Factory factory) {
    OperationScope scope;
    CollectionRef collection = GetReferenceCollection(type, factory);
    if (collection->TypeInfo() != type) throw System::InvalidOperationException("Invalid Reference Type.");
    return collection->Acquire(factory);
}

std::shared_ptr<IReference> ReferencePool::Acquire(const System::Type* referenceType) {
    OperationScope scope;
    InternalCheckReferenceType(referenceType);
    return GetReferenceCollection(CheckedTypeInfo(referenceType), nullptr)->Acquire(nullptr);
}

void ReferencePool::Release(std::shared_ptr<IReference> reference) {
    OperationScope scope;
    if (!reference) {
        Log::CommonLog::Error("Releasing a null Reference, which is invalid.");
        return;
    }
    try {
        reference->Clear();
    } catch (...) {
        Log::CommonLog::Error(std::current_exception());
        throw;
    }
    const std::type_info& type = typeid(*reference);
    bool strict = EnableStrictCheck();
    if (strict) InternalCheckReferenceType(&System::Type::Of(type));
    CollectionRef collection = GetReferenceCollection(type, nullptr);
    if (collection->Release(reference)) return;

    // Already idle in the pool: queueing it twice would hand it to two owners later.
    if (strict)
        throw System::InvalidOperationException(System::String::Format(
            "Reference pool strict check: Repeat release a reference {0}", ReferenceText(*reference)));
    Log::CommonLog::Error(System::String::Format("Reference pool: Repeat release a reference {0}, which is ignored.",
                                                 ReferenceText(*reference)));
}

void ReferencePool::AddCore(const std::type_info& type, Factory factory, int count) {
    OperationScope scope;
    CollectionRef collection = GetReferenceCollection(type, factory);
    if (collection->TypeInfo() != type) throw System::InvalidOperationException("Invalid Reference Type.");
    collection->Add(factory, count);
}

void ReferencePool::Add(const System::Type* referenceType, int count) {
    OperationScope scope;
    InternalCheckReferenceType(referenceType);
    GetReferenceCollection(CheckedTypeInfo(referenceType), nullptr)->Add(nullptr, count);
}

void ReferencePool::RemoveCore(const std::type_info& type, int count, bool all) {
    OperationScope scope;
    CollectionRef collection = GetReferenceCollection(type, nullptr);
    // The dropped objects die here, after the collection's lock is released.
    auto dropped = all ? collection->RemoveAll() : collection->Remove(count);
}

void ReferencePool::Remove(const System::Type* referenceType, int count) {
    OperationScope scope;
    InternalCheckReferenceType(referenceType);
    auto dropped = GetReferenceCollection(CheckedTypeInfo(referenceType), nullptr)->Remove(count);
}

void ReferencePool::RemoveAll(const System::Type* referenceType) {
    OperationScope scope;
    InternalCheckReferenceType(referenceType);
    auto dropped = GetReferenceCollection(CheckedTypeInfo(referenceType), nullptr)->RemoveAll();
}

void ReferencePool::ResetForTests() {
    ClearAll();
    SetEnableStrictCheck(false);
}

} // namespace ModuleRuntime
