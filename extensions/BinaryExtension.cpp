/*
 * Integers pass through two templates that work on unsigned patterns, and the signed and unsigned
 * entry points only cast around them, so both forms of a width share one encoding. Text goes
 * through a stack buffer: the writer converts, masks, then emits length and bytes, and the reader
 * runs the same steps backwards with the same key.
 */
#include "extensions/BinaryExtension.h"

#include <array>
#include <cstring>

#include "runtime/Exception.h"
#include "utility/Converter.h"
#include "utility/Encryption.h"
#include "utility/Text/Text.h"

namespace ModuleRuntime::Extensions::BinaryExtension {

namespace {

// U must be unsigned, so that the right shift brings in zeros and the loop ends. 300 (0x12C) gives
// AC 02; -1 as 32 bits gives FF FF FF FF 0F.
template <class U>
void WriteGroups(System::IO::BinaryWriter& writer, U pattern) {
    while (pattern >= 0x80u) {
        writer.Write(static_cast<std::uint8_t>(pattern | 0x80u));
        pattern >>= 7;
    }
    writer.Write(static_cast<std::uint8_t>(pattern));
}

template <class U, int Limit>
U ReadGroups(System::IO::BinaryReader& reader) {
    U value = 0;
    int shift = 0;
    for (;;) {
        // Tested before the next byte is read: with Limit 35, five bytes that all have bit 7 set
        // raise here and a sixth is never consumed.
        if (shift == Limit) throw System::InvalidOperationException("7 bit encoded int is invalid.");
        std::uint8_t b = reader.ReadByte();
        // Bits above the width are dropped, as the shifted OR does in the value's width.
        if (shift < static_cast<int>(sizeof(U) * 8)) value |= static_cast<U>(static_cast<U>(b & 0x7Fu) << shift);
        shift += 7;
        if (!(b & 0x80u)) return value;
    }
}

// The masked bytes live only in this call's buffer, wiped on every way out.
struct Scratch {
    std::array<std::uint8_t, 256> bytes{};
    // A plain memset on a dying object may be optimised away; explicit_bzero is not. Running in
    // the destructor covers exceptions too.
    ~Scratch() { explicit_bzero(bytes.data(), bytes.size()); }
};

} // namespace

// The limit is seven bits times the longest run: 5 groups make 35, and 10 make 70 for the 64-bit
// form.
std::int32_t Read7BitEncodedInt32(System::IO::BinaryReader& r) { return static_cast<std::int32_t>(ReadGroups<std::uint32_t, 35>(r)); }
void Write7BitEncodedInt32(System::IO::BinaryWriter& w, std::int32_t value) { WriteGroups(w, static_cast<std::uint32_t>(value)); }
std::uint32_t Read7BitEncodedUInt32(System::IO::BinaryReader& r) { return static_cast<std::uint32_t>(Read7BitEncodedInt32(r)); }
void Write7BitEncodedUInt32(System::IO::BinaryWriter& w, std::uint32_t value) { Write7BitEncodedInt32(w, static_cast<std::int32_t>(value)); }
std::int64_t Read7BitEncodedInt64(System::IO::BinaryReader& r) { return static_cast<std::int64_t>(ReadGroups<std::uint64_t, 70>(r)); }
void Write7BitEncodedInt64(System::IO::BinaryWriter& w, std::int64_t value) { WriteGroups(w, static_cast<std::uint64_t>(value)); }
std::uint64_t Read7BitEncodedUInt64(System::IO::BinaryReader& r) { return static_cast<std::uint64_t>(Read7BitEncodedInt64(r)); }
void Write7BitEncodedUInt64(System::IO::BinaryWriter& w, std::uint64_t value) { Write7BitEncodedInt64(w, static_cast<std::int64_t>(value)); }

std::optional<std::string> ReadEncryptedString(System::IO::BinaryReader& reader, System::ConstBytesRef encryptBytes) {
    std::uint8_t n = reader.ReadByte();
    if (n == 0) return std::nullopt;
    Scratch scratch;
    // A length byte is at most 255, so the index stays inside the 256-byte buffer.
    for (int i = 0; i < n; ++i) scratch.bytes[static_cast<std::size_t>(i)] = reader.ReadByte();
    Utility::Encryption::GetSelfXorBytes(scratch.bytes, 0, n, encryptBytes);
    return Utility::Converter::GetString(scratch.bytes, 0, n);
}

void WriteEncryptedString(System::IO::BinaryWriter& writer, System::StringRef value, System::ConstBytesRef encryptBytes) {
    if (value.IsNull() || value.View().empty()) {
        writer.Write(std::uint8_t{0});
        return;
    }
    // Keeps the length within one byte and the text within the buffer; 256 would be cast to 0 and
    // read back as null.
    if (value.View().size() >= 256)
        throw System::InvalidOperationException(Utility::Text::Format("String '{0}' is too long.", std::string(value.View())));
    Scratch scratch;
    int n = Utility::Converter::GetBytes(value, scratch.bytes);
    Utility::Encryption::GetSelfXorBytes(scratch.bytes, 0, n, encryptBytes);
    writer.Write(static_cast<std::uint8_t>(n));
    writer.Write(std::span<const std::uint8_t>(scratch.bytes.data(), static_cast<std::size_t>(n)));
}

} // namespace ModuleRuntime::Extensions::BinaryExtension
