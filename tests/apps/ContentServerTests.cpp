#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <httplib.h>
#include <unistd.h>

#include "ContentServer.h"

namespace fs = std::filesystem;

namespace {

class ContentServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() / ("mr-content-server-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "root" / "bundles");
        std::ofstream(base / "root" / "bundles" / "a.bundle", std::ios::binary) << "0123456789";
        std::ofstream(base / "secret.txt") << "outside";
        fs::create_symlink(base / "secret.txt", base / "root" / "link.txt");
        server = std::make_unique<ContentServer::Server>(base / "root");
        server->Start();
        client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
        client->set_read_timeout(5, 0);
    }
    void TearDown() override {
        client.reset();
        server.reset();
        fs::remove_all(base);
    }

    fs::path base;
    std::unique_ptr<ContentServer::Server> server;
    std::unique_ptr<httplib::Client> client;
};

} // namespace

TEST_F(ContentServerTest, ServesFilesWithHeadAndRefusesEverythingElse) {
    auto get = client->Get("/bundles/a.bundle");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body, "0123456789");

    auto head = client->Head("/bundles/a.bundle");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Content-Length"), "10");
    EXPECT_TRUE(head->body.empty());

    auto post = client->Post("/bundles/a.bundle", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);

    for (const char* path : {"/missing", "/bundles", "/bundles/", "/", "/../secret.txt", "/bundles/../../secret.txt",
                             "/%2e%2e/secret.txt", "/bundles/%2E%2E/%2e%2e/secret.txt", "/link.txt",
                             "/bundles/..%2f..%2fsecret.txt"}) {
        auto res = client->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_EQ(res->body.find("outside"), std::string::npos) << path;
    }
    auto log = server->RequestLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "GET /bundles/a.bundle");
    EXPECT_EQ(log[1], "HEAD /bundles/a.bundle");
    EXPECT_EQ(log[2], "POST /bundles/a.bundle");
}

TEST_F(ContentServerTest, FaultsPerPath) {
    server->SetFault("/bundles/a.bundle", {.status = 500});
    auto failed = client->Get("/bundles/a.bundle");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);

    server->SetFault("/bundles/a.bundle", {.corrupt = true});
    auto corrupt = client->Get("/bundles/a.bundle");
    ASSERT_TRUE(corrupt);
    EXPECT_EQ(corrupt->body.size(), 10u);
    EXPECT_NE(corrupt->body, "0123456789");

    server->SetFault("/bundles/a.bundle", {.cutAfter = 4});
    auto cut = client->Get("/bundles/a.bundle");
    EXPECT_TRUE(!cut || cut->body.size() < 10u);

    server->SetFault("/bundles/a.bundle", {.drop = true});
    auto dropped = client->Get("/bundles/a.bundle");
    EXPECT_TRUE(!dropped || dropped->body.empty());

    server->ClearFaults();
    auto fine = client->Get("/bundles/a.bundle");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->body, "0123456789");
}
