#pragma once
// Utility::Compression: the compression facade. It starts without a helper and every call
// fails with "Compressed helper is invalid." until game code installs one (the system's is
// DefaultCompressionHelper, gzip). Arguments are checked in a fixed order (helper, input,
// range, output); the helper's InvalidOperationException passes unchanged and any other
// error becomes "Can not compress with exception '{0}'." (or decompress) with it as inner.
// A helper replaced meanwhile on another thread lives to the end of the call.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/Bytes.h"
#include "runtime/IO/Stream.h"
#include "utility/Compression/ICompressionHelper.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

class Utility::Compression {
public:
    Compression() = delete;

    using ICompressionHelper = ModuleRuntime::ICompressionHelper;
    using Bytes = std::vector<std::uint8_t>;

    // Installs the helper; nullptr removes it.
    static void SetCompressionHelper(std::shared_ptr<ICompressionHelper> compressionHelper);

    // Array forms give the output, or nothing when the helper reports failure.
    static std::optional<Bytes> Compress(System::ConstBytesRef bytes);
    static std::optional<Bytes> Compress(System::ConstBytesRef bytes, int offset, int length);
    static bool Compress(System::ConstBytesRef bytes, System::IO::Stream* compressedStream);
    static bool Compress(System::ConstBytesRef bytes, int offset, int length, System::IO::Stream* compressedStream);
    static std::optional<Bytes> Compress(System::IO::Stream* stream);
    static bool Compress(System::IO::Stream* stream, System::IO::Stream* compressedStream);

    static std::optional<Bytes> Decompress(System::ConstBytesRef bytes);
    static std::optional<Bytes> Decompress(System::ConstBytesRef bytes, int offset, int length);
    static bool Decompress(System::ConstBytesRef bytes, System::IO::Stream* decompressedStream);
    static bool Decompress(System::ConstBytesRef bytes, int offset, int length, System::IO::Stream* decompressedStream);
    static std::optional<Bytes> Decompress(System::IO::Stream* stream);
    static bool Decompress(System::IO::Stream* stream, System::IO::Stream* decompressedStream);

private:
    static std::shared_ptr<ICompressionHelper> RequireHelper();

    static inline std::mutex s_compressionHelperMutex;
    static inline std::shared_ptr<ICompressionHelper> s_CompressionHelper;
};

} // namespace ModuleRuntime
