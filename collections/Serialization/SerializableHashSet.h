#pragma once
// SerializableHashSet<T>: a hash set that settings assets can store. The set does the work at
// run time; the array `m_keys` exists only for storing. The before-store hook fills it from
// the set; the after-load hook rebuilds the set from it (an equal later item is dropped) and
// drops it. The equality the set was made with is not stored. One thread at a time.

#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "collections/Serialization/SerializationJson.h"
#include "engine/Resources.h"
#include "runtime/Collections/HashSet.h"

namespace ModuleRuntime::Serialization {

class SerializableHashSetBase {
public:
    virtual ~SerializableHashSetBase() = default;

    class Storage {
    public:
        virtual ~Storage() = default;

    protected:
        Storage() = default;
    };

protected:
    template <class TValue, class Hash = System::Collections::Generic::detail::DefaultHash<TValue>,
              class KeyEqual = System::Collections::Generic::detail::DefaultEqual<TValue>>
    class HashSet : public System::Collections::Generic::HashSet<TValue, Hash, KeyEqual> {
    public:
        using System::Collections::Generic::HashSet<TValue, Hash, KeyEqual>::HashSet;
        HashSet() = default;
    };
};

template <class T, class Hash = System::Collections::Generic::detail::DefaultHash<T>,
          class KeyEqual = System::Collections::Generic::detail::DefaultEqual<T>>
class SerializableHashSet : public SerializableHashSetBase, public Engine::ISerializationCallbackReceiver {
    using Set = SerializableHashSetBase::HashSet<T, Hash, KeyEqual>;

public:
    using value_type = T;
    using Enumerator = typename Set::Enumerator;

    SerializableHashSet() = default;
    // An equality (a hash and an equal test) of the caller's.
    explicit SerializableHashSet(const Hash& hash, const KeyEqual& equal = KeyEqual()) : m_hashSet(hash, equal) {}
    template <std::ranges::input_range R>
        requires(!std::same_as<std::remove_cvref_t<R>, SerializableHashSet> &&
                 std::convertible_to<std::ranges::range_reference_t<R>, T>)
    explicit SerializableHashSet(R&& set, const Hash& hash = Hash(), const KeyEqual& equal = KeyEqual())
        : m_hashSet(hash, equal) {
        m_hashSet.UnionWith(std::forward<R>(set));
    }
    SerializableHashSet(const SerializableHashSet&) = default;
    SerializableHashSet& operator=(const SerializableHashSet&) = default;

    // Replaces every item by those of `set`, in its order.
    template <std::ranges::input_range R>
    void CopyFrom(R&& set) {
        if (IsSelf(set)) return;
        m_hashSet.Clear();
        for (auto&& item : set) m_hashSet.Add(item);
    }

    // ---- the set, passed to the inner set ----
    bool Add(const T& item) { return m_hashSet.Add(item); }
    bool Remove(const T& item) { return m_hashSet.Remove(item); }
    bool Contains(const T& item) const { return m_hashSet.Contains(item); }
    void Clear() { m_hashSet.Clear(); }
    int Count() const noexcept { return m_hashSet.Count(); }
    bool IsReadOnly() const noexcept { return false; }
    void CopyTo(std::span<T> array, int arrayIndex) const {
        Detail::CheckCopyTo(array.size(), arrayIndex, Count());
        for (const T& item : m_hashSet) array[static_cast<std::size_t>(arrayIndex++)] = item;
    }
    template <std::ranges::input_range R> void ExceptWith(R&& other) { m_hashSet.ExceptWith(Inner(other)); }
    template <std::ranges::input_range R> void IntersectWith(R&& other) { m_hashSet.IntersectWith(Inner(other)); }
    template <std::ranges::input_range R> void SymmetricExceptWith(R&& other) { m_hashSet.SymmetricExceptWith(Inner(other)); }
    template <std::ranges::input_range R> void UnionWith(R&& other) { m_hashSet.UnionWith(Inner(other)); }
    template <std::ranges::input_range R> bool IsProperSubsetOf(R&& other) const { return m_hashSet.IsProperSubsetOf(Inner(other)); }
    template <std::ranges::input_range R> bool IsProperSupersetOf(R&& other) const { return m_hashSet.IsProperSupersetOf(Inner(other)); }
    template <std::ranges::input_range R> bool IsSubsetOf(R&& other) const { return m_hashSet.IsSubsetOf(Inner(other)); }
    template <std::ranges::input_range R> bool IsSupersetOf(R&& other) const { return m_hashSet.IsSupersetOf(Inner(other)); }
    template <std::ranges::input_range R> bool Overlaps(R&& other) const { return m_hashSet.Overlaps(Inner(other)); }
    template <std::ranges::input_range R> bool SetEquals(R&& other) const { return m_hashSet.SetEquals(Inner(other)); }
    Enumerator GetEnumerator() const { return m_hashSet.GetEnumerator(); }
    auto begin() const { return m_hashSet.begin(); }
    auto end() const { return m_hashSet.end(); }

    // ---- the stored form ----

    // The array as it stands; absent after construction and after a completed load.
    const std::optional<std::vector<T>>& StoredKeys() const noexcept { return m_keys; }

    void OnBeforeSerialize() const override {
        m_keys.emplace(static_cast<std::size_t>(m_hashSet.Count()));
        std::size_t i = 0;
        for (const T& item : m_hashSet) {
            (*m_keys)[i] = item;
            if constexpr (Engine::Detail::HasSerializationHooks<T>) (*m_keys)[i].OnBeforeSerialize();
            ++i;
        }
    }

    // Any present array replaces the set's items, an empty one too.
    void OnAfterDeserialize() override {
        if (!m_keys) return;
        m_hashSet.Clear();
        for (std::size_t i = 0; i < m_keys->size(); ++i) {
            if constexpr (Engine::Detail::HasSerializationHooks<T>) (*m_keys)[i].OnAfterDeserialize();
            m_hashSet.Add((*m_keys)[i]);
        }
        m_keys.reset();
    }

    friend void to_json(nlohmann::json& json, const SerializableHashSet& set) {
        json = nlohmann::json::object();
        if (set.m_keys) json["m_keys"] = Detail::ToJsonArray(*set.m_keys);
    }
    friend void from_json(const nlohmann::json& json, SerializableHashSet& set) {
        Detail::RequireObject(json);
        set.m_keys = Detail::ReadArray<T>(json, "m_keys");
    }

private:
    template <class R>
    bool IsSelf(const R& other) const noexcept {
        if constexpr (std::same_as<std::remove_cvref_t<R>, SerializableHashSet>)
            return &other == this;
        else
            return false;
    }
    // This set as another operand is its inner set, which the inner set knows as itself.
    template <class R>
    decltype(auto) Inner(R& other) const {
        if constexpr (std::same_as<std::remove_cvref_t<R>, SerializableHashSet>)
            return static_cast<const System::Collections::Generic::HashSet<T, Hash, KeyEqual>&>(other.m_hashSet);
        else
            return (other);
    }

    mutable std::optional<std::vector<T>> m_keys;
    Set m_hashSet;
};

} // namespace ModuleRuntime::Serialization
