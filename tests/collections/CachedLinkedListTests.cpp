// CachedLinkedList: node recycling, the errors of its ends, SafeForEach under removals; and
// LinkedListRange over a live list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collections/DataStructures/CachedLinkedList.h"
#include "collections/DataStructures/LinkedListRange.h"
#include "runtime/Exception.h"

using ModuleRuntime::DataStructures::CachedLinkedList;
using ModuleRuntime::DataStructures::LinkedListRange;

namespace {

// Copies the values in walking order so that a list can be compared with a plain vector in one
// expression.
template <class T>
std::vector<T> Values(const CachedLinkedList<T>& list) {
    std::vector<T> out;
    for (const T& v : list) out.push_back(v);
    return out;
}

// The same for a range; its walk stops before the terminal node, so the terminal's value is not in
// the result.
template <class T>
std::vector<T> Values(const LinkedListRange<T>& range) {
    std::vector<T> out;
    for (const T& v : range) out.push_back(v);
    return out;
}

TEST(CachedLinkedList, EndsOfAnEmptyListRaise) {
    CachedLinkedList<int> list;
    // Caught by hand because the message is checked as well as the type. FAIL reports a call that
    // did not raise.
    try {
        list.RemoveFirst();
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "First is invalid.");
    }
    try {
        list.RemoveLast();
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Last is invalid.");
    }
}

TEST(CachedLinkedList, RemovedNodeIsResetAndReusedFirst) {
    CachedLinkedList<std::string> list;
    // The handle is kept to look at the node after it has left the list.
    auto x = list.AddLast("x");
    list.RemoveFirst();
    EXPECT_EQ(x->Value(), "");
    EXPECT_EQ(x->List(), nullptr);
    auto y = list.AddLast("y");
    // The old handle and the new one are the same node, so code that keeps a handle past the
    // removal will see "y" through it.
    EXPECT_EQ(y, x);
    EXPECT_EQ(y->Value(), "y");
    EXPECT_EQ(Values(list), std::vector<std::string>{"y"});
}

TEST(CachedLinkedList, ClearCachesNodesInListOrderUntilTheCacheIsDropped) {
    CachedLinkedList<std::string> list;
    auto a = list.AddLast("a");
    auto b = list.AddLast("b");
    auto c = list.AddLast("c");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // The cache is first in, first out: Clear stores a, b, c and the next three adds take them in
    // that order, whichever end or anchor they insert at.
    EXPECT_EQ(list.AddFirst("1"), a);
    EXPECT_EQ(list.AddLast("2"), b);
    EXPECT_EQ(list.AddAfter(list.First(), "3"), c);
    // "3" went in after the first node, between "1" and "2", so position in the list does not
    // follow the order of reuse.
    EXPECT_EQ(Values(list), (std::vector<std::string>{"1", "3", "2"}));

    list.Clear();
    // Clear has just put the three nodes back into the cache. Dropping it forces the next add to
    // make a new node.
    list.ClearCachedNodes();
    auto fresh = list.AddLast("4");
    EXPECT_NE(fresh, a);
    EXPECT_NE(fresh, b);
    EXPECT_NE(fresh, c);
}

TEST(CachedLinkedList, RefusedAnchorKeepsTheCache) {
    CachedLinkedList<int> list;
    CachedLinkedList<int> other;
    // Added and removed at once, which leaves exactly one node in the cache to watch.
    auto cached = list.AddLast(1);
    list.RemoveFirst();
    auto foreign = other.AddLast(9);
    // The anchor has to be checked before a node is taken from the cache; otherwise the refused
    // call would lose the cached one.
    EXPECT_THROW(list.AddAfter(foreign, 2), System::InvalidOperationException);
    EXPECT_THROW(list.AddBefore(nullptr, 2), System::ArgumentNullException);
    EXPECT_EQ(list.AddLast(3), cached);  // the refused calls took nothing from the cache
    EXPECT_THROW(list.Remove(foreign), System::InvalidOperationException);
    EXPECT_EQ(foreign->Value(), 9);  // a failed removal releases nothing
}

TEST(CachedLinkedList, RemoveByValueAndFind) {
    CachedLinkedList<int> list;
    for (int v : {1, 2, 1, 3}) list.Add(v);
    EXPECT_EQ(list.Find(1), list.First());
    // The list is 1, 2, 1, 3, so the last 1 is the node just before the end.
    EXPECT_EQ(list.FindLast(1), list.Last()->Previous());
    // Removes only the first match, leaving 2, 1, 3. A value that is not there gives false instead
    // of an error.
    EXPECT_TRUE(list.Remove(1));
    EXPECT_FALSE(list.Remove(7));
    EXPECT_EQ(Values(list), (std::vector<int>{2, 1, 3}));
    EXPECT_TRUE(list.Contains(1));
}

TEST(CachedLinkedList, EnumeratorFailsAfterAnAdd) {
    CachedLinkedList<int> list;
    list.AddLast(1);
    list.AddLast(2);
    auto e = list.GetEnumerator();
    // The first step works, so the error below comes from the add and not from the enumerator
    // itself.
    ASSERT_TRUE(e.MoveNext());
    list.AddLast(3);
    EXPECT_THROW(e.MoveNext(), System::InvalidOperationException);
}

TEST(CachedLinkedList, SafeForEachRemovingEachNodeVisitsAllAndCachesThem) {
    CachedLinkedList<int> list;
    // Holds the nodes in the order they were added, to recognise them when they come back from the
    // cache.
    std::vector<CachedLinkedList<int>::NodePtr> nodes;
    for (int v : {1, 2, 3}) nodes.push_back(list.AddLast(v));
    std::vector<int> seen;
    list.SafeForEach([&](int v) {
        seen.push_back(v);
        // The values are distinct, so removing by value hits the very node being visited.
        list.Remove(v);
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.Count(), 0);
    // Every node went to the cache, in removal order.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.AddLast(10 + i), nodes[static_cast<std::size_t>(i)]);
}

// The action removes the next node: the walk goes on from the live next, never with a reset
// value; when it also removed itself, the walk stops.
TEST(CachedLinkedList, SafeForEachWhenTheActionRemovesTheNextNode) {
    struct Case {
        const char* name;
        bool removeSelf;
        std::vector<int> seen;
        std::vector<int> left;
    };
    // Next only: 1 removes 2, 3 removes 4, and 5 has no next, so 1, 3, 5 are seen and left. Itself
    // and next: 1 removes 2 and then itself, the walk ends, and 3, 4, 5 stay unvisited.
    const Case cases[] = {
        {"next only", false, {1, 3, 5}, {1, 3, 5}},
        {"itself and next", true, {1}, {3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CachedLinkedList<int> list;
        for (int v : {1, 2, 3, 4, 5}) list.AddLast(v);
        std::vector<int> seen;
        list.SafeForEach([&](int v) {
            seen.push_back(v);
            auto node = list.Find(v);
            // The neighbour is looked up and removed while the current node is still linked; after
            // its own removal the node could not lead there.
            if (auto next = node->Next()) list.Remove(next);
            if (c.removeSelf) list.Remove(node);
        });
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(Values(list), c.left);
    }
}

TEST(CachedLinkedList, SafeForEachDoesNotVisitANodeAddedAfterTheLast) {
    CachedLinkedList<int> list;
    list.AddLast(1);
    list.AddLast(2);
    std::vector<int> seen;
    list.SafeForEach([&](int v) {
        seen.push_back(v);
        // The list holds 1, 2, 3 afterwards, yet the walk ends at the node that was last when its
        // visit began.
        if (v == 2) list.AddLast(3);
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

class LinkedListRangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"a", "b", "c", "d", "e"}) n.push_back(list.AddLast(v));
    }
    // Builds a range from indexes into n. The terminal is exclusive: R(0, 3) covers a, b, c and
    // stops at d.
    LinkedListRange<std::string> R(int first, int terminal) const {
        return LinkedListRange<std::string>(n[static_cast<std::size_t>(first)], n[static_cast<std::size_t>(terminal)]);
    }
    CachedLinkedList<std::string> list;
    std::vector<CachedLinkedList<std::string>::NodePtr> n;  // a, b, c, d, e
};

TEST_F(LinkedListRangeTest, DerivedRangesOverAToD) {
    const auto ad = R(0, 3);
    EXPECT_EQ(ad.Count(), 3);
    EXPECT_EQ(Values(ad), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(ad.Contains("d"));
    EXPECT_TRUE(ad.Contains("c"));

    // The range is made by a function so that a refused one raises inside the loop, under its try,
    // and not while the table is built.
    struct Case {
        const char* name;
        std::function<LinkedListRange<std::string>()> make;
        int first, terminal;  // -1: raises "Range is invalid."
    };
    // Take(5) asks for more than the three values and is cut at the terminal d. Skip(3) would
    // bring both ends together on d. Shift(1) moves both ends, giving b to e; Shift(2) would push
    // the terminal past e, and Shift(-1) would need a node before a.
    const Case cases[] = {
        {"Take(1)", [&] { return ad.Take(1); }, 0, 1},
        {"Take(3)", [&] { return ad.Take(3); }, 0, 3},
        {"Take(5)", [&] { return ad.Take(5); }, 0, 3},
        {"Take(0)", [&] { return ad.Take(0); }, -1, -1},
        {"Skip(1)", [&] { return ad.Skip(1); }, 1, 3},
        {"Skip(3)", [&] { return ad.Skip(3); }, -1, -1},
        {"Skip(0)", [&] { return ad.Skip(0); }, 0, 3},
        {"Shift(1)", [&] { return ad.Shift(1); }, 1, 4},
        {"Shift(0)", [&] { return ad.Shift(0); }, 0, 3},
        {"Shift(2)", [&] { return ad.Shift(2); }, -1, -1},
        {"Shift(-1)", [&] { return ad.Shift(-1); }, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.first < 0) {
            try {
                c.make();
                // Does not leave the test, so the remaining rows are still checked.
                ADD_FAILURE() << "no error";
            } catch (const System::ArgumentException& e) {
                EXPECT_STREQ(e.what(), "Range is invalid.");
            }
            continue;
        }
        auto r = c.make();
        EXPECT_EQ(r.First(), n[static_cast<std::size_t>(c.first)]);
        EXPECT_EQ(r.Terminal(), n[static_cast<std::size_t>(c.terminal)]);
    }
}

TEST_F(LinkedListRangeTest, ConstructorRefusesEqualOrMissingEnds) {
    // Equal ends would mean an empty range, which cannot be built; Take(0) and Skip(3) above are
    // refused with the same message.
    EXPECT_THROW(R(1, 1), System::ArgumentException);
    EXPECT_THROW(LinkedListRange<std::string>(n[0], nullptr), System::ArgumentException);
    EXPECT_THROW(LinkedListRange<std::string>(nullptr, n[0]), System::ArgumentException);
}

TEST_F(LinkedListRangeTest, DefaultRangeIsInvalid) {
    LinkedListRange<std::string> none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.Count(), 0);
    EXPECT_FALSE(none.Contains(""));
    // Shift and Skip hand back another range without ends, while Take and GetEnumerator raise.
    // Callers have to check IsValid before those two.
    EXPECT_EQ(none.Shift(1).First(), nullptr);
    EXPECT_EQ(none.Skip(1).First(), nullptr);
    EXPECT_THROW(none.Take(1), System::ArgumentException);
    EXPECT_THROW(none.GetEnumerator(), System::ArgumentException);
}

TEST_F(LinkedListRangeTest, WalkIsLive) {
    const auto bd = R(1, 3);
    auto e = bd.GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), "b");
    // The list's own enumerator raises after an add, but the range's enumerator follows the links
    // as they are now and so meets x just before d.
    list.AddBefore(n[3], "x");  // inside the run, between steps: no change check
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), "c");
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), "x");
    EXPECT_FALSE(e.MoveNext());
    // The range was made before x was added; it stores only its ends, so counting walks the
    // current nodes b, c, x.
    EXPECT_EQ(bd.Count(), 3);
    // Goes back to before the first node, so a MoveNext is needed before Current can be read
    // again.
    e.Reset();
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), "b");
}

TEST_F(LinkedListRangeTest, CountStopsWhenNodesRunOut) {
    auto be = R(1, 4);
    list.Remove(n[4]);  // the terminal left the list: the walk ends with the list
    // The count is the same as before the removal: b, c and d are walked, now up to the end of the
    // list instead of up to e.
    EXPECT_EQ(be.Count(), 3);
}

} // namespace
