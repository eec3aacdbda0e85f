// Flag blackboards and conditions: value and trigger words, names, the enumeration check,
// the left fold of sub-conditions and negation.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <boost/describe/enum.hpp>

#include "fsm/Blackboard.h"
#include "runtime/Exception.h"

namespace FsmBlackboardTests {

using ModuleRuntime::Fsm::Blackboard;
using ModuleRuntime::Fsm::BlackboardCondition;
using ModuleRuntime::Fsm::FlagBit;
using ModuleRuntime::Fsm::IBlackboard;
using ModuleRuntime::Fsm::ConditionHelper::Is;

// Drives boards and conditions through their public calls and checks the bits that come out.
// SetBool writes the value word, while trigger bits are brought in by WithTrigger, which passes
// both words through Merge. The board tests compare words, names and exception texts. The
// condition tests put chosen words on a board and compare the answer of Met, so they depend on the
// bit layout that the board tests establish.
enum class Abc : std::int8_t { A = 1, B, C };
BOOST_DESCRIBE_ENUM(Abc, A, B, C)

// Starts high so that the last flag is 63.
enum class High : std::int8_t { X61 = 61, X62, X63 };
BOOST_DESCRIBE_ENUM(High, X61, X62, X63)

enum class Gap : std::int8_t { A = 1, B = 2, C = 4 };
// The value 3 is skipped, so C is the member that the sequence check must report, with its value
// 4.
BOOST_DESCRIBE_ENUM(Gap, A, B, C)

enum class WithZero : std::int8_t { None = 0, A = 1 };
BOOST_DESCRIBE_ENUM(WithZero, None, A)

// A board whose trigger word is set through Merge, the only way in.
Blackboard<Abc> WithTrigger(std::uint64_t value, std::uint64_t trigger) {
    // Hands out two words exactly as given. The other overrides are fixed stubs, so a Raw can
    // carry bits into Merge but cannot answer questions about single flags.
    struct Raw final : IBlackboard {
        std::uint64_t v, t;
        Raw(std::uint64_t v, std::uint64_t t) : v(v), t(t) {}
        std::uint64_t Value() const override { return v; }
        std::uint64_t TriggerValue() const override { return t; }
        bool AllContain(std::uint64_t) const override { return false; }
        bool NoneContain(std::uint64_t) const override { return false; }
        bool SetBool(int, bool) override { return false; }
        bool Has(int) const override { return false; }
        std::string Dump() const override { return {}; }
        void Clear() override {}
    };
    Blackboard<Abc> board;
    // The second source is all zero, so the merged words equal the two arguments. Both temporaries
    // live until the end of this statement, long enough for Merge to read them.
    board.Merge(Raw(value, trigger), Raw(0, 0));
    return board;
}

TEST(BlackboardTest, SetBoolReportsWhetherTheWordChanged) {
    Blackboard<Abc> board;
    EXPECT_TRUE(board.SetBool(3, true));
    // The result tells whether the word changed, not whether the flag is set: setting a set flag
    // gives false, and so does clearing a clear one.
    EXPECT_FALSE(board.SetBool(3, true));
    EXPECT_TRUE(board.SetBool(3, false));
    EXPECT_FALSE(board.SetBool(3, false));
    EXPECT_EQ(board.Value(), 0u);
}

TEST(BlackboardTest, HighFlagsUseTheirOwnBit) {
    Blackboard<High> board;
    EXPECT_TRUE(board.SetBool(63, true));
    EXPECT_TRUE(board.Has(63));
    EXPECT_FALSE(board.Has(31));
    // The shifted one must be a 64-bit value, because shifting a plain int by 63 is undefined.
    EXPECT_EQ(board.Value(), std::uint64_t{1} << 63);
    EXPECT_EQ(board.Dump(), "X63");
    board.SetBool(40, true);
    EXPECT_TRUE(board.Has(40));
    EXPECT_FALSE(board.Has(8));  // 40 mod 32: a 32-bit shift would alias it
}

TEST(BlackboardTest, ShiftCountsAreTakenModulo64) {
    EXPECT_EQ(FlagBit(64), FlagBit(0));
    EXPECT_EQ(FlagBit(65), FlagBit(1));
    // Counts wrap at both ends, so -1 lands on the top bit. A negative flag number passed here
    // therefore does not mean "not set" as it does in a condition.
    EXPECT_EQ(FlagBit(-1), FlagBit(63));
    Blackboard<Abc> board;
    // 67 is 64 + 3, so this sets the bit that Has(3) reads, although Abc has no member of either
    // value above 3.
    board.SetBool(67, true);
    EXPECT_TRUE(board.Has(3));
}

// Has and Dump read the value word alone, while AllContain and NoneContain also take trigger bits
// into account. With flag 2 present only as a trigger, the board looks empty to the first pair and
// holds the flag for the second.
TEST(BlackboardTest, TriggerBitsCountAsPresentButNotAsSet) {
    auto board = WithTrigger(0, FlagBit(2));
    EXPECT_FALSE(board.Has(2));
    EXPECT_TRUE(board.AllContain(FlagBit(2)));
    EXPECT_FALSE(board.NoneContain(FlagBit(2)));
    EXPECT_EQ(board.Dump(), "<EMPTY>");
    // An empty mask asks for nothing and forbids nothing, so both questions are answered with true
    // at once.
    EXPECT_TRUE(board.AllContain(0));
    EXPECT_TRUE(board.NoneContain(0));
    board.ResetTriggers();
    EXPECT_TRUE(board.NoneContain(FlagBit(2)));
}

TEST(BlackboardTest, MergeReplacesTheBoardsOwnBits) {
    Blackboard<Abc> board, a, b;
    board.SetBool(1, true);
    a.SetBool(2, true);
    b.SetBool(3, true);
    // The result is the union of the two sources. Flag 1, set on the board beforehand, is in
    // neither and is lost.
    board.Merge(a, b);
    EXPECT_EQ(board.Value(), FlagBit(2) | FlagBit(3));
    auto withTrigger = WithTrigger(0, FlagBit(1));
    // The two words are merged separately: flag 1 stays a trigger bit, and flag 2 from the other
    // source stays a value bit.
    board.Merge(withTrigger, a);
    EXPECT_EQ(board.Value(), FlagBit(2));
    EXPECT_EQ(board.TriggerValue(), FlagBit(1));
    board.Clear();
    EXPECT_EQ(board.Value() | board.TriggerValue(), 0u);
}

TEST(BlackboardTest, EqualityReadsTheValueWordOnly) {
    auto a = WithTrigger(FlagBit(1), FlagBit(2));
    auto b = WithTrigger(FlagBit(1), FlagBit(3));
    EXPECT_TRUE(a == b);
    // The cast selects the comparison through the interface. A null pointer compares unequal
    // instead of being dereferenced.
    EXPECT_TRUE(a.Equals(static_cast<const IBlackboard*>(&b)));
    EXPECT_FALSE(a.Equals(static_cast<const IBlackboard*>(nullptr)));
    Blackboard<High> other;
    // Both boards are empty and their words agree, so the difference must come from the
    // enumeration type.
    EXPECT_FALSE(Blackboard<Abc>().Equals(static_cast<const IBlackboard*>(&other)));
    b.SetBool(3, true);
    EXPECT_FALSE(a == b);
}

TEST(BlackboardTest, DumpListsSetFlagsInValueOrder) {
    EXPECT_EQ(Blackboard<Abc>().Dump(), "<EMPTY>");
    // The flags are given as 3, 1 but printed as A, C, so the order of setting leaves no trace.
    auto board = Blackboard<Abc>::Create({3, 1});
    EXPECT_EQ(board->Dump(), "A, C");
    EXPECT_EQ(Blackboard<Abc>::BlackboardTypeCount(), 3);
    EXPECT_EQ(Blackboard<Abc>::BlackboardTypeNames(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(BlackboardTest, EnumerationsWithAGapOrAZeroAreRefused) {
    try {
        Blackboard<Gap> board;
        FAIL() << "a gap was accepted";
    } catch (const System::InvalidOperationException& e) {
        // The text names the first member that breaks the sequence, and writes the enumeration's
        // scope with a dot instead of the C++ double colon.
        EXPECT_EQ(e.Message(), "the bit value C in enum FsmBlackboardTests.Gap is 4, which constitutes a gap in the "
                               "number order, make sure all bits are in sequence");
    }
    try {
        Blackboard<WithZero> board;
        FAIL() << "a zero member was accepted";
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "the bit value None in enum FsmBlackboardTests.WithZero is 0, which is illegal in this "
                               "case, make sure all bits are signed");
    }
    // Checked at every construction, not only the first.
    EXPECT_THROW(Blackboard<Gap>(), System::InvalidOperationException);
    // High begins at 61 and is accepted, so the sequence need not begin at 1; its members must
    // just follow one another.
    EXPECT_NO_THROW(Blackboard<High>());
}

// --- conditions ----------------------------------------------------------------------------

struct ConditionCase {
    const char* name;
    BlackboardCondition cond;
    std::uint64_t value;
    bool met;
};

TEST(BlackboardConditionTest, MetFollowsTheLeftFold) {
    // Sub-conditions fold from the left: with only flag 3, (1 & 2) | 3 is false, then true. And
    // with a nested Or evaluates the nested part first, so 1 & (2 | 3) is false and true, which is
    // false. Negation depends on the form: !(Is(2) & Is(4)) inverts the combined result, so flag 2
    // alone meets it, while !{2, 4} asks for neither flag, so flag 2 alone fails it. 259 cut to 8
    // bits is 3.
    const ConditionCase cases[] = {
        {"empty condition, empty board", BlackboardCondition{}, 0, true},
        {"empty condition, full board", BlackboardCondition{}, ~std::uint64_t{0}, true},
        {"Is(-5) without 5", Is(-5), FlagBit(4), true},
        {"Is(-5) with 5", Is(-5), FlagBit(5), false},
        {"(1 & 2) | 3, only 3", Is(1) & Is(2) | Is(3), FlagBit(3), true},
        {"1 & (2 | 3), only 3", Is(1).And(Is(2).Or(Is(3))), FlagBit(3), false},
        {"1 & (2 | 3), 1 and 3", Is(1).And(Is(2).Or(Is(3))), FlagBit(1) | FlagBit(3), true},
        {"!(2 & 4), only 2", !(Is(2) & Is(4)), FlagBit(2), true},
        {"!(2 & 4), 2 and 4", !(Is(2) & Is(4)), FlagBit(2) | FlagBit(4), false},
        {"!{2, 4}, only 2", !BlackboardCondition{2, 4}, FlagBit(2), false},
        {"!{2, 4}, neither", !BlackboardCondition{2, 4}, 0, true},
        {"{3, -5}", BlackboardCondition{3, -5}, FlagBit(3), true},
        {"{3, -5} with 5", BlackboardCondition{3, -5}, FlagBit(3) | FlagBit(5), false},
        {"Is(0) needs bit 0", Is(0), FlagBit(1), false},
        {"Is cuts to 8 bits", Is(256 + 3), FlagBit(3), true},
    };
    for (const auto& c : cases) {
        Blackboard<High> board;  // any enumeration: conditions read the words only
        // Merge puts raw words on the board, so cases can use bits that name no member, such as
        // bit 0 or all 64. The empty second board adds nothing.
        board.Merge(WithTrigger(c.value, 0), Blackboard<Abc>());
        EXPECT_EQ(c.cond.Met(board), c.met) << c.name;
    }
}

TEST(BlackboardConditionTest, TriggerBitsSatisfyAndBlockConditions) {
    auto board = WithTrigger(0, FlagBit(5));
    EXPECT_TRUE(Is(5).Met(board));
    EXPECT_FALSE(Is(-5).Met(board));
}

TEST(BlackboardConditionTest, CombinatorsLeaveTheirOperandsUnchanged) {
    const BlackboardCondition a = Is(1);
    const BlackboardCondition b = a & Is(2);
    const BlackboardCondition c = b | Is(3);
    EXPECT_TRUE(a.SubConditions().empty());
    EXPECT_EQ(b.SubConditions().size(), 1u);
    EXPECT_EQ(c.SubConditions().size(), 2u);
    // Extending b keeps its sub-condition as the same object in c, so changing that object in
    // place would alter both conditions.
    EXPECT_EQ(c.SubConditions()[0].second, b.SubConditions()[0].second);  // shared, not copied
}

TEST(BlackboardConditionTest, ToStringPrintsBothMasks) {
    // The first number is the mask of required flags, the second that of forbidden ones: 1 gives 2
    // and -2 gives 4. Negating Is(3) moves its bit, 8, from the first mask to the second.
    EXPECT_EQ(BlackboardCondition({1, -2}).ToString(), "2, 4");
    EXPECT_EQ(Is(63).ToString(), "9223372036854775808, 0");
    EXPECT_EQ((!Is(3)).ToString(), "0, 8");
}

} // namespace FsmBlackboardTests
