#pragma once
// Standard Base64 (RFC 4648) decoding, as strict as .NET's Convert.FromBase64String: spaces,
// tabs, CR and LF are skipped anywhere; the rest must be whole groups of four alphabet
// characters, the last of which may end in one or two '='. Anything else raises
// FormatException with .NET's message.

#include <cstdint>
#include <string_view>
#include <vector>

namespace System::Base64 {

std::vector<std::uint8_t> Decode(std::string_view text);

} // namespace System::Base64
