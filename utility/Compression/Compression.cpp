/*
 * Guards and forwards compression calls to a replaceable helper shared by the whole program under
 * a mutex. Array-returning forms run the matching stream form on a temporary memory stream and
 * hand it to Collect. Whole-array forms delegate to the range forms, so the work ends in one of
 * four overloads that take the helper, check the arguments and go through CallHelper.
 */
#include "utility/Compression/Compression.h"

#include <exception>
#include <utility>

#include "runtime/Exception.h"
#include "utility/Text/Text.h"

namespace ModuleRuntime {
namespace {

using System::InvalidOperationException;

// Runs one helper call and returns its result as it is, so a false passes through without an
// exception.
template <class F>
bool CallHelper(const char* failure, F&& call) {
    try {
        return call();
    } catch (const InvalidOperationException&) {
        throw;
    } catch (...) {
        // Captured as an exception_ptr, so even a thrown object not derived from std::exception
        // can be described and kept as the inner error.
        std::exception_ptr error = std::current_exception();
        throw InvalidOperationException(Utility::Text::Format(failure, System::ExceptionText(error)), error);
    }
}

constexpr const char* CompressFailure = "Can not compress with exception '{0}'.";
constexpr const char* DecompressFailure = "Can not decompress with exception '{0}'.";

// Refuses null alone; the length plays no part, so an empty but non-null array gets past this
// check.
void CheckBytes(const System::ConstBytesRef& bytes) {
    if (bytes.IsNull()) throw InvalidOperationException("Bytes is invalid.");
}

// Null is tested before the range, so a null array is reported as invalid bytes and not as a bad
// offset.
void CheckRange(const System::ConstBytesRef& bytes, int offset, int length) {
    CheckBytes(bytes);
    if (!bytes.HasRange(offset, length)) throw InvalidOperationException("Offset or length is invalid.");
}

// Copies the bytes out before disposing the stream. When ok is false the result is nullopt and
// partial output is dropped; success without output is an empty vector, so callers must tell the
// two apart.
std::optional<std::vector<std::uint8_t>> Collect(System::IO::MemoryStream& stream, bool ok) {
    std::optional<std::vector<std::uint8_t>> result;
    if (ok) result = stream.ToArray();
    stream.Dispose();
    return result;
}

} // namespace

// Swaps the pointer under the lock and carries the old helper out of the block. Destroying it
// under the lock would deadlock if its destructor called back into this class.
void Utility::Compression::SetCompressionHelper(std::shared_ptr<ICompressionHelper> compressionHelper) {
    std::shared_ptr<ICompressionHelper> old;
    {
        std::lock_guard lock(s_compressionHelperMutex);
        old = std::exchange(s_CompressionHelper, std::move(compressionHelper));
    }
    // `old` goes outside the lock: its destructor is the caller's code.
}

// Copies the shared pointer under the lock and releases the lock before returning. Callers keep
// that copy while the helper runs, so a slow helper does not block SetCompressionHelper or other
// calls.
std::shared_ptr<ICompressionHelper> Utility::Compression::RequireHelper() {
    std::shared_ptr<ICompressionHelper> helper;
    {
        std::lock_guard lock(s_compressionHelperMutex);
        helper = s_CompressionHelper;
    }
    if (!helper) throw InvalidOperationException("Compressed helper is invalid.");
    return helper;
}

// ---- Compress

std::optional<std::vector<std::uint8_t>> Utility::Compression::Compress(System::ConstBytesRef bytes) {
    // The result is dropped: this call just makes a missing helper win over null bytes. The
    // overload that does the work fetches the helper again, and that later one is used.
    RequireHelper();
    CheckBytes(bytes);
    return Compress(bytes, 0, static_cast<int>(bytes.size()));
}

// Has no checks of its own; the stream overload makes them and its exceptions pass straight
// through.
std::optional<std::vector<std::uint8_t>> Utility::Compression::Compress(System::ConstBytesRef bytes, int offset, int length) {
    System::IO::MemoryStream stream;
    bool ok = Compress(bytes, offset, length, &stream);
    return Collect(stream, ok);
}

bool Utility::Compression::Compress(System::ConstBytesRef bytes, System::IO::Stream* compressedStream) {
    RequireHelper();
    CheckBytes(bytes);
    return Compress(bytes, 0, static_cast<int>(bytes.size()), compressedStream);
}

// The array forms of Compress end here. The local `helper` keeps the object alive until the call
// returns.
bool Utility::Compression::Compress(System::ConstBytesRef bytes, int offset, int length,
                                    System::IO::Stream* compressedStream) {
    auto helper = RequireHelper();
    CheckRange(bytes, offset, length);
    if (!compressedStream) throw InvalidOperationException("Compressed stream is invalid.");
    return CallHelper(CompressFailure, [&] { return helper->Compress(bytes, offset, length, compressedStream); });
}

// A null input is refused by the two-stream overload, as the output passed here is never null.
std::optional<std::vector<std::uint8_t>> Utility::Compression::Compress(System::IO::Stream* stream) {
    System::IO::MemoryStream output;
    bool ok = Compress(stream, &output);
    return Collect(output, ok);
}

bool Utility::Compression::Compress(System::IO::Stream* stream, System::IO::Stream* compressedStream) {
    auto helper = RequireHelper();
    if (!stream) throw InvalidOperationException("Stream is invalid.");
    if (!compressedStream) throw InvalidOperationException("Compressed stream is invalid.");
    return CallHelper(CompressFailure, [&] { return helper->Compress(stream, compressedStream); });
}

// ---- Decompress

std::optional<std::vector<std::uint8_t>> Utility::Compression::Decompress(System::ConstBytesRef bytes) {
    // As in Compress, checks for a helper before looking at the bytes.
    RequireHelper();
    CheckBytes(bytes);
    return Decompress(bytes, 0, static_cast<int>(bytes.size()));
}

std::optional<std::vector<std::uint8_t>> Utility::Compression::Decompress(System::ConstBytesRef bytes, int offset,
                                                                          int length) {
    System::IO::MemoryStream stream;
    bool ok = Decompress(bytes, offset, length, &stream);
    return Collect(stream, ok);
}

bool Utility::Compression::Decompress(System::ConstBytesRef bytes, System::IO::Stream* decompressedStream) {
    RequireHelper();
    CheckBytes(bytes);
    return Decompress(bytes, 0, static_cast<int>(bytes.size()), decompressedStream);
}

// The array forms of Decompress end here, with the same order of checks as Compress but
// DecompressFailure as the message.
bool Utility::Compression::Decompress(System::ConstBytesRef bytes, int offset, int length,
                                      System::IO::Stream* decompressedStream) {
    auto helper = RequireHelper();
    CheckRange(bytes, offset, length);
    if (!decompressedStream) throw InvalidOperationException("Decompressed stream is invalid.");
    return CallHelper(DecompressFailure, [&] { return helper->Decompress(bytes, offset, length, decompressedStream); });
}

// If the helper reports failure after writing part of the data, Collect discards that part.
std::optional<std::vector<std::uint8_t>> Utility::Compression::Decompress(System::IO::Stream* stream) {
    System::IO::MemoryStream output;
    bool ok = Decompress(stream, &output);
    return Collect(output, ok);
}

// Neither stream is disposed here; both remain the caller's.
bool Utility::Compression::Decompress(System::IO::Stream* stream, System::IO::Stream* decompressedStream) {
    auto helper = RequireHelper();
    if (!stream) throw InvalidOperationException("Stream is invalid.");
    if (!decompressedStream) throw InvalidOperationException("Decompressed stream is invalid.");
    return CallHelper(DecompressFailure, [&] { return helper->Decompress(stream, decompressedStream); });
}

} // namespace ModuleRuntime
