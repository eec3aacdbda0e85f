// MD5 forms: the RFC 1321 vectors through every text and number form, the Base64 reading of
// CreateFromHexStr, and the bounds of ranges and byte arrays.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <any>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Player.h"
#include "extensions/MD5Creater.h"
#include "runtime/Exception.h"
#include "runtime/IOException.h"

using ModuleRuntime::Extensions::MD5Creater;
using MD5Struct = MD5Creater::MD5Struct;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Collects the engine's error lines.
class ErrorLines {
public:
    // The callback holds a pointer to this object, so the object must stay at its address until
    // the destructor unsubscribes. The mutex member already rules out copying and moving.
    ErrorLines() {
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) {
                // Messages may arrive on another thread while a test reads the list, so this
                // callback and Take share the mutex.
                std::lock_guard lock(_mutex);
                if (type == Engine::LogType::Error) _lines.push_back(text);
            });
    }
    ~ErrorLines() { Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token); }
    // Hands over the lines and empties the list, so each call sees just what was logged since the
    // one before.
    std::vector<std::string> Take() {
        std::lock_guard lock(_mutex);
        return std::exchange(_lines, {});
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _lines;
    Engine::CallbackToken _token = 0;
};

class Md5FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array, not a pointer to the literal.
        char pattern[] = "/tmp/mr-md5-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _dir = pattern;
    }
    void TearDown() override {
        // Problems go to ec instead of being thrown during cleanup. The owner's rights are put
        // back first, since entries can't be removed from a directory without write permission.
        std::error_code ec;
        fs::permissions(_dir, fs::perms::owner_all, ec);
        fs::remove_all(_dir, ec);
    }
    std::string Write(const std::string& name, std::string_view content) {
        auto path = (_dir / name).string();
        // The stream is a temporary that closes at the semicolon, so the content is written out
        // before a test opens the path.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    fs::path _dir;
};

} // namespace

TEST(Md5CreaterTest, TheAbcVectorInEveryForm) {
    auto abc = Bytes("abc");
    EXPECT_EQ(MD5Creater::Md5String("abc", false), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MD5Creater::Md5String("abc", true), "900150983cd24fb0");
    auto s = MD5Creater::Md5Struct(abc);
    // The digest is read as two big-endian 64-bit numbers. The first, 900150983cd24fb0, has its
    // top bit set, so MD51 is negative, and so is MD52 from d6963f7d28e17f72.
    EXPECT_EQ(s.MD51, -8070080442485551184LL);
    EXPECT_EQ(s.MD52, -2984127896297046158LL);
    EXPECT_EQ(s.GetShortMD5Long(), s.MD51);
    EXPECT_EQ(s, MD5Creater::Md5Struct(std::string_view("abc")));
    EXPECT_EQ(s, MD5Creater::GenerateMd5Code(abc));
    EXPECT_EQ(s.GetMD5Str(false), "900150983cd24fb0d6963f7d28e17f72");
    auto bytes = MD5Creater::Md5Bytes(abc);
    EXPECT_EQ(bytes[0], 0x90);
    EXPECT_EQ(bytes[15], 0x72);
    EXPECT_EQ(MD5Struct::CreateFromBytes(bytes), s);
}

TEST(Md5CreaterTest, OtherRfc1321Vectors) {
    struct Case {
        std::string_view input, digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MD5Creater::Md5String(c.input, false), c.digest) << c.input;
        // GenerateMd5Code answers an empty input with the all-zero value, while Md5String gives
        // the real digest d41d8cd9..., so the empty case is checked through the text form alone.
        if (!c.input.empty()) {
            EXPECT_EQ(MD5Creater::GenerateMd5Code(Bytes(c.input)).GetMD5Str(false), c.digest);
        }
    }
}

TEST(Md5CreaterTest, LongToHexStrIsBigEndianLowerCase) {
    // The bit pattern is printed, not the signed value, and padded to 16 digits, so 1 gets fifteen
    // zeros in front.
    EXPECT_EQ(MD5Creater::MD5LongToHexStr(-1), "ffffffffffffffff");
    EXPECT_EQ(MD5Creater::MD5LongToHexStr(1), "0000000000000001");
    EXPECT_EQ(MD5Creater::MD5LongToHexStr(0x0123456789ABCDEFLL), "0123456789abcdef");
    EXPECT_EQ(MD5Creater::MD5LongToHexStr(INT64_MIN), "8000000000000000");
}

TEST(Md5CreaterTest, GenerateMd5CodeRanges) {
    auto data = Bytes("xxabcyy");
    auto abc = MD5Creater::Md5Struct(std::string_view("abc"));
    EXPECT_EQ(MD5Creater::GenerateMd5Code(data, 2, 3), abc);
    EXPECT_EQ(MD5Creater::GenerateMd5Code(Bytes("zzabc"), 2), abc);  // -1: to the end
    // An empty range gives the all-zero value, not the digest of nothing.
    EXPECT_EQ(MD5Creater::GenerateMd5Code({}), MD5Struct{});
    // With seven bytes and no length, offset 7 leaves 0 and offset 9 leaves -2. A count of zero or
    // less gives the zero value even where the offset lies past the end.
    EXPECT_EQ(MD5Creater::GenerateMd5Code(data, 7), MD5Struct{});
    EXPECT_EQ(MD5Creater::GenerateMd5Code(data, 9), MD5Struct{});
    EXPECT_EQ(MD5Creater::GenerateMd5Code(data, 0, 0), MD5Struct{});
    EXPECT_EQ(MD5Creater::GenerateMd5Code(data, 0, -7), MD5Struct{});
    // Past the end is refused, never read.
    EXPECT_THROW(MD5Creater::GenerateMd5Code(data, 5, 3), System::ArgumentException);
    EXPECT_THROW(MD5Creater::GenerateMd5Code(data, 0, 8), System::ArgumentException);
    // In int arithmetic this offset plus 1 would overflow, so the bound has to be checked in a way
    // that can't wrap.
    EXPECT_THROW(MD5Creater::GenerateMd5Code(data, INT32_MAX, 1), System::ArgumentException);
    EXPECT_THROW(MD5Creater::GenerateMd5Code(data, -1, 2), System::ArgumentOutOfRangeException);
    // The left-out length becomes 7 - (-1) = 8, which is above zero, so the negative offset is
    // reported instead of the zero value being returned.
    EXPECT_THROW(MD5Creater::GenerateMd5Code(data, -1), System::ArgumentOutOfRangeException);
}

TEST(Md5CreaterTest, RandomRangesGiveADigestZeroOrAnErrorNeverARead) {
    std::mt19937 random(1227);
    const auto data = Bytes("0123456789abcdef");
    const int size = static_cast<int>(data.size());
    for (int round = 0; round < 3000; ++round) {
        // Both numbers run from -20 to 20, past either end of the 16 bytes. The cast comes first
        // because random() is unsigned and the subtraction has to be signed.
        int offset = static_cast<int>(random() % 41) - 20;
        int len = static_cast<int>(random() % 41) - 20;
        int count = len == -1 ? size - offset : len;
        try {
            auto code = MD5Creater::GenerateMd5Code(data, offset, len);
            if (count <= 0) {
                EXPECT_EQ(code, MD5Struct{});
            } else {
                // An invalid range that was accepted stops the test here, before the iterators
                // below could step outside data.
                ASSERT_GE(offset, 0);
                ASSERT_LE(offset + count, size);
                std::vector<std::uint8_t> part(data.begin() + offset, data.begin() + offset + count);
                EXPECT_EQ(code, MD5Creater::Md5Struct(part));
            }
        } catch (const System::ArgumentException&) {
            // The out-of-range error for a negative offset lands here too, as it derives from
            // ArgumentException. No error is allowed when count is zero or less, whatever the
            // offset.
            EXPECT_TRUE(count > 0 && (offset < 0 || offset + count > size)) << offset << " " << len;
        }
    }
}

TEST(Md5CreaterTest, CreateFromBytesNeedsSixteenBytes) {
    std::vector<std::uint8_t> fifteen(15, 0xAB);
    EXPECT_THROW(MD5Struct::CreateFromBytes(fifteen), System::IndexOutOfRangeException);
    EXPECT_THROW(MD5Struct::CreateFromBytes({}), System::IndexOutOfRangeException);
    std::vector<std::uint8_t> seventeen(17, 0);
    // In big-endian order byte 7 is the lowest of MD51 and byte 15 the lowest of MD52, hence the
    // plain values 1 and 2.
    seventeen[7] = 1;
    seventeen[15] = 2;
    seventeen[16] = 0xFF;  // ignored
    auto s = MD5Struct::CreateFromBytes(seventeen);
    EXPECT_EQ(s.MD51, 1);
    EXPECT_EQ(s.MD52, 2);
}

TEST(Md5CreaterTest, CreateFromHexStrReadsBase64) {
    ErrorLines errors;
    auto abc = MD5Creater::Md5Struct(std::string_view("abc"));
    // The text is the Base64 of the 16 digest bytes: its first group, kAFQ, stands for 90 01 50.
    EXPECT_EQ(MD5Struct::CreateFromHexStr("kAFQmDzST7DWlj99KOF/cg=="), abc);
    EXPECT_EQ(MD5Struct::CreateFromHexStr(" kAFQmDzS\r\nT7DWlj99KOF/cg==\t"), abc);  // .NET skips white space
    EXPECT_TRUE(errors.Take().empty());
    // The 32-digit full form decodes to 24 bytes: refused with the line.
    EXPECT_EQ(MD5Struct::CreateFromHexStr("900150983cd24fb0d6963f7d28e17f72"), MD5Struct{});
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"输入参数HEX字符串不正确"});
    // Empty text is valid Base64 for zero bytes, so it fails on the length, with the line, and not
    // on the format.
    EXPECT_EQ(MD5Struct::CreateFromHexStr(""), MD5Struct{});
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"输入参数HEX字符串不正确"});
    // Not Base64 at all: the format error, unlogged.
    EXPECT_THROW(MD5Struct::CreateFromHexStr("kAFQmDzST7DWlj99KOF/cg="), System::FormatException);
    EXPECT_THROW(MD5Struct::CreateFromHexStr("kAFQmDzST7DWlj99KOF*cg=="), System::FormatException);
    EXPECT_TRUE(errors.Take().empty());
}

TEST(Md5CreaterTest, EqualsAndHashCode) {
    auto a = MD5Struct::CreateFromLong(5, 7);
    EXPECT_TRUE(a.Equals(std::any(MD5Struct::CreateFromLong(5, 7))));
    EXPECT_FALSE(a.Equals(std::any(MD5Struct::CreateFromLong(5, 8))));
    EXPECT_FALSE(a.Equals(std::any()));
    EXPECT_FALSE(a.Equals(std::any(std::int64_t{5})));
    // H(x) = low ^ high; H(MD51) * -1521134295 + H(MD52) - 2021584455, wrapping.
    EXPECT_EQ(a.GetHashCode(), static_cast<std::int32_t>(5u * static_cast<std::uint32_t>(-1521134295) + 7u -
                                                         2021584455u));
    auto abc = MD5Creater::Md5Struct(std::string_view("abc"));
    auto fold = [](std::int64_t x) {
        return static_cast<std::uint32_t>(x) ^ static_cast<std::uint32_t>(static_cast<std::uint64_t>(x) >> 32);
    };
    EXPECT_EQ(abc.GetHashCode(), static_cast<std::int32_t>(fold(abc.MD51) * static_cast<std::uint32_t>(-1521134295) +
                                                           fold(abc.MD52) - 2021584455u));
}

TEST_F(Md5FileTest, FileFormsUseBytesFourToEleven) {
    auto path = Write("abc.bin", "abc");
    EXPECT_EQ(MD5Creater::MD5File(path), "900150983cd24fb0d6963f7d28e17f72");
    // Bytes 4 to 11 are digits 9 to 24 of the full text. The short form of Md5String is bytes 0 to
    // 7, so the two short digests of the same content differ and can't be compared.
    EXPECT_EQ(MD5Creater::MD5File(path, true), "3cd24fb0d6963f7d");
    EXPECT_EQ(MD5Creater::MD5FileShortLong(path), 4382653008317923197LL);

    // Larger than one read.
    std::string big(200'000, '\0');
    // The pattern repeats every 251 bytes, a prime, so neighbouring chunks of a power-of-two size
    // differ, and a lost, repeated or swapped chunk would change the digest.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
    auto bigPath = Write("big.bin", big);
    EXPECT_EQ(MD5Creater::MD5File(bigPath), MD5Creater::Md5String(big, false));
}

TEST_F(Md5FileTest, FileErrorsAreTheRuntimesFileErrors) {
    EXPECT_THROW(MD5Creater::MD5File((_dir / "missing").string()), System::IO::FileNotFoundException);
    EXPECT_THROW(MD5Creater::MD5FileShortLong((_dir / "no" / "where").string()), System::IO::IOException);
    EXPECT_THROW(MD5Creater::MD5File(_dir.string()), System::UnauthorizedAccessException);
    if (geteuid() != 0) {  // root may write anything
        // Mode 0444 still lets the owner read the file, so the refusal comes from the missing
        // write permission.
        auto path = Write("readonly.bin", "abc");
        ::chmod(path.c_str(), 0444);
        EXPECT_THROW(MD5Creater::MD5File(path), System::UnauthorizedAccessException);
    }
}
