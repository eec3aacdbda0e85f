/*
 * Writes and reads gzip data through GZipStream wrapped around the caller's streams. Both Compress
 * forms build a writer with the same options, feed it and dispose it; both Decompress forms go
 * through Inflate, the array form by way of a memory stream. Exceptions stop at these four methods
 * and become false.
 */
#include "utility/Compression/DefaultCompressionHelper.h"

#include <string.h>

#include <span>

#include "runtime/IO/Compression/GZipStream.h"

namespace ModuleRuntime {
namespace {

using System::IO::Compression::CompressionMode;
using System::IO::Compression::GZipOptions;
using System::IO::Compression::GZipStream;

// With leaveOpen set, disposing the writer finishes the gzip data but leaves the caller's stream
// usable.
GZipOptions WriteOptions() {
    GZipOptions options;
    options.modificationTime = DefaultCompressionHelper::FixedModificationTime;
    options.leaveOpen = true;
    return options;
}

// A stack buffer for one chunk, cleared when it leaves scope, also when an exception unwinds.
// explicit_bzero is used because a plain memset before the end of a lifetime may be optimised
// away.
struct ChunkBuffer {
    std::uint8_t bytes[DefaultCompressionHelper::CachedBytesLength];
    ~ChunkBuffer() { explicit_bzero(bytes, sizeof bytes); }
};

// The whole member, read to its verified end.
void Inflate(System::IO::Stream& input, System::IO::Stream& output) {
    GZipOptions options;
    options.leaveOpen = true;
    GZipStream reader(input, CompressionMode::Decompress, options);
    ChunkBuffer buffer;
    // Each chunk is passed on as soon as it is read, so output can already exist when a later read
    // throws.
    for (int n; (n = reader.Read(std::span<std::uint8_t>(buffer.bytes))) > 0;)
        output.Write(std::span<const std::uint8_t>(buffer.bytes, static_cast<std::size_t>(n)));
    reader.Dispose();
}

} // namespace

bool DefaultCompressionHelper::Compress(System::ConstBytesRef bytes, int offset, int length,
                                        System::IO::Stream* compressedStream) {
    // Repeats the facade's checks because the helper can be called directly; here bad arguments
    // give false instead of an exception.
    if (bytes.IsNull() || !compressedStream || !bytes.HasRange(offset, length)) return false;
    try {
        GZipStream writer(*compressedStream, CompressionMode::Compress, WriteOptions());
        writer.Write(std::span<const std::uint8_t>(bytes.data() + offset, static_cast<std::size_t>(length)));
        // Finishing the member writes its CRC and length trailer, so this must succeed before true
        // is returned.
        writer.Dispose();
        return true;
    } catch (...) {
        return false;
    }
}

bool DefaultCompressionHelper::Compress(System::IO::Stream* stream, System::IO::Stream* compressedStream) {
    if (!stream || !compressedStream) return false;
    try {
        GZipStream writer(*compressedStream, CompressionMode::Compress, WriteOptions());
        ChunkBuffer buffer;
        // Writes just the n bytes that were read, as a read may return less than a full buffer.
        // With full reads, 10000 bytes go as 4096, 4096 and 1808.
        for (int n; (n = stream->Read(std::span<std::uint8_t>(buffer.bytes))) > 0;)
            writer.Write(std::span<const std::uint8_t>(buffer.bytes, static_cast<std::size_t>(n)));
        writer.Dispose();
        return true;
    } catch (...) {
        return false;
    }
}

bool DefaultCompressionHelper::Decompress(System::ConstBytesRef bytes, int offset, int length,
                                          System::IO::Stream* decompressedStream) {
    if (bytes.IsNull() || !decompressedStream || !bytes.HasRange(offset, length)) return false;
    try {
        // The casts to unsigned sizes depend on the range check above.
        System::IO::MemoryStream view(bytes.Span().subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
        Inflate(view, *decompressedStream);
        return true;
    } catch (...) {
        return false;
    }
}

// Reads from the stream's current position, as nothing here seeks.
bool DefaultCompressionHelper::Decompress(System::IO::Stream* stream, System::IO::Stream* decompressedStream) {
    if (!stream || !decompressedStream) return false;
    try {
        Inflate(*stream, *decompressedStream);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace ModuleRuntime
