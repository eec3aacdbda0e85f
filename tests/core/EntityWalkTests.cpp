// Walks over children that change under them, children that are not Entity, and the
// entity's cancellation token across clears.

#include "EntityTestSupport.h"

#include <new>

#include "runtime/Delegate.h"

namespace EntityTests {
namespace {

using System::Delegate;

enum class Walk { Update, LateUpdate, FixedUpdate };

const char* NameOf(Walk walk) {
    switch (walk) {
    case Walk::Update: return "Update";
    case Walk::LateUpdate: return "LateUpdate";
    case Walk::FixedUpdate: return "FixedUpdate";
    }
    return "";
}

// An entity whose three per-frame hooks can be scripted.
class Walker : public Entity {
public:
    std::function<void()> onWalk[3];
    std::function<void()> onClear;
    int calls[3] = {0, 0, 0};

protected:
    void OnClear() override {
        if (onClear) onClear();
    }
    void OnUpdate(float, float) override { Hook(Walk::Update); }
    void OnLateUpdate(float, float) override { Hook(Walk::LateUpdate); }
    void OnFixedUpdate() override { Hook(Walk::FixedUpdate); }

private:
    void Hook(Walk walk) {
        const auto i = static_cast<std::size_t>(walk);
        ++calls[i];
        if (onWalk[i]) onWalk[i]();
    }
};

// A child that implements the interface without being an Entity.
class PlainChild final : public IEntity {
public:
    bool started = false;
    int inits = 0, updates = 0, lateUpdates = 0, fixedUpdates = 0;

    bool StartInitialized() const override { return started; }
    bool IsSelfInitialized() const override { return started; }
    void Init() override {
        started = true;
        ++inits;
    }
    void Update(float, float, const System::Object*) override { ++updates; }
    void FixedUpdate(const System::Object*) override { ++fixedUpdates; }
    void LateUpdate(float, float, const System::Object*) override { ++lateUpdates; }
    void Register(const std::shared_ptr<IEntity>&, bool, bool) override {}
    void UnRegister(const std::shared_ptr<IEntity>&, bool, bool) override {}
    void Clear() override { started = false; }
};

void RunWalk(Walk walk, Entity& e) {
    switch (walk) {
    case Walk::Update: e.Update(0.1f, 0.1f, nullptr); break;
    case Walk::LateUpdate: e.LateUpdate(0.1f, 0.1f, nullptr); break;
    case Walk::FixedUpdate: e.FixedUpdate(nullptr); break;
    }
}

// The parent is cleared from inside a child's hook while only the parent holds its
// children: the child whose hook runs must outlive the call, the walk ends, and the
// children are let go once it has.
TEST_F(EntityTest, ClearingTheParentFromInsideItsWalkEndsTheWalkAndFreesChildrenAfterIt) {
    for (Walk walk : {Walk::Update, Walk::LateUpdate, Walk::FixedUpdate}) {
        SCOPED_TRACE(NameOf(walk));
        auto parent = std::make_shared<Walker>();
        std::weak_ptr<Walker> first, second;
        {
            auto a = std::make_shared<Walker>();
            auto b = std::make_shared<Walker>();
            first = a;
            second = b;
            parent->Register(a, false, false);
            parent->Register(b, false, false);
        }
        Tick(parent);  // initialises all three
        NextFrame();

        bool aliveInHook = false;
        const auto slot = static_cast<std::size_t>(walk);
        first.lock()->onWalk[slot] = [&, raw = first.lock().get()] {
            parent->Clear();
            aliveInHook = !first.expired();
            raw->SetName("still here");  // the child's own state is still usable
        };
        RunWalk(walk, *parent);

        EXPECT_TRUE(aliveInHook);
        EXPECT_TRUE(parent->Entities().empty());
        EXPECT_TRUE(first.expired());
        EXPECT_TRUE(second.expired());
    }
}

// A second child after the one that clears the parent is not visited by that walk.
TEST_F(EntityTest, ClearInsideTheWalkSkipsTheRemainingChildren) {
    auto parent = std::make_shared<Walker>();
    auto a = std::make_shared<Walker>();
    auto b = std::make_shared<Walker>();
    parent->Register(a, false, false);
    parent->Register(b, false, false);
    Tick(parent);
    ASSERT_EQ(b->calls[0], 1);
    a->onWalk[0] = [&] { parent->Clear(); };
    Tick(parent);
    EXPECT_EQ(b->calls[0], 1);
    EXPECT_TRUE(parent->Entities().empty());
    EXPECT_FALSE(b->StartInitialized());  // cleared with its parent
}

// Children that are not Entity objects are driven through the interface, and removing a
// child in the middle keeps every later child paired with its own calls.
TEST_F(EntityTest, InterfaceOnlyChildrenAreDrivenAndStayInStepAfterRemovals) {
    auto parent = std::make_shared<Walker>();
    auto a = std::make_shared<Walker>();
    auto plain = std::make_shared<PlainChild>();
    auto b = std::make_shared<Walker>();
    parent->Register(a, false, false);
    parent->Register(plain, false, false);
    parent->Register(b, false, false);
    parent->UnRegister(a, false, false);

    Tick(parent);
    parent->LateUpdate(0.1f, 0.1f, nullptr);
    parent->FixedUpdate(nullptr);

    EXPECT_EQ(plain->inits, 1);
    EXPECT_EQ(plain->updates, 1);
    EXPECT_EQ(plain->lateUpdates, 1);
    EXPECT_EQ(plain->fixedUpdates, 1);
    EXPECT_EQ(b->calls[0], 1);
    EXPECT_EQ(b->calls[1], 1);
    EXPECT_EQ(b->calls[2], 1);
    EXPECT_EQ(a->calls[0], 0);
}

// Timer callbacks that clear and re-initialise their entity replace the slot array the
// timer step is walking: from the finish hook (the step still reads the slot after it) and
// from the action itself.
class Reiniting : public Probe {
public:
    using Probe::Probe;
    bool fromHook = false;

protected:
    void OnTimerFinish(int index, IndexedTimer& slot) override {
        Probe::OnTimerFinish(index, slot);
        if (fromHook && inits == 1) {
            Clear();
            Init();
        }
    }
};

TEST_F(EntityTest, TimerCallbacksThatReinitialiseTheirEntityLeaveTheStepSound) {
    for (bool fromHook : {true, false}) {
        SCOPED_TRACE(fromHook ? "finish hook" : "action");
        auto e = std::make_shared<Reiniting>("e");
        e->fromHook = fromHook;
        e->Init();
        int runs = 0;
        e->ExecuteDelay(
            [&] {
                ++runs;
                if (!fromHook) {
                    e->Clear();
                    e->Init();
                }
            },
            0.05f);
        e->SetTimer(0.05f, 1, false);
        Tick(e);
        Tick(e);
        // A Clear from the hook empties the finished slot first, so its action is gone.
        EXPECT_EQ(runs, fromHook ? 0 : 1);
        EXPECT_EQ(e->inits, 2);
        for (int i = 0; i < e->TimerCount(); ++i) EXPECT_FALSE(e->GetTimerState(i)->isActive);
    }
}

// A Clear made by the initialisation hook itself cancels the initialisation it belongs to.
TEST_F(EntityTest, ClearInsideThePendingInitHookCancelsThatInitialisation) {
    TaskCompletionSource<void> first, second;
    auto e = MakeProbe("e");
    int hooks = 0;
    e->initAsync = [&] {
        if (++hooks == 1) {
            e->Clear();
            return first.Task();
        }
        return second.Task();
    };
    e->Init();
    const std::string cancelled = "OnInitAsync has an exception System.OperationCanceledException";
    EXPECT_EQ(CountContaining(cancelled), 1) << testing::PrintToString(AllTexts());
    first.SetResult();
    EXPECT_FALSE(e->IsSelfInitialized());

    e->Init();
    second.SetResult();
    EXPECT_TRUE(e->IsSelfInitialized());
    EXPECT_EQ(CountContaining(cancelled), 1);
}

// One token until the next Clear, which cancels it; a fresh one after.
TEST_F(EntityTest, AsyncTokenIsStableUntilTheNextClear) {
    auto e = MakeProbe("e");
    auto before = e->AsyncMethodsToken();
    EXPECT_TRUE(before == e->AsyncMethodsToken());
    EXPECT_TRUE(before.CanBeCanceled());
    e->Init();
    EXPECT_TRUE(before == e->AsyncMethodsToken());
    EXPECT_FALSE(before.IsCancellationRequested());

    e->Clear();
    EXPECT_TRUE(before.IsCancellationRequested());
    auto after = e->AsyncMethodsToken();
    EXPECT_FALSE(after == before);
    EXPECT_FALSE(after.IsCancellationRequested());

    // A pending initialisation is tied to the token in force and ends with the next Clear.
    TaskCompletionSource<void> never;
    e->initAsync = [&] { return never.Task(); };
    e->Init();
    e->Clear();
    EXPECT_TRUE(after.IsCancellationRequested());
    EXPECT_EQ(CountContaining("OnInitAsync has an exception System.OperationCanceledException"), 1);
}

// The last owner of an entity lets go of it from inside a call the entity is making: a
// child's hook during each of the three walks, the entity's own timer action, its own
// synchronously finished job's callback, a child's Clear during the entity's Clear. The
// entity lives until that call has returned, the walk still reaches the later children,
// and the entity is freed after it.
TEST_F(EntityTest, LastOwnerDroppedInsideACallKeepsTheEntityUntilTheCallReturns) {
    enum class Where { UpdateWalk, LateUpdateWalk, FixedUpdateWalk, TimerAction, JobCallback, ChildClear };
    const std::pair<Where, const char*> cases[] = {
        {Where::UpdateWalk, "update walk"},   {Where::LateUpdateWalk, "late update walk"},
        {Where::FixedUpdateWalk, "fixed update walk"}, {Where::TimerAction, "timer action"},
        {Where::JobCallback, "job callback"}, {Where::ChildClear, "child clear"},
    };
    for (const auto& [where, name] : cases) {
        SCOPED_TRACE(name);
        auto owner = std::make_shared<Walker>();
        std::weak_ptr<Walker> watch = owner;
        Walker* raw = owner.get();
        auto a = std::make_shared<Walker>();
        auto b = std::make_shared<Walker>();
        owner->Register(a, false, false);
        owner->Register(b, false, false);
        Tick(owner);
        NextFrame();
        auto drop = [&owner] { owner.reset(); };

        switch (where) {
        case Where::UpdateWalk:
        case Where::LateUpdateWalk:
        case Where::FixedUpdateWalk: {
            const Walk walk = where == Where::UpdateWalk       ? Walk::Update
                              : where == Where::LateUpdateWalk ? Walk::LateUpdate
                                                               : Walk::FixedUpdate;
            const auto slot = static_cast<std::size_t>(walk);
            a->onWalk[slot] = drop;
            const int before = b->calls[slot];
            RunWalk(walk, *raw);
            EXPECT_EQ(b->calls[slot], before + 1);
            break;
        }
        case Where::TimerAction:
            raw->ExecuteDelay(drop, 0.05f);
            raw->Update(0.1f, 0.1f, nullptr);
            EXPECT_EQ(b->calls[0], 2);
            break;
        case Where::JobCallback:
            raw->ExecuteOnce<int>(
                Delegate<Task<int>()>([] { return System::Threading::Tasks::FromResult(7); }), false,
                [&](int) { drop(); }, "k");
            break;
        case Where::ChildClear:
            a->onWalk[0] = nullptr;
            b->onClear = drop;
            raw->Clear();
            break;
        }
        EXPECT_TRUE(watch.expired());
    }
}

// An entity that only its parent's list holds is dropped from that list by its own child's
// hook: the parent's walk still holds it until the walk ends, its later children are still
// driven, and it is freed once the walk is over.
TEST_F(EntityTest, ChildDroppedFromItsParentInsideItsOwnWalkLivesUntilTheParentsWalkEnds) {
    for (Walk walk : {Walk::Update, Walk::LateUpdate}) {
        SCOPED_TRACE(NameOf(walk));
        const auto slot = static_cast<std::size_t>(walk);
        auto root = std::make_shared<Walker>();
        auto middle = std::make_shared<Walker>();
        auto first = std::make_shared<Walker>();
        auto second = std::make_shared<Walker>();
        root->Register(middle, false, false);
        middle->Register(first, false, false);
        middle->Register(second, false, false);
        Tick(root);
        std::weak_ptr<Walker> watch = middle;
        Walker* raw = middle.get();
        first->onWalk[slot] = [&root, raw] {
            root->UnRegister(std::shared_ptr<IEntity>(raw->shared_from_this(), static_cast<IEntity*>(raw)), false,
                             false);
        };
        middle.reset();
        NextFrame();
        const int before = second->calls[slot];
        RunWalk(walk, *root);
        EXPECT_EQ(second->calls[slot], before + 1);
        if (walk == Walk::LateUpdate) {
            // The late walk does not apply pending removals; the next update's walk does.
            EXPECT_FALSE(watch.expired());
            Tick(root);
        }
        EXPECT_TRUE(watch.expired());
        EXPECT_TRUE(root->Entities().empty());
    }
}

// Overrides of Update and LateUpdate in a child class are what a parent's walk calls.
TEST_F(EntityTest, ChildThatOverridesItsStepsIsDrivenThroughTheOverrides) {
    class OwnSteps : public Walker {
    public:
        int ownUpdates = 0, ownLateUpdates = 0;
        void Update(float e, float r, const System::Object* updater) override {
            ++ownUpdates;
            Walker::Update(e, r, updater);
        }
        void LateUpdate(float e, float r, const System::Object* updater) override {
            ++ownLateUpdates;
            Walker::LateUpdate(e, r, updater);
        }
    };
    class Deeper final : public OwnSteps {};
    auto root = std::make_shared<Walker>();
    auto own = std::make_shared<OwnSteps>();
    auto deeper = std::make_shared<Deeper>();
    auto plain = std::make_shared<Walker>();
    root->Register(own, false, false);
    root->Register(deeper, false, false);
    root->Register(plain, false, false);
    for (int frame = 0; frame < 2; ++frame) {
        Tick(root);
        root->LateUpdate(0.1f, 0.1f, nullptr);
    }
    for (const OwnSteps* e : {static_cast<const OwnSteps*>(own.get()), static_cast<const OwnSteps*>(deeper.get())}) {
        EXPECT_EQ(e->ownUpdates, 2);
        EXPECT_EQ(e->ownLateUpdates, 2);
        EXPECT_EQ(e->calls[0], 2);
        EXPECT_EQ(e->calls[1], 2);
    }
    EXPECT_EQ(plain->calls[0], 2);
    EXPECT_EQ(plain->calls[1], 2);
}

// Makes entities in one buffer, one at a time, so that an entity made after another was
// destroyed lives at the same address; the control block is apart, as with a shared_ptr made
// from a pointer, and outlives the object while weak references remain.
struct SameAddress {
    alignas(Probe) static inline unsigned char buffer[sizeof(Probe)];
    static std::shared_ptr<Probe> Make(std::string name) {
        return std::shared_ptr<Probe>(new (buffer) Probe(std::move(name)), [](Probe* p) { p->~Probe(); });
    }
};

// A parent that drove a child is freed and a new parent made at its address takes the
// child: the record of the last updater names the new parent, not the freed one.
TEST_F(EntityTest, UpdaterRecordLeftByAFreedParentAtTheSameAddressIsTakenAgain) {
    auto child = MakeProbe("child");
    const void* address = nullptr;
    {
        auto gone = SameAddress::Make("gone");
        address = gone.get();
        gone->Register(child, false, false);
        NextFrame();
        gone->Update(0, 0, nullptr);
        gone->LateUpdate(0, 0, nullptr);
    }
    auto next = SameAddress::Make("next");
    ASSERT_EQ(static_cast<const void*>(next.get()), address);
    next->Register(child, false, false);
    NextFrame();
    next->Update(0, 0, nullptr);
    next->LateUpdate(0, 0, nullptr);
    EXPECT_EQ(InvalidOperationMessage([&] { child->Update(0, 0, nullptr); }),
              " Bean child's Update has been called multiple times this frame, last updater next, this updater ");
    EXPECT_EQ(InvalidOperationMessage([&] { child->LateUpdate(0, 0, nullptr); }),
              " Bean child's LateUpdate has been called multiple times this frame, last updater next, this updater ");
}

// The walks keep a visit order of each tree for cache hints, made again only now and then
// after the trees change. Entities freed and added since it was made are walked as the
// lists say: the new ones each once, in list order, the freed ones never reached.
TEST_F(EntityTest, TreesChangedSinceTheLastWalkAreWalkedAsTheirListsStand) {
    auto root = MakeProbe("root");
    std::vector<std::string> visits;
    auto make = [&visits](const std::string& name) {
        auto probe = MakeProbe(name);
        probe->onUpdate = [&visits, name](Probe&) { visits.push_back(name); };
        return probe;
    };
    // 8 branches of 8 leaves: more entities than the hints look ahead.
    std::vector<std::shared_ptr<Probe>> branches;
    for (int b = 0; b < 8; ++b) {
        auto branch = make("b" + std::to_string(b));
        for (int l = 0; l < 8; ++l) branch->Register(make("b" + std::to_string(b) + "l" + std::to_string(l)), false, false);
        root->Register(branch, false, false);
        branches.push_back(branch);
    }
    auto frame = [&] {
        visits.clear();
        NextFrame();
        root->Update(0, 0, nullptr);
        root->LateUpdate(0, 0, nullptr);
    };
    frame();
    ASSERT_EQ(visits.size(), 8u * 9);

    // Free every other branch with its leaves, and hang new entities where they were.
    for (int b = 0; b < 8; b += 2) {
        root->UnRegister(branches[static_cast<std::size_t>(b)], false, false);
        branches[static_cast<std::size_t>(b)].reset();
    }
    std::vector<std::string> expected;
    for (int b = 0; b < 8; ++b) {
        if (b % 2 == 0) {
            auto fresh = make("n" + std::to_string(b));
            for (int l = 0; l < 3; ++l) fresh->Register(make("n" + std::to_string(b) + "l" + std::to_string(l)), false, false);
            root->Register(fresh, false, false);
            branches[static_cast<std::size_t>(b)] = fresh;
        }
    }
    // The list order: the kept branches, then the new ones in the order they came.
    for (int b = 1; b < 8; b += 2) {
        expected.push_back("b" + std::to_string(b));
        for (int l = 0; l < 8; ++l) expected.push_back("b" + std::to_string(b) + "l" + std::to_string(l));
    }
    for (int b = 0; b < 8; b += 2) {
        expected.push_back("n" + std::to_string(b));
        for (int l = 0; l < 3; ++l) expected.push_back("n" + std::to_string(b) + "l" + std::to_string(l));
    }
    // Before and after the order is made again.
    for (int i = 0; i < 20; ++i) {
        frame();
        ASSERT_EQ(visits, expected) << "frame " << i;
    }
    for (const auto& branch : branches) {
        EXPECT_EQ(branch->updates, branch->lateUpdates);
        for (const auto& leaf : branch->Entities()) {
            auto* probe = dynamic_cast<Probe*>(leaf.get());
            ASSERT_NE(probe, nullptr);
            EXPECT_EQ(probe->updates, probe->lateUpdates);
        }
    }
}

} // namespace
} // namespace EntityTests
