#pragma once
// Utility::Converter: primitive values and texts to little-endian bytes and back, and screen
// lengths between pixels, inches and centimetres from the DPI that game code sets.

#include <atomic>
#include <bit>
#include <climits>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/Bytes.h"
#include "runtime/Encoding.h"
#include "runtime/Exception.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

namespace Detail {
// The kinds with a byte form: exactly these types, so a text never picks the flag overload.
template <class T>
concept ConverterPrimitive =
    std::same_as<T, bool> || std::same_as<T, char16_t> || std::same_as<T, std::int16_t> ||
    std::same_as<T, std::uint16_t> || std::same_as<T, std::int32_t> || std::same_as<T, std::uint32_t> ||
    std::same_as<T, std::int64_t> || std::same_as<T, std::uint64_t> || std::same_as<T, long long> ||
    std::same_as<T, unsigned long long> || std::same_as<T, float> || std::same_as<T, double>;

template <class T>
using ConverterBits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                      std::conditional_t<sizeof(T) == 2, std::uint16_t,
                      std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

template <class U>
inline U ConverterSwap(U v) noexcept {
    if constexpr (sizeof(U) == 1) return v;
    else if constexpr (sizeof(U) == 2) return static_cast<U>(__builtin_bswap16(v));
    else if constexpr (sizeof(U) == 4) return static_cast<U>(__builtin_bswap32(v));
    else return static_cast<U>(__builtin_bswap64(v));
}

template <class T>
inline void StoreLittle(std::uint8_t* p, T value) noexcept {
    if constexpr (std::same_as<T, bool>) {
        *p = value ? 1 : 0;
    } else {
        auto bits = std::bit_cast<ConverterBits<T>>(value);
        if constexpr (std::endian::native == std::endian::big) bits = ConverterSwap(bits);
        std::memcpy(p, &bits, sizeof bits);
    }
}

template <class T>
inline T LoadLittle(const std::uint8_t* p) noexcept {
    if constexpr (std::same_as<T, bool>) {
        return *p != 0;
    } else {
        ConverterBits<T> bits;
        std::memcpy(&bits, p, sizeof bits);
        if constexpr (std::endian::native == std::endian::big) bits = ConverterSwap(bits);
        return std::bit_cast<T>(bits);
    }
}

[[noreturn]] void ThrowConverterReadRange(const System::ConstBytesRef& value, int startIndex);
} // namespace Detail

class Utility::Converter {
public:
    Converter() = delete;

    static constexpr float InchesToCentimeters = 2.54f;
    static constexpr float CentimetersToInches = 0.3937008f;

    // Byte order of every form here.
    static constexpr bool IsLittleEndian() noexcept { return true; }

    // 0 until set.
    static float ScreenDpi() noexcept { return s_screenDpi.load(std::memory_order_relaxed); }
    static void SetScreenDpi(float value) noexcept { s_screenDpi.store(value, std::memory_order_relaxed); }

    // ---- Primitives (flag, UTF-16 code unit, 16/32/64-bit integers, float, double)

    template <Detail::ConverterPrimitive T>
    static std::vector<std::uint8_t> GetBytes(T value) {
        std::vector<std::uint8_t> bytes(WidthOf<T>());
        Detail::StoreLittle(bytes.data(), value);
        return bytes;
    }
    template <Detail::ConverterPrimitive T>
    static void GetBytes(T value, System::BytesRef buffer) {
        GetBytes(value, buffer, 0);
    }
    // "Buffer is invalid." without a buffer; "Start index is invalid." when the value does
    // not fit at startIndex.
    template <Detail::ConverterPrimitive T>
    static void GetBytes(T value, System::BytesRef buffer, int startIndex) {
        if (buffer.IsNull()) throw System::InvalidOperationException("Buffer is invalid.");
        if (!buffer.HasRange(startIndex, WidthOf<T>()))
            throw System::InvalidOperationException("Start index is invalid.");
        Detail::StoreLittle(buffer.data() + startIndex, value);
    }

    // Readers raise .NET's argument errors: ArgumentNullException ("value"),
    // ArgumentOutOfRangeException ("startIndex"), ArgumentException ("value") for too few bytes.
    static bool GetBoolean(System::ConstBytesRef value, int startIndex = 0) { return Read<bool>(value, startIndex); }
    static char16_t GetChar(System::ConstBytesRef value, int startIndex = 0) { return Read<char16_t>(value, startIndex); }
    static std::int16_t GetInt16(System::ConstBytesRef value, int startIndex = 0) { return Read<std::int16_t>(value, startIndex); }
    static std::uint16_t GetUInt16(System::ConstBytesRef value, int startIndex = 0) { return Read<std::uint16_t>(value, startIndex); }
    static std::int32_t GetInt32(System::ConstBytesRef value, int startIndex = 0) { return Read<std::int32_t>(value, startIndex); }
    static std::uint32_t GetUInt32(System::ConstBytesRef value, int startIndex = 0) { return Read<std::uint32_t>(value, startIndex); }
    static std::int64_t GetInt64(System::ConstBytesRef value, int startIndex = 0) { return Read<std::int64_t>(value, startIndex); }
    static std::uint64_t GetUInt64(System::ConstBytesRef value, int startIndex = 0) { return Read<std::uint64_t>(value, startIndex); }
    static float GetSingle(System::ConstBytesRef value, int startIndex = 0) { return Read<float>(value, startIndex); }
    static double GetDouble(System::ConstBytesRef value, int startIndex = 0) { return Read<double>(value, startIndex); }

    // ---- Texts: UTF-8 unless an encoding is given; no byte-order mark. A null text (or
    // byte array) raises "Value is invalid.", then a null encoding "Encoding is invalid.";
    // the encoding's own errors (a buffer too small, checked before anything is written)
    // pass through.

    static std::vector<std::uint8_t> GetBytes(System::StringRef value);
    static std::vector<std::uint8_t> GetBytes(System::StringRef value, const System::Text::Encoding* encoding);
    static int GetBytes(System::StringRef value, System::BytesRef buffer);
    static int GetBytes(System::StringRef value, System::BytesRef buffer, int startIndex);
    static int GetBytes(System::StringRef value, const System::Text::Encoding* encoding, System::BytesRef buffer);
    static int GetBytes(System::StringRef value, const System::Text::Encoding* encoding, System::BytesRef buffer,
                        int startIndex);

    static std::string GetString(System::ConstBytesRef value);
    static std::string GetString(System::ConstBytesRef value, const System::Text::Encoding* encoding);
    static std::string GetString(System::ConstBytesRef value, int startIndex, int length);
    static std::string GetString(System::ConstBytesRef value, int startIndex, int length,
                                 const System::Text::Encoding* encoding);

    // ---- Screen lengths, single precision. "You must set screen DPI first." while the DPI
    // is 0 or below.
    static float GetCentimetersFromPixels(float pixels);
    static float GetPixelsFromCentimeters(float centimeters);
    static float GetInchesFromPixels(float pixels);
    static float GetPixelsFromInches(float inches);

private:
    template <class T>
    static constexpr int WidthOf() noexcept {
        return std::same_as<T, bool> ? 1 : static_cast<int>(sizeof(T));
    }

    template <class T>
    static T Read(const System::ConstBytesRef& value, int startIndex) {
        if (value.IsNull() || !value.HasRange(startIndex, WidthOf<T>()))
            Detail::ThrowConverterReadRange(value, startIndex);
        return Detail::LoadLittle<T>(value.data() + startIndex);
    }

    static inline std::atomic<float> s_screenDpi{0.0f};
};

} // namespace ModuleRuntime
