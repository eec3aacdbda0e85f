#pragma once
// System.IO streams: the abstract Stream, MemoryStream (growable, or a read-only view of a
// byte range) and FileStream over a POSIX file. Errors follow .NET: NotSupportedException
// for an operation the stream cannot do, ObjectDisposedException once it is closed,
// IOException and its kinds for the file system.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Bytes.h"
#include "runtime/Exception.h"

namespace System {
MR_DECLARE_EXCEPTION(UnauthorizedAccessException, SystemException, "Attempted to perform an unauthorized operation.");
} // namespace System

namespace System::IO {

MR_DECLARE_EXCEPTION(IOException, SystemException, "I/O error occurred.");
MR_DECLARE_EXCEPTION(EndOfStreamException, IOException, "Unable to read beyond the end of the stream.");
MR_DECLARE_EXCEPTION(FileNotFoundException, IOException, "Unable to find the specified file.");
MR_DECLARE_EXCEPTION(DirectoryNotFoundException, IOException, "Attempted to access a path that is not on the disk.");
MR_DECLARE_EXCEPTION(InvalidDataException, SystemException, "Found invalid data while decoding.");

enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

class Stream {
public:
    virtual ~Stream() = default;
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    virtual bool CanRead() const = 0;
    virtual bool CanSeek() const = 0;
    virtual bool CanWrite() const = 0;

    // Seekable streams only.
    virtual std::int64_t Length() const = 0;
    virtual std::int64_t Position() const = 0;
    virtual void SetPosition(std::int64_t value) = 0;
    virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
    virtual void SetLength(std::int64_t value) = 0;

    // Up to buffer.size() bytes; 0 only at the end of the stream.
    virtual int Read(std::span<std::uint8_t> buffer) = 0;
    virtual void Write(std::span<const std::uint8_t> buffer) = 0;
    virtual void Flush() {}

    // C#'s array forms: ArgumentNullException ("buffer"), ArgumentOutOfRangeException
    // ("offset", "count") and ArgumentException for a range past the array.
    int Read(BytesRef buffer, int offset, int count);
    void Write(ConstBytesRef buffer, int offset, int count);

    // The next byte, or -1 at the end.
    virtual int ReadByte();
    virtual void WriteByte(std::uint8_t value);

    // The rest of this stream into `destination`, from the current position.
    void CopyTo(Stream& destination, int bufferSize = 81920);

    // Close and Dispose are the same; later operations raise ObjectDisposedException.
    void Close() { Dispose(); }
    virtual void Dispose() {}

protected:
    [[noreturn]] static void ThrowNotReadable();
    [[noreturn]] static void ThrowNotWritable();
    [[noreturn]] static void ThrowNotSeekable();
    [[noreturn]] static void ThrowClosed();
};

class MemoryStream final : public Stream {
public:
    // Growable, empty.
    MemoryStream() = default;
    explicit MemoryStream(int capacity);
    // Read-only view of the caller's bytes, which must outlive the stream. Not growable.
    explicit MemoryStream(std::span<const std::uint8_t> bytes);
    MemoryStream(ConstBytesRef bytes, int index, int count);

    bool CanRead() const override { return _open; }
    bool CanSeek() const override { return _open; }
    bool CanWrite() const override { return _open && !_view; }

    std::int64_t Length() const override;
    std::int64_t Position() const override;
    void SetPosition(std::int64_t value) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    void SetLength(std::int64_t value) override;

    int Read(std::span<std::uint8_t> buffer) override;
    void Write(std::span<const std::uint8_t> buffer) override;
    using Stream::Read;
    using Stream::Write;
    int ReadByte() override;
    void WriteByte(std::uint8_t value) override;

    // A copy of the content (also after Dispose, as in .NET).
    std::vector<std::uint8_t> ToArray() const;
    // The content without a copy.
    std::span<const std::uint8_t> View() const noexcept;

    void Dispose() override { _open = false; }

private:
    void CheckOpen() const {
        if (!_open) ThrowClosed();
    }

    std::vector<std::uint8_t> _buffer;  // growable form
    const std::uint8_t* _view = nullptr;  // read-only form
    std::size_t _viewLength = 0;
    std::size_t _length = 0;  // growable form: bytes in use
    std::int64_t _position = 0;
    bool _open = true;
};

enum class FileMode { CreateNew = 1, Create = 2, Open = 3, OpenOrCreate = 4, Truncate = 5, Append = 6 };
enum class FileAccess { Read = 1, Write = 2, ReadWrite = 3 };

class FileStream final : public Stream {
public:
    // FileAccess defaults as .NET: Write for Append, ReadWrite otherwise.
    FileStream(std::string_view path, FileMode mode);
    FileStream(std::string_view path, FileMode mode, FileAccess access);
    ~FileStream() override;

    bool CanRead() const override { return _fd >= 0 && (static_cast<int>(_access) & 1); }
    bool CanSeek() const override { return _fd >= 0; }
    bool CanWrite() const override { return _fd >= 0 && (static_cast<int>(_access) & 2); }

    std::int64_t Length() const override;
    std::int64_t Position() const override;
    void SetPosition(std::int64_t value) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    void SetLength(std::int64_t value) override;

    int Read(std::span<std::uint8_t> buffer) override;
    void Write(std::span<const std::uint8_t> buffer) override;
    using Stream::Read;
    using Stream::Write;
    void Flush() override;

    const std::string& Name() const noexcept { return _path; }

    void Dispose() override;

private:
    void CheckOpen() const {
        if (_fd < 0) ThrowClosed();
    }
    [[noreturn]] void ThrowIo(int error) const;

    std::string _path;
    FileAccess _access;
    std::int64_t _appendStart = 0;  // Append: no seek before the original end
    int _fd = -1;
};

} // namespace System::IO
