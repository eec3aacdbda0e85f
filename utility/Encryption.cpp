/*
 * Masks bytes by XOR with a repeating key, in place or on a copy. The array forms return early on
 * a null array, then check the key, then the range, and only then call XorAt, which checks nothing
 * itself. Because no byte is written before the checks pass, a throw leaves the caller's array as
 * it was.
 */
#include "utility/Encryption.h"

#include <algorithm>

#include "runtime/Exception.h"

namespace ModuleRuntime {
namespace {

void CheckCode(const System::ConstBytesRef& code) {
    if (code.IsNull()) throw System::InvalidOperationException("Code is invalid.");
    if (code.size() == 0) throw System::InvalidOperationException("Code length is invalid.");
}

void CheckRange(std::size_t size, int startIndex, int length) {
    // The view has a size but no data: it exists only to ask HasRange about the bounds and must
    // not be read.
    System::ConstBytesRef view(nullptr, size);
    if (!view.HasRange(startIndex, length)) throw System::InvalidOperationException("Start index or length is invalid.");
}

} // namespace

void Utility::Encryption::XorAt(std::uint8_t* data, std::size_t length, std::size_t position, const std::uint8_t* code,
                                std::size_t codeLength) noexcept {
    // Needs a key length above 0, or the modulo divides by zero.
    std::size_t k = position % codeLength;
    if (codeLength == 1) {
        for (std::size_t i = 0; i < length; ++i) data[i] ^= code[0];
        return;
    }
    std::size_t i = 0;
    while (i < length) {
        // A run stops at the end of the data or of the key, whichever is nearer. For position 5,
        // 10 bytes and a 4-byte key, k starts at 1 and the runs are 3, 4 and 3 bytes.
        std::size_t run = std::min(length - i, codeLength - k);
        for (std::size_t j = 0; j < run; ++j) data[i + j] ^= code[k + j];
        i += run;
        k = 0;
    }
}

void Utility::Encryption::GetSelfXorBytes(System::BytesRef bytes, int startIndex, int length, System::ConstBytesRef code) {
    if (bytes.IsNull()) return;
    CheckCode(code);
    CheckRange(bytes.size(), startIndex, length);
    // startIndex doubles as the key position: with a 4-byte key, byte 10 meets code[2], as it does
    // when the whole array is masked.
    XorAt(bytes.data() + startIndex, static_cast<std::size_t>(length), static_cast<std::size_t>(startIndex), code.data(),
          code.size());
}

void Utility::Encryption::GetSelfXorBytes(System::BytesRef bytes, System::ConstBytesRef code) {
    if (bytes.IsNull()) return;
    CheckCode(code);
    XorAt(bytes.data(), bytes.size(), 0, code.data(), code.size());
}

std::optional<std::vector<std::uint8_t>> Utility::Encryption::GetXorBytes(System::ConstBytesRef bytes, int startIndex,
                                                                         int length, System::ConstBytesRef code) {
    if (bytes.IsNull()) return std::nullopt;
    CheckCode(code);
    CheckRange(bytes.size(), startIndex, length);
    // The whole array is copied, so bytes outside the range come back unmasked.
    std::vector<std::uint8_t> copy(bytes.data(), bytes.data() + bytes.size());
    XorAt(copy.data() + startIndex, static_cast<std::size_t>(length), static_cast<std::size_t>(startIndex), code.data(),
          code.size());
    return copy;
}

std::optional<std::vector<std::uint8_t>> Utility::Encryption::GetXorBytes(System::ConstBytesRef bytes,
                                                                         System::ConstBytesRef code) {
    if (bytes.IsNull()) return std::nullopt;
    return GetXorBytes(bytes, 0, static_cast<int>(bytes.size()), code);
}

std::optional<std::vector<std::uint8_t>> Utility::Encryption::GetQuickXorBytes(System::ConstBytesRef bytes,
                                                                              System::ConstBytesRef code) {
    // An array shorter than 220 bytes fails the range check and throws instead of being masked up
    // to its end.
    return GetXorBytes(bytes, 0, QuickEncryptLength, code);
}

void Utility::Encryption::GetQuickSelfXorBytes(System::BytesRef bytes, System::ConstBytesRef code) {
    GetSelfXorBytes(bytes, 0, QuickEncryptLength, code);
}

} // namespace ModuleRuntime
