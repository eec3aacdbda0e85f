// The host bridge: the entity per platform, what each sends to the log and the page, the
// receiver object made from a "ProjectRuntime" assembly, and host messages reaching it next
// to the launcher's own object of the same name.
//
// The "ProjectRuntime" assemblies are libraries opened by the cases that need them; once one
// is open it stays for the process, so a case that needs another (or none) skips when run in
// the same process after it. CTest runs every case in a process of its own.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/Log/CommonLog.h"
#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/HostMessages.h"
#include "engine/HostPage.h"
#include "engine/Java.h"
#include "engine/Player.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "launcher/Bridge/BridgeEntities.h"
#include "launcher/Bridge/BridgeModule.h"
#include "launcher/Bridge/ReactBridgeSetting.h"
#include "runtime/Format.h"
#include "runtime/Type.h"
#include "tests/support/LogCapture.h"

using namespace ModuleRuntime::Bridge;
using Engine::GameObject;
using Engine::HostPage;
using Engine::RuntimePlatform;

namespace {

// Both kinds offer an assembly called "ProjectRuntime". In Receiver the handle type implements
// IBridgeMessageHandle; in Plain a type of the same name exists but does not.
enum class Fixture { Receiver, Plain };

// Opens the "ProjectRuntime" stand-in; false when another one is already loaded here.
bool OpenProjectRuntime(Fixture which) {
    const bool wantReceiver = which == Fixture::Receiver;
    // An assembly that is already open is accepted if its handle type exists and is, or is not, a
    // receiver as requested. One without the type is turned down for both kinds.
    if (const auto* loaded = System::Assembly::Find("ProjectRuntime")) {
        const System::Type* type = loaded->GetType("ProjectRuntime.BridgeMessageHandle.BridgeMessageHandle");
        const bool isReceiver = type && System::TypeOf<IBridgeMessageHandle>().IsAssignableFrom(*type);
        return type && isReceiver == wantReceiver;
    }
    // RTLD_NOW binds the library's symbols at once, so an unresolved one makes the open fail here
    // and not in the middle of a case. The handle is not closed, which keeps the assembly loaded
    // for the rest of the process.
    void* handle = dlopen(wantReceiver ? MR_BRIDGE_FIXTURE_RECEIVER : MR_BRIDGE_FIXTURE_PLAIN, RTLD_NOW | RTLD_GLOBAL);
    return handle != nullptr;
}

// The launcher's own receiver on its object "BridgeMessageHandle".
class LauncherBridgeHandle : public Engine::MonoBehaviour {
public:
    // The int parameter shows that the text "1" given to HostMessages::Send arrives converted to a
    // number.
    void P2U_SkipHotUpdate(int shouldSkip) { Engine::Debug::Log("launcher P2U_SkipHotUpdate " + std::to_string(shouldSkip)); }
};

// Every page function the bridge may call, recording "name(args)".
struct PageRecorder {
    std::vector<std::string> calls;
    // The width sits in the upper 16 bits and the height in the lower 16, so this answer has to be
    // read back as 1280 by 720.
    int fboSize = (1280 << 16) | 720;
    // The two ratios differ from each other and from the 1.0 expected off the web, so an answer
    // taken from the wrong place shows up.
    float ratio = 2.0f;
    float overrideRatio = 1.5f;

    // The installed functions capture this, so the recorder has to stay alive and in place for as
    // long as the page may call them.
    void InstallAll() {
        for (const char* name : {"EngineReady", "GameStateReady", "GameEnd", "BackToReact", "BackToReactWithError",
                                 "GetCurrentFBOSize", "GetDevicePixelRatio", "GetOverrideDevicePixelRatio",
                                 "SetOverrideDevicePixelRatio"}) {
            // The lambda below keeps its own copy of this string, since the local one ends with
            // the loop pass.
            std::string fn = name;
            HostPage::Install(fn, [this, fn](const std::vector<HostPage::Value>& args) -> HostPage::Value {
                std::string line = fn + "(";
                // An argument holds one alternative of the variant, so at most one of the three
                // tests below adds text for it. The int 3 and the string "replay broke" become
                // "(3,replay broke)"; an argument of another kind would leave an empty place
                // between the commas.
                for (std::size_t i = 0; i < args.size(); ++i) {
                    if (i) line += ",";
                    if (auto* n = std::get_if<int>(&args[i])) line += std::to_string(*n);
                    if (auto* f = std::get_if<float>(&args[i])) line += System::String::Format("{0}", *f);
                    if (auto* s = std::get_if<std::string>(&args[i])) line += *s;
                }
                // The call is recorded before an answer is chosen, so functions without an answer
                // appear in the list too.
                calls.push_back(line + ")");
                if (fn == "GetCurrentFBOSize") return fboSize;
                if (fn == "GetDevicePixelRatio") return ratio;
                if (fn == "GetOverrideDevicePixelRatio") return overrideRatio;
                // The remaining functions are plain notifications and return an empty Value.
                return {};
            });
        }
    }
};

bool HasLineWith(const TestSupport::LogCapture& log, const std::string& text) {
    for (const auto& line : log.Lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Counts root objects only; a child with the same name is not found. The loaded scenes are walked
// first, then the scene that holds objects kept across loads.
int CountObjectsNamed(const std::string& name) {
    int count = 0;
    for (int i = 0; i < Engine::SceneManager::sceneCount(); ++i)
        for (const auto& root : Engine::SceneManager::GetSceneAt(i).GetRootGameObjects())
            if (root->name() == name) ++count;
    // The kept objects' scene is reached through a temporary object moved into it, whose scene()
    // then lists the roots there.
    if (auto probe = GameObject::Create("probe")) {
        Engine::Object::DontDestroyOnLoad(probe);
        for (const auto& root : probe->scene().GetRootGameObjects())
            if (root->name() == name) ++count;
        // Immediate destruction takes the probe out now; an ordinary destroy would leave it around
        // until a later frame.
        Engine::Object::DestroyImmediate(probe);
    }
    return count;
}

class BridgeTest : public ::testing::Test {
protected:
    // Player, platform, page, package record source and Android activity are process-wide state,
    // so they are cleared before and after each case. Without that, a whole-binary run would carry
    // one case's platform or page functions into the next.
    void SetUp() override {
        Engine::Player::ResetForTests();
        Engine::Application::Reset();
        HostPage::ResetForTests();
        SetReactBridgeSource(nullptr);
        BridgeAndroid::ResetForTests();
        // The registration is global and is paired with the Unregister in TearDown. It makes the
        // method reachable by its message name on objects that carry this component.
        Engine::HostMessages::Register<LauncherBridgeHandle>("P2U_SkipHotUpdate", &LauncherBridgeHandle::P2U_SkipHotUpdate);
    }
    void TearDown() override {
        Engine::HostMessages::Unregister<LauncherBridgeHandle>("P2U_SkipHotUpdate");
        SetReactBridgeSource(nullptr);
        HostPage::ResetForTests();
        BridgeAndroid::ResetForTests();
        Engine::Application::Reset();
        Engine::Player::ResetForTests();
    }
    // Formats the current player time the way the expected log lines spell it. The value stays
    // good until the next Player::Step, so cases read it once and then send their messages without
    // stepping.
    static std::string Time() { return System::String::Format("{0}", Engine::Time::time()); }
};

// First in the file: in a whole-binary run no stand-in is open yet.
TEST_F(BridgeTest, WithoutProjectRuntimeInitFailsAndMakesNoObject) {
    // An assembly opened by another case cannot be taken away again, and with one present Init
    // would not take the failing path.
    if (System::Assembly::Find("ProjectRuntime")) GTEST_SKIP() << "a ProjectRuntime assembly is open in this process";
    Engine::Application::SetPlatform(RuntimePlatform::WindowsPlayer);
    BridgeWindows entity;
    try {
        entity.Init();
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Cannot find assembly for ProjectRuntime.");
    }
    // A failed Init has to leave nothing behind: neither a receiver pointer nor an empty object in
    // a scene.
    EXPECT_EQ(entity.bridgeMessageHandle(), nullptr);
    EXPECT_EQ(CountObjectsNamed("BridgeMessageHandle"), 0);

    // Through the module: the failure is logged by the entity's init, the worker stays.
    TestSupport::LogCapture log;
    auto module = std::make_shared<BridgeModule>();
    // Called directly, the entity throws; through the module the same failure must not escape, and
    // its text is looked for in the log.
    module->Init();
    ASSERT_TRUE(module->workerEntity());
    EXPECT_TRUE(dynamic_cast<BridgeWindows*>(module->workerEntity().get()));
    EXPECT_TRUE(HasLineWith(log, "Cannot find assembly for ProjectRuntime.")) << log.All();
}

TEST_F(BridgeTest, EntityPerPlatform) {
    struct Case {
        RuntimePlatform platform;
        std::optional<bool> react;  // the package record's answer; none: no record
        // A typeid result refers to an object that lives until the program ends, so the table can
        // hold a reference to it.
        const std::type_info& entity;
        const char* errorLine;      // nullptr: no error line
    };
    // The package record matters in the three WebGLPlayer rows: true selects the React entity,
    // false the plain one, and no record falls back to the plain one with an error line. The last
    // three rows show platforms without an entity of their own getting BridgeDefault, named in the
    // error.
    const Case cases[] = {
        {RuntimePlatform::OSXEditor, true, typeid(BridgeEditor), nullptr},
        {RuntimePlatform::WindowsEditor, std::nullopt, typeid(BridgeEditor), nullptr},
        {RuntimePlatform::WindowsPlayer, true, typeid(BridgeWindows), nullptr},
        {RuntimePlatform::IPhonePlayer, true, typeid(BridgeIphone), nullptr},
        {RuntimePlatform::Android, true, typeid(BridgeAndroid), nullptr},
        {RuntimePlatform::WebGLPlayer, true, typeid(BridgeWebGLReact), nullptr},
        {RuntimePlatform::WebGLPlayer, false, typeid(BridgeWebGL), nullptr},
        {RuntimePlatform::WebGLPlayer, std::nullopt, typeid(BridgeWebGL), "IsUseReactBridge时，packageConfig没有加载成功！"},
        {RuntimePlatform::LinuxPlayer, true, typeid(BridgeDefault), "Unknown Platform=LinuxPlayer"},
        {RuntimePlatform::LinuxEditor, true, typeid(BridgeDefault), "Unknown Platform=LinuxEditor"},
        {RuntimePlatform::OSXPlayer, true, typeid(BridgeDefault), "Unknown Platform=OSXPlayer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Engine::ToString(c.platform));
        Engine::Application::SetPlatform(c.platform);
        // A copy for the lambda to capture, so the installed source does not refer to the table
        // row.
        const auto react = c.react;
        SetReactBridgeSource([react] { return react; });
        // Opened anew for each row, so the line counts below belong to that row alone.
        TestSupport::LogCapture log;
        auto entity = BridgeModule::CreateEntityForPlatform();
        ASSERT_TRUE(entity);
        // Applied to the object, typeid gives its exact class. A dynamic_cast would also accept a
        // class derived from the expected one.
        EXPECT_EQ(typeid(*entity), c.entity);
        if (c.errorLine) {
            ASSERT_EQ(log.Types().size(), 1u) << log.All();
            EXPECT_EQ(log.Types()[0], Engine::LogType::Error);
            EXPECT_TRUE(HasLineWith(log, c.errorLine)) << log.All();
        } else {
            // Rows without an error line expect complete silence, so even an informational line
            // fails them.
            EXPECT_TRUE(log.Lines().empty()) << log.All();
        }
    }
}

TEST_F(BridgeTest, ModuleCreatesTheReceiverObjectKeptAcrossLoads) {
    ASSERT_TRUE(OpenProjectRuntime(Fixture::Receiver)) << dlerror();
    for (bool editor : {false, true}) {
        SCOPED_TRACE(editor ? "editor" : "player");
        // Clears the first pass's object before the editor pass, which would otherwise start with
        // a receiver object already present.
        Engine::Player::ResetForTests();
        Engine::Application::SetPlatform(editor ? RuntimePlatform::WindowsEditor : RuntimePlatform::Android);
        TestSupport::LogCapture log;
        auto module = std::make_shared<BridgeModule>();
        module->Init();
        ASSERT_TRUE(module->IsSelfInitialized()) << log.All();
        // The receiver and its object are accessors of BaseBridgeEntity, so the module's worker is
        // cast to that base to reach them.
        auto* entity = dynamic_cast<BaseBridgeEntity*>(module->workerEntity().get());
        ASSERT_NE(entity, nullptr);
        ASSERT_NE(entity->bridgeMessageHandle(), nullptr);
        auto object = entity->bridgeObject();
        ASSERT_TRUE(object);
        EXPECT_EQ(object->name(), "BridgeMessageHandle");
        // Compares two conditions in one line: in the player the object must be in the kept scene
        // (true == true), in the editor it must not be (false == false).
        EXPECT_EQ(object->scene().name() == "DontDestroyOnLoad", !editor);
        EXPECT_TRUE(log.Has("receiver Init")) << log.All();

        // Clearing the module has to pass through the worker to the receiver, whose own log line
        // is the evidence.
        module->Clear();
        EXPECT_TRUE(log.Has("receiver Clear")) << log.All();
    }
}

TEST_F(BridgeTest, SecondInitReusesTheReceiver) {
    ASSERT_TRUE(OpenProjectRuntime(Fixture::Receiver)) << dlerror();
    Engine::Application::SetPlatform(RuntimePlatform::IPhonePlayer);
    BridgeIphone entity;
    TestSupport::LogCapture log;
    entity.Init();
    auto* first = entity.bridgeMessageHandle();
    // Repeating Init keeps the same receiver and makes no second object, yet it runs the
    // receiver's own Init again. That is why two "receiver Init" lines are expected next to one
    // object.
    entity.Init();
    EXPECT_EQ(entity.bridgeMessageHandle(), first);
    int inits = 0;
    // The comparison yields 0 or 1, so this counts lines that match the text exactly.
    for (const auto& line : log.Lines()) inits += line == "receiver Init";
    EXPECT_EQ(inits, 2);
    EXPECT_EQ(CountObjectsNamed("BridgeMessageHandle"), 1);
}

TEST_F(BridgeTest, ComponentThatIsNoReceiverFailsAndTheObjectStays) {
    // Needs a handle type that exists but is no receiver, so Init gets as far as making the object
    // and then fails on the component.
    if (!OpenProjectRuntime(Fixture::Plain)) GTEST_SKIP() << "another ProjectRuntime assembly is open in this process";
    Engine::Application::SetPlatform(RuntimePlatform::Android);
    BridgeAndroid entity;
    try {
        entity.Init();
        FAIL();
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Bridge -> Framework prefab doesnot contain BridgeMessageHandle on obj=BridgeMessageHandle");
    }
    // The object outlives the failure while the receiver stays null, which is what lets a later
    // Init try again.
    EXPECT_EQ(entity.bridgeMessageHandle(), nullptr);
    ASSERT_TRUE(entity.bridgeObject());
    EXPECT_EQ(CountObjectsNamed("BridgeMessageHandle"), 1);
    // A second Init tries again (no receiver was kept) and fails the same way.
    EXPECT_THROW(entity.Init(), System::InvalidOperationException);
    // Clear without a receiver does nothing.
    EXPECT_NO_THROW(entity.Clear());
}

TEST_F(BridgeTest, HostMessageReachesBothObjectsOfTheName) {
    ASSERT_TRUE(OpenProjectRuntime(Fixture::Receiver)) << dlerror();
    Engine::Application::SetPlatform(RuntimePlatform::WebGLPlayer);
    // The launcher's object first, in the first scene; the bridge's is kept across loads.
    GameObject::Create("BridgeMessageHandle")->AddComponent<LauncherBridgeHandle>();
    BridgeWebGL entity;
    entity.Init();

    TestSupport::LogCapture log;
    // Two objects answer to this name, and Send returns how many took the message. The expected 1
    // means the object without the method neither counts nor gets in the way.
    EXPECT_EQ(Engine::HostMessages::Send("BridgeMessageHandle", "P2U_EnterBattlefield", "{\"id\":7}"), 1);
    EXPECT_EQ(Engine::HostMessages::Send("BridgeMessageHandle", "P2U_SkipHotUpdate", "1"), 1);
    EXPECT_EQ(Engine::HostMessages::Send("BridgeMessageHandle", "P2U_ExitBattlefield"), 1);
    // The whole list is compared, so a message delivered twice, to the wrong object or out of
    // order fails here.
    std::vector<std::string> expected = {"receiver P2U_EnterBattlefield {\"id\":7}", "launcher P2U_SkipHotUpdate 1",
                                         "receiver P2U_ExitBattlefield"};
    EXPECT_EQ(log.Lines(), expected);
    // Neither object answers it: one warning.
    EXPECT_EQ(Engine::HostMessages::Send("BridgeMessageHandle", "P2U_Unknown", "x"), 0);
    // Three delivered messages plus the warning make four entries, the warning at index 3.
    ASSERT_EQ(log.Types().size(), 4u);
    EXPECT_EQ(log.Types()[3], Engine::LogType::Warning);
}

TEST_F(BridgeTest, OffTheWebMessagesOnlyLogAndQueriesReadTheScreen) {
    Engine::Application::SetPlatform(RuntimePlatform::WindowsPlayer);
    Engine::Screen::SetSize(1600, 900);
    // The two frames move the clock away from zero. Otherwise the expected "time=" text could
    // match a bridge that writes a constant 0; the check that t is not "0" guards this.
    Engine::Player::Step();
    Engine::Player::Step();
    PageRecorder page;
    page.InstallAll();  // present, and still never called
    BridgeWindows entity;
    const std::string t = Time();
    struct Case {
        // Lambdas without captures convert to this plain function pointer. Their bodies also pick
        // between the two U2P_Back2React overloads, which a bare member pointer could not do
        // without a cast.
        void (*send)(BaseBridgeEntity&);
        std::string line;
    };
    const Case cases[] = {
        {[](BaseBridgeEntity& e) { e.U2P_EngineReady(); }, "Bridge -> U2P_EngineReady, time=" + t},
        {[](BaseBridgeEntity& e) { e.U2P_GameEnd(); }, "Bridge -> U2P_GameEnd, time=" + t},
        {[](BaseBridgeEntity& e) { e.U2P_Back2React(); }, "Bridge -> U2P_Back2React, time=" + t},
        {[](BaseBridgeEntity& e) { e.U2P_Back2React(Back2ReactErrorCode::InitialWebSocket, "ws down"); },
         "Bridge -> U2P_Back2React, code=InitialWebSocket, message=ws down, time=" + t},
        {[](BaseBridgeEntity& e) { e.U2P_GameStateReady(); }, "Bridge -> U2P_GameStateReady, time=" + t},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TestSupport::LogCapture log;
        c.send(entity);
        // One line per message: a bridge that logged a second time on its way out would fail the
        // count.
        ASSERT_EQ(log.Lines().size(), 1u) << log.All();
        EXPECT_NE(log.Lines()[0].find(c.line), std::string::npos) << log.Lines()[0];
        // Yellow, as every bridge line.
        EXPECT_NE(log.Lines()[0].find("<color=#FFEB04>"), std::string::npos) << log.Lines()[0];
    }
    EXPECT_NE(t, "0");
    EXPECT_EQ(entity.U2P_GetCurrentFBOSize(), std::make_pair(1600, 900));
    EXPECT_EQ(entity.U2P_GetDevicePixelRatio(), 1.0f);
    EXPECT_EQ(entity.U2P_GetOverrideDevicePixelRatio(), 1.0f);
    // Off the web the setter has no effect, so the override ratio read back is still 1.0 and not
    // 3.0.
    entity.U2P_SetOverrideDevicePixelRatio(3.0f);
    EXPECT_EQ(entity.U2P_GetOverrideDevicePixelRatio(), 1.0f);
    EXPECT_TRUE(page.calls.empty());
}

TEST_F(BridgeTest, PlainWebBridgeLogsMessagesAndAsksThePage) {
    Engine::Application::SetPlatform(RuntimePlatform::WebGLPlayer);
    PageRecorder page;
    page.InstallAll();
    BridgeWebGL entity;
    TestSupport::LogCapture log;
    entity.U2P_EngineReady();
    entity.U2P_Back2React(Back2ReactErrorCode::EngineBundle, "bundle");
    // The plain web bridge treats messages as log lines only, even with the page functions
    // installed. Queries and the ratio setter below do go to the page.
    EXPECT_EQ(log.Lines().size(), 2u);
    EXPECT_TRUE(page.calls.empty());

    // The recorder answers with (1280 << 16) | 720, and the bridge has to split it into the pair.
    EXPECT_EQ(entity.U2P_GetCurrentFBOSize(), std::make_pair(1280, 720));
    EXPECT_EQ(entity.U2P_GetDevicePixelRatio(), 2.0f);
    EXPECT_EQ(entity.U2P_GetOverrideDevicePixelRatio(), 1.5f);
    entity.U2P_SetOverrideDevicePixelRatio(1.25f);
    std::vector<std::string> expected = {"GetCurrentFBOSize()", "GetDevicePixelRatio()", "GetOverrideDevicePixelRatio()",
                                         "SetOverrideDevicePixelRatio(1.25)"};
    // Each query reaches the page exactly once and in call order, and the setter passes its float
    // through as 1.25.
    EXPECT_EQ(page.calls, expected);
}

TEST_F(BridgeTest, ReactPageGetsEachMessageAfterItsLogLine) {
    Engine::Application::SetPlatform(RuntimePlatform::WebGLPlayer);
    PageRecorder page;
    page.InstallAll();
    BridgeWebGLReact entity;
    const std::string t = Time();
    TestSupport::LogCapture log;
    entity.U2P_EngineReady();
    entity.U2P_GameStateReady();
    entity.U2P_GameEnd();
    entity.U2P_Back2React();
    // The page receives the error code as the number 3, while the log line spells the name
    // ReplayException.
    entity.U2P_Back2React(Back2ReactErrorCode::ReplayException, "replay broke");
    std::vector<std::string> expected = {"EngineReady()", "GameStateReady()", "GameEnd()", "BackToReact()",
                                         "BackToReactWithError(3,replay broke)"};
    EXPECT_EQ(page.calls, expected);
    // Five messages give five lines, so the one with code and text is at index 4.
    ASSERT_EQ(log.Lines().size(), 5u);
    EXPECT_NE(log.Lines()[4].find("Bridge -> U2P_Back2React, code=ReplayException, message=replay broke, time=" + t),
              std::string::npos)
        << log.Lines()[4];

    // A page without the function: the caller gets the missing-function error, after the log line.
    HostPage::Install("GameEnd", nullptr);
    EXPECT_THROW(entity.U2P_GameEnd(), System::EntryPointNotFoundException);
    // The sixth line shows that logging comes before the page call; in the other order the
    // exception would have skipped it.
    EXPECT_EQ(log.Lines().size(), 6u);
}

TEST(BridgeFBOSize, PageIntegerSplitsIntoWidthAndHeight) {
    struct Case {
        int packed;
        int width, height;
    };
    // All bits set is -1 as an int, and an arithmetic shift right by 16 would leave -1 where 65535
    // is wanted. For 0x80000001 the upper half is 0x8000, or 32768, and the lower half is 1.
    const Case cases[] = {
        {(1920 << 16) | 1080, 1920, 1080},
        {0, 0, 0},
        {720, 0, 720},
        {static_cast<int>(0xFFFFFFFFu), 65535, 65535},  // the top width bit must not sign-extend
        {static_cast<int>(0x80000001u), 32768, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packed);
        EXPECT_EQ(BaseBridgeWebGL::UnpackFBOSize(c.packed), std::make_pair(c.width, c.height));
    }
}

// A Java bridge whose only answer is the current activity.
class ActivityBackend final : public Engine::Java::IJavaBackend {
public:
    // Counts how often the activity is asked for, which tells a kept activity from one fetched
    // again.
    int activityCalls = 0;
    Engine::Java::Handle FindClass(const std::string&) override { return 0; }
    Engine::Java::BackendValue GetStatic(Engine::Java::Handle, const std::string&) override { return {}; }
    Engine::Java::BackendValue CallStatic(Engine::Java::Handle, const std::string&,
                                          const std::vector<Engine::Java::BackendValue>&) override { return {}; }
    Engine::Java::BackendValue Call(Engine::Java::Handle, const std::string&,
                                    const std::vector<Engine::Java::BackendValue>&) override { return {}; }
    Engine::Java::BackendValue GetField(Engine::Java::Handle, const std::string&) override { return {}; }
    Engine::Java::Handle New(const std::string&, const std::vector<Engine::Java::BackendValue>&) override { return 0; }
    void Release(Engine::Java::Handle) override {}
    Engine::Java::Handle CurrentActivity() override {
        ++activityCalls;
        // An arbitrary non-zero handle that the case recognises through GetRawObject; the lookups
        // above answer 0 or an empty value.
        return 42;
    }
};

TEST_F(BridgeTest, AndroidActivityIsTakenOnceAndKept) {
    auto backend = std::make_shared<ActivityBackend>();
    // SetBackend hands back the backend it replaces, and the case puts that one back before it
    // ends.
    auto previous = Engine::Java::SetBackend(backend);
    auto first = BridgeAndroid::currentActivity();
    auto second = BridgeAndroid::currentActivity();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetRawObject(), 42u);
    EXPECT_EQ(first, second);
    // Two reads with one request to the backend: the second was served from the kept activity.
    EXPECT_EQ(backend->activityCalls, 1);
    // The kept activity has to be dropped first; otherwise the last read would still return it
    // after the backend has changed.
    BridgeAndroid::ResetForTests();
    Engine::Java::SetBackend(previous);
    EXPECT_EQ(BridgeAndroid::currentActivity(), nullptr);  // no bridge: none
}

} // namespace
