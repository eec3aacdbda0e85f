/*
 * Picks the first few elements with a bounded heap instead of sorting the whole source, so n
 * elements cost about n log count comparisons. TopSorted just packs its arguments into a
 * TopSortedSequence. Its begin() checks them, lets Select fill the heap with key and pointer
 * pairs, sorts those pairs and copies the chosen elements into a vector. The iterators share
 * ownership of that vector, so they stay valid after the sequence or the source is gone. The
 * sequence itself holds a bare pointer, so the source must outlive each begin() call.
 */
#pragma once
// Utility::TopSorted: a lazy sequence of the first `count` elements of a source ordered by
// key. Nothing runs at the call; every enumeration reads the source as it is then and
// selects again. Keys compare as C#'s default comparer does (NaN first); the sort stays defined
// for any key order, and equal keys come out in no defined order.

#include <functional>
#include <iterator>
#include <memory>
#include <ranges>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/Collections/Detail.h"
#include "runtime/Exception.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

template <class Source, class KeySelector>
class Utility::TopSortedSequence {
public:
    using value_type = std::remove_cvref_t<std::ranges::range_reference_t<const Source&>>;
    using Key = std::remove_cvref_t<std::invoke_result_t<const KeySelector&, const value_type&>>;

    // Stores the arguments unchecked; a null source or a negative count surfaces in begin().
    TopSortedSequence(const Source* source, KeySelector keySelector, int count, bool descending)
        : _source(source), _keySelector(std::move(keySelector)), _count(count), _descending(descending) {}

    class iterator {
    public:
        using value_type = TopSortedSequence::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = const value_type&;
        using iterator_category = std::forward_iterator_tag;

        // A default iterator has no vector and so already counts as finished, which is what end()
        // relies on.
        iterator() = default;
        reference operator*() const { return (*_items)[_index]; }
        const value_type* operator->() const { return &(*_items)[_index]; }
        iterator& operator++() {
            ++_index;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        // Every finished iterator equals the end.
        friend bool operator==(const iterator& a, const iterator& b) {
            // Finished iterators must be settled first, because end() has no vector to compare.
            // Two unfinished iterators from separate begin() calls are unequal even at the same
            // index, since each call builds its own vector.
            if (a.AtEnd() || b.AtEnd()) return a.AtEnd() && b.AtEnd();
            return a._items == b._items && a._index == b._index;
        }

    private:
        friend class TopSortedSequence;
        bool AtEnd() const noexcept { return !_items || _index >= _end; }
        std::shared_ptr<const std::vector<value_type>> _items;
        std::size_t _index = 0, _end = 0;
    };

    // The argument checks and the sort happen here, at the first step of an enumeration.
    iterator begin() const {
        if (!_source) throw System::ArgumentNullException("source");
        // Selectors that convert to bool, such as std::function or a function pointer, can be
        // empty and are tested. For other callables the test is compiled out.
        if constexpr (std::is_constructible_v<bool, const KeySelector&>) {
            if (!static_cast<bool>(_keySelector)) throw System::ArgumentNullException("keySelector");
        }
        if (_count < 0) throw System::ArgumentOutOfRangeException("count", "Count cannot be negative.");
        // Holds a pointer to the element, so nothing but the final winners is copied. The source
        // must therefore yield references to elements that stay in place until begin() returns.
        struct Entry {
            Key key;
            const value_type* item;
        };
        std::vector<Entry> heap;
        // The cast to an unsigned size relies on the negative check above; the direction becomes a
        // template argument here.
        if (_descending) Select<true>(heap, static_cast<std::size_t>(_count));
        else Select<false>(heap, static_cast<std::size_t>(_count));
        auto compare = [descending = _descending](const Entry& a, const Entry& b) { return Compare(a.key, b.key, descending); };
        // The heap has its last entry on top and is otherwise unordered, so it still needs a real
        // sort.
        if (heap.size() > 1)
            System::Collections::Generic::detail::IntroSort(heap.begin(), 0, static_cast<int>(heap.size()), compare);
        auto sorted = std::make_shared<std::vector<value_type>>();
        sorted->reserve(heap.size());
        for (const auto& e : heap) sorted->push_back(*e.item);
        iterator it;
        // The size has to be read before the move below, which leaves `sorted` null.
        it._end = sorted->size();
        it._items = std::move(sorted);
        return it;
    }
    iterator end() const noexcept { return {}; }

private:
    // Negative when a goes before b in the requested direction. Descending flips the sign, so NaN
    // keys then come last.
    static int Compare(const Key& a, const Key& b, bool descending) {
        int c = System::Collections::Generic::detail::DefaultCompare(a, b);
        return descending ? -c : c;
    }

    // The `limit` first entries in a bounded heap, last on top: every step stays inside the
    // heap whatever the keys' order answers.
    template <bool Descending, class Entries>
    void Select(Entries& heap, std::size_t limit) const {
        // Leaves before the source is read or a key computed; with an empty heap the second loop
        // would read a heap[0] that does not exist.
        if (limit == 0) return;
        auto compare = [](const auto& a, const auto& b) { return Compare(a.key, b.key, Descending); };
        auto it = std::ranges::begin(*_source);
        const auto last = std::ranges::end(*_source);
        // Fills the heap up to the limit. A source shorter than that ends here, and the result
        // simply has fewer elements.
        for (; it != last && heap.size() < limit; ++it) {
            const auto& x = *it;
            heap.push_back({std::invoke(_keySelector, x), &x});
            SiftUp(heap, heap.size() - 1, compare);
        }
        for (; it != last; ++it) {
            const auto& x = *it;
            auto key = std::invoke(_keySelector, x);
            // The top is the worst entry kept, so a newcomer must sort strictly before it; on a
            // tie the entry already held stays. Ascending with limit 2, keys 5, 1, 4, 2 give a
            // heap of 5 and 1, then 4 replaces 5 and 2 replaces 4, leaving 2 and 1.
            if (Compare(key, heap[0].key, Descending) < 0) {
                heap[0] = {std::move(key), &x};
                SiftDown(heap, 0, compare);
            }
        }
    }

    // Moves a newly appended entry towards the top while it sorts after its parent; the entry at
    // index 4 has its parent at (4 - 1) / 2 = 1.
    template <class Entries, class Compare>
    static void SiftUp(Entries& heap, std::size_t i, Compare& compare) {
        while (i > 0) {
            std::size_t parent = (i - 1) / 2;
            if (compare(heap[parent], heap[i]) >= 0) return;
            std::swap(heap[parent], heap[i]);
            i = parent;
        }
    }
    // Restores the heap after the top was replaced, swapping the entry with whichever child sorts
    // later until neither child sorts after it. The index grows with each swap, so the loop ends.
    template <class Entries, class Compare>
    static void SiftDown(Entries& heap, std::size_t i, Compare& compare) {
        for (;;) {
            std::size_t largest = i, left = 2 * i + 1, right = left + 1;
            if (left < heap.size() && compare(heap[left], heap[largest]) > 0) largest = left;
            if (right < heap.size() && compare(heap[right], heap[largest]) > 0) largest = right;
            if (largest == i) return;
            std::swap(heap[i], heap[largest]);
            i = largest;
        }
    }

    const Source* _source;
    KeySelector _keySelector;
    int _count;
    bool _descending;
};

template <class Source, class KeySelector>
Utility::TopSortedSequence<Source, KeySelector> Utility::TopSorted(const Source* source, KeySelector keySelector,
                                                                   int count, bool descending) {
    return TopSortedSequence<Source, KeySelector>(source, std::move(keySelector), count, descending);
}

} // namespace ModuleRuntime
