// Which met transition a conditional machine takes: priorities within a list, the state's
// list against the global one, unmet and self-targeting transitions, entry transitions.

#include "FsmTestSupport.h"

#include <string>
#include <vector>

namespace FsmTests {
namespace {

// Sets up machines whose transitions compete and checks which one GetCurrentTransition returns.
// Build turns a table row into a machine that stands in S, and the row's expected index is
// compared with the name of the chosen target. The remaining tests build their machines by hand,
// because they need a self-targeting transition, a state that finishes, or real frames. Conditions
// read the board's flags, so raising a flag after Init is what makes the transitions compete.
enum class ListKind { State, Global, Entry };

// One transition to add. Its position in the vector gives the target's name, so index 2 leads to
// T2, and also the order of adding, which settles ties.
struct Candidate {
    ListKind list;
    int priority;
    bool met;
};

struct ChoiceCase {
    const char* name;
    std::vector<Candidate> candidates;
    int expected;  // index of the candidate taken, -1 for none
};

// A machine standing in sub-state "S", with one target state per candidate ("T0", "T1", ...);
// a met candidate's condition is flag A, an unmet one's flag B (never set).
class ChoiceTest : public FsmTest {
protected:
    std::shared_ptr<CondState<>> Build(const std::vector<Candidate>& candidates) {
        auto root = std::make_shared<CondState<>>();
        root->SetBlackboard(Board());
        root->AddState("S", MakeRec("S"));
        // The states share the tag "T"; the name passed to AddState is the one a transition refers
        // to, so that one must be unique.
        for (std::size_t i = 0; i < candidates.size(); ++i) root->AddState("T" + std::to_string(i), MakeRec("T"));
        root->AddEntryTrans("S");
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto& c = candidates[i];
            const std::string to = "T" + std::to_string(i);
            // Is(1) reads flag A and Is(2) reads flag B, following the values in Flags.
            const auto cond = c.met ? Is(1) : Is(2);
            switch (c.list) {
                // The false lets the transition be chosen while S is still unfinished. With true
                // it would wait for S, which never finishes in these cases.
                case ListKind::State: root->AddTrans("S", to, c.priority, false, cond); break;
                case ListKind::Global: root->AddGlobalTrans(to, c.priority, false, cond); break;
                case ListKind::Entry: root->AddEntryTrans(to, c.priority, cond); break;
            }
        }
        root->Init();
        EXPECT_EQ(root->CurrentStateName(), "S");
        // A is raised only after Init. Were it set earlier, an entry candidate of priority 100
        // would already be met when the first sub-state is picked and would compete with S.
        root->SetBool(Flags::A, true);
        return root;
    }
};

TEST_F(ChoiceTest, TheBestMetTransitionIsTaken) {
    std::vector<Candidate> many;
    // Priorities run 0 to 6 over and over, so the highest, 6, first occurs at index 6 and again at
    // 13, 20 and so on. The tie goes to the first added, hence the expected 6.
    for (int i = 0; i < 150; ++i) many.push_back({ListKind::State, i % 7, true});
    std::vector<Candidate> manyWithUnmetTop = many;
    // This one gets index 150 and outranks the rest, but its flag is never set.
    manyWithUnmetTop.push_back({ListKind::State, 50, false});

    // Between the lists, a global transition needs a strictly higher priority: at 3 against 3 the
    // state's own wins even though it was added second. The priority of -20000 shows that there is
    // no lower limit under which a met transition is dropped.
    const ChoiceCase cases[] = {
        {"equal priorities in one list: the first added", {{ListKind::State, 1, true}, {ListKind::State, 1, true}}, 0},
        {"equal global priorities: the first added", {{ListKind::Global, 2, true}, {ListKind::Global, 2, true}}, 0},
        {"state against global, equal: the state's", {{ListKind::Global, 3, true}, {ListKind::State, 3, true}}, 1},
        {"a strictly higher global wins", {{ListKind::State, 3, true}, {ListKind::Global, 4, true}}, 1},
        {"a lower global loses", {{ListKind::State, 3, true}, {ListKind::Global, 2, true}}, 0},
        {"unmet is never taken", {{ListKind::State, 100, false}}, -1},
        {"second and third met with 1 and 5",
         {{ListKind::State, 100, false}, {ListKind::State, 1, true}, {ListKind::State, 5, true}},
         2},
        {"a lone met transition whatever its priority", {{ListKind::State, -20000, true}}, 0},
        {"150 met: the first of the highest priority", many, 6},
        {"150 met and an unmet higher one", manyWithUnmetTop, 6},
        {"an unmet state list leaves the global one", {{ListKind::State, 9, false}, {ListKind::Global, 0, true}}, 1},
        {"entry transitions wait while a name is current", {{ListKind::Entry, 100, true}}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = Build(c.candidates);
        auto chosen = root->GetCurrentTransition();
        if (c.expected < 0) {
            EXPECT_EQ(chosen, nullptr);
        } else {
            // A fatal check, because the next line dereferences the result.
            ASSERT_NE(chosen, nullptr);
            EXPECT_EQ(chosen->ToStateName(), "T" + std::to_string(c.expected));
        }
    }
}

TEST_F(ChoiceTest, AGlobalTransitionToTheCurrentStateIsNeverTaken) {
    auto root = std::make_shared<CondState<>>();
    root->SetBlackboard(Board());
    root->AddState("S", MakeRec("S"));
    root->AddState("T", MakeRec("T"));
    root->AddEntryTrans("S");
    // Priority 100 would beat the later transition to T with priority 0. It is passed over because
    // its target is the current state, not because of its rank.
    root->AddGlobalTrans("S", 100, false, Is(1));
    root->Init();
    root->SetBool(Flags::A, true);
    EXPECT_EQ(root->GetCurrentTransition(), nullptr);

    // With the state's own list present, the self-targeting global one still never wins.
    root->AddTrans("S", "T", 0, false, Is(1));
    auto chosen = root->GetCurrentTransition();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->ToStateName(), "T");
}

TEST_F(ChoiceTest, GlobalTransitionsIgnoreAnUnfinishedStateUnlessTheyWaitForIt) {
    auto root = std::make_shared<CondState<>>();
    root->SetBlackboard(Board());
    auto s = MakeRec("S");
    root->AddState("S", s);
    root->AddState("T", MakeRec("T"));
    root->AddState("U", MakeRec("U"));
    root->AddEntryTrans("S");
    // The true makes this transition wait until S is finished. Until then U, with the lower
    // priority 0, is the best one available; afterwards T wins with 1 against 0.
    root->AddGlobalTrans("T", 1, true, Is(1));
    root->AddGlobalTrans("U", 0, false, Is(1));
    root->Init();
    root->SetBool(Flags::A, true);
    EXPECT_EQ(root->GetCurrentTransition()->ToStateName(), "U");
    // S is still current here: asking for the transition did not carry it out.
    s->Finish();
    EXPECT_EQ(root->GetCurrentTransition()->ToStateName(), "T");
}

TEST_F(ChoiceTest, EntryTransitionsPickAfterTheExitSubStateFinished) {
    auto root = std::make_shared<CondState<>>();
    root->SetBlackboard(Board());
    root->AddState("A", MakeRec("A", journal));
    root->AddState("B", MakeRec("B", journal));
    // The two entry conditions exclude each other: A is entered while flag B is clear, B once it
    // is set. The choice therefore shows when the conditions are read.
    root->AddEntryTrans("A", 0, Is(-2));
    root->AddEntryTrans("B", 0, Is(2));
    Drive(root);
    Tick();
    EXPECT_EQ(root->CurrentStateName(), "A");

    root->SetBool(Flags::B, true);
    // The flag is changed before the reset, so entering B afterwards means the entry conditions
    // were evaluated anew.
    root->Reset(true);
    EXPECT_TRUE(root->CurrentStateName().empty());  // the exit sub-state has no name
    int ticks = 0;
    // The limit of 10 frames turns a machine that never leaves the exit sub-state into a failed
    // test instead of an endless loop.
    while (root->CurrentStateName().empty() && ticks < 10) {
        // While the exit sub-state runs, no entry transition is met.
        EXPECT_EQ(root->GetCurrentTransition() != nullptr, root->CurrentState()->IsFinished());
        Tick();
        ++ticks;
    }
    EXPECT_EQ(root->CurrentStateName(), "B");
    // One frame is not enough to pass through the exit sub-state and enter the next state.
    EXPECT_GE(ticks, 2);
}

} // namespace
} // namespace FsmTests
