/*
 * Checks that a stopwatch accrues time only while running, and that its units agree. Sleeps give
 * lower bounds only, since they may last longer than asked; an upper bound comes from a second
 * stopwatch, not from a fixed time.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/Stopwatch.h"

using System::TimeSpan;
using System::Diagnostics::Stopwatch;

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(Stopwatch, CountsOnlyWhileRunning) {
    Stopwatch sw;
    EXPECT_FALSE(sw.IsRunning());
    EXPECT_EQ(sw.ElapsedTicks(), 0);
    EXPECT_EQ(sw.Elapsed(), TimeSpan::Zero);

    sw.Start();
    EXPECT_TRUE(sw.IsRunning());
    SleepMs(20);
    sw.Stop();
    EXPECT_FALSE(sw.IsRunning());
    auto first = sw.ElapsedTicks();
    EXPECT_GE(sw.ElapsedMilliseconds(), 20);
    // Stopped: nothing more accrues.
    SleepMs(10);
    EXPECT_EQ(sw.ElapsedTicks(), first);

    // Start again adds to what is there; a second Start changes nothing.
    sw.Start();
    sw.Start();
    SleepMs(20);
    sw.Stop();
    sw.Stop();
    // 20 * 1,000,000,000 / 1000 is 20,000,000 ticks, or 20 ms, on top of the first interval.
    EXPECT_GE(sw.ElapsedTicks(), first + 20 * Stopwatch::Frequency / 1000);
}

TEST(Stopwatch, ResetRestartAndStartNew) {
    Stopwatch sw = Stopwatch::StartNew();
    EXPECT_TRUE(sw.IsRunning());
    SleepMs(15);
    sw.Reset();
    EXPECT_FALSE(sw.IsRunning());
    EXPECT_EQ(sw.ElapsedTicks(), 0);

    sw.Start();
    SleepMs(30);
    // Restart drops the 30 ms: its new interval lies inside the reference's.
    Stopwatch reference = Stopwatch::StartNew();
    sw.Restart();
    EXPECT_TRUE(sw.IsRunning());
    SleepMs(1);
    sw.Stop();
    reference.Stop();
    // The reference starts before the restart and stops after sw, so this holds however slow the
    // machine is.
    EXPECT_LE(sw.ElapsedTicks(), reference.ElapsedTicks());
    EXPECT_GT(sw.ElapsedTicks(), 0);
}

TEST(Stopwatch, UnitsAgree) {
    Stopwatch sw = Stopwatch::StartNew();
    SleepMs(25);
    sw.Stop();
    // Raw ticks are nanoseconds; Elapsed is in 100-ns ticks, truncated.
    static_assert(Stopwatch::Frequency == 1'000'000'000);
    EXPECT_EQ(sw.Elapsed().Ticks(), sw.ElapsedTicks() / 100);
    EXPECT_EQ(sw.ElapsedMilliseconds(), sw.ElapsedTicks() / 1'000'000);
    // Both ways cut off fractions: 25,123,456 ns are 251,234 ticks of 100 ns, and either path
    // gives 25 ms.
    EXPECT_EQ(sw.ElapsedMilliseconds(), static_cast<std::int64_t>(sw.Elapsed().TotalMilliseconds()));

    auto a = Stopwatch::GetTimestamp();
    SleepMs(5);
    auto b = Stopwatch::GetTimestamp();
    EXPECT_GE(b - a, 5 * Stopwatch::Frequency / 1000);
}

} // namespace
