/*
 * Keeps distinct elements in a single hash table and builds the set algebra on top of it. Single
 * elements go through the table's TryEmplace, FindIndex and Remove. Bulk changes test whether
 * other is this very object, then either change elements one at a time or mark slots by index and
 * remove them in one pass. Comparisons that need counts first copy other into a temporary set with
 * this set's hash and equality, so repeats in a plain sequence do not distort them.
 */
#pragma once
// HashSet<T>: .NET's hash set, enumerated in .NET's order (see HashTable.h). Null elements
// are allowed, as in C#.
//
// Changes that count, as in .NET: adding a new element, Clear of a non-empty set, and
// EnsureCapacity when it grows. Remove (and so ExceptWith, IntersectWith, RemoveWhere) does
// not count, the same as Dictionary.

#include <initializer_list>
#include <ranges>
#include <vector>

#include "runtime/Collections/HashTable.h"

namespace System::Collections::Generic {

// The element is its own key, so iteration gives const elements: changing one in place would leave
// it in the bucket of its old hash.
template <class T, class Hash = detail::DefaultHash<T>, class KeyEqual = detail::DefaultEqual<T>>
class HashSet {
    using Table = detail::HashTable<T, T, detail::IdentityKey, Hash, KeyEqual>;

public:
    using value_type = T;
    using iterator = detail::TableIterator<Table, detail::ProjectSelf, true>;
    using const_iterator = iterator;
    using Enumerator = detail::TableEnumerator<Table, detail::ProjectSelf, true>;

    HashSet() = default;
    // A capacity of 0 allocates nothing; the table then sets up its buckets at the first Add.
    explicit HashSet(int capacity, const Hash& hash = Hash(), const KeyEqual& equal = KeyEqual()) : _table(hash, equal) {
        if (capacity < 0) detail::ThrowNeedNonNegative("capacity");
        if (capacity > 0) _table.EnsureCapacity(capacity);
    }
    explicit HashSet(const Hash& hash, const KeyEqual& equal = KeyEqual()) : _table(hash, equal) {}
    HashSet(std::initializer_list<T> items, const Hash& hash = Hash(), const KeyEqual& equal = KeyEqual())
        : _table(hash, equal) {
        UnionWith(items);
    }
    // HashSet itself is excluded so that copying or moving a set goes to the implicit
    // constructors, which work on the table as a whole.
    template <std::ranges::input_range R>
        requires(!std::same_as<std::remove_cvref_t<R>, HashSet> && std::convertible_to<std::ranges::range_reference_t<R>, T>)
    explicit HashSet(R&& items, const Hash& hash = Hash(), const KeyEqual& equal = KeyEqual()) : _table(hash, equal) {
        UnionWith(std::forward<R>(items));
    }

    int Count() const noexcept { return _table.Count(); }

    bool Add(const T& item) {
        return _table.TryEmplace(item, [&](void* where) { ::new (where) T(item); }).second;
    }
    // The item is hashed and compared before the lambda runs, and the lambda runs only for a new
    // element, so a rejected duplicate is not moved from.
    bool Add(T&& item) {
        return _table.TryEmplace(item, [&](void* where) { ::new (where) T(std::move(item)); }).second;
    }
    bool Remove(const T& item) { return _table.Remove(item, [](T&) {}); }
    bool Contains(const T& item) const { return _table.FindIndex(item) >= 0; }
    // The stored element equal to equalValue (it may differ under a custom equality).
    bool TryGetValue(const T& equalValue, T& actualValue) const {
        int index = _table.FindIndex(equalValue);
        // On a miss actualValue keeps what the caller had in it.
        if (index < 0) return false;
        actualValue = _table.At(index);
        return true;
    }
    void Clear() { _table.Clear(); }
    // Answers the table's capacity, which may exceed the request. Growth moves the elements to new
    // storage, so references to them go stale.
    int EnsureCapacity(int capacity) { return _table.EnsureCapacity(capacity); }

    // Removes, in enumeration order, the elements that match; answers how many.
    template <detail::Predicate<T> P>
    int RemoveWhere(P match) {
        int removed = 0;
        // Removing frees a slot without shifting the others, so i + 1 is still the right place to
        // go on from.
        for (int i = _table.NextLive(0); i < _table.End(); i = _table.NextLive(i + 1)) {
            // match may itself remove this element or clear the set, hence the second look at End
            // and IsLive before the slot is read again.
            if (!match(std::as_const(_table.At(i)))) continue;
            // Remove never reads the key it is given after the entry is gone.
            if (i < _table.End() && _table.IsLive(i) && Remove(_table.At(i))) ++removed;
        }
        return removed;
    }

    template <std::ranges::input_range R>
    void UnionWith(R&& other) {
        if (IsSelf(other)) return;
        // The forward follows the type of each item, not of other: temporaries are moved in, while
        // items the range yields as lvalues are copied.
        for (auto&& item : other) Add(std::forward<decltype(item)>(item));
    }

    // Keeps the elements that other holds; the rest are removed in enumeration order.
    template <std::ranges::input_range R>
    void IntersectWith(R&& other) {
        if (Count() == 0 || IsSelf(other)) return;
        // A sized empty range is cleared at once, which counts as a change; an unsized one marks
        // nothing and loses the elements one by one, which does not.
        if constexpr (std::ranges::sized_range<R>) {
            if (std::ranges::size(other) == 0) {
                Clear();
                return;
            }
        }
        // Marks go by slot index. With a, b, c, d in slots 0 to 3 and other giving c, a, c, x,
        // slots 0 and 2 are marked, then 1 and 3 are removed; the next new elements reuse slot 3,
        // then 1.
        int originalEnd = _table.End();
        std::vector<bool> keep(static_cast<std::size_t>(originalEnd));
        for (auto&& item : other) {
            int index = _table.FindIndex(item);
            if (index >= 0) keep[static_cast<std::size_t>(index)] = true;
        }
        RemoveUnmarked(originalEnd, keep, false);
    }

    template <std::ranges::input_range R>
    void ExceptWith(R&& other) {
        if (Count() == 0) return;
        if (IsSelf(other)) {
            Clear();
            return;
        }
        // Removal follows the order of other, which decides the order in which the freed slots are
        // reused.
        for (auto&& item : other) Remove(item);
    }

    template <std::ranges::input_range R>
    void SymmetricExceptWith(R&& other) {
        if (Count() == 0) {
            UnionWith(std::forward<R>(other));
            return;
        }
        if (IsSelf(other)) {
            Clear();
            return;
        }
        // A set yields no element twice by its own equality, so one toggle per item will do; a
        // repeat in a plain sequence would undo the first toggle.
        if constexpr (std::same_as<std::remove_cvref_t<R>, HashSet>) {
            for (const T& item : other)
                if (!Remove(item)) Add(item);
        } else {
            // Another sequence may repeat elements: add what is missing first, then remove
            // what both had, in enumeration order.
            int originalEnd = _table.End();
            // A new element may land in a free slot below originalEnd, so it must be told apart
            // from an old one. With slots a, free, c and other giving x, x, c, x fills slot 1 and
            // is noted as added, its repeat is ignored, and only c is marked: a and x remain.
            std::vector<bool> added(static_cast<std::size_t>(originalEnd));
            std::vector<bool> remove(static_cast<std::size_t>(originalEnd));
            for (auto&& item : other) {
                auto [index, isNew] = _table.TryEmplace(item, [&](void* where) { ::new (where) T(item); });
                if (index >= originalEnd) continue;
                auto at = static_cast<std::size_t>(index);
                if (isNew)
                    added[at] = true;
                else if (!added[at])
                    remove[at] = true;
            }
            RemoveUnmarked(originalEnd, remove, true);
        }
    }

    template <std::ranges::input_range R>
    bool IsSubsetOf(R&& other) const {
        if (IsSelf(other)) return true;
        HashSet o = Distinct(other);
        return CountIn(o) == Count();
    }
    template <std::ranges::input_range R>
    bool IsProperSubsetOf(R&& other) const {
        if (IsSelf(other)) return false;
        HashSet o = Distinct(other);
        // For {1, 2} against 1, 2, 2, 3 the distinct set holds 3 elements, both of ours are in it,
        // and 3 > 2, so the answer is true.
        return CountIn(o) == Count() && o.Count() > Count();
    }
    template <std::ranges::input_range R>
    bool IsSupersetOf(R&& other) const {
        // Repeats cannot change this answer, so no distinct copy is made; an empty other gives
        // true.
        for (auto&& item : other)
            if (!Contains(item)) return false;
        return true;
    }
    template <std::ranges::input_range R>
    bool IsProperSupersetOf(R&& other) const {
        if (IsSelf(other)) return false;
        HashSet o = Distinct(other);
        return o.CountIn(*this) == o.Count() && Count() > o.Count();
    }
    template <std::ranges::input_range R>
    bool Overlaps(R&& other) const {
        // This must precede the self test: an empty set does not overlap even itself.
        if (Count() == 0) return false;
        if (IsSelf(other)) return true;
        for (auto&& item : other)
            if (Contains(item)) return true;
        return false;
    }
    template <std::ranges::input_range R>
    bool SetEquals(R&& other) const {
        if (IsSelf(other)) return true;
        HashSet o = Distinct(other);
        return o.Count() == Count() && CountIn(o) == Count();
    }

    // Iterators register with the table, so the set must outlive them. Remove never lowers End, so
    // an end() taken before the loop still fits after removals.
    iterator begin() const { return iterator(&_table, _table.NextLive(0)); }
    iterator end() const { return iterator(&_table, _table.End()); }
    Enumerator GetEnumerator() const { return Enumerator(&_table); }

private:
    // Compares addresses, so an equal but separate set, or a view over this one, is treated as a
    // different sequence.
    template <class R>
    bool IsSelf(const R& other) const noexcept {
        if constexpr (std::same_as<std::remove_cvref_t<R>, HashSet>)
            return &other == this;
        else
            return false;
    }
    template <class R>
    HashSet Distinct(R&& other) const {
        HashSet o(_table.Hasher(), _table.Equality());
        for (auto&& item : other) o.Add(item);
        return o;
    }
    int CountIn(const HashSet& other) const {
        int n = 0;
        for (int i = _table.NextLive(0); i < _table.End(); i = _table.NextLive(i + 1))
            if (other.Contains(_table.At(i))) ++n;
        return n;
    }
    // Removes the slots below end whose mark equals markedGo: false drops the unmarked ones, true
    // the marked ones. Free slots are skipped because they may hold no object.
    void RemoveUnmarked(int end, const std::vector<bool>& marks, bool markedGo) {
        for (int i = 0; i < end; ++i) {
            if (!_table.IsLive(i) || marks[static_cast<std::size_t>(i)] != markedGo) continue;
            Remove(_table.At(i));
        }
    }

    Table _table;
};

} // namespace System::Collections::Generic
