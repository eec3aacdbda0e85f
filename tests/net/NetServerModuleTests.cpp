// The server module, made by the module table in its slot, against the loopback game server:
// connect, requests, silence, the game's server handle, the raw-frame handler, and a server
// that misbehaves.

#include <random>

#include "GameServer.h"
#include "NetTestSupport.h"
#include "ServerHandleSpy.h"
#include "core/Event/IEventModule.h"
#include "core/Modules/ModuleManager.h"
#include "engine/Time.h"
#include "net/RPCEvents.h"
#include "net/ServerModule.h"
#include "pb_abc.pb.h"
#include "pb_common.pb.h"
#include "runtime/Delegate.h"
#include "runtime/Exception.h"

using namespace ModuleRuntime;
using namespace ModuleRuntime::Net;
using ModuleRuntime::Modules::ModuleManager;
using NetTest::GameServer;
using NetTest::ServerHandleSpy;
using Clock = std::chrono::steady_clock;
using Reply = std::pair<std::shared_ptr<pb_abc::XyzRsp>, bool>;

namespace {

// Lays out a 13-byte head and then the body, as the client expects it. The length in the head is
// the body's own, so tests that want a broken frame alter the result afterwards.
Bytes Frame(std::uint32_t command, std::uint32_t param, const std::string& body) {
    Bytes out(13 + body.size());
    NetworkMessageHead(0, command, param, static_cast<std::uint32_t>(body.size())).Encode(out.data());
    std::copy(body.begin(), body.end(), out.begin() + 13);
    return out;
}
// Reads the head from the front of the data without a length check, so the data must hold at least
// 13 bytes.
NetworkMessageHead HeadOf(const Bytes& data) {
    NetworkMessageHead h;
    h.Decode(data.data());
    return h;
}
std::string Rsp(int id) {
    pb_abc::XyzRsp rsp;
    rsp.set_id(id);
    rsp.set_text("ok");
    return rsp.SerializeAsString();
}
std::shared_ptr<const pb_abc::XyzReq> Req(int id) {
    auto r = std::make_shared<pb_abc::XyzReq>();
    r->set_id(id);
    return r;
}
// Answers each request with an XyzRsp carrying its param.
void Echo(GameServer& server) {
    // Command 2 is XyzRsp. Since the message repeats the request id, a test can tell from the
    // reply alone which id was used.
    server.SetScript([](NetTest::Session& s, const NetTest::Received& r) {
        auto h = HeadOf(r.data);
        s.SendBinary(Frame(2, h.param, Rsp(static_cast<int>(h.param))));
    });
}

// Keeps only the type numbers and the close kind, which is all these tests compare. Assigning a
// fresh value empties it in place, so the delegates bound to its address stay valid.
struct Events {
    std::vector<std::uint32_t> pushes, errors;
    std::vector<bool> lost;
    void OnPush(const System::Object*, const std::shared_ptr<GameServerMessageEvent>& e) { pushes.push_back(e->messageType); }
    void OnError(const System::Object*, const std::shared_ptr<RPCErroMsgEventArgs>& e) { errors.push_back(e->messageType); }
    void OnLost(const System::Object*, const std::shared_ptr<GameServerLostConnectEvent>& e) { lost.push_back(e->isForceClose); }
};

// Runs the real server module as the module table makes it, with a clock the test moves by hand
// and a spy in place of the game's server handle. The module's Update is called from Drive, so a
// request that needs a reply or an expiry moves on only while a test drives it.
class ServerModuleTest : public NetTest::NetTestBase {
protected:
    void SetUp() override {
        NetTestBase::SetUp();
        // The spy's records are static and outlast a case, so they are emptied before anything can
        // make a handle.
        ServerHandleSpy::Reset();
        ModuleManager::ResetForTests();
        // No "ModuleRuntime.Net" stand-in: the table makes the real module from the system's
        // own assembly.
        ModuleManager::SetAssemblyOrderForTests(std::vector<std::string>{
            "Config", "ProjectRuntime", "ModuleRuntime.UIFrame", "ModuleRuntime.Atlas", "ModuleRuntime.RenderSorting",
            "ModuleRuntime.Assets", "ModuleRuntime.Bridge", "ModuleRuntime.Scene", "ModuleRuntime"});
        _module = ModuleManager::GetModule<IServerModule>();
        ASSERT_TRUE(_module);
        // Tests use the interface where they can; the concrete type is needed for the clock, the
        // silence switch, Clear and the request layer behind the module.
        _server = std::dynamic_pointer_cast<ServerModule>(_module);
        ASSERT_TRUE(_server);
        _server->SetClockForTests([this] { return _now; });
        _events = ModuleManager::GetModule<Event::IEventModule>();
        ASSERT_TRUE(_events);
        _events->Subscribe<GameServerMessageEvent>(MR_DELEGATE(&_seen, Events::OnPush));
        _events->Subscribe<RPCErroMsgEventArgs>(MR_DELEGATE(&_seen, Events::OnError));
        _events->Subscribe<GameServerLostConnectEvent>(MR_DELEGATE(&_seen, Events::OnLost));
    }
    // GoogleTest runs this even when an ASSERT in SetUp has failed, hence the null checks on the
    // module and the events.
    void TearDown() override {
        if (_server) {
            // The handler a test registers may capture that test's local variables, which are gone
            // by now. It is removed before Close, so nothing can call it any more.
            _server->RegisterMessageHandle(nullptr);
            if (_server->IsNetworkNormal()) _server->Close();
        }
        _server.reset();
        _module.reset();
        if (_events) {
            _events->Unsubscribe<GameServerMessageEvent>(MR_DELEGATE(&_seen, Events::OnPush));
            _events->Unsubscribe<RPCErroMsgEventArgs>(MR_DELEGATE(&_seen, Events::OnError));
            _events->Unsubscribe<GameServerLostConnectEvent>(MR_DELEGATE(&_seen, Events::OnLost));
        }
        _events.reset();
        ModuleManager::ResetForTests();
        ModuleManager::SetAssemblyOrderForTests(std::nullopt);
        // This setting is static. Without the reset, the case that leaves out the game's assembly
        // would make the connects of later cases fail.
        ServerModule::SetHandleAssembliesForTests(std::nullopt);
        // Each client closes and joins its I/O thread before the player loop is reset.
        EXPECT_TRUE(PumpUntil([&] { return AllSocketsGone(); })) << "a client outlived its case";
        NetTestBase::TearDown();
    }

    // The module's frame: once per engine frame, as the module table drives it.
    void UpdateModule() {
        // PumpUntil may ask its condition more than once in a frame. The frame count makes sure
        // the module gets a single Update for each, and _updates then counts real passes.
        if (Engine::Time::frameCount() == _lastFrame) return;
        _lastFrame = Engine::Time::frameCount();
        ++_updates;
        _module->Update(static_cast<float>(FrameSeconds), static_cast<float>(FrameSeconds), &ModuleManager::Updater());
    }
    // The module is updated before the condition is asked, so the condition sees what this very
    // pass delivered. Returns false when the deadline, in real time, runs out.
    bool Drive(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::milliseconds(5000)) {
        return PumpUntil(
            [&] {
                UpdateModule();
                return done();
            },
            deadline);
    }
    System::Threading::Tasks::Task<bool> ConnectAsync(const std::string& url, int timeoutMilli = 2000) {
        auto task = _module->ConnectAsync(url, std::nullopt, timeoutMilli);
        // A refused connect may find no network, or the one already in use. A socket listed twice
        // makes no difference to AllSocketsGone.
        if (const auto& network = Network()) _sockets.push_back(network->Socket());
        return task;
    }
    bool Connect(GameServer& server) {
        auto task = ConnectAsync(server.Url());
        // Result is read only from a task that has completed without a fault, so a failed connect
        // gives false here and does not throw.
        return PumpUntil([&] { return task.IsCompleted(); }) && !task.IsFaulted() && task.Result();
    }
    const std::shared_ptr<Net::Network>& Network() const { return _server->RequestLayerForTests().CurrentNetwork(); }
    bool AllSocketsGone() const {
        for (const auto& socket : _sockets)
            if (!socket.expired()) return false;
        return true;
    }
    template <class T>
    static std::string FailureOf(const System::Threading::Tasks::Task<T>& task) {
        // The text for an unfaulted task matches no real message, so a comparison fails and shows
        // why. A fault not derived from std::exception would leave this function as it is.
        if (!task.IsFaulted()) return "(not faulted)";
        try {
            std::rethrow_exception(task.Exception());
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    Clock::time_point _now = Clock::time_point(std::chrono::hours(1));
    std::shared_ptr<IServerModule> _module;
    std::shared_ptr<ServerModule> _server;
    std::shared_ptr<Event::IEventModule> _events;
    Events _seen;
    int _lastFrame = -1;
    // Counts over the whole case and is not reset by Drive, so a condition such as _updates > 3
    // includes passes made by earlier calls.
    int _updates = 0;
    std::vector<std::weak_ptr<::WebSocket::WebSocket>> _sockets;
};

// Follows a handle through its life: none before the first connect, Start and Reset on connect,
// Update while it exists, Leave on Close, and a second instance on the next connect. The request
// ids go on from 2 to 3 across the two connections.
TEST_F(ServerModuleTest, ConnectsRequestsAndDrivesTheGameHandle) {
    EXPECT_EQ(ModuleManager::RuntimeModule(6), std::dynamic_pointer_cast<Modules::IModule>(_module));
    EXPECT_EQ(System::Type::Of(typeid(*_server)).FullName(), "ModuleRuntime.Net.ServerModule");
    EXPECT_FALSE(_module->LastServerAddress().has_value());
    EXPECT_EQ(_module->PingTime(), 0.0f);
    _module->OnApplicationPause(true);  // no handle yet: nothing happens
    EXPECT_TRUE(ServerHandleSpy::Calls().empty());

    GameServer server;
    Echo(server);
    ASSERT_TRUE(Connect(server));
    EXPECT_TRUE(Logged("Server Connect Success"));
    EXPECT_FALSE(_module->IsConnecting());
    EXPECT_TRUE(_module->IsNetworkNormal());
    EXPECT_EQ(ServerHandleSpy::Calls(), (std::vector<std::string>{"Start", "Reset"}));
    EXPECT_EQ(ServerHandleSpy::Instances(), 1);
    // The module passes on the handle's own value while there is one; before the connect and after
    // Close it reports 0.
    ServerHandleSpy::PingTimeValue() = 12.5f;
    EXPECT_EQ(_module->PingTime(), 12.5f);

    auto request = _module->Request<pb_abc::XyzRsp>(Req(1));
    ASSERT_TRUE(Drive([&] { return request.IsCompleted(); }));
    auto [reply, isError] = request.Result();
    EXPECT_FALSE(isError);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id(), 2);  // the first request id
    EXPECT_GT(ServerHandleSpy::Count("Update"), 0);

    _module->OnApplicationPause(true);
    _module->OnApplicationPause(false);
    // One Reset came with the connect, and the pause and resume calls bring two more: 1 + 2 = 3.
    EXPECT_EQ(ServerHandleSpy::Count("Reset"), 3);

    _module->Close();
    EXPECT_EQ(ServerHandleSpy::Count("Leave"), 1);
    EXPECT_FALSE(_module->IsNetworkNormal());
    EXPECT_EQ(_module->PingTime(), 0.0f);
    // The handle keeps being driven only while there is one.
    int updates = ServerHandleSpy::Count("Update");
    Drive([&] { return _updates > 3; });
    EXPECT_EQ(ServerHandleSpy::Count("Update"), updates);

    // A connect after Close makes a new handle.
    ServerHandleSpy::Calls().clear();
    ASSERT_TRUE(Connect(server));
    EXPECT_EQ(ServerHandleSpy::Calls(), (std::vector<std::string>{"Start", "Reset"}));
    // Clearing the list of calls leaves the instance count alone, so it covers both connects.
    EXPECT_EQ(ServerHandleSpy::Instances(), 2);
    // Ids go on across connections.
    auto again = _module->Request<pb_abc::XyzRsp>(Req(2));
    ASSERT_TRUE(Drive([&] { return again.IsCompleted(); }));
    ASSERT_TRUE(again.Result().first);
    EXPECT_EQ(again.Result().first->id(), 3);

    // The module's clear at shutdown shuts down and lets the handle leave.
    _server->Clear();
    EXPECT_TRUE(Logged("Manual Shutdown"));
    // The list was cleared before the second connect, so this is that connection's Leave and not
    // the one from the Close above.
    EXPECT_EQ(ServerHandleSpy::Count("Leave"), 1);
    EXPECT_FALSE(_module->IsNetworkNormal());
    EXPECT_FALSE(_server->ServerHandle());
}

// Silence stops messages before they reach the socket while the connection stays up, so sending
// works again as soon as it is lifted.
TEST_F(ServerModuleTest, SilenceSendsNothing) {
    GameServer server;
    Echo(server);
    ASSERT_TRUE(Connect(server));
    _server->SetSilence(true);
    auto request = _module->Request<pb_abc::XyzRsp>(Req(1));
    ASSERT_TRUE(request.IsCompleted());
    // A silenced request completes at once with no reply and no error. Callers therefore have to
    // check the reply for null even when the error flag is false.
    EXPECT_EQ(request.Result(), Reply(nullptr, false));
    pb_abc::EchoMsg echo;
    EXPECT_FALSE(_module->Send(echo));
    EXPECT_FALSE(_module->Ping(echo));
    _server->SetSilence(false);
    // One message after the silence: it is the first the server sees.
    echo.set_data("after");
    EXPECT_TRUE(_module->Send(echo));
    ASSERT_TRUE(server.WaitForMessages(1));
    auto got = server.Messages();
    // A single message proves that the request, the send and the ping made during the silence were
    // dropped and not queued for later.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(HeadOf(got[0].data).command, 5u);
    // A one-way send carries param 0, since no reply has to be matched to it.
    EXPECT_EQ(HeadOf(got[0].data).param, 0u);
    EXPECT_FALSE(_module->Send(pb_abc::S2S_Foo()));  // no command number
    EXPECT_FALSE(_server->Send(RawMessage()));       // a pre-encoded body goes through requests only
}

TEST_F(ServerModuleTest, TimedOutRequestIsAnErrorWithItsLine) {
    GameServer server;
    server.SetScript([](NetTest::Session&, const NetTest::Received&) {});  // stalls
    ASSERT_TRUE(Connect(server));
    auto request = _module->Request<pb_abc::XyzRsp>(Req(1));
    ASSERT_TRUE(server.WaitForMessages(1));
    // Stops 1 ms short of the time-out, where the request must survive. The 2 ms added below put
    // the clock at DefaultTimeOut + 1 and end it.
    _now += std::chrono::milliseconds(ServerModule::DefaultTimeOut - 1);
    Drive([&] { return _updates > 3; });
    EXPECT_FALSE(request.IsCompleted());
    _now += std::chrono::milliseconds(2);
    ASSERT_TRUE(Drive([&] { return request.IsCompleted(); }));
    // An expired request differs from a silenced one by its flag alone: the reply is null in both,
    // but here the flag is true.
    EXPECT_EQ(request.Result(), Reply(nullptr, true));
    EXPECT_TRUE(Logged("Server RPC XyzReq error RPCErrorTimeout"));
}

TEST_F(ServerModuleTest, ConnectRefusals) {
    // An empty address faults the task at once, and the connecting flag must not stay set, or
    // every later connect would be refused.
    auto empty = ConnectAsync("");
    ASSERT_TRUE(empty.IsCompleted());
    EXPECT_EQ(FailureOf(empty), "Empty server ip!");
    EXPECT_FALSE(_module->IsConnecting());

    GameServer server;
    // Holds the first connect open for 150 ms, so that the second one meets it half way. The
    // second gets false at once, and the first goes on undisturbed.
    server.SetUpgradeDelay(std::chrono::milliseconds(150));
    auto first = ConnectAsync(server.Url());
    EXPECT_TRUE(_module->IsConnecting());
    auto second = ConnectAsync(server.Url());
    ASSERT_TRUE(second.IsCompleted());
    EXPECT_FALSE(second.Result());
    EXPECT_TRUE(Logged("Server ConnectAsync _isConnecting"));
    EXPECT_TRUE(_module->IsConnecting());
    ASSERT_TRUE(PumpUntil([&] { return first.IsCompleted(); }));
    EXPECT_TRUE(first.Result());
    EXPECT_FALSE(_module->IsConnecting());
    // Only the connect that succeeded started a handle.
    EXPECT_EQ(ServerHandleSpy::Count("Start"), 1);

    // Already connected: the request layer refuses, and the module reports it.
    auto running = ConnectAsync(server.Url());
    ASSERT_TRUE(running.IsCompleted());
    EXPECT_FALSE(running.Result());
    EXPECT_TRUE(Logged("Failed to connect to server, Exception "));
    EXPECT_TRUE(Logged("RPC Connect isRunning"));
    EXPECT_TRUE(_module->IsNetworkNormal());
    // The module has to be disconnected first, or the next connect would be refused for that
    // reason and not for the dead port.
    _module->Close();

    // Nobody listens: the connect fails and no handle is made.
    unsigned short port;
    {
        // The server is started only to get a port number and is gone at the end of the block, so
        // nothing answers on that port.
        GameServer gone;
        port = gone.Port();
    }
    ServerHandleSpy::Calls().clear();
    auto refused = ConnectAsync("ws://127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(PumpUntil([&] { return refused.IsCompleted(); }));
    EXPECT_FALSE(refused.Result());
    EXPECT_TRUE(Logged("Failed to connect to server"));
    EXPECT_FALSE(_module->IsConnecting());
    EXPECT_TRUE(ServerHandleSpy::Calls().empty());
}

TEST_F(ServerModuleTest, WithoutTheGameAssemblyTheConnectFailsButStaysUp) {
    // The handle type is looked up in ProjectRuntime, which this list leaves out. The lookup comes
    // after the network has connected, so the task faults although the success line is logged. The
    // connection stays usable, and the connecting flag is cleared on this path too.
    ServerModule::SetHandleAssembliesForTests(std::vector<std::string>{"Config", "ModuleRuntime"});
    GameServer server;
    Echo(server);
    auto connect = ConnectAsync(server.Url());
    ASSERT_TRUE(PumpUntil([&] { return connect.IsCompleted(); }));
    EXPECT_EQ(FailureOf(connect), "Cannot find assembly for ProjectRuntime.");
    EXPECT_TRUE(Logged("Server Connect Success"));
    EXPECT_TRUE(_module->IsNetworkNormal());
    EXPECT_FALSE(_module->IsConnecting());
    EXPECT_EQ(ServerHandleSpy::Instances(), 0);
    // The connection serves requests all the same.
    auto request = _module->Request<pb_abc::XyzRsp>(Req(1));
    ASSERT_TRUE(Drive([&] { return request.IsCompleted(); }));
    EXPECT_TRUE(request.Result().first);
}

// The raw handler sees each whole frame during the pass that then completes its request.
TEST_F(ServerModuleTest, RawHandlerGetsTheFrameBeforeTheReplyCompletes) {
    GameServer server;
    Echo(server);
    ASSERT_TRUE(Connect(server));
    // Declared ahead of the handler, which captures it by reference and asks it whether the
    // request is already complete when the frame comes in.
    System::Threading::Tasks::Task<Reply> request;
    std::vector<Bytes> frames;
    std::vector<bool> completedWhenSeen;
    std::vector<int> seenAtUpdate;
    _module->RegisterMessageHandle([&](const Bytes& frame) {
        frames.push_back(frame);
        completedWhenSeen.push_back(request.IsCompleted());
        seenAtUpdate.push_back(_updates);
    });
    int completedAtUpdate = -1;
    request = _module->Request<pb_abc::XyzRsp>(Req(1));
    ASSERT_TRUE(Drive([&] {
        // Notes the first pass after which the request is complete, to be compared with the pass
        // in which the handler saw the frame.
        if (request.IsCompleted() && completedAtUpdate < 0) completedAtUpdate = _updates;
        return request.IsCompleted();
    }));
    ASSERT_EQ(frames.size(), 1u);
    // The first request has id 2, so the echo server answers with command 2, param 2 and an XyzRsp
    // whose id is 2. The handler gets that frame whole, head included.
    EXPECT_EQ(frames[0], Frame(2, 2, Rsp(2)));
    EXPECT_FALSE(completedWhenSeen[0]);
    // Equal numbers mean that the handler ran and the request completed within one and the same
    // Update.
    EXPECT_EQ(seenAtUpdate[0], completedAtUpdate);

    // A new handler replaces the old; null removes it.
    int second = 0;
    _module->RegisterMessageHandle([&](const Bytes&) { ++second; });
    auto next = _module->Request<pb_abc::XyzRsp>(Req(2));
    ASSERT_TRUE(Drive([&] { return next.IsCompleted(); }));
    // The first handler's count stands still while the second one's goes up, so a registration
    // replaces and does not add.
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(second, 1);
    _module->RegisterMessageHandle(nullptr);
    auto last = _module->Request<pb_abc::XyzRsp>(Req(3));
    ASSERT_TRUE(Drive([&] { return last.IsCompleted(); }));
    EXPECT_EQ(second, 1);
}

// Each way the server can misbehave while a request waits ends in a fixed response or the
// error reply, with the Part's events, and never hangs.
TEST_F(ServerModuleTest, MisbehavingServerEndsEveryRequest) {
    using Act = std::function<void(NetTest::Session&, std::uint32_t param)>;
    // One row holds what the server does with a waiting request and what the test must then see:
    // the error line, the lost event and whether a push or an error event is raised.
    struct Case {
        const char* name;
        Act act;
        const char* errorLine;  // the module's line, or null for none
        int lost;               // -1: no lost event; else its isForceClose
        bool push = false;
        bool errorEvent = false;
    };
    // One byte more than 524288. The list captures it by reference, so it is declared first and
    // outlives the lambdas.
    const std::string big(524288 + 1, 'x');
    // The rows fall into three groups. A close or a frame that breaks the connection ends the
    // request with RPCErrorShutdown and one lost event. Silence, or a frame that cannot answer
    // this request, leaves the connection up until RPCErrorTimeout. A reply or an error reply ends
    // it directly, even when the frame arrives in fragments.
    const std::vector<Case> cases = {
        {"close 1000", [](auto& s, auto) { s.Close(1000); }, "RPCErrorShutdown", 0},
        {"close 1001", [](auto& s, auto) { s.Close(1001); }, "RPCErrorShutdown", 1},
        {"close 1011", [](auto& s, auto) { s.Close(1011); }, "RPCErrorShutdown", 1},
        {"close 4000", [](auto& s, auto) { s.Close(4000); }, "RPCErrorShutdown", 0},
        {"stall", [](auto&, auto) {}, "RPCErrorTimeout", -1},
        {"half a head",
         [](auto& s, auto p) {
             // Only 6 of the 13 head bytes are sent, so the head cannot be read. The connection is
             // dropped, and the lost event reports isForceClose false.
             Bytes f = Frame(2, p, "");
             f.resize(6);
             s.SendBinary(f);
         },
         "RPCErrorShutdown", 0},
        {"oversized", [&](auto& s, auto p) { s.SendBinary(Frame(5, p, big)); }, "RPCErrorShutdown", 0},
        {"reserved opcode", [](auto& s, auto) { s.SendRaw(Bytes{0x83, 0x00}); }, "RPCErrorShutdown", 0},
        {"undefined command", [](auto& s, auto p) { s.SendBinary(Frame(77, p, Rsp(1))); }, "RPCErrorTimeout", -1},
        {"wrong reply type", [](auto& s, auto p) { s.SendBinary(Frame(5, p, "")); }, "RPCErrorTimeout", -1},
        {"unknown id", [](auto& s, auto p) { s.SendBinary(Frame(2, p + 100, Rsp(1))); }, "RPCErrorTimeout", -1},
        {"push only", [](auto& s, auto) { s.SendBinary(Frame(2, 0, Rsp(1))); }, "RPCErrorTimeout", -1, true},
        {"error reply",
         [](auto& s, auto p) {
             // The request's id in param makes this an error reply. It sets the error flag and
             // raises the error event, but the module writes no error line for it.
             pb_common::ErrorMsg e;
             e.set_code(7);
             s.SendBinary(Frame(1050, p, e.SerializeAsString()));
         },
         nullptr, -1, false, true},
        {"reply in fragments", [](auto& s, auto p) { s.SendFragmented(Frame(2, p, Rsp(1)), 3); }, nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The events and the log lines are emptied for each row, because the checks below count
        // what this row alone has caused.
        _seen = {};
        ClearLines();
        GameServer server;
        server.SetScript([&c](NetTest::Session& s, const NetTest::Received& r) { c.act(s, HeadOf(r.data).param); });
        ASSERT_TRUE(Connect(server));
        auto request = _module->Request<pb_abc::XyzRsp>(Req(1));
        ASSERT_TRUE(server.WaitForMessages(1));
        // What the server does arrives within a short while; silence then runs into the expiry.
        Drive([&] { return request.IsCompleted(); }, std::chrono::milliseconds(300));
        // Rows that end by a reply or a lost connection are normally done by now. For the rest the
        // clock jumps to DefaultTimeOut + 1 ms, so no test waits out the real time-out.
        if (!request.IsCompleted()) {
            _now += std::chrono::milliseconds(ServerModule::DefaultTimeOut + 1);
            Drive([&] { return request.IsCompleted(); }, std::chrono::milliseconds(1000));
        }
        ASSERT_TRUE(request.IsCompleted());
        // The error reply has no line but still counts as an error, so either column is enough.
        const bool expectError = c.errorLine || c.errorEvent;
        EXPECT_EQ(request.Result().second, expectError);
        // The reply and the error flag exclude each other: a reply is there exactly when no error
        // is expected.
        EXPECT_EQ(request.Result().first != nullptr, !expectError);
        if (c.errorLine) EXPECT_TRUE(Logged(std::string("Server RPC XyzReq error ") + c.errorLine));
        else EXPECT_FALSE(Logged("Server RPC XyzReq error"));
        // A lost event must come once, with the right close kind, and leave the module
        // disconnected. With -1 there must be none at all.
        if (c.lost < 0) {
            EXPECT_TRUE(_seen.lost.empty());
        } else {
            ASSERT_EQ(_seen.lost.size(), 1u);
            EXPECT_EQ(_seen.lost[0], c.lost == 1);
            EXPECT_FALSE(_module->IsNetworkNormal());
        }
        EXPECT_EQ(_seen.pushes.size(), c.push ? 1u : 0u);
        EXPECT_EQ(_seen.errors, c.errorEvent ? std::vector<std::uint32_t>{1050} : std::vector<std::uint32_t>{});
        // Rows that kept their connection close it here, since the next row's connect would be
        // refused otherwise.
        if (_module->IsNetworkNormal()) _module->Close();
        _now += std::chrono::seconds(1);
    }
}

// Seeded junk reply frames through the module: every request ends, nothing crashes.
TEST_F(ServerModuleTest, SeededJunkRepliesAlwaysEnd) {
    // The fixed seed makes the eight rounds the same in every run. Each round's script gets its
    // own seed by value and starts a new generator from it.
    std::mt19937 rng(105);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        GameServer server;
        const std::uint32_t seed = rng();
        server.SetScript([seed](NetTest::Session& s, const NetTest::Received& r) {
            std::mt19937 g(seed);
            // About half of the frames carry the waiting id and the others a random one, with
            // commands from 0 to 7.
            Bytes f = Frame(g() % 8, g() % 2 ? HeadOf(r.data).param : g(), Rsp(static_cast<int>(g())));
            // At least 13 bytes are present, so the modulo is never by zero. After four bytes are
            // overwritten, about one frame in three is cut to a shorter length, possibly to
            // nothing.
            for (int k = 0; k < 4; ++k) f[g() % f.size()] = static_cast<std::uint8_t>(g());
            if (g() % 3 == 0) f.resize(g() % f.size());
            s.SendBinary(f);
        });
        ASSERT_TRUE(Connect(server));
        auto request = _module->Request<pb_abc::XyzRsp>(Req(round));
        ASSERT_TRUE(server.WaitForMessages(1));
        Drive([&] { return request.IsCompleted(); }, std::chrono::milliseconds(100));
        // The clock moves on whether or not the junk has ended the request. One that ignored the
        // frame expires in the next passes, and one that is already complete stays as it is.
        _now += std::chrono::milliseconds(ServerModule::DefaultTimeOut + 1);
        ASSERT_TRUE(Drive([&] { return request.IsCompleted(); }, std::chrono::milliseconds(1000)));
        if (_module->IsNetworkNormal()) _module->Close();
    }
}

} // namespace
