/*
 * Checks that a seed fixes the engine's stream of random integers, that results stay in a
 * half-open range, and that the draw counter follows the calls. The generator is static state, so
 * the fixture resets it before and after each test, and the tests seed it before they draw.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "engine/Random.h"

namespace {

class EngineRandomTest : public ::testing::Test {
protected:
    void SetUp() override { Engine::Random::ResetForTests(); }
    void TearDown() override { Engine::Random::ResetForTests(); }
    static std::vector<int> Draw(int n, int min, int max) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) out.push_back(Engine::Random::Range(min, max));
        return out;
    }
};

TEST_F(EngineRandomTest, ASeedReplaysTheSameStreamAndRestartsTheCount) {
    Engine::Random::InitState(42);
    auto first = Draw(50, 0, 1000);
    EXPECT_EQ(Engine::Random::DrawCount(), 50u);
    Engine::Random::InitState(42);
    EXPECT_EQ(Engine::Random::DrawCount(), 0u);
    EXPECT_EQ(Draw(50, 0, 1000), first);
    Engine::Random::InitState(43);
    EXPECT_NE(Draw(50, 0, 1000), first);
}

TEST_F(EngineRandomTest, RangeStaysInTheHalfOpenRangeAndReachesBothEnds) {
    Engine::Random::InitState(7);
    bool sawMin = false, sawLast = false;
    // From -3 up to but not including 4 there are seven values, so 2000 draws give both -3 and 3
    // ample chance to appear.
    for (int x : Draw(2000, -3, 4)) {
        ASSERT_GE(x, -3);
        ASSERT_LT(x, 4);
        sawMin |= x == -3;
        sawLast |= x == 3;
    }
    EXPECT_TRUE(sawMin);
    EXPECT_TRUE(sawLast);
    // The widest range does not overflow.
    for (int x : Draw(100, INT_MIN, INT_MAX)) ASSERT_LT(x, INT_MAX);
}

TEST_F(EngineRandomTest, AnEmptyRangeGivesItsMinimumAndStillTakesADraw) {
    Engine::Random::InitState(1);
    EXPECT_EQ(Engine::Random::Range(5, 5), 5);
    // A maximum below the minimum counts as empty too.
    EXPECT_EQ(Engine::Random::Range(5, 2), 5);
    EXPECT_EQ(Engine::Random::Range(0, 1), 0);
    EXPECT_EQ(Engine::Random::DrawCount(), 3u);
}

} // namespace
