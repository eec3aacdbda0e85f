#pragma once
// The static class Utility: families of stateless helpers, each nested here and defined in
// its own header (utility/Text/Text.h for Utility::Text, utility/ColorUtil.h, ...).

namespace ModuleRuntime {

class Utility {
public:
    Utility() = delete;

    class Text;        // utility/Text/Text.h
    class ColorUtil;   // utility/ColorUtil.h
    class Converter;   // UTF-8 bytes and byte conversion
    class Encryption;  // XOR masking
    class UIEffect;    // colour flashes of UI graphics
    class Json;        // JSON facade
    class Compression; // compression facade
    class Verifier;    // CRC-32 of ranges and streams
    class Marshal;     // fixed-layout structures to bytes and back
    // Later families (Http, Path, Assembly, Random, ...) join here.
};

} // namespace ModuleRuntime
