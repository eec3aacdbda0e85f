#pragma once
// Dictionary<K, V>: .NET's hash map, enumerated in .NET's order (see HashTable.h).
//
// Changes that count (.NET Core 3.0 and later): adding a key (Add, TryAdd, SetItem of a new
// key), Clear of a non-empty dictionary, and EnsureCapacity when it grows. Overwriting the
// value of a present key and Remove do not count, so a loop may update or remove the entries
// it walks, as in C#.
//
// The C# indexer is split as C++ cannot tell a read from a write: operator[] is the get
// (throws KeyNotFoundException for a missing key; it also allows writing into a present
// entry), SetItem(key, value) is the set (adds or overwrites).

#include <initializer_list>
#include <ranges>
#include <tuple>
#include <utility>

#include "runtime/Collections/HashTable.h"

namespace System::Collections::Generic {

template <class K, class V>
class KeyValuePair {
public:
    KeyValuePair() = default;
    KeyValuePair(K key, V value) : _key(std::move(key)), _value(std::move(value)) {}

    const K& Key() const noexcept { return _key; }
    V& Value() noexcept { return _value; }
    const V& Value() const noexcept { return _value; }

    // Structured bindings: auto& [key, value] = pair; the key stays read-only.
    template <std::size_t I>
    decltype(auto) get() const noexcept {
        if constexpr (I == 0) return (_key); else return (_value);
    }
    template <std::size_t I>
    decltype(auto) get() noexcept {
        if constexpr (I == 0) return static_cast<const K&>(_key); else return (_value);
    }

    friend bool operator==(const KeyValuePair&, const KeyValuePair&) = default;

private:
    K _key;
    V _value;
};

namespace detail {
struct PairKey {
    template <class K, class V>
    const K& operator()(const KeyValuePair<K, V>& p) const noexcept {
        return p.Key();
    }
};
struct ProjectKey {
    template <class P>
    decltype(auto) operator()(P& p) const noexcept {
        return p.Key();
    }
};
struct ProjectValue {
    template <class P>
    decltype(auto) operator()(P& p) const noexcept {
        return p.Value();
    }
};
} // namespace detail

template <class K, class V, class Hash = detail::DefaultHash<K>, class KeyEqual = detail::DefaultEqual<K>>
class Dictionary {
public:
    using Pair = KeyValuePair<K, V>;
    using Table = detail::HashTable<Pair, K, detail::PairKey, Hash, KeyEqual>;
    using value_type = Pair;
    using iterator = detail::TableIterator<Table, detail::ProjectSelf, false>;
    using const_iterator = detail::TableIterator<Table, detail::ProjectSelf, true>;
    using Enumerator = detail::TableEnumerator<Table, detail::ProjectSelf, false>;

    // A live view of the keys or the values, enumerated in the dictionary's order with its
    // change check.
    template <class Project, bool Const>
    class View {
        using Owner = std::conditional_t<Const, const Table, Table>;

    public:
        using iterator = detail::TableIterator<Table, Project, Const>;
        explicit View(Owner* table) : _table(table) {}
        int Count() const noexcept { return _table->Count(); }
        iterator begin() const { return iterator(_table, _table->NextLive(0)); }
        iterator end() const { return iterator(_table, _table->End()); }
        detail::TableEnumerator<Table, Project, Const> GetEnumerator() const {
            return detail::TableEnumerator<Table, Project, Const>(_table);
        }

    private:
        Owner* _table;
    };
    using KeyCollection = View<detail::ProjectKey, true>;
    using ValueCollection = View<detail::ProjectValue, false>;
    using ConstValueCollection = View<detail::ProjectValue, true>;

    Dictionary() = default;
    explicit Dictionary(int capacity, const Hash& hash = Hash(), const KeyEqual& equal = KeyEqual()) : _table(hash, equal) {
        if (capacity < 0) detail::ThrowNeedNonNegative("capacity");
        if (capacity > 0) _table.EnsureCapacity(capacity);
    }
    explicit Dictionary(const Hash& hash, const KeyEqual& equal = KeyEqual()) : _table(hash, equal) {}
    // As a C# collection initializer: each pair goes through Add, so a repeated key throws.
    Dictionary(std::initializer_list<std::pair<K, V>> pairs, const Hash& hash = Hash(), const KeyEqual& equal = KeyEqual())
        : _table(hash, equal) {
        for (const auto& p : pairs) Add(p.first, p.second);
    }

    int Count() const noexcept { return _table.Count(); }

    V& operator[](const K& key) { return _table.At(IndexOrThrow(key)).Value(); }
    const V& operator[](const K& key) const { return _table.At(IndexOrThrow(key)).Value(); }

    void SetItem(const K& key, V value) {
        CheckKey(key);
        auto [index, added] = _table.TryEmplace(key, [&](void* where) { ::new (where) Pair(key, std::move(value)); });
        if (!added) _table.At(index).Value() = std::move(value);
    }

    void Add(const K& key, V value) {
        CheckKey(key);
        auto added = _table.TryEmplace(key, [&](void* where) { ::new (where) Pair(key, std::move(value)); }).second;
        if (!added)
            throw ArgumentException("An item with the same key has already been added. Key: " + detail::KeyText(key));
    }
    bool TryAdd(const K& key, V value) {
        CheckKey(key);
        return _table.TryEmplace(key, [&](void* where) { ::new (where) Pair(key, std::move(value)); }).second;
    }

    bool ContainsKey(const K& key) const { return Find(key) >= 0; }
    bool ContainsValue(const V& value) const {
        detail::DefaultEqual<V> eq;
        for (int i = _table.NextLive(0); i < _table.End(); i = _table.NextLive(i + 1))
            if (eq(_table.At(i).Value(), value)) return true;
        return false;
    }
    bool TryGetValue(const K& key, V& value) const {
        int index = Find(key);
        if (index < 0) return false;
        value = _table.At(index).Value();
        return true;
    }
    V GetValueOrDefault(const K& key, V defaultValue = V()) const {
        int index = Find(key);
        return index < 0 ? std::move(defaultValue) : _table.At(index).Value();
    }

    bool Remove(const K& key) {
        CheckKey(key);
        return _table.Remove(key, [](Pair&) {});
    }
    // Remove(key, out value): the value is moved out of the entry.
    bool Remove(const K& key, V& value) {
        CheckKey(key);
        return _table.Remove(key, [&](Pair& p) { value = std::move(p.Value()); });
    }
    void Clear() { _table.Clear(); }
    int EnsureCapacity(int capacity) { return _table.EnsureCapacity(capacity); }

    KeyCollection Keys() const { return KeyCollection(&_table); }
    ValueCollection Values() { return ValueCollection(&_table); }
    ConstValueCollection Values() const { return ConstValueCollection(&_table); }

    iterator begin() { return iterator(&_table, _table.NextLive(0)); }
    iterator end() { return iterator(&_table, _table.End()); }
    const_iterator begin() const { return const_iterator(&_table, _table.NextLive(0)); }
    const_iterator end() const { return const_iterator(&_table, _table.End()); }
    Enumerator GetEnumerator() { return Enumerator(&_table); }

private:
    static void CheckKey(const K& key) {
        if (detail::IsNull(key)) throw ArgumentNullException("key");
    }
    int Find(const K& key) const {
        CheckKey(key);
        return _table.FindIndex(key);
    }
    int IndexOrThrow(const K& key) const {
        int index = Find(key);
        if (index < 0)
            throw KeyNotFoundException("The given key '" + detail::KeyText(key) + "' was not present in the dictionary.");
        return index;
    }

    Table _table;
};

} // namespace System::Collections::Generic

template <class K, class V>
struct std::tuple_size<System::Collections::Generic::KeyValuePair<K, V>> : std::integral_constant<std::size_t, 2> {};
template <class K, class V>
struct std::tuple_element<0, System::Collections::Generic::KeyValuePair<K, V>> {
    using type = const K;
};
template <class K, class V>
struct std::tuple_element<1, System::Collections::Generic::KeyValuePair<K, V>> {
    using type = V;
};
