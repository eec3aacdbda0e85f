#pragma once
// Dictionary helpers: values by a sequence of keys, value or default, a list per key, and
// removal by a filter. They work on the runtime's Dictionary (its order and its change check).

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/List.h"
#include "runtime/Enumerable.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::Extensions::DictionaryEx {

namespace Detail {

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
    using element = T;
};

// A new value as C#'s parameterless constructor makes one: a shared object for a reference.
template <class V>
V NewValue() {
    if constexpr (IsSharedPtr<V>::value)
        return std::make_shared<typename IsSharedPtr<V>::element>();
    else
        return V{};
}

template <class D>
std::shared_ptr<D> Hold(D& dictionary) {
    return std::shared_ptr<D>(std::shared_ptr<void>(), &dictionary);
}
template <class D>
std::shared_ptr<D> Hold(std::shared_ptr<D> dictionary) {
    return dictionary;
}

template <class S, class D>
class DictValues final
    : public System::Collections::Generic::Enumerable<DictValues<S, D>, std::remove_cvref_t<decltype(std::declval<const D&>()[std::declval<const typename S::value_type&>()])>> {
    using V = std::remove_cvref_t<decltype(std::declval<const D&>()[std::declval<const typename S::value_type&>()])>;

public:
    DictValues(std::shared_ptr<const S> keys, std::shared_ptr<const D> dictionary)
        : _keys(std::move(keys)), _dictionary(std::move(dictionary)) {}

    class Enumerator {
    public:
        using value_type = V;
        explicit Enumerator(std::shared_ptr<const DictValues> seq) : _seq(std::move(seq)) {}
        bool MoveNext() {
            if (_ended) return false;
            try {
                if (!_keys) {
                    if (!_seq->_keys || !_seq->_dictionary) throw System::NullReferenceException();
                    _keys.emplace(_seq->_keys->Enumerate());
                }
                if (!_keys->MoveNext()) {
                    Release();
                    return false;
                }
                _current = (*_seq->_dictionary)[_keys->Current()];  // KeyNotFoundException for a missing key
                return true;
            } catch (...) {
                Release();
                throw;
            }
        }
        const V& Current() const noexcept { return _current; }
        void Dispose() noexcept { Release(); }
        void Reset() { throw System::NotSupportedException(); }

    private:
        void Release() noexcept {
            if (_keys) {
                _keys->Dispose();
                _keys.reset();
            }
            _ended = true;
        }
        std::shared_ptr<const DictValues> _seq;
        std::optional<typename S::Enumerator> _keys;
        V _current{};
        bool _ended = false;
    };

    Enumerator Enumerate() const { return Enumerator(this->Self()); }

private:
    std::shared_ptr<const S> _keys;
    std::shared_ptr<const D> _dictionary;
};

} // namespace Detail

// The values stored under `keys`, in their order (a key given twice gives its value twice),
// read lazily; a key the dictionary does not hold raises KeyNotFoundException at its step.
// The dictionary is borrowed from an lvalue or shared.
template <class S, class D>
    requires System::Collections::Generic::Sequence<std::remove_const_t<S>>
auto EnumerateDictValues(std::shared_ptr<S> keys, D&& dictionary) {
    auto held = Detail::Hold(std::forward<D>(dictionary));
    using K = std::remove_const_t<S>;
    using Dict = std::remove_const_t<typename decltype(held)::element_type>;
    return std::make_shared<Detail::DictValues<K, Dict>>(std::shared_ptr<const K>(std::move(keys)),
                                                         std::shared_ptr<const Dict>(std::move(held)));
}

// The value under `key`, or the value type's default; nothing is stored.
template <class K, class V, class H, class E>
V GetDictValue(const K& key, const System::Collections::Generic::Dictionary<K, V, H, E>& dictionary) {
    V value{};
    if (dictionary.TryGetValue(key, value)) return value;
    return V{};
}
template <class K, class V, class H, class E>
V GetDictValue(const K& key, const System::Collections::Generic::Dictionary<K, V, H, E>* dictionary) {
    if (dictionary == nullptr) throw System::ArgumentNullException("dictionary");
    return GetDictValue(key, *dictionary);
}

// The list stored under `key` (as it is, even a null shared list); otherwise a new empty
// one is stored and returned. The reference is good until the dictionary next grows; copy a
// shared list to keep it.
template <class K, class L, class H, class E>
L& GetOrCreateList(System::Collections::Generic::Dictionary<K, L, H, E>& dictionary, const K& key) {
    if (!dictionary.ContainsKey(key)) dictionary.Add(key, Detail::NewValue<L>());
    return dictionary[key];
}

// The list of keys RemoveAll collects, one per key type, reused from call to call. It is
// empty between calls, whatever way the last call ended.
template <class T>
struct WarRemoveList {
    static System::Collections::Generic::List<T>& SweepList() { return Slot().list; }

private:
    template <class D, class F>
    friend int RemoveAll(D& dic, F filter);
    struct State {
        System::Collections::Generic::List<T> list;
        bool inUse = false;
    };
    static State& Slot() {
        static State state;
        return state;
    }
};

// Removes every entry for which filter(key, value) answers true and answers how many went.
// The filter sees every entry before anything is removed; if it throws, nothing is removed.
// A RemoveAll called from inside the filter for the same key type collects into a list of
// its own, so two calls' keys never mix.
template <class D, class F>
int RemoveAll(D& dic, F filter) {
    using K = std::remove_cvref_t<decltype(std::declval<const typename D::value_type&>().Key())>;
    auto& shared = WarRemoveList<K>::Slot();
    std::optional<System::Collections::Generic::List<K>> own;
    const bool useShared = !shared.inUse;
    auto& keys = useShared ? shared.list : own.emplace();
    if (useShared) shared.inUse = true;
    struct Sweep {
        System::Collections::Generic::List<K>& keys;
        bool* inUse;
        ~Sweep() {
            keys.Clear();
            if (inUse) *inUse = false;
        }
    } sweep{keys, useShared ? &shared.inUse : nullptr};

    for (auto& entry : dic)
        if (std::invoke(filter, entry.Key(), std::as_const(entry.Value()))) keys.Add(entry.Key());
    for (int i = 0; i < keys.Count(); ++i) dic.Remove(keys[i]);
    return keys.Count();
}

} // namespace ModuleRuntime::Extensions::DictionaryEx
