#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "extensions/ListEx.h"
#include "runtime/Collections/List.h"
#include "runtime/Exception.h"

namespace {

using namespace ModuleRuntime::Extensions;
using System::Collections::Generic::List;

TEST(ListExTest, AddUniqueAppendsOnlyMissingValues) {
    std::vector<int> v{1, 2};
    ListEx::AddUnique(v, 2);
    ListEx::AddUnique(v, 3);
    EXPECT_EQ(v, (std::vector<int>{1, 2, 3}));

    List<std::string> list;
    ListEx::AddUnique(list, std::string("a"));
    ListEx::AddUnique(list, std::string("a"));
    ListEx::AddUnique(list, std::string("b"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1], "b");

    // Shared objects compare by identity.
    auto p = std::make_shared<int>(1), q = std::make_shared<int>(1);
    std::vector<std::shared_ptr<int>> owners{p};
    ListEx::AddUnique(owners, p);
    ListEx::AddUnique(owners, q);
    EXPECT_EQ(owners.size(), 2u);
}

TEST(ListExTest, IndexOfFindsTheFirstEqualElement) {
    const std::vector<int> v{5, 7, 7, 9};
    EXPECT_EQ(ListEx::IndexOf(v, 7), 1);
    EXPECT_EQ(ListEx::IndexOf(v, 4), -1);
    EXPECT_EQ(ListEx::IndexOf(std::vector<int>{}, 4), -1);

    List<std::string> list;
    list.Add("x");
    list.Add("y");
    EXPECT_EQ(ListEx::IndexOf(list, std::string("y")), 1);
}

TEST(ListExTest, IndexOfAsksStoredElementsSoANullOneBeforeTheMatchFails) {
    auto p = std::make_shared<int>(1);
    std::vector<std::shared_ptr<int>> v{p, nullptr, p};
    EXPECT_EQ(ListEx::IndexOf(v, p), 0);
    std::vector<std::shared_ptr<int>> nullFirst{nullptr, p};
    EXPECT_THROW(ListEx::IndexOf(nullFirst, p), System::NullReferenceException);
}

} // namespace
