// The manager and its settings: which key reaches the SDK, the tester's override, the
// asset's fallbacks, and the player-loop tasks completed from the SDK's thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "LocationTestSupport.h"
#include "engine/BuildInfo.h"
#include "engine/GameObject.h"
#include "engine/LocationService.h"
#include "engine/PlayerPrefs.h"
#include "engine/Resources.h"
#include "location/RadarSDKManager.h"

using namespace LocationTests;
using RadarSDKBridge::RadarSDKManager;
using RadarSDK::RadarStatus;

// These tests drive the manager against a fake SDK and a throwaway data directory, then check what
// reached the fake, what was logged and what the getters return. The usual path is a settings
// asset written as JSON, an optional development-build switch, Initialize, and then a look at the
// last recorded call or at single properties. Manager, preferences, resources and build kind are
// process-wide state, so the fixture resets them around each test. Settings are written before
// Initialize in each test that needs them.
class RadarManager : public RadarFixture {
protected:
    void SetUp() override {
        RadarFixture::SetUp();
        std::random_device rd;
        // The process id and a random number keep the directories of parallel runs and of
        // successive tests in one process apart.
        root = std::filesystem::temp_directory_path() / ("mr_radar_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
        std::filesystem::create_directories(root);
        // The data root is switched before preferences are reopened and resources reset, so both
        // start over with this test's directory in place.
        Engine::Application::SetDataRoot(root.string());
        Engine::PlayerPrefs::Reopen();
        Engine::Resources::Reset();
        RadarSDKManager::ResetForTests();
    }
    void TearDown() override {
        RadarSDKManager::ResetForTests();
        Engine::Resources::Reset();
        Engine::PlayerPrefs::Reopen();
        // Some tests turn the development build on; leaving it on would change which key later
        // tests send.
        Engine::BuildInfo::SetDevelopmentBuild(false);
        Engine::Application::Reset();
        RadarFixture::TearDown();
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, and the result is
        // ignored: a leftover temporary directory does not fail a test.
        std::filesystem::remove_all(root, ec);
    }
    // Creates the Settings directory if needed and replaces an earlier asset, because ofstream
    // truncates on opening. The stream is a temporary, so the file is flushed and closed before
    // the method returns and can be read at once.
    void WriteSettings(const std::string& json) {
        auto dir = std::filesystem::path(Engine::Resources::ResourcesPath()) / "Settings";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "RadarSettings.asset") << json;
    }
    // Looks at the latest initialize call and takes its second recorded argument. The fake records
    // strings with their quotes, so the key live-key-1 comes back as "live-key-1" with the quotes
    // included. With no call recorded the result is (none), which matches no key.
    std::string InitializedKey() const {
        auto calls = fake->CallsOf("initialize");
        return calls.empty() ? "(none)" : calls.back().args.at(1);
    }
    std::filesystem::path root;
};

TEST_F(RadarManager, BuildKindPicksTheKey) {
    WriteSettings(R"({"testPublishableKey":"test-key-1","livePublishableKey":"live-key-1"})");
    // The override is stored before the release run, so that run shows it being ignored and not
    // merely absent.
    RadarSDKManager::SaveOverrideTestPublishableKey("override-key");
    LogCapture log;
    RadarSDKManager::Initialize();  // release build: the live key, override ignored
    EXPECT_EQ(InitializedKey(), "\"live-key-1\"");
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(line.find("live-key-1"), std::string::npos) << line;  // never logged
    }
    EXPECT_TRUE(log.Has("Initialize Radar SDK"));

    // The facade starts afresh for the second run. InitializedKey reads the last call, so if the
    // development run sent nothing, the check below would not find the override.
    RadarSDK::Radar::ResetForTests();
    Engine::BuildInfo::SetDevelopmentBuild(true);
    RadarSDKManager::Initialize();
    EXPECT_EQ(InitializedKey(), "\"override-key\"");
}

// Runs the four combinations of build kind and asset. A missing asset and an asset with empty keys
// must end the same way: one log message and no call to the SDK.
TEST_F(RadarManager, EmptyOrMissingKeyFailsInitializationWithoutAFallback) {
    for (bool development : {false, true}) {
        for (bool asset : {false, true}) {
            // to_string turns the flags into digits, so a failure traced as 10 is the development
            // build without an asset.
            SCOPED_TRACE(std::to_string(development) + std::to_string(asset));
            RadarSDK::Radar::ResetForTests();
            Engine::Resources::Reset();
            // The release pass with an asset leaves its file behind; without this removal the
            // development pass meant to have none would still find it.
            std::filesystem::remove(std::filesystem::path(Engine::Resources::ResourcesPath()) / "Settings" / "RadarSettings.asset");
            if (asset) WriteSettings(R"({"testPublishableKey":"","livePublishableKey":""})");
            Engine::BuildInfo::SetDevelopmentBuild(development);
            LogCapture log;
            // Comparing the count before and after makes the check independent of calls recorded
            // by earlier passes.
            const auto before = fake->CallsOf("initialize").size();
            RadarSDKManager::Initialize();
            EXPECT_EQ(fake->CallsOf("initialize").size(), before);
            EXPECT_TRUE(log.Has("Publishable key is missing. Initialization failed."));
        }
    }
}

// Follows one key through its sources: asset, saved override, text field, and back to the asset.
// The getter returns the override in a release build too; the build kind decides what Initialize
// sends, not what TestPublishableKey reports.
TEST_F(RadarManager, OverrideSurvivesAReopenAndResetStoresTheAssetKey) {
    WriteSettings(R"({"testPublishableKey":"asset-test"})");
    RadarSDKManager::Initialize();
    EXPECT_EQ(RadarSDKManager::TestPublishableKey(), "asset-test");
    RadarSDKManager::SaveOverrideTestPublishableKey("typed");
    // Reopening between save and read shows that the override comes from stored preferences and
    // not from a value held in memory.
    Engine::PlayerPrefs::Reopen();
    EXPECT_EQ(RadarSDKManager::TestPublishableKey(), "typed");

    auto go = Engine::GameObject::Create("KeyBox");
    auto field = go->AddComponent<Engine::UI::InputField>();
    auto box = go->AddComponent<RadarSDKBridge::TestPublishableKeyInputBox>();
    // The component is created in code, so its field reference has to be set by hand before
    // UpdateText, SaveKey or ResetToDefault use it.
    box->keyInputField = field;
    box->UpdateText();
    EXPECT_EQ(field->text(), "typed");
    field->SetText("from-field");
    LogCapture log;
    box->SaveKey();
    // Comparing the whole list demands exactly one line, which also proves that the typed key is
    // not logged.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Override TestPublishableKey saved"});
    EXPECT_EQ(RadarSDKManager::TestPublishableKey(), "from-field");
    box->ResetToDefault();
    EXPECT_TRUE(Engine::PlayerPrefs::HasKey(RadarSDKManager::OverrideKey));  // stored, not deleted
    EXPECT_EQ(Engine::PlayerPrefs::GetString(RadarSDKManager::OverrideKey), "asset-test");
    // ResetToDefault refreshes the field as well as the stored value; no second UpdateText call is
    // made.
    EXPECT_EQ(field->text(), "asset-test");
}

// With no asset, Settings stays empty after Initialize and each getter supplies its own fallback.
// The interval is 60, the switches are on, and the live key is an empty string, while Metadata has
// no value at all.
TEST_F(RadarManager, PropertiesFallBackWithoutAnAsset) {
    RadarSDKManager::Initialize();
    EXPECT_FALSE(RadarSDKManager::Settings());
    EXPECT_EQ(RadarSDKManager::TrackingInterval(), 60);
    EXPECT_TRUE(RadarSDKManager::UseBeacons());
    EXPECT_TRUE(RadarSDKManager::AddUserIdExtension());
    EXPECT_TRUE(RadarSDKManager::IsDebuggingEnabled());
    EXPECT_EQ(RadarSDKManager::UserId(), "TEST_uniqueUserId_001");
    EXPECT_FALSE(RadarSDKManager::Metadata());
    EXPECT_EQ(RadarSDKManager::LivePublishableKey(), "");
}

// Each value in the asset differs from the fallback tested above, for example 15 against 60, so a
// getter that ignored the asset would fail here.
TEST_F(RadarManager, AssetFieldsAndInlineMetadataAreRead) {
    WriteSettings(R"({"userId":"u9","addUserIdExtension":false,"enableDebugging":false,"useBeacons":false,
                      "trackingInterval":15,"metadata":{"someNumber":7}})");
    auto go = Engine::GameObject::Create("Logger");
    auto logger = go->AddComponent<RadarSDK::LogManager>();
    // Switched on first, so that finding it off afterwards proves Initialize changed it.
    logger->SetLogConsole(true);
    RadarSDKManager::Initialize();
    EXPECT_FALSE(logger->logConsole.load());  // follows enableDebugging
    EXPECT_EQ(RadarSDKManager::UserId(), "u9");
    EXPECT_FALSE(RadarSDKManager::AddUserIdExtension());
    EXPECT_FALSE(RadarSDKManager::UseBeacons());
    EXPECT_EQ(RadarSDKManager::TrackingInterval(), 15);
    // ASSERT stops the test here, because the next line dereferences the metadata.
    ASSERT_TRUE(RadarSDKManager::Metadata());
    EXPECT_EQ(RadarSDKManager::Metadata()->someNumber, 7);
}

// A failed initialisation must still connect SDK errors to the log. SetUserId returns a false
// value instead of throwing, and its error arrives as a line that starts with Error.
TEST_F(RadarManager, ErrorsReachTheLoggerOnceInitialized) {
    RadarSDKManager::Initialize();  // no key: initialised, but the SDK singleton is unset
    LogCapture log;
    EXPECT_FALSE(RadarSDK::Radar::SetUserId("u"));
    EXPECT_TRUE(log.Has("Error: Error setting user ID: Object reference not set to an instance of an object."));
}

TEST_F(RadarManager, LocationTaskResumesOnTheNextFrame) {
    WriteSettings(R"({"livePublishableKey":"live"})");
    RadarSDKManager::Initialize();
    auto task = RadarSDKManager::GetLocationTask();
    // Both coordinates are exact in binary floating point, so the equality check on 1.25 needs no
    // tolerance.
    fake->AnswerLocation(std::make_pair(1.25, 2.5));
    EXPECT_FALSE(task.IsCompleted());  // completed on the SDK's thread, seen at the next Update
    Engine::Player::Step();
    ASSERT_TRUE(task.IsCompleted());
    auto location = task.Result();
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->latitude(), 1.25);

    auto token = RadarSDKManager::GetVerifiedLocationTokenAsync();
    fake->AnswerToken(0, true);
    // The token may take more than one frame to arrive, so this steps and sleeps up to 200 times,
    // about one second. Sleeping alone would not do, since completion is seen during a Step.
    for (int i = 0; i < 200 && !token.IsCompleted(); ++i) {
        Engine::Player::Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(token.IsCompleted());
    EXPECT_EQ(token.Result()->first, RadarStatus::SUCCESS);
}

// The fault is already in the task when the call returns; no Step is needed and nothing is thrown
// at the caller.
TEST_F(RadarManager, TokenTaskFaultsWhenTheFacadeGivesNone) {
    auto token = RadarSDKManager::GetVerifiedLocationTokenAsync();  // not initialised
    ASSERT_TRUE(token.IsCompleted());
    EXPECT_TRUE(token.IsFaulted());
}

TEST_F(RadarManager, PermissionAccessStartsTheLocationService) {
    // The service state is process-wide and the fixture does not reset it; clearing it here lets
    // the start count be exactly 1.
    Engine::LocationService::ResetForTests();
    RadarSDKBridge::PermissionAccess::Initialize();
    EXPECT_TRUE(Engine::LocationService::isRunning());
    EXPECT_EQ(Engine::LocationService::startCount(), 1);
}
