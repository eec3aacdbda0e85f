// Crash reports: one file per captured exception under the data root, never two captures in
// one file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/Application.h"
#include "engine/CrashReport.h"
#include "runtime/Exception.h"

using namespace Engine;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty temporary directory as the data root, so the reports on disk are only
// those the test itself captured. The tests hand exceptions to CaptureException, by reference or
// as an exception_ptr, then read the returned paths back and compare them with the list from
// Reports().
class ServicesCrashReport : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the real name over the X's in place, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/mr-crash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _root = pattern;
        Application::SetDataRoot(_root.string());
    }
    void TearDown() override {
        Application::Reset();
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(_root, ec);
    }
    fs::path _root;
};

std::string ReadFile(const std::string& p) {
    std::ifstream in(p);
    // The empty braces are the end-of-stream iterator. A file that cannot be opened reads as an
    // empty string, so the searches below then fail.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(ServicesCrashReport, CaptureWritesOneReportWithTypeMessageAndTrace) {
    std::string path;
    try {
        throw System::ArgumentNullException("graphic");
    } catch (const std::exception& e) {
        path = CrashReport::CaptureException(e);
    }
    std::string second = CrashReport::CaptureException(std::make_exception_ptr(std::runtime_error("second")));

    ASSERT_FALSE(path.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(Application::persistentDataPath()) / "CrashReports");
    // Eight digits, a dash, six digits, an underscore and four digits: 12345678-123456_0001.txt
    // would match.
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex(R"(\d{8}-\d{6}_\d{4}\.txt)")));
    // The list must come back in capture order, not just hold both paths.
    EXPECT_EQ(CrashReport::Reports(), (std::vector<std::string>{path, second}));

    std::string body = ReadFile(path);
    EXPECT_NE(body.find("Exception: System.ArgumentNullException\n"), std::string::npos);
    EXPECT_NE(body.find("Message: Value cannot be null. (Parameter 'graphic')\n"), std::string::npos);
    EXPECT_NE(body.find("   at "), std::string::npos);
    EXPECT_NE(ReadFile(second).find("Message: second\n"), std::string::npos);
}

TEST_F(ServicesCrashReport, NullExceptionWritesNothing) {
    // An empty path is how the caller learns that no report was written.
    EXPECT_EQ(CrashReport::CaptureException(std::exception_ptr()), "");
    EXPECT_TRUE(CrashReport::Reports().empty());
}

TEST_F(ServicesCrashReport, ConcurrentCapturesGetTheirOwnFiles) {
    constexpr int Threads = 6;
    constexpr int Each = 10;
    // Sized before the threads start: each worker appends only to its own inner vector, so no lock
    // is needed.
    std::vector<std::vector<std::string>> paths(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([t, &paths] {
            for (int i = 0; i < Each; ++i)
                paths[t].push_back(CrashReport::CaptureException(
                    std::runtime_error("thread " + std::to_string(t) + " #" + std::to_string(i))));
        });
    for (auto& w : workers) w.join();

    std::set<std::string> distinct;
    for (int t = 0; t < Threads; ++t)
        for (int i = 0; i < Each; ++i) {
            ASSERT_FALSE(paths[t][i].empty());
            distinct.insert(paths[t][i]);
            EXPECT_NE(ReadFile(paths[t][i]).find("Message: thread " + std::to_string(t) + " #" + std::to_string(i) + "\n"),
                      std::string::npos);
        }
    // The set drops duplicates, so two captures sharing a path would leave fewer than 6 * 10 = 60
    // entries.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(Threads * Each));
    EXPECT_EQ(CrashReport::Reports().size(), static_cast<std::size_t>(Threads * Each));
}

} // namespace
