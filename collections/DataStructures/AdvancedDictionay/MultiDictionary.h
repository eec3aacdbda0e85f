#pragma once
// MultiDictionary<TKey, TValue>: each key maps to any number of values in the order they were
// added. All values live in one shared CachedLinkedList: a key's values form one unbroken run
// closed by a sentinel node of the key (holding TValue's default, known by its place), and the
// key maps to the range (first value, sentinel). Freed nodes are recycled by the shared list.
//
// A range handed out is a copy taken then: it stays right while values are added to its key
// and while values other than the first are removed. Adding or removing a key, and Clear,
// break a running enumeration at its next step; adding or removing values of a present key
// does not. One thread at a time.

#include <utility>

#include "collections/DataStructures/CachedLinkedList.h"
#include "collections/DataStructures/LinkedListRange.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/EnumeratorIterator.h"

namespace ModuleRuntime::DataStructures::AdvancedDictionay {

template <class TKey, class TValue>
class MultiDictionary {
public:
    using Range = LinkedListRange<TValue>;
    using Map = System::Collections::Generic::Dictionary<TKey, Range>;
    using Pair = System::Collections::Generic::KeyValuePair<TKey, Range>;

    // The map's own enumerator, with the key changes the map itself does not count (its
    // Remove keeps running enumerations going).
    class Enumerator {
    public:
        bool MoveNext() {
            if (_keyVersion != _owner->_keyVersion) System::Collections::Generic::detail::ThrowVersionChanged();
            return _inner.MoveNext();
        }
        const Pair& Current() const { return _inner.Current(); }
        void Reset() {
            if (_keyVersion != _owner->_keyVersion) System::Collections::Generic::detail::ThrowVersionChanged();
            _inner.Reset();
        }
        void Dispose() noexcept {}

    private:
        friend class MultiDictionary;
        explicit Enumerator(MultiDictionary* owner)
            : _owner(owner), _keyVersion(owner->_keyVersion), _inner(owner->_dictionary.GetEnumerator()) {}
        MultiDictionary* _owner;
        System::Collections::Generic::detail::Version _keyVersion;
        typename Map::Enumerator _inner;
    };

    using Iterator = System::Collections::Generic::EnumeratorIterator<Enumerator>;

    MultiDictionary() = default;
    MultiDictionary(const MultiDictionary&) = delete;
    MultiDictionary& operator=(const MultiDictionary&) = delete;

    // The number of keys.
    int Count() const noexcept { return _dictionary.Count(); }

    // The key's range; for a missing key the default range, which is not valid.
    Range operator[](const TKey& key) const {
        Range range;
        _dictionary.TryGetValue(key, range);
        return range;
    }
    bool TryGetValue(const TKey& key, Range& range) const {
        if (_dictionary.TryGetValue(key, range)) return true;
        range = Range();
        return false;
    }
    bool Contains(const TKey& key) const { return _dictionary.ContainsKey(key); }
    bool Contains(const TKey& key, const TValue& value) const {
        Range range;
        return _dictionary.TryGetValue(key, range) && range.Contains(value);
    }

    void Add(const TKey& key, TValue value) {
        // The range by reference: a copy would cost its two node references on every add.
        if (_dictionary.ContainsKey(key)) {
            _linkedList.AddBefore(_dictionary[key].Terminal(), std::move(value));
            return;
        }
        auto first = _linkedList.AddLast(std::move(value));
        auto sentinel = _linkedList.AddLast(TValue());
        try {
            _dictionary.Add(key, Range(first, sentinel));
        } catch (...) {
            _linkedList.Remove(sentinel);
            _linkedList.Remove(first);
            throw;
        }
        ++_keyVersion;
    }

    // Removes the key's first value equal to `value`.
    bool Remove(const TKey& key, const TValue& value) {
        Range range;
        if (!_dictionary.TryGetValue(key, range)) return false;
        System::Collections::Generic::detail::DefaultEqual<TValue> eq;
        const auto& terminal = range.Terminal();
        for (auto node = range.First(); node && node != terminal; node = node->Next()) {
            if (!eq(node->Value(), value)) continue;
            if (node == range.First()) {
                auto after = node->Next();
                if (after == terminal) {
                    _linkedList.Remove(terminal);
                    _dictionary.Remove(key);
                    ++_keyVersion;
                } else {
                    _dictionary.SetItem(key, Range(after, terminal));
                }
            }
            _linkedList.Remove(node);
            return true;
        }
        return false;
    }

    // Removes the key with all its values and its sentinel.
    bool RemoveAll(const TKey& key) {
        Range range;
        if (!_dictionary.TryGetValue(key, range)) return false;
        _dictionary.Remove(key);
        ++_keyVersion;
        const auto& terminal = range.Terminal();
        auto node = range.First();
        while (node) {
            auto next = node == terminal ? nullptr : node->Next();
            _linkedList.Remove(std::move(node));
            node = std::move(next);
        }
        return true;
    }

    void Clear() {
        if (_dictionary.Count() > 0) ++_keyVersion;
        _dictionary.Clear();
        _linkedList.Clear();
    }

    Enumerator GetEnumerator() { return Enumerator(this); }
    Iterator begin() { return Iterator(GetEnumerator()); }
    std::default_sentinel_t end() const noexcept { return {}; }

    // The shared list, for what reads the layout (tests, debugging views).
    const CachedLinkedList<TValue>& SharedList() const noexcept { return _linkedList; }

private:
    CachedLinkedList<TValue> _linkedList;
    Map _dictionary;
    System::Collections::Generic::detail::Version _keyVersion = 0;
};

} // namespace ModuleRuntime::DataStructures::AdvancedDictionay
