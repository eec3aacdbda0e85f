// The sound manager records what it is asked to play, with its values made valid.

#include <limits>

#include "EngineTestSupport.h"
#include "engine/Sound.h"
#include "tests/support/LogCapture.h"

using namespace Engine;

namespace {

class SoundTest : public EngineTests::EngineTest {
protected:
    // One manager serves the whole process, so its record is cleared on both sides of each test.
    // Teardown undoes the set-up in reverse order.
    void SetUp() override {
        EngineTest::SetUp();
        SoundManager::Instance().ResetForTests();
    }
    void TearDown() override {
        SoundManager::Instance().ResetForTests();
        EngineTest::TearDown();
    }
};

TEST_F(SoundTest, RequestsAreRecordedWithValidValues) {
    auto& sounds = SoundManager::Instance();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        SoundPlayOptions asked;
        SoundPlayOptions kept;
    };
    // Volume is held to 0..1: 3 becomes 1, minus infinity becomes 0 and NaN becomes 1. A pitch of
    // -1, NaN or infinity falls back to 1, and a delay of -2, NaN or infinity to 0.
    const Case cases[] = {
        {{1.0f, 1.0f, false, 0.0f}, {1.0f, 1.0f, false, 0.0f}},
        {{0.25f, 2.0f, true, 0.5f}, {0.25f, 2.0f, true, 0.5f}},
        {{3.0f, -1.0f, false, -2.0f}, {1.0f, 1.0f, false, 0.0f}},
        {{nan, nan, false, nan}, {1.0f, 1.0f, false, 0.0f}},
        {{-inf, inf, false, inf}, {0.0f, 1.0f, false, 0.0f}},
    };
    for (const auto& c : cases) EXPECT_NE(sounds.PlaySound("BtnClick", c.asked), 0u);
    // Fatal on a mismatch, because the loop below indexes the record by case number.
    ASSERT_EQ(sounds.played().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& kept = sounds.played()[i].options;
        EXPECT_EQ(kept.volume, cases[i].kept.volume);
        EXPECT_EQ(kept.pitch, cases[i].kept.pitch);
        EXPECT_EQ(kept.loop, cases[i].kept.loop);
        EXPECT_EQ(kept.delay, cases[i].kept.delay);
    }
    EXPECT_EQ(sounds.PlayCount("BtnClick"), 5);
}

TEST_F(SoundTest, AnEmptyGroupIsRefusedAndStopsEndWhatIsPlaying) {
    auto& sounds = SoundManager::Instance();
    TestSupport::LogCapture log;
    // Id 0 means refused. The refusal also writes one log line, which the capture counts.
    EXPECT_EQ(sounds.PlaySound(""), 0u);
    EXPECT_EQ(log.Lines().size(), 1u);
    auto a = sounds.PlaySound("Music", 0.5f);
    auto b = sounds.PlaySound("BtnClick");
    auto c = sounds.PlaySound("BtnClick");
    EXPECT_TRUE(sounds.Stop(a));
    // The sound has already ended, so a second stop finds nothing to do.
    EXPECT_FALSE(sounds.Stop(a));
    EXPECT_FALSE(sounds.IsPlaying(a));
    sounds.StopGroup("BtnClick");
    EXPECT_FALSE(sounds.IsPlaying(b) || sounds.IsPlaying(c));
    // An earlier stop does not block the group: a new request plays again.
    EXPECT_TRUE(sounds.IsPlaying(sounds.PlaySound("Music")));
}

TEST_F(SoundTest, TheRecordStaysBoundedAndKeepsTheLatest) {
    auto& sounds = SoundManager::Instance();
    std::uint64_t last = 0;
    // Three times the capacity forces older entries out.
    for (std::size_t i = 0; i < SoundManager::kHistory * 3; ++i) last = sounds.PlaySound("BtnClick");
    EXPECT_LE(sounds.played().size(), SoundManager::kHistory);
    // The newest request sits at the back with the id its caller got, so it is the old entries
    // that are dropped.
    EXPECT_EQ(sounds.played().back().id, last);
    EXPECT_TRUE(sounds.IsPlaying(last));
}

} // namespace
