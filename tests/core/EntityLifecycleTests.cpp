/*
 * Drives entities through initialisation, the update walk, changes to the child list, pausing,
 * clearing and behaviours stored by type. A test builds a small tree of probes, steps its root by
 * hand, and then reads the probes' counters, the child list and the captured log. Tick opens a new
 * engine frame before it updates, so a test that needs two calls within one frame uses NextFrame
 * and calls Update itself. Errors thrown by init and update hooks are expected in the log, while a
 * null child, a cycle or a second update in a frame is expected as an exception.
 */
#include "EntityTestSupport.h"

#include "core/Legacy/BeanFramework/IBean.h"
#include "core/Patterns/IBehavior.h"
#include "runtime/Exception.h"

namespace EntityTests {
namespace {

using Engine::LogType;
using ModuleRuntime::Patterns::IBehavior;

// Keeps the order of the list, so the tests can check a child's place as well as its presence. The
// cast to a reference throws std::bad_cast if a child is not an Entity.
std::vector<std::string> NamesOf(const Entity::Children& children) {
    std::vector<std::string> out;
    for (const auto& c : children) out.push_back(dynamic_cast<Entity&>(*c).Name());
    return out;
}

// --- initialisation ----------------------------------------------------------------------

TEST_F(EntityTest, InitRunsOnceUntilClearAndAgainAfterIt) {
    auto e = MakeProbe("e");
    EXPECT_EQ(e->ToString(), "e");
    e->Clear();  // never initialised: nothing happens
    EXPECT_EQ(e->clears, 0);

    e->Init();
    // The second call must change nothing: only Clear makes another OnInit possible.
    e->Init();
    EXPECT_EQ(e->inits, 1);
    EXPECT_TRUE(e->StartInitialized());
    EXPECT_TRUE(e->IsSelfInitialized());
    EXPECT_EQ(e->TimerCount(), 3);

    // Index 7 lies past the three default slots, so the array grows. Doubling gives 6, which is
    // still too short, so the length becomes index + 1 = 8.
    e->SetTimer(1, 7, false);
    EXPECT_EQ(e->TimerCount(), 8);
    e->Clear();
    EXPECT_FALSE(e->StartInitialized());
    EXPECT_FALSE(e->IsSelfInitialized());
    EXPECT_EQ(e->clears, 1);

    Tick(e);  // lazy initialisation with fresh timers
    EXPECT_EQ(e->inits, 2);
    // Back from 8 to the default 3: slots added by SetTimer do not survive a Clear.
    EXPECT_EQ(e->TimerCount(), 3);
    EXPECT_EQ(e->updates, 1);
}

TEST_F(EntityTest, DefaultNameIsTheFullTypeName) {
    // A plain Entity is needed here, because Probe's constructor already sets a name.
    auto e = std::make_shared<Entity>();
    EXPECT_EQ(e->Name(), "ModuleRuntime.Entity");
    // An absent name prints as an empty string and does not bring the type name back.
    e->SetName(std::nullopt);
    EXPECT_EQ(e->ToString(), "");
}

TEST_F(EntityTest, PendingAsyncInitHoldsUpdatesAndChildren) {
    TaskCompletionSource<void> ready;
    auto parent = MakeProbe("parent");
    auto child = MakeProbe("child");
    // The lambda holds a copy of the source, and the copy shares its state with the original, so
    // completing `ready` below settles the task that was handed out here.
    parent->initAsync = [ready] { return ready.Task(); };
    parent->Register(child, false, false);

    Tick(parent);
    // A second frame while the task is pending must neither start the initialisation again nor let
    // an update through.
    Tick(parent);
    EXPECT_EQ(parent->inits, 1);
    EXPECT_EQ(parent->updates, 0);
    // The walk does not reach the children while the parent waits, so the child has not even begun
    // its lazy initialisation.
    EXPECT_FALSE(child->StartInitialized());
    parent->LateUpdate(0.1f, 0.1f, nullptr);
    parent->FixedUpdate(nullptr);
    EXPECT_EQ(parent->lateUpdates + parent->fixedUpdates, 0);

    // The continuation runs inside SetResult, which is why the entity is ready on the next line
    // without another tick.
    ready.SetResult();
    EXPECT_TRUE(parent->IsSelfInitialized());
    Tick(parent);
    EXPECT_EQ(parent->updates, 1);
    EXPECT_EQ(child->updates, 1);
}

// One way for OnInitAsync to fail. `hook` stands in for the method during Init and `settle` runs
// after Init has returned, so the cases that fail at once leave `settle` empty.
struct FailingInitCase {
    const char* name;
    std::function<Task<>(TaskCompletionSource<void>&)> hook;
    std::function<void(TaskCompletionSource<void>&)> settle;
    std::vector<LogLine> expected;  // each line's kind and a part of its text
};

// A task that fails or is cancelled is awaited through the safe wrapper: the exception entry,
// then its error line. A hook that throws before it returns a task has lines of its own.
TEST_F(EntityTest, FailedOrCancelledAsyncInitLeavesEntityNotInitialised) {
    const std::string safeLine = "safe function EntityTests.Probe.OnInitAsync has an exception ";
    const FailingInitCase cases[] = {
        {"task that fails later", [](auto& s) { return s.Task(); },
         [](auto& s) { s.SetException(System::InvalidOperationException("no config")); },
         {{LogType::Exception, "System.InvalidOperationException: no config"},
          {LogType::Error, safeLine + "System.InvalidOperationException: no config"}}},
        {"task failed at once",
         [](auto&) { return Task<>::FromException(std::make_exception_ptr(System::FormatException("bad table"))); },
         [](auto&) {},
         {{LogType::Exception, "System.FormatException: bad table"},
          {LogType::Error, safeLine + "System.FormatException: bad table"}}},
        {"task cancelled later", [](auto& s) { return s.Task(); }, [](auto& s) { s.SetCanceled(); },
         {{LogType::Exception, "System.OperationCanceledException: "},
          {LogType::Error, safeLine + "System.OperationCanceledException: "}}},
        {"throws before a task", [](auto&) -> Task<> { throw std::runtime_error("early"); }, [](auto&) {},
         {{LogType::Error, "bean e InitAsync Error : early"}}},
        {"cancelled before a task", [](auto&) -> Task<> { throw System::OperationCanceledException(); },
         [](auto&) {}, {{LogType::Log, "bean e InitAsync was cancelled"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture collects lines for the whole test, so without this the size check would also
        // count those of the earlier cases.
        lines.clear();
        TaskCompletionSource<void> source;
        auto e = MakeProbe("e");
        // The hook refers to `source` and `c`. Both outlive the entity, since `source` is declared
        // before it and `c` belongs to the table.
        e->initAsync = [&] { return c.hook(source); };
        e->Init();
        c.settle(source);
        // Started but not ready is where a failed initialisation ends. The tick below must not try
        // again, and the line count checked after it shows that nothing more was logged.
        EXPECT_TRUE(e->StartInitialized());
        EXPECT_FALSE(e->IsSelfInitialized());
        Tick(e);
        EXPECT_FALSE(e->IsSelfInitialized());
        EXPECT_EQ(e->updates, 0);
        // This has to be an ASSERT: the loop below indexes `expected` by the position in `lines`,
        // and would read past its end if there were more lines than expected.
        ASSERT_EQ(lines.size(), c.expected.size()) << testing::PrintToString(AllTexts());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].type, c.expected[i].type) << i;
            EXPECT_NE(lines[i].text.find(c.expected[i].text), std::string::npos) << lines[i].text;
        }
    }
}

TEST_F(EntityTest, StaleInitContinuationDoesNotMarkReinitialisedEntityReady) {
    std::vector<TaskCompletionSource<void>> sources;
    auto e = MakeProbe("e");
    // Each run gets a source of its own, so the test can end the first run's work after the second
    // run has started.
    e->initAsync = [&] {
        sources.emplace_back();
        return sources.back().Task();
    };
    e->Init();
    e->Clear();
    e->Init();
    ASSERT_EQ(sources.size(), 2u);

    sources[0].TrySetResult();  // the first initialisation's work ends late
    // The result belongs to a run that Clear has ended. Started is set again by the second Init,
    // so that flag alone could not tell the two runs apart.
    EXPECT_FALSE(e->IsSelfInitialized());
    sources[1].SetResult();
    EXPECT_TRUE(e->IsSelfInitialized());
}

TEST_F(EntityTest, InitErrorIsLoggedAndEntityStaysInitialising) {
    auto e = MakeProbe("e");
    e->onInit = [](Probe&) { throw System::InvalidOperationException("bad init"); };
    // The exception from OnInit does not reach the caller of Update; it appears only as the log
    // line checked below.
    Tick(e);
    EXPECT_TRUE(e->StartInitialized());
    EXPECT_FALSE(e->IsSelfInitialized());
    auto errors = Texts(LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    // Searching backwards from position 0 matches only at the start, so this is a prefix test.
    // What follows the message in the line is left open.
    EXPECT_EQ(errors[0].rfind("Bean init Error : bad init ", 0), 0u) << errors[0];
}

// --- once per frame ----------------------------------------------------------------------

TEST_F(EntityTest, SecondUpdateInOneFrameFailsWithBothUpdaters) {
    auto first = MakeProbe("first");
    auto second = MakeProbe("second");
    auto shared = MakeProbe("shared");
    // One child may be registered under two parents. What is refused is the second update within a
    // frame, not the second registration.
    first->Register(shared, false, false);
    second->Register(shared, false, false);

    NextFrame();
    // Both parents are updated in the same frame. Tick would step the engine before each call, and
    // the check for a repeated update would never fire.
    first->Update(0.1f, 0.1f, nullptr);
    // The child throws inside this walk, and the parent catches and logs it, so the call itself
    // returns normally.
    second->Update(0.1f, 0.1f, nullptr);
    EXPECT_EQ(shared->updates, 1);
    EXPECT_EQ(CountContaining("second Error in updating this sub bean shared: "
                              "System.InvalidOperationException:  Bean shared's Update has been called multiple times "
                              "this frame, last updater first, this updater second"),
              1)
        << testing::PrintToString(AllTexts());

    // The next frame accepts it again; a direct second call throws to the caller.
    NextFrame();
    // The updater passed in is remembered for the message. The next call passes null, and so its
    // text ends right after "this updater ".
    shared->Update(0, 0, first.get());
    EXPECT_EQ(InvalidOperationMessage([&] { shared->Update(0, 0, nullptr); }),
              " Bean shared's Update has been called multiple times this frame, last updater first, this updater ");
    // LateUpdate is checked apart from Update: the child has already been updated in this frame,
    // yet its first LateUpdate is accepted.
    shared->LateUpdate(0, 0, second.get());
    EXPECT_EQ(InvalidOperationMessage([&] { shared->LateUpdate(0, 0, first.get()); }),
              " Bean shared's LateUpdate has been called multiple times this frame, last updater "
              "second, this updater first");
}

TEST_F(EntityTest, LastUpdaterThatIsGonePrintsEmpty) {
    auto shared = MakeProbe("shared");
    {
        // This is the parent's only owner, so it dies with the block. The child must not keep its
        // last updater alive, and the name in the message comes out empty.
        auto gone = MakeProbe("gone");
        gone->Register(shared, false, false);
        NextFrame();
        gone->Update(0, 0, nullptr);
    }
    EXPECT_EQ(InvalidOperationMessage([&] { shared->Update(0, 0, nullptr); }),
              " Bean shared's Update has been called multiple times this frame, last updater , this updater ");
}

TEST_F(EntityTest, UpdateHookErrorSkipsTimersButNotChildren) {
    auto e = MakeProbe("e");
    auto child = MakeProbe("child");
    e->Register(child, false, false);
    e->Init();
    // The slot would finish within the 0.1 s tick if it were stepped, so an empty list of finished
    // timers shows that the failed hook skipped it.
    e->SetTimer(0.05f, 0, false);
    e->onUpdate = [](Probe&) { throw std::runtime_error("hook"); };
    Tick(e);
    EXPECT_TRUE(e->finishedTimers.empty());
    EXPECT_EQ(child->updates, 1);
    EXPECT_EQ(CountContaining("Error in updating bean e: hook"), 1);
}

// --- children ----------------------------------------------------------------------------

// A child changes its parent's list during the walk, through the safe or the direct form.
TEST_F(EntityTest, ChildChangesDuringTheWalkWaitForItsEnd) {
    for (bool safe : {true, false}) {
        SCOPED_TRACE(safe ? "safe" : "direct");
        auto parent = MakeProbe("parent");
        auto a = MakeProbe("a"), b = MakeProbe("b"), c = MakeProbe("c"), d = MakeProbe("d");
        parent->Register(a, false, false);
        parent->Register(b, false, false);
        parent->Register(c, false, false);
        // Runs while the parent is walking its list with `a` as the current child. Both forms must
        // have the same outcome here, although outside a walk the direct form takes effect at
        // once.
        a->onUpdate = [&](Probe&) {
            parent->UnRegister(a, safe, false);  // itself
            parent->UnRegister(b, safe, false);
            parent->Register(d, safe, false);
            // Has to stay the last statement: it destroys the lambda that is running, together
            // with its captured references.
            a->onUpdate = nullptr;
        };
        Tick(parent);
        EXPECT_EQ(a->updates, 1);
        EXPECT_EQ(b->updates, 0);   // removed: skipped for the rest of the walk
        EXPECT_EQ(c->updates, 1);   // no sibling loses its update
        EXPECT_EQ(d->updates, 0);   // joins at the end of the walk
        // Initialisation waits as well. The child is first initialised by the tick after the one
        // in which it joined.
        EXPECT_FALSE(d->StartInitialized());
        EXPECT_EQ(NamesOf(parent->Entities()), (std::vector<std::string>{"c", "d"}));

        Tick(parent);
        EXPECT_EQ(d->inits, 1);
        EXPECT_EQ(d->updates, 1);
        EXPECT_EQ(c->updates, 2);
    }
}

TEST_F(EntityTest, DirectRegisterOfAPresentChildDuringTheWalkKeepsItsUpdate) {
    auto parent = MakeProbe("parent");
    auto a = MakeProbe("a"), b = MakeProbe("b");
    parent->Register(a, false, false);
    parent->Register(b, false, false);
    // `b` is in the list already. Handling this as a removal and a new addition could cost it this
    // frame's update or leave it in the list twice.
    a->onUpdate = [&](Probe&) { parent->Register(b, false, false); };
    Tick(parent);
    EXPECT_EQ(b->updates, 1);
    EXPECT_EQ(NamesOf(parent->Entities()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(EntityTest, UnRegisterAllDuringTheWalkEmptiesTheListAtItsEnd) {
    auto parent = MakeProbe("parent");
    auto a = MakeProbe("a"), b = MakeProbe("b");
    parent->Register(a, false, false);
    parent->Register(b, false, false);
    a->onUpdate = [&](Probe&) { parent->UnRegisterAll(); };
    Tick(parent);
    EXPECT_EQ(a->updates, 1);
    // Once everything is unregistered, the rest of the walk passes over the siblings that have not
    // had their turn.
    EXPECT_EQ(b->updates, 0);
    EXPECT_TRUE(parent->Entities().empty());
    EXPECT_EQ(b->clears, 0);  // removed, not cleared
}

// The parent is its children's only owner: clearing the list at once would free the child
// whose update is running and the siblings the walk is yet to pass.
TEST_F(EntityTest, UnRegisterAllDuringTheWalkKeepsChildrenAliveUntilItsEnd) {
    auto parent = MakeProbe("parent");
    // Weak pointers watch the children without owning them. The strong ones end with the block
    // below, which leaves the parent as the sole owner.
    std::weak_ptr<Probe> a, b;
    bool aliveInsideTheWalk = false;
    {
        auto first = MakeProbe("a"), second = MakeProbe("b");
        a = first;
        b = second;
        parent->Register(first, false, false);
        parent->Register(second, false, false);
        // The lambda runs after this block has ended, so it may use only names from outside it. A
        // reference to `first` or `second` would dangle by then, and a copy of either pointer
        // would keep that child alive and spoil the check.
        first->onUpdate = [&](Probe&) {
            parent->UnRegisterAll();
            aliveInsideTheWalk = !a.expired() && !b.expired();
        };
    }
    Tick(parent);
    EXPECT_TRUE(aliveInsideTheWalk);
    EXPECT_TRUE(parent->Entities().empty());
    EXPECT_TRUE(a.expired());  // freed once the walk ended
    EXPECT_TRUE(b.expired());
}

// Registering again cancels a pending safe removal: the child keeps its place among its
// siblings instead of leaving and joining at the end.
TEST_F(EntityTest, RegisterCancelsAPendingSafeRemovalAndKeepsTheOrder) {
    auto parent = MakeProbe("parent");
    auto a = MakeProbe("a"), b = MakeProbe("b"), c = MakeProbe("c");
    for (const auto& child : {a, b, c}) parent->Register(child, false, false);
    // The removal is only queued, so the Register after it finds `b` still in its place. Leaving
    // and joining again would give a, c, b.
    parent->UnRegister(b, true, false);
    parent->Register(b, true, false);
    Tick(parent);
    EXPECT_EQ(NamesOf(parent->Entities()), (std::vector<std::string>{"a", "b", "c"}));

    // The same from inside the walk.
    a->onUpdate = [&](Probe&) {
        parent->UnRegister(b, true, false);
        // The direct form has to cancel a queued removal too, not merely notice that the child is
        // present and leave the removal to run at the end of the walk.
        parent->Register(b, false, false);
        a->onUpdate = nullptr;
    };
    Tick(parent);
    EXPECT_EQ(NamesOf(parent->Entities()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(EntityTest, SafeUnregisterThenRegisterInOneFrameKeepsTheChild) {
    auto parent = MakeProbe("parent");
    auto a = MakeProbe("a");
    parent->Register(a, false, false);
    parent->UnRegister(a, true, false);
    parent->Register(a, true, false);  // cancels the pending removal, then waits as an addition
    Tick(parent);
    // The queued addition finds the child already listed and must not add it a second time.
    EXPECT_EQ(NamesOf(parent->Entities()), (std::vector<std::string>{"a"}));
}

TEST_F(EntityTest, RegisterWithInitNowAddsOnceAndInitialises) {
    auto parent = MakeProbe("parent");
    auto a = MakeProbe("a");
    parent->Register(a, false, true);
    // The child is neither listed twice nor initialised twice, because Init does nothing on an
    // entity that has started.
    parent->Register(a, false, true);
    EXPECT_EQ(parent->Entities().size(), 1u);
    EXPECT_EQ(a->inits, 1);

    parent->UnRegister(a, true, true);  // cleared at once, removed at the end of the update
    EXPECT_EQ(a->clears, 1);
    EXPECT_EQ(parent->Entities().size(), 1u);
    Tick(parent);
    EXPECT_TRUE(parent->Entities().empty());
}

TEST_F(EntityTest, RegisteringUnderItselfOrADescendantIsRefused) {
    auto root = MakeProbe("root");
    auto child = MakeProbe("child");
    auto grandchild = MakeProbe("grandchild");
    auto queued = MakeProbe("queued");
    root->Register(child, false, false);
    child->Register(grandchild, false, false);
    grandchild->Register(queued, true, false);  // a pending child counts as a descendant

    struct Case {
        const char* name;
        std::shared_ptr<Probe> parent;
        std::shared_ptr<Probe> entity;
        bool safe;
    };
    // Each row tries to put `entity` under `parent` and would close a ring. With root under
    // grandchild, for example, the walk would go root, child, grandchild and then root again.
    const Case cases[] = {
        {"itself", root, root, false},
        {"itself, safe", child, child, true},
        {"under its child", child, root, false},
        {"under its grandchild", grandchild, root, true},
        {"under a pending descendant", queued, child, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of the list, so that the comparison after the refused call is made against the
        // earlier state.
        const auto before = c.parent->Entities();
        // The last argument asks for initialisation at once. The refusal must come before it,
        // which the check on StartInitialized below makes visible.
        EXPECT_THROW(c.parent->Register(c.entity, c.safe, true), System::InvalidOperationException);
        EXPECT_EQ(c.parent->Entities(), before);
        EXPECT_FALSE(c.entity->StartInitialized());
    }
    Tick(root);  // nothing was queued either: the tree still updates once per entity
    EXPECT_EQ(root->updates, 1);
    EXPECT_EQ(grandchild->updates, 1);
    // Its registration was queued, so it joins only at the end of its parent's walk and misses
    // this frame.
    EXPECT_EQ(queued->updates, 0);

    EXPECT_THROW(root->Register(nullptr, false, false), System::ArgumentNullException);
    EXPECT_THROW(root->UnRegister(nullptr, false, false), System::ArgumentNullException);
}

TEST_F(EntityTest, PausedChildIsInitialisedButNotUpdated) {
    auto parent = MakeProbe("parent");
    auto a = MakeProbe("a"), b = MakeProbe("b");
    parent->Register(a, false, false);
    parent->Register(b, false, false);
    parent->PauseSubUpdate(a);

    NextFrame();
    // The three phases run in one frame because each is allowed once per frame. The sum of 3 for
    // `b` is one call of each.
    parent->Update(0.1f, 0.1f, nullptr);
    parent->LateUpdate(0.1f, 0.1f, nullptr);
    parent->FixedUpdate(nullptr);
    EXPECT_TRUE(a->IsSelfInitialized());
    EXPECT_EQ(a->updates + a->lateUpdates + a->fixedUpdates, 0);
    EXPECT_EQ(b->updates + b->lateUpdates + b->fixedUpdates, 3);

    parent->ResumeSubUpdate(a);
    Tick(parent);
    EXPECT_EQ(a->updates, 1);

    auto stranger = MakeProbe("stranger");
    parent->PauseSubUpdate(stranger);
    // Resuming an entity that is not a child logs the same text as pausing one, hence two equal
    // lines below.
    parent->ResumeSubUpdate(stranger);
    EXPECT_EQ(Texts(LogType::Error), (std::vector<std::string>{"cannot pause stranger's update",
                                                              "cannot pause stranger's update"}));
}

TEST_F(EntityTest, FailingChildIsLoggedAndTheWalkGoesOn) {
    auto parent = MakeProbe("parent");
    auto bad = MakeProbe("bad"), good = MakeProbe("good");
    parent->Register(bad, false, false);
    parent->Register(good, false, false);
    bad->onInit = [](Probe&) { throw std::runtime_error("x"); };
    Tick(parent);
    // The failure happens during the first child's lazy initialisation inside the walk, and the
    // sibling after it still gets its update.
    EXPECT_EQ(good->updates, 1);
    EXPECT_EQ(CountContaining("Bean init Error : x"), 1);
}

// --- clear -------------------------------------------------------------------------------

TEST_F(EntityTest, FailingClearStepStillClearsTheRestAndRaisesTheFirstError) {
    auto parent = MakeProbe("parent");
    auto bad = MakeProbe("bad"), good = MakeProbe("good");
    parent->Register(bad, false, false);
    parent->Register(good, false, false);
    // Clear does nothing on an entity that was never initialised, so the parent and both children
    // have to start first.
    Tick(parent);
    parent->SetTimer(5, 0, true);
    int runs = 0;
    parent->ExecuteOnce(System::Delegate<void()>([&] { ++runs; }), true, false);
    bad->onClear = [](Probe&) { throw System::InvalidOperationException("first"); };
    parent->onClear = [](Probe&) { throw std::runtime_error("second"); };

    // The children are cleared before the parent's own hook runs, so the child's error is the
    // first and is the one thrown. The parent's later error goes to the log.
    EXPECT_EQ(InvalidOperationMessage([&] { parent->Clear(); }), "first");
    EXPECT_FALSE(bad->StartInitialized());
    EXPECT_FALSE(good->StartInitialized());
    EXPECT_EQ(good->clears, 1);
    EXPECT_EQ(parent->clears, 1);
    EXPECT_TRUE(parent->Entities().empty());
    // The slot can still be looked up after Clear, and the looping timer armed in it above is off.
    EXPECT_FALSE(parent->GetTimerState(0)->isActive);
    EXPECT_FALSE(parent->StartInitialized());
    EXPECT_FALSE(parent->IsSelfInitialized());
    EXPECT_EQ(CountContaining("Bean Clear Error : second"), 1);

    // Fully cleared, so it initialises again like a new entity.
    parent->onClear = nullptr;
    Tick(parent);
    // The first run came from the Tick at the top. A failed Clear must not leave the entity stuck
    // between the two states.
    EXPECT_EQ(parent->inits, 2);
    EXPECT_TRUE(parent->IsSelfInitialized());
}

TEST_F(EntityTest, AsyncClearHookSetsClearingWhileItRuns) {
    TaskCompletionSource<void> done;
    auto e = MakeProbe("e");
    e->clearAsync = [done] { return done.Task(); };
    e->Init();
    e->Clear();
    // Clear does not wait for the hook's task. It returns with the flag set, and the flag falls
    // when the task completes.
    EXPECT_TRUE(e->Clearing());
    done.SetResult();
    EXPECT_FALSE(e->Clearing());

    TaskCompletionSource<void> failing;
    e->clearAsync = [failing] { return failing.Task(); };
    e->Init();
    e->Clear();
    failing.SetException(std::runtime_error("gone wrong"));
    // After a failure the flag stays set, unlike after the success above, and the error is logged
    // once.
    EXPECT_TRUE(e->Clearing());
    EXPECT_EQ(CountContaining("bean e OnClearAsync Error : gone wrong"), 1);
}

// --- behaviours --------------------------------------------------------------------------

class TestBehavior : public Entity, public virtual IBehavior {
public:
    // The overrides below give fixed answers or pass on the entity's own state, since the tests
    // look only at how a behaviour is stored, initialised, cleared and listed.
    explicit TestBehavior(std::string name) { SetName(std::move(name)); }
    bool HasBehavior() const override { return true; }
    bool IsAllInitialized() const override { return IsSelfInitialized(); }
    bool IsShuttingDown() const override { return false; }
    bool IsReadyToShutdown() const override { return false; }
    bool IsProtectUpdateInPause() const override { return false; }
    void Run() override {}
    void LeaveAttempt() override {}
    void ShutDown() override {}
    std::string PrintBeanState() override { return {}; }
    std::string BeanName() const override { return Name(); }
    bool ValidateInitialization() override { return StartInitialized(); }
};
// Adds nothing but a type. It is a separate key for SetBehavior, and its objects can be used as
// TestBehavior, while a plain TestBehavior cannot be used as this one.
class OtherBehavior : public TestBehavior {
public:
    using TestBehavior::TestBehavior;
};

TEST_F(EntityTest, BehavioursAreKeptByTypeAndJoinAsChildren) {
    auto owner = MakeProbe("owner");
    auto first = std::make_shared<TestBehavior>("first");
    auto second = std::make_shared<TestBehavior>("second");

    owner->SetBehavior<TestBehavior>(first);
    EXPECT_TRUE(first->StartInitialized());
    EXPECT_TRUE(owner->Entities().empty());  // joins at the end of the next update
    EXPECT_EQ(owner->GetBehavior<TestBehavior>(), first);
    Tick(owner);
    EXPECT_EQ(NamesOf(owner->Entities()), (std::vector<std::string>{"first"}));

    // The same key again replaces the behaviour: the old one is cleared at once but leaves the
    // child list with the next update, when the new one joins it.
    owner->SetBehavior<TestBehavior>(second);
    EXPECT_FALSE(first->StartInitialized());  // cleared
    Tick(owner);
    EXPECT_EQ(NamesOf(owner->Entities()), (std::vector<std::string>{"second"}));
    EXPECT_EQ(owner->GetBehavior<TestBehavior>(), second);

    // Stored under a type it is not: null.
    owner->SetBehavior<OtherBehavior>(std::make_shared<TestBehavior>("plain"));
    // Something is stored under this key, so there is no exception as for a missing behaviour. The
    // cast to the requested type fails and gives null.
    EXPECT_EQ(owner->GetBehavior<OtherBehavior>(), nullptr);

    EXPECT_THROW(owner->SetBehavior<TestBehavior>(nullptr), System::ArgumentNullException);
}

TEST_F(EntityTest, MissingBehaviourFallsBackOrFails) {
    auto owner = MakeProbe("owner");
    // Caught by hand because the message is checked too. An exception of another type passes this
    // handler and fails the test.
    try {
        owner->GetBehavior<TestBehavior>();
        FAIL() << "no error";
    } catch (const System::InvalidCastException& e) {
        EXPECT_EQ(e.Message(), System::TypeOf<TestBehavior>().FullName() +
                                   " NoBehavior Cast failed, check the instance type");
    }
    auto fallback = std::make_shared<OtherBehavior>("fallback");
    // The derived type is chosen so that the one fallback can be cast to both types requested
    // below.
    owner->SetNoBehaviorCache(fallback);
    EXPECT_EQ(owner->GetBehavior<TestBehavior>(), fallback);
    EXPECT_EQ(owner->GetBehavior<OtherBehavior>(), fallback);
}

} // namespace
} // namespace EntityTests
