#pragma once
// SerializableNullable<T>: an optional value that settings assets can store, as the two
// members `hasValue` and `value`. `value` is stored in every case, also after Clear. Converts
// from a T and to std::optional<T>. Where C# compares holders that may be null, pass
// pointers to Equals(a, b).

#include <optional>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "collections/Serialization/SerializationJson.h"
#include "runtime/Collections/Detail.h"
#include "runtime/Exception.h"
#include "runtime/Object.h"

namespace ModuleRuntime::Serialization {

template <class T>
class SerializableNullable : public System::Object {
    static_assert(!System::Collections::Generic::detail::IsNullable<T>::value,
                  "T is a value type that is not itself optional");

public:
    SerializableNullable() = default;
    SerializableNullable(T v) : hasValue(true), value(std::move(v)) {}
    SerializableNullable(const SerializableNullable&) = default;
    SerializableNullable& operator=(const SerializableNullable&) = default;

    bool HasValue() const noexcept { return hasValue; }
    const T& Value() const {
        if (!hasValue) throw System::InvalidOperationException("Nullable object must have a value.");
        return value;
    }
    void SetValue(T v) {
        value = std::move(v);
        hasValue = true;
    }
    T GetValueOrDefault() const { return hasValue ? value : T(); }
    T GetValueOrDefault(T defaultValue) const { return hasValue ? value : std::move(defaultValue); }
    // The value stays, and is still stored.
    void Clear() noexcept { hasValue = false; }

    operator std::optional<T>() const { return hasValue ? std::optional<T>(value) : std::nullopt; }

    // Two empty holders are equal whatever they store; otherwise T's default equality.
    friend bool operator==(const SerializableNullable& a, const SerializableNullable& b) {
        if (!a.hasValue || !b.hasValue) return a.hasValue == b.hasValue;
        return System::Collections::Generic::detail::DefaultEqual<T>{}(a.value, b.value);
    }
    // Holders that may be missing: a missing one equals only a missing or an empty one.
    static bool Equals(const SerializableNullable* a, const SerializableNullable* b) {
        if (!a && !b) return true;
        if (!a) return !b->hasValue;
        if (!b) return !a->hasValue;
        return *a == *b;
    }
    // C#'s Equals(object): a missing object equals an empty holder; another type never.
    bool Equals(const System::Object* obj) const {
        if (!obj) return !hasValue;
        auto* other = dynamic_cast<const SerializableNullable*>(obj);
        return other && *this == *other;
    }
    int GetHashCode() const {
        if (!hasValue) return 0;
        return static_cast<int>(System::Collections::Generic::detail::DefaultHash<T>{}(value));
    }

    friend void to_json(nlohmann::json& json, const SerializableNullable& n) {
        json = nlohmann::json::object();
        json["hasValue"] = n.hasValue;
        json["value"] = n.value;
    }
    // All or nothing; a missing member keeps its value.
    friend void from_json(const nlohmann::json& json, SerializableNullable& n) {
        Detail::RequireObject(json);
        bool has = n.hasValue;
        T v = n.value;
        if (auto it = json.find("hasValue"); it != json.end()) {
            if (!it->is_boolean()) Detail::ThrowWrongKind("hasValue", -1, *it, "a boolean");
            has = it->template get<bool>();
        }
        if (auto it = json.find("value"); it != json.end()) v = Detail::ReadElement<T>(*it, "value", -1);
        n.hasValue = has;
        n.value = std::move(v);
    }

private:
    bool hasValue = false;
    T value{};
};

} // namespace ModuleRuntime::Serialization
