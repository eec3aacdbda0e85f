/*
 * Checks inserting into, searching and swapping within arrays, each against small tables of
 * expected results and then at the edges: indexes outside the array, empty ranges, absent values
 * and a null array. The bounds tests share one three-way comparison and the half-open range rule,
 * where low is included and high is not. Errors differ by operation: a bad insert index or a read
 * outside the array throws, while a swap that cannot be done returns false.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "extensions/ArrayEx.h"
#include "runtime/Exception.h"

namespace {

using namespace ModuleRuntime::Extensions;
using Ints = std::vector<int>;

// Compares instead of subtracting, since a - b could overflow for ints far apart.
int Natural(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

TEST(ArrayExTest, InsertManyPlacesTheInsertsAtTheIndex) {
    struct Case {
        int index;
        Ints expected;
    };
    for (const auto& c : std::vector<Case>{{0, {8, 9, 1, 2}}, {1, {1, 8, 9, 2}}, {2, {1, 2, 8, 9}}})
        EXPECT_EQ(ArrayEx::InsertMany(Ints{1, 2}, Ints{8, 9}, c.index), c.expected);

    // Index 2, the array's size, appends; 3 and -1 are the first values outside the valid range.
    for (int bad : {3, -1}) {
        try {
            ArrayEx::InsertMany(Ints{1, 2}, Ints{8}, bad);
            ADD_FAILURE() << bad;
        } catch (const System::ArgumentException& e) {
            EXPECT_STREQ(e.what(), "Invalid array or insertIndex.");
        }
    }

    // Nothing to insert: the array comes back as it went in, without a copy of its elements.
    Ints array{1, 2};
    // Moving a vector hands over its buffer, so finding the same address afterwards proves that no
    // elements were copied.
    const int* storage = array.data();
    Ints back = ArrayEx::InsertMany(std::move(array), Ints{}, 1);
    EXPECT_EQ(back.data(), storage);
}

TEST(ArrayExTest, LowerAndUpperBoundOverASortedArray) {
    const Ints sorted{1, 2, 2, 3};
    struct Case {
        int value, lower, upper;
    };
    // For 2, the lower bound is the first element not less (1) and the upper bound the first one
    // greater (3). For 4, both are the size.
    for (const auto& c : std::vector<Case>{{2, 1, 3}, {0, 0, 0}, {4, 4, 4}, {1, 0, 1}, {3, 3, 4}}) {
        EXPECT_EQ(ArrayEx::LowerBound(sorted, c.value, Natural), c.lower) << c.value;
        EXPECT_EQ(ArrayEx::UpperBound(sorted, c.value, Natural), c.upper) << c.value;
    }
    // The two ints after the array are low and high. The range [1, 3) holds 2 and 2, so 3 sorts
    // after it and 0 before it.
    EXPECT_EQ(ArrayEx::LowerBound(sorted, 1, 3, 3, Natural), 3);
    EXPECT_EQ(ArrayEx::UpperBound(sorted, 1, 3, 0, Natural), 1);
    EXPECT_EQ(ArrayEx::LowerBound(sorted, 2, 2, 9, Natural), 2);  // an empty range answers low
    EXPECT_EQ(ArrayEx::UpperBound(Ints{}, 5, Natural), 0);
}

TEST(ArrayExTest, BoundsRaiseInsteadOfReadingPastTheArray) {
    const Ints sorted{1, 2, 3};
    // A value above every element drives the search right, past index 2; in the next line a small
    // value drives it left, below 0.
    EXPECT_THROW(ArrayEx::LowerBound(sorted, 0, 10, 9, Natural), System::IndexOutOfRangeException);
    EXPECT_THROW(ArrayEx::UpperBound(sorted, -4, 2, 0, Natural), System::IndexOutOfRangeException);
    EXPECT_THROW(ArrayEx::LowerBound(sorted, INT_MIN, INT_MAX, 2, Natural), System::IndexOutOfRangeException);
    // A range past the end whose search never reaches the missing part reads nothing there.
    EXPECT_EQ(ArrayEx::LowerBound(sorted, 0, 4, 0, Natural), 0);
}

TEST(ArrayExTest, SwapByValueExchangesTheFirstMatchWithTheIndex) {
    std::vector<std::string> array{"a", "b", "c"};
    EXPECT_TRUE(ArrayEx::SwapAtSpecifiedIndex(array, std::string("c"), 0));
    EXPECT_EQ(array, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_FALSE(ArrayEx::SwapAtSpecifiedIndex(array, std::string("z"), 0));
    // The value already stands at its target index, which still counts as success; index 3 in the
    // next call is outside the array and does not.
    EXPECT_TRUE(ArrayEx::SwapAtSpecifiedIndex(array, std::string("b"), 1));
    EXPECT_FALSE(ArrayEx::SwapAtSpecifiedIndex(array, std::string("b"), 3));
    EXPECT_EQ(array, (std::vector<std::string>{"c", "b", "a"}));
    std::vector<std::string>* none = nullptr;
    EXPECT_FALSE(ArrayEx::SwapAtSpecifiedIndex(none, std::string("a"), 0));

    // For an int array two ints are indexes, as C# picks.
    Ints ints{5, 6, 7};
    // Read as a value, 0 would not be found and the call would return false.
    EXPECT_TRUE(ArrayEx::SwapAtSpecifiedIndex(ints, 0, 2));
    EXPECT_EQ(ints, (Ints{7, 6, 5}));
}

} // namespace

namespace {

TEST(ArrayExTest, InsertManyTakesAnyContiguousInserts) {
    const std::array<int, 2> inserts{8, 9};
    EXPECT_EQ(ModuleRuntime::Extensions::ArrayEx::InsertMany(std::vector<int>{1}, inserts, 1), (std::vector<int>{1, 8, 9}));
}

} // namespace
