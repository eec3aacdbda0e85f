// Scene mirrors of conditional machines: one per machine, arranged like the machine tree
// under "Cond Fsm Debugger", and harmless once a machine is freed.

#include "FsmTestSupport.h"

#include "engine/GameObject.h"
#include "engine/Transform.h"

namespace FsmTests {
namespace {

// Enters machines and looks up the scene objects that FsmDebugManager keeps for them. MirrorOf
// leads from a state to its mirror's transform, whose parent and child count show the arrangement.
// The base fixture resets the manager around each test, so the child counts start from an empty
// root.
class MirrorTest : public FsmTest {
protected:
    static Engine::Ref<Engine::Transform> ManagerRoot() { return FsmDebugManager::Instance()->gameObject()->transform(); }
    // A state without a mirror gives an empty reference, so callers check the result before asking
    // for its parent.
    static Engine::Ref<Engine::Transform> MirrorOf(const State<>* state) {
        auto info = FsmDebugManager::Instance()->GetDebugger(state);
        return info ? info->gameObject()->transform() : Engine::Ref<Engine::Transform>();
    }
};

TEST_F(MirrorTest, TheManagersObjectIsNamedCondFsmDebugger) {
    EXPECT_EQ(FsmDebugManager::Instance()->gameObject()->name(), "Cond Fsm Debugger");
}

TEST_F(MirrorTest, AMachineEnteredTwiceHasOneMirror) {
    auto root = MakeRec("Root");
    root->AddState("A", MakeRec("A"));
    root->AddEntryTrans("A");
    root->Init();
    root->Clear();
    // The second Init must find the mirror made by the first, so the count below stays at 1.
    root->Init();
    EXPECT_EQ(ManagerRoot()->childCount(), 1);
    auto info = FsmDebugManager::Instance()->GetDebugger(root.get());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Fsm.lock(), root);
    EXPECT_EQ(info->gameObject()->name(), "Root");
    EXPECT_TRUE(info->historyDumps.empty());
}

TEST_F(MirrorTest, AConditionalTreeIsMirroredAsATree) {
    auto root = MakeRec("Root");
    auto a = MakeRec("A");
    auto a1 = MakeRec("A1");
    auto plain = std::make_shared<State<>>();
    auto underPlain = MakeRec("UnderPlain");
    a->AddState("A1", a1);
    a->AddEntryTrans("A1");
    // The plain state breaks the chain of conditional machines, so UnderPlain is not mirrored when
    // the root is initialised.
    plain->AddState("U", underPlain);
    root->AddState("A", a);
    root->AddState("P", plain);
    root->AddEntryTrans("A");
    root->AddTrans("A", "P", 0, true);

    root->Init();
    ASSERT_TRUE(MirrorOf(root.get()));
    EXPECT_EQ(MirrorOf(root.get())->parent(), ManagerRoot());
    EXPECT_EQ(MirrorOf(a.get())->parent(), MirrorOf(root.get()));
    EXPECT_EQ(MirrorOf(a1.get())->parent(), MirrorOf(a.get()));
    EXPECT_FALSE(MirrorOf(plain.get())) << "a plain state has no mirror";
    EXPECT_FALSE(MirrorOf(underPlain.get())) << "not reachable through conditional machines";

    // Entered later under the plain state, which has no mirror: it goes under the manager.
    root->ChangeState("P");
    plain->ChangeState("U");
    ASSERT_TRUE(MirrorOf(underPlain.get()));
    EXPECT_EQ(MirrorOf(underPlain.get())->parent(), ManagerRoot());
    // The two children are the mirrors of Root and UnderPlain; those of A and A1 hang deeper.
    EXPECT_EQ(ManagerRoot()->childCount(), 2);
}

TEST_F(MirrorTest, AFreedMachineLeavesItsMirrorAndResetDoesNothing) {
    auto root = MakeRec("Root", journal);
    root->AddState("A", MakeRec("A", journal));
    root->AddEntryTrans("A");
    root->Init();
    auto info = FsmDebugManager::Instance()->GetDebugger(root.get());
    ASSERT_TRUE(info);

    info->ResetFsm();
    EXPECT_EQ(LinesOf("Root").back(), "Root.OnReset");

    std::weak_ptr<Rec> watch = root;
    // This drops the test's own strong reference. The debugger's reference is weak, as the lock
    // call in an earlier test shows, so the machine is freed here.
    root.reset();
    EXPECT_TRUE(watch.expired()) << "the manager keeps machines alive";
    EXPECT_TRUE(info) << "mirrors are never removed";
    // Emptied so that a line found afterwards could only come from the reset that follows. The
    // test shares ownership of the journal, which therefore outlives the machine.
    journal->clear();
    info->ResetFsm();
    EXPECT_TRUE(journal->empty());

    // A new machine, possibly at the freed one's address, gets a mirror of its own.
    auto next = MakeRec("Next");
    next->Init();
    EXPECT_TRUE(MirrorOf(next.get()));
    // The freed machine's mirror and the new one.
    EXPECT_EQ(ManagerRoot()->childCount(), 2);
}

} // namespace
} // namespace FsmTests
