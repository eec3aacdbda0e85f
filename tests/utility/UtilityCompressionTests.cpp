// Utility::Compression and DefaultCompressionHelper: the facade's checks and error wrapping,
// gzip output that is identical for equal input and readable by zlib, whole members only on
// the way back, and a seeded run of broken members.

#include <gtest/gtest.h>

#include <zlib.h>

#include <climits>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "runtime/Exception.h"
#include "runtime/IO/Stream.h"
#include "utility/Compression/Compression.h"
#include "utility/Compression/DefaultCompressionHelper.h"
#include "tests/support/MessageOf.h"

using Compression = ModuleRuntime::Utility::Compression;
using ModuleRuntime::DefaultCompressionHelper;
using ModuleRuntime::ICompressionHelper;
using System::IO::MemoryStream;
using System::IO::Stream;
using Bytes = std::vector<std::uint8_t>;

namespace {

using TestSupport::MessageOf;

// Draws n letters from an alphabet of eight, so the data always has redundancy for deflate to use.
// The same n and seed give the same bytes on each run, so a failing case can be replayed; the
// index rng() % 8 stays within 0 to 7 and never picks the literal's terminator.
Bytes Compressible(std::size_t n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>("abcdefgh"[rng() % 8]);
    return b;
}

// Decodes one gzip member with zlib directly, so a check of the helper's output does not rest on
// the helper's own decoder. The caller passes the size it expects; a wrong size shows up in the
// result or in the return code.
Bytes ZlibInflate(const Bytes& gz, std::size_t expected) {
    z_stream z{};
    // A window of 15 bits plus 16 tells zlib to demand the gzip header and trailer; without the 16
    // it would expect a zlib wrapper and refuse the data.
    EXPECT_EQ(inflateInit2(&z, 16 + 15), Z_OK);
    // The spare byte gives inflate a real output buffer even when expected is 0. It also lets a
    // member that is one byte too long show itself as a result of expected + 1 bytes instead of
    // being cut to fit.
    Bytes out(expected + 1);
    z.next_in = const_cast<Bytef*>(gz.data());
    z.avail_in = static_cast<uInt>(gz.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // With all input and enough room given, a single call finishes. Z_STREAM_END comes only after
    // zlib has compared the CRC and length in the trailer, so this line verifies the member as
    // well as unpacking it.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Makes a reference gzip member with zlib alone. It serves two ways: as foreign input for
// Decompress, and as the expected bytes for Compress once its time field has been filled in.
Bytes ZlibDeflate(const Bytes& data) {
    z_stream z{};
    // Level, window, memory level and strategy all influence the bytes deflate emits. The
    // byte-for-byte comparison in EqualInputGivesIdenticalBytesWithTheFixedTime holds only while
    // the helper's settings yield the same output as these.
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound depends on the settings of the stream, so it must follow deflateInit2. A buffer
    // of at least that size lets the one Z_FINISH call below end the stream without a loop.
    Bytes out(deflateBound(&z, data.size()) + 32);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Takes writes only; cannot seek or tell its length.
class SinkStream : public Stream {
public:
    // Collects all that is written, in order, so a test can look at the result even though Length
    // and Position throw.
    Bytes data;
    bool CanRead() const override { return false; }
    bool CanSeek() const override { return false; }
    bool CanWrite() const override { return true; }
    std::int64_t Length() const override { ThrowNotSeekable(); }
    std::int64_t Position() const override { ThrowNotSeekable(); }
    void SetPosition(std::int64_t) override { ThrowNotSeekable(); }
    std::int64_t Seek(std::int64_t, System::IO::SeekOrigin) override { ThrowNotSeekable(); }
    void SetLength(std::int64_t) override { ThrowNotSeekable(); }
    int Read(std::span<std::uint8_t>) override { ThrowNotReadable(); }
    void Write(std::span<const std::uint8_t> b) override { data.insert(data.end(), b.begin(), b.end()); }
};

// The facade keeps its helper in static state shared by the whole process. The fixture installs a
// fresh default helper before each test and removes it afterwards, so no test inherits another's
// helper; tests that manage the helper themselves use plain TEST instead.
class UtilityCompression : public ::testing::Test {
protected:
    void SetUp() override { Compression::SetCompressionHelper(std::make_shared<DefaultCompressionHelper>()); }
    void TearDown() override { Compression::SetCompressionHelper(nullptr); }
};

TEST(UtilityCompressionFacade, EveryCallNeedsAHelperFirst) {
    // Clears the helper explicitly, so the result does not depend on which tests ran before.
    Compression::SetCompressionHelper(nullptr);
    System::ConstBytesRef none(nullptr);
    // The typed null selects the stream overloads, while none selects the byte overloads.
    Stream* noStream = nullptr;
    const char* expected = "Compressed helper is invalid.";
    EXPECT_EQ(MessageOf([&] { Compression::Compress(none); }), expected);
    // The bytes, offset and length are wrong here as well, yet the helper's message is expected:
    // the facade looks for a helper before it looks at any argument.
    EXPECT_EQ(MessageOf([&] { Compression::Compress(none, -1, -1); }), expected);
    EXPECT_EQ(MessageOf([&] { Compression::Compress(none, noStream); }), expected);
    EXPECT_EQ(MessageOf([&] { Compression::Compress(noStream); }), expected);
    EXPECT_EQ(MessageOf([&] { Compression::Compress(noStream, noStream); }), expected);
    EXPECT_EQ(MessageOf([&] { Compression::Decompress(none); }), expected);
    EXPECT_EQ(MessageOf([&] { Compression::Decompress(none, 0, 0, noStream); }), expected);
    EXPECT_EQ(MessageOf([&] { Compression::Decompress(noStream); }), expected);
}

// The facade has to hold its own shared reference for the length of a call. Here the installed
// reference is the only other one, so without that hold the helper would be destroyed in the
// middle of its own Compress.
TEST(UtilityCompressionFacade, AHelperReplacedDuringItsCallLivesToTheEnd) {
    struct SelfRemoving : DefaultCompressionHelper {
        Bytes marker{1, 2, 3};
        bool Compress(System::ConstBytesRef bytes, int offset, int length, Stream* out) override {
            // Drops the facade's stored reference while this method is still running; the write of
            // marker and the base call below both need the object to be alive after it.
            Compression::SetCompressionHelper(nullptr);
            out->Write(marker);
            return DefaultCompressionHelper::Compress(bytes, offset, length, out);
        }
    };
    Compression::SetCompressionHelper(std::make_shared<SelfRemoving>());
    auto out = Compression::Compress(Bytes{9});
    ASSERT_TRUE(out);
    // The three marker bytes lead the output, which shows that the override ran and could still
    // read its member after the removal.
    EXPECT_EQ(Bytes(out->begin(), out->begin() + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(MessageOf([] { Compression::Compress(Bytes{9}); }), "Compressed helper is invalid.");
}

// Four threads use one helper at once, so any buffer or stream state kept in the helper between or
// across calls would mix up their results.
TEST_F(UtilityCompression, ThreadsShareTheDefaultHelper) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 50; ++i) {
                // Sizes run from 5000 to 5349 and the seeds t * 1000 + i never repeat, so each
                // pass has its own data and a result that belongs to another thread is noticed.
                Bytes data = Compressible(5000 + t * 100 + i, static_cast<unsigned>(t * 1000 + i));
                auto gz = Compression::Compress(data);
                // Workers only count mismatches in an atomic; the main thread makes the one
                // assertion after the joins.
                if (!gz || Compression::Decompress(*gz) != data) ++wrong;
            }
        });
    // The joins must come before wrong is read and before TearDown takes the helper away from
    // calls still in progress.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// When several arguments are wrong, the message tells which check came first. For the byte forms
// the order is bytes, then range, then output stream; for the stream forms it is source, then
// destination.
TEST_F(UtilityCompression, ArgumentChecksInOrder) {
    Bytes ten(10);
    MemoryStream out;
    System::ConstBytesRef none(nullptr);
    Stream* noStream = nullptr;
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // Rows with more than one fault fix the order: null bytes with -1, -1 and no stream must
    // report the bytes. Rows with INT_MAX guard the range check against overflow, since INT_MAX +
    // 1 would wrap to a negative sum in int arithmetic and slip under the size of 10.
    const Case cases[] = {
        {[&] { Compression::Compress(none); }, "Bytes is invalid."},
        {[&] { Compression::Compress(none, -1, -1, noStream); }, "Bytes is invalid."},
        {[&] { Compression::Compress(ten, 2, 30); }, "Offset or length is invalid."},
        {[&] { Compression::Compress(ten, -1, 1, &out); }, "Offset or length is invalid."},
        {[&] { Compression::Compress(ten, 0, -1, &out); }, "Offset or length is invalid."},
        {[&] { Compression::Compress(ten, INT_MAX, 1, &out); }, "Offset or length is invalid."},
        {[&] { Compression::Compress(ten, 1, INT_MAX, noStream); }, "Offset or length is invalid."},
        {[&] { Compression::Compress(ten, noStream); }, "Compressed stream is invalid."},
        {[&] { Compression::Compress(noStream, &out); }, "Stream is invalid."},
        {[&] { Compression::Compress(&out, noStream); }, "Compressed stream is invalid."},
        {[&] { Compression::Decompress(none, &out); }, "Bytes is invalid."},
        {[&] { Compression::Decompress(ten, INT_MAX, 1); }, "Offset or length is invalid."},
        {[&] { Compression::Decompress(ten, 0, 10, noStream); }, "Decompressed stream is invalid."},
        {[&] { Compression::Decompress(noStream, noStream); }, "Stream is invalid."},
        {[&] { Compression::Decompress(&out, noStream); }, "Decompressed stream is invalid."},
    };
    // The index is printed because many rows share a message, and the message alone would not tell
    // which row failed.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(MessageOf(cases[i].call), cases[i].message) << i;
}

// An InvalidOperationException from the helper reaches the caller as it is, while another
// exception is wrapped in one whose message quotes the original text and whose inner exception
// keeps the original object.
TEST(UtilityCompressionFacade, HelperErrorsPassOrAreWrapped) {
    struct Throwing : ICompressionHelper {
        // Chooses what Fail throws: false gives a foreign exception that must be wrapped, true
        // gives the kind that must pass through.
        bool invalid = false;
        bool Compress(System::ConstBytesRef, int, int, Stream*) override { return Fail(); }
        bool Compress(Stream*, Stream*) override { return Fail(); }
        bool Decompress(System::ConstBytesRef, int, int, Stream*) override { return Fail(); }
        bool Decompress(Stream*, Stream*) override { return Fail(); }
        bool Fail() {
            if (invalid) throw System::InvalidOperationException("helper's own");
            throw std::runtime_error("disk on fire");
        }
    };
    // The test keeps its own reference so that it can switch invalid after the helper has been
    // installed.
    auto helper = std::make_shared<Throwing>();
    Compression::SetCompressionHelper(helper);
    Bytes data{1, 2, 3};
    // MessageOf would give the text only; the explicit catch is needed to reach the inner
    // exception too.
    try {
        Compression::Compress(data);
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Can not compress with exception 'disk on fire'.");
        ASSERT_TRUE(e.InnerExceptionPtr());
        // Rethrowing the stored pointer is how its type can be checked: it must still be the
        // runtime_error that the helper threw.
        EXPECT_THROW(std::rethrow_exception(e.InnerExceptionPtr()), std::runtime_error);
    }
    EXPECT_EQ(MessageOf([&] { Compression::Decompress(data); }), "Can not decompress with exception 'disk on fire'.");
    helper->invalid = true;
    // The text has no "Can not compress" around it, so the exception was not wrapped a second
    // time.
    EXPECT_EQ(MessageOf([&] { Compression::Compress(data); }), "helper's own");
    EXPECT_EQ(MessageOf([&] { Compression::Decompress(data); }), "helper's own");
    // This test has no fixture to clean up after it, so it removes the throwing helper itself.
    Compression::SetCompressionHelper(nullptr);
}

TEST_F(UtilityCompression, EqualInputGivesIdenticalBytesWithTheFixedTime) {
    Bytes data = Compressible(10000);
    auto a = Compression::Compress(data), b = Compression::Compress(data);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // A gzip header takes 10 bytes and the trailer 8, so 18 is the least a member can have. The
    // check is an ASSERT because the iterators below reach into the header.
    ASSERT_GE(a->size(), 18u);
    EXPECT_EQ((Bytes(a->begin(), a->begin() + 2)), (Bytes{0x1F, 0x8B}));
    // Bytes 4 to 7 of a gzip header hold the modification time, lowest byte first. A fixed value
    // instead of the clock is what makes equal input give equal output at different times.
    EXPECT_EQ((Bytes(a->begin() + 4, a->begin() + 8)), (Bytes{0x19, 0x86, 0x02, 0x20}));
    // zlib with the same header writes the same member.
    Bytes z = ZlibDeflate(data);
    // zlib leaves the time field zero by default, so it is filled in here. The trailer's CRC
    // covers the uncompressed data only, so the member stays valid after this change.
    z[4] = 0x19, z[5] = 0x86, z[6] = 0x02, z[7] = 0x20;
    EXPECT_EQ(*a, z);
    // The stream form gives the same bytes.
    MemoryStream in{std::span<const std::uint8_t>(data)};
    auto c = Compression::Compress(&in);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, *a);
}

TEST_F(UtilityCompression, RoundTripsAcrossChunkBordersAndWithZlib) {
    // Covers empty input, a single byte, the sizes just below, at and just above 4096, where a
    // loop over blocks tends to lose or repeat a byte, and one mebibyte for many blocks in a row.
    for (std::size_t n : {0u, 1u, 4095u, 4096u, 4097u, 1u << 20}) {
        SCOPED_TRACE(n);
        Bytes data = Compressible(n, static_cast<unsigned>(n));
        auto gz = Compression::Compress(data);
        ASSERT_TRUE(gz);
        // Helper to helper alone would also pass if both directions shared a mistake, so the next
        // two lines cross each direction with zlib. For n of 0 the result must be a present, empty
        // array and not a missing one.
        EXPECT_EQ(Compression::Decompress(*gz), data);
        EXPECT_EQ(ZlibInflate(*gz, n), data);
        // This member carries a zero time, so Decompress must not insist on the fixed stamp that
        // Compress writes.
        EXPECT_EQ(Compression::Decompress(ZlibDeflate(data)), data);
        MemoryStream in{std::span<const std::uint8_t>(*gz)}, out;
        EXPECT_TRUE(Compression::Decompress(&in, &out));
        EXPECT_EQ(out.ToArray(), data);
    }
    // A range compresses exactly its bytes.
    Bytes ten = Compressible(10);
    auto part = Compression::Compress(ten, 2, 3);
    ASSERT_TRUE(part);
    // The arguments 2 and 3 are an offset and a length, so bytes 2, 3 and 4 come back; read as
    // start and end they would give one byte.
    EXPECT_EQ(Compression::Decompress(*part), Bytes(ten.begin() + 2, ten.begin() + 5));
}

TEST_F(UtilityCompression, EarlierBytesOfTheOutputStayAndAnyWritableStreamWorks) {
    Bytes data = Compressible(5000);
    auto alone = *Compression::Compress(data);
    MemoryStream out;
    Bytes earlier{9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    // Leaves the stream's position at 10, which is where the member has to begin.
    out.Write(earlier);
    ASSERT_TRUE(Compression::Compress(data, &out));
    Bytes all = out.ToArray();
    // A stamp written at bytes 4 to 7 of the stream, not of the member, would overwrite the values
    // 5, 4, 3, 2 here.
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 10), earlier);
    EXPECT_EQ(Bytes(all.begin() + 10, all.end()), alone);  // the member keeps its own stamp
    EXPECT_EQ(Compression::Decompress(all, 10, static_cast<int>(all.size() - 10)), data);

    // The sink throws on any seek or length query, so the helper must produce the header with its
    // stamp in order and cannot go back to patch it.
    SinkStream sink;
    EXPECT_TRUE(Compression::Compress(data, &sink));
    EXPECT_EQ(sink.data, alone);
}

// Decompress must give all of the data or a plain failure, never the part it managed to decode.
TEST_F(UtilityCompression, OnlyWholeVerifiedMembersComeBack) {
    Bytes data = Compressible(20000);
    Bytes gz = *Compression::Compress(data);
    // The cuts leave nothing, half a header, a header alone, half the member, all but the trailer,
    // and all but the last byte. At size - 8 the deflate data is complete, so only the absence of
    // the trailer can give the cut away.
    for (std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{10}, gz.size() / 2, gz.size() - 8, gz.size() - 1}) {
        Bytes part(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(Compression::Decompress(part)) << cut;
        MemoryStream in{std::span<const std::uint8_t>(part)}, out;
        // Only the false return is required here; what may already have been written to out is
        // left unchecked.
        EXPECT_FALSE(Compression::Decompress(&in, &out)) << cut;
    }
    for (std::size_t at : {gz.size() - 8, gz.size() - 5, gz.size() - 4, gz.size() - 1}) {  // CRC, then length
        Bytes flipped = gz;
        // XOR with 1 always changes the byte. The deflate data itself is intact, so the fault can
        // be found only by comparing the trailer with the decoded bytes; the positions are the
        // first and last byte of each trailer field.
        flipped[at] ^= 0x01;
        EXPECT_FALSE(Compression::Decompress(flipped)) << at;
    }
    Bytes notGzip{'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(Compression::Decompress(notGzip));
    MemoryStream in{std::span<const std::uint8_t>(notGzip)}, out;
    EXPECT_FALSE(Compression::Decompress(&in, &out));
}

// These streams are present, so the facade's null checks let them through; the failure arises
// during the work and is reported as false, not as an exception.
TEST_F(UtilityCompression, FailingStreamsGiveFalse) {
    Bytes data = Compressible(100);
    MemoryStream closed;
    closed.Dispose();
    EXPECT_FALSE(Compression::Compress(data, &closed));
    EXPECT_FALSE(Compression::Compress(&closed, &closed));
    MemoryStream readOnly{std::span<const std::uint8_t>(data)};
    EXPECT_FALSE(Compression::Compress(data, &readOnly));
    // The helper alone answers false too, for what the facade would have refused.
    DefaultCompressionHelper helper;
    MemoryStream out;
    // The facade throws for this same range in ArgumentChecksInOrder. Called directly, the helper
    // must check for itself and answer false.
    EXPECT_FALSE(helper.Compress(data, INT_MAX, 1, &out));
    EXPECT_FALSE(helper.Decompress(System::ConstBytesRef(nullptr), 0, 0, &out));
    EXPECT_FALSE(helper.Compress(nullptr, &out));
}

// Runs 600 rounds, 200 for each kind of damage. Whatever the damage, Decompress may report failure
// or return the original data, but must not throw or return anything else.
TEST_F(UtilityCompression, SeededRunOfBrokenMembers) {
    // The constant seed makes each run damage the same bytes, so the round number printed on
    // failure is enough to find the case again.
    std::mt19937 rng(20261227);
    for (int round = 0; round < 600; ++round) {
        Bytes data = Compressible(rng() % 3000, static_cast<unsigned>(round));
        Bytes gz = *Compression::Compress(data);
        Bytes broken = gz;
        switch (round % 3) {
            // The new size is between 0 and gz.size() - 1, so at least one byte is always missing.
            case 0: broken.resize(rng() % gz.size()); break;
            // The mask lies between 1 and 255 and is never 0, so exactly one byte really changes.
            case 1: broken[rng() % gz.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255); break;
            default:
                // Unlike the single flip, these overwrites may hit one position twice or store the
                // value already there, so now and then fewer than four bytes differ.
                for (int k = 0; k < 4; ++k) broken[rng() % gz.size()] = static_cast<std::uint8_t>(rng());
        }
        auto back = Compression::Decompress(broken);
        // A change the checks cannot see (say in the header's time) still gives the data.
        if (back) {
            EXPECT_EQ(*back, data) << round;
        }
    }
}

} // namespace
