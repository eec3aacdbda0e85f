#pragma once
// The system's gzip helper. Every member it writes carries the same modification time in
// its header (bytes 4 to 7 of a member: 19 86 02 20), so equal input gives identical bytes;
// earlier bytes of the output stream are never touched and the stream need not seek.
// Reading succeeds only for complete members whose CRC and length check out. It never
// raises: bad arguments, broken data and failing streams give false (what was already
// written to the output stays there). Keeps no state: calls may run at the same time.

#include <cstdint>

#include "utility/Compression/ICompressionHelper.h"

namespace ModuleRuntime {

class DefaultCompressionHelper : public virtual ICompressionHelper {
public:
    // Stream copies go in chunks of this size.
    static constexpr int CachedBytesLength = 4096;
    // The header's MTIME, little-endian seconds since 1970.
    static constexpr std::uint32_t FixedModificationTime = 0x20028619u;

    bool Compress(System::ConstBytesRef bytes, int offset, int length, System::IO::Stream* compressedStream) override;
    bool Compress(System::IO::Stream* stream, System::IO::Stream* compressedStream) override;
    bool Decompress(System::ConstBytesRef bytes, int offset, int length, System::IO::Stream* decompressedStream) override;
    bool Decompress(System::IO::Stream* stream, System::IO::Stream* decompressedStream) override;
};

} // namespace ModuleRuntime
