#pragma once
// BinaryReader and BinaryWriter over a Stream: bytes one at a time or in runs. The stream is
// the caller's and must outlive them.

#include <cstdint>
#include <span>
#include <vector>

#include "runtime/IO/Stream.h"

namespace System::IO {

class BinaryReader {
public:
    explicit BinaryReader(Stream& input) : _stream(&input) {}

    Stream& BaseStream() const noexcept { return *_stream; }
    // EndOfStreamException at the end of the stream.
    std::uint8_t ReadByte();
    // Up to `count` bytes; fewer only at the end of the stream.
    std::vector<std::uint8_t> ReadBytes(int count);

private:
    Stream* _stream;
};

class BinaryWriter {
public:
    explicit BinaryWriter(Stream& output) : _stream(&output) {}

    Stream& BaseStream() const noexcept { return *_stream; }
    void Write(std::uint8_t value) { _stream->WriteByte(value); }
    void Write(std::span<const std::uint8_t> buffer) { _stream->Write(buffer); }
    // `count` bytes of `buffer` from `index`; ArgumentException when they are not all there.
    void Write(std::span<const std::uint8_t> buffer, int index, int count);
    void Flush() { _stream->Flush(); }

private:
    Stream* _stream;
};

} // namespace System::IO
