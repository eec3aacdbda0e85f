#pragma once
// Dictionaries that settings assets can store although the stored form has no hash map. At
// run time the inner map does all the work; two parallel arrays exist only for storing: the
// keys (`m_keys`) and the values in stored form (`m_values`). The before-store hook fills the
// arrays from the map; the after-load hook rebuilds the map from them and drops them.
//
//   SerializableDictionary<TKey, TValue>                 a value is stored as it is
//   SerializableDictionary<TKey, TValue, TValueStorage>  in the `data` of a storage object
//   SerializableDictionaryForList<TKey, TItem>           a list, in the `listData` of a ListStorage
//
// C# has a non-generic class beside generic ones of the same name; here they are one
// template whose parameters default to void: SerializableDictionaryBase<>::Storage and
// SerializableDictionary<>::Storage<T> are the non-generic ones' members.
//
// The stored form arrives as content, so it is outside input: a wrong kind, a null key or a
// missing storage element raises an error and never crashes; arrays of different lengths
// are left unloaded with one warning. One thread at a time.

#include <concepts>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "collections/Serialization/SerializationJson.h"
#include "engine/Resources.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/List.h"
#include "runtime/Exception.h"

namespace ModuleRuntime::Serialization {

template <class TKey = void, class TValue = void, class TValueStorage = void>
class SerializableDictionaryBase;

template <>
class SerializableDictionaryBase<void, void, void> {
public:
    virtual ~SerializableDictionaryBase() = default;

    // Base of the storage classes, which hold one value in stored form.
    class Storage {
    public:
        virtual ~Storage() = default;

    protected:
        Storage() = default;
        Storage(const Storage&) = default;
        Storage& operator=(const Storage&) = default;
    };

protected:
    template <class TKey, class TValue>
    class Dictionary : public System::Collections::Generic::Dictionary<TKey, TValue> {
    public:
        using System::Collections::Generic::Dictionary<TKey, TValue>::Dictionary;
        Dictionary() = default;
        explicit Dictionary(const System::Collections::Generic::Dictionary<TKey, TValue>& dict)
            : System::Collections::Generic::Dictionary<TKey, TValue>(dict) {}
    };
};

namespace Detail {
template <class T>
class ValueStorage : public SerializableDictionaryBase<>::Storage {
public:
    ValueStorage() = default;
    T data{};

    friend void to_json(nlohmann::json& json, const ValueStorage& storage) {
        json = nlohmann::json::object();
        json["data"] = storage.data;
    }
    // A missing `data` keeps its value.
    friend void from_json(const nlohmann::json& json, ValueStorage& storage) {
        RequireObject(json);
        auto it = json.find("data");
        if (it != json.end()) storage.data = ReadElement<T>(*it, "data", -1);
    }
};
} // namespace Detail

template <class TKey = void, class TValue = void, class TValueStorage = void>
class SerializableDictionary;

// Holds only the storage class of the third kind.
template <>
class SerializableDictionary<void, void, void> {
public:
    template <class T>
    using Storage = Detail::ValueStorage<T>;
};

template <class TKey, class TValue, class TValueStorage>
class SerializableDictionaryBase : public SerializableDictionaryBase<>, public Engine::ISerializationCallbackReceiver {
    using Map = SerializableDictionaryBase<>::Dictionary<TKey, TValue>;

public:
    // An element of m_values: storage classes are reference types (a stored element may be
    // missing); a value stored as it is, is itself.
    using StoredValue = std::conditional_t<std::is_base_of_v<SerializableDictionaryBase<>::Storage, TValueStorage>,
                                           std::shared_ptr<TValueStorage>, TValueStorage>;
    using Pair = System::Collections::Generic::KeyValuePair<TKey, TValue>;
    using KeyCollection = typename Map::KeyCollection;
    using ValueCollection = typename Map::ValueCollection;
    using ConstValueCollection = typename Map::ConstValueCollection;
    using Enumerator = typename Map::Enumerator;
    using value_type = Pair;

    // Replaces every entry by those of `dict`, in its order; a later equal key wins.
    template <std::ranges::input_range R>
    void CopyFrom(R&& dict) {
        if constexpr (std::is_base_of_v<SerializableDictionaryBase, std::remove_cvref_t<R>>) {
            if (static_cast<const SerializableDictionaryBase*>(&dict) == this) return;  // would wipe itself
        }
        m_dict.Clear();
        for (auto&& pair : dict) {
            if constexpr (requires { pair.Key(); pair.Value(); })
                m_dict.SetItem(pair.Key(), pair.Value());
            else
                m_dict.SetItem(pair.first, pair.second);
        }
    }

    // ---- the dictionary, passed to the inner map ----
    int Count() const noexcept { return m_dict.Count(); }
    bool IsReadOnly() const noexcept { return false; }
    TValue& operator[](const TKey& key) { return m_dict[key]; }
    const TValue& operator[](const TKey& key) const { return m_dict[key]; }
    void SetItem(const TKey& key, TValue value) { m_dict.SetItem(key, std::move(value)); }
    void Add(const TKey& key, TValue value) { m_dict.Add(key, std::move(value)); }
    void Add(const Pair& pair) { m_dict.Add(pair.Key(), pair.Value()); }
    bool ContainsKey(const TKey& key) const { return m_dict.ContainsKey(key); }
    // Present with an equal value.
    bool Contains(const Pair& pair) const {
        TValue value;
        return m_dict.TryGetValue(pair.Key(), value) &&
               System::Collections::Generic::detail::DefaultEqual<TValue>{}(value, pair.Value());
    }
    bool Remove(const TKey& key) { return m_dict.Remove(key); }
    bool Remove(const Pair& pair) { return Contains(pair) && m_dict.Remove(pair.Key()); }
    bool TryGetValue(const TKey& key, TValue& value) const { return m_dict.TryGetValue(key, value); }
    KeyCollection Keys() const { return m_dict.Keys(); }
    ValueCollection Values() { return m_dict.Values(); }
    ConstValueCollection Values() const { return m_dict.Values(); }
    void Clear() { m_dict.Clear(); }
    void CopyTo(std::span<Pair> array, int arrayIndex) const {
        Detail::CheckCopyTo(array.size(), arrayIndex, Count());
        for (const Pair& pair : m_dict) array[static_cast<std::size_t>(arrayIndex++)] = pair;
    }
    Enumerator GetEnumerator() { return m_dict.GetEnumerator(); }
    auto begin() { return m_dict.begin(); }
    auto end() { return m_dict.end(); }
    auto begin() const { return m_dict.begin(); }
    auto end() const { return m_dict.end(); }

    // ---- the stored form ----

    // The arrays as they stand; absent after construction and after a completed load.
    const std::optional<std::vector<TKey>>& StoredKeys() const noexcept { return m_keys; }
    const std::optional<std::vector<StoredValue>>& StoredValues() const noexcept { return m_values; }

    // Fills the arrays from the map, in its order. The map stays as it was.
    void OnBeforeSerialize() const override {
        const int n = m_dict.Count();
        m_keys.emplace(static_cast<std::size_t>(n));
        m_values.emplace(static_cast<std::size_t>(n));
        int i = 0;
        for (const Pair& pair : m_dict) {
            (*m_keys)[static_cast<std::size_t>(i)] = pair.Key();
            SetValue(*m_values, i, pair.Value());
            ++i;
        }
    }

    // Rebuilds the map from the arrays, a later equal key winning, then drops them. Arrays
    // missing or of different lengths change nothing. An error (a null key, a missing
    // storage element) passes out with the entries set before it kept and both arrays kept.
    void OnAfterDeserialize() override {
        if (!m_keys || !m_values) return;
        if (m_keys->size() != m_values->size()) {
            Detail::WarnLengths("m_keys", m_keys->size(), "m_values", m_values->size());
            return;
        }
        m_dict.Clear();
        for (std::size_t i = 0; i < m_keys->size(); ++i)
            m_dict.SetItem((*m_keys)[i], GetValue(*m_values, static_cast<int>(i)));
        m_keys.reset();
        m_values.reset();
    }

    // The stored members that are present, and nothing else.
    friend void to_json(nlohmann::json& json, const SerializableDictionaryBase& dict) {
        json = nlohmann::json::object();
        if (dict.m_keys) json["m_keys"] = Detail::ToJsonArray(*dict.m_keys);
        if (dict.m_values) json["m_values"] = Detail::ToJsonArray(*dict.m_values);
    }
    // Sets both arrays, all or nothing: a member that is missing (or null) makes its array
    // absent, one of the wrong kind raises and changes nothing.
    friend void from_json(const nlohmann::json& json, SerializableDictionaryBase& dict) {
        Detail::RequireObject(json);
        auto keys = Detail::ReadArray<TKey>(json, "m_keys");
        auto values = Detail::ReadArray<StoredValue>(json, "m_values");
        dict.m_keys = std::move(keys);
        dict.m_values = std::move(values);
    }

protected:
    SerializableDictionaryBase() = default;
    explicit SerializableDictionaryBase(const System::Collections::Generic::Dictionary<TKey, TValue>& dict)
        : m_dict(dict) {}
    SerializableDictionaryBase(const SerializableDictionaryBase&) = default;
    SerializableDictionaryBase& operator=(const SerializableDictionaryBase&) = default;

    // Puts value into element i of storage, in stored form.
    virtual void SetValue(std::vector<StoredValue>& storage, int i, const TValue& value) const = 0;
    // The value that element i of storage holds.
    virtual TValue GetValue(std::vector<StoredValue>& storage, int i) const = 0;

private:
    mutable std::optional<std::vector<TKey>> m_keys;
    mutable std::optional<std::vector<StoredValue>> m_values;
    Map m_dict;
};

// Each value stored as it is.
template <class TKey, class TValue>
class SerializableDictionary<TKey, TValue, void> : public SerializableDictionaryBase<TKey, TValue, TValue> {
    using Base = SerializableDictionaryBase<TKey, TValue, TValue>;

public:
    using StoredValue = typename Base::StoredValue;
    SerializableDictionary() = default;
    explicit SerializableDictionary(const System::Collections::Generic::Dictionary<TKey, TValue>& dict) : Base(dict) {}

protected:
    void SetValue(std::vector<StoredValue>& storage, int i, const TValue& value) const override {
        storage[static_cast<std::size_t>(i)] = value;
        if constexpr (Engine::Detail::HasSerializationHooks<TValue>) storage[static_cast<std::size_t>(i)].OnBeforeSerialize();
    }
    TValue GetValue(std::vector<StoredValue>& storage, int i) const override {
        if constexpr (Engine::Detail::HasSerializationHooks<TValue>) storage[static_cast<std::size_t>(i)].OnAfterDeserialize();
        return storage[static_cast<std::size_t>(i)];
    }
};

// Each value in the `data` of a new TValueStorage.
template <class TKey, class TValue, class TValueStorage>
class SerializableDictionary : public SerializableDictionaryBase<TKey, TValue, TValueStorage> {
    static_assert(std::is_base_of_v<SerializableDictionary<>::Storage<TValue>, TValueStorage> &&
                      std::is_default_constructible_v<TValueStorage>,
                  "TValueStorage derives from SerializableDictionary<>::Storage<TValue> and has a public "
                  "parameterless constructor");
    using Base = SerializableDictionaryBase<TKey, TValue, TValueStorage>;

public:
    using StoredValue = typename Base::StoredValue;
    SerializableDictionary() = default;
    explicit SerializableDictionary(const System::Collections::Generic::Dictionary<TKey, TValue>& dict) : Base(dict) {}

protected:
    void SetValue(std::vector<StoredValue>& storage, int i, const TValue& value) const override {
        auto element = std::make_shared<TValueStorage>();
        element->data = value;
        if constexpr (Engine::Detail::HasSerializationHooks<TValue>) element->data.OnBeforeSerialize();
        storage[static_cast<std::size_t>(i)] = std::move(element);
    }
    TValue GetValue(std::vector<StoredValue>& storage, int i) const override {
        auto& element = Detail::Element(storage, i);
        if constexpr (Engine::Detail::HasSerializationHooks<TValue>) element.data.OnAfterDeserialize();
        return element.data;
    }
};

// Stores one list: `listData`, a new list with the items of the list it was given.
template <class T>
class ListStorage : public SerializableDictionaryBase<>::Storage {
public:
    using ListPtr = std::shared_ptr<System::Collections::Generic::List<T>>;

    ListStorage() : listData(std::make_shared<System::Collections::Generic::List<T>>()) {}

    const ListPtr& Data() const noexcept { return listData; }
    // A copy of value's items; an empty list for a null value.
    void SetData(const ListPtr& value) {
        listData = value ? std::make_shared<System::Collections::Generic::List<T>>(*value)
                         : std::make_shared<System::Collections::Generic::List<T>>();
    }

    friend void to_json(nlohmann::json& json, const ListStorage& storage) {
        json = nlohmann::json::object();
        json["listData"] = Detail::ToJsonArray(storage.listData->AsVector());
    }
    // A missing or null `listData` is an empty list.
    friend void from_json(const nlohmann::json& json, ListStorage& storage) {
        Detail::RequireObject(json);
        auto items = Detail::ReadArray<T>(json, "listData");
        storage.listData = std::make_shared<System::Collections::Generic::List<T>>(
            items ? std::move(*items) : std::vector<T>());
    }

private:
    ListPtr listData;
};

// Lists of TItem as values, shared objects as in C#: after a load a key's list is the very
// `listData` of its stored element; a store copies every list.
template <class TKey, class TItem>
class SerializableDictionaryForList
    : public SerializableDictionaryBase<TKey, std::shared_ptr<System::Collections::Generic::List<TItem>>, ListStorage<TItem>> {
    using ListPtr = std::shared_ptr<System::Collections::Generic::List<TItem>>;
    using Base = SerializableDictionaryBase<TKey, ListPtr, ListStorage<TItem>>;

public:
    using StoredValue = typename Base::StoredValue;
    SerializableDictionaryForList() = default;
    explicit SerializableDictionaryForList(const System::Collections::Generic::Dictionary<TKey, ListPtr>& dict)
        : Base(dict) {}

protected:
    void SetValue(std::vector<StoredValue>& storage, int i, const ListPtr& value) const override {
        auto element = std::make_shared<ListStorage<TItem>>();
        element->SetData(value);
        if constexpr (Engine::Detail::HasSerializationHooks<TItem>)
            for (const TItem& item : *element->Data()) item.OnBeforeSerialize();
        storage[static_cast<std::size_t>(i)] = std::move(element);
    }
    ListPtr GetValue(std::vector<StoredValue>& storage, int i) const override {
        auto& element = Detail::Element(storage, i);
        if constexpr (Engine::Detail::HasSerializationHooks<TItem>)
            for (auto& item : *element.Data()) item.OnAfterDeserialize();
        return element.Data();
    }
};

} // namespace ModuleRuntime::Serialization
