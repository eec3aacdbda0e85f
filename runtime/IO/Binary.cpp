/*
 * Reads and writes bytes through a borrowed Stream, checking counts and ranges before the stream
 * is touched. The end of the input is an exception for a single byte but just a shorter result for
 * a run.
 */
#include "runtime/IO/Binary.h"

#include "runtime/Exception.h"

namespace System::IO {

std::uint8_t BinaryReader::ReadByte() {
    int b = _stream->ReadByte();
    if (b < 0) throw EndOfStreamException();
    return static_cast<std::uint8_t>(b);
}

std::vector<std::uint8_t> BinaryReader::ReadBytes(int count) {
    if (count < 0) throw ArgumentOutOfRangeException("count", "Non-negative number required.");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    std::size_t got = 0;
    // A stream may return fewer bytes than asked for, so reading goes on until the count is met or
    // nothing more comes: 10 bytes may arrive as 6 and then 4.
    while (got < bytes.size()) {
        int n = _stream->Read(std::span<std::uint8_t>(bytes).subspan(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void BinaryWriter::Write(std::span<const std::uint8_t> buffer, int index, int count) {
    if (index < 0) throw ArgumentOutOfRangeException("index", "Non-negative number required.");
    if (count < 0) throw ArgumentOutOfRangeException("count", "Non-negative number required.");
    // The index is tested first so that the unsigned subtraction can't wrap. With 10 bytes, index
    // 8 and count 3, only 2 remain and it throws; index 10 with count 0 passes.
    if (static_cast<std::size_t>(index) > buffer.size() || buffer.size() - static_cast<std::size_t>(index) < static_cast<std::size_t>(count))
        throw ArgumentException("Offset and length were out of bounds for the array or count is greater than the number "
                                "of elements from index to the end of the source collection.");
    _stream->Write(buffer.subspan(static_cast<std::size_t>(index), static_cast<std::size_t>(count)));
}

} // namespace System::IO
