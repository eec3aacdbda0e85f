// 7-bit coded integers and the masked text field, byte for byte; text-to-enum, ReadLine and
// Near; random and cut input that must end in a value or a defined error.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <boost/describe/enum.hpp>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Player.h"
#include "extensions/BinaryExtension.h"
#include "extensions/MathExtension.h"
#include "extensions/StringExtension.h"
#include "runtime/Exception.h"
#include "runtime/IO/Binary.h"
#include "runtime/IO/Stream.h"

namespace BinaryExtensionTests {
// Sits in a named namespace because the parse error logs the qualified type name, which a test
// compares in full. None is what failed parsing gives.
enum class Mode { None = 0, Fast = 1, Slow = 2 };
BOOST_DESCRIBE_ENUM(Mode, None, Fast, Slow)
} // namespace BinaryExtensionTests

namespace {

namespace Bin = ModuleRuntime::Extensions::BinaryExtension;
namespace Str = ModuleRuntime::Extensions::StringExtension;
using Bytes = std::vector<std::uint8_t>;
using BinaryExtensionTests::Mode;

// Runs the callback against a fresh stream and returns everything it wrote, so a comparison also
// catches surplus bytes.
template <class Write>
Bytes Written(Write write) {
    System::IO::MemoryStream stream;
    System::IO::BinaryWriter writer(stream);
    write(writer);
    return stream.ToArray();
}

// Reads from the start of the given bytes. Exceptions pass through to the caller, which lets the
// limit tests wrap it in EXPECT_THROW.
template <class Read>
auto ReadFrom(const Bytes& bytes, Read read) {
    System::IO::MemoryStream stream(bytes);
    System::IO::BinaryReader reader(stream);
    return read(reader);
}

TEST(BinaryExtension, SevenBitTables) {
    struct Case32 {
        std::int32_t value;
        Bytes bytes;
    };
    // Seven bits go into each byte, lowest first, with the high bit set while more follow. For 300
    // the low seven bits are 0x2C, written as 0xAC, and the remaining 2 follows. A negative value
    // is coded as its unsigned pattern: four bytes carry 28 bits, so -1 leaves four ones, 0x0F.
    const Case32 cases32[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {std::numeric_limits<std::int32_t>::min(), {0x80, 0x80, 0x80, 0x80, 0x08}},
        {std::numeric_limits<std::int32_t>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
    };
    for (const auto& c : cases32) {
        EXPECT_EQ(Written([&](auto& w) { Bin::Write7BitEncodedInt32(w, c.value); }), c.bytes) << c.value;
        // Signed and unsigned forms must give the same bytes, so either reader can take what
        // either writer produced.
        EXPECT_EQ(Written([&](auto& w) { Bin::Write7BitEncodedUInt32(w, static_cast<std::uint32_t>(c.value)); }), c.bytes);
        EXPECT_EQ(ReadFrom(c.bytes, [](auto& r) { return Bin::Read7BitEncodedInt32(r); }), c.value);
        EXPECT_EQ(ReadFrom(c.bytes, [](auto& r) { return Bin::Read7BitEncodedUInt32(r); }), static_cast<std::uint32_t>(c.value));
    }
    struct Case64 {
        std::int64_t value;
        Bytes bytes;
    };
    // Nine bytes carry 63 bits, so the maximum ends in 0x7F at the ninth. A negative value needs a
    // tenth byte that holds only the top bit, 0x01.
    const Case64 cases64[] = {
        {0, {0x00}},
        {300, {0xAC, 0x02}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {std::numeric_limits<std::int64_t>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {std::numeric_limits<std::int64_t>::min(), {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
    };
    for (const auto& c : cases64) {
        EXPECT_EQ(Written([&](auto& w) { Bin::Write7BitEncodedInt64(w, c.value); }), c.bytes) << c.value;
        EXPECT_EQ(Written([&](auto& w) { Bin::Write7BitEncodedUInt64(w, static_cast<std::uint64_t>(c.value)); }), c.bytes);
        EXPECT_EQ(ReadFrom(c.bytes, [](auto& r) { return Bin::Read7BitEncodedInt64(r); }), c.value);
        EXPECT_EQ(ReadFrom(c.bytes, [](auto& r) { return Bin::Read7BitEncodedUInt64(r); }), static_cast<std::uint64_t>(c.value));
    }
}

TEST(BinaryExtension, SevenBitLimits) {
    // High bits of the last byte are dropped without an error.
    EXPECT_EQ(ReadFrom({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, [](auto& r) { return Bin::Read7BitEncodedInt32(r); }), -1);
    // The fifth byte still asks for another, which a 32-bit value cannot have. The error comes at
    // that point and the sixth byte is left unread, hence position 5.
    const Bytes tooMany{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    System::IO::MemoryStream stream(tooMany);
    System::IO::BinaryReader reader(stream);
    try {
        Bin::Read7BitEncodedInt32(reader);
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "7 bit encoded int is invalid.");
    }
    EXPECT_EQ(stream.Position(), 5);  // the bytes read stay consumed
    // Ten bytes is the most a 64-bit value may take, and here the tenth still has its high bit
    // set.
    Bytes eleven(10, 0xFF);
    EXPECT_THROW(ReadFrom(eleven, [](auto& r) { return Bin::Read7BitEncodedInt64(r); }), System::InvalidOperationException);
    // Input that ends in the middle of a number is reported as end of stream, not as an invalid
    // number.
    EXPECT_THROW(ReadFrom({0x80, 0x80}, [](auto& r) { return Bin::Read7BitEncodedInt32(r); }), System::IO::EndOfStreamException);
    EXPECT_THROW(ReadFrom({}, [](auto& r) { return Bin::Read7BitEncodedUInt64(r); }), System::IO::EndOfStreamException);
}

TEST(BinaryExtension, MaskedTextField) {
    const Bytes key{0x5A};
    auto field = Written([&](auto& w) { Bin::WriteEncryptedString(w, "abc", key); });
    // The field is one length byte in the clear, followed by the text XORed with the key; the
    // single key byte repeats for each character.
    EXPECT_EQ(field, (Bytes{3, 'a' ^ 0x5A, 'b' ^ 0x5A, 'c' ^ 0x5A}));
    EXPECT_EQ(ReadFrom(field, [&](auto& r) { return Bin::ReadEncryptedString(r, key); }), std::optional<std::string>("abc"));
    // A key longer than the text: only its first bytes are used.
    const Bytes longKey{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Written([&](auto& w) { Bin::WriteEncryptedString(w, "xy", longKey); }), (Bytes{2, 'x' ^ 1, 'y' ^ 2}));
    // Empty and null both write one 0 byte, which reads back as null without the key.
    EXPECT_EQ(Written([&](auto& w) { Bin::WriteEncryptedString(w, "", key); }), Bytes{0});
    EXPECT_EQ(Written([&](auto& w) { Bin::WriteEncryptedString(w, nullptr, key); }), Bytes{0});
    EXPECT_EQ(ReadFrom({0}, [&](auto& r) { return Bin::ReadEncryptedString(r, nullptr); }), std::nullopt);

    std::string utf8;
    // 255 is the largest length one byte can hold, and the limit counts UTF-8 bytes, not
    // characters. With its length byte the field is 256 bytes.
    for (int i = 0; i < 85; ++i) utf8 += "\xE4\xB8\xAD";  // 中, three bytes each: 255 in all
    auto big = Written([&](auto& w) { Bin::WriteEncryptedString(w, utf8, longKey); });
    EXPECT_EQ(big.size(), 256u);
    EXPECT_EQ(ReadFrom(big, [&](auto& r) { return Bin::ReadEncryptedString(r, longKey); }), std::optional<std::string>(utf8));
    const std::string tooLong(256, 'a');
    System::IO::MemoryStream out;
    System::IO::BinaryWriter writer(out);
    try {
        Bin::WriteEncryptedString(writer, tooLong, key);
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "String '" + tooLong + "' is too long.");
    }
    // The length is checked before anything is written, so a refused text leaves no partial field
    // in the stream.
    EXPECT_EQ(out.Length(), 0);
    // A missing or empty key: nothing written; on reading, the field is consumed.
    EXPECT_THROW(Bin::WriteEncryptedString(writer, "a", nullptr), System::InvalidOperationException);
    EXPECT_THROW(Bin::WriteEncryptedString(writer, "a", Bytes{}), System::InvalidOperationException);
    EXPECT_EQ(out.Length(), 0);
    System::IO::MemoryStream in(field);
    System::IO::BinaryReader reader(in);
    EXPECT_THROW(Bin::ReadEncryptedString(reader, Bytes{}), System::InvalidOperationException);
    // The length byte and the three text bytes were read before the key was refused, so the reader
    // stands at whatever follows the field.
    EXPECT_EQ(in.Position(), 4);
}

// Records Error messages through the threaded log event. The callback writes to errors through
// this, so teardown must unsubscribe before the fixture goes.
class StringExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) {
                if (type == Engine::LogType::Error) errors.push_back(text);
            });
    }
    void TearDown() override {
        Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token);
        Engine::Player::ResetForTests();
    }
    std::vector<std::string> errors;

private:
    Engine::CallbackToken _token = 0;
};

TEST_F(StringExtensionTest, TextToEnum) {
    EXPECT_EQ(Str::As<Mode>("Slow"), Mode::Slow);
    // Matching is case-sensitive. A failure gives None and one logged error; null appears there as
    // empty text, which explains the double space in the second message.
    EXPECT_EQ(Str::As<Mode>("slow"), Mode::None);
    EXPECT_EQ(Str::As<Mode>(nullptr), Mode::None);
    EXPECT_EQ(errors, (std::vector<std::string>{"cannot parse slow to enum: BinaryExtensionTests.Mode",
                                                "cannot parse  to enum: BinaryExtensionTests.Mode"}));
}

TEST(StringExtension, NullOrEmpty) {
    EXPECT_TRUE(Str::IsNullOrEmpty(nullptr));
    EXPECT_TRUE(Str::IsNullOrEmpty(""));
    EXPECT_FALSE(Str::IsNullOrEmpty(" "));
}

TEST(StringExtension, ReadLine) {
    const std::string text = "a\r\n\r\nb";
    int position = 0;
    // The pair \r\n is consumed as one line end, moving the position to 3. The next call skips the
    // blank line instead of returning an empty one, and ends at 6, the length.
    EXPECT_EQ(Str::ReadLine(text, position), std::optional<std::string>("a"));
    EXPECT_EQ(position, 3);
    EXPECT_EQ(Str::ReadLine(text, position), std::optional<std::string>("b"));
    EXPECT_EQ(position, 6);
    EXPECT_EQ(Str::ReadLine(text, position), std::nullopt);
    EXPECT_EQ(position, 6);

    int onlyEnds = 0;
    EXPECT_EQ(Str::ReadLine("\r\n\n\r", onlyEnds), std::nullopt);
    // With nothing but line ends there is no line to return, yet the position still moves to the
    // end.
    EXPECT_EQ(onlyEnds, 4);
    int negative = -1;
    // A negative position answers null before the text is looked at, so only the call with
    // position 0 fails on the null text.
    EXPECT_EQ(Str::ReadLine(nullptr, negative), std::nullopt);
    int zero = 0;
    EXPECT_THROW(Str::ReadLine(nullptr, zero), System::NullReferenceException);
    // Positions count UTF-16 units: 中 is one, 😀 two.
    int p = 0;
    EXPECT_EQ(Str::ReadLine("中\n😀\rz", p), std::optional<std::string>("中"));
    // One unit for the character and one for \n give 2; the emoji's two units and \r then give 5.
    // Counting UTF-8 bytes would give 4 and 9.
    EXPECT_EQ(p, 2);
    EXPECT_EQ(Str::ReadLine("中\n😀\rz", p), std::optional<std::string>("😀"));
    EXPECT_EQ(p, 5);
    EXPECT_EQ(Str::ReadLine("中\n😀\rz", p), std::optional<std::string>("z"));
}

TEST(MathExtension, NearInSinglePrecision) {
    using ModuleRuntime::Extensions::MathExtension::Near;
    // In single precision 1.1f - 1.0f is about 0.10000002, slightly more than 0.1f.
    EXPECT_FALSE(Near(1.0f, 1.1f));
    EXPECT_TRUE(Near(1.0f, 1.05f));
    EXPECT_TRUE(Near(1.0f, 1.0f, 0.0f));
    EXPECT_FALSE(Near(std::numeric_limits<float>::quiet_NaN(), 1.0f, 100.0f));
    // The distance of 4 equals the tolerance, so the limit is inclusive; the zero tolerance above
    // relies on the same rule. NaN is near nothing, however large the tolerance.
    EXPECT_TRUE(Near(-2.0f, 2.0f, 4.0f));
}

// Random and cut streams: a value or a defined error, never a crash (run under asan).
TEST(BinaryExtension, RandomAndCutInput) {
    // The fixed seed makes each run use the same input, so a failure can be repeated.
    std::mt19937 rng(20261227);
    const Bytes key{7, 9};
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 23, so empty streams and fields cut short both occur.
        Bytes bytes(rng() % 24);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        System::IO::MemoryStream stream(bytes);
        System::IO::BinaryReader reader(stream);
        try {
            switch (round % 3) {
            case 0: Bin::Read7BitEncodedInt32(reader); break;
            case 1: Bin::Read7BitEncodedInt64(reader); break;
            default: Bin::ReadEncryptedString(reader, key); break;
            }
        } catch (const System::InvalidOperationException&) {
        } catch (const System::IO::EndOfStreamException&) {
        }
        EXPECT_LE(stream.Position(), static_cast<std::int64_t>(bytes.size()));
    }
    std::string text;
    // Four of the seven characters are line ends, which makes blank lines and mixed endings
    // frequent. All are ASCII, so the positions run up to 200.
    for (int i = 0; i < 200; ++i) text += "ab\r\n\n\rc"[rng() % 7];
    // The starts include positions before the text and one past its end.
    for (int start = -2; start <= static_cast<int>(text.size()) + 1; ++start) {
        int position = start;
        // A text of 200 units cannot hold 300 lines, so the guard ends the loop even if the
        // position stopped advancing.
        for (int guard = 0; guard < 300 && Str::ReadLine(text, position); ++guard) ASSERT_LE(position, 200);
    }
}

} // namespace
