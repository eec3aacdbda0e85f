#pragma once
// Utility::Marshal: fixed-layout structures to bytes and back through one cached block that
// grows in whole 4,096-byte steps. A structure is a trivially copyable standard-layout type;
// its bytes are its memory image, little-endian on every target this runs on.
// A given size s may differ from the size of T: the block holds max(s, size of T) bytes and
// is zeroed before each structure, so bytes past s read as zero and padding never carries a
// previous structure's bytes. The block is shared under a lock: any thread may call.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "runtime/Bytes.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

namespace Detail {
template <class T>
concept MarshalStructure = std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T>;
} // namespace Detail

class Utility::Marshal {
public:
    Marshal() = delete;

    static constexpr int BlockSize = 4096;

    // Grows the block to hold n bytes, rounded up to whole blocks (n = 0 without a block
    // makes an empty one). "Ensure size is invalid." for n below 0 or a rounded size past
    // the 32-bit range.
    static void EnsureCachedHGlobalSize(int ensureSize);
    static void FreeCachedHGlobal();
    // The block's recorded size and address (null when none).
    static int CachedHGlobalSize();
    static const void* CachedHGlobalPtr();

    template <Detail::MarshalStructure T>
    static std::vector<std::uint8_t> StructureToBytes(const T& structure) {
        return StructureToBytes(structure, static_cast<int>(sizeof(T)));
    }
    // "Structure size is invalid." for a negative size.
    template <Detail::MarshalStructure T>
    static std::vector<std::uint8_t> StructureToBytes(const T& structure, int structureSize) {
        CheckStructureSize(structureSize);
        std::vector<std::uint8_t> result(static_cast<std::size_t>(structureSize));
        ToBytes(&structure, sizeof(T), structureSize, result.data());
        return result;
    }
    template <Detail::MarshalStructure T>
    static void StructureToBytes(const T& structure, System::BytesRef result) {
        StructureToBytes(structure, static_cast<int>(sizeof(T)), result, 0);
    }
    template <Detail::MarshalStructure T>
    static void StructureToBytes(const T& structure, System::BytesRef result, int startIndex) {
        StructureToBytes(structure, static_cast<int>(sizeof(T)), result, startIndex);
    }
    template <Detail::MarshalStructure T>
    static void StructureToBytes(const T& structure, int structureSize, System::BytesRef result) {
        StructureToBytes(structure, structureSize, result, 0);
    }
    // Also "Result is invalid.", "Start index is invalid.", "Result length is not enough.".
    template <Detail::MarshalStructure T>
    static void StructureToBytes(const T& structure, int structureSize, System::BytesRef result, int startIndex) {
        CheckResult(structureSize, result, startIndex);
        ToBytes(&structure, sizeof(T), structureSize, result.data() + startIndex);
    }

    template <Detail::MarshalStructure T>
    static T BytesToStructure(System::ConstBytesRef buffer) {
        return BytesToStructure<T>(static_cast<int>(sizeof(T)), buffer, 0);
    }
    template <Detail::MarshalStructure T>
    static T BytesToStructure(System::ConstBytesRef buffer, int startIndex) {
        return BytesToStructure<T>(static_cast<int>(sizeof(T)), buffer, startIndex);
    }
    template <Detail::MarshalStructure T>
    static T BytesToStructure(int structureSize, System::ConstBytesRef buffer) {
        return BytesToStructure<T>(structureSize, buffer, 0);
    }
    // "Structure size is invalid.", "Buffer is invalid.", "Start index is invalid.",
    // "Buffer length is not enough.".
    template <Detail::MarshalStructure T>
    static T BytesToStructure(int structureSize, System::ConstBytesRef buffer, int startIndex) {
        CheckBuffer(structureSize, buffer, startIndex);
        std::array<std::uint8_t, sizeof(T)> image;
        FromBytes(buffer.data() + startIndex, structureSize, image.data(), sizeof(T));
        return std::bit_cast<T>(image);
    }

private:
    static void CheckStructureSize(int structureSize);
    static void CheckResult(int structureSize, const System::BytesRef& result, int startIndex);
    static void CheckBuffer(int structureSize, const System::ConstBytesRef& buffer, int startIndex);
    // Through the block: the structure's image, zeros after it, s bytes out.
    static void ToBytes(const void* structure, std::size_t structureBytes, int structureSize, std::uint8_t* out);
    // Through the block: s bytes in, zeros after them, the structure's image out.
    static void FromBytes(const std::uint8_t* in, int structureSize, std::uint8_t* image, std::size_t structureBytes);
};

} // namespace ModuleRuntime
