#pragma once
// OrderedDictionary<TKey, TValue>: a hash map that enumerates its entries in the order their
// keys were inserted. Overwriting a present key keeps its place; removing a key and adding
// it again puts it last. Keys() and Values() are live read-only views; OrderedKeys() is a new
// read-only positional wrapper over the key order on every call.
//
// Every check comes before any change, so a failing call leaves the map, the key order and
// the change counter as they were. The dictionary's and the values' enumerators take the key
// list's enumerator at their first step and fail at the step after an append, removal or
// clear; overwriting a value between steps is allowed and shows at the later step.
//
// Like the C# class it is a reference type: not copyable or movable (the views point back at
// it). Share it through std::shared_ptr. One thread at a time.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>

#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/EnumeratorIterator.h"
#include "runtime/Collections/List.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::DataStructures::AdvancedDictionay {

namespace detail {

using System::Collections::Generic::EnumeratorIterator;

[[noreturn]] inline void ThrowArrayTooSmall() { throw System::ArgumentException("Array is too small"); }

} // namespace detail

template <class TKey, class TValue>
class OrderedDictionary {
    using Map = System::Collections::Generic::Dictionary<TKey, TValue>;
    using KeyList = System::Collections::Generic::List<TKey>;
    enum class WalkState : std::uint8_t { NotStarted, Running, Finished };

    // The lazy walk shared by the pair and value enumerators. The key list's enumerator is
    // re-taken at the first step so it captures the change counter then; each step after is
    // its one counter compare plus a read of the key in place.
    class KeyWalk {
    public:
        explicit KeyWalk(const OrderedDictionary* owner) : _owner(owner), _keys(owner->MutableKeyOrder()) {}

        // The key reached, or null at the end. A change since the first step raises and
        // finishes the walk.
        const TKey* Step() {
            if (_state != WalkState::Running) [[unlikely]] {
                if (_state == WalkState::Finished) return nullptr;
                _keys = typename KeyList::Enumerator(_owner->MutableKeyOrder());
                _state = WalkState::Running;
            }
            bool more;
            try {
                more = _keys.MoveNext();
            } catch (...) {
                Finish();
                throw;
            }
            if (!more) [[unlikely]] {
                Finish();
                return nullptr;
            }
            // MoveNext has just checked the counter and that this position exists.
            return &_owner->_keyOrder[_next++];
        }
        // Looked up at the step itself so an overwrite between steps shows.
        const TValue& ValueOf(const TKey& key) const { return _owner->_dictionary[key]; }
        void Finish() noexcept { _state = WalkState::Finished; }

    private:
        const OrderedDictionary* _owner;
        typename KeyList::Enumerator _keys;
        int _next = 0;
        WalkState _state = WalkState::NotStarted;
    };

public:
    using Pair = System::Collections::Generic::KeyValuePair<TKey, TValue>;

    // The pairs in key order; Current() is the default pair before the first step and the
    // last pair after the end.
    class Enumerator {
    public:
        explicit Enumerator(const OrderedDictionary* owner) : _walk(owner) {}
        bool MoveNext() {
            const TKey* key = _walk.Step();
            if (!key) return false;
            // Assigned in place so a text key reuses the buffer of the previous step. The
            // pair's key member is not const, only its accessor is.
            const_cast<TKey&>(_current.Key()) = *key;
            _current.Value() = _walk.ValueOf(*key);
            return true;
        }
        const Pair& Current() const noexcept { return _current; }
        [[noreturn]] void Reset() { throw System::NotSupportedException(); }
        void Dispose() noexcept { _walk.Finish(); }

    private:
        KeyWalk _walk;
        Pair _current{};
    };

    // The values in key order, with the same states as Enumerator.
    class ValueEnumerator {
    public:
        explicit ValueEnumerator(const OrderedDictionary* owner) : _walk(owner) {}
        bool MoveNext() {
            const TKey* key = _walk.Step();
            if (!key) return false;
            _current = _walk.ValueOf(*key);
            return true;
        }
        const TValue& Current() const noexcept { return _current; }
        [[noreturn]] void Reset() { throw System::NotSupportedException(); }
        void Dispose() noexcept { _walk.Finish(); }

    private:
        KeyWalk _walk;
        TValue _current{};
    };

    // The key list's own enumerator (it captures the change counter when made), read-only.
    class KeyEnumerator {
    public:
        explicit KeyEnumerator(KeyList* keys) : _e(keys) {}
        bool MoveNext() { return _e.MoveNext(); }
        const TKey& Current() const { return _e.Current(); }
        void Reset() { _e.Reset(); }
        void Dispose() noexcept { _e.Dispose(); }

    private:
        typename KeyList::Enumerator _e;
    };

    // The keys in insertion order: count, contains, copy, enumerate; no changes.
    class OrderedKeyCollection {
    public:
        int Count() const noexcept { return _owner->_keyOrder.Count(); }
        bool IsReadOnly() const noexcept { return true; }
        // A scan of the key order, not a map lookup, so a null key is simply compared.
        bool Contains(const TKey& item) const { return _owner->_keyOrder.Contains(item); }
        void CopyTo(std::nullptr_t, int) const { throw System::ArgumentNullException("destinationArray"); }
        void CopyTo(std::span<TKey> array, int arrayIndex) const {
            if (arrayIndex < 0)
                throw System::ArgumentOutOfRangeException(
                    "destinationIndex",
                    "Number must be either non-negative and less than or equal to Int32.MaxValue or -1.");
            if (static_cast<std::int64_t>(array.size()) - arrayIndex < Count())
                throw System::ArgumentException("Destination array was not long enough. Check the destination index, "
                                                "length, and the array's lower bounds.",
                                                "destinationArray");
            const KeyList& keys = _owner->_keyOrder;
            for (int i = 0; i < keys.Count(); ++i) array[static_cast<std::size_t>(arrayIndex + i)] = keys[i];
        }
        KeyEnumerator GetEnumerator() const { return KeyEnumerator(&_owner->_keyOrder); }
        detail::EnumeratorIterator<KeyEnumerator> begin() const {
            return detail::EnumeratorIterator<KeyEnumerator>(GetEnumerator());
        }
        std::default_sentinel_t end() const noexcept { return {}; }

        [[noreturn]] void Add(const TKey&) const { Refuse(); }
        [[noreturn]] void Clear() const { Refuse(); }
        [[noreturn]] bool Remove(const TKey&) const { Refuse(); }

    private:
        friend class OrderedDictionary;
        explicit OrderedKeyCollection(OrderedDictionary* owner) : _owner(owner) {}
        [[noreturn]] static void Refuse() { throw System::NotSupportedException("Cannot modify key collection directly"); }
        OrderedDictionary* _owner;
    };

    // The values in key order, addressed by position; no changes.
    class OrderedValuesList {
    public:
        // The key list's out-of-range error outside [0, Count).
        const TValue& operator[](int index) const { return _owner->_dictionary[_owner->_keyOrder[index]]; }
        int Count() const noexcept { return _owner->_keyOrder.Count(); }
        bool IsReadOnly() const noexcept { return true; }
        bool Contains(const TValue& item) const { return _owner->_dictionary.ContainsValue(item); }
        int IndexOf(const TValue& item) const {
            System::Collections::Generic::detail::DefaultEqual<TValue> eq;
            for (int i = 0; i < Count(); ++i)
                if (eq((*this)[i], item)) return i;
            return -1;
        }
        void CopyTo(std::nullptr_t, int) const { throw System::ArgumentNullException("array"); }
        void CopyTo(std::span<TValue> array, int arrayIndex) const {
            _owner->CheckCopyTo(array.size(), arrayIndex);
            for (int i = 0; i < Count(); ++i) array[static_cast<std::size_t>(arrayIndex + i)] = (*this)[i];
        }
        ValueEnumerator GetEnumerator() const { return ValueEnumerator(_owner); }
        detail::EnumeratorIterator<ValueEnumerator> begin() const {
            return detail::EnumeratorIterator<ValueEnumerator>(GetEnumerator());
        }
        std::default_sentinel_t end() const noexcept { return {}; }

        [[noreturn]] void SetItem(int, const TValue&) const { Refuse(); }
        [[noreturn]] void Add(const TValue&) const { Refuse(); }
        [[noreturn]] void Clear() const { Refuse(); }
        [[noreturn]] void Insert(int, const TValue&) const { Refuse(); }
        [[noreturn]] bool Remove(const TValue&) const { Refuse(); }
        [[noreturn]] void RemoveAt(int) const { Refuse(); }

    private:
        friend class OrderedDictionary;
        explicit OrderedValuesList(OrderedDictionary* owner) : _owner(owner) {}
        [[noreturn]] static void Refuse() {
            throw System::NotSupportedException("Cannot modify value collection directly");
        }
        OrderedDictionary* _owner;
    };

    // A read-only wrapper over the key order, live: positional get, count, contains, copy and
    // enumeration. It refuses every change.
    class ReadOnlyKeyList {
    public:
        const TKey& operator[](int index) const { return _keys->operator[](index); }
        int Count() const noexcept { return _keys->Count(); }
        bool IsReadOnly() const noexcept { return true; }
        bool Contains(const TKey& item) const { return _keys->Contains(item); }
        int IndexOf(const TKey& item) const { return _keys->IndexOf(item); }
        void CopyTo(std::nullptr_t, int arrayIndex) const { _owner->_orderedKeys.CopyTo(nullptr, arrayIndex); }
        void CopyTo(std::span<TKey> array, int arrayIndex) const { _owner->_orderedKeys.CopyTo(array, arrayIndex); }
        KeyEnumerator GetEnumerator() const { return KeyEnumerator(_keys); }
        detail::EnumeratorIterator<KeyEnumerator> begin() const {
            return detail::EnumeratorIterator<KeyEnumerator>(GetEnumerator());
        }
        std::default_sentinel_t end() const noexcept { return {}; }

        [[noreturn]] void SetItem(int, const TKey&) const { Refuse(); }
        [[noreturn]] void Add(const TKey&) const { Refuse(); }
        [[noreturn]] void Clear() const { Refuse(); }
        [[noreturn]] void Insert(int, const TKey&) const { Refuse(); }
        [[noreturn]] bool Remove(const TKey&) const { Refuse(); }
        [[noreturn]] void RemoveAt(int) const { Refuse(); }

    private:
        friend class OrderedDictionary;
        explicit ReadOnlyKeyList(OrderedDictionary* owner) : _owner(owner), _keys(&owner->_keyOrder) {}
        [[noreturn]] static void Refuse() { throw System::NotSupportedException("Collection is read-only."); }
        OrderedDictionary* _owner;
        KeyList* _keys;
    };

    OrderedDictionary() : _orderedValues(this), _orderedKeys(this) {}
    OrderedDictionary(const OrderedDictionary&) = delete;
    OrderedDictionary& operator=(const OrderedDictionary&) = delete;

    // The map's duplicate-key ArgumentException or ArgumentNullException ("key"); the key
    // order is touched only after the map accepted the entry.
    void Add(const TKey& key, TValue value) {
        _dictionary.Add(key, std::move(value));
        _keyOrder.Add(key);
    }
    void Add(const Pair& item) { Add(item.Key(), item.Value()); }

    // Indexer get: KeyNotFoundException when absent.
    const TValue& operator[](const TKey& key) const { return _dictionary[key]; }
    TValue& operator[](const TKey& key) { return _dictionary[key]; }
    // Indexer set: a present key keeps its place, an absent one goes last.
    void SetItem(const TKey& key, TValue value) {
        bool present = _dictionary.ContainsKey(key);
        _dictionary.SetItem(key, std::move(value));
        if (!present) _keyOrder.Add(key);
    }

    bool Remove(const TKey& key) {
        if (!_dictionary.Remove(key)) return false;
        _keyOrder.Remove(key);
        return true;
    }
    bool Remove(const Pair& item) { return Contains(item) ? Remove(item.Key()) : false; }

    // The value type's default when absent.
    bool TryGetValue(const TKey& key, TValue& value) const {
        if (_dictionary.TryGetValue(key, value)) return true;
        value = TValue();
        return false;
    }
    bool ContainsKey(const TKey& key) const { return _dictionary.ContainsKey(key); }
    bool Contains(const Pair& item) const {
        const Map& map = _dictionary;
        if (!map.ContainsKey(item.Key())) return false;
        return System::Collections::Generic::detail::DefaultEqual<TValue>{}(map[item.Key()], item.Value());
    }

    int Count() const noexcept { return _dictionary.Count(); }
    bool IsReadOnly() const noexcept { return false; }

    const OrderedKeyCollection& Keys() const noexcept { return _orderedKeys; }
    const OrderedValuesList& Values() const noexcept { return _orderedValues; }
    ReadOnlyKeyList OrderedKeys() const { return ReadOnlyKeyList(const_cast<OrderedDictionary*>(this)); }
    const OrderedValuesList& OrderedValues() const noexcept { return _orderedValues; }

    // One pair per key, in order, from arrayIndex on. ArgumentNullException ("array"),
    // ArgumentOutOfRangeException ("arrayIndex") or "Array is too small", before any write.
    void CopyTo(std::nullptr_t, int) const { throw System::ArgumentNullException("array"); }
    void CopyTo(std::span<Pair> array, int arrayIndex) const {
        CheckCopyTo(array.size(), arrayIndex);
        for (int i = 0; i < _keyOrder.Count(); ++i) {
            const TKey& key = _keyOrder[i];
            array[static_cast<std::size_t>(arrayIndex + i)] = Pair(key, _dictionary[key]);
        }
    }

    void Clear() {
        _dictionary.Clear();
        _keyOrder.Clear();
    }

    Enumerator GetEnumerator() const { return Enumerator(this); }
    detail::EnumeratorIterator<Enumerator> begin() const { return detail::EnumeratorIterator<Enumerator>(GetEnumerator()); }
    std::default_sentinel_t end() const noexcept { return {}; }

private:
    void CheckCopyTo(std::size_t length, int arrayIndex) const {
        if (arrayIndex < 0) throw System::ArgumentOutOfRangeException("arrayIndex");
        if (static_cast<std::int64_t>(length) - arrayIndex < Count()) detail::ThrowArrayTooSmall();
    }

    KeyList* MutableKeyOrder() const noexcept { return const_cast<KeyList*>(&_keyOrder); }

    Map _dictionary;
    KeyList _keyOrder;
    OrderedValuesList _orderedValues;
    OrderedKeyCollection _orderedKeys;
};

} // namespace ModuleRuntime::DataStructures::AdvancedDictionay
