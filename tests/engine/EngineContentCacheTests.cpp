#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/Content/ContentCache.h"
#include "runtime/IOException.h"

namespace fs = std::filesystem;
using Engine::BundleArchive;
using Engine::BundleRecord;
using Engine::ContentCache;

namespace {

class EngineContentCache : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("mr-content-cache-" + std::to_string(::getpid()));
        fs::remove_all(root);
        BundleArchive::Writer writer;
        writer.Add("intro.txt", "Hello, cache");
        bytes = writer.Build();
        record = {"remote_a", "remote_a.bundle", bytes.size(), Engine::Crc32(bytes), "0123abcd", true};
    }
    void TearDown() override { fs::remove_all(root); }

    std::size_t FilesUnder(const fs::path& dir) const {
        std::size_t n = 0;
        if (fs::exists(dir))
            for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file();
        return n;
    }

    fs::path root;
    std::string bytes;
    BundleRecord record;
};

} // namespace

TEST_F(EngineContentCache, ADownloadAppearsUnderItsFinalNameOnlyWhenWhole) {
    ContentCache cache(root);
    EXPECT_EQ(cache.DownloadSize({record}), bytes.size());
    auto download = cache.BeginDownload(record);
    download->Append(std::string_view(bytes).substr(0, 5));
    EXPECT_FALSE(fs::exists(cache.BundlePath(record)));
    download->Append(std::string_view(bytes).substr(5));
    EXPECT_EQ(download->Commit(), cache.BundlePath(record));
    EXPECT_EQ(cache.DownloadSize({record}), 0u);
    EXPECT_EQ(FilesUnder(root), 1u) << "no part file is left";
    auto archive = cache.Open(record);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->Find("intro.txt"), "Hello, cache");
}

TEST_F(EngineContentCache, ABodyThatIsNotTheRecordedOneIsRefusedAndLeavesNothing) {
    ContentCache cache(root);
    {
        std::string corrupted = bytes;
        corrupted.back() ^= 1;
        auto download = cache.BeginDownload(record);
        download->Append(corrupted);
        try {
            download->Commit();
            ADD_FAILURE() << "a corrupted body was accepted";
        } catch (const System::IO::IOException& e) {
            EXPECT_NE(std::string(e.what()).find("CRC Mismatch"), std::string::npos) << e.what();
        }
    }
    {
        auto download = cache.BeginDownload(record);
        EXPECT_THROW(download->Append(bytes + "x"), System::IO::IOException) << "longer than its size";
    }
    {
        auto download = cache.BeginDownload(record);
        download->Append(bytes.substr(1));
        EXPECT_THROW(download->Commit(), System::IO::IOException) << "shorter than its size";
    }
    { auto abandoned = cache.BeginDownload(record); }
    EXPECT_EQ(FilesUnder(root), 0u);
}

TEST_F(EngineContentCache, AKilledDownloadLeavesOnlyAPartFileWhichLeftoversRemove) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ContentCache cache(root);
        auto download = cache.BeginDownload(record);
        download->Append(std::string_view(bytes).substr(0, 7));
        std::fflush(nullptr);
        ::_exit(0);  // no destructors: as if killed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ContentCache cache(root);
    EXPECT_FALSE(fs::exists(cache.BundlePath(record)));
    EXPECT_EQ(FilesUnder(root), 1u);
    EXPECT_EQ(cache.RemoveLeftovers(), 1u);
    EXPECT_EQ(FilesUnder(root), 0u);
    EXPECT_EQ(cache.DownloadSize({record}), bytes.size());
}

TEST_F(EngineContentCache, ACachedBundleFailingItsCrcCountsAsMissing) {
    ContentCache cache(root);
    fs::create_directories(cache.BundlePath(record).parent_path());
    std::string corrupted = bytes;
    corrupted[corrupted.size() / 2] ^= 0x40;
    std::ofstream(cache.BundlePath(record), std::ios::binary) << corrupted;
    EXPECT_TRUE(cache.IsCached(record)) << "the size matches; the CRC is checked on open";
    EXPECT_EQ(cache.Open(record), nullptr);
    EXPECT_FALSE(cache.IsCached(record));
    EXPECT_EQ(cache.DownloadSize({record}), bytes.size());
}

TEST_F(EngineContentCache, CataloguesKeepTheirHashAndNamesStayInside) {
    ContentCache cache(root);
    EXPECT_FALSE(cache.LoadCatalogue("main"));
    cache.StoreCatalogue("main", "{\"version\":1}", "beef");
    auto stored = cache.LoadCatalogue("main");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->json, "{\"version\":1}");
    EXPECT_EQ(stored->hash, "beef");
    EXPECT_THROW(cache.StoreCatalogue("../main", "{}", "beef"), System::ArgumentException);
    EXPECT_THROW(cache.StoreCatalogue("main", "{}", "../x"), System::ArgumentException);
    BundleRecord bad = record;
    bad.id = "..";
    EXPECT_THROW(cache.BundlePath(bad), System::ArgumentException);
    bad = record;
    bad.hash = "a/b";
    EXPECT_THROW(cache.BeginDownload(bad), System::ArgumentException);
}
