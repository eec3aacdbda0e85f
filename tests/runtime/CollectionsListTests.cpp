/*
 * Pins down how List<T> behaves compared with .NET's List: error texts, capacity growth, searches,
 * sorting, and which operations stop a running enumeration. The tests build their own lists and
 * mostly compare the contents with a std::vector obtained through ToArray. Two tests are driven by
 * tables of cases, where a callable changes a fresh list and a flag tells whether the next
 * enumeration step must throw. The sort tests also feed in faulty comparers and then check that no
 * element was lost or duplicated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <list>
#include <random>
#include <ranges>
#include <span>
#include <string>

#include "runtime/Collections/List.h"

#include "tests/support/MessageOf.h"

using namespace System;
using namespace System::Collections::Generic;

namespace {

using TestSupport::ExpectThrows;

std::vector<int> Items(const List<int>& l) { return l.ToArray(); }

} // namespace

TEST(CollectionsList, ArgumentErrorsCarryDotNetTexts) {
    const std::string index = "Index was out of range. Must be non-negative and less than the size of the collection. "
                              "(Parameter 'index')";
    const std::string offLen = "Offset and length were out of bounds for the array or count is greater than the number "
                               "of elements from index to the end of the source collection.";
    // With three elements, 0 to 2 are valid for access and removal, while 0 to 3 are valid for
    // insertion. That is why index 3 fails in the calls below, but Insert fails only from 4.
    List<int> l{1, 2, 3};
    ExpectThrows<ArgumentOutOfRangeException>([&] { (void)l[3]; }, index);
    ExpectThrows<ArgumentOutOfRangeException>([&] { (void)l[-1]; }, index);
    ExpectThrows<ArgumentOutOfRangeException>([&] { l.SetItem(3, 0); }, index);
    ExpectThrows<ArgumentOutOfRangeException>([&] { l.RemoveAt(3); }, index);
    ExpectThrows<ArgumentOutOfRangeException>([&] { l.Insert(4, 0); },
                                              "Index must be within the bounds of the List. (Parameter 'index')");
    ExpectThrows<ArgumentOutOfRangeException>([&] { l.InsertRange(-1, {1}); },
                                              "Index must be within the bounds of the List. (Parameter 'index')");
    // Negative arguments are reported by parameter name. Non-negative ones that reach too far get
    // the combined message instead: GetRange(2, 2) would end at 4 and Reverse(1, 3) also at 4,
    // past the count of 3.
    ExpectThrows<ArgumentOutOfRangeException>([&] { l.GetRange(-1, 1); }, "Non-negative number required. (Parameter 'index')");
    ExpectThrows<ArgumentOutOfRangeException>([&] { l.RemoveRange(0, -1); }, "Non-negative number required. (Parameter 'count')");
    ExpectThrows<ArgumentException>([&] { l.GetRange(2, 2); }, offLen);
    ExpectThrows<ArgumentException>([&] { l.Reverse(1, 3); }, offLen);
    // Capacity may shrink down to the count but not below it, since that would drop elements.
    ExpectThrows<ArgumentOutOfRangeException>([&] { l.SetCapacity(2); },
                                              "capacity was less than the current size. (Parameter 'value')");
    ExpectThrows<ArgumentOutOfRangeException>([] { List<int> bad(-1); }, "Non-negative number required. (Parameter 'capacity')");
    EXPECT_EQ(Items(l), (std::vector<int>{1, 2, 3}));  // nothing changed by the failed calls
    l.Insert(3, 4);                                     // at the end is allowed
    EXPECT_EQ(Items(l), (std::vector<int>{1, 2, 3, 4}));
}

TEST(CollectionsList, CapacityGrowsAsDotNet) {
    List<int> l;
    EXPECT_EQ(l.Capacity(), 0);
    l.Add(1);
    EXPECT_EQ(l.Capacity(), 4);
    // The first Add allocated 4 slots. Four more make five elements, so the last of them forces a
    // doubling to 8.
    for (int i = 0; i < 4; ++i) l.Add(i);
    EXPECT_EQ(l.Capacity(), 8);
    List<int> r;
    // Starting from no storage, the usual first step of 4 would be too small for five elements, so
    // the capacity becomes exactly 5.
    r.AddRange(std::vector<int>{1, 2, 3, 4, 5});
    EXPECT_EQ(r.Capacity(), 5);  // growth to at least what the range needs
    r.SetCapacity(20);
    EXPECT_EQ(r.Capacity(), 20);
    r.SetCapacity(5);
    EXPECT_EQ(r.Capacity(), 5);
    EXPECT_EQ(Items(r), (std::vector<int>{1, 2, 3, 4, 5}));
    // Clear drops the elements but keeps the storage for reuse.
    r.Clear();
    EXPECT_EQ(r.Capacity(), 5);
}

TEST(CollectionsList, AddRangeAndInsertRangeOfItself) {
    List<std::string> l{"a", "b", "c"};
    l.AddRange(l);
    EXPECT_EQ(l.ToArray(), (std::vector<std::string>{"a", "b", "c", "a", "b", "c"}));

    List<std::string> m{"a", "b", "c"};
    // The source is the list as it was before the call: "a", then the full "a", "b", "c", then the
    // old tail "b", "c". Reading it while the tail is being shifted would give other elements.
    m.InsertRange(1, m);
    EXPECT_EQ(m.ToArray(), (std::vector<std::string>{"a", "a", "b", "c", "b", "c"}));

    // Ranges that read this list's own storage or iterators are read in full before inserting.
    List<int> n{1, 2, 3, 4};
    // Leaves no spare room, so the next AddRange has to grow while its source span still points
    // into the old storage.
    n.SetCapacity(4);
    n.AddRange(std::span<const int>(n.AsVector()));
    EXPECT_EQ(Items(n), (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4}));
    // The view is lazy and walks n itself. It must be drained before the insertion, which adds
    // just the four even values present at the call: 2, 4, 2, 4.
    n.AddRange(n | std::views::filter([](int x) { return x % 2 == 0; }));
    EXPECT_EQ(Items(n), (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 2, 4, 2, 4}));

    List<int> from;
    // A std::list offers no contiguous storage or random access, so this covers sources that can
    // only be walked.
    from.AddRange(std::list<int>{7, 8});
    from.InsertRange(1, {5, 6});
    from.AddRange(std::vector<int>{});
    EXPECT_EQ(Items(from), (std::vector<int>{7, 5, 6, 8}));
}

// Each operation either counts as a change (the next step of a running enumeration fails) or
// not, as .NET's List.
TEST(CollectionsList, WhichOperationsInvalidateEnumeration) {
    // The op runs on two new lists per case, once against an iterator and once against an
    // enumerator; counts says whether their next step must throw.
    struct Case {
        const char* name;
        std::function<void(List<int>&)> op;
        bool counts;
    };
    // What counts is the operation, not its effect on the values: Sort on the already sorted 1, 2,
    // 3 still invalidates, while calls that add or remove nothing do not. SetItem and a write
    // through operator[] store the same value, yet only SetItem counts.
    const Case cases[] = {
        {"Add", [](List<int>& l) { l.Add(9); }, true},
        {"Insert", [](List<int>& l) { l.Insert(0, 9); }, true},
        {"AddRange", [](List<int>& l) { l.AddRange({9}); }, true},
        {"AddRange of nothing", [](List<int>& l) { l.AddRange(std::vector<int>{}); }, false},
        {"Remove", [](List<int>& l) { l.Remove(1); }, true},
        {"Remove of absent", [](List<int>& l) { l.Remove(42); }, false},
        {"RemoveAt", [](List<int>& l) { l.RemoveAt(0); }, true},
        {"RemoveAll matching", [](List<int>& l) { l.RemoveAll([](int x) { return x == 2; }); }, true},
        {"RemoveAll of none", [](List<int>& l) { l.RemoveAll([](int) { return false; }); }, false},
        {"RemoveRange of none", [](List<int>& l) { l.RemoveRange(1, 0); }, false},
        {"Clear", [](List<int>& l) { l.Clear(); }, true},
        {"Sort", [](List<int>& l) { l.Sort(); }, true},
        {"Reverse", [](List<int>& l) { l.Reverse(); }, true},
        {"SetItem", [](List<int>& l) { l.SetItem(0, 5); }, true},
        {"write through operator[]", [](List<int>& l) { l[0] = 5; }, false},
        {"SetCapacity", [](List<int>& l) { l.SetCapacity(100); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List<int> l{1, 2, 3};
        // Must be taken before the op, as the check compares the list with its state when the
        // iterator was made.
        auto it = l.begin();
        c.op(l);
        if (c.counts)
            EXPECT_THROW(++it, InvalidOperationException);
        else
            EXPECT_NO_THROW(++it);

        List<int> m{1, 2, 3};
        auto e = m.GetEnumerator();
        // Stands the enumerator on the first element, so the step after the change is an ordinary
        // one in the middle of the list.
        ASSERT_TRUE(e.MoveNext());
        c.op(m);
        if (c.counts)
            EXPECT_THROW(e.MoveNext(), InvalidOperationException);
        else
            EXPECT_NO_THROW(e.MoveNext());
    }
}

TEST(CollectionsList, RangeForFailsAtTheStepAfterTheChange) {
    List<int> l{1, 2, 3};
    std::vector<int> seen;
    try {
        // The loop has to end in an exception. With the Add on the last element, a plain
        // comparison with the end could finish silently or run on to the 4.
        for (int x : l) {
            seen.push_back(x);
            if (x == 3) l.Add(4);  // even on the last element, the next step fails
        }
        // Reached only if the loop ended normally, which would otherwise let the test pass without
        // checking the message.
        ADD_FAILURE() << "no throw";
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Collection was modified; enumeration operation may not execute.");
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));

    List<int> big;
    for (int i = 0; i < 100; ++i) big.Add(i);
    EXPECT_THROW(
        for (int x : big) {
            if (x == 0) big.Add(-1);  // reallocates; the step must not touch the old storage
        },
        InvalidOperationException);
}

TEST(CollectionsList, CSharpEnumerator) {
    List<int> l{4, 5};
    auto e = l.GetEnumerator();
    EXPECT_EQ(e.Current(), 0);  // the default value before the first step, as .NET's
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), 4);
    // Writing through Current is no change in the sense of the enumeration check, so the MoveNext
    // below still succeeds.
    e.Current() = 6;  // the live element while the list is unchanged
    EXPECT_EQ(l[0], 6);
    l[0] = 4;
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), 5);
    EXPECT_FALSE(e.MoveNext());
    // A second call past the end must stay false and not wrap round or run on.
    EXPECT_FALSE(e.MoveNext());
    EXPECT_EQ(e.Current(), 0);
    // Reset goes back to before the first element, so one MoveNext is needed before Current gives
    // 4 again.
    e.Reset();
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), 4);
}

TEST(CollectionsList, SearchesAndRemovals) {
    List<int> l{5, 1, 4, 1, 3};
    EXPECT_EQ(l.IndexOf(1), 1);
    // The second argument is where the search starts: from 2 it skips the 1 at index 1 and finds
    // the one at 3. Results are positions in the whole list, not offsets from the start.
    EXPECT_EQ(l.IndexOf(1, 2), 3);
    EXPECT_EQ(l.LastIndexOf(1), 3);
    EXPECT_EQ(l.IndexOf(9), -1);
    EXPECT_EQ(l.Find([](int x) { return x > 3; }), 5);
    EXPECT_EQ(l.Find([](int x) { return x > 10; }), 0);  // default(T)
    EXPECT_EQ(l.FindIndex([](int x) { return x == 4; }), 2);
    // The only 4 sits at index 2, before the start of 3.
    EXPECT_EQ(l.FindIndex(3, [](int x) { return x == 4; }), -1);
    EXPECT_EQ(l.FindLast([](int x) { return x < 5; }), 3);
    EXPECT_EQ(l.FindLastIndex([](int x) { return x == 5; }), 0);
    EXPECT_EQ(Items(l.FindAll([](int x) { return x != 1; })), (std::vector<int>{5, 4, 3}));
    EXPECT_TRUE(l.Exists([](int x) { return x == 3; }));
    EXPECT_TRUE(l.TrueForAll([](int x) { return x > 0; }));
    EXPECT_FALSE(l.TrueForAll([](int x) { return x > 1; }));

    EXPECT_TRUE(l.Remove(1));  // the first match only
    EXPECT_EQ(Items(l), (std::vector<int>{5, 4, 1, 3}));
    EXPECT_FALSE(l.Remove(9));
    // The list is 5, 4, 1, 3 here; the three odd values go and their number is returned.
    EXPECT_EQ(l.RemoveAll([](int x) { return x % 2 == 1; }), 3);
    EXPECT_EQ(Items(l), (std::vector<int>{4}));

    List<int> r{0, 1, 2, 3, 4, 5};
    // The arguments are index and count, not a first and last index: three elements from index 1
    // go, namely 1, 2 and 3.
    r.RemoveRange(1, 3);
    EXPECT_EQ(Items(r), (std::vector<int>{0, 4, 5}));
    EXPECT_EQ(Items(r.GetRange(1, 2)), (std::vector<int>{4, 5}));
    r.Reverse();
    EXPECT_EQ(Items(r), (std::vector<int>{5, 4, 0}));

    // EqualityComparer<double>.Default finds NaN.
    List<double> d{1.0, std::nan("")};
    EXPECT_EQ(d.IndexOf(std::nan("")), 1);
    EXPECT_TRUE(d.Contains(std::nan("")));
}

TEST(CollectionsList, CallbacksThatChangeTheListAreStopped) {
    List<int> l{1, 2, 3, 4};
    // The callback changes the list while ForEach is still walking it, and that has to surface as
    // an exception.
    EXPECT_THROW(l.ForEach([&](int x) {
        if (x == 2) l.Add(5);
    }),
                 InvalidOperationException);
    // The predicate empties the list on the first element. RemoveAll must notice this before it
    // moves or drops elements by positions that no longer exist.
    EXPECT_THROW(l.RemoveAll([&](int x) {
        if (x == 1) l.Clear();
        return true;
    }),
                 InvalidOperationException);

    List<int> m{1, 2, 3};
    // A predicate that empties the list ends the search instead of reading past it.
    EXPECT_EQ(m.FindIndex([&](int) {
        m.Clear();
        return false;
    }),
              -1);
    int sum = 0;
    List<int> f{1, 2, 3};
    // The callback gets the elements by reference, so doubling them changes the list in place
    // without tripping the change check. The sum uses the old values: 1 + 2 + 3 = 6.
    f.ForEach([&](int& x) { sum += x; x *= 2; });
    EXPECT_EQ(sum, 6);
    EXPECT_EQ(Items(f), (std::vector<int>{2, 4, 6}));
}

TEST(CollectionsList, SortOrdersByDefaultAndByComparison) {
    List<int> l{5, 3, 9, 1, 7};
    l.Sort();
    EXPECT_EQ(Items(l), (std::vector<int>{1, 3, 5, 7, 9}));
    // A positive result puts a after b, so b - a sorts in descending order. Subtracting is fine
    // for such small values; with large ones of opposite sign it could overflow.
    l.Sort([](int a, int b) { return b - a; });
    EXPECT_EQ(Items(l), (std::vector<int>{9, 7, 5, 3, 1}));
    // Sorts three elements from index 1: 7, 5, 3 become 3, 5, 7, while the 9 and the 1 at the ends
    // stay put.
    l.Sort(1, 3, [](int a, int b) { return a - b; });
    EXPECT_EQ(Items(l), (std::vector<int>{9, 3, 5, 7, 1}));

    // Comparer<double>.Default: NaN first.
    List<double> d{2.0, std::nan(""), -1.0, std::nan(""), 0.5};
    d.Sort();
    // NaN never compares equal, so these two slots need isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(d[0]) && std::isnan(d[1]));
    EXPECT_EQ(d[2], -1.0);
    EXPECT_EQ(d[3], 0.5);
    EXPECT_EQ(d[4], 2.0);

    // Large enough for the partition and the heapsort fallback paths.
    std::mt19937 rng(7);
    List<int> big;
    for (int i = 0; i < 5000; ++i) big.Add(static_cast<int>(rng() % 100));
    auto expected = big.ToArray();
    // std::sort serves as the reference. Equal ints cannot be told apart, so it does not matter
    // that neither sort promises to be stable.
    std::sort(expected.begin(), expected.end());
    big.Sort();
    EXPECT_EQ(big.ToArray(), expected);
}

TEST(CollectionsList, SortWithABadComparerKeepsEveryElement) {
    std::mt19937 rng(42);
    struct Bad {
        const char* name;
        std::function<int(const std::string&, const std::string&)> cmp;
    };
    // None of these defines a consistent order, so the resulting sequence is not checked. The sort
    // must merely finish, stay in bounds and return the same elements.
    const Bad comparers[] = {
        {"random", [&](const std::string&, const std::string&) { return static_cast<int>(rng() % 3) - 1; }},
        {"always less", [](const std::string&, const std::string&) { return -1; }},
        {"always greater", [](const std::string&, const std::string&) { return 1; }},
        {"not transitive", [](const std::string& a, const std::string& b) { return (a.size() + b.size()) % 2 ? -1 : 1; }},
    };
    for (const auto& bad : comparers) {
        for (int n : {3, 16, 17, 200, 3000}) {
            SCOPED_TRACE(std::string(bad.name) + " n=" + std::to_string(n));
            List<std::string> l;
            // The running number at the end makes the strings distinct, so a lost or doubled one
            // shows. For i = 8 this gives "ii8": two letters, then the number.
            for (int i = 0; i < n; ++i) l.Add(std::string(static_cast<std::size_t>(i % 7 + 1), char('a' + i % 26)) + std::to_string(i));
            auto before = l.ToArray();
            l.Sort(bad.cmp);
            auto after = l.ToArray();
            // Sorting both snapshots with a sound order turns the comparison into one of contents,
            // whatever order the bad comparer left behind.
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            EXPECT_EQ(after, before);
        }
    }
}

TEST(CollectionsList, ThrowingComparerIsWrappedAndLosesNothing) {
    List<std::string> l;
    for (int i = 0; i < 40; ++i) l.Add("v" + std::to_string(i));
    auto before = l.ToArray();
    int calls = 0;
    try {
        l.Sort([&](const std::string& a, const std::string& b) {
            // Throws in the middle of the sort, when an element may be held outside the list. It
            // must be put back before the exception leaves Sort.
            if (++calls == 60) throw std::runtime_error("boom");
            return a.compare(b);
        });
        ADD_FAILURE() << "no throw";
    } catch (const InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Failed to compare two elements in the array.");
        // The caller sees the wrapper, so the comparer's own exception must remain reachable
        // through it.
        EXPECT_TRUE(e.InnerExceptionPtr());
    }
    // The order after a failed sort is left open; only the set of elements is compared.
    auto after = l.ToArray();
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
}

TEST(CollectionsList, BoolAndVectorInterop) {
    // std::vector<bool> hands out proxy objects instead of bool references, so sorting and
    // searching need their own check for this type.
    List<bool> flags{true, false, true};
    flags.Sort();
    EXPECT_EQ(flags.ToArray(), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(flags.IndexOf(true), 1);

    List<int> fromVector(std::vector<int>{3, 4});
    const std::vector<int>& view = fromVector.AsVector();
    EXPECT_EQ(view, (std::vector<int>{3, 4}));
    // A copy has its own elements: adding to it must leave the original at two.
    List<int> copy = fromVector;
    copy.Add(5);
    EXPECT_EQ(fromVector.Count(), 2);
    EXPECT_TRUE(copy == (List<int>{3, 4, 5}));
}

// Current() after a change is the element the enumerator was on (only MoveNext throws), and
// the default value off the elements, as .NET's List<T>.Enumerator gives it.
TEST(CollectionsList, EnumeratorCurrentRules) {
    // An empty change means the list is left alone, and only the value of Current is checked then.
    struct Case {
        const char* name;
        int steps;  // MoveNext calls before the change
        std::function<void(List<std::string>&)> change;
        std::string current;
        bool nextThrows;
    };
    // In the shifting cases the slot under the enumerator holds something else afterwards: after
    // RemoveAt(0) index 1 holds "c", after Insert(0, "z") it holds "a". Rereading the slot would
    // therefore give the wrong answer. Four steps over three elements run past the end.
    const Case cases[] = {
        {"before the first step", 0, nullptr, "", false},
        {"after the end", 4, nullptr, "", false},
        {"after Add that reallocates", 2, [](auto& l) {
             for (int i = 0; i < 64; ++i) l.Add("x");
         }, "b", true},
        {"after RemoveAt shifts it", 2, [](auto& l) { l.RemoveAt(0); }, "b", true},
        {"after Insert before it", 2, [](auto& l) { l.Insert(0, "z"); }, "b", true},
        {"after SetItem over it", 2, [](auto& l) { l.SetItem(1, "q"); }, "b", true},
        {"after Clear", 3, [](auto& l) { l.Clear(); }, "c", true},
        {"after Reverse", 1, [](auto& l) { l.Reverse(); }, "a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List<std::string> l{"a", "b", "c"};
        auto e = l.GetEnumerator();
        // The result of MoveNext is ignored on purpose, as the fourth step of the "after the end"
        // case returns false.
        for (int i = 0; i < c.steps; ++i) e.MoveNext();
        if (c.change) c.change(l);
        EXPECT_EQ(e.Current(), c.current);
        if (!c.nextThrows) continue;
        EXPECT_THROW(e.MoveNext(), InvalidOperationException);
        EXPECT_EQ(e.Current(), c.current) << "a failed step leaves Current as it was";
    }
}
