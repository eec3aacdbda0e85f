/*
 * Compresses what is written, or decompresses what is read, in gzip format on top of another
 * stream. State holds the zlib stream and one buffer, which collects compressed output when
 * writing and holds compressed input when reading. Written data reaches the inner stream when the
 * buffer fills, on Flush and on Dispose, and the gzip data is complete only after Dispose. Reading
 * passes through consecutive gzip members as if they were one.
 */
#include "runtime/IO/Compression/GZipStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace System::IO::Compression {

namespace {
constexpr std::size_t BufferSize = 64 * 1024;
constexpr int GZipWindowBits = 15 + 16;  // gzip wrapper only

int LevelOf(CompressionLevel level) {
    switch (level) {
        case CompressionLevel::Fastest: return 1;
        case CompressionLevel::NoCompression: return 0;
        case CompressionLevel::SmallestSize: return 9;
        default: return Z_DEFAULT_COMPRESSION;
    }
}

// zlib may leave msg null, so the caller supplies a fallback text.
[[noreturn]] void ThrowData(const z_stream& z, const char* what) {
    throw InvalidDataException(std::string("The gzip data is invalid: ") + (z.msg ? z.msg : what) + ".");
}
} // namespace

// Lives on the heap at a fixed address, because zlib keeps pointers to both z and header between
// calls.
struct GZipStream::State {
    Stream* inner;
    CompressionMode mode;
    GZipOptions options;
    z_stream z{};
    gz_header header{};
    std::vector<std::uint8_t> buffer;
    bool open = true;
    // Set only after zlib's init succeeded, so the destructor doesn't end a stream that never
    // began when the constructor throws early.
    bool initialised = false;
    // Reading
    bool memberDone = false;  // the last member ended; more input may start another
    bool finished = false;    // the input ended right after a complete member
    std::int64_t produced = 0;

    ~State() {
        if (initialised) {
            if (mode == CompressionMode::Compress) deflateEnd(&z);
            else inflateEnd(&z);
        }
    }

    void Drain() {
        // The used part is the buffer size less the free space: 65536 - 65000 leaves 536 bytes to
        // write. The whole buffer is then offered to zlib again.
        std::size_t have = buffer.size() - z.avail_out;
        if (have) inner->Write(std::span<const std::uint8_t>(buffer.data(), have));
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
    }

    void Deflate(const std::uint8_t* data, std::size_t size, int flush) {
        // Runs at least once even for size 0, since Flush and Dispose pass no data and only want
        // the flush mode applied.
        do {
            // zlib counts input in a uInt, so large data goes in slices of at most 1 GiB. Only the
            // last slice gets the requested flush mode.
            auto chunk = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
            z.next_in = const_cast<Bytef*>(data);
            z.avail_in = chunk;
            data += chunk;
            size -= chunk;
            int f = size ? Z_NO_FLUSH : flush;
            for (;;) {
                int r = deflate(&z, f);
                if (r == Z_STREAM_ERROR) throw IOException("Compression failed.");
                // A full buffer may hide more pending output, so it is emptied and deflate called
                // again with the same mode. A Z_BUF_ERROR from a call with nothing left to do is
                // harmless and isn't treated as a failure.
                if (z.avail_out == 0) {
                    Drain();
                    continue;
                }
                // Finishing is over only at Z_STREAM_END; in the other modes it is enough that the
                // input is used up.
                if (f == Z_FINISH ? r == Z_STREAM_END : z.avail_in == 0) break;
            }
        } while (size);
    }

    // Refills the input buffer; false at the end of the inner stream.
    bool Fill() {
        // Overwrites the buffer, so it may be called only when zlib has consumed all earlier
        // input.
        int n = inner->Read(std::span<std::uint8_t>(buffer.data(), buffer.size()));
        z.next_in = buffer.data();
        z.avail_in = static_cast<uInt>(n);
        return n > 0;
    }
};

GZipStream::GZipStream(Stream& stream, CompressionMode mode, bool leaveOpen)
    : GZipStream(stream, mode, GZipOptions{.leaveOpen = leaveOpen}) {}

GZipStream::GZipStream(Stream& stream, CompressionLevel level, bool leaveOpen)
    : GZipStream(stream, CompressionMode::Compress, GZipOptions{.level = level, .leaveOpen = leaveOpen}) {}

GZipStream::GZipStream(Stream& stream, CompressionMode mode, const GZipOptions& options)
    : _state(std::make_unique<State>()) {
    auto& s = *_state;
    s.inner = &stream;
    s.mode = mode;
    s.options = options;
    if (mode == CompressionMode::Compress) {
        if (!stream.CanWrite()) throw ArgumentException("Stream does not support writing.", "stream");
        if (deflateInit2(&s.z, LevelOf(options.level), Z_DEFLATED, GZipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
        s.initialised = true;
        s.header.time = options.modificationTime;
        s.header.os = 3;  // Unix, as zlib's own default
        // Must come after deflateInit2 and before the first deflate call, which may write the
        // header.
        deflateSetHeader(&s.z, &s.header);
        s.buffer.resize(BufferSize);
        s.z.next_out = s.buffer.data();
        s.z.avail_out = static_cast<uInt>(s.buffer.size());
    } else if (mode == CompressionMode::Decompress) {
        if (!stream.CanRead()) throw ArgumentException("Stream does not support reading.", "stream");
        if (inflateInit2(&s.z, GZipWindowBits) != Z_OK) throw std::bad_alloc();
        s.initialised = true;
        // avail_in is still zero here, so the first Read begins by filling the buffer.
        s.buffer.resize(BufferSize);
    } else {
        throw ArgumentException("Enum value was out of legal range.", "mode");
    }
}

GZipStream::~GZipStream() {
    try {
        Dispose();
    } catch (...) {
        // A destructor cannot report; call Dispose first to see the error.
    }
}

bool GZipStream::CanRead() const { return _state->open && _state->mode == CompressionMode::Decompress; }
bool GZipStream::CanWrite() const { return _state->open && _state->mode == CompressionMode::Compress; }

void GZipStream::Write(std::span<const std::uint8_t> buffer) {
    auto& s = *_state;
    if (!s.open) ThrowClosed();
    if (s.mode != CompressionMode::Compress) ThrowNotWritable();
    if (buffer.empty()) return;
    s.Deflate(buffer.data(), buffer.size(), Z_NO_FLUSH);
}

void GZipStream::Flush() {
    auto& s = *_state;
    if (!s.open) ThrowClosed();
    if (s.mode == CompressionMode::Compress) {
        // The sync flush makes zlib put out everything it has held back, Drain passes it on, and
        // only then is flushing the inner stream useful. Frequent flushes make the compression
        // worse.
        s.Deflate(nullptr, 0, Z_SYNC_FLUSH);
        s.Drain();
        s.inner->Flush();
    }
}

int GZipStream::Read(std::span<std::uint8_t> buffer) {
    auto& s = *_state;
    if (!s.open) ThrowClosed();
    if (s.mode != CompressionMode::Decompress) ThrowNotReadable();
    if (buffer.empty() || s.finished) return 0;
    // The cap keeps the returned count within an int.
    auto want = static_cast<uInt>(std::min<std::size_t>(buffer.size(), 1u << 30));
    s.z.next_out = buffer.data();
    s.z.avail_out = want;
    // Returning 0 means the end, so the loop goes on until at least one byte is produced; inflate
    // may consume a header without any output. A partly filled buffer is a normal result.
    while (s.z.avail_out == want) {
        if (s.z.avail_in == 0 && !s.Fill()) {
            // Running out of input is a proper end only right after a complete member. A truncated
            // member throws, and so does an entirely empty input.
            if (s.memberDone) {
                s.finished = true;
                break;
            }
            throw InvalidDataException("The gzip data ends before the end of its member.");
        }
        if (s.memberDone) {
            // Another member follows.
            inflateReset(&s.z);
            s.memberDone = false;
        }
        // Z_BUF_ERROR passes through the checks below: it only means no progress was possible, and
        // the next round fetches more input.
        int r = inflate(&s.z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            s.memberDone = true;
        } else if (r == Z_NEED_DICT || r == Z_DATA_ERROR) {
            ThrowData(s.z, "broken data");
        } else if (r == Z_MEM_ERROR) {
            throw std::bad_alloc();
        } else if (r != Z_OK && r != Z_BUF_ERROR) {
            ThrowData(s.z, "broken stream");
        }
    }
    auto n = static_cast<int>(want - s.z.avail_out);
    // The total runs over all calls and members. With a limit of 100, 100 bytes pass and 101
    // throw; a negative limit turns the check off.
    s.produced += n;
    if (s.options.maxDecompressedLength >= 0 && s.produced > s.options.maxDecompressedLength)
        throw InvalidDataException("The decompressed data is longer than " +
                                   std::to_string(s.options.maxDecompressedLength) + " bytes.");
    return n;
}

void GZipStream::Dispose() {
    auto& s = *_state;
    if (!s.open) return;
    // Cleared before any work, so a later Dispose, including the destructor's, does nothing even
    // if finishing throws.
    s.open = false;
    // Its destructor runs when Dispose is left, after the last bytes are written or when writing
    // them throws, so the inner stream is disposed in both cases unless leaveOpen is set.
    struct CloseInner {
        State& s;
        ~CloseInner() {
            if (!s.options.leaveOpen) s.inner->Dispose();
        }
    } closeInner{s};
    if (s.mode == CompressionMode::Compress) {
        // Writes the last block and the gzip trailer; Drain then passes on what is still in the
        // buffer.
        s.Deflate(nullptr, 0, Z_FINISH);
        s.Drain();
    }
}

} // namespace System::IO::Compression
