#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/Content/Bundle.h"

using Engine::BundleArchive;
using Engine::BundleFormatException;

namespace {

template <class T>
void Put(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

struct RawEntry {
    std::string name;
    std::uint64_t offset;
    std::uint64_t size;
};

// A bundle written by hand, so that its index can lie.
std::string Raw(const std::vector<RawEntry>& entries, const std::string& blobs, std::uint32_t count = UINT32_MAX,
                std::int64_t indexSizeDelta = 0) {
    std::string index;
    for (const auto& e : entries) {
        Put(index, static_cast<std::uint16_t>(e.name.size()));
        index += e.name;
        Put(index, e.offset);
        Put(index, e.size);
    }
    std::string out(BundleArchive::Magic);
    Put(out, BundleArchive::Version);
    Put(out, count == UINT32_MAX ? static_cast<std::uint32_t>(entries.size()) : count);
    Put(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(index.size()) + indexSizeDelta));
    return out + index + blobs;
}

} // namespace

TEST(EngineContentBundle, Crc32IsZlibs) {
    EXPECT_EQ(Engine::Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Engine::Crc32("6789", Engine::Crc32("12345")), 0xCBF43926u);
    EXPECT_EQ(Engine::Crc32(""), 0u);
}

TEST(EngineContentBundle, WriterAndReaderAgree) {
    BundleArchive::Writer writer;
    writer.Add("intro.txt", "Hello");
    writer.Add("scenes/main.json", std::string("{\0}", 3));
    writer.Add("empty", "");
    writer.Add("intro.txt", "Hello again");
    std::string bytes = writer.Build();
    auto archive = BundleArchive::Open(bytes);
    EXPECT_EQ(archive->Names(), (std::vector<std::string>{"empty", "intro.txt", "scenes/main.json"}));
    EXPECT_EQ(archive->Find("intro.txt"), "Hello again");
    EXPECT_EQ(archive->Find("scenes/main.json"), std::string_view("{\0}", 3));
    EXPECT_EQ(archive->Find("empty"), "");
    EXPECT_FALSE(archive->Find("missing").has_value());
    EXPECT_EQ(archive->Crc(), Engine::Crc32(bytes));
    EXPECT_THROW(writer.Add("", "x"), System::ArgumentException);
}

TEST(EngineContentBundle, RefusesAnIndexThatLies) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string blobs = "abcdef";
    const Case cases[] = {
        {"empty file", ""},
        {"wrong magic", "NOTABNDL" + Raw({}, "").substr(8)},
        {"header cut", Raw({}, "").substr(0, 20)},
        {"offset past the end", Raw({{"a", 7, 0}}, blobs)},
        {"size past the end", Raw({{"a", 2, 5}}, blobs)},
        {"offset plus size wraps", Raw({{"a", 2, UINT64_MAX - 1}}, blobs)},
        {"duplicate name", Raw({{"a", 0, 1}, {"a", 1, 1}}, blobs)},
        {"empty name", Raw({{"", 0, 1}}, blobs)},
        {"name with NUL", Raw({{std::string("a\0b", 3), 0, 1}}, blobs)},
        {"count larger than the index", Raw({{"a", 0, 1}}, blobs, 2)},
        {"huge count", Raw({{"a", 0, 1}}, blobs, UINT32_MAX - 1)},
        {"index size past the file", Raw({{"a", 0, 1}}, blobs, UINT32_MAX, 1000)},
        {"index with trailing bytes", Raw({{"a", 0, 1}}, blobs, UINT32_MAX, 3)},
        {"index cut inside an entry", Raw({{"abc", 0, 1}}, "", UINT32_MAX, -4)},
    };
    for (const auto& c : cases) EXPECT_THROW(BundleArchive::Open(c.bytes), BundleFormatException) << c.what;
    // The bounds are exact: the last byte is reachable.
    EXPECT_EQ(BundleArchive::Open(Raw({{"a", 5, 1}, {"b", 6, 0}}, blobs))->Find("a"), "f");
}

TEST(EngineContentBundle, SeededRandomInputIsRefusedOrReadInBounds) {
    BundleArchive::Writer writer;
    for (int i = 0; i < 6; ++i) writer.Add("entry" + std::to_string(i), std::string(static_cast<std::size_t>(i * 7), 'x'));
    const std::string base = writer.Build();
    std::mt19937 random(4242);
    for (int round = 0; round < 5000; ++round) {
        std::string bytes = base;
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            std::size_t at = random() % bytes.size();
            if (random() % 4 == 0) bytes.resize(at);
            else bytes[at] = static_cast<char>(random() % 256);
        }
        try {
            auto archive = BundleArchive::Open(bytes);
            for (const auto& name : archive->Names()) {
                auto view = archive->Find(name);
                ASSERT_TRUE(view.has_value());
                // Inside the archive's own bytes.
                EXPECT_LE(view->size(), archive->size());
            }
        } catch (const BundleFormatException&) {
        }
    }
}
