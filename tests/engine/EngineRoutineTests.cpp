// Engine routines: where in the frame they run, scaled waits, stopping by handle, the end that
// comes with their component, and errors.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Application.h"
#include "engine/Coroutine.h"
#include "engine/Time.h"

using namespace EngineTests;
using Engine::Coroutine;
using Engine::IEnumerator;
using Engine::WaitForSeconds;

namespace {

class RoutineTest : public EngineTest {
protected:
    // The journal without the lifecycle callbacks (Awake, Start, ...): routine steps and the
    // per-frame callbacks only.
    static Lines Take() {
        Lines out;
        // The base Take empties the journal, so the lifecycle entries skipped here are gone for
        // good and do not turn up in a later call.
        for (auto& line : EngineTest::Take()) {
            // For "a:Update" this compares "Update". An entry without a colon gives npos, and npos
            // + 1 wraps to 0, so the whole line is compared.
            auto what = line.substr(line.find(':') + 1);
            if (what == "Awake" || what == "OnEnable" || what == "Start" || what == "OnDisable" || what == "OnDestroy")
                continue;
            out.push_back(line);
        }
        return out;
    }
    Engine::Ref<Recorder> MakeScript(const char* name) {
        auto go = Engine::GameObject::Create(name);
        return go->AddComponent<Recorder>();
    }
};

// Journals each step; `steps` yields of the next frame.
IEnumerator Counting(std::string name, int steps) {
    // Two steps take three resumptions: 0, 1 and then the end, which is journaled without another
    // yield.
    for (int i = 0; i < steps; ++i) {
        Journal().push_back(name + ":" + std::to_string(i));
        co_yield nullptr;
    }
    Journal().push_back(name + ":end");
}

TEST_F(RoutineTest, FirstStepAtStartThenOncePerFrameAfterTheUpdates) {
    auto script = MakeScript("a");
    Engine::Player::Step();
    // Drops the first frame's own Update and LateUpdate entries, so the lists below can be exact.
    Take();
    Coroutine handle = script->StartCoroutine(Counting("r", 2));
    EXPECT_TRUE(handle);
    // The first step runs inside StartCoroutine, before any further frame.
    EXPECT_EQ(Take(), (Lines{"r:0"}));
    Engine::Player::Step();
    EXPECT_EQ(Take(), (Lines{"a:Update", "r:1", "a:LateUpdate"}));
    EXPECT_TRUE(handle.IsRunning());
    Engine::Player::Step();
    EXPECT_EQ(Take(), (Lines{"a:Update", "r:end", "a:LateUpdate"}));
    EXPECT_FALSE(handle.IsRunning());
    Engine::Player::Step();
    EXPECT_EQ(Take(), (Lines{"a:Update", "a:LateUpdate"}));
}

// The parameters are copied into the coroutine's frame, which outlives the expression that creates
// it; a reference to a temporary would dangle after the first wait. The shared vector lets the
// test read the times while the routine is suspended.
IEnumerator Waiting(float seconds, std::shared_ptr<std::vector<float>> resumedAt) {
    co_yield WaitForSeconds(seconds);
    resumedAt->push_back(Engine::Time::time());
    co_yield WaitForSeconds(0.0f);
    resumedAt->push_back(Engine::Time::time());
}

TEST_F(RoutineTest, WaitsCountScaledSeconds) {
    struct Case {
        float timeScale;
        float seconds;
        int framesToFirstResume;  // at 1/8 s per frame, exact in binary
    };
    // Half a second at 1/8 s per frame takes 4 frames. At half scale a frame counts 1/16 s, so it
    // takes 8; at double scale it counts 1/4 s, so it takes 2.
    const Case cases[] = {{1.0f, 0.5f, 4}, {0.5f, 0.5f, 8}, {2.0f, 0.5f, 2}, {1.0f, 0.0f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.timeScale << ", " << c.seconds << " s");
        // The reset comes before the step and scale are set, so that no case starts with the
        // script or routine of the one before.
        Engine::Player::ResetForTests();
        Engine::Player::SetDeterministic(0.125);
        Engine::Time::SetTimeScale(c.timeScale);
        auto script = MakeScript("w");
        auto resumed = std::make_shared<std::vector<float>>();
        script->StartCoroutine(Waiting(c.seconds, resumed));
        int frames = 0;
        // The cap turns a routine that does not resume into a wrong frame count instead of an
        // endless loop.
        while (resumed->empty() && frames < 100) {
            Engine::Player::Step();
            ++frames;
        }
        EXPECT_EQ(frames, c.framesToFirstResume);
        // A wait of zero still yields the frame.
        EXPECT_EQ(resumed->size(), 1u);
        Engine::Player::Step();
        EXPECT_EQ(resumed->size(), 2u);
    }
}

// The routine has no end of its own, so it stops only from outside. Its copy of `life` sits in the
// coroutine's frame, which lets a test see from the use count whether that frame has been
// destroyed.
IEnumerator Forever(std::string name, std::shared_ptr<int> life) {
    (void)life;
    for (int i = 0;; ++i) {
        Journal().push_back(name + ":" + std::to_string(i));
        co_yield nullptr;
    }
}

TEST_F(RoutineTest, StoppedByHandleOnlyThroughItsOwnComponent) {
    auto a = MakeScript("a");
    auto b = MakeScript("b");
    // Without the update entries the journal holds routine steps alone.
    for (auto* s : {&a, &b}) (*s)->journalUpdates = false;
    auto life = std::make_shared<int>(0);
    Coroutine handle = a->StartCoroutine(Forever("r", life));
    Coroutine other = a->StartCoroutine(Forever("q", nullptr));
    Take();
    // Both routines still step in the next frame, which shows that a foreign component's request
    // changes nothing.
    b->StopCoroutine(handle);  // not b's routine
    Engine::Player::Step();
    EXPECT_EQ(Take(), (Lines{"r:1", "q:1"}));
    a->StopCoroutine(handle);
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(life.use_count(), 1) << "the stopped routine's frame is gone";
    Engine::Player::Step();
    EXPECT_EQ(Take(), (Lines{"q:2"}));
    a->StopCoroutine(handle);  // twice: nothing
    a->StopCoroutine(Coroutine());
    // Ends "q", which has no other way to stop; the next frame must then journal nothing.
    a->StopAllCoroutines();
    Engine::Player::Step();
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(other.IsRunning());
}

// The handle comes through a shared pointer because it does not exist yet when the routine is
// created: StartCoroutine returns it only after the first step has run.
IEnumerator StopsItself(Engine::Ref<Recorder> owner, std::shared_ptr<Coroutine> self) {
    Journal().push_back("s:0");
    // Waiting a frame here gives the test time to store the handle in `*self`. Read in the first
    // step, it would still be the empty default.
    co_yield nullptr;
    owner->StopCoroutine(*self);
    Journal().push_back("s:after stop");  // the step that stopped it runs to its yield
    co_yield nullptr;
    Journal().push_back("s:never");
}

TEST_F(RoutineTest, RoutineMayStopItself) {
    auto a = MakeScript("a");
    a->journalUpdates = false;
    auto self = std::make_shared<Coroutine>();
    *self = a->StartCoroutine(StopsItself(a, self));
    // The first frame runs the step that stops the routine. The other two would journal "s:never"
    // if it were still scheduled.
    Engine::Player::RunFrames(3);
    EXPECT_EQ(Take(), (Lines{"s:0", "s:after stop"}));
}

TEST_F(RoutineTest, EndsWithItsComponent) {
    auto a = MakeScript("a");
    a->journalUpdates = false;
    auto life = std::make_shared<int>(0);
    Coroutine handle = a->StartCoroutine(Forever("r", life));
    // Destroy takes effect at the end of the frame, so the routine runs in this one.
    Engine::Object::Destroy(Engine::Ref<Engine::Object>(a.Get()));
    Engine::Player::RunFrames(3);
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(life.use_count(), 1);
    // "r:0" comes from StartCoroutine and "r:1" from the frame in which Destroy was called; the
    // two frames after it add nothing.
    EXPECT_EQ(Take(), (Lines{"r:0", "r:1"}));
}

IEnumerator Throwing() {
    Journal().push_back("t:0");
    // The yield puts the throw in a later frame's step, so the error arises while the player runs
    // and not inside StartCoroutine.
    co_yield nullptr;
    throw std::runtime_error("routine broke");
}

TEST_F(RoutineTest, ErrorIsLoggedAndEndsTheRoutine) {
    std::vector<std::pair<Engine::LogType, std::string>> lines;
    auto token = Engine::Application::logMessageReceived().Subscribe(
        [&](const std::string& text, const std::string&, Engine::LogType type) { lines.emplace_back(type, text); });
    auto a = MakeScript("a");
    a->journalUpdates = false;
    Coroutine handle = a->StartCoroutine(Throwing());
    Engine::Player::RunFrames(3);
    // Done before the ASSERT below, which leaves the test on failure and would otherwise leave a
    // handler that refers to a dead vector.
    Engine::Application::logMessageReceived().Unsubscribe(token);
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(Take(), (Lines{"t:0"}));
    // Three frames give a single log line: the failed routine is not stepped again, and the
    // exception does not escape from the player.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, Engine::LogType::Exception);
    EXPECT_NE(lines[0].second.find("routine broke"), std::string::npos);
}

// The yield first moves the inner start into the middle of a frame's routine steps, where a newly
// added routine could wrongly be stepped twice.
IEnumerator Starter(Engine::Ref<Recorder> owner) {
    co_yield nullptr;
    owner->StartCoroutine(Counting("inner", 2));
    co_yield nullptr;
}

TEST_F(RoutineTest, RoutineStartedByARoutineStepsFromTheNextFrame) {
    auto a = MakeScript("a");
    a->journalUpdates = false;
    Engine::Player::Step();
    Take();
    a->StartCoroutine(Starter(a));
    Engine::Player::Step();  // the starter's step starts inner, which runs its first step at once
    // "inner:1" must be absent here: the routine has had its step for this frame, even though it
    // was added while routines were being stepped.
    EXPECT_EQ(Take(), (Lines{"inner:0"}));
    Engine::Player::Step();
    EXPECT_EQ(Take(), (Lines{"inner:1"}));
}

// Started by an Update callback: the first step is that frame's, the next comes a frame later.
TEST_F(RoutineTest, RoutineStartedInUpdateStepsOncePerFrame) {
    auto a = MakeScript("a");
    a->journalUpdates = false;
    Engine::Player::Step();
    Take();
    bool started = false;
    // Recorder calls the hook after writing its entry, so "u:0" follows "a:Update" directly. The
    // flag keeps later updates from starting more routines.
    a->hook = [&](Recorder& self, const std::string& what) {
        if (started || what != "Update") return;
        started = true;
        self.StartCoroutine(Counting("u", 2));
    };
    // Needed for the hook as well as the journal: Recorder's Update reaches the hook only while
    // this is set.
    a->journalUpdates = true;
    Engine::Player::Step();
    EXPECT_EQ(Take(), (Lines{"a:Update", "u:0", "a:LateUpdate"}));
    Engine::Player::Step();
    EXPECT_EQ(Take(), (Lines{"a:Update", "u:1", "a:LateUpdate"}));
    // The hook refers to the local `started`, so it is removed while that still exists; a callback
    // during teardown would otherwise read a dead variable.
    a->hook = nullptr;
}

TEST_F(RoutineTest, InactiveObjectStartsNothing) {
    std::vector<std::string> errors;
    auto token = Engine::Application::logMessageReceived().Subscribe(
        [&](const std::string& text, const std::string&, Engine::LogType type) {
            if (type == Engine::LogType::Error) errors.push_back(text);
        });
    auto a = MakeScript("sleepy");
    a->gameObject()->SetActive(false);
    Coroutine handle = a->StartCoroutine(Counting("r", 1));
    Engine::Application::logMessageReceived().Unsubscribe(token);
    EXPECT_FALSE(handle);
    // "r:0" is missing, so the routine was refused before its first step.
    EXPECT_TRUE(Take().empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("'sleepy' is inactive"), std::string::npos);
    // The object is still inactive, so an empty routine throws whatever the state of the object,
    // unlike the refusal above, which only logs.
    EXPECT_THROW(a->StartCoroutine(IEnumerator()), System::ArgumentNullException);
}

} // namespace
