// Tweens: values at given times, sequences, loops, delays, time-scale independence, killing
// by target and targets that are destroyed under a running tween.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Graphics.h"
#include "engine/Transform.h"
#include "engine/Tween.h"

using namespace Engine;
using namespace Engine::Tweening;

namespace {

constexpr float Tol = 1e-5f;

// The trace adds the caller's label to each failure below, so a failing step in a table can be
// identified.
void ExpectColor(Color actual, Color expected, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_NEAR(actual.r, expected.r, Tol);
    EXPECT_NEAR(actual.g, expected.g, Tol);
    EXPECT_NEAR(actual.b, expected.b, Tol);
    EXPECT_NEAR(actual.a, expected.a, Tol);
}

// Tweens live in a registry outside the fixture, so it is reset on both sides of a test. Teardown
// resets it before destroying the objects, so no tween is left running on a destroyed target.
class ServicesTween : public ::testing::Test {
protected:
    void SetUp() override { Tweens::Reset(); }
    void TearDown() override {
        Tweens::Reset();
        // A handle tests false once its object is destroyed, so objects a test has already
        // destroyed are skipped.
        for (auto& go : _objects)
            if (go) Object::DestroyImmediate(go);
    }
    Ref<Image> MakeImage(Color color) {
        auto go = GameObject::Create("image");
        _objects.push_back(go);
        auto image = go->AddComponent<Image>();
        image->SetColor(color);
        return image;
    }
    Ref<Transform> MakeTransform() {
        auto go = GameObject::Create("node");
        _objects.push_back(go);
        return go->transform();
    }
    std::vector<Ref<GameObject>> _objects;
};

// Walks the enum by number, so an ease placed between Unset and InOutBounce is covered without
// touching the test. Every curve must start at 0 and end at 1.
TEST(ServicesEase, EndsAreFixedAndKnownPointsHold) {
    for (int e = static_cast<int>(Ease::Unset); e <= static_cast<int>(Ease::InOutBounce); ++e) {
        auto ease = static_cast<Ease>(e);
        EXPECT_NEAR(Evaluate(ease, 0.0f), 0.0f, 1e-5f) << e;
        EXPECT_NEAR(Evaluate(ease, 1.0f), 1.0f, 1e-5f) << e;
    }
    struct Case {
        Ease ease;
        float t;
        float expected;
    };
    // Unset behaves as OutQuad: 1 - 0.5 * 0.5 = 0.75. InOutQuad at 0.25 is 2 * 0.0625 = 0.125, and
    // OutSine at one third is the sine of 30 degrees, 0.5.
    const Case cases[] = {
        {Ease::Linear, 0.3f, 0.3f},       {Ease::InQuad, 0.5f, 0.25f},     {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::Unset, 0.5f, 0.75f},       {Ease::InOutQuad, 0.25f, 0.125f}, {Ease::InOutQuad, 0.75f, 0.875f},
        {Ease::InCubic, 0.5f, 0.125f},    {Ease::OutCubic, 0.5f, 0.875f},  {Ease::InOutCubic, 0.5f, 0.5f},
        {Ease::InOutSine, 0.5f, 0.5f},    {Ease::OutSine, 1.0f / 3.0f, 0.5f},
    };
    for (const auto& c : cases) EXPECT_NEAR(Evaluate(c.ease, c.t), c.expected, 1e-5f) << static_cast<int>(c.ease);
    // OutBack overshoots before it settles.
    EXPECT_GT(Evaluate(Ease::OutBack, 0.7f), 1.0f);
}

// The colour flash: to the target colour in half the time and back in the other half.
TEST_F(ServicesTween, ColourSequenceValuesAtGivenTimes) {
    const Color white = Color::white();
    const Color red(1, 0, 0, 1);
    auto image = MakeImage(white);
    int completed = 0;
    auto seq = Tweens::Sequence();
    seq->Append(DOColor(image, red, 0.5f)->SetEase(Ease::Linear))
        ->Append(DOColor(image, white, 0.5f)->SetEase(Ease::Linear))
        ->OnComplete([&] { ++completed; });
    EXPECT_FLOAT_EQ(seq->Duration(), 1.0f);

    struct Step {
        float dt;
        Color expected;
        const char* where;
    };
    // Each dt adds to the time before it: 0.25, 0.5, 0.625 and 1 s. At 0.625 the second tween has
    // run 0.125 of its 0.5 s, so green and blue have climbed a quarter of the way from 0.
    const Step steps[] = {
        {0.25f, {1, 0.5f, 0.5f, 1}, "0.25 s: half way to red"},
        {0.25f, red, "0.5 s: red"},
        {0.125f, {1, 0.25f, 0.25f, 1}, "0.625 s: a quarter back"},
        {0.375f, white, "1 s: white again"},
    };
    for (const auto& s : steps) {
        Tweens::Update(s.dt, s.dt);
        ExpectColor(image->color(), s.expected, s.where);
    }
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(seq->IsActive());
    // A further update must not fire the completion callback a second time, and the finished
    // sequence must have left the active count.
    Tweens::Update(0.5f, 0.5f);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(ServicesTween, RepeatedFlashesAndAnOvershootingFrame) {
    auto image = MakeImage(Color::white());
    const Color blue(0, 0, 1, 1);
    auto seq = Tweens::Sequence();
    // Six tweens of 0.2 s make 1.2 s in all. The 0.5 s update passes the first two completely and
    // goes 0.1 s into the third, so red and green stand at 0.5.
    for (int i = 0; i < 3; ++i) {
        seq->Append(DOColor(image, blue, 0.2f)->SetEase(Ease::Linear));
        seq->Append(DOColor(image, Color::white(), 0.2f)->SetEase(Ease::Linear));
    }
    EXPECT_EQ(seq->size(), 6u);
    EXPECT_NEAR(seq->Duration(), 1.2f, 1e-5f);
    Tweens::Update(0.5f, 0.5f); // third tween (to blue) half way: start captured as white
    ExpectColor(image->color(), {0.5f, 0.5f, 1, 1}, "0.5 s");
    Tweens::Update(5.0f, 5.0f); // far past the end lands exactly on the end
    ExpectColor(image->color(), Color::white(), "end");
    EXPECT_TRUE(seq->IsComplete());
}

TEST_F(ServicesTween, DefaultEaseAndStartValueTakenWhenTheTweenStarts) {
    auto image = MakeImage(Color::black());
    auto tween = DOFade(image, 0.0f, 1.0f)->SetDelay(0.5f);
    Tweens::Update(0.25f, 0.25f);
    EXPECT_FLOAT_EQ(image->color().a, 1.0f); // still waiting
    image->SetColor(Color(0, 0, 0, 0.8f));     // changed before the tween starts
    // The time now equals the delay exactly, so the tween has started but made no progress. Alpha
    // is 0.8 and not 1, because the start value is read here and not when the tween was created.
    Tweens::Update(0.25f, 0.25f);
    EXPECT_NEAR(image->color().a, 0.8f, Tol);
    Tweens::Update(0.5f, 0.5f);
    // No ease was set, so the default applies: half the duration gives 0.75 progress, leaving 0.8
    // * 0.25 = 0.2.
    EXPECT_NEAR(image->color().a, 0.8f * (1.0f - 0.75f), Tol); // OutQuad at one half: 0.75
    // One second has passed in total, but the delay of 0.5 s does not count towards Elapsed.
    EXPECT_NEAR(tween->Elapsed(), 0.5f, Tol);
}

TEST_F(ServicesTween, LoopsRestartAndYoyo) {
    struct Case {
        int loops;
        LoopType type;
        std::vector<std::pair<float, float>> timeline; // (dt, expected x)
        bool completes;
    };
    // With two loops, the second update reaches 1.25 s: Restart is a quarter into its second run
    // (2.5), Yoyo a quarter of the way back from 10 (7.5). At 2 s they end on 10 and 0. A count of
    // -1 runs on without completing; the last case reaches 11.25 s, again a quarter into a run.
    const Case cases[] = {
        {2, LoopType::Restart, {{0.5f, 5}, {0.75f, 2.5f}, {0.75f, 10}}, true},
        {2, LoopType::Yoyo, {{0.5f, 5}, {0.75f, 7.5f}, {0.75f, 0}}, true},
        {-1, LoopType::Yoyo, {{1.0f, 10}, {0.5f, 5}, {0.5f, 0}, {0.25f, 2.5f}}, false},
        {-1, LoopType::Restart, {{0.75f, 7.5f}, {0.5f, 2.5f}, {10.0f, 2.5f}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.loops) + (c.type == LoopType::Yoyo ? " yoyo" : " restart"));
        // Drops the tween of the previous case; the endless ones would otherwise keep running on
        // their old nodes.
        Tweens::Reset();
        auto node = MakeTransform();
        node->SetLocalPosition(Vector3(0, 0, 0));
        auto tween = DOLocalMoveX(node, 10.0f, 1.0f)->SetEase(Ease::Linear)->SetLoops(c.loops, c.type);
        for (auto [dt, x] : c.timeline) {
            Tweens::Update(dt, dt);
            EXPECT_NEAR(node->localPosition().x, x, 1e-4f);
        }
        EXPECT_EQ(tween->IsComplete(), c.completes);
    }
}

TEST_F(ServicesTween, SequenceLoopsRestartFromItsFirstValues) {
    auto image = MakeImage(Color::white());
    auto seq = Tweens::Sequence();
    seq->Append(DOColor(image, Color::red(), 0.5f)->SetEase(Ease::Linear))
        ->Append(DOColor(image, Color::black(), 0.5f)->SetEase(Ease::Linear))
        ->SetLoops(2, LoopType::Restart);
    // At 0.9 s the second tween is under way and the image is between red and black. The next loop
    // must start again from white; starting from the current colour would give a darker red than
    // the expected value.
    Tweens::Update(0.9f, 0.9f);
    Tweens::Update(0.35f, 0.35f); // 1.25 s: second loop, half way from white to red
    ExpectColor(image->color(), {1, 0.5f, 0.5f, 1}, "second loop");
    // This reaches 2.25 s, past the two loops of 1 s each, so the sequence rests on the end of its
    // second tween.
    Tweens::Update(1.0f, 1.0f);
    ExpectColor(image->color(), Color::black(), "end");
}

TEST_F(ServicesTween, IndependentUpdateIgnoresTheTimeScale) {
    auto scaled = MakeTransform();
    auto independent = MakeTransform();
    DOScale(scaled, 2.0f, 1.0f)->SetEase(Ease::Linear);
    DOScale(independent, 2.0f, 1.0f)->SetEase(Ease::Linear)->SetUpdate(true);
    // The first argument is scaled time and the second is unscaled. A normal tween advances by 0
    // and stays at 1, while the independent one advances 0.5 s, half way from 1 to 2.
    Tweens::Update(0.0f, 0.5f); // time scale 0
    EXPECT_FLOAT_EQ(scaled->localScale().x, 1.0f);
    EXPECT_NEAR(independent->localScale().x, 1.5f, Tol);
}

TEST_F(ServicesTween, KillByTargetStopsOnlyThatTargetsTweens) {
    auto a = MakeImage(Color::white());
    auto b = MakeImage(Color::white());
    int killed = 0, completed = 0;
    // This tween watches for the kill and the sequence below for completion, so the test can see
    // that a kill reports itself and does not count as finishing.
    DOColor(a, Color::red(), 1.0f)->OnKill([&] { ++killed; });
    auto seq = Tweens::Sequence();
    seq->Append(DOFade(a, 0.0f, 1.0f))->OnComplete([&] { ++completed; });
    auto onB = DOColor(b, Color::red(), 1.0f)->SetEase(Ease::Linear);
    Tweens::Update(0.5f, 0.5f);
    Color aBefore = a->color();

    // The two are the lone colour tween and the sequence; the fade inside the sequence is not
    // counted separately.
    EXPECT_EQ(Tweens::Kill(a), 2); // the sequence tweens `a`, so it counts as on it
    EXPECT_EQ(killed, 1);
    EXPECT_EQ(completed, 0); // killed where it stands, not completed
    Tweens::Update(0.25f, 0.25f);
    ExpectColor(a->color(), aBefore, "a stopped");
    // Tween b has run 0.75 s of its 1 s, so green and blue have dropped to 0.25.
    ExpectColor(b->color(), {1, 0.25f, 0.25f, 1}, "b goes on");
    EXPECT_TRUE(onB->IsActive());
    EXPECT_EQ(Tweens::Kill(a), 0);

    // Killing with complete sends it to its end first.
    EXPECT_EQ(Tweens::Kill(b, true), 1);
    ExpectColor(b->color(), Color::red(), "b completed");
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(ServicesTween, DestroyedTargetStopsSilently) {
    auto image = MakeImage(Color::white());
    int completed = 0;
    auto tween = DOColor(image, Color::red(), 1.0f)->OnComplete([&] { ++completed; });
    auto seq = Tweens::Sequence();
    auto other = MakeImage(Color::white());
    // The image's tween is second in the sequence, so its target is destroyed at 0.25 s, before
    // that part has begun.
    seq->Append(DOColor(other, Color::red(), 0.5f))->Append(DOColor(image, Color::blue(), 0.5f));
    Tweens::Update(0.25f, 0.25f);
    Object::DestroyImmediate(image->gameObject());
    Tweens::Update(0.25f, 0.25f);
    Tweens::Update(1.0f, 1.0f);
    EXPECT_FALSE(tween->IsActive());
    EXPECT_FALSE(seq->IsActive());
    EXPECT_EQ(completed, 0);
    // A tween asked for on a destroyed object does nothing.
    EXPECT_FALSE(DOColor(image, Color::red(), 1.0f)->IsActive());
}

TEST_F(ServicesTween, TransformTweensLandExactlyOnTheirEnds) {
    auto node = MakeTransform();
    DOLocalMove(node, Vector3(1, 2, 3), 0.3f);
    DOScale(node, Vector3(2, 3, 4), 0.3f)->SetEase(Ease::OutBack);
    DORotate(node, Vector3(0, 90, 0), 0.3f);
    float value = 0.0f;
    // The getter and setter hold a reference to the local value, so the tween must be finished
    // before the test returns; the loop below sees to that.
    Tweens::To([&] { return value; }, [&](float v) { value = v; }, 8.0f, 0.3f)->SetEase(Ease::InOutCubic);
    // Ten steps of 1/30 s come to about 0.333 s, past the 0.3 s duration by more than rounding
    // could take away. The ends must still be exact, also for OutBack, which overshoots on the
    // way.
    for (int i = 0; i < 10; ++i) Tweens::Update(1.0f / 30.0f, 1.0f / 30.0f);
    EXPECT_NEAR(node->localPosition().x, 1, Tol);
    EXPECT_NEAR(node->localPosition().z, 3, Tol);
    EXPECT_NEAR(node->localScale().y, 3, Tol);
    EXPECT_NEAR(node->eulerAngles().y, 90, 1e-2f);
    EXPECT_FLOAT_EQ(value, 8.0f);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

// A refused Append raises nothing and leaves the sequence as it was, so the sizes are what show
// it. Of the four attempts only nested is taken in.
TEST_F(ServicesTween, SequenceRefusesTweensThatCannotJoinIt) {
    auto node = MakeTransform();
    auto started = DOScale(node, 2.0f, 1.0f);
    Tweens::Update(0.1f, 0.1f);
    auto seq = Tweens::Sequence();
    seq->Append(started);                // already playing
    auto nested = DOScale(node, 3.0f, 1.0f);
    seq->Append(nested);
    auto second = Tweens::Sequence();
    second->Append(nested);              // already in a sequence
    seq->Append(seq);                    // itself
    EXPECT_EQ(seq->size(), 1u);
    EXPECT_EQ(second->size(), 0u);
    // Once a tween belongs to a sequence, its own Kill has no effect and it stays active.
    nested->Kill();                      // only its sequence can kill it
    EXPECT_TRUE(nested->IsActive());
}

} // namespace
