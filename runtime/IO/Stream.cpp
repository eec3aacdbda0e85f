/*
 * Moves bytes to and from memory or POSIX file descriptors behind one abstract interface. The base
 * class's array and single-byte forms end in the virtual span Read and Write, so a derived class
 * has to supply only those two for transfers. The memory stream has two forms told apart by _view:
 * non-null means a read-only window on outside bytes, null means its own vector with _length bytes
 * in use. The file stream keeps no buffer or position of its own: the descriptor's kernel offset
 * is the position, and ThrowIo turns errno values into exceptions.
 */
#include "runtime/IO/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace System::IO {
namespace {

constexpr std::int64_t MaxMemoryLength = INT_MAX;

[[noreturn]] void ThrowNonNegative(const char* name) {
    throw ArgumentOutOfRangeException(name, "Non-negative number required.");
}

void CheckArrayRange(const ConstBytesRef& buffer, int offset, int count) {
    if (buffer.IsNull()) throw ArgumentNullException("buffer");
    if (offset < 0) ThrowNonNegative("offset");
    if (count < 0) ThrowNonNegative("count");
    if (!buffer.HasRange(offset, count))
        throw ArgumentException(
            "Offset and length were out of bounds for the array or count is greater than the number of elements from "
            "index to the end of the source collection.");
}

} // namespace

void Stream::ThrowNotReadable() { throw NotSupportedException("Stream does not support reading."); }
void Stream::ThrowNotWritable() { throw NotSupportedException("Stream does not support writing."); }
void Stream::ThrowNotSeekable() { throw NotSupportedException("Stream does not support seeking."); }
void Stream::ThrowClosed() { throw ObjectDisposedException("Cannot access a closed Stream."); }

int Stream::Read(BytesRef buffer, int offset, int count) {
    CheckArrayRange(buffer, offset, count);
    return Read(std::span<std::uint8_t>(buffer.data() + offset, static_cast<std::size_t>(count)));
}

void Stream::Write(ConstBytesRef buffer, int offset, int count) {
    CheckArrayRange(buffer, offset, count);
    Write(std::span<const std::uint8_t>(buffer.data() + offset, static_cast<std::size_t>(count)));
}

int Stream::ReadByte() {
    // The byte is unsigned, so 0xFF comes back as 255 and cannot be mistaken for the -1 that marks
    // the end.
    std::uint8_t b = 0;
    return Read(std::span<std::uint8_t>(&b, 1)) == 0 ? -1 : b;
}

void Stream::WriteByte(std::uint8_t value) { Write(std::span<const std::uint8_t>(&value, 1)); }

void Stream::CopyTo(Stream& destination, int bufferSize) {
    if (bufferSize <= 0) throw ArgumentOutOfRangeException("bufferSize", "Positive number required.");
    if (!CanRead()) ThrowNotReadable();
    if (!destination.CanWrite()) ThrowNotWritable();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bufferSize));
    // A short read is not the end: just the n bytes received are passed on, and the loop stops at
    // the first 0. Neither stream is flushed or disposed here.
    for (int n; (n = Read(buffer)) > 0;) destination.Write(std::span<const std::uint8_t>(buffer.data(), n));
}

// ---- MemoryStream

MemoryStream::MemoryStream(int capacity) {
    if (capacity < 0) throw ArgumentOutOfRangeException("capacity", "Non-negative number required.");
    // Reserves room only; Length stays 0 until something is written.
    _buffer.reserve(static_cast<std::size_t>(capacity));
}

MemoryStream::MemoryStream(std::span<const std::uint8_t> bytes) : _view(bytes.data()), _viewLength(bytes.size()) {
    // A null _view would select the growable form, so an empty range without a data pointer gets a
    // non-null one to stay read-only.
    if (!_view) _view = reinterpret_cast<const std::uint8_t*>("");
}

MemoryStream::MemoryStream(ConstBytesRef bytes, int index, int count) {
    if (bytes.IsNull()) throw ArgumentNullException("buffer");
    if (index < 0) ThrowNonNegative("index");
    if (count < 0) ThrowNonNegative("count");
    if (!bytes.HasRange(index, count))
        throw ArgumentException(
            "Offset and length were out of bounds for the array or count is greater than the number of elements from "
            "index to the end of the source collection.");
    _view = bytes.data() ? bytes.data() + index : reinterpret_cast<const std::uint8_t*>("");
    _viewLength = static_cast<std::size_t>(count);
}

std::int64_t MemoryStream::Length() const {
    CheckOpen();
    return static_cast<std::int64_t>(_view ? _viewLength : _length);
}

std::int64_t MemoryStream::Position() const {
    CheckOpen();
    return _position;
}

void MemoryStream::SetPosition(std::int64_t value) {
    CheckOpen();
    if (value < 0) ThrowNonNegative("value");
    // A position past the current end is allowed; reads there give 0 and a later write fills the
    // gap.
    if (value > MaxMemoryLength)
        throw ArgumentOutOfRangeException("value", "Stream length must be non-negative and less than 2^31 - 1 - origin.");
    _position = value;
}

std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
    CheckOpen();
    std::int64_t base = 0;
    switch (origin) {
        case SeekOrigin::Begin: base = 0; break;
        case SeekOrigin::Current: base = _position; break;
        case SeekOrigin::End: base = Length(); break;
        default: throw ArgumentException("Invalid seek origin.", "origin");
    }
    // Compared by subtraction because base + offset could overflow for a huge offset. Base is
    // never negative, so the sum below cannot underflow either: base 10 with offset -11 gives -1
    // and raises IOException.
    if (offset > MaxMemoryLength - base)
        throw ArgumentOutOfRangeException("offset", "Stream length must be non-negative and less than 2^31 - 1 - origin.");
    if (base + offset < 0) throw IOException("An attempt was made to move the position before the beginning of the stream.");
    _position = base + offset;
    return _position;
}

void MemoryStream::SetLength(std::int64_t value) {
    CheckOpen();
    if (_view) throw NotSupportedException("Memory stream is not expandable.");
    if (value < 0 || value > MaxMemoryLength)
        throw ArgumentOutOfRangeException("value", "Stream length must be non-negative and less than 2^31 - 1 - origin.");
    auto n = static_cast<std::size_t>(value);
    // The vector never shrinks here. Cutting the length only lowers _length, so old bytes stay
    // behind it and must be cleared before they come back into range.
    if (n > _buffer.size()) _buffer.resize(n);
    // Bytes past the old end read as zero, as .NET clears them.
    if (n > _length) std::fill(_buffer.begin() + static_cast<std::ptrdiff_t>(_length), _buffer.begin() + static_cast<std::ptrdiff_t>(n), 0);
    _length = n;
    // Only a shrink below the position moves it; growing leaves it alone.
    if (_position > value) _position = value;
}

int MemoryStream::Read(std::span<std::uint8_t> buffer) {
    CheckOpen();
    auto length = static_cast<std::int64_t>(_view ? _viewLength : _length);
    // The position may lie beyond the end after a seek, which would make length - _position
    // negative, so this test must come before the subtraction.
    if (_position >= length || buffer.empty()) return 0;
    auto n = static_cast<std::size_t>(std::min<std::int64_t>(length - _position, static_cast<std::int64_t>(buffer.size())));
    // The count is returned as int, so one call gives at most INT_MAX bytes.
    n = std::min<std::size_t>(n, INT_MAX);
    const std::uint8_t* src = (_view ? _view : _buffer.data()) + _position;
    std::memcpy(buffer.data(), src, n);
    _position += static_cast<std::int64_t>(n);
    return static_cast<int>(n);
}

int MemoryStream::ReadByte() {
    CheckOpen();
    auto length = static_cast<std::int64_t>(_view ? _viewLength : _length);
    if (_position >= length) return -1;
    return (_view ? _view : _buffer.data())[_position++];
}

void MemoryStream::Write(std::span<const std::uint8_t> buffer) {
    CheckOpen();
    if (_view) ThrowNotWritable();
    if (buffer.empty()) return;
    // In the growable form _position never exceeds the limit, so the subtraction stays
    // non-negative and nothing is changed before the throw.
    if (static_cast<std::int64_t>(buffer.size()) > MaxMemoryLength - _position) throw IOException("Stream was too long.");
    auto end = static_cast<std::size_t>(_position) + buffer.size();
    // Example: with capacity 256 and a write ending at 300, max(300, 512) reserves 512, so a run
    // of small writes does not reallocate each time.
    if (end > _buffer.size()) {
        // Grow geometrically; resize value-initialises, so a gap left by a seek reads as zero.
        if (end > _buffer.capacity()) _buffer.reserve(std::max(end, std::max<std::size_t>(256, _buffer.capacity() * 2)));
        _buffer.resize(end);
    }
    // Covers a gap inside the existing vector, which resize does not touch. After SetLength(4) on
    // 10 bytes, a seek to 8 and a 2-byte write, bytes 4 to 7 are cleared here and the length
    // becomes 10.
    if (static_cast<std::size_t>(_position) > _length)
        std::fill(_buffer.begin() + static_cast<std::ptrdiff_t>(_length), _buffer.begin() + _position, 0);
    std::memcpy(_buffer.data() + _position, buffer.data(), buffer.size());
    _position = static_cast<std::int64_t>(end);
    _length = std::max(_length, end);
}

void MemoryStream::WriteByte(std::uint8_t value) { Write(std::span<const std::uint8_t>(&value, 1)); }

std::vector<std::uint8_t> MemoryStream::ToArray() const {
    auto v = View();
    return std::vector<std::uint8_t>(v.begin(), v.end());
}

// In the growable form the span points into _buffer, so a later Write or SetLength that
// reallocates leaves it dangling.
std::span<const std::uint8_t> MemoryStream::View() const noexcept {
    if (_view) return {_view, _viewLength};
    return {_buffer.data(), _length};
}

// ---- FileStream

FileStream::FileStream(std::string_view path, FileMode mode)
    : FileStream(path, mode, mode == FileMode::Append ? FileAccess::Write : FileAccess::ReadWrite) {}

// Arguments are checked before the open call, so a rejected combination neither creates nor
// truncates a file.
FileStream::FileStream(std::string_view path, FileMode mode, FileAccess access) : _path(path), _access(access) {
    if (_path.empty()) throw ArgumentException("Empty path name is not legal.", "path");
    // c_str() ends at the first null character for open, which would then act on a shorter path
    // than the one given.
    if (_path.find('\0') != std::string::npos) throw ArgumentException("Null character in path.", "path");
    int a = static_cast<int>(access);
    if (a < 1 || a > 3) throw ArgumentOutOfRangeException("access", "Enum value was out of legal range.");
    // The access values work as bits: 1 reads, 2 writes, 3 does both.
    bool writes = a & 2;
    int flags = O_CLOEXEC;
    flags |= (a == 3) ? O_RDWR : (writes ? O_WRONLY : O_RDONLY);
    switch (mode) {
        case FileMode::CreateNew: flags |= O_CREAT | O_EXCL; break;
        case FileMode::Create: flags |= O_CREAT | O_TRUNC; break;
        case FileMode::Open: break;
        case FileMode::OpenOrCreate: flags |= O_CREAT; break;
        case FileMode::Truncate: flags |= O_TRUNC; break;
        // O_APPEND is not set; the lseek at the end of the constructor puts the offset at the end
        // of the file instead.
        case FileMode::Append: flags |= O_CREAT; break;
        default: throw ArgumentOutOfRangeException("mode", "Enum value was out of legal range.");
    }
    if (!writes && mode != FileMode::Open && mode != FileMode::OpenOrCreate)
        throw ArgumentException("Combining FileMode: " + std::to_string(static_cast<int>(mode)) +
                                    " with FileAccess: Read is invalid.",
                                "access");
    if (mode == FileMode::Append && a != 2)
        throw ArgumentException("Append access can be requested only in write-only mode.", "access");
    // The process umask takes bits away from 0666 when a file is created.
    int fd = ::open(_path.c_str(), flags, 0666);
    if (fd < 0) ThrowIo(errno);
    struct stat st{};
    // POSIX lets a directory be opened for reading, so it has to be caught after the open. The
    // descriptor is closed by hand because the destructor does not run when the constructor
    // throws.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        ThrowIo(EISDIR);
    }
    _fd = fd;
    if (mode == FileMode::Append) _appendStart = ::lseek(_fd, 0, SEEK_END);
}

FileStream::~FileStream() { Dispose(); }

void FileStream::Dispose() {
    if (_fd >= 0) {
        ::close(_fd);
        // Makes a second Dispose, such as the destructor's, do nothing; otherwise it could close a
        // descriptor number that has since been reused.
        _fd = -1;
    }
}

void FileStream::ThrowIo(int error) const {
    switch (error) {
        case ENOENT: {
            auto slash = _path.find_last_of('/');
            struct stat st{};
            // ENOENT does not say which part is missing, so the parent is looked up: for "a/b.txt"
            // that is "a". Without a slash, or with only a leading one, the parent is the working
            // directory or the root, and the file is reported.
            if (slash != std::string::npos && slash > 0 && ::stat(_path.substr(0, slash).c_str(), &st) != 0)
                throw DirectoryNotFoundException("Could not find a part of the path '" + _path + "'.");
            throw FileNotFoundException("Could not find file '" + _path + "'.");
        }
        case ENOTDIR: throw DirectoryNotFoundException("Could not find a part of the path '" + _path + "'.");
        case EACCES:
        case EPERM:
        case EISDIR: throw UnauthorizedAccessException("Access to the path '" + _path + "' is denied.");
        case EEXIST: throw IOException("The file '" + _path + "' already exists.");
        default: throw IOException(std::string(std::strerror(error)) + " : '" + _path + "'");
    }
}

std::int64_t FileStream::Length() const {
    CheckOpen();
    struct stat st{};
    if (::fstat(_fd, &st) != 0) ThrowIo(errno);
    return st.st_size;
}

std::int64_t FileStream::Position() const {
    CheckOpen();
    // A seek of 0 from the current offset moves nothing and returns the offset.
    off_t p = ::lseek(_fd, 0, SEEK_CUR);
    if (p < 0) ThrowIo(errno);
    return p;
}

void FileStream::SetPosition(std::int64_t value) {
    if (value < 0) ThrowNonNegative("value");
    Seek(value, SeekOrigin::Begin);
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
    CheckOpen();
    // An unknown origin falls through to SEEK_END here, but the next check throws before whence is
    // used.
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    if (origin != SeekOrigin::Begin && origin != SeekOrigin::Current && origin != SeekOrigin::End)
        throw ArgumentException("Invalid seek origin.", "origin");
    // Kept so that a refused move in append mode can be undone.
    std::int64_t old = Position();
    off_t p = ::lseek(_fd, offset, whence);
    if (p < 0) {
        if (errno == EINVAL)
            throw IOException("An attempt was made to move the position before the beginning of the stream.");
        ThrowIo(errno);
    }
    // The target is known only after lseek has resolved it, so the check follows the move.
    // Appending to a 100-byte file, Seek(-10, End) lands on 90, below _appendStart 100, and the
    // old offset is restored. In the other modes _appendStart is 0 and this never applies.
    if (p < _appendStart) {
        ::lseek(_fd, old, SEEK_SET);
        throw IOException(
            "Unable seek backward to overwrite data that previously existed in a file opened in Append mode.");
    }
    return p;
}

void FileStream::SetLength(std::int64_t value) {
    CheckOpen();
    if (value < 0) ThrowNonNegative("value");
    if (!CanWrite()) ThrowNotWritable();
    // ftruncate leaves the file offset alone, so after a shrink the position can lie past the new
    // end.
    if (::ftruncate(_fd, value) != 0) ThrowIo(errno);
}

int FileStream::Read(std::span<std::uint8_t> buffer) {
    CheckOpen();
    if (!CanRead()) ThrowNotReadable();
    std::size_t want = std::min<std::size_t>(buffer.size(), INT_MAX);
    // Repeats only when a signal interrupted the call before any data arrived; a short read is
    // returned as it is.
    for (;;) {
        ssize_t n = ::read(_fd, buffer.data(), want);
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) ThrowIo(errno);
    }
}

void FileStream::Write(std::span<const std::uint8_t> buffer) {
    CheckOpen();
    if (!CanWrite()) ThrowNotWritable();
    std::size_t done = 0;
    // write may take fewer bytes than asked: if 4 of 10 are taken, the next call sends the other
    // 6. When a later call fails, the bytes already written stay in the file.
    while (done < buffer.size()) {
        ssize_t n = ::write(_fd, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowIo(errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

// Write hands its bytes straight to the kernel, so there is nothing to push out; no sync to disk
// is requested.
void FileStream::Flush() { CheckOpen(); }

} // namespace System::IO
