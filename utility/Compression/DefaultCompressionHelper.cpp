#include "utility/Compression/DefaultCompressionHelper.h"

#include <string.h>

#include <algorithm>
#include <climits>
#include <span>

#include "runtime/IO/Compression/GZipStream.h"

namespace ModuleRuntime {
namespace {

using System::IO::Compression::CompressionMode;
using System::IO::Compression::GZipOptions;
using System::IO::Compression::GZipStream;

GZipOptions WriteOptions() {
    GZipOptions options;
    options.modificationTime = DefaultCompressionHelper::FixedModificationTime;
    options.leaveOpen = true;
    return options;
}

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
    for (int n; (n = reader.Read(std::span<std::uint8_t>(buffer.bytes))) > 0;)
        output.Write(std::span<const std::uint8_t>(buffer.bytes, static_cast<std::size_t>(n)));
    reader.Dispose();
}

// The trailer's length of the last member sizes an in-memory output once instead of
// growing it step by step. A hint only: deflate expands at most about 1,032 to 1.
void ReserveOutput(System::IO::Stream& output, std::span<const std::uint8_t> gzip) {
    auto* memory = dynamic_cast<System::IO::MemoryStream*>(&output);
    if (!memory || !memory->CanWrite() || gzip.size() < 18) return;
    const std::uint8_t* t = gzip.data() + gzip.size() - 4;
    std::int64_t size = t[0] | t[1] << 8 | t[2] << 16 | static_cast<std::int64_t>(t[3]) << 24;
    size = std::min<std::int64_t>({size, static_cast<std::int64_t>(gzip.size()) * 1032, 64 << 20});
    std::int64_t want = memory->Position() + size;
    if (want > memory->Capacity() && want <= INT_MAX) memory->SetCapacity(static_cast<int>(want));
}

} // namespace

bool DefaultCompressionHelper::Compress(System::ConstBytesRef bytes, int offset, int length,
                                        System::IO::Stream* compressedStream) {
    if (bytes.IsNull() || !compressedStream || !bytes.HasRange(offset, length)) return false;
    try {
        GZipStream writer(*compressedStream, CompressionMode::Compress, WriteOptions());
        writer.Write(std::span<const std::uint8_t>(bytes.data() + offset, static_cast<std::size_t>(length)));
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
        auto range = bytes.Span().subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
        ReserveOutput(*decompressedStream, range);
        System::IO::MemoryStream view(range);
        Inflate(view, *decompressedStream);
        return true;
    } catch (...) {
        return false;
    }
}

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
