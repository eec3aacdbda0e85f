#pragma once
// Utility::ColorUtil: colours to and from hexadecimal texts.

#include <string>
#include <string_view>

#include "engine/Math.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::ColorUtil {
public:
    ColorUtil() = delete;

    // "#" + hex, read as an HTML colour: #RGB, #RGBA, #RRGGBB or #RRGGBBAA. A text that does
    // not parse (one that already starts with "#", for instance) gives the all-zero colour.
    static Engine::Color HexToColors(std::string_view hex);

    // "#RRGGBB" or "#RRGGBBAA", upper case. Channels are not clamped: a rounded value above
    // 255 prints with more digits, a negative one as its 32-bit two's complement; NaN reads
    // as 0 and values beyond the 32-bit range saturate.
    static std::string ColorToHex(const Engine::Color& color, bool includeAlpha);
};

} // namespace ModuleRuntime
