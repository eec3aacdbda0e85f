// The error event end to end: a module table whose event row is the real event module (the
// other rows are stand-ins registered here under the game's and the system's names), so
// that Utility::Http fires HttpErrorMessageEvent where game code subscribes.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UtilityHttpTestSupport.h"
#include "core/Event/IEventModule.h"
#include "core/Modules/ModuleBase.h"
#include "core/Modules/ModuleManager.h"
#include "runtime/Delegate.h"
#include "runtime/Type.h"
#include "utility/Http/Http.h"

#include "tests/support/ModuleStandIns.h"
#define MR_ASSEMBLY_NAME "utility_tests"

namespace UtilityHttpEventTests {

using ModuleRuntime::Modules::ModuleManager;
using WebTestSupport::LoopbackServer;
using WebTestSupport::RunUntilDone;
using Http = ModuleRuntime::Utility::Http;
using ErrorEvent = Http::HttpErrorMessageEvent;

// Keeps the text of each error event it receives, in arrival order, so a test can check both the
// number of events and what they said.
class Listener : public System::Object {
public:
    std::vector<std::string> messages;
    void OnError(const System::Object*, const std::shared_ptr<ErrorEvent>& e) { messages.push_back(e->message); }
};

class HttpEvents : public UtilityHttpTestSupport::WebCallTest {
protected:
    // The base fixture resets the engine first, then the module table is emptied and given its
    // assembly order before GetModule asks for the event module. The assertion on the module stops
    // the set-up before the subscription would use a null pointer.
    void SetUp() override {
        WebCallTest::SetUp();
        ModuleManager::ResetForTests();
        ModuleManager::SetAssemblyOrderForTests(std::vector<std::string>{
            "Config", "ProjectRuntime", "ModuleRuntime.UIFrame", "ModuleRuntime.Net", "ModuleRuntime.Atlas",
            "ModuleRuntime.RenderSorting", "ModuleRuntime.Assets", "ModuleRuntime.Bridge", "ModuleRuntime.Scene",
            "ModuleRuntime"});
        _events = ModuleManager::GetModule<ModuleRuntime::Event::IEventModule>();
        ASSERT_TRUE(_events);
        _events->Subscribe<ErrorEvent>(MR_DELEGATE(&_listener, Listener::OnError));

        // The handler reads _body when a request arrives, so one route serves every case: a test
        // sets _body, then makes its calls. Both verbs answer 404 with the same text.
        auto fail = [this](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(_body, "application/json");
        };
        _http.server().Get("/fail", fail);
        _http.server().Post("/fail", fail);
        _http.Start();
    }
    void TearDown() override {
        // Unsubscribing takes the same object and method pair as the subscription. The null check
        // covers a set-up that stopped early, and the module pointer is released before the module
        // table is reset.
        if (_events) _events->Unsubscribe<ErrorEvent>(MR_DELEGATE(&_listener, Listener::OnError));
        _events.reset();
        _http.Stop();
        ModuleManager::ResetForTests();
        ModuleManager::SetAssemblyOrderForTests(std::nullopt);
        WebCallTest::TearDown();
    }
    std::optional<std::string> Call(bool post, Http::FailureCallback callback = nullptr) {
        auto task = post ? Http::Post(_http.Url("/fail"), {}, callback) : Http::Get(_http.Url("/fail"), {}, callback);
        // The marker text is not nullopt, so a call that never finishes fails the comparison in
        // the test instead of passing as an ordinary failure.
        if (!RunUntilDone(task)) return std::string("<deadline>");
        return task.Result();
    }

    std::shared_ptr<ModuleRuntime::Event::IEventModule> _events;
    Listener _listener;
    LoopbackServer _http;
    std::string _body;
};

TEST_F(HttpEvents, AFailureWithoutACallbackFiresTheServersMessage) {
    _body = "{\"statusCode\":404,\"message\":\"not found\"}";
    EXPECT_EQ(Call(false), std::nullopt);
    EXPECT_EQ(Call(true), std::nullopt);
    EXPECT_EQ(_listener.messages, (std::vector<std::string>{"not found", "not found"}));

    // With a callback: no event.
    int calls = 0;
    // The callback takes the place of the event: it runs once and the listener stays at the two
    // messages from the calls above.
    EXPECT_EQ(Call(false, [&](const Engine::WebRequestException&) { ++calls; }), std::nullopt);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(_listener.messages.size(), 2u);
}

TEST_F(HttpEvents, AnEmptyMessageFiresForGetOnlyAndOtherBodiesFireNothing) {
    _body = "{\"statusCode\":404,\"message\":\"\"}";
    EXPECT_EQ(Call(false), std::nullopt);
    EXPECT_EQ(Call(true), std::nullopt);
    // Two calls leave one entry, an empty string: an empty message still counts as a message for
    // GET, while POST drops it.
    EXPECT_EQ(_listener.messages, (std::vector<std::string>{""}));
    for (const char* body : {"", "<html>502 Bad Gateway</html>", "[]"}) {
        _body = body;
        EXPECT_EQ(Call(false), std::nullopt);
        EXPECT_EQ(Call(true), std::nullopt);
    }
    // Six more failures, GET and POST for each of three bodies without a message, leave the count
    // at one.
    EXPECT_EQ(_listener.messages.size(), 1u);
}

} // namespace UtilityHttpEventTests
