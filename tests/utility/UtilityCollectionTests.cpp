// Utility::Collection, Utility::Enum, Utility::TopSorted and the two generators.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <list>
#include <set>
#include <vector>

#include <boost/describe/enum.hpp>

#include "UtilityTimeTestSupport.h"
#include "runtime/Collections/List.h"
#include "runtime/Exception.h"
#include "runtime/Enum.h"
#include "utility/Collection/Collection.h"
#include "utility/Collection/TopSorted.h"
#include "utility/Random/Random.h"

using ModuleRuntime::Utility;
using Collection = ModuleRuntime::Utility::Collection;
using V = std::vector<int>;

namespace CollectionTests {
enum class Only { Zero = 0 };
// The descriptions let the enum helpers list the enumerators; an enum without one has no list to
// read.
BOOST_DESCRIBE_ENUM(Only, Zero)
enum class Bits { A = 1, B = 2, C = 4 };
// Described out of numeric order on purpose of the test: GetAllValues must give A first and C
// last, which the order C, A, B would not do by itself.
BOOST_DESCRIBE_ENUM(Bits, C, A, B)
} // namespace CollectionTests

namespace {

using CollectionTests::Bits;
using CollectionTests::Only;

// Pins what equality means here: sizes must match and order is ignored. The plain form asks only
// whether the elements of x occur in y, and the symmetric form asks the reverse as well. Repeats
// are not counted, so {1,1,2} equals {1,2,2} in both forms. {1,1} against {1,2} passes the plain
// form, as 1 is in y, but fails the symmetric one, as 2 is not in x. Null equals only null, not an
// empty list.
TEST(UtilityCollection, ListEquality) {
    const V empty, a12{1, 2}, a21{2, 1}, a112{1, 1, 2}, a122{1, 2, 2}, a11{1, 1}, a123{1, 2, 3};
    struct Case {
        const V *x, *y;
        bool plain, symmetric;
    };
    const Case cases[] = {
        {nullptr, nullptr, true, true}, {nullptr, &empty, false, false}, {&empty, nullptr, false, false},
        {&a12, &a21, true, true},       {&a112, &a122, true, true},      {&a11, &a12, true, false},
        {&a12, &a123, false, false},    {&empty, &empty, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Collection::AreListsEqual(c.x, c.y), c.plain);
        EXPECT_EQ(Collection::AreListsEqual(c.x, c.y, true), c.symmetric);
    }
    // NaN differs from itself under ==, so this passes only if elements are compared by an
    // equality that treats NaN as equal to NaN.
    const std::vector<double> nan{std::nan("")};
    EXPECT_TRUE(Collection::AreListsEqual(nan, nan, true));
    // Different container kinds compare by their elements.
    System::Collections::Generic::List<int> list{2, 1};
    EXPECT_TRUE(Collection::AreListsEqual(list, std::list<int>{1, 2}, true));
}

TEST(UtilityCollection, SubsetsAndIntersections) {
    const V empty, three{3}, a11{1, 1}, a112{1, 1, 2}, a12{1, 2}, a13{1, 3};
    // Null counts as an empty list on either side. The cast gives the null pointer a container
    // type, which a bare nullptr would not supply.
    EXPECT_TRUE(Collection::IsSubset(&empty, static_cast<const V*>(nullptr)));
    EXPECT_TRUE(Collection::IsSubset(static_cast<const V*>(nullptr), &empty));
    EXPECT_FALSE(Collection::IsSubset(three, empty));
    EXPECT_TRUE(Collection::IsSubset(a11, a112));
    // Unlike list equality, subsets do count repeats: {1,1} needs two 1s, which {1,1,2} has and
    // {1,2} does not.
    EXPECT_FALSE(Collection::IsSubset(a11, a12));
    EXPECT_FALSE(Collection::IsSubset(three, a12));
    EXPECT_EQ(Collection::IntersectCount(a112, a13), 1);
    // The count is of distinct shared values, not of matching positions: {1,1,2} with itself
    // shares 1 and 2, hence 2 and not 3.
    EXPECT_EQ(Collection::IntersectCount(a112, a112), 2);
    EXPECT_EQ(Collection::IntersectCount(&a112, static_cast<const V*>(nullptr)), 0);
}

class UtilityRandomPicks : public UtilityTests::FixedClockTest {};

TEST_F(UtilityRandomPicks, RandomElement) {
    EXPECT_EQ(Collection::RandomElement(V{7}), 7);
    // An empty list and a null one both fall back to the element type's default, 0 for int, and
    // log one error each. That is why two messages are expected below.
    EXPECT_EQ(Collection::RandomElement(V{}), 0);
    EXPECT_EQ(Collection::RandomElement(static_cast<const V*>(nullptr)), 0);
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>(2, "The list is illegal for random picking")));
    std::set<int> seen;
    // With 2000 even draws from three values, the chance of missing one is negligible, so the
    // exact set can be compared without a flaky result.
    for (int i = 0; i < 2000; ++i) seen.insert(Collection::RandomElement(V{1, 2, 3}));
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));
}

TEST(UtilityCollection, RandomElementsAreDistinctPositions) {
    try {
        // The third argument excludes values: without 2 only two candidates remain, one short of
        // the three requested.
        Collection::GetRandomElements(V{1, 2, 3}, 3, V{2});
        FAIL() << "expected ArgumentException";
    } catch (const System::ArgumentException& e) {
        EXPECT_EQ(e.Message(), "Not enough elements to select the requested number of items.");
    }
    for (int i = 0; i < 50; ++i) {
        // Excluding 2 leaves exactly 1 and 3, so the set picked is certain while its order is
        // random; sorting removes that order before the comparison.
        auto picked = Collection::GetRandomElements(V{1, 2, 3}, 2, V{2});
        std::vector<int> sorted(picked.begin(), picked.end());
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (V{1, 3}));
    }
    // Distinctness is by position, not by value: three equal elements can still supply three
    // picks.
    auto same = Collection::GetRandomElements(V{5, 5, 5}, 3);
    EXPECT_EQ(same.Count(), 3);
    EXPECT_EQ(Collection::GetRandomElements(V{1, 2}, 0).Count(), 0);
}

TEST(UtilityCollection, UniqueRandomStaysInItsRange) {
    using L = std::numeric_limits<std::int64_t>;
    // The range is half open, so [5, 5) holds nothing and throws, while [5, 6) holds only 5.
    EXPECT_THROW(Collection::GenerateUniqueRandom(std::vector<std::int64_t>{}, 5, 5), System::ArgumentException);
    EXPECT_EQ(Collection::GenerateUniqueRandom(std::vector<std::int64_t>{}, 5, 6), 5);
    // [5, 7) holds 5 and 6; with 5 taken, 6 is the only possible answer, so the result is exact
    // although the draw is random.
    EXPECT_EQ(Collection::GenerateUniqueRandom(std::vector<std::int64_t>{5}, 5, 7), 6);
    // Every value taken: an error, not a number outside the range.
    EXPECT_THROW(Collection::GenerateUniqueRandom(std::vector<std::int64_t>{5}, 5, 6), System::ArgumentException);
    // The same exhausted case at the top of the type: the only value is max - 1, and stepping on
    // to max would leave the range.
    EXPECT_THROW(Collection::GenerateUniqueRandom(std::vector<std::int64_t>{L::max() - 1}, L::max() - 1, L::max()),
                 System::ArgumentException);
    EXPECT_EQ(Collection::GenerateUniqueRandom(std::vector<std::int64_t>{}, L::min(), L::min() + 1), L::min());
    EXPECT_EQ(Collection::GenerateUniqueRandom(std::vector<std::int64_t>{}, L::max() - 1, L::max()), L::max() - 1);
    for (int i = 0; i < 200; ++i) {
        // The width of this range is 2^64 - 1, which does not fit in a signed 64-bit integer, so a
        // signed max - min would overflow.
        auto v = Collection::GenerateUniqueRandom(std::vector<std::int64_t>{}, L::min(), L::max());
        EXPECT_LT(v, L::max());
        // [-2, 1) holds -2, -1 and 0; with -1 taken, two values are left on either side of the
        // gap.
        auto w = Collection::GenerateUniqueRandom(std::vector<std::int64_t>{-1}, -2, 1);
        EXPECT_TRUE(w == -2 || w == 0) << w;
    }
}

TEST(UtilityEnum, ValuesAndRandomFlags) {
    auto values = Utility::Enum::GetAllValues<Bits>();
    ASSERT_EQ(values.Count(), 3);
    EXPECT_EQ(values[0], Bits::A);
    EXPECT_EQ(values[2], Bits::C);
    // The enum has no non-zero flag to combine, so zero is the one possible result and the call
    // must still return.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Utility::Enum::GenerateRandomFlags<Only>(), Only::Zero);
    std::set<int> masks;
    for (int i = 0; i < 500; ++i) {
        int mask = static_cast<int>(Utility::Enum::GenerateRandomFlags<Bits>());
        // Any non-empty combination of 1, 2 and 4 lies in 1 to 7; 0 would mean that no flag was
        // chosen.
        EXPECT_TRUE(mask >= 1 && mask <= 7) << mask;
        masks.insert(mask);
    }
    // All seven combinations must turn up within the 500 draws, so no flag may be fixed on or off
    // or tied to another.
    EXPECT_EQ(masks.size(), 7u);
}

// A key whose order is no strict weak order: the sort must still end, inside the list.
struct Erratic {
    int v;
    // Since 7 and 13 both leave 1 when divided by 3, this is true whenever v + o.v is a multiple
    // of 3. So 1 < 2 and 2 < 1 both hold (33 and 27), and 3 < 3 holds too. std::sort has undefined
    // behaviour with such an order.
    bool operator<(const Erratic& o) const { return (v * 7 + o.v * 13) % 3 == 0; }
};

TEST(UtilityTopSorted, LazyOrderedPrefix) {
    V source{5, 1, 4};
    auto id = [](int x) { return x; };
    // The result refers to source through the pointer and does its work when enumerated, so source
    // has to outlive it.
    auto ascending = Utility::TopSorted(&source, id, 2);
    EXPECT_EQ(V(ascending.begin(), ascending.end()), (V{1, 4}));
    // The last argument reverses the order, so the prefix now takes the two largest keys, biggest
    // first.
    auto descending = Utility::TopSorted(&source, id, 2, true);
    EXPECT_EQ(V(descending.begin(), descending.end()), (V{5, 4}));
    auto none = Utility::TopSorted(&source, id, 0);
    EXPECT_TRUE(none.begin() == none.end());
    // Each enumeration sees the source as it is then.
    source.push_back(0);
    // The same object made before the push_back now works on {5, 1, 4, 0}, so its two smallest are
    // 0 and 1 instead of 1 and 4.
    EXPECT_EQ(V(ascending.begin(), ascending.end()), (V{0, 1}));
    // A count above the source size is no error; the result just ends after the four elements.
    auto all = Utility::TopSorted(&source, id, 10);
    EXPECT_EQ(V(all.begin(), all.end()), (V{0, 1, 4, 5}));
}

TEST(UtilityTopSorted, ArgumentsAreCheckedWhenEnumerated) {
    V source{1};
    auto negative = Utility::TopSorted(&source, [](int x) { return x; }, -1);  // no error yet
    try {
        (void)negative.begin();
        FAIL();
    } catch (const System::ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.ParamName(), "count");
        // Searched as a substring, so further text in the message, such as the parameter name,
        // does not break the test.
        EXPECT_NE(e.Message().find("Count cannot be negative."), std::string::npos);
    }
    auto noSource = Utility::TopSorted(static_cast<const V*>(nullptr), [](int x) { return x; }, 1);
    EXPECT_THROW((void)noSource.begin(), System::ArgumentNullException);
    // An empty std::function stands for a null selector; it is reported at begin() and under its
    // own parameter name.
    auto noKey = Utility::TopSorted(&source, std::function<int(int)>(), 1);
    try {
        (void)noKey.begin();
        FAIL();
    } catch (const System::ArgumentNullException& e) {
        EXPECT_EQ(e.ParamName(), "keySelector");
    }
}

// NaN keys sort before all numbers, as in .NET's default comparison, so the order is NaN, NaN, 1,
// 2 and the first three leave out 2. With plain <, NaN would be unordered against everything.
TEST(UtilityTopSorted, KeysOrderAsTheDefaultComparer) {
    std::vector<double> source{2.0, std::nan(""), 1.0, std::nan("")};
    auto top = Utility::TopSorted(&source, [](double x) { return x; }, 3);
    std::vector<double> got(top.begin(), top.end());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(std::isnan(got[0]) && std::isnan(got[1]));
    EXPECT_EQ(got[2], 1.0);

    std::vector<Erratic> erratic;
    // 7919 shares no factor with 1000, so the keys are 0 to 999, once each, in scrambled order: 0,
    // 919, 838 and so on. A lost or doubled element therefore shows up in the comparison.
    for (int i = 0; i < 1000; ++i) erratic.push_back({(i * 7919) % 1000});
    auto sorted = Utility::TopSorted(&erratic, [](const Erratic& e) { return e; }, 1000);
    std::vector<int> out;
    for (const auto& e : sorted) out.push_back(e.v);
    // The order itself has no meaning for such keys, so both sides are sorted and only the
    // contents are compared.
    std::sort(out.begin(), out.end());
    std::vector<int> expected;
    for (const auto& e : erratic) expected.push_back(e.v);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(out, expected);  // a permutation of the source
}

TEST(UtilityRandom, SeedRepeatsTheSequence) {
    // Draws through each kind of call in a fixed order, since they advance one shared sequence. A
    // double holds a 32-bit integer or a byte exactly, so one vector can be compared without
    // rounding.
    auto draw = [] {
        std::vector<double> values;
        values.push_back(Utility::Random::GetRandom());
        values.push_back(Utility::Random::GetRandom(10));
        values.push_back(Utility::Random::GetRandom(-5, 5));
        values.push_back(Utility::Random::GetRandomDouble());
        std::uint8_t bytes[4];
        Utility::Random::GetRandomBytes(bytes);
        for (auto b : bytes) values.push_back(b);
        return values;
    };
    Utility::Random::SetSeed(1234);
    auto first = draw();
    // Another seed in between moves the generator away, so the later match comes from reseeding
    // with 1234 and not from leftover state.
    Utility::Random::SetSeed(99);
    auto other = draw();
    Utility::Random::SetSeed(1234);
    EXPECT_EQ(draw(), first);
    EXPECT_NE(other, first);
}

TEST(UtilityRandom, RangesAndArgumentErrors) {
    using L = std::numeric_limits<std::int32_t>;
    EXPECT_THROW(Utility::Random::GetRandom(-1), System::ArgumentOutOfRangeException);
    // Only a lower bound above the upper one is an error. Equal bounds are accepted below and give
    // the bound itself, as in GetRandom(3, 3), although the range is otherwise half open.
    EXPECT_THROW(Utility::Random::GetRandom(5, 4), System::ArgumentOutOfRangeException);
    EXPECT_THROW(Utility::Random::GetRandomBytes(nullptr), System::ArgumentNullException);
    EXPECT_EQ(Utility::Random::GetRandom(0), 0);
    EXPECT_EQ(Utility::Random::GetRandom(3, 3), 3);
    for (int i = 0; i < 1000; ++i) {
        // The width, 2^32 - 1, does not fit in a signed 32-bit integer; the upper bound must stay
        // excluded even here.
        auto full = Utility::Random::GetRandom(L::min(), L::max());
        EXPECT_LT(full, L::max());
        auto any = Utility::Random::GetRandom();
        EXPECT_TRUE(any >= 0 && any < L::max());
        double d = Utility::Random::GetRandomDouble();
        EXPECT_TRUE(d >= 0.0 && d < 1.0);
        // A range across zero, with -2, -1 and 0 as possible results; wrong rounding of negative
        // values could step outside it.
        auto small = Utility::Random::GetRandom(-2, 1);
        EXPECT_TRUE(small >= -2 && small < 1);
    }
}

} // namespace
