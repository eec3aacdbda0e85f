/*
 * Runs the event bus through real subscriptions and fires, and checks which handlers are called,
 * in what order, and whether the event objects return to the reference pool. The fixture resets
 * the engine player and the pool around each test, so a non-zero UsingCount means an event taken
 * in that test is still out. The event types come from one template whose mode and group select
 * the path through the bus, such as immediate, held, deferred or single handler. Deferred events
 * are handled by UpdateModule, so a test has to call it before it checks their effects. The last
 * two tests fire from worker threads while the main thread replaces the subscriptions.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Event/EventModule.h"
#include "core/ReferencePool/ReferencePool.h"
#include "engine/Application.h"
#include "engine/Player.h"
#include "launcher/Scene/PreUnloadSceneEventArgs.h"
#include "runtime/Exception.h"
#include "runtime/Type.h"
#include "tests/support/MessageOf.h"

namespace EventModuleTests {

namespace Ev = ModuleRuntime::Event;

using ModuleRuntime::ReferencePool;
using ModuleRuntime::Event::AdditionalEventMode;
using ModuleRuntime::Event::BaseEventArgs;
using ModuleRuntime::Event::EventHandler;
using ModuleRuntime::Event::EventModule;
using ModuleRuntime::Event::GroupEventType;

// Each pair of mode and group gives a distinct type, so each has its own subscriptions and its own
// count in the pool.
template <AdditionalEventMode Mode, GroupEventType Group = GroupEventType::None>
class Args : public BaseEventArgs<Args<Mode, Group>> {
public:
    int value = 0;
    // The reset to 0 makes a release visible: a handler that keeps the pointer reads 0 once the
    // event has gone back to the pool, and the fired value if it has not.
    void Clear() override { value = 0; }
    // Inside the class the bare name AdditionalEventMode means this method and hides the enum, so
    // the return type has to be reached through Ev. The same holds for GroupEventType below.
    Ev::AdditionalEventMode AdditionalEventMode() const override { return Mode; }
    Ev::GroupEventType GroupEventType() const override { return Group; }
};
using Ping = Args<AdditionalEventMode::None>;
using Held = Args<AdditionalEventMode::HoldReference>;
using Deferred = Args<AdditionalEventMode::HandleAsync>;
using Single = Args<AdditionalEventMode::AllowOnlyOneHandler>;
using Hover = Args<AdditionalEventMode::None, GroupEventType::HoverStateChange>;
// Overrides nothing, so the base class decides its mode and group. Not being a template, it also
// has a fixed full name that the log checks can spell out.
class Plain : public BaseEventArgs<Plain> {};

// Subscribers that are themselves event arguments: dropped on a scene change unless Persistent.
template <AdditionalEventMode Mode>
class ArgsSubscriber : public BaseEventArgs<ArgsSubscriber<Mode>> {
public:
    int calls = 0;
    void OnPing(const System::Object*, const std::shared_ptr<Ping>&) { ++calls; }
    // Here the mode describes the subscriber and not an event being fired: the scene change test
    // relies on it to tell a lasting subscriber from a temporary one.
    Ev::AdditionalEventMode AdditionalEventMode() const override { return Mode; }
};

class Recorder : public System::Object {
public:
    std::vector<std::string> calls;
    // The value is turned into text during the call, because the event may be cleared as soon as
    // handling ends and a stored pointer would then show 0.
    void OnPing(const System::Object*, const std::shared_ptr<Ping>& e) { calls.push_back("ping " + std::to_string(e->value)); }
};

// Every engine log line while alive.
class LogCapture {
public:
    LogCapture() {
        // The callback captures this, so the object must stay at one address while subscribed. The
        // mutex member already makes the class impossible to copy or move.
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) {
                // Lines can be added by a thread that logs while another one is inside Count, so
                // both take the same lock.
                std::lock_guard guard(_lock);
                _lines.push_back({text, type});
            });
    }
    // Without this the log event would go on calling a lambda whose object is gone.
    ~LogCapture() { Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token); }
    // Counts lines of exactly this type that contain the text anywhere. The same text logged at
    // another level is not counted, so a check also fixes the severity.
    int Count(Engine::LogType type, const std::string& text) const {
        std::lock_guard guard(_lock);
        int n = 0;
        for (const auto& l : _lines)
            if (l.type == type && l.text.find(text) != std::string::npos) ++n;
        return n;
    }

private:
    struct Line {
        std::string text;
        Engine::LogType type;
    };
    // Mutable because Count is const and still has to lock.
    mutable std::mutex _lock;
    std::vector<Line> _lines;
    Engine::CallbackToken _token = 0;
};

// Finds the pool entry by comparing the address of the type object. A type without an entry gives
// 0, so 0 means that nothing is out, whether or not the type was ever pooled.
template <class T>
int UsingCount() {
    for (const auto& info : ReferencePool::GetAllReferencePoolInfos())
        if (info.Type() == &System::TypeOf<T>()) return info.UsingReferenceCount();
    return 0;
}

using TestSupport::MessageOf;

class EventModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Player::ResetForTests();
        ReferencePool::ResetForTests();
        // Created after both resets, so Init and everything that follows start from a clean player
        // and an empty pool.
        module = std::make_shared<EventModule>();
        module->Init();
    }
    void TearDown() override {
        // The module is let go before the pool is reset, so whatever it still holds is dropped
        // while the pool is in the state the test left.
        module.reset();
        ReferencePool::ResetForTests();
        Engine::Player::ResetForTests();
    }
    // One engine frame with the module's update in it.
    void UpdateModule() {
        Engine::Player::Step();
        module->Update(0.016f, 0.016f, nullptr);
    }
    template <class T>
    static std::shared_ptr<T> Make(int value) {
        // The value is set by the initialiser given to Create, so the event is complete before
        // Fire sees it. T needs a public value member.
        return T::Create([value](const std::shared_ptr<T>& e) { e->value = value; });
    }

    std::shared_ptr<EventModule> module;
    System::Object sender;
};

TEST_F(EventModuleTest, ImmediateEventReachesHandlersInOrderThenGoesBackToThePool) {
    Recorder a;
    // Holds the object past its release, so the test can read what clearing left in it.
    std::shared_ptr<Ping> kept;
    const System::Object* seenSender = nullptr;
    module->Subscribe<Ping>(MR_DELEGATE(&a, Recorder::OnPing));
    module->Subscribe<Ping>(EventHandler<Ping>([&](const System::Object* s, const std::shared_ptr<Ping>& e) {
        seenSender = s;
        kept = e;
        a.calls.push_back("lambda " + std::to_string(e->value));
    }));
    module->Subscribe<Ping>(MR_DELEGATE(&a, Recorder::OnPing));  // twice: called twice

    module->Fire(&sender, Make<Ping>(7));
    EXPECT_EQ(a.calls, (std::vector<std::string>{"ping 7", "lambda 7", "ping 7"}));
    EXPECT_EQ(seenSender, &sender);
    EXPECT_EQ(kept->value, 0) << "released and cleared after handling";
    EXPECT_EQ(UsingCount<Ping>(), 0);

    // A delegate built again from the same object and method removes the last subscription.
    module->Unsubscribe<Ping>(MR_DELEGATE(&a, Recorder::OnPing));
    a.calls.clear();
    module->Fire(nullptr, Make<Ping>(1));
    // The list was method, lambda, method. Removing the last match leaves method, lambda; removing
    // the first would have given "lambda 1" before "ping 1".
    EXPECT_EQ(a.calls, (std::vector<std::string>{"ping 1", "lambda 1"}));
}

// A subscriber that hands the bus a lambda using `this`, and later the same lambda again.
TEST_F(EventModuleTest, HandlerGivenAsALambdaUsingThisIsUnsubscribedByItsNextEvaluation) {
    struct Panel {
        std::vector<int> seen;
        EventHandler<Ping> Handler() {
            return [this](const System::Object*, const std::shared_ptr<Ping>& e) { seen.push_back(e->value); };
        }
    };
    Panel a, b;
    module->Subscribe<Ping>(a.Handler());
    module->Subscribe<Ping>(b.Handler());
    module->Fire(nullptr, Make<Ping>(1));
    // This is a new lambda object that matches the subscribed one by its type and its captured
    // this. The handler of b has the same type and was added later, so matching by type alone
    // would remove that one, and a would also see 2.
    module->Unsubscribe<Ping>(a.Handler());
    module->Fire(nullptr, Make<Ping>(2));
    EXPECT_EQ(a.seen, (std::vector<int>{1}));
    EXPECT_EQ(b.seen, (std::vector<int>{1, 2}));
}

TEST_F(EventModuleTest, HeldEventIsNeitherClearedNorReleased) {
    std::shared_ptr<Held> kept;
    module->Subscribe<Held>(EventHandler<Held>([&](const System::Object*, const std::shared_ptr<Held>& e) { kept = e; }));
    module->Fire(nullptr, Make<Held>(3));
    EXPECT_EQ(kept->value, 3);
    // Still 1 after Fire has returned: for this mode the bus leaves the release to whoever kept
    // the event.
    EXPECT_EQ(UsingCount<Held>(), 1);
    ReferencePool::Release(kept);  // the keeper returns it
    EXPECT_EQ(UsingCount<Held>(), 0);
}

TEST_F(EventModuleTest, EventWithoutHandlersGoesToTheDefaultHandler) {
    LogCapture log;
    module->Fire(nullptr, Plain::Create());
    EXPECT_EQ(log.Count(Engine::LogType::Warning, "EventArgs EventModuleTests.Plain is handled by empty default handler"),
              1);

    // With no default handler the bus logs an error instead of throwing, and the event must still
    // be released: the count below covers both fires.
    module->SetDefaultHandler(nullptr);
    module->Fire(nullptr, Plain::Create());
    EXPECT_EQ(log.Count(Engine::LogType::Error,
                        "No default handler set for 'EventModuleTests.Plain' , which has no handler."),
              1);
    EXPECT_EQ(UsingCount<Plain>(), 0);
}

TEST_F(EventModuleTest, FailingHandlerIsLoggedAndTheOthersStillRun) {
    LogCapture log;
    Recorder after;
    // The throwing handler is subscribed first, so the recorder is reached only if the bus goes on
    // after a failure.
    module->Subscribe<Ping>(EventHandler<Ping>(
        [](const System::Object*, const std::shared_ptr<Ping>&) { throw System::InvalidOperationException("boom"); }));
    module->Subscribe<Ping>(MR_DELEGATE(&after, Recorder::OnPing));
    module->Fire(nullptr, Make<Ping>(2));
    EXPECT_EQ(after.calls, (std::vector<std::string>{"ping 2"}));
    EXPECT_EQ(log.Count(Engine::LogType::Error, "event handling: System.InvalidOperationException: boom"), 1);
    EXPECT_EQ(UsingCount<Ping>(), 0);

    // A failing default handler: logged, not passed on, and the event is still released.
    module->SetDefaultHandler(EventHandler<BaseEventArgs<>>(
        [](const System::Object*, const std::shared_ptr<BaseEventArgs<>>&) { throw System::NotSupportedException("dflt"); }));
    // Held has no subscriber in this test, so it goes to the failing default handler.
    EXPECT_NO_THROW(module->Fire(nullptr, Make<Held>(0)));
    // A failure in the default handler is logged as Exception, while one in a subscribed handler
    // was logged as Error. This is checked before the Hover fire, which makes the default handler
    // throw the same text again.
    EXPECT_EQ(log.Count(Engine::LogType::Exception, "dflt"), 1);
    EXPECT_EQ(UsingCount<Held>(), 1) << "held events stay with their keeper";
    module->Fire(nullptr, Make<Hover>(0));
    EXPECT_EQ(UsingCount<Hover>(), 0);
}

TEST_F(EventModuleTest, NullEventIsRefused) {
    // A null event is the caller's mistake and is thrown back to the caller, unlike a handler's
    // exception, which is logged. The type is written out because it cannot be deduced from
    // nullptr.
    EXPECT_EQ(MessageOf<System::InvalidOperationException>([&] { module->Fire<Ping>(nullptr, nullptr); }),
              "Event is invalid.");
}

TEST_F(EventModuleTest, DeferredEventsWaitForTheUpdateAndRunInFiringOrder) {
    std::vector<int> seen;
    module->Subscribe<Deferred>(EventHandler<Deferred>(
        [&](const System::Object*, const std::shared_ptr<Deferred>& e) { seen.push_back(e->value); }));
    module->Fire(nullptr, Make<Deferred>(1));
    module->Fire(nullptr, Make<Deferred>(2));
    // Both events are still queued at this point; a handler called from inside Fire would already
    // have filled the list.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(module->QueuedEventCount(), 2u);
    UpdateModule();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(UsingCount<Deferred>(), 0);
}

// A handler that queues a new deferred event every time must not hold an update forever:
// each update handles what was queued before it began.
TEST_F(EventModuleTest, HandlerThatKeepsQueueingIsServedOncePerUpdate) {
    int handled = 0;
    module->Subscribe<Deferred>(EventHandler<Deferred>([&](const System::Object*, const std::shared_ptr<Deferred>&) {
        ++handled;
        module->Fire(nullptr, Deferred::Create());
    }));
    // One event starts the chain. In frame 1 the update handles it and its handler queues the
    // next, so handled is 1 and the queue holds 1 again; the same happens in frames 2 and 3. An
    // update that ran until the queue was empty would not return.
    module->Fire(nullptr, Deferred::Create());
    for (int frame = 1; frame <= 3; ++frame) {
        UpdateModule();
        EXPECT_EQ(handled, frame);
        EXPECT_EQ(module->QueuedEventCount(), 1u);
    }
}

TEST_F(EventModuleTest, HandlersMaySubscribeAndFireWhileHandling) {
    int inner = 0;
    module->Subscribe<Hover>(EventHandler<Hover>([&](const System::Object*, const std::shared_ptr<Hover>&) { ++inner; }));
    module->Subscribe<Ping>(EventHandler<Ping>([&](const System::Object*, const std::shared_ptr<Ping>&) {
        // Changes the handlers of the very type being handled, so the bus must not be walking a
        // list that Subscribe alters, nor hold a lock that Subscribe needs, while it calls
        // handlers.
        module->Subscribe<Ping>(EventHandler<Ping>([](const System::Object*, const std::shared_ptr<Ping>&) {}));
        module->Fire(nullptr, Hover::Create());
        module->Fire(nullptr, Deferred::Create());
    }));
    module->Fire(nullptr, Ping::Create());
    // The nested immediate event was handled before the outer Fire returned, without waiting for
    // an update.
    EXPECT_EQ(inner, 1);
    UpdateModule();  // the deferred one, fired from a handler, goes to the default handler
    EXPECT_EQ(UsingCount<Deferred>(), 0);
}

// A Fire uses the handlers as they were when it began; a change made by a handler takes
// effect from the next Fire (and the replaced list must stay alive until this one ends).
TEST_F(EventModuleTest, ChangesMadeWhileHandlingApplyFromTheNextFire) {
    Recorder later;
    std::vector<std::string> order;
    // Kept in a variable so that the same delegate can be unsubscribed later.
    auto first = EventHandler<Ping>([&](const System::Object*, const std::shared_ptr<Ping>&) {
        order.push_back("first");
        module->Unsubscribe<Ping>(MR_DELEGATE(&later, Recorder::OnPing));
        module->Subscribe<Ping>(EventHandler<Ping>(
            [&](const System::Object*, const std::shared_ptr<Ping>&) { order.push_back("added"); }));
    });
    module->Subscribe<Ping>(first);
    module->Subscribe<Ping>(MR_DELEGATE(&later, Recorder::OnPing));
    module->Fire(nullptr, Make<Ping>(4));
    EXPECT_EQ(order, (std::vector<std::string>{"first"}));
    // The first handler removed this recorder during the same Fire, yet it still gets ping 4,
    // while the handler added in that call is not run.
    EXPECT_EQ(later.calls, (std::vector<std::string>{"ping 4"}));

    // The list is now first, added. Removing first leaves only added; otherwise ping 5 would run
    // first again and subscribe one more.
    module->Unsubscribe<Ping>(first);
    order.clear();
    module->Fire(nullptr, Make<Ping>(5));
    EXPECT_EQ(order, (std::vector<std::string>{"added"}));
    EXPECT_EQ(later.calls.size(), 1u);
    UpdateModule();
    EXPECT_EQ(UsingCount<Ping>(), 0);
}

TEST_F(EventModuleTest, OnlyOneHandlerTypesRefuseASecond) {
    auto first = EventHandler<Single>([](const System::Object*, const std::shared_ptr<Single>&) {});
    auto second = EventHandler<Single>([](const System::Object*, const std::shared_ptr<Single>&) {});
    module->Subscribe<Single>(first);
    std::string message = MessageOf<System::InvalidOperationException>([&] { module->Subscribe<Single>(second); });
    EXPECT_EQ(message, "Event '" + System::TypeOf<Single>().FullName() + "' only allows one handler.");
    // The mode is a virtual method of the event, so Subscribe takes an instance to read it. That
    // instance must be returned on the path that throws too.
    EXPECT_EQ(UsingCount<Single>(), 0) << "the probe went back to the pool";

    // Once its handler is removed the type accepts another, so the limit applies to current
    // handlers and not to past ones.
    module->Unsubscribe<Single>(first);
    EXPECT_NO_THROW(module->Subscribe<Single>(second));
}

TEST_F(EventModuleTest, GroupHandlersRunAfterTheTypeHandlers) {
    LogCapture log;
    std::vector<std::string> order;
    module->Subscribe<Hover>(
        EventHandler<Hover>([&](const System::Object*, const std::shared_ptr<Hover>&) { order.push_back("type"); }));
    auto group = EventHandler<BaseEventArgs<>>([&](const System::Object*, const std::shared_ptr<BaseEventArgs<>>& e) {
        // Group handlers receive the base type, so they find out which event arrived by casting.
        order.push_back(dynamic_cast<Hover*>(e.get()) ? "group hover" : "group other");
    });
    module->Subscribe(group, GroupEventType::HoverStateChange);
    module->Fire(nullptr, Hover::Create());
    EXPECT_EQ(order, (std::vector<std::string>{"type", "group hover"}));

    // Without its group handler the event reaches only its own.
    order.clear();
    module->Unsubscribe(group, GroupEventType::HoverStateChange);
    // Refused with an error in the log and no exception, so the log is where the refusal shows.
    module->Subscribe(group, GroupEventType::None);
    EXPECT_EQ(log.Count(Engine::LogType::Error, "Group Subscriber cannot set groupEventType as NONE"), 1);
    module->Fire(nullptr, Hover::Create());
    EXPECT_EQ(order, (std::vector<std::string>{"type"}));
    EXPECT_EQ(UsingCount<Hover>(), 0);
}

TEST_F(EventModuleTest, SceneChangeDropsSubscriptionsOfNonPersistentArgs) {
    auto temporary = std::make_shared<ArgsSubscriber<AdditionalEventMode::None>>();
    auto lasting = std::make_shared<ArgsSubscriber<AdditionalEventMode::Persistent>>();
    Recorder plain;

    module->Subscribe<Ping>(MR_DELEGATE(&plain, Recorder::OnPing));
    module->Subscribe<Ping>(MR_DELEGATE(temporary, ArgsSubscriber<AdditionalEventMode::None>::OnPing));
    // The scene event is handled inside this Fire, so the ping that follows already meets the
    // pruned subscriptions. A default scene is enough, since the pruning depends on the
    // subscribers.
    module->Fire(nullptr, ModuleRuntime::Scene::PreUnloadSceneEventArgs::Create(Engine::Scene()));
    module->Fire(nullptr, Make<Ping>(1));
    EXPECT_EQ(plain.calls.size(), 0u) << "the entry's last handler is the temporary one: the whole entry goes";
    EXPECT_EQ(temporary->calls, 0);

    module->Subscribe<Ping>(MR_DELEGATE(temporary, ArgsSubscriber<AdditionalEventMode::None>::OnPing));
    // Now the persistent subscriber is the last one, so the entry survives as a whole and the
    // temporary subscriber before it is called too: both counts reach 1.
    module->Subscribe<Ping>(MR_DELEGATE(lasting, ArgsSubscriber<AdditionalEventMode::Persistent>::OnPing));
    module->Fire(nullptr, ModuleRuntime::Scene::PreUnloadSceneEventArgs::Create(Engine::Scene()));
    module->Fire(nullptr, Make<Ping>(1));
    EXPECT_EQ(temporary->calls, 1);
    EXPECT_EQ(lasting->calls, 1);

    // After a clear and a new start the pruning still works.
    module->Clear();
    UpdateModule();
    module->Subscribe<Ping>(MR_DELEGATE(temporary, ArgsSubscriber<AdditionalEventMode::None>::OnPing));
    module->Fire(nullptr, ModuleRuntime::Scene::PreUnloadSceneEventArgs::Create(Engine::Scene()));
    module->Fire(nullptr, Make<Ping>(1));
    // Still 1 from the earlier ping: the temporary subscriber, alone in its entry this time, was
    // dropped before the last ping.
    EXPECT_EQ(temporary->calls, 1);
    EXPECT_EQ(UsingCount<ModuleRuntime::Scene::PreUnloadSceneEventArgs>(), 0);
}

// The scene event names its scene while handled; once back in the pool it names none.
TEST_F(EventModuleTest, SceneEventCarriesItsSceneUntilReleased) {
    using ModuleRuntime::Scene::PreUnloadSceneEventArgs;
    Engine::Scene scene = Engine::SceneManager::CreateScene("Unloading");
    // If the new scene equalled the default one, the later check that the event was cleared would
    // prove nothing.
    ASSERT_FALSE(scene == Engine::Scene());
    Engine::Scene seen;
    std::shared_ptr<PreUnloadSceneEventArgs> kept;
    module->Subscribe<PreUnloadSceneEventArgs>(EventHandler<PreUnloadSceneEventArgs>(
        [&](const System::Object*, const std::shared_ptr<PreUnloadSceneEventArgs>& e) {
            // The scene is copied while the event is being handled; the kept pointer shows
            // afterwards that the event itself no longer names it.
            seen = e->Scene();
            kept = e;
        }));
    module->Fire(nullptr, PreUnloadSceneEventArgs::Create(scene));
    EXPECT_TRUE(seen == scene);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->Scene() == Engine::Scene()) << "cleared when released";
    EXPECT_EQ(UsingCount<PreUnloadSceneEventArgs>(), 0);
}

TEST_F(EventModuleTest, ClearDropsHandlersAndReturnsQueuedEventsToThePool) {
    LogCapture log;
    Recorder r;
    module->Subscribe<Ping>(MR_DELEGATE(&r, Recorder::OnPing));
    module->Fire(nullptr, Deferred::Create());
    module->Fire(nullptr, Deferred::Create());
    // The two queued events will not reach a handler any more, so Clear has to release them
    // itself; otherwise the count below would be 2.
    module->Clear();
    EXPECT_EQ(module->QueuedEventCount(), 0u);
    EXPECT_EQ(UsingCount<Deferred>(), 0);
    module->Fire(nullptr, Make<Ping>(1));
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(log.Count(Engine::LogType::Warning, "is handled by empty default handler"), 1) << "default handler stays";
}

// Run under ThreadSanitizer as well.
TEST_F(EventModuleTest, OtherThreadsMayFireWhileTheMainThreadSubscribes) {
    constexpr int Threads = 4;
    constexpr int PerThread = 300;
    // Atomic because handlers can run on the threads that fire, several at a time.
    std::atomic<int> immediate{0};
    std::atomic<int> deferred{0};
    module->Subscribe<Ping>(
        EventHandler<Ping>([&](const System::Object*, const std::shared_ptr<Ping>&) { immediate.fetch_add(1); }));
    module->Subscribe<Deferred>(
        EventHandler<Deferred>([&](const System::Object*, const std::shared_ptr<Deferred>&) { deferred.fetch_add(1); }));

    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < PerThread; ++i) {
                module->Fire(nullptr, Ping::Create());
                module->Fire(nullptr, Deferred::Create());
            }
        });
    }
    // A handler that comes and goes while the other threads fire (it may still be called
    // from a list copied out just before its removal).
    struct Churn {
        // This total is not checked, since it depends on how the threads interleave. What counts
        // is that adding and removing this handler never loses a call to the permanent one.
        std::atomic<int> calls{0};
        void OnPing(const System::Object*, const std::shared_ptr<Ping>&) { calls.fetch_add(1); }
    } churn;
    for (int i = 0; i < 200; ++i) {
        module->Subscribe<Ping>(MR_DELEGATE(&churn, Churn::OnPing));
        module->Unsubscribe<Ping>(MR_DELEGATE(&churn, Churn::OnPing));
    }
    // After the joins no thread can still be using churn or the counters, and nothing more is
    // queued, so the single update below handles all deferred events.
    for (auto& w : workers) w.join();
    UpdateModule();
    // 4 threads with 300 fires each make 1200 immediate calls, and the same number of deferred
    // ones.
    EXPECT_EQ(immediate.load(), Threads * PerThread);
    EXPECT_EQ(deferred.load(), Threads * PerThread);
    EXPECT_EQ(UsingCount<Ping>(), 0);
    EXPECT_EQ(UsingCount<Deferred>(), 0);
}

// Tables replaced on the main thread while other threads are in the middle of a Fire: a
// table must outlive every Fire that read it. The churned handlers are owned by the tables
// alone, so freeing one too early destroys a subscriber that a Fire is still calling
// (AddressSanitizer reports it; the mark check catches it elsewhere).
TEST_F(EventModuleTest, ReplacedHandlerTablesOutliveTheFiresThatReadThem) {
    struct Owned : System::Object {
        enum { Alive = 0x5EED };
        int mark = Alive;
        // Points to a counter outside the object, so the count remains after the subscriber is
        // destroyed.
        std::atomic<int>* broken;
        explicit Owned(std::atomic<int>* b) : broken(b) {}
        ~Owned() override { mark = 0; }
        void OnPing(const System::Object*, const std::shared_ptr<Ping>&) {
            if (mark != Alive) broken->fetch_add(1);
        }
    };
    std::atomic<int> broken{0};
    std::atomic<bool> stop{false};
    // Counts finished fires. The main thread waits for the first one, so that its changes overlap
    // with running workers and are not over before a thread has started.
    std::atomic<int> fired{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&] {
            while (!stop.load()) {
                module->Fire(nullptr, Ping::Create());
                fired.fetch_add(1);
            }
        });
    }
    while (fired.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 500; ++i) {
        auto owned = std::make_shared<Owned>(&broken);
        EventHandler<Ping> handler(owned, &Owned::OnPing);
        owned.reset();  // the bus's tables hold it from here on
        module->Subscribe<Ping>(handler);
        // Drops the last reference outside the bus; if the local delegate kept one, a table freed
        // too early would not destroy the subscriber and the test would miss it.
        handler = nullptr;
        // The differing steps mix the ways of replacing a table. At i = 3 the default handler is
        // removed and stays away until i = 5 clears the bus and sets it again; at i = 14 only the
        // scene event is added, and at i = 0 all of them run.
        if (i % 3 == 0) module->SetDefaultHandler(nullptr);
        if (i % 7 == 0) module->Fire(nullptr, ModuleRuntime::Scene::PreUnloadSceneEventArgs::Create(Engine::Scene()));
        if (i % 5 == 0) {
            module->Clear();
            // A plain pointer, so the delegate does not own the module. Built from the shared_ptr,
            // it would make the module keep itself alive.
            module->SetDefaultHandler(EventHandler<BaseEventArgs<>>(&*module, &EventModule::DefaultHandle));
        }
        UpdateModule();  // frees the retired tables no Fire is reading
    }
    // The workers loop until they see this flag, so it has to be set before the joins, which would
    // otherwise wait forever.
    stop = true;
    for (auto& w : workers) w.join();
    // With the workers gone, this clear and the update after it let go of the remaining
    // subscribers while the counter they point to still exists.
    module->Clear();
    UpdateModule();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(UsingCount<Ping>(), 0);
}

} // namespace EventModuleTests
