#pragma once
// Stream formats: 7-bit coded integers (low groups first, bit 7 set while more bytes follow)
// and a masked text field (one length byte, then the UTF-8 bytes XORed with the caller's key).

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/Bytes.h"
#include "runtime/IO/Binary.h"

namespace ModuleRuntime::Extensions::BinaryExtension {

// At most 5 bytes (10 for 64 bits); a longer run raises InvalidOperationException
// "7 bit encoded int is invalid.". The end of the stream raises EndOfStreamException.
std::int32_t Read7BitEncodedInt32(System::IO::BinaryReader& binaryReader);
void Write7BitEncodedInt32(System::IO::BinaryWriter& binaryWriter, std::int32_t value);
std::uint32_t Read7BitEncodedUInt32(System::IO::BinaryReader& binaryReader);
void Write7BitEncodedUInt32(System::IO::BinaryWriter& binaryWriter, std::uint32_t value);
std::int64_t Read7BitEncodedInt64(System::IO::BinaryReader& binaryReader);
void Write7BitEncodedInt64(System::IO::BinaryWriter& binaryWriter, std::int64_t value);
std::uint64_t Read7BitEncodedUInt64(System::IO::BinaryReader& binaryReader);
void Write7BitEncodedUInt64(System::IO::BinaryWriter& binaryWriter, std::uint64_t value);

// Null for the field of an empty or null text. The key must hold a byte at least.
std::optional<std::string> ReadEncryptedString(System::IO::BinaryReader& binaryReader, System::ConstBytesRef encryptBytes);
// 255 UTF-8 bytes at most; a longer text raises InvalidOperationException
// "String '{0}' is too long." before anything is written.
void WriteEncryptedString(System::IO::BinaryWriter& binaryWriter, System::StringRef value,
                          System::ConstBytesRef encryptBytes);

} // namespace ModuleRuntime::Extensions::BinaryExtension
