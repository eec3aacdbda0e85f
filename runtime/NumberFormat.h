#pragma once
// C#'s number-to-text for one value and one format string (standard "F2", "X8", "G17"... or
// custom "#,##0.00;(#,##0.00)"), invariant culture. Composite formatting and ToString()
// reach these through FormatArg; Formatter<T> implementations may call them directly.

#include <cstdint>
#include <string>
#include <string_view>

namespace System::detail {

// `size` is the width of the C# type in bytes: "X" prints a negative value as the two's
// complement of that width.
void AppendSigned(std::string& out, std::int64_t value, int size, std::string_view format);
void AppendUnsigned(std::string& out, std::uint64_t value, int size, std::string_view format);
void AppendDouble(std::string& out, double value, std::string_view format);
void AppendSingle(std::string& out, float value, std::string_view format);

// The UTF-16 length of UTF-8 text, as C# counts characters for alignment.
std::size_t Utf16Length(std::string_view text) noexcept;

[[noreturn]] void ThrowBadFormatSpecifier();

} // namespace System::detail
