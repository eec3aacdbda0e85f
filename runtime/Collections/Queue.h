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

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = const T&;
        using pointer = void;

        Iterator() = default;
        Iterator(const Queue* queue, int index) : _queue(queue), _index(index), _version(queue->_version) {}
        const T& operator*() const {
            Check();
            return _queue->_items[static_cast<std::size_t>(_index)];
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
        bool operator==(const Iterator& o) const noexcept { return _index == o._index; }

    private:
        void Check() const {
            if (_version != _queue->_version) detail::ThrowVersionChanged();
        }
        const Queue* _queue = nullptr;
        int _index = 0;
        detail::Version _version = 0;
    };
    using iterator = Iterator;
    using const_iterator = Iterator;

    class Enumerator {
    public:
        explicit Enumerator(const Queue* queue) : _queue(queue), _version(queue->_version) {}
        bool MoveNext() {
            if (_version != _queue->_version) detail::ThrowVersionChanged();
            if (_index < _queue->Count()) {
                ++_index;
                return true;
            }
            _index = _queue->Count() + 1;
            return false;
        }
        const T& Current() const {
            if (_index == 0) detail::ThrowEnumNotStarted();
            if (_version != _queue->_version) detail::ThrowVersionChanged();
            if (_index > _queue->Count()) detail::ThrowEnumEnded();
            return _queue->_items[static_cast<std::size_t>(_index - 1)];
        }
        void Reset() {
            if (_version != _queue->_version) detail::ThrowVersionChanged();
            _index = 0;
        }
        void Dispose() noexcept {}

    private:
        const Queue* _queue;
        detail::Version _version;
        int _index = 0;
    };

    Queue() = default;
    Queue(std::initializer_list<T> items) : _items(items) {}
    template <std::ranges::input_range R>
        requires(!std::same_as<std::remove_cvref_t<R>, Queue> && std::convertible_to<std::ranges::range_reference_t<R>, T>)
    explicit Queue(R&& items) {
        for (auto&& item : items) _items.emplace_back(std::forward<decltype(item)>(item));
    }

    int Count() const noexcept { return static_cast<int>(_items.size()); }

    void Enqueue(T item) {
        _items.push_back(std::move(item));
        ++_version;
    }
    T Dequeue() {
        if (_items.empty()) ThrowEmpty();
        T item = std::move(_items.front());
        _items.pop_front();
        ++_version;
        return item;
    }
    bool TryDequeue(T& result) {
        if (_items.empty()) return false;
        result = Dequeue();
        return true;
    }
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
    [[noreturn]] static void ThrowEmpty() { throw InvalidOperationException("Queue empty."); }

    std::deque<T> _items;
    detail::Version _version = 0;
};

} // namespace System::Collections::Generic
