/*
 * Exercises the collection helpers for creating missing dictionary values, sorting in place,
 * testing for emptiness and searching for null entries. Sorting, the empty test and the null
 * search are run both on the runtime's own lists and on standard vectors. The plain tests need
 * nothing but local containers. The null search runs under a fixture that resets the engine player
 * before and after, since it creates and destroys an engine object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Player.h"
#include "extensions/CollectionExtension.h"
#include "runtime/Collections/Dictionary.h"
#include "runtime/Collections/List.h"

namespace {

using namespace ModuleRuntime::Extensions;
using System::Collections::Generic::Dictionary;
using System::Collections::Generic::List;

struct Stats {
    int hits = 0;
};

TEST(CollectionExtensionTest, ForceGetValueStoresOneNewValue) {
    Dictionary<std::string, std::shared_ptr<Stats>> shared;
    auto first = CollectionExtension::ForceGetValue(shared, std::string("hero"));
    ASSERT_NE(first, nullptr);
    first->hits = 3;
    // Equal pointers show that the second call found the stored object instead of making another,
    // so a caller may keep the result and change it.
    EXPECT_EQ(CollectionExtension::ForceGetValue(shared, std::string("hero")), first);
    EXPECT_EQ(shared.Count(), 1);

    Dictionary<int, int> counts;
    // The helper answers a reference to the stored int, so the increment lands in the dictionary.
    // The first call stores 0 and raises it to 1, the second finds 1 and raises it to 2.
    ++CollectionExtension::ForceGetValue(counts, 1);
    ++CollectionExtension::ForceGetValue(counts, 1);
    EXPECT_EQ(counts[1], 2);
}

TEST(CollectionExtensionTest, SortReturnSortsInPlaceAndAnswersTheSameList) {
    // NaN is unordered under a plain less-than, which would break the ordering a standard sort
    // needs. The expected order puts it before the numbers: NaN, 1, 3.
    List<double> list{3.0, std::numeric_limits<double>::quiet_NaN(), 1.0};
    List<double>& back = CollectionExtension::SortReturn(list);
    EXPECT_EQ(&back, &list);
    EXPECT_TRUE(std::isnan(list[0]));
    EXPECT_EQ(list[1], 1.0);
    std::vector<std::string> words{"b", "a"};
    EXPECT_EQ(&CollectionExtension::SortReturn(words), &words);
    EXPECT_EQ(words, (std::vector<std::string>{"a", "b"}));
}

TEST(CollectionExtensionTest, IsNullOrEmpty) {
    const List<int>* none = nullptr;
    std::shared_ptr<std::vector<int>> noShared;
    List<int> empty;
    std::vector<int> one{1};
    EXPECT_TRUE(CollectionExtension::IsNullOrEmpty(none));
    EXPECT_TRUE(CollectionExtension::IsNullOrEmpty(noShared));
    EXPECT_TRUE(CollectionExtension::IsNullOrEmpty(empty));
    // A pointer to an empty list has to be followed and its count read, unlike the null pointer
    // above.
    EXPECT_TRUE(CollectionExtension::IsNullOrEmpty(&empty));
    EXPECT_FALSE(CollectionExtension::IsNullOrEmpty(one));
    EXPECT_FALSE(CollectionExtension::IsNullOrEmpty(std::make_shared<std::vector<int>>(one)));
}

class CollectionExtensionEngineTest : public ::testing::Test {
protected:
    void SetUp() override { Engine::Player::ResetForTests(); }
    void TearDown() override { Engine::Player::ResetForTests(); }
};

TEST_F(CollectionExtensionEngineTest, ContainsNullIsThePlainNullTest) {
    EXPECT_FALSE(CollectionExtension::ContainsNull(std::vector<std::shared_ptr<int>>{}));
    EXPECT_TRUE(CollectionExtension::ContainsNull(std::vector<std::shared_ptr<int>>{std::make_shared<int>(1), nullptr}));

    // A destroyed engine object that is still referenced is not null here.
    auto object = Engine::GameObject::Create("gone");
    List<Engine::Ref<Engine::GameObject>> objects;
    objects.Add(object);
    Engine::Object::DestroyImmediate(object);
    EXPECT_FALSE(CollectionExtension::ContainsNull(objects));
    // This entry holds no object at all, and that is what turns the answer to true.
    objects.Add(nullptr);
    EXPECT_TRUE(CollectionExtension::ContainsNull(objects));
}

} // namespace
