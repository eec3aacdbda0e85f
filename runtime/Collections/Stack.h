/*
 * Keeps items in a vector whose last element is the top, so pushing and popping work at the back
 * and shift nothing. Enumeration positions run the other way from storage: position 0 is the top,
 * and ItemAt turns a position into a vector index. Counted changes raise the version by one.
 */
#pragma once
// Stack<T> (last in, first out), enumerated from the top as in C#. Push, Pop and Clear
// (always) count as changes; Peek does not.

#include <initializer_list>
#include <iterator>
#include <ranges>
#include <vector>

#include "runtime/Collections/Detail.h"

namespace System::Collections::Generic {

template <class T>
class Stack {
public:
    using value_type = T;

    using Iterator = detail::PositionIterator<Stack, T>;
    using iterator = Iterator;
    using const_iterator = Iterator;
    using Enumerator = detail::PositionEnumerator<Stack, T>;

    Stack() = default;
    // Pushes the items in order, so the last one is on top (as C#'s Stack(IEnumerable)).
    Stack(std::initializer_list<T> items) : _items(items) {}
    template <std::ranges::input_range R>
        requires(!std::same_as<std::remove_cvref_t<R>, Stack> && std::convertible_to<std::ranges::range_reference_t<R>, T>)
    explicit Stack(R&& items) {
        // Later items land nearer the back: filling from 1, 2, 3 leaves 3 to be popped first.
        for (auto&& item : items) _items.emplace_back(std::forward<decltype(item)>(item));
    }

    int Count() const noexcept { return static_cast<int>(_items.size()); }

    void Push(T item) {
        _items.push_back(std::move(item));
        ++_version;
    }
    // The top is moved out before pop_back destroys it, and the version rises only after the
    // removal. An empty stack throws with nothing changed.
    T Pop() {
        if (_items.empty()) ThrowEmpty();
        T item = std::move(_items.back());
        _items.pop_back();
        ++_version;
        return item;
    }
    // Tests for empty first, so Pop cannot throw its empty error here; result is left alone on
    // false.
    bool TryPop(T& result) {
        if (_items.empty()) return false;
        result = Pop();
        return true;
    }
    // The reference is to the live top. A later Push may reallocate the vector and leave it
    // dangling, so don't hold it across changes.
    T& Peek() {
        if (_items.empty()) ThrowEmpty();
        return _items.back();
    }
    const T& Peek() const {
        if (_items.empty()) ThrowEmpty();
        return _items.back();
    }
    bool TryPeek(T& result) const {
        if (_items.empty()) return false;
        result = _items.back();
        return true;
    }
    bool Contains(const T& item) const {
        detail::DefaultEqual<T> eq;
        for (const auto& x : _items)
            if (eq(x, item)) return true;
        return false;
    }
    void Clear() noexcept {
        _items.clear();
        ++_version;
    }
    // Top first.
    std::vector<T> ToArray() const { return std::vector<T>(_items.rbegin(), _items.rend()); }

    // With three items, position 0 reads index 3 - 1 - 0 = 2, the top, and position 2 reads index
    // 0. Position 3 is the end and must not be read: the unsigned subtraction would wrap.
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, Count()); }
    Enumerator GetEnumerator() const { return Enumerator(this); }

private:
    friend Iterator;
    friend Enumerator;
    // The element at `position` in enumeration order.
    const T& ItemAt(int position) const { return _items[_items.size() - 1 - static_cast<std::size_t>(position)]; }

    [[noreturn]] static void ThrowEmpty() { throw InvalidOperationException("Stack empty."); }

    std::vector<T> _items;
    detail::Version _version = 0;
};

} // namespace System::Collections::Generic
