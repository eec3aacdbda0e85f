// MemoryStream, FileStream and GZipStream: the .NET behaviours callers rely on (growth,
// gaps read as zero, read-only views, file modes and their errors) and gzip members read
// only when whole.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "runtime/IO/Compression/GZipStream.h"
#include "runtime/IO/Stream.h"

using namespace System;
using namespace System::IO;
using namespace System::IO::Compression;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Reads from the current position, not from the start, until Read returns 0.
std::vector<std::uint8_t> ReadAll(Stream& s) {
    std::vector<std::uint8_t> out;
    std::uint8_t buf[7];  // odd size: reads cross every boundary
    for (int n; (n = s.Read(std::span<std::uint8_t>(buf))) > 0;) out.insert(out.end(), buf, buf + n);
    return out;
}

TEST(StreamMemory, GrowsAndASeekPastTheEndLeavesZeros) {
    MemoryStream s;
    s.Write(Bytes("abc"));
    // The position was 3, so bytes 3 and 4 are skipped; the write at 5 makes the length 6 and the
    // gap has to read as zeros.
    s.Seek(5, SeekOrigin::Begin);
    s.Write(Bytes("z"));
    EXPECT_EQ(s.Length(), 6);
    EXPECT_EQ(s.ToArray(), (std::vector<std::uint8_t>{'a', 'b', 'c', 0, 0, 'z'}));
    // Cutting to 2 and growing to 4 must not bring the old 'c' back: bytes regained by growing are
    // zero.
    s.SetLength(2);
    s.SetLength(4);
    EXPECT_EQ(s.ToArray(), (std::vector<std::uint8_t>{'a', 'b', 0, 0}));
    s.SetPosition(1);
    EXPECT_EQ(ReadAll(s), (std::vector<std::uint8_t>{'b', 0, 0}));
    // At the end ReadByte gives -1, which no byte value from 0 to 255 can be mistaken for.
    EXPECT_EQ(s.ReadByte(), -1);
}

TEST(StreamMemory, ReadOnlyViewOfARange) {
    auto data = Bytes("0123456789");
    // Offset 2 and count 5 cover the digits at indexes 2 to 6.
    MemoryStream view(data, 2, 5);
    EXPECT_FALSE(view.CanWrite());
    EXPECT_EQ(view.Length(), 5);
    EXPECT_EQ(ReadAll(view), Bytes("23456"));
    EXPECT_THROW(view.Write(Bytes("x")), NotSupportedException);
    EXPECT_THROW(view.SetLength(1), NotSupportedException);
    // Offset plus count does not fit an int here, so a range check that simply adds them would
    // wrap and let it pass.
    EXPECT_THROW(MemoryStream(data, INT_MAX, 1), ArgumentException);
    // Null is refused even for an empty range.
    EXPECT_THROW(MemoryStream(ConstBytesRef(nullptr), 0, 0), ArgumentNullException);
}

TEST(StreamMemory, ArgumentErrorsAndClosedStream) {
    MemoryStream s;
    std::vector<std::uint8_t> buf(4);
    EXPECT_THROW(s.Read(BytesRef(nullptr), 0, 1), ArgumentNullException);
    EXPECT_THROW(s.Read(buf, -1, 1), ArgumentOutOfRangeException);
    // Each number is valid alone, but 3 + 2 goes past the 4 bytes of the buffer, hence a different
    // exception from the negative offset.
    EXPECT_THROW(s.Read(buf, 3, 2), ArgumentException);
    EXPECT_THROW(s.Write(buf, INT_MAX, 1), ArgumentException);
    // The same bad position gives different errors: an I/O error from Seek, an argument error from
    // SetPosition.
    EXPECT_THROW(s.Seek(-1, SeekOrigin::Begin), IOException);
    EXPECT_THROW(s.SetPosition(-1), ArgumentOutOfRangeException);
    s.Write(Bytes("ab"));
    s.Dispose();
    EXPECT_THROW(s.Write(Bytes("c")), ObjectDisposedException);
    EXPECT_THROW((void)s.Length(), ObjectDisposedException);
    EXPECT_EQ(s.ToArray(), Bytes("ab"));  // as .NET: still readable as an array
}

// Gives each test a new directory of its own, so files left by another test cannot change what the
// modes do.
class StreamFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array and not a pointer to a literal: mkdtemp puts the final name into it.
        char tmpl[] = "/tmp/mr_stream_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(StreamFile, WritesReadsSeeksAndAppends) {
    std::string path = dir + "/a.bin";
    {
        // The scope closes the file before it is opened again in another mode.
        FileStream f(path, FileMode::Create);
        f.Write(Bytes("hello world"));
        EXPECT_EQ(f.Length(), 11);
        // Five back from the end of 11 bytes is position 6, the start of "world", which is
        // overwritten without growing the file.
        f.Seek(-5, SeekOrigin::End);
        f.Write(Bytes("WORLD"));
    }
    {
        FileStream f(path, FileMode::Append);
        EXPECT_FALSE(f.CanRead());
        f.Write(Bytes("!"));
        // Append mode must not move back into what the file held before.
        EXPECT_THROW(f.Seek(0, SeekOrigin::Begin), IOException);
    }
    FileStream f(path, FileMode::Open, FileAccess::Read);
    EXPECT_EQ(ReadAll(f), Bytes("hello WORLD!"));
    EXPECT_THROW(f.Write(Bytes("x")), NotSupportedException);
}

TEST_F(StreamFile, ModesRaiseTheFileSystemsErrors) {
    std::string path = dir + "/b.bin";
    // The order matters: Open must fail before CreateNew makes the file, and the second CreateNew
    // fails because the first one did.
    EXPECT_THROW(FileStream(path, FileMode::Open), FileNotFoundException);
    EXPECT_THROW(FileStream(dir + "/missing/c.bin", FileMode::Create), DirectoryNotFoundException);
    FileStream(path, FileMode::CreateNew).Dispose();
    EXPECT_THROW(FileStream(path, FileMode::CreateNew), IOException);
    // A directory exists but cannot be opened as a file, so the error is about access and not
    // about a missing file.
    EXPECT_THROW(FileStream(dir, FileMode::Open, FileAccess::Read), UnauthorizedAccessException);
    EXPECT_THROW(FileStream(path, FileMode::Create, FileAccess::Read), ArgumentException);
    EXPECT_THROW(FileStream("", FileMode::Open), ArgumentException);
}

std::vector<std::uint8_t> Gzip(const std::vector<std::uint8_t>& data, const GZipOptions& options = {}) {
    MemoryStream out;
    GZipOptions o = options;
    // Set on a copy, whatever the caller chose, so that out stays open after the compressor is
    // disposed.
    o.leaveOpen = true;
    {
        GZipStream gz(out, CompressionMode::Compress, o);
        gz.Write(data);
        // Disposing writes the end of the gzip member, so the bytes are taken only afterwards.
        gz.Dispose();
    }
    return out.ToArray();
}

// The default cap of -1 sets no limit on the unpacked size.
std::vector<std::uint8_t> Gunzip(const std::vector<std::uint8_t>& data, std::int64_t cap = -1) {
    MemoryStream in{std::span<const std::uint8_t>(data)};
    GZipOptions o;
    o.maxDecompressedLength = cap;
    GZipStream gz(in, CompressionMode::Decompress, o);
    return ReadAll(gz);
}

TEST(StreamGZip, HeaderTimeAndRoundTripThroughZlib) {
    auto data = Bytes("The quick brown fox jumps over the lazy dog");
    GZipOptions o;
    o.modificationTime = 0x01020304;
    auto gz = Gzip(data, o);
    // A gzip member has at least a 10-byte header and an 8-byte trailer.
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(gz[0], 0x1F);
    EXPECT_EQ(gz[1], 0x8B);
    // The time fills bytes 4 to 7, lowest byte first: 0x01020304 is stored as 04 03 02 01.
    EXPECT_EQ(gz[4], 0x04);
    EXPECT_EQ(gz[7], 0x01);
    EXPECT_EQ(Gunzip(gz), data);

    // zlib's inflate reads it
    z_stream z{};
    // 15 is the largest window; adding 16 makes zlib expect a gzip header and trailer.
    ASSERT_EQ(inflateInit2(&z, 16 + 15), Z_OK);
    // Spare room beyond the expected size lets a single call with Z_FINISH reach the end, and
    // shows output that is too long.
    std::vector<std::uint8_t> out(data.size() + 16);
    z.next_in = gz.data();
    z.avail_in = static_cast<uInt>(gz.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_EQ(out, data);
}

TEST(StreamGZip, ConsecutiveMembersReadAsOneStream) {
    auto a = Gzip(Bytes("first,")), b = Gzip(Bytes("second"));
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(Gunzip(a), Bytes("first,second"));
}

TEST(StreamGZip, CutBrokenTrailingAndOversizedDataRaise) {
    std::vector<std::uint8_t> data(10000);
    // The values wrap at 256, so the bytes repeat 0 to 255.
    std::iota(data.begin(), data.end(), 0);
    auto gz = Gzip(data);
    auto cut = gz;
    // The data itself is whole; only the last byte of the trailer is gone, and that must be
    // noticed too.
    cut.pop_back();
    EXPECT_THROW(Gunzip(cut), InvalidDataException);
    auto crc = gz;
    // The trailer is four bytes of CRC and four of length, so the sixth byte from the end lies in
    // the CRC.
    crc[crc.size() - 6] ^= 1;
    EXPECT_THROW(Gunzip(crc), InvalidDataException);
    auto garbage = gz;
    garbage.push_back('x');
    EXPECT_THROW(Gunzip(garbage), InvalidDataException);
    // Empty input holds no member at all and raises instead of reading as empty data.
    EXPECT_THROW(Gunzip({}), InvalidDataException);
    // The data has 10,000 bytes: a cap one below raises, and a cap of exactly that size passes.
    EXPECT_THROW(Gunzip(gz, 9999), InvalidDataException);
    EXPECT_EQ(Gunzip(gz, 10000), data);
}

TEST(StreamGZip, DisposeClosesTheInnerStreamUnlessLeftOpen) {
    MemoryStream out;
    {
        // Nothing asks to leave the inner stream open, so the destructor at the end of the scope
        // closes it too.
        GZipStream gz(out, CompressionLevel::Fastest);
        gz.Write(Bytes("x"));
    }
    EXPECT_THROW((void)out.Length(), ObjectDisposedException);
    MemoryStream kept;
    GZipStream gz(kept, CompressionMode::Compress, true);
    gz.Dispose();
    // Even without a write, disposing puts out a member, so the stream is not empty.
    EXPECT_GT(kept.Length(), 0);
    EXPECT_THROW(gz.Write(Bytes("x")), ObjectDisposedException);
}

} // namespace
