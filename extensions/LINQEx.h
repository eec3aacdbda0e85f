#pragma once
// Removal by a condition, and removal of every element whose key repeats (lazy).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/Boxing.h"
#include "runtime/Collections/Detail.h"
#include "runtime/Collections/List.h"
#include "runtime/Enumerable.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::Extensions::LINQEx {

// A key selector of the many-key form: an element to an untyped value.
template <class T>
using KeySelector = std::function<std::shared_ptr<System::Object>(const T&)>;

namespace Detail {

namespace G = System::Collections::Generic;

// Removes one element equal to `value`.
template <class C, class V>
void RemoveOne(C& collection, const V& value) {
    if constexpr (requires { collection.Remove(value); }) {
        (void)collection.Remove(value);
    } else {
        G::detail::DefaultEqual<V> eq;
        for (auto it = collection.begin(); it != collection.end(); ++it)
            if (eq(*it, value)) {
                collection.erase(it);
                return;
            }
    }
}

// The key of the many-key form: the selectors' results in order, compared value by value
// (boxes by their values, other objects by identity, two nulls equal).
struct CompositeKey {
    std::vector<std::shared_ptr<System::Object>> values;
};
struct CompositeKeyHash {
    std::size_t operator()(const CompositeKey& key) const {
        std::size_t seed = key.values.size();
        for (const auto& v : key.values) seed = G::detail::CombineHash(seed, System::ObjectHash(v.get()));
        return seed;
    }
};
struct CompositeKeyEqual {
    bool operator()(const CompositeKey& a, const CompositeKey& b) const {
        if (a.values.size() != b.values.size()) return false;
        for (std::size_t i = 0; i < a.values.size(); ++i)
            if (!System::ObjectEquals(a.values[i].get(), b.values[i].get())) return false;
        return true;
    }
};

// A key as C#'s default equality sees it: an untyped key compares boxes by value.
template <class Key>
struct KeyHash : G::detail::DefaultHash<Key> {};
template <>
struct KeyHash<std::shared_ptr<System::Object>> {
    std::size_t operator()(const std::shared_ptr<System::Object>& key) const { return System::ObjectHash(key.get()); }
};
template <class Key>
struct KeyEqual : G::detail::DefaultEqual<Key> {};
template <>
struct KeyEqual<std::shared_ptr<System::Object>> {
    bool operator()(const std::shared_ptr<System::Object>& a, const std::shared_ptr<System::Object>& b) const {
        return System::ObjectEquals(a.get(), b.get());
    }
};

template <class S, class KeyOf, class Key, class Hash, class Equal>
class UniqueByKey final : public G::Enumerable<UniqueByKey<S, KeyOf, Key, Hash, Equal>, typename S::value_type> {
    using T = typename S::value_type;

public:
    UniqueByKey(std::shared_ptr<const S> source, KeyOf keyOf) : _source(std::move(source)), _keyOf(std::move(keyOf)) {}

    class Enumerator {
    public:
        using value_type = T;
        explicit Enumerator(std::shared_ptr<const UniqueByKey> seq) : _seq(std::move(seq)) {}
        bool MoveNext() {
            if (_ended) return false;
            try {
                if (!_loaded) Load();
                while (_next < _items.size()) {
                    std::size_t i = _next++;
                    if (_groupSize[_group[i]] == 1) {
                        _current = _items[i];
                        return true;
                    }
                }
                Release();
                return false;
            } catch (...) {
                Release();
                throw;
            }
        }
        const T& Current() const noexcept { return _current; }
        void Dispose() noexcept { Release(); }
        void Reset() { throw System::NotSupportedException(); }

    private:
        // Reads the whole source and groups it by key at the first step.
        void Load() {
            _loaded = true;
            if (!_seq->_source) throw System::NullReferenceException();
            std::unordered_map<Key, std::size_t, Hash, Equal> groups;
            auto e = _seq->_source->Enumerate();
            try {
                while (e.MoveNext()) {
                    const T& element = e.Current();
                    Key key = _seq->_keyOf(element);
                    auto [it, added] = groups.try_emplace(std::move(key), _groupSize.size());
                    if (added) _groupSize.push_back(0);
                    ++_groupSize[it->second];
                    _group.push_back(it->second);
                    _items.push_back(element);
                }
            } catch (...) {
                e.Dispose();
                throw;
            }
            e.Dispose();
        }
        void Release() noexcept {
            _ended = true;
            _items.clear();
            _group.clear();
            _groupSize.clear();
        }

        std::shared_ptr<const UniqueByKey> _seq;
        std::vector<T> _items;
        std::vector<std::size_t> _group;      // group of each item
        std::vector<std::size_t> _groupSize;  // items per group
        std::size_t _next = 0;
        T _current{};
        bool _loaded = false;
        bool _ended = false;
    };

    Enumerator Enumerate() const { return Enumerator(this->Self()); }

private:
    std::shared_ptr<const S> _source;
    KeyOf _keyOf;
};

template <class F>
void CheckSelector(const F& f) {
    if constexpr (requires { { f == nullptr } -> std::convertible_to<bool>; }) {
        if (f == nullptr) throw System::NullReferenceException();
    }
}

} // namespace Detail

// Calls `condition` on every element first, then removes one element equal to each one it
// chose, in order.
template <class C, class P>
void RemoveAtWhere(C& collection, P condition) {
    using T = std::remove_cvref_t<decltype(*std::begin(collection))>;
    System::Collections::Generic::List<T> chosen;
    for (const auto& element : collection)
        if (std::invoke(condition, element)) chosen.Add(element);
    for (const auto& element : chosen) Detail::RemoveOne(collection, element);
}

// The elements whose key occurs once in `source`, in source order; every element of a
// repeated key is dropped, the first included. Lazy: the first step reads the whole source.
template <class S, class F>
    requires System::Collections::Generic::Sequence<std::remove_const_t<S>> &&
             std::invocable<const F&, const typename S::value_type&>
auto RemoveDuplicates(std::shared_ptr<S> source, F keySelector) {
    using K = std::remove_const_t<S>;
    using T = typename K::value_type;
    using Key = std::decay_t<std::invoke_result_t<const F&, const T&>>;
    auto keyOf = [keySelector = std::move(keySelector)](const T& element) -> Key {
        Detail::CheckSelector(keySelector);
        return std::invoke(keySelector, element);
    };
    using G = Detail::UniqueByKey<K, decltype(keyOf), Key, Detail::KeyHash<Key>, Detail::KeyEqual<Key>>;
    return std::make_shared<G>(std::shared_ptr<const K>(std::move(source)), std::move(keyOf));
}

// The same with a key made of several selectors' results (any value; values are boxed).
template <class S>
    requires System::Collections::Generic::Sequence<std::remove_const_t<S>>
auto RemoveDuplicates(std::shared_ptr<S> source, std::vector<KeySelector<typename S::value_type>> keySelectors) {
    using K = std::remove_const_t<S>;
    using T = typename K::value_type;
    auto keyOf = [keySelectors = std::move(keySelectors)](const T& element) {
        Detail::CompositeKey key;
        key.values.reserve(keySelectors.size());
        for (const auto& selector : keySelectors) {
            if (!selector) throw System::NullReferenceException();
            key.values.push_back(selector(element));
        }
        return key;
    };
    using G = Detail::UniqueByKey<K, decltype(keyOf), Detail::CompositeKey, Detail::CompositeKeyHash,
                                  Detail::CompositeKeyEqual>;
    return std::make_shared<G>(std::shared_ptr<const K>(std::move(source)), std::move(keyOf));
}
template <class S, class F1, class F2, class... Fs>
    requires System::Collections::Generic::Sequence<std::remove_const_t<S>>
auto RemoveDuplicates(std::shared_ptr<S> source, F1 first, F2 second, Fs... more) {
    using T = typename std::remove_const_t<S>::value_type;
    auto untyped = [](auto selector) -> KeySelector<T> {
        return [selector = std::move(selector)](const T& element) {
            Detail::CheckSelector(selector);
            return System::Box(std::invoke(selector, element));
        };
    };
    return RemoveDuplicates(std::move(source),
                            std::vector<KeySelector<T>>{untyped(std::move(first)), untyped(std::move(second)),
                                                        untyped(std::move(more))...});
}

} // namespace ModuleRuntime::Extensions::LINQEx
