#pragma once
// .NET composite formatting ("{0}", "{1,-8:F2}", "{{") and C#'s ToString texts, invariant
// culture. Arguments are type-erased into FormatArg without allocating: numbers, bool,
// characters and texts are held by value or view, enums by their bits, objects and
// Formatter<T> types by pointer.
//
// A value type of later code plugs in with a specialisation:
//   template <> struct System::Formatter<Vector3> {
//       static void Format(std::string& out, const Vector3& value, std::string_view format);
//   };

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/Enum.h"
#include "runtime/Object.h"

namespace System {

// Customisation point: specialise for T to make it formattable. The primary is undefined.
template <class T, class Enable = void>
struct Formatter;

namespace detail {
template <class T>
concept HasFormatter = requires(std::string& out, const T& value, std::string_view format) {
    Formatter<T>::Format(out, value, format);
};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
    using element = T;
};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
inline constexpr bool IsCharType = std::is_same_v<T, char> || std::is_same_v<T, char16_t> ||
                                   std::is_same_v<T, char32_t> || std::is_same_v<T, wchar_t> ||
                                   std::is_same_v<T, char8_t>;
} // namespace detail

// One argument of a composite format. Cheap to copy; it refers to (never owns) texts,
// objects and Formatter<T> values, so it must not outlive the value it was made from.
class FormatArg {
public:
    using CustomFn = void (*)(std::string& out, const void* value, std::string_view format);

    enum class Kind : std::uint8_t { Null, Bool, Char, Signed, Unsigned, Single, Double, String, Enum, Object, Custom };

    constexpr FormatArg() noexcept : _u(0), _kind(Kind::Null) {}
    constexpr FormatArg(std::nullptr_t) noexcept : FormatArg() {}

    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, FormatArg>)
    FormatArg(const T& value) noexcept {  // NOLINT: implicit on purpose
        Set(value);
    }

    Kind GetKind() const noexcept { return _kind; }
    bool IsNull() const noexcept { return _kind == Kind::Null; }

    // Appends the value's text for `format` (empty: C#'s ToString()).
    void AppendTo(std::string& out, std::string_view format = {}) const;

private:
    template <class T>
    void Set(const T& value) noexcept {
        using V = std::remove_cv_t<T>;
        if constexpr (detail::HasFormatter<V>) {
            _kind = Kind::Custom;
            _custom.value = &value;
            _custom.fn = [](std::string& out, const void* p, std::string_view format) {
                Formatter<V>::Format(out, *static_cast<const V*>(p), format);
            };
        } else if constexpr (std::is_same_v<V, bool>) {
            _kind = Kind::Bool;
            _b = value;
        } else if constexpr (detail::IsCharType<V>) {
            _kind = Kind::Char;
            _c = static_cast<char32_t>(static_cast<std::make_unsigned_t<V>>(value));
            _size = sizeof(V);
        } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
            _kind = Kind::Signed;
            _i = value;
            _size = sizeof(V);
        } else if constexpr (std::is_integral_v<V>) {
            _kind = Kind::Unsigned;
            _u = value;
            _size = sizeof(V);
        } else if constexpr (std::is_same_v<V, float>) {
            _kind = Kind::Single;
            _f = value;
        } else if constexpr (std::is_same_v<V, double>) {
            _kind = Kind::Double;
            _d = value;
        } else if constexpr (std::is_enum_v<V>) {
            _kind = Kind::Enum;
            _enum.bits = detail::EnumBits(value);
            _enum.info = &detail::EnumInfoOf<V>;
        } else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>) {
            SetText(value.data(), value.size());
        } else if constexpr (std::is_array_v<V> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<V>>, char>) {
            SetText(value, std::char_traits<char>::length(value));
        } else if constexpr (std::is_pointer_v<V> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<V>>, char>) {
            if (value) SetText(value, std::char_traits<char>::length(value));
            else _kind = Kind::Null;
        } else if constexpr (std::is_same_v<V, std::nullptr_t>) {
            _kind = Kind::Null;
        } else if constexpr (detail::IsOptional<V>::value) {
            if (value) Set(*value);
            else _kind = Kind::Null;
        } else if constexpr (std::is_base_of_v<Object, V>) {
            _kind = Kind::Object;
            _object = &value;
        } else if constexpr (std::is_pointer_v<V> && std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<V>>>) {
            SetObject(value);
        } else if constexpr (detail::IsSharedPtr<V>::value) {
            static_assert(std::is_base_of_v<Object, std::remove_cv_t<typename detail::IsSharedPtr<V>::element>>,
                          "a shared_ptr argument must point to a System::Object");
            SetObject(value.get());
        } else {
            static_assert(sizeof(V) == 0,
                          "no text for this type: derive it from System::Object or specialise System::Formatter<T>");
        }
    }

    void SetText(const char* p, std::size_t n) noexcept {
        _kind = Kind::String;
        _text.p = p;
        _text.n = n;
    }
    void SetObject(const Object* p) noexcept {
        _kind = p ? Kind::Object : Kind::Null;
        _object = p;
    }

    union {
        std::int64_t _i;
        std::uint64_t _u;
        double _d;
        float _f;
        bool _b;
        char32_t _c;
        const Object* _object;
        struct {
            const char* p;
            std::size_t n;
        } _text;
        struct {
            const void* value;
            CustomFn fn;
        } _custom;
        struct {
            std::uint64_t bits;
            const detail::EnumInfo* info;
        } _enum;
    };
    Kind _kind = Kind::Null;
    std::uint8_t _size = 0;  // bytes of an integer or character type
};

// The non-template core of every composite format: appends to `out`. On a FormatException
// `out` is left as it was.
void FormatCore(std::string& out, std::string_view format, const FormatArg* args, std::size_t count);

// C#'s string.Format.
class String {
public:
    template <class... Args>
    static std::string Format(std::string_view format, const Args&... args) {
        std::string out;
        // A guess at the length; short results stay in the string's own buffer.
        out.reserve(format.size() + 4 * sizeof...(Args));
        FormatTo(out, format, args...);
        return out;
    }

    template <class... Args>
    static void FormatTo(std::string& out, std::string_view format, const Args&... args) {
        if constexpr (sizeof...(Args) == 0) {
            FormatCore(out, format, nullptr, 0);
        } else {
            const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
            FormatCore(out, format, list.data(), list.size());
        }
    }
};

// C#'s value.ToString() and value.ToString(format), invariant culture.
template <class T>
std::string ToString(const T& value) {
    std::string out;
    FormatArg(value).AppendTo(out);
    return out;
}

template <class T>
std::string ToString(const T& value, std::string_view format) {
    std::string out;
    FormatArg(value).AppendTo(out, format);
    return out;
}

} // namespace System
