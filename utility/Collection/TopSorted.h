#pragma once
// Utility::TopSorted: a lazy sequence of the first `count` elements of a source ordered by
// key. Nothing runs at the call; every enumeration copies the source as it is then and sorts
// it again. Keys compare as C#'s default comparer does (NaN first); the sort stays defined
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

    TopSortedSequence(const Source* source, KeySelector keySelector, int count, bool descending)
        : _source(source), _keySelector(std::move(keySelector)), _count(count), _descending(descending) {}

    class iterator {
    public:
        using value_type = TopSortedSequence::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = const value_type&;
        using iterator_category = std::forward_iterator_tag;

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
        if constexpr (std::is_constructible_v<bool, const KeySelector&>) {
            if (!static_cast<bool>(_keySelector)) throw System::ArgumentNullException("keySelector");
        }
        if (_count < 0) throw System::ArgumentOutOfRangeException("count", "Count cannot be negative.");
        struct Entry {
            Key key;
            std::size_t index;
        };
        std::vector<value_type> copy(std::ranges::begin(*_source), std::ranges::end(*_source));
        std::vector<Entry> entries;
        entries.reserve(copy.size());
        for (std::size_t i = 0; i < copy.size(); ++i) entries.push_back({std::invoke(_keySelector, copy[i]), i});
        bool descending = _descending;
        auto compare = [descending](const Entry& a, const Entry& b) {
            int c = System::Collections::Generic::detail::DefaultCompare(a.key, b.key);
            return descending ? -c : c;
        };
        if (entries.size() > 1)
            System::Collections::Generic::detail::IntroSort(entries.begin(), 0, static_cast<int>(entries.size()), compare);
        auto sorted = std::make_shared<std::vector<value_type>>();
        std::size_t take = std::min(entries.size(), static_cast<std::size_t>(_count));
        sorted->reserve(take);
        for (std::size_t i = 0; i < take; ++i) sorted->push_back(std::move(copy[entries[i].index]));
        iterator it;
        it._end = sorted->size();
        it._items = std::move(sorted);
        return it;
    }
    iterator end() const noexcept { return {}; }

private:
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
