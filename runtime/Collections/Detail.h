#pragma once
// Pieces shared by the containers: .NET's default equality and ordering, the null-key test,
// the fixed error texts, the hash-table size table and a sort that a bad comparer cannot break.

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "runtime/Exception.h"
#include "runtime/Format.h"

namespace System::Collections::Generic::detail {

// C#'s int version counter wraps silently; unsigned arithmetic gives the same without UB.
using Version = std::uint32_t;

// Whether a C#-style enumerator keeps a copy of its element, so that Current() can give the
// element it was on after a change, and the default value off the elements, as .NET does.
template <class T>
inline constexpr bool EnumeratorCopies = std::is_copy_assignable_v<T> && std::is_default_constructible_v<T>;

[[noreturn]] inline void ThrowVersionChanged() {
    throw InvalidOperationException("Collection was modified; enumeration operation may not execute.");
}
[[noreturn]] inline void ThrowEnumNotStarted() {
    throw InvalidOperationException("Enumeration has not started. Call MoveNext.");
}
[[noreturn]] inline void ThrowEnumEnded() { throw InvalidOperationException("Enumeration already finished."); }
[[noreturn]] inline void ThrowIndexOutOfRange(const char* param = "index") {
    throw ArgumentOutOfRangeException(
        param, "Index was out of range. Must be non-negative and less than the size of the collection.");
}
[[noreturn]] inline void ThrowNeedNonNegative(const char* param) {
    throw ArgumentOutOfRangeException(param, "Non-negative number required.");
}
[[noreturn]] inline void ThrowInvalidOffLen() {
    throw ArgumentException("Offset and length were out of bounds for the array or count is greater than "
                            "the number of elements from index to the end of the source collection.");
}

// --- equality and hashing as EqualityComparer<T>.Default: NaN equals NaN, 0.0 equals -0.0 ---

template <class T>
struct DefaultEqual {
    bool operator()(const T& a, const T& b) const {
        if constexpr (std::is_floating_point_v<T>)
            return a == b || (std::isnan(a) && std::isnan(b));
        else
            return a == b;
    }
};

template <class T, class = void>
struct DefaultHash : std::hash<T> {};

template <class T>
struct DefaultHash<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    std::size_t operator()(T v) const noexcept {
        if (std::isnan(v)) return 0x7ff8u;  // every NaN in one bucket, as they compare equal
        if (v == 0) return 0;               // 0.0 and -0.0
        return std::hash<T>{}(v);
    }
};

inline std::size_t CombineHash(std::size_t seed, std::size_t h) noexcept {
    return seed ^ (h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Value tuples are common dictionary keys in C#; std::hash has no form for them.
template <class A, class B>
struct DefaultHash<std::pair<A, B>> {
    std::size_t operator()(const std::pair<A, B>& p) const {
        return CombineHash(DefaultHash<A>{}(p.first), DefaultHash<B>{}(p.second));
    }
};
template <class... Ts>
struct DefaultHash<std::tuple<Ts...>> {
    std::size_t operator()(const std::tuple<Ts...>& t) const {
        std::size_t seed = 0;
        std::apply([&](const auto&... e) { ((seed = CombineHash(seed, DefaultHash<std::decay_t<decltype(e)>>{}(e))), ...); }, t);
        return seed;
    }
};

// --- the keys C# calls null ---

template <class T> struct IsNullable : std::false_type {};
template <class T> struct IsNullable<T*> : std::true_type {};
template <class T> struct IsNullable<std::shared_ptr<T>> : std::true_type {};
template <class T, class D> struct IsNullable<std::unique_ptr<T, D>> : std::true_type {};
template <class T> struct IsNullable<std::optional<T>> : std::true_type {};
template <> struct IsNullable<std::nullptr_t> : std::true_type {};

template <class T>
bool IsNull(const T& v) {
    if constexpr (IsNullable<T>::value) {
        if constexpr (std::is_same_v<T, std::nullptr_t>)
            return true;
        else
            return !static_cast<bool>(v);
    } else {
        (void)v;
        return false;
    }
}

// --- default ordering as Comparer<T>.Default: NaN sorts first and equals itself ---

template <class T>
int DefaultCompare(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
        if (a < b) return -1;
        if (a > b) return 1;
        if (a == b) return 0;
        if (std::isnan(a)) return std::isnan(b) ? 0 : -1;
        return 1;
    } else {
        if (a < b) return -1;
        if (b < a) return 1;
        return 0;
    }
}

// A C#-style comparison answers an int; a C++ "less" answering bool would silently never sort.
template <class Cmp, class T>
concept Comparison = std::invocable<Cmp&, const T&, const T&> &&
                     !std::same_as<std::remove_cvref_t<std::invoke_result_t<Cmp&, const T&, const T&>>, bool> &&
                     std::convertible_to<std::invoke_result_t<Cmp&, const T&, const T&>, int>;

template <class P, class T>
concept Predicate = std::invocable<P&, const T&> && std::convertible_to<std::invoke_result_t<P&, const T&>, bool>;

// --- the text of a key in the dictionary's messages ---

template <class T>
concept HasToString = requires(const T& v) { { v.ToString() } -> std::convertible_to<std::string>; };

template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type { using element = T; };

// The kinds System::ToString prints as C# does (numbers, enum names, objects, ...).
template <class T>
constexpr bool FormatsAsCSharp() {
    using V = std::remove_cv_t<T>;
    if constexpr (::System::detail::HasFormatter<V> || std::is_arithmetic_v<V> || std::is_enum_v<V> ||
                  std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view> || std::is_base_of_v<Object, V>)
        return true;
    else if constexpr (std::is_pointer_v<V>)
        return std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<V>>> ||
               std::is_same_v<std::remove_cv_t<std::remove_pointer_t<V>>, char>;
    else if constexpr (IsSharedPtr<V>::value)
        return std::is_base_of_v<Object, std::remove_cv_t<typename IsSharedPtr<V>::element>>;
    else if constexpr (requires { typename V::value_type; requires std::is_same_v<V, std::optional<typename V::value_type>>; })
        return FormatsAsCSharp<typename V::value_type>();
    else
        return false;
}

template <class T>
std::string KeyText(const T& key) {
    if constexpr (FormatsAsCSharp<T>())
        return ::System::ToString(key);
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return std::string(std::string_view(key));
    else if constexpr (HasToString<T>)
        return key.ToString();
    else if constexpr (IsNullable<T>::value && requires { *key; }) {
        if (!key) return std::string();
        return KeyText(*key);
    } else if constexpr (requires { key.first; key.second; })
        return "(" + KeyText(key.first) + ", " + KeyText(key.second) + ")";  // as C#'s value tuple
    else
        return typeid(T).name();
}

// --- hash-table sizes: the same prime steps as .NET, so EnsureCapacity answers alike ---

inline bool IsPrime(int candidate) {
    if ((candidate & 1) == 0) return candidate == 2;
    for (int divisor = 3; static_cast<long long>(divisor) * divisor <= candidate; divisor += 2)
        if (candidate % divisor == 0) return false;
    return true;
}

inline int GetPrime(int min) {
    static constexpr int primes[] = {
        3, 7, 11, 17, 23, 29, 37, 47, 59, 71, 89, 107, 131, 163, 197, 239, 293, 353, 431, 521, 631, 761, 919,
        1103, 1327, 1597, 1931, 2333, 2801, 3371, 4049, 4861, 5839, 7013, 8419, 10103, 12143, 14591, 17519,
        21023, 25229, 30293, 36353, 43627, 52361, 62851, 75431, 90523, 108631, 130363, 156437, 187751, 225307,
        270371, 324449, 389357, 467237, 560689, 672827, 807403, 968897, 1162687, 1395263, 1674319, 2009191,
        2411033, 2893249, 3471899, 4166287, 4999559, 5999471, 7199369};
    for (int p : primes)
        if (p >= min) return p;
    for (int i = min | 1; i < 0x7fffffff; i += 2)
        if (IsPrime(i) && (i - 1) % 101 != 0) return i;
    return min;
}

inline int ExpandPrime(int oldSize) {
    constexpr int maxPrimeArrayLength = 0x7FFFFFC3;
    long long newSize = 2LL * oldSize;
    if (newSize > maxPrimeArrayLength && maxPrimeArrayLength > oldSize) return maxPrimeArrayLength;
    return GetPrime(static_cast<int>(newSize));
}

// --- sorting ---
//
// .NET's introsort (median of three, insertion sort below 17 elements, heapsort past the depth
// limit), so equal elements end where .NET puts them. Every scan is bounded by the range,
// not by the comparer, so a comparer that is not a strict weak order gives some order of
// the same elements and never reads outside the range. Unstable, like .NET.

template <class It, class Cmp>
class IntroSorter {
public:
    IntroSorter(It base, Cmp& cmp) : _a(base), _cmp(cmp) {}

    void Sort(int lo, int n) {
        if (n < 2) return;
        int log2 = 0;
        for (unsigned v = static_cast<unsigned>(n); v > 1; v >>= 1) ++log2;
        Intro(lo, n, 2 * (log2 + 1));
    }

private:
    using Value = std::remove_cvref_t<decltype(*std::declval<It>())>;

    bool Less(const Value& x, const Value& y) { return _cmp(x, y) < 0; }
    void Swap(int i, int j) {
        using std::swap;
        swap(_a[i], _a[j]);
    }
    void SwapIfGreater(int i, int j) {
        if (_cmp(_a[i], _a[j]) > 0) Swap(i, j);
    }

    void Intro(int lo, int size, int depthLimit) {
        while (size > 1) {
            if (size <= 16) {
                if (size == 2) {
                    SwapIfGreater(lo, lo + 1);
                } else if (size == 3) {
                    SwapIfGreater(lo, lo + 1);
                    SwapIfGreater(lo, lo + 2);
                    SwapIfGreater(lo + 1, lo + 2);
                } else {
                    Insertion(lo, size);
                }
                return;
            }
            if (depthLimit == 0) {
                Heap(lo, size);
                return;
            }
            --depthLimit;
            int p = Partition(lo, size);
            Intro(lo + p + 1, size - (p + 1), depthLimit);
            size = p;
        }
    }

    // Answers the pivot's final offset from lo.
    int Partition(int lo, int size) {
        int hi = size - 1;
        int middle = hi >> 1;
        SwapIfGreater(lo, lo + middle);
        SwapIfGreater(lo, lo + hi);
        SwapIfGreater(lo + middle, lo + hi);
        Swap(lo + middle, lo + hi - 1);
        // The pivot stays at hi - 1 until the end: left never passes it and right stays below.
        const Value& pivot = _a[lo + hi - 1];
        int left = 0, right = hi - 1;
        while (left < right) {
            while (left < hi - 1 && Less(_a[lo + ++left], pivot)) {
            }
            while (right > 0 && Less(pivot, _a[lo + --right])) {
            }
            if (left >= right) break;
            Swap(lo + left, lo + right);
        }
        if (left != hi - 1) Swap(lo + left, lo + hi - 1);
        return left;
    }

    void Insertion(int lo, int size) {
        for (int i = 0; i < size - 1; ++i) {
            Value t = std::move(_a[lo + i + 1]);
            int j = i;
            try {
                while (j >= 0 && Less(t, _a[lo + j])) {
                    _a[lo + j + 1] = std::move(_a[lo + j]);
                    --j;
                }
            } catch (...) {
                _a[lo + j + 1] = std::move(t);  // a throwing comparer must not lose the element
                throw;
            }
            _a[lo + j + 1] = std::move(t);
        }
    }

    void Heap(int lo, int n) {
        for (int i = n >> 1; i >= 1; --i) DownHeap(lo, i, n);
        for (int i = n; i > 1; --i) {
            Swap(lo, lo + i - 1);
            DownHeap(lo, 1, i - 1);
        }
    }

    void DownHeap(int lo, int i, int n) {
        Value d = std::move(_a[lo + i - 1]);
        try {
            while (i <= n >> 1) {
                int child = 2 * i;
                if (child < n && Less(_a[lo + child - 1], _a[lo + child])) ++child;
                if (!Less(d, _a[lo + child - 1])) break;
                _a[lo + i - 1] = std::move(_a[lo + child - 1]);
                i = child;
            }
        } catch (...) {
            _a[lo + i - 1] = std::move(d);
            throw;
        }
        _a[lo + i - 1] = std::move(d);
    }

    It _a;
    Cmp& _cmp;
};

// As Array.Sort: a comparer that throws surfaces as InvalidOperationException with it inside.
template <class It, class Cmp>
void IntroSort(It base, int lo, int count, Cmp& cmp) {
    try {
        IntroSorter<It, Cmp>(base, cmp).Sort(lo, count);
    } catch (...) {
        throw InvalidOperationException("Failed to compare two elements in the array.", std::current_exception());
    }
}

// The checked iterator and C#-style enumerator of a container whose elements are reached by
// position in enumeration order. The container grants them access to `_version` and
// `ItemAt(int)` and offers `Count()`.
template <class C, class T>
class PositionIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = const T&;
    using pointer = void;

    PositionIterator() = default;
    PositionIterator(const C* owner, int position) : _owner(owner), _position(position), _version(owner->_version) {}
    const T& operator*() const {
        Check();
        return _owner->ItemAt(_position);
    }
    PositionIterator& operator++() {
        Check();
        ++_position;
        return *this;
    }
    PositionIterator operator++(int) {
        PositionIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const PositionIterator& o) const noexcept { return _position == o._position; }

private:
    void Check() const {
        if (_version != _owner->_version) ThrowVersionChanged();
    }
    const C* _owner = nullptr;
    int _position = 0;
    Version _version = 0;
};

template <class C, class T>
class PositionEnumerator {
public:
    explicit PositionEnumerator(const C* owner) : _owner(owner), _version(owner->_version) {}
    bool MoveNext() {
        if (_version != _owner->_version) ThrowVersionChanged();
        if (_done < _owner->Count()) {
            ++_done;
            return true;
        }
        _done = _owner->Count() + 1;
        return false;
    }
    const T& Current() const {
        if (_done == 0) ThrowEnumNotStarted();
        if (_version != _owner->_version) ThrowVersionChanged();
        if (_done > _owner->Count()) ThrowEnumEnded();
        return _owner->ItemAt(_done - 1);
    }
    void Reset() {
        if (_version != _owner->_version) ThrowVersionChanged();
        _done = 0;
    }
    void Dispose() noexcept {}

private:
    const C* _owner;
    Version _version;
    int _done = 0;  // elements stepped over, the current one included
};

} // namespace System::Collections::Generic::detail
