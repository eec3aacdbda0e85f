// The Android adapter against the fake SDK: what passes to it, and what its answers become.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "LocationTestSupport.h"
#include "location/AndroidAdapter.h"
#include "location/Radar.h"
#include "runtime/Exception.h"

using namespace LocationTests;
using RadarSDK::RadarStatus;
using RadarSDK::Android::AndroidAdapter;

// Each test drives an adapter of its own, separate from the one behind the Radar facade, while
// both talk to the same fake.
class AndroidAdapterTest : public RadarFixture {
protected:
    void SetUp() override {
        RadarFixture::SetUp();
        // Because of this call the fake already holds a recorded "initialize" and one live "Radar"
        // handle when a test body starts. Tests that count calls therefore take a baseline first.
        RadarSDK::Radar::Initialize("k", true);  // the facade's settings give the fraud flag
        adapter = std::make_shared<AndroidAdapter>();
    }
    std::shared_ptr<AndroidAdapter> adapter;
};

TEST_F(AndroidAdapterTest, InitializePassesTheFiveArgumentsAndKeepsOnlyTheSingleton) {
    const auto before = fake->CallsOf("initialize").size();
    adapter->Initialize("k");
    auto calls = fake->CallsOf("initialize");
    ASSERT_EQ(calls.size(), before + 1);
    // The fake describes strings in quotes and objects by their kind, so a key passed as an object
    // or a swapped argument would show up here. The last value is the fraud flag that SetUp gave
    // the facade.
    EXPECT_EQ(calls.back().args, (std::vector<std::string>{"Context", "\"k\"", "null", "GOOGLE", "true"}));
    // The facade's adapter and this one each hold the singleton; nothing else is left.
    EXPECT_EQ(fake->LiveKinds(), (std::vector<std::string>{"Radar", "Radar"}));
    // Both holders have to go before the live list can be empty. The bad release count then shows
    // that no handle was given back twice on the way.
    adapter.reset();
    RadarSDK::Radar::ResetForTests();
    EXPECT_TRUE(fake->LiveKinds().empty());
    EXPECT_EQ(fake->badReleases.load(), 0);
}

TEST_F(AndroidAdapterTest, EmptyKeyLogsAndCallsNothing) {
    LogCapture log;
    const auto before = fake->Calls().size();
    adapter->Initialize("");
    // The whole call log is compared, not just "initialize", so a call of another SDK method would
    // fail this too.
    EXPECT_EQ(fake->Calls().size(), before);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Publishable key is missing. Initialization failed."});
    // With no singleton to call, SetUserID throws, while GetLocation in the next test only logs.
    EXPECT_THROW(adapter->SetUserID("u"), System::NullReferenceException);
}

TEST_F(AndroidAdapterTest, GetLocationBeforeInitializeOnlyLogs) {
    LogCapture log;
    bool called = false;
    adapter->GetLocation([&](const RadarSDK::Location&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Radar SDK is not initialized"});
    EXPECT_TRUE(fake->CallsOf("getLocation").empty());
}

TEST_F(AndroidAdapterTest, LocationArrivesAsAPointOnTheSdkThread) {
    adapter->Initialize("k");
    std::optional<RadarSDK::Location> got;
    std::thread::id on;
    adapter->GetLocation([&](const RadarSDK::Location& l) {
        got = l;
        on = std::this_thread::get_id();
    });
    // The fake is given latitude first, but the point holds longitude first, as GeoJSON orders
    // them: (52.5, 13.4) becomes {13.4, 52.5}.
    fake->AnswerLocation(std::make_pair(52.5, 13.4));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->type, "Point");
    EXPECT_EQ(got->coordinates, (std::vector<double>{13.4, 52.5}));
    // The fake joins its thread before AnswerLocation returns, so reading both captured variables
    // here needs no lock.
    EXPECT_NE(on, std::this_thread::get_id());

    LogCapture log;
    // Cleared so that the first answer cannot pass for the second. A null location must leave the
    // callback uncalled and only write to the log.
    got.reset();
    adapter->GetLocation([&](const RadarSDK::Location& l) { got = l; });
    fake->AnswerLocation(std::nullopt);
    EXPECT_FALSE(got.has_value());
    EXPECT_TRUE(log.Has("Location is null"));
}

TEST_F(AndroidAdapterTest, TrackAnswersBecomeResults) {
    adapter->Initialize("k");
    // Two fields tell two kinds of null apart: nullResults sends no results object at all, while
    // an empty json sends an object whose toJson returns null. The first keeps SUCCESS without
    // data, the second becomes ERROR_UNKNOWN.
    struct Case {
        const char* name;
        int ordinal;
        std::optional<std::string> json;
        bool nullResults;
        RadarStatus status;
        bool hasData;
        // Zero is expected wherever the status already decides the outcome or there is no object
        // to ask, so the results must not be converted in those cases.
        int toJsonCalls;
    } cases[] = {
        {"SUCCESS", 0, R"({"passed":true,"user":{"_id":"x","fraud":{"proxy":true}}})", false, RadarStatus::SUCCESS, true, 1},
        {"success", 0, R"({})", false, RadarStatus::SUCCESS, true, 1},  // name case ignored
        {"ERROR_FORBIDDEN", 9, R"({"passed":true})", false, RadarStatus::ERROR_FORBIDDEN, false, 0},
        {"SUCCESS", 0, std::nullopt, true, RadarStatus::SUCCESS, false, 0},
        // Faults that used to leave the request hanging until the time-out:
        {"WEIRD", 0, R"({})", false, RadarStatus::ERROR_UNKNOWN, false, 0},
        {"99", 99, R"({})", false, RadarStatus::ERROR_UNKNOWN, false, 0},
        {"SUCCESS", 0, R"({"passed":)", false, RadarStatus::ERROR_UNKNOWN, false, 1},
        {"SUCCESS", 0, R"({"passed":"yes"})", false, RadarStatus::ERROR_UNKNOWN, false, 1},
        {"SUCCESS", 0, std::nullopt, false, RadarStatus::ERROR_UNKNOWN, false, 1},  // toJson gives null
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + c.json.value_or("-"));
        // The fake's counter runs on through all cases, so only the difference belongs to this
        // one.
        const int before = fake->toJsonCalls.load();
        auto task = adapter->TrackVerifiedAsync(true);
        EXPECT_EQ(fake->CallsOf("trackVerified").back().args,
                  (std::vector<std::string>{"true", "io.radar.sdk.Radar$RadarTrackVerifiedCallback"}));
        fake->AnswerTrack(c.name, c.ordinal, c.json, c.nullResults);
        ASSERT_TRUE(task.IsCompleted());  // at once, never left to the time-out
        auto [status, data] = task.Result();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(data.has_value(), c.hasData);
        EXPECT_EQ(fake->toJsonCalls.load() - before, c.toJsonCalls);
    }
}

TEST_F(AndroidAdapterTest, TrackDataReadsUserAndPassedOnly) {
    adapter->Initialize("k");
    auto task = adapter->TrackVerifiedAsync(false);
    fake->AnswerTrack("SUCCESS", 0,
                      R"({"passed":true,"token":"ignored","expiresIn":5,
                          "user":{"_id":"id1","userId":"u","location":{"type":"Point","coordinates":[1.5,2.5]},
                                  "country":{"code":"DE","allowed":true,"distanceToBorder":12.25},
                                  "fraud":{"bypassed":true,"blocked":true},"extra":1}})");
    // value() throws if the answer carried no data, so the checks below never read an empty
    // optional.
    auto data = task.Result().second.value();
    EXPECT_TRUE(data.passed);
    EXPECT_EQ(data.user._id, "id1");
    EXPECT_EQ(data.user.location.coordinates, (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(data.user.country.code, "DE");
    EXPECT_DOUBLE_EQ(data.user.country.distanceToBorder, 12.25);
    EXPECT_TRUE(data.user.fraud.bypassed && data.user.fraud.blocked && !data.user.fraud.proxy);
    // The JSON did contain a token and an expiry of 5, yet both stay at their defaults. Location()
    // is empty as well, although user.location was filled.
    EXPECT_EQ(data.token(), "");
    EXPECT_EQ(data.expiresIn(), 0);
    EXPECT_FALSE(data.Location().has_value());
}

// The fake names every token status "?", so only the ordinal can lead to these results. 14 and -1
// lie outside the known range and fall back to ERROR_UNKNOWN. TrackVerifiedAsync goes by the name
// instead, as its "WEIRD" case with ordinal 0 shows.
TEST_F(AndroidAdapterTest, TokenStatusIsTheOrdinal) {
    adapter->Initialize("k");
    struct Case {
        int ordinal;
        RadarStatus status;
    } cases[] = {{0, RadarStatus::SUCCESS}, {5, RadarStatus::ERROR_NETWORK}, {13, RadarStatus::ERROR_UNKNOWN},
                 {14, RadarStatus::ERROR_UNKNOWN}, {-1, RadarStatus::ERROR_UNKNOWN}};
    for (const auto& c : cases) {
        auto task = adapter->GetVerifiedLocationTokenAsync();
        fake->AnswerToken(c.ordinal, true, true, "abc", 42);
        ASSERT_TRUE(task.IsCompleted());
        auto [status, data] = task.Result();
        EXPECT_EQ(status, c.status) << c.ordinal;
        // Unlike a track answer, a token that arrives with an error status is still handed on.
        ASSERT_TRUE(data.has_value());
        EXPECT_TRUE(data->passed);
        EXPECT_EQ(data->token(), "abc");
        EXPECT_EQ(data->expiresIn(), 42);
    }
    LogCapture log;
    auto none = adapter->GetVerifiedLocationTokenAsync();
    // A missing token leaves the status as it was: ordinal 5 still reads as ERROR_NETWORK, with a
    // log line and no data.
    fake->AnswerToken(5, false);
    EXPECT_EQ(none.Result().first, RadarStatus::ERROR_NETWORK);
    EXPECT_FALSE(none.Result().second.has_value());
    EXPECT_TRUE(log.Has("Received a null token from the Radar SDK"));
}

TEST_F(AndroidAdapterTest, UserIdMetadataStartAndStop) {
    adapter->Initialize("k");
    LogCapture log;
    // No ID has been set in the fake yet, so getUserId returns Java null, which becomes an empty
    // optional and the "not set" line checked below.
    EXPECT_FALSE(adapter->GetUserID().has_value());
    adapter->SetUserID("");
    EXPECT_TRUE(fake->CallsOf("setUserId").empty());
    adapter->SetUserID("player-7");
    EXPECT_EQ(adapter->GetUserID(), std::optional<std::string>("player-7"));
    EXPECT_TRUE(log.Has("User ID not set or unavailable."));
    EXPECT_TRUE(log.Has("User ID is null or empty. Skipping SetUserID."));

    auto metadata = Engine::ScriptableObject::CreateInstance<RadarSDK::MetadataContainer>();
    metadata->someNumber = 42;
    adapter->SetMetadata(metadata);
    // The fake stores the text of the JSONObject it was handed, so this compares the exact
    // serialised form.
    EXPECT_EQ(fake->Metadata(), std::optional<std::string>(R"({"someNumber":42})"));
    EXPECT_THROW(adapter->SetMetadata({}), Engine::Java::JavaException);  // no object, no JSON

    auto start = adapter->StartTrackingVerifiedAsync(30, false);
    EXPECT_EQ(fake->CallsOf("startTrackingVerified").back().args, (std::vector<std::string>{"30", "false"}));
    // The fake only records startTrackingVerified and queues no callback for it, so nothing can
    // complete this task here. Stopping completes at once without an SDK answer.
    EXPECT_FALSE(start.IsCompleted());
    auto stop = adapter->StopTrackingAsync();
    ASSERT_TRUE(stop.IsCompleted());
    EXPECT_EQ(stop.Result().first, RadarStatus::SUCCESS);
    EXPECT_FALSE(stop.Result().second.has_value());
}

TEST_F(AndroidAdapterTest, TokenPushesReachTheReceiver) {
    adapter->Initialize("k");
    std::vector<RadarSDK::RadarVerifiedLocationToken> got;
    adapter->SetVerifiedReceiver([&](const RadarSDK::RadarVerifiedLocationToken& t) { got.push_back(t); });
    // The expiry does not fit in 32 bits, and the fake delivers it inside a Date object, so this
    // also covers the 64-bit path through getTime.
    fake->PushToken(true, "secret", 30, 1'700'000'000'123);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].Passed());
    EXPECT_EQ(got[0].Token(), "secret");
    EXPECT_EQ(got[0].ExpiresIn(), 30);
    EXPECT_EQ(got[0].ExpiresAt(), 1'700'000'000'123);
    EXPECT_EQ(got[0].ToString(), "Token: secret, Passed: True, ExpiresAt: 1700000000123, ExpiresIn: 30");
}

TEST_F(AndroidAdapterTest, NoBridgeIsTheBridgesError) {
    // SetUp has already initialised the facade, so the backend is taken away only now and the
    // failure belongs to this adapter's own Initialize.
    Engine::Java::SetBackend(nullptr);
    EXPECT_THROW(adapter->Initialize("k"), Engine::Java::JavaException);
}

// Random result texts: never a crash, always an answer.
TEST_F(AndroidAdapterTest, RandomResultJsonAlwaysAnswers) {
    adapter->Initialize("k");
    // The seed is fixed and the picks use plain remainders, so each run builds the same 400 texts
    // and a failing one can be repeated.
    std::mt19937 rng(31);
    // Besides structure and known keys, the pieces hold awkward values: 1e999 is too large for a
    // double, and one string contains an escaped NUL.
    const std::string pieces[] = {"{", "}", "[", "]", ",", ":", "\"user\"", "\"passed\"", "\"_id\"", "\"fraud\"",
                                  "\"coordinates\"", "true", "null", "1e999", "-1", "\"x\"", "\"\\u0000\"", "0.5"};
    for (int i = 0; i < 400; ++i) {
        std::string text;
        // Gives 0 to 23 pieces. With 0 the text is empty, which the fake's JSONObject refuses.
        const int n = static_cast<int>(rng() % 24);
        for (int k = 0; k < n; ++k) text += pieces[rng() % std::size(pieces)];
        auto task = adapter->TrackVerifiedAsync(false);
        fake->AnswerTrack("SUCCESS", 0, text);
        ASSERT_TRUE(task.IsCompleted()) << text;
        auto status = task.Result().first;
        // Some texts happen to be valid objects, such as "{" followed by "}", so success is
        // allowed too.
        EXPECT_TRUE(status == RadarStatus::SUCCESS || status == RadarStatus::ERROR_UNKNOWN) << text;
    }
}
