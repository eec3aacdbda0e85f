// Particle and trail state.

#include <limits>

#include "EngineTestSupport.h"
#include "engine/Particle.h"

using namespace Engine;

namespace {

// Checks the play state and the counters of particle systems, which Emit changes at once, so no
// frame is run here. Pause, Stop, Play and Clear act on the systems of child objects too unless
// told otherwise, and the last test carries settings through Instantiate.
class ParticleTest : public EngineTests::EngineTest {};

TEST_F(ParticleTest, PlayPauseStopAndClearActOnTheSystemAndItsChildren) {
    auto root = GameObject::Create("Fx");
    auto child = GameObject::Create("Spark");
    child->transform()->SetParent(root->transform());
    auto top = root->AddComponent<ParticleSystem>();
    auto spark = child->AddComponent<ParticleSystem>();
    top->Emit(3);
    spark->Emit(2);

    top->Pause();
    EXPECT_TRUE(spark->isPaused());
    EXPECT_FALSE(spark->isStopped());
    // The false keeps the call to this system alone, so spark stays paused with its 2 particles.
    top->Stop(false, ParticleSystemStopBehavior::StopEmittingAndClear);
    EXPECT_EQ(top->particleCount(), 0);
    EXPECT_EQ(spark->particleCount(), 2);
    EXPECT_TRUE(spark->isPaused());
    top->Stop();  // lets live particles finish
    EXPECT_TRUE(spark->isStopped());
    EXPECT_EQ(spark->particleCount(), 2);
    top->Play();
    EXPECT_TRUE(spark->isPlaying() && spark->isEmitting());
    top->Clear();
    EXPECT_EQ(spark->particleCount(), 0);
    // The running total counts what was ever emitted; Clear empties the live particles without
    // lowering it.
    EXPECT_EQ(spark->emittedTotal(), 2);
}

TEST_F(ParticleTest, EmitCountsSaturateInsteadOfOverflowing) {
    auto fx = GameObject::Create("Fx")->AddComponent<ParticleSystem>();
    fx->Emit(-5);
    EXPECT_EQ(fx->particleCount(), 0);
    fx->Emit(std::numeric_limits<int>::max());
    // A plain int addition would overflow here, so both counters stay at the maximum.
    fx->Emit(10);
    EXPECT_EQ(fx->particleCount(), std::numeric_limits<int>::max());
    EXPECT_EQ(fx->emittedTotal(), std::numeric_limits<int>::max());
}

TEST_F(ParticleTest, ScalingModeAndRendererAreKeptAndCloned) {
    auto go = GameObject::Create("Fx");
    auto fx = go->AddComponent<ParticleSystem>();
    EXPECT_EQ(fx->scalingMode(), ParticleSystemScalingMode::Local);
    fx->SetScalingMode(ParticleSystemScalingMode::Hierarchy);
    auto renderer = go->AddComponent<ParticleSystemRenderer>();
    renderer->SetSortingOrder(141);
    auto trail = go->AddComponent<TrailRenderer>();
    trail->emitting = false;
    trail->Clear();
    auto copy = Object::Instantiate(go);
    EXPECT_EQ(copy->GetComponent<ParticleSystem>()->scalingMode(), ParticleSystemScalingMode::Hierarchy);
    // Asked for by the base type, which has to find the copied ParticleSystemRenderer with its
    // order.
    EXPECT_EQ(copy->GetComponent<Renderer>()->sortingOrder(), 141);
    EXPECT_FALSE(copy->GetComponent<TrailRenderer>()->emitting);
    EXPECT_EQ(trail->clearCount(), 1);
}

} // namespace
