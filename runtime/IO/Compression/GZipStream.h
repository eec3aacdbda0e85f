#pragma once
// System.IO.Compression.GZipStream over zlib: gzip members (RFC 1952) written to or read from
// another stream.
// - Writing: every Write deflates; Dispose finishes the member (trailer) and, unless
//   leaveOpen, disposes the inner stream. The header's modification time is the option's
//   value (0 by default), so equal input gives equal bytes.
// - Reading: Read returns 0 only after a complete member whose CRC and length check out;
//   members that follow one another are read as one stream. Broken or cut data raises
//   InvalidDataException, and so does output past maxDecompressedLength when one is set.
// Not seekable; one thread at a time.

#include <cstdint>
#include <memory>
#include <span>

#include "runtime/IO/Stream.h"

namespace System::IO::Compression {

enum class CompressionMode { Decompress = 0, Compress = 1 };
enum class CompressionLevel { Optimal = 0, Fastest = 1, NoCompression = 2, SmallestSize = 3 };

struct GZipOptions {
    CompressionLevel level = CompressionLevel::Optimal;
    // Seconds since 1970, written little-endian in header bytes 4 to 7.
    std::uint32_t modificationTime = 0;
    // Reading: the most bytes the stream may give; negative: no limit.
    std::int64_t maxDecompressedLength = -1;
    bool leaveOpen = false;
};

class GZipStream final : public Stream {
public:
    GZipStream(Stream& stream, CompressionMode mode, bool leaveOpen = false);
    GZipStream(Stream& stream, CompressionLevel level, bool leaveOpen = false);
    GZipStream(Stream& stream, CompressionMode mode, const GZipOptions& options);
    ~GZipStream() override;

    bool CanRead() const override;
    bool CanSeek() const override { return false; }
    bool CanWrite() const override;

    std::int64_t Length() const override { ThrowNotSeekable(); }
    std::int64_t Position() const override { ThrowNotSeekable(); }
    void SetPosition(std::int64_t) override { ThrowNotSeekable(); }
    std::int64_t Seek(std::int64_t, SeekOrigin) override { ThrowNotSeekable(); }
    void SetLength(std::int64_t) override { ThrowNotSeekable(); }

    int Read(std::span<std::uint8_t> buffer) override;
    void Write(std::span<const std::uint8_t> buffer) override;
    using Stream::Read;
    using Stream::Write;
    void Flush() override;

    // Writing: finishes the member. Raises what the inner stream raises; the stream is
    // closed either way.
    void Dispose() override;

private:
    struct State;
    std::unique_ptr<State> _state;
};

} // namespace System::IO::Compression
