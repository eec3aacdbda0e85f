#pragma once
// Small helpers over lists, called as extensions of the list they take first. They work on
// std::vector and on the runtime's System::Collections::Generic::List alike.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "runtime/Exception.h"

namespace ModuleRuntime::Extensions::ListEx {

namespace Detail {

template <class L>
concept DotNetList = requires(const L& list) {
    { list.Count() } -> std::convertible_to<int>;
};

template <class L>
int CountOf(const L& list) {
    if constexpr (DotNetList<L>) return list.Count();
    else return static_cast<int>(list.size());
}

template <class T>
struct IsNullable : std::is_pointer<T> {};
template <class T>
struct IsNullable<std::shared_ptr<T>> : std::true_type {};

} // namespace Detail

// Appends `value` unless the list already holds an equal element.
template <class L, class V>
void AddUnique(L& list, V&& value) {
    if constexpr (Detail::DotNetList<L>) {
        if (!list.Contains(value)) list.Add(std::forward<V>(value));
    } else {
        if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::forward<V>(value));
    }
}

// The first index whose stored element equals `element` (the stored element is asked), or
// -1. The count is read again before each comparison. A null stored element met before the
// match raises NullReferenceException, as asking it would.
template <class L, class V>
int IndexOf(const L& list, const V& element) {
    for (int i = 0; i < Detail::CountOf(list); ++i) {
        const auto& stored = [&]() -> decltype(auto) {
            if constexpr (Detail::DotNetList<L>) return list[i];
            else return list[static_cast<std::size_t>(i)];
        }();
        if constexpr (Detail::IsNullable<std::remove_cvref_t<decltype(stored)>>::value) {
            if (stored == nullptr) throw System::NullReferenceException();
        }
        if (stored == element) return i;
    }
    return -1;
}

} // namespace ModuleRuntime::Extensions::ListEx
