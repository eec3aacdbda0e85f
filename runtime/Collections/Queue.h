/*
 * Keeps items in a deque, adding at the back and taking from the front, so index 0 is the oldest
 * item and enumeration order equals storage order. Iterators and enumerators are built from a
 * pointer to the queue and a position, so the queue must outlive them. Each counted change raises
 * the version by one.
 */
#pragma once
// Queue<T> (first in, first out) and its change check: Enqueue, Dequeue and Clear (always)
// count as changes; Peek does not.

#include <deque>
#include <initializer_list>
#include <iterator>
#include <ranges>
#include <vector>

#include "runtime/Collections/Detail.h"

namespace System::Collections::Generic {

template <class T>
class Queue {
public:
    using value_type = T;

    using Iterator = detail::PositionIterator<Queue, T>;
    using iterator = Iterator;
    using const_iterator = Iterator;
    using Enumerator = detail::PositionEnumerator<Queue, T>;

    Queue() = default;
    Queue(std::initializer_list<T> items) : _items(items) {}
    template <std::ranges::input_range R>
        requires(!std::same_as<std::remove_cvref_t<R>, Queue> && std::convertible_to<std::ranges::range_reference_t<R>, T>)
    explicit Queue(R&& items) {
        // Filling leaves the version at 0: no enumeration of this queue can have begun yet.
        for (auto&& item : items) _items.emplace_back(std::forward<decltype(item)>(item));
    }

    int Count() const noexcept { return static_cast<int>(_items.size()); }

    // Taken by value, so passing a reference to an element of this queue is fine: the copy exists
    // before the deque changes.
    void Enqueue(T item) {
        _items.push_back(std::move(item));
        ++_version;
    }
    T Dequeue() {
        if (_items.empty()) ThrowEmpty();
        // Moved out first, because pop_front destroys the element. An empty queue throws before
        // anything changes.
        T item = std::move(_items.front());
        _items.pop_front();
        ++_version;
        return item;
    }
    // When empty, result keeps its old value and the version stays put. Otherwise Dequeue does the
    // removal and counts it once.
    bool TryDequeue(T& result) {
        if (_items.empty()) return false;
        result = Dequeue();
        return true;
    }
    // Refers to the stored element, so writes land in the queue uncounted. Enqueue leaves the
    // reference valid; removing that element ends it.
    T& Peek() {
        if (_items.empty()) ThrowEmpty();
        return _items.front();
    }
    const T& Peek() const {
        if (_items.empty()) ThrowEmpty();
        return _items.front();
    }
    bool TryPeek(T& result) const {
        if (_items.empty()) return false;
        result = _items.front();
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
    // Front first.
    std::vector<T> ToArray() const { return std::vector<T>(_items.begin(), _items.end()); }

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, Count()); }
    Enumerator GetEnumerator() const { return Enumerator(this); }

private:
    friend Iterator;
    friend Enumerator;
    // The element at `position` in enumeration order.
    const T& ItemAt(int position) const { return _items[static_cast<std::size_t>(position)]; }

    [[noreturn]] static void ThrowEmpty() { throw InvalidOperationException("Queue empty."); }

    std::deque<T> _items;
    detail::Version _version = 0;
};

} // namespace System::Collections::Generic
