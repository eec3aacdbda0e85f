#pragma once
// Int32.Parse with .NET's integer style: blanks around the number and one leading sign are
// allowed, nothing else.

#include <cstdint>
#include <string_view>

namespace System {

class Int32 {
public:
    Int32() = delete;
    static constexpr std::int32_t MaxValue = 2147483647;
    static constexpr std::int32_t MinValue = -2147483647 - 1;

    // FormatException for text that is no integer, OverflowException outside Int32.
    static std::int32_t Parse(std::string_view s);
    static bool TryParse(std::string_view s, std::int32_t& result) noexcept;
};

} // namespace System
