/*
 * Copies structure images to and from byte ranges through one process-wide buffer made on demand.
 * The Check methods touch no shared state and run before a copy. ToBytes and FromBytes then hold
 * the block's mutex from growth to the last copy, because another thread could otherwise overwrite
 * or free the buffer midway. Growth replaces the buffer without keeping its contents.
 */
#include "utility/Marshal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "runtime/Exception.h"

namespace ModuleRuntime {
namespace {

struct CachedBlock {
    std::mutex mutex;
    std::unique_ptr<std::uint8_t[]> ptr;
    int size = 0;
};

CachedBlock& Block() {
    static CachedBlock block;
    return block;
}

// Caller holds the lock.
void EnsureLocked(CachedBlock& block, long long n) {
    if (n < 0) throw System::InvalidOperationException("Ensure size is invalid.");
    if (block.ptr && block.size >= n) return;
    // Rounding up is done in 64 bits, so adding to a large int cannot overflow: 1 gives 4096, 4096
    // stays 4096 and 4097 gives 8192. An n of 2147483647 rounds to 2147483648, which the next
    // check refuses.
    long long rounded = (n + Utility::Marshal::BlockSize - 1) / Utility::Marshal::BlockSize * Utility::Marshal::BlockSize;
    if (rounded > INT_MAX) throw System::InvalidOperationException("Ensure size is invalid.");
    // Frees the old buffer before allocating, so the two never exist together, and clears the size
    // first so that a throwing new leaves a consistent empty block.
    block.ptr.reset();
    block.size = 0;
    block.ptr.reset(new std::uint8_t[static_cast<std::size_t>(rounded)]);
    block.size = static_cast<int>(rounded);
}

} // namespace

void Utility::Marshal::EnsureCachedHGlobalSize(int ensureSize) {
    auto& block = Block();
    std::lock_guard lock(block.mutex);
    EnsureLocked(block, ensureSize);
}

void Utility::Marshal::FreeCachedHGlobal() {
    auto& block = Block();
    std::lock_guard lock(block.mutex);
    block.ptr.reset();
    block.size = 0;
}

int Utility::Marshal::CachedHGlobalSize() {
    auto& block = Block();
    std::lock_guard lock(block.mutex);
    return block.size;
}

// The lock ends on return, so the address holds only until some thread grows or frees the block.
const void* Utility::Marshal::CachedHGlobalPtr() {
    auto& block = Block();
    std::lock_guard lock(block.mutex);
    return block.ptr.get();
}

void Utility::Marshal::CheckStructureSize(int structureSize) {
    if (structureSize < 0) throw System::InvalidOperationException("Structure size is invalid.");
}

void Utility::Marshal::CheckResult(int structureSize, const System::BytesRef& result, int startIndex) {
    CheckStructureSize(structureSize);
    if (result.IsNull()) throw System::InvalidOperationException("Result is invalid.");
    if (startIndex < 0) throw System::InvalidOperationException("Start index is invalid.");
    if (!result.HasRange(startIndex, structureSize))
        throw System::InvalidOperationException("Result length is not enough.");
}

void Utility::Marshal::CheckBuffer(int structureSize, const System::ConstBytesRef& buffer, int startIndex) {
    CheckStructureSize(structureSize);
    if (buffer.IsNull()) throw System::InvalidOperationException("Buffer is invalid.");
    if (startIndex < 0) throw System::InvalidOperationException("Start index is invalid.");
    if (!buffer.HasRange(startIndex, structureSize))
        throw System::InvalidOperationException("Buffer length is not enough.");
}

void Utility::Marshal::ToBytes(const void* structure, std::size_t structureBytes, int structureSize, std::uint8_t* out) {
    auto& block = Block();
    std::lock_guard lock(block.mutex);
    // The span covers the larger of the two sizes. An 8-byte structure with structureSize 12 sends
    // out its 8 bytes and 4 zeros; with structureSize 4 the span is 8 and only the first 4 bytes
    // go out.
    auto span = std::max<long long>(structureSize, static_cast<long long>(structureBytes));
    EnsureLocked(block, span);
    std::memset(block.ptr.get(), 0, static_cast<std::size_t>(span));
    std::memcpy(block.ptr.get(), structure, structureBytes);
    // At size zero `out` may be null, as an empty vector's data() can be, and memcpy does not
    // accept null even for zero bytes.
    if (structureSize > 0) std::memcpy(out, block.ptr.get(), static_cast<std::size_t>(structureSize));
}

void Utility::Marshal::FromBytes(const std::uint8_t* in, int structureSize, std::uint8_t* image, std::size_t structureBytes) {
    auto& block = Block();
    std::lock_guard lock(block.mutex);
    auto span = std::max<long long>(structureSize, static_cast<long long>(structureBytes));
    EnsureLocked(block, span);
    std::memset(block.ptr.get(), 0, static_cast<std::size_t>(span));
    if (structureSize > 0) std::memcpy(block.ptr.get(), in, static_cast<std::size_t>(structureSize));
    // Copies exactly the structure's size: 4 input bytes for an 8-byte structure leave its last 4
    // zero, while of 12 input bytes the last 4 are dropped.
    std::memcpy(image, block.ptr.get(), structureBytes);
}

} // namespace ModuleRuntime
