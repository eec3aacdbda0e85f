// The engine's generic object pool: reuse order, the callbacks around take, give-back and
// destroy, the parked limit, the already-parked check, clearing and the scoped handle.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ObjectPool.h"
#include "runtime/Exception.h"

using Engine::Pool::ObjectPool;

namespace {

using Item = std::shared_ptr<int>;

// A pool of numbered items that journals its callbacks.
struct Journaled {
    // Items are numbered in creation order from 1, so a journal entry such as "get2" names both
    // the callback and the item.
    int made = 0;
    std::vector<std::string> journal;
    // The pool's callbacks keep a pointer to this object, so it must outlive the pool and must not
    // be moved.
    ObjectPool<Item> Make(bool collectionCheck = true, int maxSize = 10000) {
        // Builds one callback per event. Capturing the bare pointer is enough because the callers
        // pass string literals.
        auto note = [this](const char* what) {
            return [this, what](const Item& item) { journal.push_back(what + std::to_string(*item)); };
        };
        return ObjectPool<Item>([this] { return std::make_shared<int>(++made); }, note("get"), note("release"),
                                note("destroy"), collectionCheck, 2, maxSize);
    }
};

TEST(ServicesObjectPool, ReusesTheMostRecentlyParkedFirst) {
    Journaled j;
    auto pool = j.Make();
    Item a = pool.Get(), b = pool.Get();
    EXPECT_EQ(j.made, 2);
    pool.Release(a);
    pool.Release(b);
    EXPECT_EQ(pool.CountInactive(), 2);
    // Last in, first out: 1 and 2 were parked in that order, so 2 comes back before 1.
    EXPECT_EQ(pool.Get(), b);
    EXPECT_EQ(pool.Get(), a);
    Item c = pool.Get(), d = pool.Get();  // empty again: new ones
    EXPECT_EQ(j.made, 4);
    EXPECT_NE(c, d);
    EXPECT_EQ(j.journal,
              (std::vector<std::string>{"get1", "get2", "release1", "release2", "get2", "get1", "get3", "get4"}));
}

TEST(ServicesObjectPool, AFullPoolDestroysWhatComesBack) {
    Journaled j;
    auto pool = j.Make(true, 1);
    Item a = pool.Get(), b = pool.Get();
    pool.Release(a);
    pool.Release(b);
    EXPECT_EQ(pool.CountInactive(), 1);
    // With room for one, item 2 still goes through its release callback before it is destroyed.
    EXPECT_EQ(j.journal, (std::vector<std::string>{"get1", "get2", "release1", "release2", "destroy2"}));
}

TEST(ServicesObjectPool, TheAlreadyParkedCheck) {
    Journaled checked;
    auto pool = checked.Make();
    Item a = pool.Get();
    pool.Release(a);
    EXPECT_THROW(pool.Release(a), System::InvalidOperationException);
    // The refused release leaves the count at 1, so the item is not parked twice.
    EXPECT_EQ(pool.CountInactive(), 1);

    Journaled unchecked;
    auto loose = unchecked.Make(false);
    Item b = loose.Get();
    loose.Release(b);
    // With the check off the pool accepts the same item again and counts it twice; avoiding that
    // is then up to the caller.
    loose.Release(b);
    EXPECT_EQ(loose.CountInactive(), 2);
}

TEST(ServicesObjectPool, ClearDestroysEveryParkedObject) {
    Journaled j;
    auto pool = j.Make();
    Item a = pool.Get(), b = pool.Get();
    pool.Release(a);
    pool.Release(b);
    // Drops the get and release entries, so only what Clear does is compared.
    j.journal.clear();
    pool.Clear();
    EXPECT_EQ(pool.CountInactive(), 0);
    // Clear goes from the oldest parked item to the newest, the reverse of the reuse order.
    EXPECT_EQ(j.journal, (std::vector<std::string>{"destroy1", "destroy2"}));
    pool.Get();
    // Items 1 and 2 are gone, so the next Get has to make number 3.
    EXPECT_EQ(j.made, 3);

    // A destroy callback that fails still lets the others run, and the pool ends empty.
    int destroyed = 0;
    ObjectPool<Item> failing([] { return std::make_shared<int>(0); }, nullptr, nullptr, [&](const Item&) {
        if (++destroyed == 1) throw std::runtime_error("first");
    });
    Item x = failing.Get(), y = failing.Get();
    failing.Release(x);
    failing.Release(y);
    // The exception from the first callback still reaches the caller, but only after the second
    // item has had its turn.
    EXPECT_THROW(failing.Clear(), std::runtime_error);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(failing.CountInactive(), 0);
}

TEST(ServicesObjectPool, TheScopedHandleGivesItsObjectBackOnce) {
    Journaled j;
    auto pool = j.Make();
    Item held;
    {
        auto handle = pool.Get(held);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(pool.CountInactive(), 0);
        // Two handles leave this scope, but only the one moved into may release. A second release
        // of the same item would trip the already-parked check.
        auto moved = std::move(handle);
    }
    EXPECT_EQ(pool.CountInactive(), 1);
    {
        Item again;
        auto handle = pool.Get(again);
        EXPECT_EQ(again, held);
        handle.Dispose();
        // The repeated call and the destructor that follows must both do nothing: the count ends
        // at 1.
        handle.Dispose();
    }
    EXPECT_EQ(pool.CountInactive(), 1);
}

TEST(ServicesObjectPool, BadSettingsAreRefused) {
    auto make = [] { return std::make_shared<int>(0); };
    EXPECT_THROW(ObjectPool<Item>(nullptr), System::ArgumentNullException);
    for (int maxSize : {0, -1}) {
        try {
            ObjectPool<Item> pool(make, nullptr, nullptr, nullptr, true, 10, maxSize);
            // Reached only if the constructor accepted the limit.
            FAIL() << maxSize;
        } catch (const System::ArgumentException& e) {
            // Catching the base type leaves the exact exception open while still pinning down
            // which parameter was blamed.
            EXPECT_EQ(e.ParamName(), "maxSize");
        }
    }
    EXPECT_THROW(ObjectPool<Item>(make, nullptr, nullptr, nullptr, true, -1), System::ArgumentOutOfRangeException);
}

} // namespace
