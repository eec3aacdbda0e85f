#pragma once
// Helpers over arrays (std::vector, std::array, std::span), called as extensions of the
// array they take first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "extensions/ListEx.h"
#include "runtime/Collections/Detail.h"
#include "runtime/Collections/HashSet.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::Extensions::ArrayEx {

namespace Detail {

template <class A>
using ElementOf = std::remove_cvref_t<decltype(std::declval<A&>()[0])>;

// C# reads arrays with a bounds check: an index outside raises, never reads past.
template <class A>
const ElementOf<A>& CheckedAt(const A& array, std::int64_t index) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= std::size(array)) throw System::IndexOutOfRangeException();
    return array[static_cast<std::size_t>(index)];
}

template <class A, class Cmp>
void CheckComparer(const Cmp& comparer) {
    static_assert(System::Collections::Generic::detail::Comparison<Cmp, ElementOf<A>>,
                  "the comparer answers an int (<0, 0, >0), not a bool");
    if constexpr (requires { comparer == nullptr; }) {
        if (comparer == nullptr) throw System::NullReferenceException();
    }
}

} // namespace Detail

// In place, with the engine's shared generator: each position i in turn exchanged with a
// position drawn over the whole array (exactly length draws; biased, kept for replays).
template <class A>
void Shuffle(A& array) {
    ListEx::Detail::ShuffleWithSharedGenerator(array);
}

// A new array: array[0, insertIndex), all of inserts, then the rest of array. insertIndex
// equal to the length appends. With nothing to insert, `array` comes back as it is (moved
// in, no copy).
template <class T>
std::vector<T> InsertMany(std::vector<T> array, std::type_identity_t<std::span<const T>> inserts, int insertIndex = 0) {
    if (insertIndex < 0 || static_cast<std::size_t>(insertIndex) > array.size())
        throw System::ArgumentException("Invalid array or insertIndex.");
    if (inserts.empty()) return array;
    std::vector<T> result;
    result.reserve(array.size() + inserts.size());
    auto at = array.begin() + insertIndex;
    result.insert(result.end(), std::make_move_iterator(array.begin()), std::make_move_iterator(at));
    result.insert(result.end(), inserts.begin(), inserts.end());
    result.insert(result.end(), std::make_move_iterator(at), std::make_move_iterator(array.end()));
    return result;
}
template <class T>
std::vector<T> InsertMany(std::vector<T> array, const std::vector<T>& inserts, int insertIndex = 0) {
    return InsertMany(std::move(array), std::span<const T>(inserts), insertIndex);
}

// A new array of the distinct values, in the order of their first appearance.
template <class A>
std::vector<Detail::ElementOf<A>> RemoveDuplicate(const A& array) {
    using T = Detail::ElementOf<A>;
    System::Collections::Generic::HashSet<T> seen;
    std::vector<T> result;
    for (const auto& element : array)
        if (seen.Add(element)) result.push_back(element);
    return result;
}

// The first index in [low, high) of an array sorted by `comparer` whose element does not
// order before `value`, or high when there is none. The range is not checked against the
// array, but every read is: an index outside raises IndexOutOfRangeException.
template <class A, class Cmp>
int LowerBound(const A& array, int low, int high, const Detail::ElementOf<A>& value, Cmp comparer) {
    Detail::CheckComparer<A>(comparer);
    std::int64_t lo = low;
    std::int64_t count = static_cast<std::int64_t>(high) - low;
    while (count > 0) {
        std::int64_t half = count / 2;
        std::int64_t mid = lo + half;
        if (comparer(Detail::CheckedAt(array, mid), value) < 0) {
            lo = mid + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return static_cast<int>(lo);
}
template <class A, class Cmp>
int LowerBound(const A& array, const Detail::ElementOf<A>& value, Cmp comparer) {
    return LowerBound(array, 0, static_cast<int>(std::size(array)), value, std::move(comparer));
}

// The first index in [low, high) whose element orders after `value`, or high.
template <class A, class Cmp>
int UpperBound(const A& array, int low, int high, const Detail::ElementOf<A>& value, Cmp comparer) {
    Detail::CheckComparer<A>(comparer);
    std::int64_t lo = low;
    std::int64_t count = static_cast<std::int64_t>(high) - low;
    while (count > 0) {
        std::int64_t half = count / 2;
        std::int64_t mid = lo + half;
        if (comparer(value, Detail::CheckedAt(array, mid)) >= 0) {
            lo = mid + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return static_cast<int>(lo);
}
template <class A, class Cmp>
int UpperBound(const A& array, const Detail::ElementOf<A>& value, Cmp comparer) {
    return UpperBound(array, 0, static_cast<int>(std::size(array)), value, std::move(comparer));
}

// Exchanges the first element equal to `value` with the element at `index`. False for a
// null or empty array, an index outside it, or a value it does not hold. For an int array
// a call with two ints is the index form below, as in C#.
template <class A>
    requires(!std::is_same_v<Detail::ElementOf<A>, int>)
bool SwapAtSpecifiedIndex(A& array, const Detail::ElementOf<A>& value, int index) {
    const auto length = std::size(array);
    if (index < 0 || length == 0 || static_cast<std::size_t>(index) >= length) return false;
    int found = ListEx::IndexOf(array, value);
    if (found < 0) return false;
    if (found == index) return true;
    ListEx::Detail::Exchange(array, found, index);
    return true;
}
template <class A>
    requires(!std::is_same_v<Detail::ElementOf<A>, int>)
bool SwapAtSpecifiedIndex(A* array, const Detail::ElementOf<A>& value, int index) {
    return array != nullptr && SwapAtSpecifiedIndex(*array, value, index);
}

// Exchanges two elements; false for a null array or an index outside it, true without a
// change for equal indexes.
template <class A>
bool SwapAtSpecifiedIndex(A& array, int sourceIndex, int targetIndex) {
    return ListEx::SwapAtSpecifiedIndex(array, sourceIndex, targetIndex);
}
template <class A>
bool SwapAtSpecifiedIndex(A* array, int sourceIndex, int targetIndex) {
    return array != nullptr && ListEx::SwapAtSpecifiedIndex(*array, sourceIndex, targetIndex);
}

} // namespace ModuleRuntime::Extensions::ArrayEx
