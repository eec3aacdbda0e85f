/*
 * Chooses the JSON form of each type at compile time: Write and Read are chains of type tests that
 * call themselves for members and elements, down to plain values. ToJson appends everything to one
 * string; FromJson and FromJsonOverwrite parse the whole text into a tree before Read copies it
 * into the object. On the way down each level puts a Path node on the stack that points to its
 * parent, and a failed read turns that chain into the name in the exception. Register stores a
 * reader for callers who only hold a System::Type.
 */
#pragma once
// The engine's JSON utility: compact JSON of every public field listed with Boost.Describe
// (BOOST_DESCRIBE_STRUCT, BOOST_DESCRIBE_CLASS or MR_SETTINGS_FIELDS), keyed by field name,
// base classes' fields first.
// - Field kinds: bool, integers, float and double (shortest round-trip form; NaN and
//   infinities as null), std::string, enumerations (their numbers), described records,
//   lists (System List, std::vector, std::array) of these, and any type nlohmann/json
//   converts (the engine's vectors, colours and rectangles).
// - Reading: members missing from the text, and null ones, keep the field's value; unknown
//   members are ignored; a record read from anything but a JSON object, a value of the wrong
//   kind or a number out of the field's range raises ArgumentException naming the member.
// - FromJson(json, type) creates and fills a registered type (MR_ENGINE_JSON_TYPE beside it).

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <nlohmann/json.hpp>

#include "engine/Resources.h"
#include "runtime/Collections/List.h"
#include "runtime/Exception.h"
#include "runtime/Object.h"
#include "runtime/Type.h"

namespace Engine {

namespace JsonDetail {

template <class T>
struct ListTraits : std::false_type {};
template <class T>
struct ListTraits<System::Collections::Generic::List<T>> : std::true_type {
    using Element = T;
};
template <class T, class A>
struct ListTraits<std::vector<T, A>> : std::true_type {
    using Element = T;
};
template <class T>
inline constexpr bool IsList = ListTraits<T>::value;

// Kept apart from the lists because its size is fixed: reading fills it in place and cannot grow
// it.
template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template <class T>
inline constexpr bool IsRecord = boost::describe::has_describe_members<T>::value;

// Only public members, inherited ones included; a described private member is neither written nor
// read.
template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;

// Where a read failed, built into text only when it does.
struct Path {
    // Points into the calling Read's stack frame, so a node must not be kept after that call
    // returns.
    const Path* parent = nullptr;
    // Null for a list element, which is then named by its index.
    const char* member = nullptr;
    long long index = -1;
};

[[noreturn]] void ThrowValue(const Path* path, const char* problem);
[[noreturn]] void ThrowParse(const std::exception& error);
[[noreturn]] void ThrowNotObject();
void AppendString(std::string& out, std::string_view text);
void AppendDouble(std::string& out, double value);
void AppendFloat(std::string& out, float value);
nlohmann::json Parse(std::string_view json);

template <class T>
void Write(std::string& out, const T& value);

template <class T>
void WriteInteger(std::string& out, T value) {
    // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
    // room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

template <class T>
void Write(std::string& out, const T& value) {
    using V = std::remove_cv_t<T>;
    // The order of the tests matters: bool is also integral and must be taken first, and a
    // described type is written by its fields even when nlohmann/json could convert it.
    if constexpr (std::is_same_v<V, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_enum_v<V>) {
        WriteInteger(out, static_cast<std::underlying_type_t<V>>(value));
    } else if constexpr (std::is_integral_v<V>) {
        WriteInteger(out, value);
    } else if constexpr (std::is_same_v<V, float>) {
        AppendFloat(out, value);
    } else if constexpr (std::is_floating_point_v<V>) {
        AppendDouble(out, static_cast<double>(value));
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        AppendString(out, std::string_view(value));
    } else if constexpr (IsRecord<V>) {
        out.push_back('{');
        bool first = true;
        boost::mp11::mp_for_each<Members<V>>([&](auto member) {
            if (!first) out.push_back(',');
            first = false;
            AppendString(out, member.name);
            out.push_back(':');
            Write(out, value.*member.pointer);
        });
        out.push_back('}');
    } else if constexpr (IsList<V> || IsStdArray<V>::value) {
        out.push_back('[');
        bool first = true;
        for (const auto& item : value) {
            if (!first) out.push_back(',');
            first = false;
            Write(out, item);
        }
        out.push_back(']');
    } else if constexpr (std::is_constructible_v<nlohmann::json, const V&>) {
        out += nlohmann::json(value).dump();
    } else {
        // Cannot hold here, as bool was taken by the first branch; naming V delays the failure
        // until such a type is actually written.
        static_assert(std::is_same_v<V, bool>, "EngineJson: the field's type has no JSON form");
    }
}

template <class T>
void ReadInteger(const nlohmann::json& j, T& value, const Path* path) {
    // The parser stores non-negative whole numbers as unsigned and negative ones as signed.
    // Widening the limit to 64 bits before comparing keeps 300 from being cut down to fit an 8-bit
    // field.
    if (j.is_number_unsigned()) {
        auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) ThrowValue(path, "is out of range");
        value = static_cast<T>(v);
    } else if (j.is_number_integer()) {
        auto v = j.get<std::int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                ThrowValue(path, "is out of range");
        } else {
            if (v < 0 || static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                ThrowValue(path, "is out of range");
        }
        value = static_cast<T>(v);
    } else if (j.is_number_float()) {
        // Whole numbers in float form are accepted: 3.0 and 1e3 pass this step, 2.5 does not.
        double d = j.get<double>();
        // 2^63 and 2^64 are exact in double; a value must be whole and inside T.
        if (!(d == std::trunc(d))) ThrowValue(path, "is not a whole number");
        if constexpr (std::is_signed_v<T>) {
            // The upper bound is -min, exclusive, because the largest 64-bit value would round up
            // in double. For an 8-bit type this reads -128 <= d < 128.
            if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) && d < -static_cast<double>(std::numeric_limits<T>::min())))
                ThrowValue(path, "is out of range");
        } else {
            // Builds max + 1 without overflow: for an 8-bit type 255 / 2 + 1 = 128, doubled to
            // 256, and d must stay below it.
            if (!(d >= 0 && d < 2.0 * (static_cast<double>(std::numeric_limits<T>::max() / 2 + 1))))
                ThrowValue(path, "is out of range");
        }
        value = static_cast<T>(d);
    } else {
        ThrowValue(path, "is not a number");
    }
}

template <class T>
void Read(const nlohmann::json& j, T& value, const Path* path) {
    using V = T;
    if constexpr (std::is_same_v<V, bool>) {
        if (!j.is_boolean()) ThrowValue(path, "is not true or false");
        value = j.get<bool>();
    } else if constexpr (std::is_enum_v<V>) {
        // Only the range of the underlying type is checked; a number without a named enumerator is
        // stored as it is.
        std::underlying_type_t<V> raw{};
        ReadInteger(j, raw, path);
        value = static_cast<V>(raw);
    } else if constexpr (std::is_integral_v<V>) {
        ReadInteger(j, value, path);
    } else if constexpr (std::is_floating_point_v<V>) {
        if (!j.is_number()) ThrowValue(path, "is not a number");
        value = static_cast<V>(j.get<double>());
    } else if constexpr (std::is_same_v<V, std::string>) {
        if (!j.is_string()) ThrowValue(path, "is not a text");
        value = j.get_ref<const std::string&>();
    } else if constexpr (IsRecord<V>) {
        if (!j.is_object()) ThrowValue(path, "is not an object");
        boost::mp11::mp_for_each<Members<V>>([&](auto member) {
            auto it = j.find(member.name);
            if (it == j.end() || it->is_null()) return;
            Path here{path, member.name, -1};
            Read(*it, value.*member.pointer, &here);
        });
    } else if constexpr (IsList<V>) {
        if (!j.is_array()) ThrowValue(path, "is not an array");
        using E = typename ListTraits<V>::Element;
        // Built aside and moved in at the end: the new list replaces the old one whole, and an
        // element that fails to read leaves the field untouched.
        V items;
        if constexpr (std::is_same_v<V, System::Collections::Generic::List<E>>) items.SetCapacity(static_cast<int>(j.size()));
        else items.reserve(j.size());
        long long i = 0;
        for (const auto& element : j) {
            // A null element keeps its place as a default value, so [1,null,3] reads as 1, 0, 3 in
            // a list of int.
            E item{};
            Path here{path, nullptr, i++};
            if (!element.is_null()) Read(element, item, &here);
            if constexpr (std::is_same_v<V, System::Collections::Generic::List<E>>) items.Add(std::move(item));
            else items.push_back(std::move(item));
        }
        value = std::move(items);
    } else if constexpr (IsStdArray<V>::value) {
        if (!j.is_array()) ThrowValue(path, "is not an array");
        std::size_t i = 0;
        for (const auto& element : j) {
            // Surplus elements are ignored, and a short array leaves the tail alone: [7,8] read
            // into three items changes only the first two.
            if (i == value.size()) break;
            Path here{path, nullptr, static_cast<long long>(i)};
            if (!element.is_null()) Read(element, value[i], &here);
            ++i;
        }
    } else {
        // The library's own exception is replaced so that callers see the same type, with the
        // path, as for other kinds.
        try {
            value = j.get<V>();
        } catch (const nlohmann::json::exception&) {
            ThrowValue(path, "has the wrong form");
        }
    }
}

using Reader = std::shared_ptr<System::Object> (*)(std::string_view json);
bool RegisterReader(const std::type_info& type, Reader reader);

} // namespace JsonDetail

class EngineJson {
public:
    EngineJson() = delete;

    template <class T>
    static std::string ToJson(const T& obj) {
        std::string out;
        JsonDetail::Write(out, obj);
        return out;
    }

    template <class T>
        requires std::is_default_constructible_v<T>
    static T FromJson(std::string_view json) {
        // Members the text leaves out keep the defaults set here.
        T value{};
        FromJsonOverwrite(json, value);
        return value;
    }

    // Sets the fields the text names; the others keep their values.
    template <class T>
    static void FromJsonOverwrite(std::string_view json, T& obj) {
        // Parsing comes before anything is written, so malformed text leaves obj as it was.
        nlohmann::json parsed = JsonDetail::Parse(json);
        // Only records need an object at the top; a list or a number may be read directly.
        if constexpr (JsonDetail::IsRecord<T>) {
            if (!parsed.is_object()) JsonDetail::ThrowNotObject();
        }
        JsonDetail::Read(parsed, obj, nullptr);
    }

    // A new object of a registered type filled from the text. ArgumentException for a type
    // without a reader.
    static std::shared_ptr<System::Object> FromJson(std::string_view json, const System::Type& type);

    template <class T>
    static bool Register() {
        static_assert(std::is_base_of_v<System::Object, T> && std::is_default_constructible_v<T>,
                      "EngineJson creates registered types: a default-constructible System::Object");
        // A lambda without captures converts to the plain function pointer the table stores; T is
        // fixed inside it.
        return JsonDetail::RegisterReader(typeid(T), [](std::string_view json) -> std::shared_ptr<System::Object> {
            auto obj = std::make_shared<T>();
            FromJsonOverwrite(json, *obj);
            return obj;
        });
    }
};

} // namespace Engine

// At namespace scope beside a type that JSON must create by its Type.
#define MR_ENGINE_JSON_TYPE(T)                                                                              \
    namespace {                                                                                             \
    [[maybe_unused]] const bool MR_DETAIL_CONCAT(mr_engine_json_, __COUNTER__) = ::Engine::EngineJson::Register<T>(); \
    }
