// Host messages to scene objects by name, the hosting page's functions and the Android
// activity stand-in.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/AndroidActivity.h"
#include "engine/HostMessages.h"
#include "engine/HostPage.h"
#include "tests/support/LogCapture.h"

using Engine::GameObject;
using Engine::HostMessages;
using Engine::HostPage;
using Engine::Ref;

namespace {

// Shared log of the receivers below. The static lives as long as the process, so SetUp has to
// clear it for each test.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

class SkipReceiver : public Engine::MonoBehaviour {
public:
    // The int parameter is what makes Send parse the argument text as a number for this method.
    void P2U_SkipHotUpdate(int value) { Calls().push_back(name() + ":skip " + std::to_string(value)); }
    void P2U_Text(const std::string& text) { Calls().push_back(name() + ":text " + text); }
    void P2U_Throw(const std::string&) { throw std::runtime_error("receiver failed"); }
};

// Shares some message names with SkipReceiver, so tests can see that a name is resolved per
// component class.
class TextReceiver : public Engine::MonoBehaviour {
public:
    void P2U_Text(const std::string& text) { Calls().push_back(name() + ":TextReceiver " + text); }
    // Takes no argument, covering the third handler shape next to text and number.
    void P2U_Ping() { Calls().push_back(name() + ":ping"); }
    void P2U_Throw(const std::string&) { Calls().push_back(name() + ":after throw"); }
    void P2U_DestroyOthers(const std::string&) {
        Calls().push_back(name() + ":destroy");
        // Destroys at once rather than at the end of the frame, so the objects vanish while Send
        // is still delivering.
        for (auto& other : others) GameObject::DestroyImmediate(other);
    }
    std::vector<Ref<Engine::Object>> others;
};

// Inherits P2U_Text and adds a handler that the fixture deliberately leaves unregistered; a test
// registers it later under the same message name.
class DerivedTextReceiver : public TextReceiver {
public:
    void OwnText(const std::string& text) { Calls().push_back(name() + ":Derived " + text); }
};

class HostMessagesTest : public EngineTests::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Registrations are static, so leftovers are dropped before the fixture adds its own. An
        // entry belongs to a class and a message name together, which lets both receivers register
        // P2U_Text.
        HostMessages::ResetForTests();
        Calls().clear();
        HostMessages::Register<SkipReceiver>("P2U_SkipHotUpdate", &SkipReceiver::P2U_SkipHotUpdate);
        HostMessages::Register<SkipReceiver>("P2U_Text", &SkipReceiver::P2U_Text);
        HostMessages::Register<SkipReceiver>("P2U_Throw", &SkipReceiver::P2U_Throw);
        HostMessages::Register<TextReceiver>("P2U_Text", &TextReceiver::P2U_Text);
        HostMessages::Register<TextReceiver>("P2U_Ping", &TextReceiver::P2U_Ping);
        HostMessages::Register<TextReceiver>("P2U_Throw", &TextReceiver::P2U_Throw);
        HostMessages::Register<TextReceiver>("P2U_DestroyOthers", &TextReceiver::P2U_DestroyOthers);
    }
    void TearDown() override {
        HostMessages::ResetForTests();
        EngineTest::TearDown();
    }
};

// The whole text must be an optional minus sign and digits that fit 32 bits. Spaces, a plus sign,
// a decimal point, a hex prefix or trailing letters all stop the delivery, and 2147483648 fails by
// being one above the maximum.
TEST_F(HostMessagesTest, NumberArgumentIsParsedStrictly) {
    auto go = GameObject::Create("BridgeMessageHandle");
    go->AddComponent<SkipReceiver>();
    struct Case {
        const char* argument;
        bool delivered;
        int value;
    };
    const Case cases[] = {
        {"1", true, 1},          {"-7", true, -7},        {"2147483647", true, 2147483647},
        {"", false, 0},          {" 1", false, 0},        {"1 ", false, 0},
        {"+1", false, 0},        {"1.0", false, 0},       {"0x1", false, 0},
        {"2147483648", false, 0}, {"abc", false, 0},      {"1abc", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        Calls().clear();
        // Created anew for each case, so the line counts below concern a single Send.
        TestSupport::LogCapture log;
        const int called = HostMessages::Send("BridgeMessageHandle", "P2U_SkipHotUpdate", c.argument);
        if (c.delivered) {
            EXPECT_EQ(called, 1);
            EXPECT_EQ(Calls(), std::vector<std::string>{"BridgeMessageHandle:skip " + std::to_string(c.value)});
            EXPECT_EQ(log.Lines().size(), 0u) << log.All();
        } else {
            // A refused argument counts as no call and costs exactly one warning, never a partly
            // parsed or zero value passed to the handler.
            EXPECT_EQ(called, 0);
            EXPECT_TRUE(Calls().empty());
            ASSERT_EQ(log.Types().size(), 1u) << log.All();
            EXPECT_EQ(log.Types()[0], Engine::LogType::Warning);
            EXPECT_NE(log.Lines()[0].find("is not a number"), std::string::npos) << log.Lines()[0];
        }
    }
}

TEST_F(HostMessagesTest, ReachesEveryActiveObjectOfTheNameWithAHandler) {
    auto launcherObject = GameObject::Create("BridgeMessageHandle");
    launcherObject->AddComponent<SkipReceiver>();
    auto kept = GameObject::Create("BridgeMessageHandle");
    kept->AddComponent<TextReceiver>();
    // An object kept across scene loads must still be found by its name.
    GameObject::DontDestroyOnLoad(kept);
    auto child = GameObject::Create("BridgeMessageHandle");
    // Matching uses the object's own name at any depth, so a child of Holder is reached as well.
    child->transform()->SetParent(GameObject::Create("Holder")->transform());
    child->AddComponent<TextReceiver>();
    auto inactive = GameObject::Create("BridgeMessageHandle");
    inactive->AddComponent<TextReceiver>();
    inactive->SetActive(false);
    GameObject::Create("Other")->AddComponent<TextReceiver>();

    // The return value counts the handlers that ran: the launcher object, the kept one and the
    // child. The inactive object and the one named Other are left out.
    EXPECT_EQ(HostMessages::Send("BridgeMessageHandle", "P2U_Text", "hello"), 3);
    // The kept object and the child produce identical entries, so the order between those two is
    // not pinned down here.
    std::vector<std::string> expected = {"BridgeMessageHandle:text hello", "BridgeMessageHandle:TextReceiver hello",
                                         "BridgeMessageHandle:TextReceiver hello"};
    EXPECT_EQ(Calls(), expected);

    // A method only one class registered reaches only that class's objects.
    Calls().clear();
    EXPECT_EQ(HostMessages::Send("BridgeMessageHandle", "P2U_SkipHotUpdate", "2"), 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"BridgeMessageHandle:skip 2"});
}

// P2U_Ping is registered, but for TextReceiver, and the target carries a SkipReceiver. A
// registration for another class therefore does not count as a receiver.
TEST_F(HostMessagesTest, NoReceiverWarnsAndCallsNothing) {
    GameObject::Create("BridgeMessageHandle")->AddComponent<SkipReceiver>();
    struct Case {
        const char* object;
        const char* method;
    };
    // An unregistered method (also one a component has as a plain member), an unknown object.
    for (const Case& c : {Case{"BridgeMessageHandle", "P2U_Ping"}, Case{"BridgeMessageHandle", "Destroy"},
                          Case{"Nobody", "P2U_Text"}}) {
        SCOPED_TRACE(c.method);
        TestSupport::LogCapture log;
        EXPECT_EQ(HostMessages::Send(c.object, c.method, "x"), 0);
        ASSERT_EQ(log.Types().size(), 1u) << log.All();
        EXPECT_EQ(log.Types()[0], Engine::LogType::Warning);
        EXPECT_NE(log.Lines()[0].find("has no receiver"), std::string::npos);
    }
    EXPECT_TRUE(Calls().empty());
}

// The lookup starts at the component's own class and goes on to its base when nothing is
// registered there. One handler runs per component, so a derived registration replaces the base
// one rather than adding to it.
TEST_F(HostMessagesTest, DerivedClassUsesItsOwnRegistrationBeforeItsBase) {
    auto go = GameObject::Create("Target");
    go->AddComponent<DerivedTextReceiver>();
    EXPECT_EQ(HostMessages::Send("Target", "P2U_Text", "a"), 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Target:TextReceiver a"});

    Calls().clear();
    HostMessages::Register<DerivedTextReceiver>("P2U_Text", &DerivedTextReceiver::OwnText);
    EXPECT_EQ(HostMessages::Send("Target", "P2U_Text", "b"), 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Target:Derived b"});

    Calls().clear();
    // Returns whether there was an entry to remove, hence false the second time. Removing it
    // uncovers the base registration again.
    EXPECT_TRUE(HostMessages::Unregister<DerivedTextReceiver>("P2U_Text"));
    EXPECT_FALSE(HostMessages::Unregister<DerivedTextReceiver>("P2U_Text"));
    EXPECT_EQ(HostMessages::Send("Target", "P2U_Text", "c"), 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Target:TextReceiver c"});
}

TEST_F(HostMessagesTest, FailingOrDestroyingHandlerLeavesTheRestSound) {
    auto first = GameObject::Create("Target");
    first->AddComponent<SkipReceiver>();
    auto second = GameObject::Create("Target");
    second->AddComponent<TextReceiver>();
    {
        TestSupport::LogCapture log;
        // The throwing receiver is not counted, the exception goes to the log instead of the
        // sender, and delivery continues with the second object.
        EXPECT_EQ(HostMessages::Send("Target", "P2U_Throw", ""), 1);
        EXPECT_EQ(Calls(), std::vector<std::string>{"Target:after throw"});
        ASSERT_FALSE(log.Types().empty());
        EXPECT_EQ(log.Types()[0], Engine::LogType::Exception);
    }
    // The first receiver destroys the others mid-delivery: they are skipped, not read.
    Calls().clear();
    // First now carries both receiver classes. It was created before second, and the expected
    // result relies on its handler running first.
    auto destroyer = first->AddComponent<TextReceiver>();
    destroyer->others = {second->GetRef()};
    // Second also has a handler for this message, so a result of 1 shows that it was skipped once
    // destroyed.
    EXPECT_EQ(HostMessages::Send("Target", "P2U_DestroyOthers", ""), 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Target:destroy"});
}

// Installed functions are static state as well, so they are cleared on both sides of a test. No
// scene is needed, hence the plain gtest base.
class HostPageTest : public ::testing::Test {
protected:
    void SetUp() override { HostPage::ResetForTests(); }
    void TearDown() override { HostPage::ResetForTests(); }
};

TEST_F(HostPageTest, MissingFunctionRaisesEntryPointNotFound) {
    try {
        HostPage::Call("EngineReady");
        // Reached when nothing was thrown; without it the test would pass silently.
        FAIL();
    } catch (const System::EntryPointNotFoundException& e) {
        // The wording is that of .NET for a missing native import, and the full text is compared,
        // so a change to it fails here.
        EXPECT_EQ(e.Message(), "Unable to find an entry point named 'EngineReady' in DLL '__Internal'.");
    }
    HostPage::Install("EngineReady", [](const std::vector<HostPage::Value>&) { return HostPage::Value(); });
    EXPECT_TRUE(HostPage::Has("EngineReady"));
    EXPECT_NO_THROW(HostPage::Call("EngineReady"));
    // An empty function takes it away again.
    HostPage::Install("EngineReady", nullptr);
    EXPECT_THROW(HostPage::Call("EngineReady"), System::EntryPointNotFoundException);
}

TEST_F(HostPageTest, ArgumentsAndResultsCrossAsTyped) {
    std::vector<HostPage::Value> seen;
    HostPage::Install("BackToReactWithError", [&](const std::vector<HostPage::Value>& args) {
        // Copies the arguments out, so they can be examined after the call has returned.
        seen = args;
        return HostPage::Value();
    });
    HostPage::Install("GetDevicePixelRatio", [](const std::vector<HostPage::Value>&) { return HostPage::Value(2.5f); });
    HostPage::Call("BackToReactWithError", 3, std::string("replay broke"));
    ASSERT_EQ(seen.size(), 2u);
    // std::get throws when the value holds another type, so these lines check the kind of each
    // argument as well as its content.
    EXPECT_EQ(std::get<int>(seen[0]), 3);
    EXPECT_EQ(std::get<std::string>(seen[1]), "replay broke");
    EXPECT_EQ(HostPage::Call<float>("GetDevicePixelRatio"), 2.5f);
    // A page that answers another kind than asked for is an error, not a silent zero.
    EXPECT_THROW(HostPage::Call<int>("GetDevicePixelRatio"), System::InvalidCastException);
}

TEST(EngineAndroidActivity, NoneWithoutAJavaBridge) {
    // The backend is global, so the previous one is kept and put back for later tests. The check
    // between is a non-fatal EXPECT, so a failure there still reaches the restore.
    auto previous = Engine::Java::SetBackend(nullptr);
    EXPECT_EQ(Engine::Android::CurrentActivity(), nullptr);
    Engine::Java::SetBackend(previous);
}

} // namespace
