#pragma once
// The engine's pools of temporary collections: borrow a List or HashSet for the length of
// one operation instead of allocating one. A borrowed collection comes back emptied when
// its handle goes (on every exit, exceptions included) or when it is given back by hand.
// Main thread only; one pool per collection type, shared by every library of the process.

#include <memory>
#include <utility>
#include <vector>

#include "runtime/Collections/HashSet.h"
#include "runtime/Collections/List.h"

namespace Engine::Pool {

template <class C>
class CollectionPool {
public:
    // A borrowed collection; gives it back to the pool when it goes.
    class Pooled {
    public:
        Pooled(Pooled&& other) noexcept : _item(std::move(other._item)) {}
        Pooled& operator=(Pooled&& other) noexcept {
            if (this != &other) {
                GiveBack();
                _item = std::move(other._item);
            }
            return *this;
        }
        ~Pooled() { GiveBack(); }

        C& operator*() const noexcept { return *_item; }
        C* operator->() const noexcept { return _item.get(); }
        C* Get() const noexcept { return _item.get(); }
        // Gives the collection back now; the handle is empty afterwards.
        void Release() noexcept { GiveBack(); }

    private:
        friend class CollectionPool;
        explicit Pooled(std::unique_ptr<C> item) noexcept : _item(std::move(item)) {}
        void GiveBack() noexcept {
            if (_item) CollectionPool::Release(std::move(_item));
        }
        std::unique_ptr<C> _item;
    };

    // An empty collection, reused when the pool holds one.
    static Pooled Get() {
        auto& free = Free();
        if (free.empty()) return Pooled(std::make_unique<C>());
        std::unique_ptr<C> item = std::move(free.back());
        free.pop_back();
        return Pooled(std::move(item));
    }
    // Empties the collection and keeps it for the next Get.
    static void Release(std::unique_ptr<C> item) noexcept {
        if (!item) return;
        item->Clear();
        try {
            Free().push_back(std::move(item));
        } catch (...) {
            // Out of memory: the collection is simply freed.
        }
    }
    // Collections waiting in the pool.
    static int CountInactive() noexcept { return static_cast<int>(Free().size()); }
    static void ResetForTests() noexcept { Free().clear(); }

private:
    static std::vector<std::unique_ptr<C>>& Free() noexcept {
        static std::vector<std::unique_ptr<C>> free;
        return free;
    }
};

template <class T>
using ListPool = CollectionPool<System::Collections::Generic::List<T>>;
template <class T>
using HashSetPool = CollectionPool<System::Collections::Generic::HashSet<T>>;

} // namespace Engine::Pool
