#include "core/ReferencePool/ReferencePool.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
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
using Dropped = std::vector<std::shared_ptr<IReference>>;

// Lock-free lookup from a type_info's address to its collection, filled under the map lock.
// One type may have several type_info objects (one per library); each gets an entry, all
// pointing to the one collection the map holds. Entries are never removed, since collections
// are never freed; once the table is half full, further types go through the map.
class CollectionTable {
public:
    Collection* Find(const std::type_info& type) const noexcept {
        for (std::size_t i = Home(&type);; i = (i + 1) & (Size - 1)) {
            const std::type_info* key = _entries[i].key.load(std::memory_order_acquire);
            if (key == &type) return _entries[i].value.load(std::memory_order_relaxed);
            if (key == nullptr) return nullptr;
        }
    }
    // Under the map lock.
    void Insert(const std::type_info& type, Collection* collection) noexcept {
        if ((_used + 1) * 2 > Size) return;
        std::size_t i = Home(&type);
        while (_entries[i].key.load(std::memory_order_relaxed) != nullptr) {
            if (_entries[i].key.load(std::memory_order_relaxed) == &type) return;
            i = (i + 1) & (Size - 1);
        }
        _entries[i].value.store(collection, std::memory_order_relaxed);
        _entries[i].key.store(&type, std::memory_order_release);
        ++_used;
    }

private:
    static constexpr std::size_t Size = 1024;  // a power of two
    static std::size_t Home(const std::type_info* type) noexcept {
        auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(type)) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(h >> 54) & (Size - 1);
    }
    struct Entry {
        std::atomic<const std::type_info*> key{nullptr};
        std::atomic<Collection*> value{nullptr};
    };
    std::array<Entry, Size> _entries;
    std::size_t _used = 0;
};

struct PoolState {
    std::mutex lock;  // referenceCollections
    // Every collection ever made, by type; never erased.
    std::unordered_map<std::type_index, Collection*> byType;
    // The listed ones, in the order they were (re)listed: what Count and snapshots show.
    std::vector<Collection*> inOrder;
    std::uint32_t nextId = 0;
};

// Constant-initialised, so the hot paths read it without a first-use check.
constinit CollectionTable g_table;

PoolState& State() {
    // Never destroyed: threads may still return objects while the process exits.
    static PoolState* state = new PoolState();
    return *state;
}

// Under the map lock.
void ListLocked(PoolState& state, Collection& collection) {
    if (collection.Listed()) return;
    collection.SetListed();
    state.inOrder.push_back(&collection);
}

Collection& FindSlow(const std::type_info& type, ReferencePool::Factory factory) {
    PoolState& state = State();
    std::lock_guard guard(state.lock);
    auto [it, added] = state.byType.try_emplace(std::type_index(type), nullptr);
    if (added) {
        it->second = new Collection(type, &System::Type::Of(type), factory, state.nextId++);
        state.inOrder.push_back(it->second);
    } else {
        ListLocked(state, *it->second);
    }
    g_table.Insert(type, it->second);
    return *it->second;
}

Collection& GetReferenceCollection(const std::type_info& type, ReferencePool::Factory factory) {
    if (Collection* found = g_table.Find(type)) return *found;
    return FindSlow(type, factory);
}

// After an operation was refused because a ClearAll took the collection off the list.
void Relist(Collection& collection) {
    PoolState& state = State();
    std::lock_guard guard(state.lock);
    ListLocked(state, collection);
}

// Runs `op` (false: not listed) until the collection takes it.
template <class Op>
void OnListed(Collection& collection, Op&& op) {
    while (!op(collection)) Relist(collection);
}

const std::type_info& CheckedTypeInfo(const System::Type* referenceType) {
    if (referenceType == nullptr) throw System::InvalidOperationException("ReferenceType is invalid.");
    return referenceType->TypeInfo();
}

void InternalCheckReferenceType(const System::Type* referenceType) {
    if (!Detail::g_referencePoolStrict.load(std::memory_order_relaxed)) return;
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

using Part = Collection::ThreadPart;
using Detail::t_referencePoolThread;

struct ThreadParts {
    std::vector<Part*> parts;
    ~ThreadParts() {
        // From here on this thread's releases and acquires use the shared queue alone.
        t_referencePoolThread = Detail::ReferencePoolThread{nullptr, 0, true, nullptr, nullptr};
        Dropped dropped;
        for (Part* part : parts)
            if (part != nullptr) part->collection->Retire(part, dropped);
    }
};

Part* NewPart(Collection& collection) {
    if (t_referencePoolThread.ended) return nullptr;  // past this thread's end: the shared queue alone
    thread_local ThreadParts holder;
    auto& parts = holder.parts;
    if (parts.size() <= collection.id) parts.resize(collection.id + 1, nullptr);
    if (parts[collection.id] == nullptr) parts[collection.id] = collection.NewPart();
    t_referencePoolThread.parts = parts.data();
    t_referencePoolThread.partCount = static_cast<std::uint32_t>(parts.size());
    return parts[collection.id];
}

Part* ExistingPart(const Collection& collection) noexcept {
    const Detail::ReferencePoolThread& thread = t_referencePoolThread;
    return collection.id < thread.partCount ? thread.parts[collection.id] : nullptr;
}

[[gnu::noinline]] Part* CurrentPartSlow(Collection& collection, Part* part) {
    if (part == nullptr && (part = NewPart(collection)) == nullptr) return nullptr;
    while (!collection.IsCurrent(*part)) {
        Dropped dropped;  // destroyed outside the locks
        collection.Refresh(*part, dropped);
        if (!collection.Listed()) Relist(collection);
    }
    return part;
}

// This thread's part, current and listed; null past the thread's end.
inline Part* CurrentPart(Collection& collection) {
    Part* part = ExistingPart(collection);
    if (part != nullptr && collection.IsCurrent(*part)) [[likely]]
        return part;
    return CurrentPartSlow(collection, part);
}

std::shared_ptr<IReference> AcquireFrom(Collection& collection, ReferencePool::Factory factory) {
    Part* part = CurrentPart(collection);
    if (part == nullptr) [[unlikely]] {
        std::shared_ptr<IReference> taken;
        OnListed(collection, [&taken](Collection& c) { return c.Acquire(taken); });
        if (taken) return taken;
        return collection.Create(factory);
    }
    part->Bump(ReferencePool::CounterType::AcquireReferenceCount, 1);
    // The shared queue's objects are older than the ring's.
    if (collection.SharedQueueHoldsAny()) [[unlikely]] {
        if (auto taken = collection.TakeShared()) return taken;
    }
    if (auto reference = collection.TakeOwn(*part)) [[likely]]
        return reference;
    part->Bump(ReferencePool::CounterType::AddReferenceCount, 1);
    return collection.Create(factory);
}

void AddTo(Collection& collection, ReferencePool::Factory factory, int count) {
    // Made before the lock is taken: a constructor may itself use the pool.
    Dropped made;
    if (count > 0) {
        made.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) made.push_back(collection.Create(factory));
    }
    OnListed(collection, [&](Collection& c) { return c.Add(made, count, ExistingPart(c)); });
}

void RemoveFrom(Collection& collection, int count, bool all) {
    // The dropped objects die here, after the collection's lock is released.
    Dropped dropped;
    OnListed(collection, [&](Collection& c) {
        return all ? c.RemoveAll(dropped, ExistingPart(c)) : c.Remove(count, dropped, ExistingPart(c));
    });
}

} // namespace

namespace Detail {
constinit thread_local ReferencePoolThread t_referencePoolThread __attribute__((tls_model("initial-exec"))) = {};
constinit std::atomic<bool> g_referencePoolStrict{false};
} // namespace Detail

bool ReferencePool::EnableStrictCheck() noexcept {
    return Detail::g_referencePoolStrict.load(std::memory_order_relaxed);
}

void ReferencePool::SetEnableStrictCheck(bool value) noexcept {
    Detail::g_referencePoolStrict.store(value, std::memory_order_relaxed);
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
    for (Collection* collection : state.inOrder) infos.push_back(collection->Info());
    return infos;
}

void ReferencePool::ClearAll() {
    PoolState& state = State();
    // Destroyed after the lock is released: a destructor may itself use the pool.
    Dropped dropped;
    std::lock_guard guard(state.lock);
    for (Collection* collection : state.inOrder) collection->Forget(dropped);
    state.inOrder.clear();
}

std::shared_ptr<IReference> ReferencePool::AcquireCore(const std::type_info& type, Factory factory,
                                                       std::atomic<std::uint32_t>& slot) {
    Collection& collection = GetReferenceCollection(type, factory);
    if (collection.TypeInfo() != type) throw System::InvalidOperationException("Invalid Reference Type.");
    // The id stays the type's for the life of the process, so a racing store writes the same.
    slot.store(collection.id, std::memory_order_relaxed);
    return AcquireFrom(collection, factory);
}

std::shared_ptr<IReference> ReferencePool::Acquire(const System::Type* referenceType) {
    InternalCheckReferenceType(referenceType);
    return AcquireFrom(GetReferenceCollection(CheckedTypeInfo(referenceType), nullptr), nullptr);
}

void ReferencePool::ReleaseNull() {
    Log::CommonLog::Error("Releasing a null Reference, which is invalid.");
}

void ReferencePool::ClearFailed() {
    // Called inside the handler: the exception goes on to the caller.
    Log::CommonLog::Error(std::current_exception());
    throw;
}

void ReferencePool::ReleaseCleared(std::shared_ptr<IReference>&& given) {
    std::shared_ptr<IReference> reference = std::move(given);
    const std::type_info& type = typeid(*reference);
    bool strict = Detail::g_referencePoolStrict.load(std::memory_order_relaxed);
    if (strict) InternalCheckReferenceType(&System::Type::Of(type));
    Detail::ReferencePoolThread& thread = t_referencePoolThread;
    Collection& collection =
        thread.lastType == &type ? *thread.lastPart->collection : GetReferenceCollection(type, nullptr);
    if (Part* part = CurrentPart(collection)) [[likely]] {
        // The inline path takes this type's next release from here on.
        thread.lastType = &type;
        thread.lastPart = part;
        // Held by the caller alone, it cannot be idle here: the pool would hold it too.
        const bool idle = reference.use_count() > 1 &&
                          (part->Holds(reference.get()) || collection.HoldsElsewhere(*part, reference.get()));
        if (!idle) {
            part->Bump(CounterType::ReleaseReferenceCount, 1);
            collection.PutOwn(*part, std::move(reference));
            return;
        }
    } else {
        for (;;) {
            switch (collection.Release(reference)) {
            case Collection::ReleaseResult::Queued: return;
            case Collection::ReleaseResult::NotListed: Relist(collection); continue;
            case Collection::ReleaseResult::AlreadyIdle: break;
            }
            break;
        }
    }

    // Already idle in the pool: queueing it twice would hand it to two owners later.
    if (strict)
        throw System::InvalidOperationException(System::String::Format(
            "Reference pool strict check: Repeat release a reference {0}", ReferenceText(*reference)));
    Log::CommonLog::Error(System::String::Format("Reference pool: Repeat release a reference {0}, which is ignored.",
                                                 ReferenceText(*reference)));
}

void ReferencePool::AddCore(const std::type_info& type, Factory factory, int count) {
    Collection& collection = GetReferenceCollection(type, factory);
    if (collection.TypeInfo() != type) throw System::InvalidOperationException("Invalid Reference Type.");
    AddTo(collection, factory, count);
}

void ReferencePool::Add(const System::Type* referenceType, int count) {
    InternalCheckReferenceType(referenceType);
    AddTo(GetReferenceCollection(CheckedTypeInfo(referenceType), nullptr), nullptr, count);
}

void ReferencePool::RemoveCore(const std::type_info& type, int count, bool all) {
    RemoveFrom(GetReferenceCollection(type, nullptr), count, all);
}

void ReferencePool::Remove(const System::Type* referenceType, int count) {
    InternalCheckReferenceType(referenceType);
    RemoveFrom(GetReferenceCollection(CheckedTypeInfo(referenceType), nullptr), count, false);
}

void ReferencePool::RemoveAll(const System::Type* referenceType) {
    InternalCheckReferenceType(referenceType);
    RemoveFrom(GetReferenceCollection(CheckedTypeInfo(referenceType), nullptr), 0, true);
}

void ReferencePool::ResetForTests() {
    ClearAll();
    SetEnableStrictCheck(false);
}

} // namespace ModuleRuntime
