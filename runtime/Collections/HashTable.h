#pragma once
// The hash table under Dictionary and HashSet, laid out as .NET's: an entries array filled in
// insertion order, bucket chains through it, and a LIFO free list of removed entries, so that
// enumeration (entries in index order) gives .NET's order after any mix of adds and removes.
//
// An entry removed while an enumeration is running keeps its object until the last
// enumerator is gone, so that the element an enumeration stands on (and a reference to it in
// the loop body) stays valid across a Remove, which .NET allows during enumeration.

#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "runtime/Collections/Detail.h"

namespace System::Collections::Generic::detail {

template <class E, class K, class KeyOf, class Hash, class Eq>
class HashTable {
public:
    static constexpr int StartOfFreeList = -3;

    struct Slot {
        std::size_t hash;
        int next;          // >= -1: live, next in the bucket chain; < -1: free, encodes the next free
        bool constructed;  // holds an E: live, or removed while enumerated
        alignas(E) unsigned char storage[sizeof(E)];

        E& Value() noexcept { return *std::launder(reinterpret_cast<E*>(storage)); }
        const E& Value() const noexcept { return *std::launder(reinterpret_cast<const E*>(storage)); }
    };

    HashTable() = default;
    HashTable(const Hash& hash, const Eq& eq) : _hash(hash), _eq(eq) {}
    HashTable(const HashTable& other) : _hash(other._hash), _eq(other._eq) { CopyFrom(other); }
    HashTable(HashTable&& other) noexcept : _hash(other._hash), _eq(other._eq) { Steal(other); }
    HashTable& operator=(const HashTable& other) {
        if (this != &other) {
            HashTable copy(other);
            DestroyAll();
            _hash = copy._hash;
            _eq = copy._eq;
            Steal(copy);
            ++_version;
        }
        return *this;
    }
    HashTable& operator=(HashTable&& other) noexcept {
        if (this != &other) {
            DestroyAll();
            _hash = other._hash;
            _eq = other._eq;
            Steal(other);
            ++_version;
        }
        return *this;
    }
    ~HashTable() { DestroyAll(); }

    int Count() const noexcept { return _count - _freeCount; }
    int Capacity() const noexcept { return _capacity; }
    Version GetVersion() const noexcept { return _version; }
    int End() const noexcept { return _count; }
    bool IsLive(int i) const noexcept { return _slots[i].next >= -1; }
    E& At(int i) noexcept { return _slots[i].Value(); }
    const E& At(int i) const noexcept { return _slots[i].Value(); }
    const Hash& Hasher() const noexcept { return _hash; }
    const Eq& Equality() const noexcept { return _eq; }

    // The first live index at or after i, or End().
    int NextLive(int i) const noexcept {
        while (i < _count && _slots[i].next < -1) ++i;
        return i;
    }

    int FindIndex(const K& key) const {
        if (!_buckets) return -1;
        std::size_t h = _hash(key);
        for (int i = _buckets[Bucket(h)] - 1; i >= 0; i = _slots[i].next) {
            const Slot& s = _slots[i];
            if (s.hash == h && _eq(KeyOf{}(s.Value()), key)) return i;
        }
        return -1;
    }

    // Answers (index, true) after building a new entry with make(void* where), or the index of
    // the entry already there and false.
    template <class Make>
    std::pair<int, bool> TryEmplace(const K& key, Make&& make) {
        if (!_buckets) Initialize(0);
        std::size_t h = _hash(key);
        for (int i = _buckets[Bucket(h)] - 1; i >= 0; i = _slots[i].next) {
            const Slot& s = _slots[i];
            if (s.hash == h && _eq(KeyOf{}(s.Value()), key)) return {i, false};
        }
        int index;
        bool fromFreeList = _freeCount > 0;
        if (fromFreeList) {
            index = _freeList;
            _freeList = StartOfFreeList - _slots[index].next;
            --_freeCount;
        } else {
            if (_count == _capacity) Resize(ExpandPrime(_count));
            index = _count;
            ++_count;
        }
        Slot& s = _slots[index];
        if (s.constructed) {  // removed during an enumeration; its time is up now
            s.Value().~E();
            s.constructed = false;
            --_zombies;
        }
        try {
            make(static_cast<void*>(s.storage));
        } catch (...) {
            if (fromFreeList) {
                s.next = StartOfFreeList - _freeList;
                _freeList = index;
                ++_freeCount;
            } else {
                --_count;
            }
            throw;
        }
        s.constructed = true;
        s.hash = h;
        int& bucket = _buckets[Bucket(h)];
        s.next = bucket - 1;
        bucket = index + 1;
        ++_version;
        return {index, true};
    }

    // Removes the entry of key; take(E&) runs first (to move a value out). `key` may be the
    // entry's own key: it is not read once the entry is released. Not a counted change.
    template <class Take>
    bool Remove(const K& key, Take&& take) {
        if (!_buckets) return false;
        std::size_t h = _hash(key);
        int& bucket = _buckets[Bucket(h)];
        int last = -1;
        for (int i = bucket - 1; i >= 0;) {
            Slot& s = _slots[i];
            if (s.hash == h && _eq(KeyOf{}(s.Value()), key)) {
                take(s.Value());
                if (last < 0)
                    bucket = s.next + 1;
                else
                    _slots[last].next = s.next;
                s.next = StartOfFreeList - _freeList;
                _freeList = i;
                ++_freeCount;
                Release(s);
                return true;
            }
            last = i;
            i = s.next;
        }
        return false;
    }

    void Clear() {
        if (_count == 0) return;
        for (int i = 0; i < _count; ++i)
            if (_slots[i].next >= -1) Release(_slots[i]);
        std::memset(_buckets.get(), 0, sizeof(int) * static_cast<std::size_t>(_bucketCount));
        _count = 0;
        _freeList = -1;
        _freeCount = 0;
        ++_version;
    }

    int EnsureCapacity(int capacity) {
        if (capacity < 0) ThrowNeedNonNegative("capacity");
        if (_capacity >= capacity) return _capacity;
        ++_version;
        if (!_buckets) {
            Initialize(capacity);
            return _capacity;
        }
        Resize(GetPrime(capacity));
        return _capacity;
    }

    // Enumerators register, so that removed entries outlive them (see the top of the file).
    void Attach() const noexcept { ++_enumerators; }
    void Detach() const noexcept {
        if (--_enumerators == 0 && _zombies > 0) Sweep();
    }

private:
    int Bucket(std::size_t h) const noexcept {
        return static_cast<int>((static_cast<std::uint64_t>(h) * 0x9E3779B97F4A7C15ull) >> _shift);
    }

    void Initialize(int capacity) {
        int size = GetPrime(capacity);
        _slots = std::make_unique_for_overwrite<Slot[]>(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) _slots[i].constructed = false;
        _capacity = size;
        _freeList = -1;
        RebuildBuckets();
    }

    void RebuildBuckets() {
        unsigned bits = std::bit_width(static_cast<unsigned>(_capacity - 1));
        if (bits == 0) bits = 1;
        _bucketCount = 1 << bits;
        _shift = 64 - static_cast<int>(bits);
        _buckets = std::make_unique<int[]>(static_cast<std::size_t>(_bucketCount));
        for (int i = 0; i < _count; ++i) {
            Slot& s = _slots[i];
            if (s.next >= -1) {
                int& bucket = _buckets[Bucket(s.hash)];
                s.next = bucket - 1;
                bucket = i + 1;
            }
        }
    }

    void Resize(int newSize) {
        auto fresh = std::make_unique_for_overwrite<Slot[]>(static_cast<std::size_t>(newSize));
        for (int i = 0; i < newSize; ++i) fresh[i].constructed = false;
        int i = 0;
        try {
            for (; i < _count; ++i) {
                Slot& from = _slots[i];
                Slot& to = fresh[i];
                to.hash = from.hash;
                to.next = from.next;
                if (from.next >= -1) {
                    ::new (static_cast<void*>(to.storage)) E(std::move_if_noexcept(from.Value()));
                    to.constructed = true;
                }
            }
        } catch (...) {
            for (int j = 0; j < i; ++j)
                if (fresh[j].constructed) fresh[j].Value().~E();
            throw;
        }
        for (int j = 0; j < _capacity; ++j)
            if (_slots[j].constructed) _slots[j].Value().~E();
        _zombies = 0;
        _slots = std::move(fresh);
        _capacity = newSize;
        RebuildBuckets();
    }

    void Release(Slot& s) noexcept {
        if (_enumerators > 0) {
            ++_zombies;
        } else {
            s.Value().~E();
            s.constructed = false;
        }
    }

    void Sweep() const noexcept {
        auto* self = const_cast<HashTable*>(this);
        for (int i = 0; i < _capacity; ++i) {
            Slot& s = self->_slots[i];
            if (s.constructed && !(i < _count && s.next >= -1)) {
                s.Value().~E();
                s.constructed = false;
            }
        }
        _zombies = 0;
    }

    void DestroyAll() noexcept {
        if (!std::is_trivially_destructible_v<E>)
            for (int i = 0; i < _capacity; ++i)
                if (_slots[i].constructed) _slots[i].Value().~E();
        _slots.reset();
        _buckets.reset();
        _capacity = _count = _freeCount = _bucketCount = 0;
        _freeList = -1;
        _zombies = 0;
    }

    // A copy is compact, in enumeration order, as .NET's copy of a dictionary.
    void CopyFrom(const HashTable& other) {
        if (other.Count() == 0) return;
        Initialize(other.Count());
        for (int i = 0; i < other._count; ++i) {
            const Slot& from = other._slots[i];
            if (from.next < -1) continue;
            Slot& to = _slots[_count];
            ::new (static_cast<void*>(to.storage)) E(from.Value());
            to.constructed = true;
            to.hash = from.hash;
            int& bucket = _buckets[Bucket(from.hash)];
            to.next = bucket - 1;
            bucket = _count + 1;
            ++_count;
        }
    }

    void Steal(HashTable& other) noexcept {
        _slots = std::move(other._slots);
        _buckets = std::move(other._buckets);
        _capacity = std::exchange(other._capacity, 0);
        _bucketCount = std::exchange(other._bucketCount, 0);
        _shift = other._shift;
        _count = std::exchange(other._count, 0);
        _freeList = std::exchange(other._freeList, -1);
        _freeCount = std::exchange(other._freeCount, 0);
        _zombies = std::exchange(other._zombies, 0);
        ++other._version;
        if (_zombies > 0 && _enumerators == 0) Sweep();
    }

    std::unique_ptr<Slot[]> _slots;
    std::unique_ptr<int[]> _buckets;  // index + 1 of the chain's first entry; 0 for none
    int _capacity = 0;
    int _bucketCount = 0;
    int _shift = 63;
    int _count = 0;  // entries used so far, free ones included
    int _freeList = -1;
    int _freeCount = 0;
    Version _version = 0;
    mutable int _enumerators = 0;
    mutable int _zombies = 0;
    [[no_unique_address]] Hash _hash{};
    [[no_unique_address]] Eq _eq{};
};

// Walks a table's live entries, checking the version at each step; Project picks what an
// element is (the entry, its key, its value).
template <class Table, class Project, bool Const>
class TableIterator {
    using Owner = std::conditional_t<Const, const Table, Table>;

public:
    using iterator_category = std::forward_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;
    using reference = decltype(Project{}(std::declval<Owner&>().At(0)));
    using value_type = std::remove_cvref_t<reference>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;

    TableIterator() = default;
    TableIterator(Owner* table, int index) : _table(table), _index(index), _version(table->GetVersion()) {
        _table->Attach();
    }
    TableIterator(const TableIterator& o) : _table(o._table), _index(o._index), _version(o._version) {
        if (_table) _table->Attach();
    }
    TableIterator& operator=(const TableIterator& o) {
        if (this != &o) {
            if (o._table) o._table->Attach();
            if (_table) _table->Detach();
            _table = o._table;
            _index = o._index;
            _version = o._version;
        }
        return *this;
    }
    ~TableIterator() {
        if (_table) _table->Detach();
    }

    reference operator*() const {
        if (_version != _table->GetVersion()) ThrowVersionChanged();
        return Project{}(_table->At(_index));
    }
    TableIterator& operator++() {
        if (_version != _table->GetVersion()) ThrowVersionChanged();
        _index = _table->NextLive(_index + 1);
        return *this;
    }
    TableIterator operator++(int) {
        TableIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const TableIterator& o) const noexcept { return _index == o._index; }

private:
    Owner* _table = nullptr;
    int _index = 0;
    Version _version = 0;
};

// The C#-style enumerator over a table, as .NET's struct enumerators: Current() is the live
// element while the table is unchanged, the copy MoveNext() took of it once the table
// changed, and the default value before the first step and after the last.
template <class Table, class Project, bool Const>
class TableEnumerator {
    using Owner = std::conditional_t<Const, const Table, Table>;

public:
    using reference = decltype(Project{}(std::declval<Owner&>().At(0)));

private:
    using Element = std::remove_cvref_t<reference>;
    static constexpr bool Copies = EnumeratorCopies<Element>;
    struct None {};
    using Held = std::conditional_t<Copies, Element, None>;

public:
    explicit TableEnumerator(Owner* table) : _table(table), _version(table->GetVersion()) { _table->Attach(); }
    TableEnumerator(const TableEnumerator& o)
        : _table(o._table), _version(o._version), _index(o._index), _current(o._current), _held(o._held) {
        _table->Attach();
    }
    TableEnumerator& operator=(const TableEnumerator&) = delete;
    ~TableEnumerator() { _table->Detach(); }

    bool MoveNext() {
        if (_version != _table->GetVersion()) ThrowVersionChanged();
        _index = _table->NextLive(_index);
        if (_index < _table->End()) {
            _current = _index++;
            if constexpr (Copies) _held = Project{}(_table->At(_current));
            return true;
        }
        _index = _table->End() + 1;
        _current = -2;
        if constexpr (Copies) _held = Element{};
        return false;
    }
    reference Current() const {
        if constexpr (Copies) {
            if (_current < 0 || _version != _table->GetVersion()) return _held;
        } else {
            if (_current == -1) ThrowEnumNotStarted();
            if (_current == -2) ThrowEnumEnded();
            if (_version != _table->GetVersion()) ThrowVersionChanged();
        }
        return Project{}(_table->At(_current));
    }
    void Reset() {
        if (_version != _table->GetVersion()) ThrowVersionChanged();
        _index = 0;
        _current = -1;
        if constexpr (Copies) _held = Element{};
    }
    void Dispose() noexcept {}

private:
    Owner* _table;
    Version _version;
    int _index = 0;
    int _current = -1;  // -1 before the first step, -2 after the last
    mutable Held _held{};
};

struct ProjectSelf {
    template <class E>
    E& operator()(E& e) const noexcept {
        return e;
    }
};

struct IdentityKey {
    template <class E>
    const E& operator()(const E& e) const noexcept {
        return e;
    }
};

} // namespace System::Collections::Generic::detail
