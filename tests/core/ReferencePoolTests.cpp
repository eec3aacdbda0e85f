#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/ReferencePool/IdleReferenceQueue.h"
#include "core/ReferencePool/ReferencePool.h"
#include "engine/Application.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"
#include "tests/support/MessageOf.h"

namespace ReferencePoolTests {

using ModuleRuntime::IReference;
using ModuleRuntime::ReferencePool;
using ModuleRuntime::ReferencePoolInfo;

class Item : public System::Object, public IReference {
public:
    int value = 0;
    int clears = 0;
    void Clear() override {
        value = 0;
        ++clears;
    }
    std::string ToString() const override { return "Item#" + std::to_string(id); }
    int id = NextId();

private:
    static int NextId() {
        static std::atomic<int> next{1};
        return next++;
    }
};

class Other : public System::Object, public IReference {
public:
    void Clear() override {}
};

class AbstractItem : public System::Object, public IReference {
public:
    virtual void Extra() = 0;
};

class NotAReference : public System::Object {};

// Not registered: Acquire<T> still works, Acquire(Type) only after it.
class Unregistered : public IReference {
public:
    void Clear() override {}
};

class FailingClear : public System::Object, public IReference {
public:
    void Clear() override { throw System::InvalidOperationException("clear failed"); }
};

// Its constructor and destructor use the pool themselves.
class Nesting : public System::Object, public IReference {
public:
    Nesting() : inner(ReferencePool::Acquire<Other>()) {}
    ~Nesting() override { ReferencePool::Release(std::move(inner)); }
    void Clear() override {}
    std::shared_ptr<Other> inner;
};

// Knows whether two owners hold it at once.
class Claimed : public System::Object, public IReference {
public:
    std::atomic<int> holders{0};
    void Clear() override {}
};

} // namespace ReferencePoolTests

MR_REGISTER_TYPE(ReferencePoolTests::Claimed, ModuleRuntime::IReference)
MR_REGISTER_TYPE(ReferencePoolTests::Item, ModuleRuntime::IReference)
MR_REGISTER_TYPE(ReferencePoolTests::Other, ModuleRuntime::IReference)
MR_REGISTER_TYPE(ReferencePoolTests::AbstractItem, ModuleRuntime::IReference)
MR_REGISTER_TYPE(ReferencePoolTests::NotAReference)
MR_REGISTER_TYPE(ReferencePoolTests::FailingClear, ModuleRuntime::IReference)
MR_REGISTER_TYPE(ReferencePoolTests::Nesting, ModuleRuntime::IReference)

namespace ReferencePoolTests {
namespace {

// Every engine log line while alive, from any thread.
class LogCapture {
public:
    LogCapture() {
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) {
                std::lock_guard guard(_lock);
                _lines.push_back({text, type});
            });
    }
    ~LogCapture() { Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token); }

    struct Line {
        std::string text;
        Engine::LogType type;
    };
    std::vector<Line> Lines() const {
        std::lock_guard guard(_lock);
        return _lines;
    }
    bool Has(Engine::LogType type, const std::string& text) const {
        for (const auto& l : Lines())
            if (l.type == type && l.text.find(text) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex _lock;
    std::vector<Line> _lines;
    Engine::CallbackToken _token = 0;
};

template <class T>
std::optional<ReferencePoolInfo> InfoOf() {
    for (const auto& info : ReferencePool::GetAllReferencePoolInfos())
        if (info.Type() == &System::TypeOf<T>()) return info;
    return std::nullopt;
}

struct Counts {
    int unused, usingCount, acquire, release, add, remove;
    friend bool operator==(const Counts&, const Counts&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Counts& c) {
        return os << "{unused " << c.unused << ", using " << c.usingCount << ", acquire " << c.acquire << ", release "
                  << c.release << ", add " << c.add << ", remove " << c.remove << "}";
    }
};

template <class T>
Counts CountsOf() {
    auto info = InfoOf<T>();
    if (!info) return {-1, -1, -1, -1, -1, -1};
    return {info->UnusedReferenceCount(), info->UsingReferenceCount(),   info->AcquireReferenceCount(),
            info->ReleaseReferenceCount(), info->AddReferenceCount(), info->RemoveReferenceCount()};
}

using TestSupport::MessageOf;

class ReferencePoolTest : public ::testing::Test {
protected:
    void SetUp() override { ReferencePool::ResetForTests(); }
    void TearDown() override { ReferencePool::ResetForTests(); }
};

TEST_F(ReferencePoolTest, FirstAcquireMakesTheCollectionAndANewObject) {
    auto item = ReferencePool::Acquire<Item>();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ReferencePool::Count(), 1);
    EXPECT_EQ(CountsOf<Item>(), (Counts{0, 1, 1, 0, 1, 0}));
}

TEST_F(ReferencePoolTest, ReleasedObjectsComeBackClearedInReleaseOrder) {
    auto a = ReferencePool::Acquire<Item>();
    auto b = ReferencePool::Acquire<Item>();
    a->value = 5;
    b->value = 6;
    Item* pa = a.get();
    Item* pb = b.get();
    ReferencePool::Release(std::move(a));
    ReferencePool::Release(std::move(b));
    EXPECT_EQ(CountsOf<Item>(), (Counts{2, 0, 2, 2, 2, 0}));

    auto first = ReferencePool::Acquire<Item>();
    auto second = ReferencePool::Acquire<Item>();
    EXPECT_EQ(first.get(), pa);
    EXPECT_EQ(second.get(), pb);
    EXPECT_EQ(first->value, 0);
    EXPECT_EQ(first->clears, 1);
    EXPECT_EQ(CountsOf<Item>(), (Counts{0, 2, 4, 2, 2, 0}));
}

TEST_F(ReferencePoolTest, StrictModeRefusesASecondReleaseWithAnError) {
    ReferencePool::SetEnableStrictCheck(true);
    auto item = ReferencePool::Acquire<Item>();
    std::shared_ptr<IReference> again = item;
    ReferencePool::Release(item);
    EXPECT_EQ(MessageOf<System::InvalidOperationException>([&] { ReferencePool::Release(again); }),
              "Reference pool strict check: Repeat release a reference " + item->ToString());
    EXPECT_EQ(item->clears, 2);  // cleared again before the refusal
    EXPECT_EQ(CountsOf<Item>(), (Counts{1, 0, 1, 1, 1, 0}));
}

// Without strict mode the second release is refused too (logged), so the object is never
// handed to two owners.
TEST_F(ReferencePoolTest, DoubleReleaseIsRefusedWithoutStrictMode) {
    LogCapture log;
    auto item = ReferencePool::Acquire<Item>();
    Item* raw = item.get();
    ReferencePool::Release(item);
    ReferencePool::Release(item);
    EXPECT_TRUE(log.Has(Engine::LogType::Error, "Repeat release a reference " + item->ToString()));
    EXPECT_EQ(CountsOf<Item>(), (Counts{1, 0, 1, 1, 1, 0}));
    item.reset();

    auto first = ReferencePool::Acquire<Item>();
    auto second = ReferencePool::Acquire<Item>();
    EXPECT_EQ(first.get(), raw);
    EXPECT_NE(second.get(), raw);
    // Once handed out again, it may be released again.
    ReferencePool::Release(first);
    EXPECT_EQ(CountsOf<Item>().unused, 1);
}

TEST_F(ReferencePoolTest, ReleasingNullIsLoggedAndChangesNothing) {
    LogCapture log;
    ReferencePool::Release(nullptr);
    EXPECT_TRUE(log.Has(Engine::LogType::Error, "Releasing a null Reference, which is invalid."));
    EXPECT_EQ(ReferencePool::Count(), 0);
}

TEST_F(ReferencePoolTest, AClearThatFailsIsLoggedPassedOnAndTheObjectIsNotQueued) {
    LogCapture log;
    auto bad = ReferencePool::Acquire<FailingClear>();
    EXPECT_EQ(MessageOf<System::InvalidOperationException>([&] { ReferencePool::Release(bad); }), "clear failed");
    EXPECT_TRUE(log.Has(Engine::LogType::Exception, "clear failed"));
    EXPECT_EQ(CountsOf<FailingClear>(), (Counts{0, 1, 1, 0, 1, 0}));
}

TEST_F(ReferencePoolTest, AddAndRemoveCountAsTold) {
    struct Case {
        int idle;
        int remove;
        Counts after;
    };
    // n = min(count, idle) is added to the remove counter as it is, negative included.
    const Case cases[] = {
        {3, 10, {0, 0, 0, 0, 3, 3}},
        {3, 2, {1, 0, 0, 0, 3, 2}},
        {3, 0, {3, 0, 0, 0, 3, 0}},
        {3, -2, {3, 0, 0, 0, 3, -2}},
    };
    for (const auto& c : cases) {
        ReferencePool::ClearAll();
        ReferencePool::Add<Item>(c.idle);
        ReferencePool::Remove<Item>(c.remove);
        EXPECT_EQ(CountsOf<Item>(), c.after) << "remove " << c.remove;
    }

    ReferencePool::ClearAll();
    ReferencePool::Add<Item>(-2);  // counted as given, nothing made
    EXPECT_EQ(CountsOf<Item>(), (Counts{0, 0, 0, 0, -2, 0}));
    ReferencePool::Add(&System::TypeOf<Item>(), 2);
    ReferencePool::RemoveAll<Item>();
    EXPECT_EQ(CountsOf<Item>(), (Counts{0, 0, 0, 0, 0, 2}));
}

TEST_F(ReferencePoolTest, ClearAllForgetsEveryCollection) {
    auto item = ReferencePool::Acquire<Item>();
    ReferencePool::Add<Other>(2);
    ReferencePool::ClearAll();
    EXPECT_EQ(ReferencePool::Count(), 0);
    EXPECT_TRUE(ReferencePool::GetAllReferencePoolInfos().empty());

    ReferencePool::Release(item);  // counted afresh in a new collection
    EXPECT_EQ(CountsOf<Item>(), (Counts{1, -1, 0, 1, 0, 0}));
}

TEST_F(ReferencePoolTest, SnapshotsFollowTheOrderTypesWereFirstUsed) {
    ReferencePool::Add<Other>(1);
    (void)ReferencePool::Acquire<Item>();
    auto infos = ReferencePool::GetAllReferencePoolInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].Type(), &System::TypeOf<Other>());
    EXPECT_EQ(infos[1].Type(), &System::TypeOf<Item>());
}

// A forgotten collection comes back in the order of its next use, with fresh counters.
TEST_F(ReferencePoolTest, ClearAllThenUseListsTypesInTheNewOrder) {
    ReferencePool::Add<Other>(1);
    auto item = ReferencePool::Acquire<Item>();
    ReferencePool::ClearAll();
    ReferencePool::Release(item);
    ReferencePool::Add<Other>(2);
    auto infos = ReferencePool::GetAllReferencePoolInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].Type(), &System::TypeOf<Item>());
    EXPECT_EQ(infos[1].Type(), &System::TypeOf<Other>());
    EXPECT_EQ(CountsOf<Other>(), (Counts{2, 0, 0, 0, 2, 0}));
    EXPECT_EQ(ReferencePool::Acquire<Item>().get(), item.get());
}

TEST_F(ReferencePoolTest, TypeChecksByMode) {
    using IOE = System::InvalidOperationException;
    const System::Type* none = nullptr;
    const System::Type* abstractType = &System::TypeOf<AbstractItem>();
    const System::Type* notReference = &System::TypeOf<NotAReference>();

    ReferencePool::SetEnableStrictCheck(true);
    EXPECT_EQ(MessageOf<IOE>([&] { ReferencePool::Acquire(none); }), "Reference type is invalid.");
    EXPECT_EQ(MessageOf<IOE>([&] { ReferencePool::Acquire(abstractType); }),
              "Reference type is not a non-abstract class type.");
    EXPECT_EQ(MessageOf<IOE>([&] { ReferencePool::Remove(notReference, 1); }),
              "Reference type 'ReferencePoolTests.NotAReference' is invalid.");
    EXPECT_EQ(ReferencePool::Count(), 0);  // refused before any collection was made

    ReferencePool::SetEnableStrictCheck(false);
    EXPECT_EQ(MessageOf<IOE>([&] { ReferencePool::Acquire(none); }), "ReferenceType is invalid.");
    EXPECT_EQ(MessageOf<IOE>([&] { ReferencePool::RemoveAll(none); }), "ReferenceType is invalid.");
    // Only the creation itself fails.
    EXPECT_THROW(ReferencePool::Acquire(abstractType), System::NotSupportedException);
    EXPECT_THROW(ReferencePool::Acquire(notReference), System::InvalidCastException);
}

TEST_F(ReferencePoolTest, AcquireByTypeMakesRegisteredTypesAndTypesSeenByAcquireT) {
    std::shared_ptr<IReference> made = ReferencePool::Acquire(&System::TypeOf<Item>());
    EXPECT_NE(dynamic_cast<Item*>(made.get()), nullptr);
    ReferencePool::Release(made);
    EXPECT_EQ(ReferencePool::Acquire<Item>().get(), made.get());  // one collection for both forms

    const System::Type* unregistered = &System::TypeOf<Unregistered>();
    EXPECT_THROW(ReferencePool::Acquire(unregistered), System::InvalidOperationException);
    (void)ReferencePool::Acquire<Unregistered>();
    EXPECT_NE(dynamic_cast<Unregistered*>(ReferencePool::Acquire(unregistered).get()), nullptr);

    // A forgotten collection starts over as a new one would (also across test repeats).
    ReferencePool::ClearAll();
    EXPECT_THROW(ReferencePool::Acquire(unregistered), System::InvalidOperationException);
}

TEST_F(ReferencePoolTest, ConstructorsAndDestructorsMayUseThePool) {
    ReferencePool::Add<Nesting>(2);
    EXPECT_EQ(CountsOf<Other>().usingCount, 2);
    ReferencePool::RemoveAll<Nesting>();  // destroys both, each returning its inner object
    EXPECT_EQ(CountsOf<Other>(), (Counts{2, 0, 2, 2, 2, 0}));
}

// Run under ThreadSanitizer as well: counters, queues and the type map from many threads.
TEST_F(ReferencePoolTest, CountersStayExactUnderManyThreads) {
    constexpr int Threads = 8;
    constexpr int Rounds = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < Rounds; ++i) {
                auto item = ReferencePool::Acquire<Item>();
                item->value = t;
                std::shared_ptr<IReference> other = ReferencePool::Acquire(&System::TypeOf<Other>());
                ReferencePool::Release(std::move(item));
                ReferencePool::Release(std::move(other));
                if (i % 500 == 0) (void)ReferencePool::GetAllReferencePoolInfos();
            }
        });
    }
    for (auto& w : workers) w.join();

    for (const Counts& c : {CountsOf<Item>(), CountsOf<Other>()}) {
        EXPECT_EQ(c.usingCount, 0);
        EXPECT_EQ(c.acquire, Threads * Rounds);
        EXPECT_EQ(c.release, Threads * Rounds);
        EXPECT_EQ(c.unused, c.add);  // everything made is idle again
        EXPECT_LE(c.add, Threads);
    }
}

// Runs each step on one thread of its own, which stays alive between steps, so that its
// idle objects stay with it.
class OtherThread {
public:
    OtherThread() : _thread([this] { Loop(); }) {}
    ~OtherThread() {
        Run(nullptr);
        _thread.join();
    }
    // The step runs to its end before Run returns; a null step ends the thread.
    void Run(std::function<void()> step) {
        std::unique_lock lock(_lock);
        _step = std::move(step);
        _pending = true;
        _changed.notify_all();
        _changed.wait(lock, [this] { return !_pending; });
    }

private:
    void Loop() {
        for (;;) {
            std::unique_lock lock(_lock);
            _changed.wait(lock, [this] { return _pending; });
            auto step = std::move(_step);
            if (step) step();
            _pending = false;
            _changed.notify_all();
            if (!step) return;
        }
    }
    std::mutex _lock;
    std::condition_variable _changed;
    std::function<void()> _step;
    bool _pending = false;
    std::thread _thread;
};

// What another thread holds idle still counts, is still refused a second time, and goes with
// RemoveAll and ClearAll as the objects of the calling thread do.
TEST_F(ReferencePoolTest, ObjectsIdleOnAnotherThreadCountAndGo) {
    OtherThread worker;
    std::shared_ptr<Item> kept;
    worker.Run([&] {
        auto item = ReferencePool::Acquire<Item>();
        kept = item;
        ReferencePool::Release(std::move(item));
    });
    EXPECT_EQ(CountsOf<Item>(), (Counts{1, 0, 1, 1, 1, 0}));

    ReferencePool::Release(kept);  // idle with the worker: refused here too
    EXPECT_EQ(CountsOf<Item>(), (Counts{1, 0, 1, 1, 1, 0}));

    ReferencePool::RemoveAll<Item>();
    EXPECT_EQ(CountsOf<Item>(), (Counts{0, 0, 1, 1, 1, 1}));
    worker.Run([&] { EXPECT_NE(ReferencePool::Acquire<Item>().get(), kept.get()); });
    EXPECT_EQ(CountsOf<Item>(), (Counts{0, 1, 2, 1, 2, 1}));

    worker.Run([&] { ReferencePool::Release(ReferencePool::Acquire<Item>()); });
    ReferencePool::ClearAll();
    EXPECT_EQ(ReferencePool::Count(), 0);
    worker.Run([&] { (void)ReferencePool::Acquire<Item>(); });  // a fresh collection
    EXPECT_EQ(CountsOf<Item>(), (Counts{0, 1, 1, 0, 1, 0}));
}

// Remove, RemoveAll and ClearAll reach the objects idle on another live thread, take the
// shared queue's first and then that thread's oldest, destroy them at once, and leave the
// rest of the thread's ring in order.
TEST_F(ReferencePoolTest, RemovalReachesObjectsIdleOnAnotherThread) {
    enum class Op { Remove, RemoveAll, ClearAll };
    struct Case {
        Op op;
        int count;
        int survivors;  // the newest of: the shared queue's object, then the worker's three
        Counts after;
    };
    const Case cases[] = {
        {Op::Remove, 1, 3, {3, 0, 4, 4, 4, 1}},
        {Op::Remove, 2, 2, {2, 0, 4, 4, 4, 2}},
        {Op::Remove, 3, 1, {1, 0, 4, 4, 4, 3}},
        {Op::Remove, 10, 0, {0, 0, 4, 4, 4, 4}},
        {Op::RemoveAll, 0, 0, {0, 0, 4, 4, 4, 4}},
        {Op::ClearAll, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(c.op) << " count " << c.count);
        ReferencePool::ClearAll();
        OtherThread worker;
        std::vector<std::weak_ptr<Item>> objects;  // oldest first: shared, w1, w2, w3
        std::vector<std::weak_ptr<Item>> ring;
        worker.Run([&] {
            std::vector<std::shared_ptr<Item>> made;
            for (int i = 0; i < 3; ++i) made.push_back(ReferencePool::Acquire<Item>());
            for (auto& item : made) ring.push_back(item);
            for (auto& item : made) ReferencePool::Release(std::move(item));
        });
        ReferencePool::Add<Item>(1);
        {
            auto shared = ReferencePool::Acquire<Item>();  // the shared queue's object comes first
            objects.push_back(shared);
            ReferencePool::Release(std::move(shared));
            // Back on this thread's ring now: move it to the shared queue again.
            ReferencePool::Add<Item>(0);
        }
        objects.insert(objects.end(), ring.begin(), ring.end());
        ASSERT_EQ(CountsOf<Item>(), (Counts{4, 0, 4, 4, 4, 0}));

        switch (c.op) {
        case Op::Remove: ReferencePool::Remove<Item>(c.count); break;
        case Op::RemoveAll: ReferencePool::RemoveAll<Item>(); break;
        case Op::ClearAll: ReferencePool::ClearAll(); break;
        }
        if (c.op == Op::ClearAll) {
            EXPECT_EQ(ReferencePool::Count(), 0);
        } else {
            EXPECT_EQ(CountsOf<Item>(), c.after);
        }
        const int dead = static_cast<int>(objects.size()) - c.survivors;
        for (int i = 0; i < static_cast<int>(objects.size()); ++i)
            EXPECT_EQ(objects[i].expired(), i < dead) << "object " << i;

        // What the worker still holds comes back oldest first, then new ones.
        worker.Run([&] {
            for (int i = dead; i < static_cast<int>(objects.size()); ++i) {
                auto item = ReferencePool::Acquire<Item>();
                EXPECT_EQ(item.get(), objects[i].lock().get()) << "object " << i;
            }
            auto fresh = ReferencePool::Acquire<Item>();
            for (const auto& object : objects) EXPECT_NE(fresh.get(), object.lock().get());
        });
    }
}

// Removals racing with acquires and releases on other threads: no object is ever handed to
// two owners, and once the threads are done every count adds up.
TEST_F(ReferencePoolTest, RemovalsRacingWithOtherThreadsKeepCountsExact) {
    constexpr int Threads = 3;
    constexpr int Rounds = 3000;
    std::atomic<int> running{Threads};
    std::atomic<int> doubleOwners{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937 random(static_cast<std::uint32_t>(t + 1));
            std::vector<std::shared_ptr<Claimed>> held;
            for (int i = 0; i < Rounds; ++i) {
                const int n = 1 + static_cast<int>(random() % 40);  // past a ring's size now and then
                for (int k = 0; k < n; ++k) {
                    held.push_back(ReferencePool::Acquire<Claimed>());
                    if (held.back()->holders.fetch_add(1) != 0) ++doubleOwners;
                }
                for (auto& item : held) {
                    item->holders.fetch_sub(1);
                    ReferencePool::Release(std::move(item));
                }
                held.clear();
            }
            --running;
        });
    }
    int removals = 0;
    while (running.load() > 0 || removals < 50) {
        if (removals % 10 == 9)
            ReferencePool::RemoveAll<Claimed>();
        else
            ReferencePool::Remove<Claimed>(1 + removals % 7);
        ++removals;
        std::this_thread::yield();
    }
    for (auto& w : workers) w.join();

    EXPECT_EQ(doubleOwners.load(), 0);
    const Counts c = CountsOf<Claimed>();
    EXPECT_EQ(c.usingCount, 0);
    EXPECT_EQ(c.acquire, c.release);
    EXPECT_EQ(c.unused, c.add - c.remove);
    EXPECT_GT(c.remove, 0);
}

// A thread that ends leaves its idle objects and its counts to the pool.
TEST_F(ReferencePoolTest, AnEndedThreadLeavesItsObjectsToOthers) {
    Item* made = nullptr;
    std::thread([&] {
        auto item = ReferencePool::Acquire<Item>();
        made = item.get();
        ReferencePool::Release(std::move(item));
    }).join();
    EXPECT_EQ(CountsOf<Item>(), (Counts{1, 0, 1, 1, 1, 0}));
    EXPECT_EQ(ReferencePool::Acquire<Item>().get(), made);
}

// More releases than a thread keeps at hand: the oldest still come back first.
TEST_F(ReferencePoolTest, ManyReleasesComeBackOldestFirst) {
    std::vector<std::shared_ptr<Item>> items;
    for (int i = 0; i < 100; ++i) items.push_back(ReferencePool::Acquire<Item>());
    std::vector<Item*> order;
    for (auto& item : items) order.push_back(item.get());
    for (auto& item : items) ReferencePool::Release(std::move(item));
    EXPECT_EQ(CountsOf<Item>(), (Counts{100, 0, 100, 100, 100, 0}));
    for (Item* expected : order) EXPECT_EQ(ReferencePool::Acquire<Item>().get(), expected);
}

// A ClearAll racing with acquires and releases on other threads must not free a
// collection that one of them still uses.
TEST_F(ReferencePoolTest, ClearAllWhileOtherThreadsUseThePool) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&stop] {
            while (!stop.load()) {
                auto item = ReferencePool::Acquire<Item>();
                item->value = 1;
                ReferencePool::Release(std::move(item));
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        ReferencePool::ClearAll();
        std::this_thread::yield();
    }
    stop = true;
    for (auto& w : workers) w.join();
    ReferencePool::ClearAll();
    EXPECT_EQ(ReferencePool::Count(), 0);
}

// A thread whose last release was of this type and whose part a ClearAll on another thread
// outdated: its next release lists the collection again and counts there, not in the old
// part's ring, and its next acquire takes that object back.
TEST_F(ReferencePoolTest, AReleaseAfterAnotherThreadsClearAllCountsInTheNewCollection) {
    OtherThread worker;
    std::shared_ptr<Item> held;
    std::weak_ptr<Item> idle;
    worker.Run([&] {
        auto first = ReferencePool::Acquire<Item>();
        held = ReferencePool::Acquire<Item>();
        idle = first;
        ReferencePool::Release(std::move(first));  // the worker's ring now holds it
    });
    ReferencePool::ClearAll();
    EXPECT_TRUE(idle.expired());
    Item* raw = held.get();
    worker.Run([&] { ReferencePool::Release(std::move(held)); });
    EXPECT_EQ(ReferencePool::Count(), 1);
    EXPECT_EQ(CountsOf<Item>(), (Counts{1, -1, 0, 1, 0, 0}));
    worker.Run([&] { EXPECT_EQ(ReferencePool::Acquire<Item>().get(), raw); });
    EXPECT_EQ(CountsOf<Item>(), (Counts{0, 0, 1, 1, 0, 0}));
}

// Releases and acquires in a thread-local destructor that runs after the thread's parts are
// gone use the shared queue, and nothing is lost.
struct LateUser {
    std::shared_ptr<Item> item;
    static inline std::atomic<Item*> released{nullptr};
    static inline std::atomic<Item*> reacquired{nullptr};
    ~LateUser() {
        released = item.get();
        ReferencePool::Release(std::move(item));
        auto again = ReferencePool::Acquire<Item>();
        reacquired = again.get();
        ReferencePool::Release(std::move(again));
    }
};

TEST_F(ReferencePoolTest, AThreadPastItsEndStillReleasesAndAcquires) {
    std::thread([] {
        // Made before the thread's first use of the pool, so destroyed after its parts.
        thread_local LateUser late;
        late.item = ReferencePool::Acquire<Item>();
        ReferencePool::Release(ReferencePool::Acquire<Item>());
    }).join();
    Item* released = LateUser::released;
    Item* reacquired = LateUser::reacquired;
    ASSERT_NE(released, nullptr);
    // The object the thread's ring left to the shared queue at its end was older.
    EXPECT_NE(reacquired, released);
    EXPECT_NE(reacquired, nullptr);
    EXPECT_EQ(CountsOf<Item>(), (Counts{2, 0, 3, 3, 2, 0}));
    EXPECT_EQ(ReferencePool::Acquire<Item>().get(), released);
    EXPECT_EQ(ReferencePool::Acquire<Item>().get(), reacquired);
}

} // namespace
// The idle queue against a plain container: random pushes (new objects and ones already
// queued), pops, and after every step the count and the membership of every object. Its
// membership table erases by backward shift; a wrong shift loses or keeps an object.
TEST(IdleReferenceQueueTest, BehavesAsAQueueWithAMembershipTest) {
    struct Plain : IReference {
        void Clear() override {}
    };
    std::vector<std::shared_ptr<IReference>> objects;
    for (int i = 0; i < 96; ++i) objects.push_back(std::make_shared<Plain>());
    for (std::uint32_t seed : {1u, 7u, 2024u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        ModuleRuntime::Detail::IdleReferenceQueue queue;
        std::deque<const IReference*> model;
        auto inModel = [&](const IReference* p) { return std::find(model.begin(), model.end(), p) != model.end(); };
        int mismatches = 0;
        for (int step = 0; step < 6000 && mismatches == 0; ++step) {
            // Mostly pushes while the queue is short, mostly pops once it is long, so it
            // fills and drains again and again.
            const bool push = model.empty() || random() % 100 < (model.size() < 48 ? 65u : 35u);
            if (push) {
                auto& object = objects[random() % objects.size()];
                std::shared_ptr<IReference> given = object;
                const bool expected = !inModel(object.get());
                const bool taken = queue.TryPush(given);
                if (taken != expected || (given == nullptr) != taken) ++mismatches;
                if (expected) model.push_back(object.get());
            } else {
                auto popped = queue.Pop();
                if (popped.get() != model.front()) ++mismatches;
                model.pop_front();
            }
            if (queue.Count() != model.size()) ++mismatches;
            for (const auto& object : objects)
                if (queue.Contains(object.get()) != inModel(object.get())) ++mismatches;
            if (mismatches) ADD_FAILURE() << "diverged at step " << step;
        }
        while (!model.empty()) {
            EXPECT_EQ(queue.Pop().get(), model.front());
            model.pop_front();
        }
        EXPECT_TRUE(queue.Empty());
    }
}

} // namespace ReferencePoolTests
