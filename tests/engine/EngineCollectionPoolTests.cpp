#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/CollectionPool.h"

namespace {

using Engine::Pool::HashSetPool;
using Engine::Pool::ListPool;

class EngineCollectionPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ListPool<int>::ResetForTests();
        HashSetPool<int>::ResetForTests();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(EngineCollectionPoolTest, AReleasedCollectionComesBackEmptyAndIsReused) {
    System::Collections::Generic::List<int>* first = nullptr;
    {
        auto list = ListPool<int>::Get();
        list->Add(1);
        list->Add(2);
        first = list.Get();
    }
    EXPECT_EQ(ListPool<int>::CountInactive(), 1);
    auto again = ListPool<int>::Get();
    EXPECT_EQ(again.Get(), first);
    EXPECT_EQ(again->Count(), 0);
    EXPECT_EQ(ListPool<int>::CountInactive(), 0);

    // Two borrowed at once are two collections.
    auto other = ListPool<int>::Get();
    EXPECT_NE(other.Get(), again.Get());
}

TEST_F(EngineCollectionPoolTest, TheHandleGivesBackOnAnExceptionAndByHand) {
    try {
        auto set = HashSetPool<int>::Get();
        set->Add(3);
        throw std::runtime_error("fails while borrowed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(HashSetPool<int>::CountInactive(), 1);

    auto set = HashSetPool<int>::Get();
    EXPECT_EQ(set->Count(), 0);
    set.Release();
    EXPECT_EQ(set.Get(), nullptr);
    EXPECT_EQ(HashSetPool<int>::CountInactive(), 1);
}

} // namespace
