// The root module: the screen event on a size, safe-area or orientation change and not
// otherwise, the frame rate, game speed and platform.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Event/EventModule.h"
#include "core/Log/CommonLog.h"
#include "core/Modules/ModuleManager.h"
#include "core/ReferencePool/ReferencePool.h"
#include "core/Root/DeviceScreenOrSafeAreaUpdatedEvent.h"
#include "core/Root/RootModule.h"
#include "engine/Application.h"
#include "engine/Player.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "runtime/Type.h"

namespace RootModuleTests {

using ModuleRuntime::ReferencePool;
using ModuleRuntime::Event::EventHandler;
using ModuleRuntime::Event::EventModule;
using ModuleRuntime::Event::IEventModule;
using ModuleRuntime::Root::DeviceScreenOrSafeAreaUpdatedEvent;
using ModuleRuntime::Root::Platform;
using ModuleRuntime::Root::RootModule;

// The root module with its bus handed in, as the module table would find it.
class TestRoot : public RootModule {
public:
    // Null stands for an absent event module. FindEventModule returns whatever this holds at the
    // time of the call, so a test can take the bus away and put it back on a live root.
    std::shared_ptr<IEventModule> bus;

protected:
    std::shared_ptr<IEventModule> FindEventModule() const override { return bus; }
};

// Collects log messages for as long as the object lives. The subscribed callback captures this, so
// the destructor must unsubscribe before the list and mutex go away.
class LogCapture {
public:
    LogCapture() {
        _token = Engine::Application::logMessageReceivedThreaded().Subscribe(
            [this](const std::string& text, const std::string&, Engine::LogType type) {
                // The threaded log event may call from a thread other than the test's, so writes
                // here and the read in Lines share one mutex.
                std::lock_guard lock(_mutex);
                _lines.push_back({type, text});
            });
    }
    ~LogCapture() { Engine::Application::logMessageReceivedThreaded().Unsubscribe(_token); }
    // Returns a copy made under the lock, so a caller can walk it while further messages arrive.
    std::vector<std::pair<Engine::LogType, std::string>> Lines() {
        std::lock_guard lock(_mutex);
        return _lines;
    }

private:
    Engine::CallbackToken _token = 0;
    std::mutex _mutex;
    std::vector<std::pair<Engine::LogType, std::string>> _lines;
};

// Counts the screen events taken from the pool and not yet returned. A type the pool has no entry
// for counts as 0, so this works before the first event is ever taken.
int UsingEvents() {
    for (const auto& info : ReferencePool::GetAllReferencePoolInfos())
        if (info.Type() == &System::TypeOf<DeviceScreenOrSafeAreaUpdatedEvent>()) return info.UsingReferenceCount();
    return 0;
}

class RootModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Engine, pool and module state is static and outlives a fixture, so it is cleared before
        // the test as well as after it.
        Reset();
        bus = std::make_shared<EventModule>();
        root = std::make_shared<TestRoot>();
        root->bus = bus;
        // The handler captures the fixture, which is sound because TearDown drops the bus while
        // the fixture still exists.
        bus->Subscribe<DeviceScreenOrSafeAreaUpdatedEvent>(
            EventHandler<DeviceScreenOrSafeAreaUpdatedEvent>([this](const System::Object* sender, const auto& e) {
                ++fired;
                senders.push_back(sender);
                EXPECT_TRUE(e);
            }));
    }
    void TearDown() override {
        // The root holds a second reference to the bus, so both are released before the static
        // state beneath them is reset.
        root.reset();
        bus.reset();
        Reset();
    }
    static void Reset() {
        Engine::Player::ResetForTests();
        Engine::Screen::Reset();
        Engine::Application::Reset();
        ReferencePool::ResetForTests();
        ModuleRuntime::Modules::ModuleManager::ResetForTests();
    }
    // One engine frame (which commits pending screen values), then the root's update.
    int FiredInNextFrame() {
        // The count runs on through the whole test, so the result is a difference. It is read
        // straight after Update, which means an event counts only if the bus delivers it during
        // that call.
        int before = fired;
        Engine::Player::Step();
        root->Update(0.016f, 0.016f, nullptr);
        return fired - before;
    }

    std::shared_ptr<EventModule> bus;
    std::shared_ptr<TestRoot> root;
    int fired = 0;
    std::vector<const System::Object*> senders;
};

TEST_F(RootModuleTest, FiresOnceForEachFrameWithAScreenChange) {
    // NaN compares unequal to itself, so a plain float comparison would report a change on every
    // frame. The last two rows require one event when NaN arrives and none while it stays.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        const char* what;
        std::function<void()> change;
        int expected;
    };
    // The rows build on each other: each starts from the screen state left by the one before. For
    // example, the height-only row differs from its predecessor just in 1000 becoming 990, so
    // reordering rows can alter the expected counts.
    const std::vector<Step> steps = {
        {"first update: stored values start at 0", [] {}, 1},
        {"nothing changed", [] {}, 0},
        {"size", [] { Engine::Screen::SetSize(1920, 1080); }, 1},
        {"same size again", [] { Engine::Screen::SetSize(1920, 1080); }, 0},
        {"safe area only", [] { Engine::Screen::SetSafeArea({0, 80, 1920, 1000}); }, 1},
        {"safe area height only", [] { Engine::Screen::SetSafeArea({0, 80, 1920, 990}); }, 1},
        {"rotation without a size change",
         [] { Engine::Screen::SetOrientation(Engine::ScreenOrientation::LandscapeLeft); }, 1},
        {"same orientation again",
         [] { Engine::Screen::SetOrientation(Engine::ScreenOrientation::LandscapeLeft); }, 0},
        {"size, area and rotation together",
         [] {
             // Both setters run before the same engine step, so the root meets them in one update
             // and fires once, not twice.
             Engine::Screen::SetSize(1080, 1920);
             Engine::Screen::SetOrientation(Engine::ScreenOrientation::Portrait);
         },
         1},
        {"safe area becomes NaN", [nan] { Engine::Screen::SetSafeArea({nan, 0, 1080, 1920}); }, 1},
        {"NaN stays NaN: no change", [nan] { Engine::Screen::SetSafeArea({nan, 0, 1080, 1920}); }, 0},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(FiredInNextFrame(), step.expected) << step.what;
    }
    // The root is converted to its Object base first, so that the same base pointer is compared as
    // the handler received.
    for (const auto* sender : senders) EXPECT_EQ(sender, static_cast<const System::Object*>(root.get()));
    EXPECT_EQ(UsingEvents(), 0) << "every fired event went back to the pool";
}

TEST_F(RootModuleTest, WithoutTheEventModuleLogsSkipsAndTakesNoEvent) {
    root->bus = nullptr;
    LogCapture log;
    // This first update would fire with a bus present, as the first row of the table above shows,
    // so the 0 comes from the missing module.
    EXPECT_EQ(FiredInNextFrame(), 0);
    EXPECT_EQ(UsingEvents(), 0);
    bool logged = false;
    for (const auto& [type, text] : log.Lines())
        logged = logged || (type == Engine::LogType::Error && text.find("event module is absent") != std::string::npos);
    EXPECT_TRUE(logged);

    // The change was consumed: with the bus back, only a new change fires.
    root->bus = bus;
    // The root stored the screen values during the update without a bus, so nothing differs now.
    // The new 800 by 600 size then gives exactly one event.
    EXPECT_EQ(FiredInNextFrame(), 0);
    Engine::Screen::SetSize(800, 600);
    EXPECT_EQ(FiredInNextFrame(), 1);
}

TEST_F(RootModuleTest, TargetFramerateBelowTwoBecomesOne) {
    // Set before the new root is built, so a rate pushed by its constructor would overwrite the -1
    // and be noticed.
    Engine::Application::SetTargetFrameRate(-1);
    auto fresh = std::make_shared<TestRoot>();
    EXPECT_EQ(fresh->TargetFramerate(), 60);
    EXPECT_EQ(Engine::Application::targetFrameRate(), -1) << "the constructor's 60 is not pushed";

    struct Case {
        int in, applied;
    };
    // One object runs through the cases in order. Both its own value and the engine's must match
    // the applied one: -30 gives 1 in both, while 2 is the lowest input here above the floor and
    // passes unchanged.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{-30, 1}, Case{144, 144}}) {
        fresh->SetTargetFramerate(c.in);
        EXPECT_EQ(fresh->TargetFramerate(), c.applied) << c.in;
        EXPECT_EQ(Engine::Application::targetFrameRate(), c.applied) << c.in;
    }
}

TEST_F(RootModuleTest, SpeedMultiplierSetsTheTimeScale) {
    // A quarter is exact in binary floating point, so the equality checks need no tolerance.
    root->SetUpdateSpeedMultiplier(0.25f);
    EXPECT_EQ(root->UpdateSpeedMultiplier(), 0.25f);
    EXPECT_EQ(Engine::Time::timeScale(), 0.25f);
}

TEST_F(RootModuleTest, PlatformComesFromTheRunningPlatform) {
    struct Case {
        Engine::RuntimePlatform running;
        Platform expected;
    };
    const std::vector<Case> cases = {
        {Engine::RuntimePlatform::IPhonePlayer, Platform::IOS},
        {Engine::RuntimePlatform::Android, Platform::Android},
        {Engine::RuntimePlatform::WebGLPlayer, Platform::Web},
        {Engine::RuntimePlatform::LinuxEditor, Platform::Editor},
        {Engine::RuntimePlatform::WindowsEditor, Platform::Editor},
        {Engine::RuntimePlatform::LinuxPlayer, Platform::Unknown},
        {Engine::RuntimePlatform::WindowsPlayer, Platform::Unknown},
    };
    for (const auto& c : cases) {
        Engine::Application::SetPlatform(c.running);
        // A new module is built for each case after the platform is set, so no earlier case's
        // result can carry over.
        EXPECT_EQ(RootModule().m_Platform(), c.expected) << static_cast<int>(c.running);
    }
}

TEST_F(RootModuleTest, OverridePlatformLogsOnlyAChange) {
    Engine::Application::SetPlatform(Engine::RuntimePlatform::Android);
    RootModule module;
    {
        LogCapture log;
        // Overriding with the platform already in effect must leave the value alone and log
        // nothing.
        module.SetOverridePlatform(Platform::Android);
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(module.m_Platform(), Platform::Android);
    }
    LogCapture log;
    module.SetOverridePlatform(Platform::Web);
    EXPECT_EQ(module.m_Platform(), Platform::Web);
    // A fatal check, because indexing the first line of an empty list would be undefined.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].first, Engine::LogType::Log);
    // The new platform is named first and the replaced one second.
    EXPECT_EQ(log.Lines()[0].second, "<color=#FF00FF>Platform override to Web from Android</color>");
}

// The module table creates the root module by its full name in the system's assembly.
TEST_F(RootModuleTest, IsCreatedByItsFullNameAsTheRootModule) {
    const System::Type* type = System::Type::GetType("ModuleRuntime.Root.RootModule");
    // Fatal, since the following lines dereference the type and then its assembly.
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->Assembly(), nullptr);
    EXPECT_EQ(type->Assembly()->Name(), "ModuleRuntime");
    auto created = type->CreateInstance();
    // The cast gives null both when creation returned nothing and when the object does not
    // implement the interface, so one check covers both.
    EXPECT_NE(std::dynamic_pointer_cast<ModuleRuntime::Root::IRootModule>(created), nullptr);
    EXPECT_TRUE(System::TypeOf<ModuleRuntime::Root::IRootModule>().IsInterface());
}

} // namespace RootModuleTests
