#pragma once
// Utility::Encryption: XOR masking with a repeating key that the caller supplies. Byte i of
// an array is XORed with key[i mod key length] (the absolute index, also for a range), so
// masking is its own inverse. No key is built in.

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/Bytes.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::Encryption {
public:
    Encryption() = delete;

    // The quick forms mask bytes 0 to 219 only.
    static constexpr int QuickEncryptLength = 220;

    // Checks, after a null array (which does nothing and gives nothing): "Code is invalid.",
    // "Code length is invalid." (empty key), "Start index or length is invalid.".
    static std::optional<std::vector<std::uint8_t>> GetXorBytes(System::ConstBytesRef bytes, System::ConstBytesRef code);
    static std::optional<std::vector<std::uint8_t>> GetXorBytes(System::ConstBytesRef bytes, int startIndex, int length,
                                                                System::ConstBytesRef code);
    static void GetSelfXorBytes(System::BytesRef bytes, System::ConstBytesRef code);
    static void GetSelfXorBytes(System::BytesRef bytes, int startIndex, int length, System::ConstBytesRef code);
    static std::optional<std::vector<std::uint8_t>> GetQuickXorBytes(System::ConstBytesRef bytes, System::ConstBytesRef code);
    static void GetQuickSelfXorBytes(System::BytesRef bytes, System::ConstBytesRef code);

    // Masks `data` as the bytes from absolute index `position` of an array; no checks.
    static void XorAt(std::uint8_t* data, std::size_t length, std::size_t position, const std::uint8_t* code,
                      std::size_t codeLength) noexcept;
};

} // namespace ModuleRuntime
