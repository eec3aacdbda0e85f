/*
 * Parses small JSON texts into the launcher's records and checks which fields end up set, which
 * inputs are refused, and what paths and text the records derive from their fields. The timestamp
 * test stands apart: it switches the process time zone, checks the rounding and the offset from
 * UTC, then puts the zone back. The tests share no fixture, so each builds its own input.
 */
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "launcher/LurnBuilder/Records.h"
#include "launcher/LurnJson/JsonParser.h"

using namespace FrameworkRoot::Plugins::LurnBuilder::Runtime;
namespace TimeStampUtils = FrameworkRoot::Plugins::LurnBuilder::Editor::Utils::TimeStampUtils;

namespace {

TEST(RecordsTest, EmptyObjectLeavesEveryFieldUnset) {
    auto info = LurnJson::FromJson<AppInfo>("{}");
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->appVersion);
    EXPECT_FALSE(info->platformType);
    EXPECT_FALSE(info->playUrl);
    EXPECT_FALSE(info->useLogConsole);
    EXPECT_FALSE(info->remoteBuildInfoPath);
    EXPECT_FALSE(info->remoteVersionSignPath);
    EXPECT_FALSE(info->catalogUrl);
    // The JSON literal null yields a null pointer, while {} yields a record with nothing in it.
    EXPECT_EQ(LurnJson::FromJson<AppInfo>("null"), nullptr);
}

TEST(RecordsTest, AppInfoFieldsAndUseLogConsoleForms) {
    struct Case {
        const char* value;
        bool expected;
    };
    // Just the bare literal true turns the flag on. The quoted "true", the number 1 and null all
    // read as false, without an exception.
    for (const Case& c : {Case{"true", true}, Case{"\"true\"", false}, Case{"false", false}, Case{"1", false},
                          Case{"null", false}}) {
        // The catalogUrl after the tested value shows that parsing carries on past it, and the
        // nested extra object shows that an unknown key is tolerated.
        std::string json = std::string("{\"appVersion\":\"1.2\",\"useLogConsole\":") + c.value +
                           ",\"catalogUrl\":\"https://cdn/x\",\"extra\":{\"k\":[1,2]}}";
        auto info = LurnJson::FromJson<AppInfo>(json);
        EXPECT_EQ(info->useLogConsole, c.expected) << c.value;
        EXPECT_EQ(info->appVersion, "1.2");
        EXPECT_EQ(info->catalogUrl, "https://cdn/x");
    }
    // A null leaves the field unset, whereas an empty string counts as a value.
    auto nulls = LurnJson::FromJson<AppInfo>("{\"appVersion\":null,\"playUrl\":\"\"}");
    EXPECT_FALSE(nulls->appVersion);
    EXPECT_EQ(nulls->playUrl, "");
}

TEST(RecordsTest, BuildTimeNeedsAnInteger) {
    auto package = LurnJson::FromJson<PackageInfo>("{\"buildTime\":1700000000000,\"resVersion\":\"7\"}");
    // This value needs more than 32 bits.
    EXPECT_EQ(package->buildTime, 1700000000000);
    EXPECT_EQ(package->resVersion, "7");
    // 1.5e12 is a whole number in value, yet the fraction and exponent form is refused.
    EXPECT_THROW(LurnJson::FromJson<PackageInfo>("{\"buildTime\":1.5e12}"), System::FormatException);
    auto build = LurnJson::FromJson<BuildInfo>("{\"appVersion\":\"1\",\"resVersion\":\"2\",\"platformType\":\"Android\"}");
    EXPECT_EQ(build->platformType, "Android");
}

TEST(RecordsTest, DerivedPaths) {
    auto package = LurnJson::FromJson<PackageInfo>(
        "{\"appVersion\":\"1\",\"resVersion\":\"2\",\"remoteAssetPath\":\"https://cdn/Android\"}");
    // The file name joins the two versions with an underscore: "1" and "2" give 1_2.json.
    EXPECT_EQ(package->RemoteVersionSignPath(), "https://cdn/Android/Publish/1_2.json");
    EXPECT_EQ(package->RemoteBuildInfoPath(), "https://cdn/Android/Publish/buildInfo.json");
}

TEST(RecordsTest, ToStringTwelveLinesWithNullBranchType) {
    auto package = LurnJson::FromJson<PackageInfo>(
        "{\"platformType\":\"WebGL\",\"buildTime\":42,\"appVersion\":\"1.0\",\"resVersion\":\"3\","
        "\"useReactBridge\":true,\"needConnectProfiler\":true,\"needNotifySlack\":true}");
    // The unset branchType still gets its line, with nothing after the colon. needNotifySlack is
    // true in the input but does not appear in the text.
    EXPECT_EQ(package->ToString(),
              "platformType:WebGL\nbuildTime:42\nappVersion:1.0\nresVersion:3\nbranchType:\n"
              "useReactBridge:True\ndevelopmentMode:False\nuseLogConsole:False\nuseVemlaDebug:False\n"
              "needBuildSymbolTable:False\nneedLogWithTrace:False\nneedConnectProfiler:True\n");
}

TEST(RecordsTest, GetTimeStampRoundsHalfSecondsToEven) {
    // The local clock on both ends: the zone does not move the count.
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    // The three halves together pin the rule: 1.5, 2.5 and 3.5 give 2, 2 and 4. Truncation would
    // give 1, 2, 3 and rounding half up would give 2, 3, 4.
    EXPECT_EQ(TimeStampUtils::GetTimeStamp(System::DateTime(1970, 1, 1, 0, 0, 1, 500)), 2);
    EXPECT_EQ(TimeStampUtils::GetTimeStamp(System::DateTime(1970, 1, 1, 0, 0, 2, 500)), 2);
    EXPECT_EQ(TimeStampUtils::GetTimeStamp(System::DateTime(1970, 1, 1, 0, 0, 3, 500)), 4);
    // Now on the local clock is eight hours ahead of the UTC count in this zone.
    auto utcSeconds = static_cast<std::int64_t>(std::time(nullptr));
    auto stamp = TimeStampUtils::GetTimeStamp();
    // Eight hours are 28800 seconds. The tolerance of 2 covers rounding and a second that ticks
    // over between the two clock reads.
    EXPECT_NEAR(static_cast<double>(stamp - utcSeconds), 8 * 3600, 2);
    // A variable that was unset is removed again, not set to an empty string, and tzset makes the
    // C library pick up the restored zone for later tests.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(RecordsTest, PlatformNameOfTheHeadlessPlayer) {
    EXPECT_FALSE(PackageInfo::GetPlatformName().empty());
}

} // namespace
