// The mock adapter: fixed answers, the token request and pushes on pool threads.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "location/ProxyAdapter.h"

using RadarSDK::RadarStatus;
using RadarSDK::ProxyPlatform::ProxyAdapter;

// Drives the adapter directly, with no facade or fake SDK in between. Location, track and stop
// answers are ready when the call returns, so they are read at once, while the token request is a
// task that has to be waited for. Pushes to the receiver come in on other threads, so the last
// test guards its counters with a mutex and waits on a condition variable.
TEST(ProxyAdapterTest, AnswersWithTheMockValues) {
    ProxyAdapter adapter;
    std::optional<RadarSDK::Location> got;
    adapter.GetLocation([&](const RadarSDK::Location& l) { got = l; });
    adapter.GetLocation(nullptr);  // nothing to call
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->coordinates, (std::vector<double>{40.712799072265625, -74.00599670410156}));
    EXPECT_EQ(got->longitude(), 40.712799072265625);
    EXPECT_EQ(adapter.GetUserID(), std::optional<std::string>("proxy_user_id"));

    auto track = adapter.TrackVerifiedAsync(true);
    ASSERT_TRUE(track.IsCompleted());
    auto [status, data] = track.Result();
    EXPECT_EQ(status, RadarStatus::SUCCESS);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->user._id, "proxy_id");
    EXPECT_TRUE(data->user.fraud.bypassed);
    EXPECT_FALSE(data->user.fraud.passed || data->passed);
    ASSERT_TRUE(data->Location().has_value());
    EXPECT_EQ(data->Location()->coordinates, got->coordinates);

    auto stop = adapter.StopTrackingAsync();
    EXPECT_FALSE(stop.Result().second.has_value());
}

TEST(ProxyAdapterTest, TokenAfterASecondCarriesTheUserId) {
    ProxyAdapter adapter;
    adapter.SetUserID("a");
    const auto start = std::chrono::steady_clock::now();
    auto token = adapter.GetVerifiedLocationTokenAsync();
    ASSERT_TRUE(token.Wait(std::chrono::seconds(10)));
    // Accepts 990 ms or more, so a wait that ends a few milliseconds short of the second still
    // passes.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
    EXPECT_EQ(token.Result().first, RadarStatus::SUCCESS);
    EXPECT_EQ(token.Result().second->user._id, "a");
    // Track keeps its fixed id even after SetUserID, while the token request and the start of
    // tracking carry "a".
    EXPECT_EQ(adapter.TrackVerifiedAsync(false).Result().second->user._id, "proxy_id");
    EXPECT_EQ(adapter.StartTrackingVerifiedAsync(5, true).Result().second->user._id, "a");
}

TEST(ProxyAdapterTest, EveryReceiverCallPushesToTheLatestCallback) {
    // Declared outside the adapter's scope because the callbacks capture them by reference and can
    // still run after the adapter is gone.
    std::mutex m;
    std::condition_variable cv;
    int first = 0, last = 0;
    RadarSDK::RadarVerifiedLocationToken seen;
    {
        ProxyAdapter adapter;
        adapter.SetVerifiedReceiver([&](const RadarSDK::RadarVerifiedLocationToken&) {
            std::lock_guard lock(m);
            ++first;
            cv.notify_all();
        });
        // Both calls cause a push, and the receiver is looked up when a push is delivered, so this
        // second callback gets both: last reaches 2 and first stays 0.
        adapter.SetVerifiedReceiver([&](const RadarSDK::RadarVerifiedLocationToken& t) {
            std::lock_guard lock(m);
            ++last;
            seen = t;
            cv.notify_all();
        });
        // The adapter may go before the pushes: they hold what they need.
    }
    // Held to the end of the test, except while waiting, so that reading first and seen cannot
    // race with a callback.
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return last == 2; }));
    EXPECT_EQ(first, 0);
    EXPECT_TRUE(seen.Passed());
    EXPECT_EQ(seen.ExpiresIn(), 60);
    EXPECT_EQ(seen.Token(), ProxyAdapter::MockToken);
}
