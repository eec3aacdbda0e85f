#pragma once
// The idle objects of one collection: first in, first out, with a constant-time "is this
// object already here" test. Both parts reuse their storage, so a steady acquire and
// release cycle allocates nothing. Not synchronised: the collection's queue lock guards it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/Reference/IReference.h"

namespace ModuleRuntime::Detail {

class IdleReferenceQueue {
public:
    std::size_t Count() const noexcept { return _count; }
    bool Empty() const noexcept { return _count == 0; }

    bool Contains(const IReference* reference) const noexcept {
        if (_slots.empty()) return false;
        for (std::size_t i = Home(reference);; i = (i + 1) & Mask()) {
            if (_slots[i] == nullptr) return false;
            if (_slots[i] == reference) return true;
        }
    }

    // Takes the object unless it is already here (then false, and it stays with the caller).
    // One probe sequence serves both the test and the insertion.
    bool TryPush(std::shared_ptr<IReference>& reference) {
        if (_count == _ring.size()) GrowRing();
        if ((_count + 1) * 2 > _slots.size()) GrowSlots();
        const IReference* p = reference.get();
        std::size_t i = Home(p);
        for (; _slots[i] != nullptr; i = (i + 1) & Mask())
            if (_slots[i] == p) return false;
        _slots[i] = p;
        _ring[(_head + _count) & (_ring.size() - 1)] = std::move(reference);
        ++_count;
        return true;
    }

    // The oldest object; the queue must not be empty.
    std::shared_ptr<IReference> Pop() noexcept {
        std::shared_ptr<IReference> reference = std::move(_ring[_head]);
        _head = (_head + 1) & (_ring.size() - 1);
        --_count;
        Erase(reference.get());
        return reference;
    }

private:
    std::size_t Mask() const noexcept { return _slots.size() - 1; }
    std::size_t Home(const IReference* p) const noexcept {
        auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(h >> 32) & Mask();
    }

    void Insert(const IReference* p) noexcept {
        std::size_t i = Home(p);
        while (_slots[i] != nullptr) i = (i + 1) & Mask();
        _slots[i] = p;
    }

    // Linear probing with backward shift: no tombstones, so lookups stay short.
    void Erase(const IReference* p) noexcept {
        std::size_t i = Home(p);
        while (_slots[i] != p) i = (i + 1) & Mask();
        for (std::size_t j = (i + 1) & Mask(); _slots[j] != nullptr; j = (j + 1) & Mask()) {
            std::size_t home = Home(_slots[j]);
            // Move j back into the hole at i unless its home lies cyclically in (i, j].
            bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (!stays) {
                _slots[i] = _slots[j];
                i = j;
            }
        }
        _slots[i] = nullptr;
    }

    void GrowRing() {
        std::vector<std::shared_ptr<IReference>> ring(_ring.empty() ? 4 : _ring.size() * 2);
        for (std::size_t k = 0; k < _count; ++k) ring[k] = std::move(_ring[(_head + k) & (_ring.size() - 1)]);
        _ring.swap(ring);
        _head = 0;
    }

    void GrowSlots() {
        std::vector<const IReference*> old(_slots.empty() ? 8 : _slots.size() * 2, nullptr);
        old.swap(_slots);
        for (const IReference* p : old)
            if (p != nullptr) Insert(p);
    }

    std::vector<std::shared_ptr<IReference>> _ring;  // size a power of two
    std::size_t _head = 0;
    std::size_t _count = 0;
    std::vector<const IReference*> _slots;  // open addressing, size a power of two, at most half full
};

} // namespace ModuleRuntime::Detail
