// The package configuration: its record's answers, Init over the content system and the
// stamped text download.
#include "LauncherRoadSupport.h"

#include <charconv>
#include <locale>

#include "launcher/Bridge/ReactBridgeSetting.h"

namespace LauncherRoadTests {
namespace {

using ModuleRuntime::PackageConfig::PackageConfigUtil;
using System::Threading::Tasks::Task;

// Runs on the shared launcher fixture, which supplies RunUntil, the working folder and the server
// used below. Most tests call Prepare first; the getter test leaves it out because it needs no
// content.
class PackageConfig : public LauncherRoadFixture {
public:
    // Drives an asynchronous call to its end inside a test by running the loop until the task
    // completes, with 20 as the limit. The check is an EXPECT because gtest's ASSERT macros need a
    // function returning void. After a timeout the code therefore still goes on to Result().
    template <class T>
    static T Await(Task<T> task) {
        EXPECT_TRUE(RunUntil([&] { return task.IsCompleted(); }, 20));
        if constexpr (std::is_void_v<T>)
            task.Result();
        else
            return task.Result();
    }

    // Must be called before ContentBuild::Build, since the build takes its input from the source
    // folder.
    void WritePackageRecord(const std::string& json) {
        WriteSource("Android.json", json);
    }
};

// A number format with the decimal comma and groups of three: a stream using it prints 1234.5 as
// 1.234,5. The stamp test uses it to show up any formatting that follows the global locale.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(PackageConfig, RecordGettersWithoutARecordRaiseAndTheTwoAnswersStaySafe) {
    const std::vector<std::pair<const char*, std::function<void()>>> getters{
        {"IsDevelopMode", [] { PackageConfigUtil::IsDevelopMode(); }},
        {"IsUseLogConsole", [] { PackageConfigUtil::IsUseLogConsole(); }},
        {"GetPlayUrl", [] { PackageConfigUtil::GetPlayUrl(); }},
        {"GetPlatform", [] { PackageConfigUtil::GetPlatform(); }},
        {"GetAppVersion", [] { PackageConfigUtil::GetAppVersion(); }},
        {"GetResVersion", [] { PackageConfigUtil::GetResVersion(); }},
        {"GetCrashReportVersion", [] { PackageConfigUtil::GetCrashReportVersion(); }},
        {"GetRemoteBuildInfoPath", [] { PackageConfigUtil::GetRemoteBuildInfoPath(); }},
    };
    for (const auto& [name, call] : getters) {
        // Caught by hand so that the message is checked as well as the type. A different exception
        // type leaves the loop and fails the test at that getter.
        try {
            call();
            ADD_FAILURE() << name << " answered without a record";
        } catch (const System::InvalidOperationException& e) {
            EXPECT_EQ(e.Message(), "Package config is not loaded.") << name;
        }
    }
    // Capture starts after the getters, so the counts below cover only the calls that answer
    // without raising.
    TestSupport::LogCapture log;
    EXPECT_FALSE(PackageConfigUtil::IsRelease());
    EXPECT_FALSE(PackageConfigUtil::IsUseReactBridge());
    // The bridge module asks the same question and gets the same answer.
    EXPECT_FALSE(ModuleRuntime::Bridge::IsUseReactBridge());
    // One message from each of the two IsUseReactBridge calls above; IsRelease adds none.
    EXPECT_EQ(Count(log, "IsUseReactBridge时，packageConfig没有加载成功！"), 2);
    EXPECT_FALSE(PackageConfigUtil::IsInitialized());

    // On the editor platform IsUseLogConsole answers false where it raised above, and
    // IsUseReactBridge no longer logs, so the count stays at 2.
    Engine::Application::SetPlatform(Engine::RuntimePlatform::LinuxEditor);
    EXPECT_FALSE(PackageConfigUtil::IsUseReactBridge());
    EXPECT_FALSE(PackageConfigUtil::IsUseLogConsole());  // the editor reads no record
    EXPECT_EQ(Count(log, "IsUseReactBridge时"), 2);
}

TEST_F(PackageConfig, InitReadsThePlatformRecordFromTheContent) {
    Prepare();
    WritePackageRecord(R"({"appVersion": "2.1", "resVersion": "40", "platformType": "Android", "bucket": "release",
        "useReactBridge": true, "developmentMode": true, "useLogConsole": true, "playUrl": "https://store.example/p",
        "remoteAssetPath": "https://cdn.example/Android/v2"})");
    // The temporary stream closes at the end of this statement, so the manifest is complete on
    // disk before the build reads it.
    std::ofstream(base / "manifest.json", std::ios::trunc) << Manifest({});
    ContentBuild::Build(base / "manifest.json", base / "source", base / "out");
    // Init reads the built content from the streaming assets. Without overwrite_existing, fs::copy
    // would throw on a file that is already there.
    fs::copy(base / "out" / "streaming", Engine::Application::streamingAssetsPath(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    TestSupport::LogCapture log;
    Await(PackageConfigUtil::Init());
    EXPECT_TRUE(PackageConfigUtil::IsInitialized());
    EXPECT_EQ(PackageConfigUtil::GetAppVersion(), "2.1");
    EXPECT_EQ(PackageConfigUtil::GetResVersion(), "40");
    EXPECT_EQ(PackageConfigUtil::GetPlatform(), "Android");
    EXPECT_EQ(PackageConfigUtil::GetPlayUrl(), "https://store.example/p");
    // Platform, app version and resource version joined by underscores: Android, 2.1 and 40.
    EXPECT_EQ(PackageConfigUtil::GetCrashReportVersion(), "Android_2.1_40");
    EXPECT_TRUE(PackageConfigUtil::IsRelease());
    EXPECT_TRUE(PackageConfigUtil::IsUseReactBridge());
    EXPECT_TRUE(ModuleRuntime::Bridge::IsUseReactBridge());
    EXPECT_TRUE(PackageConfigUtil::IsDevelopMode());
    EXPECT_TRUE(PackageConfigUtil::IsUseLogConsole());
    EXPECT_EQ(Count(log, "package config: "), 1);

    // The pre-test switch of the stored preferences, 1 only.
    struct Case {
        // An empty value means the key is absent, which is a different case from a stored 0.
        std::optional<int> stored;
        const char* path;
    } cases[] = {
        {std::nullopt, "https://cdn.example/Android/v2/Publish/buildInfo.json"},
        {1, "https://cdn.example/AndroidPreTest/v2/Publish/buildInfo.json"},
        {0, "https://cdn.example/Android/v2/Publish/buildInfo.json"},
        {2, "https://cdn.example/Android/v2/Publish/buildInfo.json"},
    };
    for (const auto& c : cases) {
        // Clears the value of the previous case, so the empty case really runs without a key.
        Engine::PlayerPrefs::DeleteKey("isInPreTest");
        if (c.stored) Engine::PlayerPrefs::SetInt("isInPreTest", *c.stored);
        // The switch is read on each call, as Init is not repeated between cases. With 1 the
        // platform folder Android becomes AndroidPreTest while v2 stays; then
        // /Publish/buildInfo.json follows. In a failure message -1 stands for the absent key.
        EXPECT_EQ(PackageConfigUtil::GetRemoteBuildInfoPath(), c.path) << (c.stored ? *c.stored : -1);
    }
    Engine::PlayerPrefs::DeleteKey("isInPreTest");

    // Another bucket is no release; the release bucket is a build setting.
    fs::path settings = fs::path(Engine::Resources::ResourcesPath()) / "Settings" / "PackageConfigSettings.asset";
    std::ofstream(settings) << R"({"releaseBucketName": "prod"})";
    // Drops loaded resources so that the settings file just written is the one read. The record is
    // still the one from Init: its bucket "release" now differs from "prod", and IsRelease turns
    // false.
    Engine::Resources::Reset();
    EXPECT_EQ(PackageConfigUtil::ReleaseBucketName(), "prod");
    EXPECT_FALSE(PackageConfigUtil::IsRelease());
}

TEST_F(PackageConfig, EmptyAppInfoChangesNothingAndAnUnreadableOneEndsQuietly) {
    Prepare();
    TestSupport::LogCapture log;
    WriteAppInfoText("");
    Await(PackageConfigUtil::Init());
    EXPECT_FALSE(PackageConfigUtil::IsInitialized());
    EXPECT_EQ(Count(log, "Local package info is empty喵！"), 1);

    WriteAppInfoText("null");
    Await(PackageConfigUtil::Init());
    EXPECT_FALSE(PackageConfigUtil::IsInitialized());
    // The capture spans both runs, so neither logged a loaded record. The "Local package info"
    // message does not match this text.
    EXPECT_EQ(Count(log, "package config"), 0);
}

TEST_F(PackageConfig, MissingPackageRecordRaisesToTheCaller) {
    Prepare();
    // Names a platform for which this test writes no package record.
    WriteAppInfoText(R"({"appVersion": "1.0.0", "platformType": "IPhonePlayer"})");
    // The task is kept instead of going through Await, because the fault itself is the expected
    // result.
    auto init = PackageConfigUtil::Init();
    ASSERT_TRUE(RunUntil([&] { return init.IsCompleted(); }, 20));
    EXPECT_TRUE(init.IsFaulted());
    EXPECT_FALSE(PackageConfigUtil::IsInitialized());
}

TEST_F(PackageConfig, DownloadsCarryOneInvariantStampPerProcess) {
    Prepare();
    // The locale owns the facet and deletes it. The global locale is changed only around the first
    // stamp call and then put back, so the rest of the test runs under the usual one.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const std::string stamp = PackageConfigUtil::TimeStampText();
    std::locale::global(previous);

    EXPECT_EQ(stamp.find(','), std::string::npos) << stamp;
    double value = 0;
    // from_chars ignores the locale and accepts only a point as decimal sign. Comparing end with
    // the end of the text rejects partial reads: a grouped 1.700.000 would stop at the second
    // point.
    auto [end, ec] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), value);
    EXPECT_EQ(ec, std::errc()) << stamp;
    EXPECT_EQ(end, stamp.data() + stamp.size()) << stamp;
    // The bound also catches a wrong unit, as a count in seconds would be near 1.7e9.
    EXPECT_GT(value, 1.6e12);  // milliseconds since 1970, on the local clock

    const std::string url = server->BaseUrl() + "/Android/Publish/buildInfo.json";
    EXPECT_NE(Await(PackageConfigUtil::DownloadText(url)).find("\"resVersion\": \"7\""), std::string::npos);
    // Asked again after a download, the stamp is the same text, so it is not taken anew for each
    // request.
    EXPECT_EQ(PackageConfigUtil::TimeStampText(), stamp);

    // A failed request raises with the request's error text.
    auto missing = PackageConfigUtil::DownloadText(server->BaseUrl() + "/Android/none.json");
    // Both checks are ASSERTs because the exception is read next, which makes sense only for a
    // task that has finished and failed.
    ASSERT_TRUE(RunUntil([&] { return missing.IsCompleted(); }, 20));
    ASSERT_TRUE(missing.IsFaulted());
    EXPECT_NE(System::ExceptionText(missing.Exception()).find("404"), std::string::npos)
        << System::ExceptionText(missing.Exception());
}

} // namespace
} // namespace LauncherRoadTests
