#pragma once
// C#'s System.Decimal as far as the system uses it: a 96-bit unsigned integer, a sign and a
// scale (0 to 28 decimal places), parsed from invariant text and printed back with the
// scale it was read with ("1.50" stays "1.50"). No arithmetic.

#include <cstdint>
#include <string>
#include <string_view>

namespace System {

class Decimal {
public:
    constexpr Decimal() noexcept = default;
    // From an integer value (scale 0).
    Decimal(std::int64_t value) noexcept;  // NOLINT: implicit as C#'s conversion

    // Invariant number text: optional sign, digits, optional "." and digits; no exponent.
    // FormatException for any other text, OverflowException beyond 96 bits; digits past
    // the 28th decimal place round half to even.
    static Decimal Parse(std::string_view text);
    static bool TryParse(std::string_view text, Decimal& result) noexcept;

    std::string ToString() const;
    void AppendTo(std::string& out) const;

    bool IsZero() const noexcept { return _lo == 0 && _hi == 0; }
    bool IsNegative() const noexcept { return _negative; }
    int Scale() const noexcept { return _scale; }
    double ToDouble() const noexcept;

    // Equal in value, whatever the scale: 1.50 == 1.5.
    friend bool operator==(const Decimal& a, const Decimal& b) noexcept;

private:
    std::uint64_t _lo = 0;  // low 64 bits of the 96-bit integer
    std::uint32_t _hi = 0;  // high 32 bits
    std::uint8_t _scale = 0;
    bool _negative = false;
};

} // namespace System
