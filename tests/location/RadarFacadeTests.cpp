// The facade over the Android adapter and the fake SDK.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "LocationTestSupport.h"
#include "engine/GameObject.h"
#include "location/LogManager.h"
#include "location/Radar.h"
#include "runtime/Exception.h"

using namespace LocationTests;
using RadarSDK::Radar;
using RadarSDK::RadarStatus;

// Calls the facade with the Android adapter underneath and the fake SDK recording what reaches it.
// Request tests initialise, start a task, then play an answer through the fake or let the
// shortened time-out end it, and read the result. Failures take two forms: a refused or throwing
// track gives an absent result and a message to the error callback, while a time-out gives a
// status without data. Location records, the log manager and the main-thread queue need no
// initialisation and are tested on their own.
class RadarFacade : public RadarFixture {};

TEST_F(RadarFacade, InitializesOnceWhateverTheLaterKey) {
    LogCapture log;
    Radar::Initialize("k1", true);
    // The baseline for the check below: an equal count after the second call shows that it
    // returned before creating an adapter or reporting completion.
    const auto afterFirst = log.Lines().size();
    Radar::Initialize("k2", false);
    EXPECT_TRUE(Radar::Initialized());
    auto inits = fake->CallsOf("initialize");
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].args[1], "\"k1\"");
    EXPECT_EQ(log.Lines().size(), afterFirst);  // the second call logs nothing
    EXPECT_TRUE(log.Has("Radar: 'AndroidAdapter' was created"));
    EXPECT_TRUE(log.Has("Radar Initialization Completed"));
    // Still true although the second call passed false, so the later settings are dropped along
    // with the later key.
    EXPECT_TRUE(Radar::Settings()->Fraud);
}

TEST_F(RadarFacade, CallsBeforeInitializeReportTheGuardAndFail) {
    errors.Install();
    EXPECT_FALSE(Radar::SetUserId("u"));
    EXPECT_FALSE(Radar::SetMetadata({}));
    // A refused token request returns a task that converts to false, so callers must test it
    // before waiting. A refused track returns a real task that completes with an absent result.
    EXPECT_FALSE(static_cast<bool>(Radar::GetVerifiedLocationToken()));
    auto track = Radar::TrackVerified();
    ASSERT_TRUE(Finishes(track));
    EXPECT_FALSE(track.Result().has_value());
    const std::string guard = "Radar: Was not initialized, must first call the 'Initialize' method";
    EXPECT_EQ(errors.Errors(), (std::vector<std::string>{"Error setting user ID: " + guard,
                                                         "Error setting metadata: " + guard,
                                                         "Error getting verified location token: " + guard,
                                                         "Error during TrackVerified: " + guard}));
    // Unlike the calls above, this one throws to its caller instead of returning a failure value
    // and reporting to the error callback.
    EXPECT_THROW(Radar::GetUserId(), System::InvalidOperationException);
    EXPECT_TRUE(fake->Calls().empty());
}

TEST_F(RadarFacade, ConcurrentTracksShareOneRequestAndOneResult) {
    Radar::Initialize("k", true);
    auto a = Radar::TrackVerified();
    // No answer has been played yet, so this call joins the open request instead of making its
    // own, and the one answer below has to complete both tasks.
    auto b = Radar::TrackVerified();
    ASSERT_EQ(fake->CallsOf("trackVerified").size(), 1u);
    EXPECT_EQ(fake->CallsOf("trackVerified")[0].args[0], "false");  // beacons always off
    fake->AnswerTrack("SUCCESS", 0, R"({"passed":true,"user":{"_id":"u1"}})");
    ASSERT_TRUE(Finishes(a) && Finishes(b));
    for (auto* t : {&a, &b}) {
        auto r = t->Result();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->first, RadarStatus::SUCCESS);
        ASSERT_TRUE(r->second.has_value());
        EXPECT_EQ(r->second->user._id, "u1");
        EXPECT_TRUE(r->second->passed);
    }
    // Ended: the next call asks again.
    auto c = Radar::TrackVerified();
    EXPECT_EQ(fake->CallsOf("trackVerified").size(), 2u);
    fake->AnswerTrack("ERROR_LOCATION", 3, std::nullopt);
    ASSERT_TRUE(Finishes(c));
    // An error status is still an answer, so the result is present and holds it.
    EXPECT_EQ(c.Result()->first, RadarStatus::ERROR_LOCATION);
}

TEST_F(RadarFacade, TrackThatNeverAnswersTimesOutAsANetworkError) {
    Radar::Initialize("k", true);
    auto t = Radar::TrackVerified();
    ASSERT_TRUE(Finishes(t));
    auto r = t.Result();
    ASSERT_TRUE(r.has_value());
    // The outer optional is filled and only the data inside is absent, so a caller has to check
    // both levels before reading a user.
    EXPECT_EQ(r->first, RadarStatus::ERROR_NETWORK);  // never SUCCESS without data
    EXPECT_FALSE(r->second.has_value());
    // The late answer is dropped, and the next track is a new request.
    fake->AnswerTrack("SUCCESS", 0, R"({"passed":true})");
    auto next = Radar::TrackVerified();
    EXPECT_EQ(fake->CallsOf("trackVerified").size(), 2u);
    fake->AnswerTrack("SUCCESS", 0, R"({"passed":true})");
    ASSERT_TRUE(Finishes(next));
    EXPECT_EQ(next.Result()->first, RadarStatus::SUCCESS);
}

// An adapter whose track fails: the Java call itself throws.
class ThrowingRadar : public FakeRadar {
public:
    // Throws before the base class can record the call, so a failed track leaves no trace in
    // CallsOf. That is why the test below counts one trackVerified after two tracks.
    BackendValue CallStatic(Handle h, const std::string& method, const std::vector<BackendValue>& args) override {
        if (method == "trackVerified" && failTrack) throw JavaException("java.lang.IllegalStateException: busy");
        return FakeRadar::CallStatic(h, method, args);
    }
    bool failTrack = true;
};

TEST_F(RadarFacade, FailedTrackReportsAndDoesNotBlockTheNext) {
    auto throwing = std::make_shared<ThrowingRadar>();
    Engine::Java::SetBackend(throwing);
    errors.Install();
    Radar::Initialize("k", true);
    auto t = Radar::TrackVerified();
    ASSERT_TRUE(Finishes(t));
    EXPECT_FALSE(t.Result().has_value());
    EXPECT_EQ(errors.Errors(), std::vector<std::string>{"Error during TrackVerified: java.lang.IllegalStateException: busy"});
    throwing->failTrack = false;
    // If the failed track were still held as the open one, this call would join it and never reach
    // Java, and the count below would be 0.
    auto next = Radar::TrackVerified();
    EXPECT_EQ(throwing->CallsOf("trackVerified").size(), 1u);
    // An empty JSON object is enough for a result to be present.
    throwing->AnswerTrack("SUCCESS", 0, R"({})");
    ASSERT_TRUE(Finishes(next));
    EXPECT_TRUE(next.Result().has_value());
}

TEST_F(RadarFacade, StartTrackingEndsAfterTheTimeOutAndStopAtOnce) {
    Radar::Initialize("k", true);
    auto start = Radar::StartTrackingVerified(60, true);
    // Nothing is played for a start, so its task stays open until the time-out delay has passed,
    // while the stop below is complete on return.
    EXPECT_FALSE(start.IsCompleted());
    ASSERT_TRUE(Finishes(start));
    auto calls = fake->CallsOf("startTrackingVerified");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"60", "true"}));
    auto stop = Radar::StopTracking();
    EXPECT_TRUE(stop.IsCompleted());
    EXPECT_EQ(fake->CallsOf("stopTracking").size(), 1u);
}

TEST_F(RadarFacade, LocationRecordReadsItsCoordinates) {
    // Coordinates are stored longitude first, so the single value 13.4 is the longitude and the
    // latitude is missing. A missing value reads as NaN and not as 0, since 0, 0 is a valid
    // position.
    RadarSDK::Location one{"Point", {13.4}};
    EXPECT_DOUBLE_EQ(one.longitude(), 13.4);
    EXPECT_TRUE(std::isnan(one.latitude()));
    EXPECT_TRUE(std::isnan(RadarSDK::Location{}.longitude()));
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The limits are inclusive: 90 and -180 pass, 90.0001 and -180.0001 do not. NaN has its own
    // cases because every ordered comparison with it is false, so a check that only looks for
    // values outside the limits would let it through.
    struct Case {
        double lat, lon;
        bool valid;
    } cases[] = {{90, -180, true}, {-90, 180, true}, {0, 0, true}, {90.0001, 0, false}, {0, -180.0001, false},
                 {nan, 0, false},  {0, nan, false},  {inf, 0, false}, {0, -inf, false}};
    for (const auto& c : cases)
        EXPECT_EQ(RadarSDK::Location::IsValidLocation(c.lat, c.lon), c.valid) << c.lat << ", " << c.lon;
}

TEST_F(RadarFacade, LogManagerFormatsAndWritesTheBareTextWhenSwitchedOn) {
    auto go = Engine::GameObject::Create("Logger");
    auto logger = go->AddComponent<RadarSDK::LogManager>();
    // Adding the component makes it the shared instance at once, with no frame stepped.
    ASSERT_EQ(RadarSDK::LogManager::Instance(), logger.Get());
    LogCapture log;
    // Pairs each SDK log type with its formatted text and the engine type it is written as.
    // Attention has no engine type of its own and goes out as a Warning, so Warning is expected
    // twice.
    struct Case {
        RadarSDK::LogType type;
        const char* text;
        Engine::LogType engine;
    } cases[] = {{RadarSDK::LogType::Log, "<color=white>x</color>", Engine::LogType::Log},
                 {RadarSDK::LogType::Warning, "<color=yellow>Warning: x</color>", Engine::LogType::Warning},
                 {RadarSDK::LogType::Attention, "<color=orange>Attention: x</color>", Engine::LogType::Warning},
                 {RadarSDK::LogType::Error, "<color=red>Error: x</color>", Engine::LogType::Error}};
    for (const auto& c : cases) EXPECT_EQ(logger->FormatLogMessage("x", c.type), c.text);
    EXPECT_TRUE(log.Lines().empty());  // switched off: nothing written
    logger->SetLogConsole(true);
    // Formatting is also what writes the line, so the returned text is ignored here. The colour
    // tags and the "Warning: " style prefixes stay in that text, and the log gets "x" four times.
    for (const auto& c : cases) (void)logger->FormatLogMessage("x", c.type);
    EXPECT_EQ(log.Lines(), std::vector<std::string>(4, "x"));
    std::vector<Engine::LogType> types;
    for (const auto& c : cases) types.push_back(c.engine);
    EXPECT_EQ(log.Types(), types);
    // A second logger gives way to the first.
    auto second = Engine::GameObject::Create("Logger2")->AddComponent<RadarSDK::LogManager>();
    // The second component is created without replacing the shared instance, so callers keep
    // writing through the first.
    EXPECT_EQ(RadarSDK::LogManager::Instance(), logger.Get());
}

TEST_F(RadarFacade, WithoutALoggerLinesGoToTheEngineLog) {
    LogCapture log;
    // SetUp has reset the log manager, so there is no instance to write through, and the Error
    // type must still come across.
    RadarSDK::LogManager::Write("hello", RadarSDK::LogType::Error);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"hello"});
    EXPECT_EQ(log.Types(), std::vector<Engine::LogType>{Engine::LogType::Error});
}

TEST_F(RadarFacade, MainThreadQueueRunsInOrderOnlyWhenDrained) {
    std::vector<int> ran;
    Radar::EnqueueMainThreadAction([&] { ran.push_back(1); });
    Radar::EnqueueMainThreadAction([&] {
        ran.push_back(2);
        Radar::EnqueueMainThreadAction([&] { ran.push_back(3); });  // re-enters the lock
    });
    EXPECT_TRUE(ran.empty());
    // Drains until the queue is empty, including what the actions add on the way. Action 2 queues
    // action 3 during this call, and 3 runs before it returns. The lock is held while actions run,
    // so it has to allow re-entry from the same thread or action 2 would hang.
    Radar::DrainMainThreadActions();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}
