#pragma once
// The JSON side of the serialisable containers: their stored members are read strictly, as
// content is outside input. A member that is missing or null is absent; any other wrong kind,
// and a number its type cannot hold, raises System::FormatException naming the member and
// the element.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/Exception.h"

namespace ModuleRuntime::Serialization::Detail {

template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type { using element = T; };
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type { using element = T; };

[[noreturn]] void ThrowWrongKind(std::string_view member, int index, const nlohmann::json& found, const char* expected);
[[noreturn]] void ThrowBadElement(std::string_view member, int index, const std::exception& error);
[[noreturn]] void ThrowMissingElement(std::string_view member, int index);
[[noreturn]] void ThrowOutOfRange(std::string_view member, int index, const nlohmann::json& found);
void RequireObject(const nlohmann::json& json);
void CheckCopyTo(std::size_t arraySize, int index, int count);
// One warning naming the field being loaded and both lengths.
void WarnLengths(std::string_view first, std::size_t firstLength, std::string_view second, std::size_t secondLength);

// One element; a shared storage object may be null (missing).
template <class E>
E ReadElement(const nlohmann::json& item, std::string_view member, int index) {
    if constexpr (IsSharedPtr<E>::value) {
        if (item.is_null()) return nullptr;
        if (!item.is_object()) ThrowWrongKind(member, index, item, "an object");
        auto element = std::make_shared<typename IsSharedPtr<E>::element>();
        item.get_to(*element);
        return element;
    } else if constexpr (IsOptional<E>::value) {
        if (item.is_null()) return std::nullopt;
        return E(ReadElement<typename IsOptional<E>::element>(item, member, index));
    } else if constexpr (std::is_same_v<E, bool>) {
        if (!item.is_boolean()) ThrowWrongKind(member, index, item, "a boolean");
        return item.get<bool>();
    } else if constexpr (std::is_integral_v<E>) {
        // Strict: no booleans or fractions, and nothing a cast would wrap or leave undefined.
        if (item.is_number_unsigned()) {
            auto v = item.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<E>::max())) ThrowOutOfRange(member, index, item);
            return static_cast<E>(v);
        }
        if (!item.is_number_integer()) ThrowWrongKind(member, index, item, "an integer");
        auto v = item.get<std::int64_t>();
        if (!std::in_range<E>(v)) ThrowOutOfRange(member, index, item);
        return static_cast<E>(v);
    } else if constexpr (std::is_floating_point_v<E>) {
        if (!item.is_number()) ThrowWrongKind(member, index, item, "a number");
        auto v = item.get<double>();
        if (std::isfinite(v) && std::fabs(v) > static_cast<double>(std::numeric_limits<E>::max()))
            ThrowOutOfRange(member, index, item);
        return static_cast<E>(v);
    } else {
        try {
            return item.get<E>();
        } catch (const nlohmann::json::exception& e) {
            ThrowBadElement(member, index, e);
        }
    }
}

template <class E>
std::optional<std::vector<E>> ReadArray(const nlohmann::json& json, std::string_view member) {
    auto it = json.find(member);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_array()) ThrowWrongKind(member, -1, *it, "an array");
    std::vector<E> items;
    items.reserve(it->size());
    int index = 0;
    for (const auto& item : *it) items.push_back(ReadElement<E>(item, member, index++));
    return items;
}

template <class Vector>
nlohmann::json ToJsonArray(const Vector& items) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : items) {
        using E = std::remove_cvref_t<decltype(item)>;
        if constexpr (IsSharedPtr<E>::value || IsOptional<E>::value) {
            if (item)
                array.push_back(nlohmann::json(*item));
            else
                array.push_back(nullptr);
        } else if constexpr (std::is_same_v<typename Vector::value_type, bool>) {
            array.push_back(static_cast<bool>(item));
        } else {
            array.push_back(nlohmann::json(item));
        }
    }
    return array;
}

// Element i of a stored array of storage objects; a missing one is an error, not a crash.
template <class S>
S& Element(std::vector<std::shared_ptr<S>>& storage, int i) {
    auto& element = storage[static_cast<std::size_t>(i)];
    if (!element) ThrowMissingElement("m_values", i);
    return *element;
}

} // namespace ModuleRuntime::Serialization::Detail
