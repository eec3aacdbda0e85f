// A process killed in the middle of a download: nothing half-written under a final name, and
// the next run fetches only what is missing. The server runs as its own process (the
// content_server executable, throttled) so that it outlives the killed child.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "ContentTestSupport.h"
#include "tests/support/ServerProcess.h"

using namespace ContentTests;
using Engine::ContentSystem;

namespace {

using ContentKilledDownload = ContentFixture;

TEST_F(ContentKilledDownload, LeavesNoPartialFileUnderAFinalNameAndTheNextRunFetchesTheRest) {
    std::string manifest = R"({"id": "main", "remoteCatalogue": "catalogue_main", "bundles": [)";
    for (int i = 0; i < 4; ++i) {
        std::string data(384 * 1024, static_cast<char>('a' + i));
        Write("chunk" + std::to_string(i) + ".bin", data);
        manifest += std::string(i ? "," : "") + R"({"id": "chunk)" + std::to_string(i) +
                    R"(", "remote": true, "assets": [{"file": "chunk)" + std::to_string(i) +
                    R"(.bin", "keys": ["chunk)" + std::to_string(i) + R"("], "labels": ["Remote"]}]})";
    }
    manifest += "]}";
    auto packed = Pack(manifest);
    std::uint64_t total = 0;
    for (const auto& p : packed.remoteBundles) total += fs::file_size(p);

    TestSupport::ServerProcess server(MR_CONTENT_SERVER_EXE, {"--root", (base / "out" / "remote").string(), "--port", "0",
                                                              "--throttle", std::to_string(1024 * 1024)});
    const std::string catalogue = server.url + "/catalogue_main.json";
    const fs::path bundles = CacheRoot() / "bundles";
    Reset();

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // One transfer at a time, so the kill finds some bundles whole and one in flight.
        ContentSystem::SetMaxConcurrentDownloads(1);
        Succeed(ContentSystem::Initialize());
        Succeed(ContentSystem::LoadContentCatalogAsync(catalogue));
        auto download = ContentSystem::DownloadDependenciesAsync("Remote");
        Finish(download, 60);
        ::_exit(0);
    }

    // Kill it once a bundle is whole and the next is on its way.
    auto count = [&](const std::string& extension) {
        std::size_t n = 0;
        for (const auto& f : FilesUnder(bundles))
            if (f.extension() == extension) ++n;
        return n;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(count(".bundle") >= 1 && count(".part") >= 1) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child finished before it was killed";

    std::uint64_t whole = 0;
    std::size_t parts = 0;
    for (const auto& f : FilesUnder(bundles)) {
        if (f.extension() == ".part") {
            ++parts;
            continue;
        }
        auto packedFile = std::find_if(packed.remoteBundles.begin(), packed.remoteBundles.end(), [&](const fs::path& p) {
            return p.filename().string().starts_with(f.parent_path().filename().string() + "_");
        });
        ASSERT_NE(packedFile, packed.remoteBundles.end()) << f;
        EXPECT_EQ(fs::file_size(f), fs::file_size(*packedFile)) << "a partial file under its final name: " << f;
        whole += fs::file_size(f);
    }
    EXPECT_GE(parts, 1u);
    ASSERT_GT(whole, 0u);
    ASSERT_LT(whole, total);

    // The next run: leftovers go, and only the rest is fetched.
    Succeed(ContentSystem::Initialize());
    EXPECT_EQ(count(".part"), 0u);
    Succeed(ContentSystem::LoadContentCatalogAsync(catalogue));
    EXPECT_EQ(Succeed(ContentSystem::GetDownloadSizeAsync("Remote")), static_cast<std::int64_t>(total - whole));
    auto download = ContentSystem::DownloadDependenciesAsync("Remote");
    Succeed(download);
    EXPECT_EQ(download.GetDownloadStatus().totalBytes, total - whole);
    download.Release();
    EXPECT_EQ(Succeed(ContentSystem::GetDownloadSizeAsync("Remote")), 0);
}

} // namespace
