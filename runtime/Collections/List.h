#pragma once
// List<T>: a growable array with .NET's observable behaviour: capacity steps, argument
// errors, introsort order, and the version counter that makes enumeration fail at the step
// after a change.
//
// Changes that count (bump the version, as .NET's List does): Add, AddRange/InsertRange of a
// non-empty range, Insert, Remove/RemoveAt, RemoveAll and RemoveRange when they remove
// something, Clear (always), Sort and Reverse (always), and SetItem (the C# indexer set).
// Writing through operator[] or an iterator reference is not counted: C++ has no way to tell
// that write from a read, and it cannot disturb an enumeration.

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <ranges>
#include <vector>

#include "runtime/Collections/Detail.h"

namespace System::Collections::Generic {

template <class T>
class List {
    using Storage = std::vector<T>;

public:
    using value_type = T;
    using reference = typename Storage::reference;
    using const_reference = typename Storage::const_reference;

    template <bool Const>
    class Iterator {
        using Owner = std::conditional_t<Const, const List, List>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, typename List::const_reference, typename List::reference>;
        using pointer = void;

        Iterator() = default;
        Iterator(Owner* list, int index) : _list(list), _index(index), _version(list->_version) {}
        operator Iterator<true>() const
            requires(!Const)
        {
            return Iterator<true>(_list, _index, _version);
        }

        reference operator*() const {
            Check();
            return _list->_items[static_cast<std::size_t>(_index)];
        }
        Iterator& operator++() {
            Check();
            ++_index;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& other) const { return _index == other._index; }

    private:
        friend class List;
        template <bool> friend class Iterator;
        Iterator(Owner* list, int index, detail::Version version) : _list(list), _index(index), _version(version) {}
        void Check() const {
            if (_version != _list->_version) detail::ThrowVersionChanged();
        }
        Owner* _list = nullptr;
        int _index = 0;
        detail::Version _version = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    // C#-style enumerator, as .NET's struct enumerator: MoveNext() checks the version at every
    // step and keeps a copy of the element it reaches. Current() is that element: the live one
    // while the list is unchanged (so writes through it land), the copy once the list changed,
    // and T's default value before the first step and after the last. Element types without
    // a default value or a copy throw there instead.
    class Enumerator {
        static constexpr bool Copies = detail::EnumeratorCopies<T> && !std::is_same_v<T, bool>;
        struct None {};
        using Held = std::conditional_t<Copies, T, None>;

    public:
        explicit Enumerator(List* list) : _list(list), _version(list->_version) {}
        bool MoveNext() {
            if (_version != _list->_version) detail::ThrowVersionChanged();
            if (_index < _list->Count()) {
                if constexpr (Copies) _current = _list->_items[static_cast<std::size_t>(_index)];
                ++_index;
                return true;
            }
            _index = _list->Count() + 1;
            if constexpr (Copies) _current = T{};
            return false;
        }
        reference Current() const {
            if constexpr (Copies) {
                if (_index == 0 || _index > _list->Count() || _version != _list->_version) return _current;
            } else {
                if (_index == 0) detail::ThrowEnumNotStarted();
                if (_version != _list->_version) detail::ThrowVersionChanged();
                if (_index > _list->Count()) detail::ThrowEnumEnded();
            }
            return _list->_items[static_cast<std::size_t>(_index - 1)];
        }
        void Reset() {
            if (_version != _list->_version) detail::ThrowVersionChanged();
            _index = 0;
            if constexpr (Copies) _current = T{};
        }
        void Dispose() noexcept {}

    private:
        List* _list;
        detail::Version _version;
        int _index = 0;  // one past the current element; 0 before the first step
        mutable Held _current{};
    };

    List() = default;
    explicit List(int capacity) {
        if (capacity < 0) detail::ThrowNeedNonNegative("capacity");
        _items.reserve(static_cast<std::size_t>(capacity));
    }
    List(std::initializer_list<T> items) : _items(items) {}
    explicit List(std::vector<T> items) : _items(std::move(items)) {}
    template <std::ranges::input_range R>
        requires(!std::same_as<std::remove_cvref_t<R>, List> && !std::same_as<std::remove_cvref_t<R>, std::vector<T>> &&
                 std::convertible_to<std::ranges::range_reference_t<R>, T>)
    explicit List(R&& range) {
        AddRange(std::forward<R>(range));
    }
    List(const List& other) : _items(other._items) {}
    List(List&& other) noexcept : _items(std::move(other._items)) { ++other._version; }
    List& operator=(const List& other) {
        if (this != &other) {
            _items = other._items;
            ++_version;
        }
        return *this;
    }
    List& operator=(List&& other) noexcept {
        if (this != &other) {
            _items = std::move(other._items);
            ++_version;
            ++other._version;
        }
        return *this;
    }

    int Count() const noexcept { return static_cast<int>(_items.size()); }
    int Capacity() const noexcept { return static_cast<int>(_items.capacity()); }
    void SetCapacity(int value) {
        if (value < Count()) throw ArgumentOutOfRangeException("value", "capacity was less than the current size.");
        if (value == Capacity()) return;
        Storage fresh;
        fresh.reserve(static_cast<std::size_t>(value));
        for (auto& item : _items) fresh.push_back(std::move_if_noexcept(item));
        _items.swap(fresh);
    }

    reference operator[](int index) {
        CheckIndex(index);
        return _items[static_cast<std::size_t>(index)];
    }
    const_reference operator[](int index) const {
        CheckIndex(index);
        return _items[static_cast<std::size_t>(index)];
    }
    // The C# indexer set: a counted change.
    void SetItem(int index, T value) {
        CheckIndex(index);
        _items[static_cast<std::size_t>(index)] = std::move(value);
        ++_version;
    }

    void Add(const T& item) {
        if (_items.size() == _items.capacity()) {
            T copy(item);  // item may live in this list
            Grow(Count() + 1);
            _items.push_back(std::move(copy));
        } else {
            _items.push_back(item);
        }
        ++_version;
    }
    void Add(T&& item) {
        if (_items.size() == _items.capacity()) {
            T moved(std::move(item));
            Grow(Count() + 1);
            _items.push_back(std::move(moved));
        } else {
            _items.push_back(std::move(item));
        }
        ++_version;
    }

    // From any range, including this list itself (which doubles it, as in C#).
    template <std::ranges::input_range R>
        requires std::convertible_to<std::ranges::range_reference_t<R>, T>
    void AddRange(R&& range) {
        InsertRange(Count(), std::forward<R>(range));
    }
    void AddRange(std::initializer_list<T> items) { InsertRange(Count(), items); }

    void Insert(int index, T item) {
        if (index < 0 || index > Count())
            throw ArgumentOutOfRangeException("index", "Index must be within the bounds of the List.");
        if (_items.size() == _items.capacity()) Grow(Count() + 1);
        _items.insert(_items.begin() + index, std::move(item));
        ++_version;
    }

    template <std::ranges::input_range R>
        requires std::convertible_to<std::ranges::range_reference_t<R>, T>
    void InsertRange(int index, R&& range) {
        if (index < 0 || index > Count())
            throw ArgumentOutOfRangeException("index", "Index must be within the bounds of the List.");
        using Src = std::remove_cvref_t<R>;
        if constexpr (std::same_as<Src, List>) {
            // C#'s ICollection path: the source's elements as they were before the insert.
            if (&range == this) {
                Storage copy(_items);
                InsertOwned(index, copy);
            } else {
                InsertNoAlias(index, range._items);
            }
        } else if constexpr (!std::is_same_v<T, bool> && std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
                             std::same_as<std::remove_cv_t<std::ranges::range_value_t<R>>, T>) {
            const T* first = std::ranges::data(range);
            const T* mine = _items.data();
            if (first != nullptr && mine != nullptr && std::less_equal<const T*>{}(mine, first) &&
                std::less<const T*>{}(first, mine + _items.capacity())) {
                Storage copy(std::ranges::begin(range), std::ranges::end(range));
                InsertOwned(index, copy);
            } else {
                InsertNoAlias(index, range);
            }
        } else {
            // Any other range is read in full first: it may be a view over this list.
            Storage copy;
            if constexpr (std::ranges::sized_range<R>) copy.reserve(std::ranges::size(range));
            for (auto&& item : range) copy.emplace_back(std::forward<decltype(item)>(item));
            InsertOwned(index, copy);
        }
    }
    void InsertRange(int index, std::initializer_list<T> items) { InsertRange<std::initializer_list<T>&>(index, items); }

    bool Remove(const T& item) {
        int index = IndexOf(item);
        if (index < 0) return false;
        RemoveAt(index);
        return true;
    }
    void RemoveAt(int index) {
        CheckIndex(index);
        _items.erase(_items.begin() + index);
        ++_version;
    }
    // Keeps the order of the rest; answers how many were removed.
    template <detail::Predicate<T> P>
    int RemoveAll(P match) {
        const detail::Version version = _version;
        auto test = [&](int i) {
            bool hit = match(std::as_const(_items[static_cast<std::size_t>(i)]));
            if (version != _version) detail::ThrowVersionChanged();  // the predicate changed the list
            return hit;
        };
        int size = Count();
        int freeIndex = 0;
        while (freeIndex < size && !test(freeIndex)) ++freeIndex;
        if (freeIndex >= size) return 0;
        int current = freeIndex + 1;
        while (current < size) {
            while (current < size && test(current)) ++current;
            if (current < size)
                _items[static_cast<std::size_t>(freeIndex++)] = std::move(_items[static_cast<std::size_t>(current++)]);
        }
        _items.erase(_items.begin() + freeIndex, _items.end());
        ++_version;
        return size - freeIndex;
    }
    void RemoveRange(int index, int count) {
        CheckRange(index, count);
        if (count > 0) {
            _items.erase(_items.begin() + index, _items.begin() + index + count);
            ++_version;
        }
    }
    void Clear() noexcept {
        _items.clear();
        ++_version;
    }

    bool Contains(const T& item) const { return IndexOf(item) >= 0; }
    int IndexOf(const T& item) const { return IndexOf(item, 0); }
    int IndexOf(const T& item, int index) const {
        if (index < 0 || index > Count())
            throw ArgumentOutOfRangeException("index", "Index was out of range. Must be non-negative and less than or "
                                                       "equal to the size of the collection.");
        detail::DefaultEqual<T> eq;
        for (int i = index; i < Count(); ++i)
            if (eq(_items[static_cast<std::size_t>(i)], item)) return i;
        return -1;
    }
    int LastIndexOf(const T& item) const {
        detail::DefaultEqual<T> eq;
        for (int i = Count() - 1; i >= 0; --i)
            if (eq(_items[static_cast<std::size_t>(i)], item)) return i;
        return -1;
    }

    // Searches re-read the bound at every step, so a predicate that changes the list cannot
    // make them read outside it.
    template <detail::Predicate<T> P>
    T Find(P match) const {
        int i = FindIndex(0, match);
        return i < 0 ? T{} : _items[static_cast<std::size_t>(i)];
    }
    template <detail::Predicate<T> P>
    int FindIndex(P match) const {
        return FindIndex(0, match);
    }
    template <detail::Predicate<T> P>
    int FindIndex(int startIndex, P match) const {
        if (startIndex < 0 || startIndex > Count())
            throw ArgumentOutOfRangeException("startIndex", "Index was out of range. Must be non-negative and less "
                                                            "than or equal to the size of the collection.");
        for (int i = startIndex; i < Count(); ++i)
            if (match(_items[static_cast<std::size_t>(i)])) return i;
        return -1;
    }
    template <detail::Predicate<T> P>
    T FindLast(P match) const {
        int i = FindLastIndex(match);
        return i < 0 ? T{} : _items[static_cast<std::size_t>(i)];
    }
    template <detail::Predicate<T> P>
    int FindLastIndex(P match) const {
        for (int i = Count() - 1; i >= 0; i = std::min(i, Count()) - 1)
            if (match(_items[static_cast<std::size_t>(i)])) return i;
        return -1;
    }
    template <detail::Predicate<T> P>
    List FindAll(P match) const {
        List result;
        for (int i = 0; i < Count(); ++i)
            if (match(_items[static_cast<std::size_t>(i)])) result.Add(_items[static_cast<std::size_t>(i)]);
        return result;
    }
    template <detail::Predicate<T> P>
    bool Exists(P match) const {
        return FindIndex(0, match) >= 0;
    }
    template <detail::Predicate<T> P>
    bool TrueForAll(P match) const {
        for (int i = 0; i < Count(); ++i)
            if (!match(_items[static_cast<std::size_t>(i)])) return false;
        return true;
    }

    // Introsort as .NET's (unstable; equal elements end where .NET puts them). A comparison
    // answers <0, 0 or >0 as in C#; one that is not a consistent order gives some order of the
    // same elements, never undefined behaviour. std::string sorts by ordinal (byte) order,
    // not by the culture rules of C#'s default string comparer.
    void Sort() {
        auto cmp = [](const T& a, const T& b) { return detail::DefaultCompare(a, b); };
        Sort(0, Count(), cmp);
    }
    template <detail::Comparison<T> Cmp>
    void Sort(Cmp comparison) {
        Sort(0, Count(), comparison);
    }
    template <detail::Comparison<T> Cmp>
    void Sort(int index, int count, Cmp comparison) {
        CheckRange(index, count);
        auto cmp = [&](const T& a, const T& b) { return static_cast<int>(comparison(a, b)); };
        if (count > 1) detail::IntroSort(_items.begin(), index, count, cmp);
        ++_version;
    }

    void Reverse() { Reverse(0, Count()); }
    void Reverse(int index, int count) {
        CheckRange(index, count);
        std::reverse(_items.begin() + index, _items.begin() + index + count);
        ++_version;
    }

    std::vector<T> ToArray() const { return _items; }
    List GetRange(int index, int count) const {
        CheckRange(index, count);
        return List(Storage(_items.begin() + index, _items.begin() + index + count));
    }

    // The action gets a reference: take it by value if the action may change the list. A change
    // stops the walk with the enumeration error, as in C#.
    template <class F>
        requires std::invocable<F&, reference>
    void ForEach(F action) {
        const detail::Version version = _version;
        for (int i = 0; i < Count(); ++i) {
            if (version != _version) break;
            action(_items[static_cast<std::size_t>(i)]);
        }
        if (version != _version) detail::ThrowVersionChanged();
    }

    const std::vector<T>& AsVector() const noexcept { return _items; }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, Count()); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, Count()); }
    Enumerator GetEnumerator() { return Enumerator(this); }

    friend bool operator==(const List& a, const List& b) { return a._items == b._items; }

private:
    void CheckIndex(int index) const {
        if (index < 0 || index >= Count()) detail::ThrowIndexOutOfRange();
    }
    void CheckRange(int index, int count) const {
        if (index < 0) detail::ThrowNeedNonNegative("index");
        if (count < 0) detail::ThrowNeedNonNegative("count");
        if (Count() - index < count) detail::ThrowInvalidOffLen();
    }
    // .NET's growth: double, at least 4, at least what is needed.
    void Grow(int min) {
        long long next = _items.capacity() == 0 ? 4 : 2LL * static_cast<long long>(_items.capacity());
        constexpr long long maxLength = 0x7FFFFFC7;
        if (next > maxLength) next = maxLength;
        if (next < min) next = min;
        _items.reserve(static_cast<std::size_t>(next));
    }
    template <class R>
    void InsertNoAlias(int index, const R& range) {
        auto n = static_cast<int>(std::ranges::size(range));
        if (n == 0) return;
        if (Capacity() - Count() < n) Grow(Count() + n);
        _items.insert(_items.begin() + index, std::ranges::begin(range), std::ranges::end(range));
        ++_version;
    }
    void InsertOwned(int index, Storage& items) {
        if (items.empty()) return;
        auto n = static_cast<int>(items.size());
        if (Capacity() - Count() < n) Grow(Count() + n);
        _items.insert(_items.begin() + index, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        ++_version;
    }

    Storage _items;
    detail::Version _version = 0;
};

template <class R>
List(R&&) -> List<std::ranges::range_value_t<R>>;

} // namespace System::Collections::Generic
