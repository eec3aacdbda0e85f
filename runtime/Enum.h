#pragma once
// Enumeration names as C#'s System.Enum gives them, from Boost.Describe descriptions
// (BOOST_DEFINE_ENUM_CLASS / BOOST_DESCRIBE_ENUM). An enum without a description has no
// names: it prints and parses as its number.
//
// Flags: an enum marked as flags (MR_FLAGS_ENUM(E) next to its definition, or a
// specialisation of System::IsFlags<E>) prints a combination as "A, B", as [Flags] does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/describe/enumerators.hpp>
#include <boost/describe/enum.hpp>
#include <boost/mp11/algorithm.hpp>

namespace System {

namespace detail {
// The mark MR_FLAGS_ENUM declares in the enum's own namespace, found by argument lookup.
template <class E>
concept HasFlagsMark = requires(E e) {
    { MrFlagsEnumMark(e) } -> std::same_as<std::true_type>;
};
} // namespace detail

// True for enums whose values combine as flags. Specialise it, or use MR_FLAGS_ENUM.
template <class E>
struct IsFlags : std::bool_constant<detail::HasFlagsMark<E>> {};

namespace detail {

// What the non-template code needs to know of an enum type. Values are held as C#'s
// ToUInt64 gives them (signed types sign-extended) and kept sorted as unsigned, as .NET does.
struct EnumInfo {
    const std::string_view* names;  // in value order
    const std::uint64_t* values;    // ascending, unsigned
    std::size_t count;
    std::uint8_t size;              // bytes of the underlying type
    bool isSigned;
    bool isFlags;
};

template <class E>
constexpr std::uint64_t EnumBits(E value) noexcept {
    using U = std::underlying_type_t<E>;
    if constexpr (std::is_signed_v<U>)
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<U>(value)));
    else
        return static_cast<std::uint64_t>(static_cast<U>(value));
}

template <class E>
constexpr E EnumFromBits(std::uint64_t bits) noexcept {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(bits));
}

template <class E, bool Described = boost::describe::has_describe_enumerators<E>::value>
struct EnumTable {
    static constexpr std::size_t N = 0;
    static constexpr std::array<std::string_view, 1> names{};
    static constexpr std::array<std::uint64_t, 1> values{};
};

template <class E>
struct EnumTable<E, true> {
    using List = boost::describe::describe_enumerators<E>;
    static constexpr std::size_t N = boost::mp11::mp_size<List>::value;

    struct Entry {
        std::string_view name;
        std::uint64_t value;
    };

    // Declaration order, then a stable sort by unsigned value: among equal values the
    // first declared name wins.
    static constexpr std::array<Entry, N> sorted = [] {
        std::array<Entry, N> entries{};
        std::size_t i = 0;
        boost::mp11::mp_for_each<List>([&](auto d) {
            entries[i++] = Entry{std::string_view(d.name), EnumBits<E>(d.value)};
        });
        for (std::size_t a = 1; a < N; ++a) {
            Entry e = entries[a];
            std::size_t b = a;
            for (; b > 0 && entries[b - 1].value > e.value; --b) entries[b] = entries[b - 1];
            entries[b] = e;
        }
        return entries;
    }();

    static constexpr std::array<std::string_view, N> names = [] {
        std::array<std::string_view, N> out{};
        for (std::size_t i = 0; i < N; ++i) out[i] = sorted[i].name;
        return out;
    }();
    static constexpr std::array<std::uint64_t, N> values = [] {
        std::array<std::uint64_t, N> out{};
        for (std::size_t i = 0; i < N; ++i) out[i] = sorted[i].value;
        return out;
    }();
};

template <class E>
inline constexpr EnumInfo EnumInfoOf{
    EnumTable<E>::names.data(),
    EnumTable<E>::values.data(),
    EnumTable<E>::N,
    static_cast<std::uint8_t>(sizeof(std::underlying_type_t<E>)),
    std::is_signed_v<std::underlying_type_t<E>>,
    IsFlags<E>::value,
};

// The name of exactly this value, or nothing.
const std::string_view* EnumFindName(const EnumInfo& info, std::uint64_t bits) noexcept;
// C#'s Enum.ToString(format): "G" (or empty), "D", "X", "F"; anything else is a FormatException.
void AppendEnum(std::string& out, const EnumInfo& info, std::uint64_t bits, std::string_view format);
// C#'s Enum.TryParse over names, comma-separated names and numeric text.
bool EnumTryParse(const EnumInfo& info, std::string_view text, bool ignoreCase, std::uint64_t& bits) noexcept;
[[noreturn]] void ThrowEnumParse(std::string_view text);

} // namespace detail

// C#'s static System.Enum members.
class Enum {
public:
    template <class E>
        requires std::is_enum_v<E>
    static std::optional<std::string> GetName(E value) {
        if (auto* name = detail::EnumFindName(detail::EnumInfoOf<E>, detail::EnumBits(value)))
            return std::string(*name);
        return std::nullopt;
    }

    // Names and values in ascending unsigned value order, as C# lists them.
    template <class E>
        requires std::is_enum_v<E>
    static std::vector<std::string> GetNames() {
        const auto& info = detail::EnumInfoOf<E>;
        return std::vector<std::string>(info.names, info.names + info.count);
    }

    template <class E>
        requires std::is_enum_v<E>
    static std::vector<E> GetValues() {
        const auto& info = detail::EnumInfoOf<E>;
        std::vector<E> out;
        out.reserve(info.count);
        for (std::size_t i = 0; i < info.count; ++i) out.push_back(detail::EnumFromBits<E>(info.values[i]));
        return out;
    }

    template <class E>
        requires std::is_enum_v<E>
    static bool IsDefined(E value) noexcept {
        return detail::EnumFindName(detail::EnumInfoOf<E>, detail::EnumBits(value)) != nullptr;
    }

    template <class E>
        requires std::is_enum_v<E>
    static std::string ToString(E value, std::string_view format = {}) {
        std::string out;
        detail::AppendEnum(out, detail::EnumInfoOf<E>, detail::EnumBits(value), format);
        return out;
    }

    // Throws ArgumentException for empty text and for a name that is not defined.
    template <class E>
        requires std::is_enum_v<E>
    static E Parse(std::string_view text, bool ignoreCase = false) {
        std::uint64_t bits = 0;
        if (!detail::EnumTryParse(detail::EnumInfoOf<E>, text, ignoreCase, bits)) detail::ThrowEnumParse(text);
        return detail::EnumFromBits<E>(bits);
    }

    template <class E>
        requires std::is_enum_v<E>
    static bool TryParse(std::string_view text, bool ignoreCase, E& result) noexcept {
        std::uint64_t bits = 0;
        if (!detail::EnumTryParse(detail::EnumInfoOf<E>, text, ignoreCase, bits)) {
            result = E{};
            return false;
        }
        result = detail::EnumFromBits<E>(bits);
        return true;
    }

    template <class E>
        requires std::is_enum_v<E>
    static bool TryParse(std::string_view text, E& result) noexcept {
        return TryParse(text, false, result);
    }
};

// Bitwise operators for enums that specialise IsFlags directly (MR_FLAGS_ENUM defines its
// own next to the enum, where argument lookup finds them).
template <class E>
    requires(std::is_enum_v<E> && IsFlags<E>::value)
constexpr E operator|(E a, E b) noexcept {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(static_cast<U>(a) | static_cast<U>(b)));
}
template <class E>
    requires(std::is_enum_v<E> && IsFlags<E>::value)
constexpr E operator&(E a, E b) noexcept {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(static_cast<U>(a) & static_cast<U>(b)));
}
template <class E>
    requires(std::is_enum_v<E> && IsFlags<E>::value)
constexpr E operator^(E a, E b) noexcept {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(static_cast<U>(a) ^ static_cast<U>(b)));
}
template <class E>
    requires(std::is_enum_v<E> && IsFlags<E>::value)
constexpr E operator~(E a) noexcept {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(~static_cast<U>(a)));
}

} // namespace System

// Marks E as a flags enum and gives it |, &, ^, ~ and the compound forms. Use it in the
// namespace that declares E, after the enum (and its BOOST_DESCRIBE_ENUM, if any).
#define MR_FLAGS_ENUM(E)                                                                        \
    [[maybe_unused]] std::true_type MrFlagsEnumMark(E) noexcept;                                \
    [[maybe_unused]] constexpr E operator|(E a, E b) noexcept {                                 \
        using U_ = std::underlying_type_t<E>;                                                   \
        return static_cast<E>(static_cast<U_>(static_cast<U_>(a) | static_cast<U_>(b)));        \
    }                                                                                           \
    [[maybe_unused]] constexpr E operator&(E a, E b) noexcept {                                 \
        using U_ = std::underlying_type_t<E>;                                                   \
        return static_cast<E>(static_cast<U_>(static_cast<U_>(a) & static_cast<U_>(b)));        \
    }                                                                                           \
    [[maybe_unused]] constexpr E operator^(E a, E b) noexcept {                                 \
        using U_ = std::underlying_type_t<E>;                                                   \
        return static_cast<E>(static_cast<U_>(static_cast<U_>(a) ^ static_cast<U_>(b)));        \
    }                                                                                           \
    [[maybe_unused]] constexpr E operator~(E a) noexcept {                                      \
        using U_ = std::underlying_type_t<E>;                                                   \
        return static_cast<E>(static_cast<U_>(~static_cast<U_>(a)));                            \
    }                                                                                           \
    [[maybe_unused]] constexpr E& operator|=(E& a, E b) noexcept { return a = a | b; }          \
    [[maybe_unused]] constexpr E& operator&=(E& a, E b) noexcept { return a = a & b; }          \
    [[maybe_unused]] constexpr E& operator^=(E& a, E b) noexcept { return a = a ^ b; }          \
    static_assert(std::is_enum_v<E>, #E " is not an enum")
