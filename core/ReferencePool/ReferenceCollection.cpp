/*
 * Pools the idle objects of one type in a shared first-in, first-out queue and in rings held by
 * thread parts. Counts are split the same way, and Info adds them up. The queue lock guards the
 * queue, the list of parts and changes of generation; taking from another thread's ring also needs
 * the Draining flag and a wait until its owner is not busy. Forget starts a new generation, and
 * older parts must pass Refresh to count again. Removed objects go to the caller in `dropped`, so
 * that their destructors need not run under the lock.
 */
#include "core/ReferencePool/ReferenceCollection.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/Exception.h"
#include "runtime/Type.h"

namespace ModuleRuntime {

using Collection = ReferencePool::ReferenceCollection;

// State stays null and the generation 0 until NewPart fills them in under the lock.
ReferencePool::ThreadPart::ThreadPart(ReferenceCollection& owner) noexcept
    : state(nullptr), collection(&owner), generation(0) {}

Collection::ReferenceCollection(const std::type_info& type, const System::Type* referenceType, Factory factory,
                                std::uint32_t id) noexcept
    // Prepared before any thread has a part here, so no owner runs a light fence unpaired.
    : id(id), _fastPath(Detail::PrepareAsymmetricFence()), _referenceType(referenceType), _type(&type),
      _factory(factory) {}

// Goes through Info so that objects idle in the rings count too, not just the queued ones.
int Collection::UnusedReferenceCount() const { return Info().UnusedReferenceCount(); }

// The lock keeps parts from being retired meanwhile, but owners may go on counting without it, so
// the result is a close picture, not one exact instant.
ReferencePoolInfo Collection::Info() const {
    SynchronizedCounter::Values c;
    int unused;
    {
        std::lock_guard guard(_queueCountLock);
        unused = static_cast<int>(_referencesQueue.Count());
        c = counter.Snapshot();
        const std::uint64_t generation = Generation();
        for (const ThreadPart* part : _parts) {
            const std::uint64_t g = part->generation.load(std::memory_order_relaxed);
            if (g < _resetGeneration) continue;  // from before a ClearAll: counts nothing
            // Added as unsigned so that a sum out of range wraps; signed overflow would be
            // undefined.
            for (int i = 0; i < SynchronizedCounter::KindCount; ++i)
                c[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(c[i]) +
                                                 static_cast<std::uint32_t>(part->Value(i)));
            // With 3 idle objects, a current part raises unused by 3; an outdated part that no
            // reset has cancelled raises the removals by 3 instead, as Refresh would book it.
            const std::int32_t idle = part->idle.load(std::memory_order_relaxed);
            if (g == generation)
                unused += idle;
            else  // a RemoveAll came after: its objects are gone as far as anyone can tell
                c[static_cast<std::size_t>(CounterType::RemoveReferenceCount)] += idle;
        }
    }
    auto at = [&c](CounterType type) { return c[static_cast<std::size_t>(type)]; };
    return ReferencePoolInfo(_referenceType, unused, at(CounterType::UsingReferenceCount),
                             at(CounterType::AcquireReferenceCount), at(CounterType::ReleaseReferenceCount),
                             at(CounterType::AddReferenceCount), at(CounterType::RemoveReferenceCount));
}

// The generation is read and the part listed under one lock, so a Forget falls wholly before or
// wholly after it. The part lives until Retire deletes it.
Collection::ThreadPart* Collection::NewPart() {
    auto* part = new ThreadPart(*this);
    std::lock_guard guard(_queueCountLock);
    const std::uint64_t generation = Generation();
    part->state = &_state;
    part->generation.store(generation, std::memory_order_relaxed);
    part->key = KeyFor(generation);
    _parts.push_back(part);
    return part;
}

// Brings an outdated part up to the current generation: its idle objects go to `dropped`, and its
// counts are settled before the new stamp is set.
void Collection::Refresh(ThreadPart& part, std::vector<std::shared_ptr<IReference>>& dropped) {
    std::lock_guard guard(_queueCountLock);
    const std::uint64_t generation = Generation();
    const std::uint64_t g = part.generation.load(std::memory_order_relaxed);
    if (g == generation) return;
    // Saved now, because the pops below bring count down to 0.
    const auto n = static_cast<std::int32_t>(part.count);
    while (part.count > 0) dropped.push_back(part.Pop());
    // With _resetGeneration 5, a part from generation 4 loses its counts, as the reset wiped the
    // shared ones too. A part from generation 5 that finds 6 keeps its counts and adds its n
    // objects as removed.
    if (g < _resetGeneration) {
        for (auto& c : part.counters) c.store(0, std::memory_order_relaxed);
    } else {
        part.Bump(CounterType::RemoveReferenceCount, n);
    }
    part.generation.store(generation, std::memory_order_relaxed);
    part.key = KeyFor(generation);
}

// Moves the part's counts to the shared counter and unlists it under one lock, so Info neither
// misses them nor sees them twice. The pointer is dead afterwards.
void Collection::Retire(ThreadPart* part, std::vector<std::shared_ptr<IReference>>& dropped) {
    {
        std::lock_guard guard(_queueCountLock);
        const std::uint64_t g = part->generation.load(std::memory_order_relaxed);
        const bool current = g == Generation();
        if (g >= _resetGeneration) {
            for (int i = 0; i < SynchronizedCounter::KindCount; ++i)
                counter.Add(static_cast<CounterType>(i), part->Value(i));
            if (!current) counter.Add(CounterType::RemoveReferenceCount, static_cast<std::int32_t>(part->count));
        }
        // A current part leaves its idle objects to other threads through the queue; an outdated
        // one must not bring them back.
        if (current)
            FlushLocked(*part);
        else
            while (part->count > 0) dropped.push_back(part->Pop());
        // The part must be in the list: erasing the end iterator is undefined.
        _parts.erase(std::find(_parts.begin(), _parts.end(), part));
    }
    delete part;
}

void Collection::PushShared(std::shared_ptr<IReference>&& reference) {
    // A ring and the queue never hold one object both, short of two threads releasing it at
    // the same moment; then the queue keeps its one reference.
    std::shared_ptr<IReference> given = std::move(reference);
    (void)_referencesQueue.TryPush(given);
    // Needed after each change of the queue, or the flag in _state would no longer match it.
    SyncSharedFlag();
}

// Needs the lock and a queue that is not empty; callers test or count first.
std::shared_ptr<IReference> Collection::PopShared() {
    std::shared_ptr<IReference> reference = _referencesQueue.Pop();
    SyncSharedFlag();
    return reference;
}

// Touches no counter: the objects stay idle and only change their place.
void Collection::FlushLocked(ThreadPart& part) {
    while (part.count > 0) PushShared(part.Pop());
}

// Null when the queue is empty. Unlike Acquire it counts nothing and does not ask whether the
// collection is listed.
std::shared_ptr<IReference> Collection::TakeShared() {
    std::lock_guard guard(_queueCountLock);
    if (_referencesQueue.Empty()) return nullptr;
    return PopShared();
}

// Moves half the capacity at most, so a full ring gains room for releases and still keeps objects
// for its owner. A capacity of 8 would give up 4.
void Collection::Spill(ThreadPart& part) {
    std::lock_guard guard(_queueCountLock);
    // A remover may have emptied the ring since the owner saw it full.
    for (std::uint32_t i = 0; i < ThreadPart::Capacity / 2 && part.count > 0; ++i) PushShared(part.Pop());
}

void Collection::WaitForDrain() const {
    // The remover holds the lock for the whole drain.
    std::lock_guard guard(_queueCountLock);
}

// Takes up to `most` objects from the rings, leaving out `skip`, and books them as removed. The
// caller holds the lock.
int Collection::DrainRings(std::vector<std::shared_ptr<IReference>>& dropped, int most, const ThreadPart* skip,
                           bool anyGeneration) {
    const std::uint64_t generation = Generation();
    auto wanted = [&](const ThreadPart* part) {
        return part != skip && (anyGeneration || part->generation.load(std::memory_order_relaxed) == generation);
    };
    // A cheap look first: with nothing to take, the flag and the costly heavy fence are spared.
    bool any = false;
    for (const ThreadPart* part : _parts) any = any || (wanted(part) && part->idle.load(std::memory_order_relaxed) > 0);
    if (!any || most <= 0) return 0;

    // The flag must be up before the fence, and busy read after it; otherwise an owner could enter
    // its ring unseen while this thread pops from it.
    SetFlag(ThreadPart::Draining, true);
    Detail::HeavyFence();  // from here on every owner either is seen busy or sees the flag
    int taken = 0;
    for (ThreadPart* part : _parts) {
        // With `most` 5 and rings of 3 and 4, the first gives 3, the second 2, and the loop ends
        // here.
        if (taken == most) break;
        if (!wanted(part)) continue;
        // An owner is busy for a few instructions that take no lock, unless it was preempted.
        for (int spins = 0; part->busy.load(std::memory_order_acquire); ++spins)
            if (spins > 64) std::this_thread::yield();
        while (taken < most && part->count > 0) {
            dropped.push_back(part->Pop());
            ++taken;
        }
    }
    // Lowered while the lock is still held, so an owner leaving WaitForDrain does not meet this
    // drain's flag again.
    SetFlag(ThreadPart::Draining, false);
    counter.Add(CounterType::RemoveReferenceCount, taken);
    return taken;
}

// Looks for an earlier release of the same object in the queue and in the other current rings;
// `own` is left for the caller to check.
bool Collection::HoldsElsewhere(const ThreadPart& own, const IReference* reference) const {
    std::lock_guard guard(_queueCountLock);
    if (_referencesQueue.Contains(reference)) return true;
    const std::uint64_t generation = Generation();
    for (const ThreadPart* part : _parts)
        if (part != &own && part->generation.load(std::memory_order_relaxed) == generation && part->Holds(reference))
            return true;
    return false;
}

// False means off the list, with nothing counted. True with `taken` left untouched means the queue
// was empty: the caller has to make the object, which is already counted as added.
bool Collection::Acquire(std::shared_ptr<IReference>& taken) {
    std::lock_guard guard(_queueCountLock);
    if (!IsListed()) return false;
    counter.Add(CounterType::UsingReferenceCount, 1, CounterType::AcquireReferenceCount, 1);
    if (!_referencesQueue.Empty())
        taken = PopShared();
    else
        counter.Increase(CounterType::AddReferenceCount);
    return true;
}

// Only Queued moves the reference away and counts; with the other results the object stays with
// the caller.
Collection::ReleaseResult Collection::Release(std::shared_ptr<IReference>& reference) {
    std::lock_guard guard(_queueCountLock);
    if (!IsListed()) return ReleaseResult::NotListed;
    // The rings are searched first, because TryPush takes the object as soon as the queue lacks
    // it.
    const std::uint64_t generation = Generation();
    for (const ThreadPart* part : _parts)
        if (part->generation.load(std::memory_order_relaxed) == generation && part->Holds(reference.get()))
            return ReleaseResult::AlreadyIdle;
    if (!_referencesQueue.TryPush(reference)) return ReleaseResult::AlreadyIdle;
    SyncSharedFlag();
    counter.Add(CounterType::ReleaseReferenceCount, 1, CounterType::UsingReferenceCount, -1);
    return ReleaseResult::Queued;
}

// Tries the given factory, then the remembered one, then the runtime type itself. It takes no
// lock, so a factory's own code does not run under one taken here.
std::shared_ptr<IReference> Collection::Create(Factory factory) {
    if (factory != nullptr) {
        // Remembered, so that Acquire(Type) can make types that never registered a factory.
        Factory none = nullptr;
        // Fills an empty slot only: the first factory stays until Forget, though this call still
        // uses the one it was given.
        _factory.compare_exchange_strong(none, factory, std::memory_order_relaxed);
        return factory();
    }
    if (Factory own = _factory.load(std::memory_order_relaxed)) return own();
    std::shared_ptr<System::Object> made = _referenceType->CreateInstance();
    std::shared_ptr<IReference> reference = std::dynamic_pointer_cast<IReference>(made);
    // Also reached when CreateInstance gives null, since casting a null pointer gives null.
    if (!reference) throw System::InvalidCastException();
    return reference;
}

bool Collection::Add(std::vector<std::shared_ptr<IReference>>& made, int count, ThreadPart* own) {
    std::lock_guard guard(_queueCountLock);
    if (!IsListed()) return false;
    // Flushed first, so that objects already idle here are queued ahead of the new ones.
    if (own != nullptr && own->generation.load(std::memory_order_relaxed) == Generation()) FlushLocked(*own);
    counter.Add(CounterType::AddReferenceCount, count);
    // A factory handing out one object twice would otherwise queue it twice.
    for (auto& reference : made) (void)_referencesQueue.TryPush(reference);
    SyncSharedFlag();
    return true;
}

// `n` must not exceed the queue's count. The oldest objects leave first.
void Collection::DrainTo(std::vector<std::shared_ptr<IReference>>& dropped, int n) {
    counter.Add(CounterType::RemoveReferenceCount, n);
    if (n > 0) dropped.reserve(dropped.size() + static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) dropped.push_back(PopShared());
}

bool Collection::Remove(int count, std::vector<std::shared_ptr<IReference>>& dropped, ThreadPart* own) {
    std::lock_guard guard(_queueCountLock);
    if (!IsListed()) return false;
    if (own != nullptr && own->generation.load(std::memory_order_relaxed) == Generation()) FlushLocked(*own);
    // For a count of 5, with 2 queued and 1 flushed from the own ring, 3 come from the queue and
    // up to 2 from other rings.
    const int shared = std::min(count, static_cast<int>(_referencesQueue.Count()));
    DrainTo(dropped, shared);
    // Then what other threads hold idle; their rings are newer than the shared queue.
    (void)DrainRings(dropped, count - shared, own, false);
    return true;
}

// Unlike Forget, this keeps the generation, the counts and the place on the list.
bool Collection::RemoveAll(std::vector<std::shared_ptr<IReference>>& dropped, ThreadPart* own) {
    std::lock_guard guard(_queueCountLock);
    if (!IsListed()) return false;
    const std::uint64_t generation = Generation();
    if (own != nullptr && own->generation.load(std::memory_order_relaxed) == generation) FlushLocked(*own);
    DrainTo(dropped, static_cast<int>(_referencesQueue.Count()));
    (void)DrainRings(dropped, std::numeric_limits<int>::max(), own, false);
    return true;
}

bool Collection::Listed() const {
    std::lock_guard guard(_queueCountLock);
    return IsListed();
}

// The generation stays as Forget left it, so older parts still have to pass Refresh.
void Collection::SetListed() {
    std::lock_guard guard(_queueCountLock);
    SetFlag(ThreadPart::NotListed, false);
}

void Collection::Forget(std::vector<std::shared_ptr<IReference>>& dropped) {
    std::lock_guard guard(_queueCountLock);
    DrainTo(dropped, static_cast<int>(_referencesQueue.Count()));
    (void)DrainRings(dropped, std::numeric_limits<int>::max(), nullptr, true);
    // Must follow both drains, since they book removals that the reset has to wipe.
    counter.Reset();
    // A new generation, off the list: every part's key stops matching at once.
    _resetGeneration = Generation() + 1;
    // One store publishes the new generation and NotListed together, so no reader sees one without
    // the other.
    _state.store((_resetGeneration << ThreadPart::GenerationShift) | ThreadPart::NotListed |
                     (_state.load(std::memory_order_relaxed) & ThreadPart::SharedHoldsAny),
                 std::memory_order_release);
    // A forgotten collection knows no more than a new one: the next Acquire<T> teaches it again.
    _factory.store(nullptr, std::memory_order_relaxed);
}

} // namespace ModuleRuntime
