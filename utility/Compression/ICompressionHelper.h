#pragma once
// A replaceable compressor behind Utility::Compression. Each operation reports success; the
// facade has checked its arguments first, but a helper may be called directly too.

#include "runtime/Bytes.h"
#include "runtime/IO/Stream.h"

namespace ModuleRuntime {

class ICompressionHelper {
public:
    virtual ~ICompressionHelper() = default;

    virtual bool Compress(System::ConstBytesRef bytes, int offset, int length, System::IO::Stream* compressedStream) = 0;
    virtual bool Compress(System::IO::Stream* stream, System::IO::Stream* compressedStream) = 0;
    virtual bool Decompress(System::ConstBytesRef bytes, int offset, int length,
                            System::IO::Stream* decompressedStream) = 0;
    virtual bool Decompress(System::IO::Stream* stream, System::IO::Stream* decompressedStream) = 0;
};

} // namespace ModuleRuntime
