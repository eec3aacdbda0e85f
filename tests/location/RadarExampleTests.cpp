// The example components in a running player, over the fake SDK.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "LocationTestSupport.h"
#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/PlayerPrefs.h"
#include "engine/Resources.h"
#include "location/RadarExample.h"

using namespace LocationTests;
using RadarSDK::Radar;
using RadarSDKBridge::RadarExample;

// Runs the example components frame by frame over the fake SDK, with settings read from a
// temporary data root. A test builds a component, calls one of its handlers, plays the SDK's
// answer through the fake, and steps frames until the task ends or a label changes. Pushed tokens
// and locations reach the labels through a queue that a running example drains in its frame, so
// those checks come after a step. The settings file has to exist before an example starts, because
// starting is what initialises the facade from it.
class RadarExampleTest : public RadarFixture {
protected:
    // The base goes first, so the player, facade and backend are fresh before anything is built on
    // them. The data root is set before the preferences are reopened and the resources path is
    // asked for, so that both follow the new root.
    void SetUp() override {
        RadarFixture::SetUp();
        std::random_device rd;
        // The process id and a random number keep test runs on the same machine out of each
        // other's directory.
        root = std::filesystem::temp_directory_path() / ("mr_radar_ex_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
        Engine::Application::SetDataRoot(root.string());
        Engine::PlayerPrefs::Reopen();
        Engine::Resources::Reset();
        RadarSDKBridge::RadarSDKManager::ResetForTests();
        auto dir = std::filesystem::path(Engine::Resources::ResourcesPath()) / "Settings";
        std::filesystem::create_directories(dir);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test can load it.
        std::ofstream(dir / "RadarSettings.asset") << R"({"livePublishableKey":"live","userId":"player"})";
    }
    // Clears the example's side first and leaves the base for later, since the base drops the Java
    // backend and resets the facade that the manager was built on.
    void TearDown() override {
        RadarSDKBridge::RadarSDKManager::ResetForTests();
        Engine::Resources::Reset();
        Engine::PlayerPrefs::Reopen();
        Engine::Application::Reset();
        RadarFixture::TearDown();
        // With an error code passed in, a directory that cannot be removed does not throw out of
        // the teardown.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    Engine::Ref<Engine::Text> Label(const std::string& name) {
        return Engine::GameObject::Create(name)->AddComponent<Engine::Text>();
    }
    // A scene object with every label wired; started by the next frame.
    Engine::Ref<RadarExample> MakeExample() {
        auto example = Engine::GameObject::Create("RadarExample")->AddComponent<RadarExample>();
        example->_statusText = Label("Status");
        example->_timeText = Label("Time");
        example->_userIdText = Label("UserId");
        example->_onTokenUpdatedText = Label("Token");
        example->_metadataText = Label("Metadata");
        example->_locationText = Label("Location");
        example->_jsonText = Label("Json");
        example->_trackVerifiedImage = Engine::GameObject::Create("Lamp")->AddComponent<Engine::Image>();
        // This frame starts the component, which initialises the facade and drains the queue. The
        // labels must be wired by now, and a test can play SDK answers as soon as the example is
        // returned.
        Engine::Player::Step();
        return example;
    }
    // An unset text reads as "<null>", so a failed check tells it apart from a label that was set
    // to an empty string.
    static std::string Text(const Engine::Ref<Engine::Text>& label) { return label->text().value_or("<null>"); }
    // Steps frames until `done`, within a deadline.
    template <class F>
    static bool StepUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the deadline, so one that already holds costs no frame.
        // The short sleep below leaves time for pool threads to finish their tasks between frames.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Engine::Player::Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::filesystem::path root;
};

TEST_F(RadarExampleTest, QueuedActionRunsInTheNextFrameWithAnExample) {
    int ran = 0;
    Radar::EnqueueMainThreadAction([&] { ++ran; });
    Engine::Player::Step();
    EXPECT_EQ(ran, 0);  // nobody drains the queue yet
    auto example = MakeExample();  // its first frame drains
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(Radar::Initialized());
    // Recorded arguments are JSON text, so a string keeps its quotes. The key "live" can only have
    // come from the settings file written in SetUp.
    EXPECT_EQ(fake->CallsOf("initialize").at(0).args.at(1), "\"live\"");
    EXPECT_EQ(fake->CallsOf("setVerifiedReceiver").size(), 1u);
}

TEST_F(RadarExampleTest, UserIdEndsWithThePlatformName) {
    auto example = MakeExample();
    const std::string id = example->SetUserIdButtonHandler();
    const std::string suffix = "_" + Engine::ToString(Engine::Application::platform());
    // "player" is the userId from the settings file. The handler's return value, the label and the
    // SDK call must all carry the same joined id.
    EXPECT_EQ(id, "player" + suffix);
    EXPECT_EQ(Text(example->_userIdText), "UserId: " + id);
    EXPECT_EQ(Text(example->_statusText), "Status: Success");
    EXPECT_TRUE(std::regex_match(Text(example->_timeText), std::regex(R"(Time taken: \d+\.\d{3} seconds)")))
        << Text(example->_timeText);
    EXPECT_EQ(fake->CallsOf("setUserId").at(0).args.at(0), "\"" + id + "\"");
}

TEST_F(RadarExampleTest, TrackResultsShowTheirStatus) {
    auto example = MakeExample();
    // Verified: the data's pretty JSON and the status name.
    auto first = example->TrackVerified();
    // The request is still open here and the label shows its placeholder, so the answer has to be
    // played after TrackVerified has returned.
    EXPECT_EQ(Text(example->_jsonText), "...");
    fake->AnswerTrack("SUCCESS", 0, R"({"passed":true,"user":{"_id":"abc"}})");
    ASSERT_TRUE(StepUntil([&] { return first.IsCompleted(); }));
    EXPECT_EQ(Text(example->_statusText), "Status:SUCCESS");
    EXPECT_NE(Text(example->_jsonText).find("abc"), std::string::npos);
    EXPECT_EQ(example->_trackVerifiedImage->color(), example->_greenColor);

    // No answer: the time-out is a network error, never a success.
    auto second = example->TrackVerified();
    ASSERT_TRUE(StepUntil([&] { return second.IsCompleted(); }));
    EXPECT_EQ(Text(example->_statusText), "Status:ERROR_NETWORK");
    EXPECT_EQ(example->_trackVerifiedImage->color(), example->_redColor);
}

TEST_F(RadarExampleTest, FailedTrackShowsTimeout) {
    auto example = MakeExample();
    // Has to follow MakeExample, which initialises the facade. The track then ends without a
    // status to show, unlike a time-out in the SDK call, which gives ERROR_NETWORK.
    Radar::ResetForTests();  // the facade refuses: an absent result
    auto track = example->TrackVerified();
    ASSERT_TRUE(StepUntil([&] { return track.IsCompleted(); }));
    EXPECT_EQ(Text(example->_statusText), "Timeout");
}

TEST_F(RadarExampleTest, TokenPushesShowAShortenedLineNextFrame) {
    auto example = MakeExample();
    // At most five characters of a token are shown: "abc" is shorter and appears whole, while
    // "abcdefgh" further down is cut to "abcde".
    fake->PushToken(true, "abc", 60, 0);
    EXPECT_EQ(Text(example->_onTokenUpdatedText), "");  // set on the SDK's thread, shown by a frame
    Engine::Player::Step();
    EXPECT_EQ(Text(example->_onTokenUpdatedText), "OnTokenUpdated Callback 1. Token: abc...");
    LogCapture log;
    fake->PushToken(true, "abcdefgh", 60, 0);
    Engine::Player::Step();
    EXPECT_EQ(Text(example->_onTokenUpdatedText), "OnTokenUpdated Callback 2. Token: abcde...");
    EXPECT_EQ(example->callbacksTotal(), 2);
    EXPECT_TRUE(log.Has("OnTokenUpdated Callback. Token: abcde..."));
    // The shortened form may be logged, but no line may hold the full token.
    for (const auto& line : log.Lines()) EXPECT_EQ(line.find("abcdefgh"), std::string::npos);
}

TEST_F(RadarExampleTest, LocationReachesItsLabelThroughTheQueue) {
    auto example = MakeExample();
    auto task = example->GetLocation();
    fake->AnswerLocation(std::make_pair(52.5, 13.4));
    // The end of the task is not enough: the label is written by a queued action that may run in a
    // later frame, so both are awaited.
    ASSERT_TRUE(StepUntil([&] { return task.IsCompleted() && Text(example->_locationText) != ""; }));
    EXPECT_EQ(Text(example->_locationText), "52.5, 13.4");
}

TEST_F(RadarExampleTest, TokenOperationShowsStatusWithoutLoggingTheToken) {
    auto example = MakeExample();
    LogCapture log;
    auto task = example->GetVerifiedLocationToken();
    fake->AnswerToken(0, true, true, "secret-token", 60);
    ASSERT_TRUE(StepUntil([&] { return task.IsCompleted(); }));
    EXPECT_EQ(Text(example->_statusText), "Status:SUCCESS");
    EXPECT_TRUE(log.Has("GetVerifiedLocationToken Completed"));
    for (const auto& line : log.Lines()) EXPECT_EQ(line.find("secret-token"), std::string::npos);
}

TEST_F(RadarExampleTest, DotAnimationCyclesUntilAResultIsWritten) {
    // Replaces the fixture's 100 ms delay, which would end the track before the dots had gone
    // through their cycle. It has to be set before TrackVerified asks for the delay.
    Radar::SetTimeOutDelay([](int) { return PoolTask<>::Delay(std::chrono::milliseconds(900)); });
    auto example = MakeExample();
    example->userId = "known";
    auto track = example->TrackVerified();  // status "...", never answered before the time-out
    std::vector<std::string> seen;
    ASSERT_TRUE(StepUntil([&] {
        auto t = Text(example->_statusText);
        // Keeps only changes, since many frames show the same text: "...", "...", "." is stored as
        // "...", ".".
        if (seen.empty() || seen.back() != t) seen.push_back(t);
        return track.IsCompleted();
    }));
    // Three animation texts and the final status make four. The placeholder "..." is the full line
    // of dots, so the next text wraps round to a single one.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3), (std::vector<std::string>{"...", ".", ".."}));
    EXPECT_EQ(seen.back(), "Status:ERROR_NETWORK");
}

TEST_F(RadarExampleTest, ValidateTurnsLampsRedAndShowsEmptyData) {
    auto example = MakeExample();
    // No track has been made, so the JSON comes from a data record with default values, and its
    // "passed" key shows that the record was written out.
    example->OnValidate();
    EXPECT_EQ(example->_trackVerifiedImage->color(), example->_redColor);
    EXPECT_NE(Text(example->_jsonText).find("passed"), std::string::npos);
}

TEST_F(RadarExampleTest, BluetoothPermissionsAskTheActivity) {
    class Recording : public FakeRadar {
    public:
        // Takes requestPermissions before the fake sees it and keeps its two arguments, the names
        // and then the request code. std::get throws if either has another type, so a change in
        // the call's signature fails the test. Other methods go on to the fake.
        BackendValue Call(Handle h, const std::string& method, const std::vector<BackendValue>& args) override {
            if (method == "requestPermissions") {
                permissions = std::get<std::vector<std::string>>(args.at(0));
                code = std::get<std::int32_t>(args.at(1));
                return std::monostate{};
            }
            return FakeRadar::Call(h, method, args);
        }
        std::vector<std::string> permissions;
        int code = 0;
    };
    auto recording = std::make_shared<Recording>();
    // From here on the fixture's fake no longer receives calls, so the checks read from recording.
    Engine::Java::SetBackend(recording);
    auto example = Engine::GameObject::Create("RadarExample")->AddComponent<RadarExample>();
    // Must be set before the first frame, in which the component asks for the permissions.
    // MakeExample would not do here, because it steps a frame before it returns the component.
    example->requestBluetoothPermissions = true;
    Engine::Player::Step();
    EXPECT_EQ(recording->permissions,
              (std::vector<std::string>{"android.permission.BLUETOOTH", "android.permission.BLUETOOTH_ADMIN",
                                        "android.permission.BLUETOOTH_CONNECT", "android.permission.BLUETOOTH_SCAN"}));
    EXPECT_EQ(recording->code, 1001);
}

TEST_F(RadarExampleTest, UsageExampleInitializesAndPollsTheToken) {
    // Initialises the facade ahead of the component, so the single recorded call below proves that
    // the component's start added no second one.
    RadarSDKBridge::RadarSDKManager::Initialize();  // loads the asset
    auto usage = Engine::GameObject::Create("Usage")->AddComponent<RadarSDK::RadarUsageExample>();
    Engine::Player::Step();  // its own start finds the facade initialised
    EXPECT_EQ(fake->CallsOf("initialize").size(), 1u);
    LogCapture log;
    usage->GetVerifiedLocationToken();
    // The fake answers with the number 5, which the log line names ERROR_NETWORK.
    fake->AnswerToken(5, true);
    ASSERT_TRUE(StepUntil([&] { return log.Has("Verified Location Token received: Status = ERROR_NETWORK"); }));
    usage->SetVerifiedReceiver();
    // No frame is stepped before the check, because this receiver logs during the push itself and
    // not through the queue.
    fake->PushToken(true, "hidden", 60, 1000);
    EXPECT_TRUE(log.Has("Verified location token updated: Passed: True, ExpiresAt: 1000, ExpiresIn: 60"));
}

TEST_F(RadarExampleTest, DidUpdateTokenReachesTheLiveExampleFromAnyThread) {
    RadarExample::DidUpdateToken("ignored");  // none yet: nothing happens
    auto example = MakeExample();
    std::thread sdk([] { RadarExample::DidUpdateToken("xy"); });
    // Joining first makes sure the update is queued before the frame that is expected to show it.
    sdk.join();
    Engine::Player::Step();
    EXPECT_EQ(Text(example->_onTokenUpdatedText), "OnTokenUpdated Callback 1. Token: xy...");
}
