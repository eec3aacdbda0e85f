#pragma once
// Collection helpers: value or a new one, sort and return, null-or-empty and null tests.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/Object.h"
#include "extensions/DictionaryEx.h"
#include "extensions/LinqExtensions.h"
#include "runtime/Collections/Dictionary.h"

namespace ModuleRuntime::Extensions::CollectionExtension {

namespace Detail {

template <class C>
int CountOf(const C& collection) {
    if constexpr (requires { collection.Count(); })
        return collection.Count();
    else
        return static_cast<int>(std::size(collection));
}

// C#'s plain null test: an engine handle is null only when it never had an object; a
// destroyed object still referenced is not null here.
template <class T>
bool IsPlainNull(const T& value) {
    if constexpr (requires { value.Identity(); })
        return value.Identity() == nullptr;
    else
        return value == nullptr;
}

} // namespace Detail

// The value under `key`; when there is none, a new value (a new shared object for a
// reference type) is stored and returned. Good until the dictionary next grows.
template <class K, class V, class H, class E>
V& ForceGetValue(System::Collections::Generic::Dictionary<K, V, H, E>& dictionary, const K& key) {
    if (!dictionary.ContainsKey(key)) dictionary.Add(key, DictionaryEx::Detail::NewValue<V>());
    return dictionary[key];
}

// Sorts the list in place by the element type's natural order (unstable, NaN first) and
// answers the same list.
template <class L>
L& SortReturn(L& list) {
    LinqExtensions::Sort(list);
    return list;
}

// True for a null collection or one without elements.
template <class C>
bool IsNullOrEmpty(const C* collection) {
    return collection == nullptr || Detail::CountOf(*collection) == 0;
}
template <class C>
bool IsNullOrEmpty(const std::shared_ptr<C>& collection) {
    return IsNullOrEmpty(collection.get());
}
template <class C>
    requires(!std::is_pointer_v<C>)
bool IsNullOrEmpty(const C& collection) {
    return Detail::CountOf(collection) == 0;
}

// True at the first null element (the plain null test: a destroyed engine object that is
// still referenced does not count).
template <class C>
bool ContainsNull(const C& collection) {
    for (const auto& element : collection)
        if (Detail::IsPlainNull(element)) return true;
    return false;
}

} // namespace ModuleRuntime::Extensions::CollectionExtension
