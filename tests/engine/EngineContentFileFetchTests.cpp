// Content is fetched through web requests whatever its place: the streaming tree is read
// through file addresses and plain paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "engine/Player.h"
#include "engine/WebRequest.h"

namespace fs = std::filesystem;
using Engine::WebRequest;
using Engine::WebRequestException;
using Engine::WebRequestResult;

namespace {

// Gives each test a folder holding one small file, with a space in the folder's name so that
// address decoding is exercised. The process id in the path keeps test processes running side by
// side out of each other's folder.
class EngineContentFileFetch : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        dir = fs::temp_directory_path() / ("mr-file-fetch-" + std::to_string(::getpid()));
        fs::create_directories(dir / "aa dir");
        // The explicit length 9 keeps the zero byte and the x after it: the JSON is 7 characters,
        // and without the length the string would end there. A reader that stops at a zero byte
        // would fail the text comparison.
        std::ofstream(dir / "aa dir" / "settings.json", std::ios::binary) << std::string("{\"a\":1}\0x", 9);
    }
    void TearDown() override {
        WebRequest::ResetForTests();
        Engine::Player::ResetForTests();
        fs::remove_all(dir);
    }

    // Sends and runs frames until the request ends; the frames it took.
    int Run(const std::shared_ptr<WebRequest>& request, std::exception_ptr& error) {
        auto task = request->SendWebRequest();
        int frames = 0;
        // The limit of 10 frames turns a request that never ends into a failed expectation instead
        // of a hang.
        while (!task.IsCompleted() && frames < 10) {
            Engine::Player::Step();
            ++frames;
        }
        EXPECT_TRUE(task.IsCompleted());
        // Result() rethrows the request's failure. On success error is left as it was, so callers
        // pass in a null one.
        try {
            task.Result();
        } catch (...) {
            error = std::current_exception();
        }
        return frames;
    }

    fs::path dir;
};

} // namespace

TEST_F(EngineContentFileFetch, FileAddressesAndPathsReadTheFileOnTheNextFrame) {
    const std::string path = (dir / "aa dir" / "settings.json").string();
    std::string encoded = "file://" + path;
    encoded.replace(encoded.find("aa dir"), 6, "aa%20dir");
    // A plain path with a raw space, an address with a query and fragment to drop, an upper-case
    // scheme with the localhost host, and an encoded space must all lead to the same file.
    for (const std::string& url : {path, "file://" + path + "?v=3#x", "FILE://localhost" + path, encoded}) {
        auto request = WebRequest::GetContent(url);
        std::exception_ptr error;
        // One frame means that sending does not finish the request by itself; the next Step does.
        EXPECT_EQ(Run(request, error), 1) << url;
        EXPECT_EQ(error, nullptr) << url;
        EXPECT_EQ(request->result(), WebRequestResult::Success) << url;
        EXPECT_EQ(request->responseCode(), 200) << url;
        EXPECT_EQ(request->text(), std::string("{\"a\":1}\0x", 9)) << url;
    }
    // Only GetContent reads files: addresses from outside cannot reach them.
    for (const std::string& url : {path, "file://" + path}) {
        EXPECT_THROW(WebRequest::Get(url), System::ArgumentException) << url;
        EXPECT_THROW(WebRequest::Head(url), System::ArgumentException) << url;
    }
}

TEST_F(EngineContentFileFetch, AMissingFileOrAFolderIsAConnectionErrorRaisedByTheAwait) {
    for (const fs::path& path : {dir / "missing.json", dir / "aa dir"}) {
        auto request = WebRequest::GetContent(path.string());
        std::exception_ptr error;
        Run(request, error);
        // Rethrowing a null exception pointer is undefined, so the test has to stop here if there
        // was no error.
        ASSERT_NE(error, nullptr) << path;
        try {
            std::rethrow_exception(error);
        } catch (const WebRequestException& e) {
            EXPECT_EQ(e.result(), WebRequestResult::ConnectionError);
            EXPECT_EQ(e.error(), "Cannot read the file");
        }
    }
    // A foreign host, an encoded zero byte, a relative path and another scheme are refused when
    // the request is made, before there is a task to await.
    for (const char* url : {"file://example.org/etc/passwd", "file:///a%00b", "relative/path", "ftp://x/"})
        EXPECT_THROW(WebRequest::GetContent(url), System::ArgumentException) << url;
}

TEST_F(EngineContentFileFetch, AbortEndsAPendingFileRead) {
    auto request = WebRequest::GetContent((dir / "aa dir" / "settings.json").string());
    auto task = request->SendWebRequest();
    request->Abort();
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(request->error(), "Request aborted");
    EXPECT_THROW(task.Result(), WebRequestException);
    // Runs the frame in which the read would have finished, to show that an aborted request takes
    // no text from it.
    Engine::Player::Step();
    EXPECT_TRUE(request->text().empty());
}
