/*
 * Walks sequences made by AsEnumerable from vectors, List and LinkedList, and checks the boxing
 * helpers at the end. A walk goes either through range-for, which Collect uses, or by hand with
 * MoveNext before Current. A container passed as an lvalue stays the one being read, so changes to
 * it show up in the walk or stop it, while a moved-in vector or a shared_ptr is kept alive by the
 * sequence. Counting is a hand-written source whose counter shows when a walk lets go of its
 * enumerator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ranges>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/Boxing.h"
#include "runtime/Collections/LinkedList.h"
#include "runtime/Collections/List.h"
#include "runtime/Enumerable.h"

namespace {

using namespace System::Collections::Generic;

// Counts steps and disposes; throws at element `throwAt`.
class Counting final : public IEnumerable<int> {
public:
    // The default -1 for throwAt never matches, because the value compared with it, _current + 1,
    // starts at 0 and only grows.
    explicit Counting(int count, int throwAt = -1) : _count(count), _throwAt(throwAt) {}
    // The enumerator gets a reference to this object, not a copy, so the sequence has to outlive
    // it.
    std::unique_ptr<IEnumerator<int>> GetEnumerator() const override { return std::make_unique<E>(*this); }
    // Mutable because enumerators see their owner as const and still have to count here.
    mutable int disposes = 0;

private:
    class E final : public IEnumerator<int> {
    public:
        explicit E(const Counting& owner) : _owner(owner) {}
        bool MoveNext() override {
            // Tested before the position moves: with throwAt 2 the first two calls yield 0 and 1
            // and the third throws.
            if (_current + 1 == _owner._throwAt) throw std::runtime_error("boom");
            // At the end _current stays on the last element, so further calls keep returning
            // false.
            if (_current + 1 >= _owner._count) return false;
            ++_current;
            return true;
        }
        const int& Current() const override { return _current; }
        // Counts each call without a guard, so an expected count of 1 also proves that the walk
        // did not dispose twice.
        void Dispose() noexcept override { ++_owner.disposes; }

    private:
        const Counting& _owner;
        int _current = -1;
    };
    int _count;
    int _throwAt;
};

template <class S>
std::vector<typename S::value_type> Collect(const S& sequence) {
    // The element type comes from the sequence, so one helper serves the concrete adapters and the
    // interface; the elements are copied out.
    std::vector<typename S::value_type> out;
    for (const auto& x : sequence) out.push_back(x);
    return out;
}

TEST(EnumerableTest, AdaptersYieldTheContainersInOrderThroughBothRoads) {
    std::vector<int> vector{1, 2, 3};
    List<int> list{4, 5};
    LinkedList<int> linked{6, 7, 8};

    auto v = AsEnumerable(vector);
    auto l = AsEnumerable(list);
    auto k = AsEnumerable(linked);
    EXPECT_EQ(Collect(*v), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Collect(*l), (std::vector<int>{4, 5}));
    EXPECT_EQ(Collect(*k), (std::vector<int>{6, 7, 8}));

    // The same through the interface, each enumeration with an enumerator of its own.
    std::shared_ptr<IEnumerable<int>> any = k;
    auto first = any->GetEnumerator();
    auto second = any->GetEnumerator();
    ASSERT_TRUE(first->MoveNext());
    ASSERT_TRUE(first->MoveNext());
    ASSERT_TRUE(second->MoveNext());
    EXPECT_EQ(first->Current(), 7);
    EXPECT_EQ(second->Current(), 6);
    // A third walk starts at 6 again while the two enumerators above are still midway.
    EXPECT_EQ(Collect(*any), (std::vector<int>{6, 7, 8}));
}

TEST(EnumerableTest, CurrentIsTheDefaultBeforeTheFirstStepAndResetIsNotSupported) {
    auto seq = AsEnumerable(std::vector<std::string>{"a"});
    auto e = seq->GetEnumerator();
    // Before the first step there is no element to refer to, so Current gives an empty string.
    EXPECT_EQ(e->Current(), "");
    EXPECT_THROW(e->Reset(), System::NotSupportedException);
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Current(), "a");
    EXPECT_FALSE(e->MoveNext());
    // Stepping past the end again is allowed and stays false.
    EXPECT_FALSE(e->MoveNext());
}

TEST(EnumerableTest, AListChangedDuringTheWalkFailsTheNextStep) {
    List<int> list{1, 2, 3};
    auto seq = AsEnumerable(list);
    auto e = seq->Enumerate();
    ASSERT_TRUE(e.MoveNext());
    // The enumerator stands on 1; the next step notices the change and throws instead of going on
    // to 2.
    list.Add(4);
    EXPECT_THROW(e.MoveNext(), System::InvalidOperationException);

    LinkedList<int> linked{1, 2};
    auto k = AsEnumerable(linked);
    auto ke = k->Enumerate();
    ASSERT_TRUE(ke.MoveNext());
    // Removal counts as a change too, here of the very node the next step would have reached.
    linked.RemoveLast();
    EXPECT_THROW(ke.MoveNext(), System::InvalidOperationException);
}

TEST(EnumerableTest, AVectorShrunkOrGrownBetweenStepsIsNeverReadOutside) {
    std::vector<int> vector{1, 2, 3, 4};
    auto seq = AsEnumerable(vector);
    std::vector<int> seen;
    for (int x : *seq) {
        seen.push_back(x);
        if (x == 2) vector.resize(2);  // the bound is read again at the next step
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));

    // The same sequence is walked again: it refers to the vector, so it sees the new contents.
    vector = {1};
    seen.clear();
    // Seeing 1 appends 2 and seeing 2 appends 3; at size 3 the growth stops and the walk ends. The
    // appends may move the vector's storage, so x is a copy and no position may be kept as a
    // pointer.
    for (int x : *seq) {
        seen.push_back(x);
        if (vector.size() < 3) vector.push_back(x + 1);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(EnumerableTest, OwnedAndSharedContainersOutliveTheirMakers) {
    // Declared outside the block so that the handles live on after the local vector and list
    // handle are gone.
    std::shared_ptr<IEnumerable<int>> owned;
    std::shared_ptr<IEnumerable<int>> shared;
    {
        std::vector<int> moved{1, 2};
        owned = AsEnumerable(std::move(moved));
        auto list = std::make_shared<List<int>>(std::initializer_list<int>{3});
        shared = AsEnumerable(list);
    }
    EXPECT_EQ(Collect(*owned), (std::vector<int>{1, 2}));
    EXPECT_EQ(Collect(*shared), (std::vector<int>{3}));

    // An enumerator keeps its sequence alive after the last outside handle went.
    auto e = AsEnumerable(std::vector<int>{9})->GetEnumerator();
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Current(), 9);

    // A null shared container is accepted here; the error comes only once the sequence is walked.
    auto none = AsEnumerable(std::shared_ptr<List<int>>());
    EXPECT_THROW(none->GetEnumerator()->MoveNext(), System::NullReferenceException);
}

// The counts for seq add up over the whole test: 1 after the full walk, 2 after the break, 3 after
// the dropped enumerator.
TEST(EnumerableTest, TheRangeIteratorDisposesAtTheEndOnBreakAndOnException) {
    auto seq = std::make_shared<Counting>(5);
    for (int x : *seq) (void)x;
    EXPECT_EQ(seq->disposes, 1);

    for (int x : *seq)
        if (x == 1) break;
    EXPECT_EQ(seq->disposes, 2);

    auto failing = std::make_shared<Counting>(5, 2);
    std::vector<int> seen;
    EXPECT_THROW(
        for (int x : *failing) seen.push_back(x), std::runtime_error);
    // The elements delivered before the throw are kept; only the third step fails.
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
    EXPECT_EQ(failing->disposes, 1);

    // An enumerator handed out by the interface and dropped unfinished is disposed too.
    { auto e = seq->Enumerate(); e.MoveNext(); }
    EXPECT_EQ(seq->disposes, 3);
}

TEST(EnumerableTest, SequencesAreInputRangesForStdRanges) {
    std::vector<int> vector{1, 2, 3, 4};
    auto concrete = AsEnumerable(vector);
    std::shared_ptr<IEnumerable<int>> any = concrete;
    static_assert(std::ranges::input_range<decltype(*concrete)>);
    static_assert(std::ranges::input_range<decltype(*any)>);

    std::vector<int> doubled;
    // The filter lets 2 and 4 through, and the transform makes them 20 and 40.
    for (int x : *any | std::views::filter([](int x) { return x % 2 == 0; }) |
                     std::views::transform([](int x) { return x * 10; }))
        doubled.push_back(x);
    EXPECT_EQ(doubled, (std::vector<int>{20, 40}));
    EXPECT_TRUE(std::ranges::any_of(*concrete, [](int x) { return x == 3; }));
}

TEST(EnumerableTest, BoxesCarryValuesWithTheirEqualityAndText) {
    auto five = System::Box(5);
    auto alsoFive = System::Box(5);
    auto text = System::Box(std::string("5"));
    ASSERT_NE(System::Unbox<int>(five.get()), nullptr);
    EXPECT_EQ(*System::Unbox<int>(five.get()), 5);
    // Unbox asks for the exact type: an int box gives null for long, although the value would
    // convert.
    EXPECT_EQ(System::Unbox<long>(five.get()), nullptr);
    EXPECT_TRUE(System::ObjectEquals(five.get(), alsoFive.get()));
    // Equal boxes need equal hashes, or a hashed lookup would miss a key that compares equal.
    EXPECT_EQ(System::ObjectHash(five.get()), System::ObjectHash(alsoFive.get()));
    // Both print as 5, but a number and a text are different values.
    EXPECT_FALSE(System::ObjectEquals(five.get(), text.get()));
    EXPECT_TRUE(System::ObjectEquals(nullptr, nullptr));
    EXPECT_FALSE(System::ObjectEquals(five.get(), nullptr));
    EXPECT_EQ(five->ToString(), "5");
    EXPECT_EQ(System::Box(true)->ToString(), "True");
    EXPECT_EQ(*System::Unbox<std::string>(System::Box("text").get()), "text");

    // A shared object passes through unboxed; objects other than boxes compare by identity.
    auto object = std::make_shared<System::Object>();
    EXPECT_EQ(System::Box(object), object);
    // The temporary lives until the end of the statement, so the two objects have distinct
    // addresses.
    EXPECT_FALSE(System::ObjectEquals(object.get(), std::make_shared<System::Object>().get()));
}

} // namespace
