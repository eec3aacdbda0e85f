#pragma once
// MultiValueDictionary<TKey, TValue>: each key maps to its own list of values, and one flat
// list holds every value of every key in the order of adding. Lists are shared objects: the
// per-key lists and the flat list are handed out live, and a list handed out stays valid
// after its key is gone (it keeps, or loses, its content as each operation says).
//
// A value is absent when it is a null pointer or an empty optional. One thread at a time.

#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <utility>
#include <vector>

#include "core/Log/CommonLog.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/EnumeratorIterator.h"
#include "runtime/Collections/List.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::DataStructures::AdvancedDictionay {

template <class TKey, class TValue>
class MultiValueDictionary {
public:
    using ValueList = System::Collections::Generic::List<TValue>;
    using ListPtr = std::shared_ptr<ValueList>;
    using ReadOnlyList = std::shared_ptr<const ValueList>;
    using Map = System::Collections::Generic::Dictionary<TKey, ListPtr>;
    using Pair = System::Collections::Generic::KeyValuePair<TKey, TValue>;
    using PairList = System::Collections::Generic::List<Pair>;

    // Walks the keys in the map's order and each key's values in order. The map's enumerator
    // is taken at the first step; a change of the map or of the list being walked raises at
    // the next step, a change of the flat list alone does not.
    class Enumerator {
    public:
        explicit Enumerator(MultiValueDictionary* owner) : _owner(owner) {}
        bool MoveNext() {
            if (!_keys) _keys.emplace(_owner->_dictionary.GetEnumerator());
            for (;;) {
                if (_values && _values->MoveNext()) {
                    _current = Pair(_keys->Current().Key(), _values->Current());
                    return true;
                }
                _values.reset();
                if (!_keys->MoveNext()) return false;
                _list = _keys->Current().Value();
                _values.emplace(_list.get());
            }
        }
        const Pair& Current() const { return _current; }
        [[noreturn]] void Reset() { throw System::NotSupportedException(); }
        void Dispose() noexcept {
            _values.reset();
            _keys.reset();
        }

    private:
        MultiValueDictionary* _owner;
        std::optional<typename Map::Enumerator> _keys;
        ListPtr _list;  // keeps the walked list alive through a RemoveAll of its key
        std::optional<typename ValueList::Enumerator> _values;
        Pair _current;
    };

    using Iterator = System::Collections::Generic::EnumeratorIterator<Enumerator>;

    MultiValueDictionary()
        : _allValues(std::make_shared<ValueList>()), _onesOfEachValues(std::make_shared<ValueList>()) {}
    // A reference type in use: share it, or take a Clone().
    MultiValueDictionary(const MultiValueDictionary&) = delete;
    MultiValueDictionary& operator=(const MultiValueDictionary&) = delete;

    int FullCount() const noexcept { return _allValues->Count(); }
    typename Map::KeyCollection Keys() const { return _dictionary.Keys(); }
    typename Map::ValueCollection Values() { return _dictionary.Values(); }

    void Add(const TKey& key, TValue value) {
        ValueList& list = ListOf(key);
        if (IsAbsent(value)) return;
        list.Add(value);
        _allValues->Add(std::move(value));
    }

    // Adds unless the key's own list already holds an equal value.
    void AddUnique(const TKey& key, TValue value) {
        ValueList& list = ListOf(key);
        if (IsAbsent(value)) return;
        if (list.Contains(value)) return;
        list.Add(value);
        _allValues->Add(std::move(value));
    }

    // The key's values become `values`, absent ones included. The input is copied first, so
    // it may be the key's own list (SetValues(k, GetValues(k))).
    template <std::ranges::input_range R>
        requires std::convertible_to<std::ranges::range_reference_t<R>, TValue>
    void SetValues(const TKey& key, R&& values) {
        std::vector<TValue> items;
        for (auto&& v : values) items.emplace_back(std::forward<decltype(v)>(v));
        ListPtr* found = Find(key);
        ValueList* list;
        if (found) {
            list = found->get();
            for (const TValue& old : *list) _allValues->Remove(old);
        } else {
            list = &ListOf(key);
        }
        list->Clear();
        for (const TValue& v : items) list->Add(v);
        for (TValue& v : items) _allValues->Add(std::move(v));
    }
    void SetValues(const TKey& key, const ReadOnlyList& values) {
        if (!values) throw System::ArgumentNullException("values");
        SetValues(key, *values);
    }

    // Rebuilds the dictionary from `items`, each under keySelector(item). The items are copied
    // first, so they may be this dictionary's own flat list. Lists handed out before keep
    // their content. An error from keySelector leaves the entries made before it.
    template <std::ranges::input_range R, class F>
        requires std::convertible_to<std::ranges::range_reference_t<R>, TValue> &&
                 std::invocable<F&, const TValue&>
    void RefillFromList(R&& items, F keySelector) {
        std::vector<TValue> copy;
        for (auto&& v : items) copy.emplace_back(std::forward<decltype(v)>(v));
        _dictionary.Clear();
        _allValues->Clear();
        for (TValue& item : copy) {
            TKey key = keySelector(std::as_const(item));
            ValueList& list = ListOf(key);
            list.Add(item);
            _allValues->Add(std::move(item));
        }
    }
    template <class F>
    void RefillFromList(const ReadOnlyList& items, F keySelector) {
        if (!items) throw System::ArgumentNullException("items");
        RefillFromList(*items, std::move(keySelector));
    }

    // Replaces the key's first value that matches, and its entry in the flat list.
    template <class P>
        requires std::predicate<P&, const TValue&>
    bool UpdateValue(const TKey& key, TValue newValue, P match) {
        ListPtr* found = Find(key);
        if (!found) return false;
        ValueList& list = **found;
        for (int i = 0; i < list.Count(); ++i) {
            if (!match(std::as_const(list[i]))) continue;
            int at = _allValues->IndexOf(list[i]);
            if (at < 0)
                Log::CommonLog::Error("Multi value dic failed to update value ,due to allValues index not match");
            else
                _allValues->SetItem(at, newValue);
            list.SetItem(i, std::move(newValue));
            return true;
        }
        return false;
    }

    bool Remove(const TKey& key, const TValue& value) {
        ListPtr* found = Find(key);
        if (!found) return false;
        if (!(*found)->Remove(value)) return false;
        _allValues->Remove(value);
        return true;
    }

    // The removed list keeps its content.
    bool RemoveAll(const TKey& key) {
        ListPtr* found = Find(key);
        if (!found) return false;
        for (const TValue& v : **found) _allValues->Remove(v);
        return _dictionary.Remove(key);
    }

    bool ContainsKey(const TKey& key) const { return _dictionary.ContainsKey(key); }

    // The key's own list, live; for an absent key a new empty list on every call.
    ReadOnlyList GetValues(const TKey& key) const {
        ListPtr list;
        if (_dictionary.TryGetValue(key, list)) return list;
        return std::make_shared<const ValueList>();
    }
    int GetValueCount(const TKey& key) const {
        ListPtr list;
        return _dictionary.TryGetValue(key, list) ? list->Count() : 0;
    }

    // The first value of every non-empty list in the map's order, in one list that every
    // call refills.
    ReadOnlyList GetOnesOfEachValues() {
        _onesOfEachValues->Clear();
        for (const auto& pair : _dictionary)
            if (pair.Value()->Count() > 0) _onesOfEachValues->Add((*pair.Value())[0]);
        return _onesOfEachValues;
    }
    ReadOnlyList GetFullList() const { return _allValues; }

    // Lists handed out before read as empty afterwards.
    void ClearAll() {
        for (auto& pair : _dictionary) pair.Value()->Clear();
        _dictionary.Clear();
        _allValues->Clear();
    }

    // New lists with the same values; the values themselves are shared, not copied.
    MultiValueDictionary Clone() const { return MultiValueDictionary(*this, CloneTag{}); }

    // (added, removed): the entries of newDict whose value oldDict's list for the key lacks,
    // and the other way round. Membership, not count.
    static std::pair<PairList, PairList> CompareDictionaries(const MultiValueDictionary& oldDict,
                                                             const MultiValueDictionary& newDict) {
        PairList added;
        PairList removed;
        Collect(oldDict, newDict, removed);
        Collect(newDict, oldDict, added);
        return {std::move(added), std::move(removed)};
    }

    Enumerator GetEnumerator() { return Enumerator(this); }
    Iterator begin() { return Iterator(GetEnumerator()); }
    std::default_sentinel_t end() const noexcept { return {}; }

private:
    struct CloneTag {};
    MultiValueDictionary(const MultiValueDictionary& from, CloneTag) : MultiValueDictionary() {
        for (const auto& pair : from._dictionary) _dictionary.Add(pair.Key(), std::make_shared<ValueList>(*pair.Value()));
        _allValues->AddRange(*from._allValues);
    }

    static bool IsAbsent(const TValue& value) { return System::Collections::Generic::detail::IsNull(value); }

    ListPtr* Find(const TKey& key) {
        // The map's get raises for a missing key; look first.
        if (!_dictionary.ContainsKey(key)) return nullptr;
        return &_dictionary[key];
    }
    ValueList& ListOf(const TKey& key) {
        if (ListPtr* found = Find(key)) return **found;
        auto list = std::make_shared<ValueList>();
        ValueList& ref = *list;
        _dictionary.Add(key, std::move(list));
        return ref;
    }

    static void Collect(const MultiValueDictionary& from, const MultiValueDictionary& other, PairList& out) {
        for (const auto& pair : from._dictionary) {
            ListPtr otherList;
            const bool has = other._dictionary.TryGetValue(pair.Key(), otherList);
            for (const TValue& v : *pair.Value())
                if (!has || !otherList->Contains(v)) out.Add(Pair(pair.Key(), v));
        }
    }

    ListPtr _allValues;
    Map _dictionary;
    ListPtr _onesOfEachValues;
};

} // namespace ModuleRuntime::DataStructures::AdvancedDictionay
