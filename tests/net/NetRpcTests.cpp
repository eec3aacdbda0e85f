// The request layer against the loopback game server: ids, matching, the fixed responses,
// the events and a server that misbehaves.

#include <random>

#include "GameServer.h"
#include "NetTestSupport.h"
#include "core/Event/IEventModule.h"
#include "core/Modules/ModuleManager.h"
#include "net/RPC.h"
#include "net/RPCEvents.h"
#include "pb_abc.pb.h"
#include "pb_common.pb.h"
#include "runtime/Delegate.h"

using namespace ModuleRuntime;
using namespace ModuleRuntime::Net;
using ModuleRuntime::Modules::ModuleManager;
using NetTest::GameServer;
using Clock = std::chrono::steady_clock;

namespace {

// Builds one message as it goes over the wire: a 13-byte head, then the encoded body. The head
// carries the command, the param and the body length, so an empty body still makes a frame of 13
// bytes. A param of 0 marks a push; any other value is the id of the request being answered.
Bytes Frame(std::uint32_t command, std::uint32_t param, const std::string& body) {
    Bytes out(13 + body.size());
    NetworkMessageHead(0, command, param, static_cast<std::uint32_t>(body.size())).Encode(out.data());
    std::copy(body.begin(), body.end(), out.begin() + 13);
    return out;
}
// Decode gets a bare pointer and no length, so the received data must hold at least a whole
// 13-byte head.
NetworkMessageHead HeadOf(const NetTest::Received& r) {
    NetworkMessageHead h;
    h.Decode(r.data.data());
    return h;
}
std::string Rsp(int id, const std::string& text = "ok") {
    pb_abc::XyzRsp rsp;
    rsp.set_id(id);
    rsp.set_text(text);
    return rsp.SerializeAsString();
}
// The code tells one error frame from another in a test, and the fixed text gives the log checks
// something to look for.
std::string Err(int code) {
    pb_common::ErrorMsg e;
    e.set_code(code);
    e.set_message("denied");
    return e.SerializeAsString();
}

// Records the layer's events in the order they arrive, so tests can check counts and sequence. The
// subscriptions hold this object's address, so it has to stay in place until they are removed.
struct Listener {
    std::vector<std::pair<std::uint32_t, std::shared_ptr<google::protobuf::Message>>> pushes, errors;
    std::vector<bool> lost;
    std::vector<std::pair<bool, std::uint32_t>> waits;
    void OnPush(const System::Object*, const std::shared_ptr<GameServerMessageEvent>& e) { pushes.emplace_back(e->messageType, e->message); }
    void OnError(const System::Object*, const std::shared_ptr<RPCErroMsgEventArgs>& e) { errors.emplace_back(e->messageType, e->message); }
    void OnLost(const System::Object*, const std::shared_ptr<GameServerLostConnectEvent>& e) { lost.push_back(e->isForceClose); }
    void OnWait(const System::Object*, const std::shared_ptr<RPCWaitEventArgs>& e) { waits.emplace_back(e->isSend, e->sequenceID); }
};

// Gives each case its own request layer on a clock that the test moves by hand, with a listener on
// the layer's four events. Sockets are tracked by weak pointer, so that TearDown can wait for
// every client to be gone.
class RpcTest : public NetTest::NetTestBase {
protected:
    // The table is emptied and given its assembly order before the first GetModule, so the event
    // module comes from a fresh table. The subscriptions are in place before the layer exists, so
    // none of its events can be missed.
    void SetUp() override {
        NetTestBase::SetUp();
        ModuleManager::ResetForTests();
        ModuleManager::SetAssemblyOrderForTests(std::vector<std::string>{
            "Config", "ProjectRuntime", "ModuleRuntime.UIFrame", "ModuleRuntime.Net", "ModuleRuntime.Atlas",
            "ModuleRuntime.RenderSorting", "ModuleRuntime.Assets", "ModuleRuntime.Bridge", "ModuleRuntime.Scene",
            "ModuleRuntime"});
        _events = ModuleManager::GetModule<Event::IEventModule>();
        ASSERT_TRUE(_events);
        _events->Subscribe<GameServerMessageEvent>(MR_DELEGATE(&_listener, Listener::OnPush));
        _events->Subscribe<RPCErroMsgEventArgs>(MR_DELEGATE(&_listener, Listener::OnError));
        _events->Subscribe<GameServerLostConnectEvent>(MR_DELEGATE(&_listener, Listener::OnLost));
        _events->Subscribe<RPCWaitEventArgs>(MR_DELEGATE(&_listener, Listener::OnWait));
        // The layer reads the time through this lambda. A request therefore expires only after a
        // test moves _now, however long PumpUntil waits in real time.
        _rpc = std::make_unique<RPC>([this] { return _now; });
    }
    void TearDown() override {
        // Every client of the case closes and joins its I/O thread here, before the next
        // case resets the player loop that the thread posts to.
        if (_rpc) _rpc->Shutdown("case end");
        _rpc.reset();
        // Dropping the layer does not have to end its clients at once, so frames go on until each
        // tracked socket has expired. The listener stays subscribed meanwhile.
        EXPECT_TRUE(PumpUntil([&] { return AllSocketsGone(); })) << "a client outlived its case";
        _events->Unsubscribe<GameServerMessageEvent>(MR_DELEGATE(&_listener, Listener::OnPush));
        _events->Unsubscribe<RPCErroMsgEventArgs>(MR_DELEGATE(&_listener, Listener::OnError));
        _events->Unsubscribe<GameServerLostConnectEvent>(MR_DELEGATE(&_listener, Listener::OnLost));
        _events->Unsubscribe<RPCWaitEventArgs>(MR_DELEGATE(&_listener, Listener::OnWait));
        _events.reset();
        ModuleManager::ResetForTests();
        ModuleManager::SetAssemblyOrderForTests(std::nullopt);
        NetTestBase::TearDown();
    }

    // Result is read only after the task has completed; if PumpUntil gives up first, the answer is
    // false.
    bool Connect(GameServer& server) {
        auto task = ConnectAsync(server, 2000);
        return PumpUntil([&] { return task.IsCompleted(); }) && task.Result();
    }
    // Starts a connect and keeps an eye on its client.
    System::Threading::Tasks::Task<bool> ConnectAsync(GameServer& server, int timeoutMilli) {
        auto task = _rpc->ConnectAsync(server.Url(), std::nullopt, timeoutMilli);
        // Taken right after the start, so a connect that later fails or is cut short is tracked
        // too. The list holds weak pointers, since a strong one would keep the client alive and
        // TearDown would wait in vain.
        if (const auto& network = _rpc->CurrentNetwork()) _sockets.push_back(network->Socket());
        return task;
    }
    // True as well when the case never connected and the list is empty.
    bool AllSocketsGone() const {
        for (const auto& socket : _sockets)
            if (!socket.expired()) return false;
        return true;
    }
    static std::shared_ptr<pb_abc::XyzReq> Req(int id) {
        auto r = std::make_shared<pb_abc::XyzReq>();
        r->set_id(id);
        return r;
    }
    // Frames with an Update each, until the call finishes.
    RPCResponsePtr Finish(System::Threading::Tasks::Task<RPCResponsePtr>& task) {
        // Returns null when the deadline passes first, so callers check the pointer before they
        // look at the response.
        if (!PumpUntil([&] {
                _rpc->Update();
                return task.IsCompleted();
            }))
            return nullptr;
        return task.Result();
    }

    // Starts one hour after the clock's epoch and stands still until a test adds to it.
    Clock::time_point _now = Clock::time_point(std::chrono::hours(1));
    std::shared_ptr<Event::IEventModule> _events;
    Listener _listener;
    std::unique_ptr<RPC> _rpc;
    std::vector<std::weak_ptr<::WebSocket::WebSocket>> _sockets;
};

// Echoes each request's param back with an XyzRsp.
void Echo(GameServer& server) {
    // The reply's id field repeats the request id from the head, which lets a test read from the
    // message which id the layer handed out. Ids above the int range survive the casts: 0xFFFFFFFF
    // travels as -1 and is cast back to 0xFFFFFFFF.
    server.SetScript([](NetTest::Session& s, const NetTest::Received& r) {
        auto h = HeadOf(r);
        s.SendBinary(Frame(2, h.param, Rsp(static_cast<int>(h.param))));
    });
}

// Two calls, a shutdown, a reconnect and a third call must give ids 2, 3 and 4: the counter
// belongs to the layer and not to the connection. A counter that restarted would give the third
// call id 2 again.
TEST_F(RpcTest, RepliesMatchTheirRequestsAndIdsGrowAcrossReconnects) {
    GameServer server;
    Echo(server);
    ASSERT_TRUE(Connect(server));
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 2; ++i) {
        auto t = _rpc->Call(Req(i));
        auto r = Finish(t);
        ASSERT_TRUE(r);
        ASSERT_FALSE(r->isError) << r->errorStr;
        ids.push_back(static_cast<std::uint32_t>(dynamic_cast<pb_abc::XyzRsp&>(*r->message).id()));
    }
    _rpc->Shutdown("test");
    EXPECT_FALSE(_rpc->isRunning());
    ASSERT_TRUE(Connect(server));
    auto t = _rpc->Call(Req(9), 30000, pb_abc::XyzRsp::descriptor());
    auto r = Finish(t);
    ASSERT_TRUE(r && !r->isError);
    ids.push_back(static_cast<std::uint32_t>(dynamic_cast<pb_abc::XyzRsp&>(*r->message).id()));
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_FALSE(_rpc->HasWaitRpcRequest());
    // The first call raises two wait events, one with isSend true when it goes out and one with
    // false when its reply is in. The later calls add more, so only the lower bound and the first
    // pair are checked.
    ASSERT_GE(_listener.waits.size(), 2u);
    EXPECT_EQ(_listener.waits[0], std::make_pair(true, 2u));
    EXPECT_EQ(_listener.waits[1], std::make_pair(false, 2u));

    // Near the top of the counter 0, which marks a push, is never handed out.
    _rpc->SetUniqueIdForTests(0xFFFFFFFEu);
    ids.clear();
    for (int i = 0; i < 2; ++i) {
        auto c = _rpc->Call(Req(i));
        auto rr = Finish(c);
        ASSERT_TRUE(rr && !rr->isError);
        ids.push_back(static_cast<std::uint32_t>(dynamic_cast<pb_abc::XyzRsp&>(*rr->message).id()));
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0xFFFFFFFFu, 1u}));
}

// One request draws four frames, and the param decides what becomes of each. Command 1050 with
// param 0 is raised as a push, while the same command with the request's id ends the call as an
// error. Ids that no call waits for, 999 and the one already answered, are logged and dropped.
TEST_F(RpcTest, ErrorRepliesPushesAndUnknownIds) {
    GameServer server;
    server.SetScript([](NetTest::Session& s, const NetTest::Received& r) {
        auto h = HeadOf(r);
        s.SendBinary(Frame(1050, 0, Err(1)));             // a push, though it is 1050
        s.SendBinary(Frame(2, 999, Rsp(0)));              // nobody waits for 999
        s.SendBinary(Frame(1050, h.param, Err(42)));      // the error reply
        s.SendBinary(Frame(2, h.param, Rsp(1)));          // too late: the record is gone
    });
    ASSERT_TRUE(Connect(server));
    auto t = _rpc->Call(Req(1));
    auto r = Finish(t);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->isError);
    ASSERT_TRUE(r->error);
    // Code 42 proves that the second 1050 frame ended the call; the push before it carried code 1.
    EXPECT_EQ(dynamic_cast<pb_common::ErrorMsg&>(*r->error).code(), 42);
    EXPECT_FALSE(_rpc->HasWaitRpcRequest());
    ASSERT_EQ(_listener.errors.size(), 1u);
    EXPECT_EQ(_listener.errors[0].first, 1050u);
    ASSERT_EQ(_listener.pushes.size(), 1u);
    EXPECT_EQ(_listener.pushes[0].first, 1050u);
    // The call finished on the third frame, so the fourth may still be on its way. Updates go on
    // until its line shows up; the line for 999 comes from an earlier frame and is there by then.
    EXPECT_TRUE(PumpUntil([&] {
        _rpc->Update();
        return Logged("RPC Update caller not exists id2 command 2");
    }));
    EXPECT_TRUE(Logged("RPC Update caller not exists id999 command 2"));
    // The reply's type is logged, never its text.
    EXPECT_TRUE(Logged(" 2 param msg: PbCommon.ErrorMsg"));
    EXPECT_FALSE(Logged("denied"));
}

// With a time-out of 0 the call is still alive while the clock stands still and expires once the
// clock is 1 ms past the start. The reply of another type must neither complete the call nor
// remove it, or there would be nothing left to expire.
TEST_F(RpcTest, TimeOutsFollowTheClockAndWrongTypesAreIgnored) {
    GameServer server;
    std::atomic<int> seen{0};
    server.SetScript([&](NetTest::Session& s, const NetTest::Received& r) {
        auto h = HeadOf(r);
        // An empty body is a valid protobuf message with all fields at their defaults, so this
        // frame decodes and is turned down for its type alone.
        if (++seen == 1) s.SendBinary(Frame(5, h.param, ""));  // EchoMsg: not the type asked for
    });
    ASSERT_TRUE(Connect(server));
    auto t = _rpc->Call(Req(1), 0, pb_abc::XyzRsp::descriptor());
    ASSERT_TRUE(server.WaitForMessages(1));
    // The clock stands still: the wrong-type reply is ignored and nothing expires.
    EXPECT_TRUE(PumpUntil([&] {
        _rpc->Update();
        return Logged("param msg: PbAbc.EchoMsg");
    }));
    EXPECT_FALSE(t.IsCompleted());
    _now += std::chrono::milliseconds(1);
    _rpc->Update();
    ASSERT_TRUE(t.IsCompleted());
    // Compares pointers: the call must end with the layer's own fixed response, not with a similar
    // one.
    EXPECT_EQ(t.Result(), _rpc->RPCErrorTimeout);
    EXPECT_EQ(t.Result()->errorStr, "RPCErrorTimeout");
    EXPECT_FALSE(_rpc->HasWaitRpcRequest());
}

TEST_F(RpcTest, LockHoldsDeliveryAndExpiryAndRepliesGoFirstAfter) {
    GameServer server;
    Echo(server);
    ASSERT_TRUE(Connect(server));
    auto t = _rpc->Call(Req(1), 0);
    ASSERT_TRUE(server.WaitForMessages(1));
    // No Update has run since the call, so the reply cannot have been delivered before the lock is
    // on. The clock then moves 5 s past a time-out of 0, which leaves the call both overdue and
    // answered.
    _rpc->rpcLock = true;
    _now += std::chrono::seconds(5);
    // Give the reply time to arrive while locked.
    auto until = Clock::now() + std::chrono::milliseconds(200);
    // Used only as a 200 ms window of frames. Each Update must report false while the lock is on.
    PumpUntil([&] {
        EXPECT_FALSE(_rpc->Update());
        return Clock::now() > until;
    });
    EXPECT_FALSE(t.IsCompleted());
    _rpc->rpcLock = false;
    // This one pass finds the reply and the expiry together. Replies are handled first, so the
    // call succeeds; the other order would end it with RPCErrorTimeout.
    _rpc->Update();
    ASSERT_TRUE(t.IsCompleted());
    EXPECT_FALSE(t.Result()->isError);
}

// The server closes with each code while a request waits.
TEST_F(RpcTest, ServerCloseFailsPendingCallsAndReportsTheCloseKind) {
    struct Case {
        int code;
        bool force;
    };
    // Codes 1000 and 4000 are reported with isForceClose false, 1001 and 1011 with true.
    for (Case c : {Case{1000, false}, Case{1001, true}, Case{1011, true}, Case{4000, false}}) {
        SCOPED_TRACE(c.code);
        _listener.lost.clear();
        GameServer server;
        server.SetScript([&](NetTest::Session& s, const NetTest::Received&) { s.Close(c.code); });
        ASSERT_TRUE(Connect(server));
        RPCResponsePtr again;
        // Named: a coroutine lambda's captures live in the lambda object, not its frame.
        auto body = [&]() -> System::Threading::Tasks::Task<> {
            // The close ends the waiting call with the fixed shutdown response, and the coroutine
            // goes on from there. Its second call must be refused at once and not be left waiting
            // on a closed connection.
            auto r = co_await _rpc->Call(Req(1));
            EXPECT_EQ(r, _rpc->RPCErrorShutdown);
            // A continuation calling again finds the layer stopped.
            again = co_await _rpc->Call(Req(2));
        };
        auto first = body();
        ASSERT_TRUE(PumpUntil([&] {
            _rpc->Update();
            return first.IsCompleted();
        }));
        EXPECT_EQ(again, _rpc->RPCErrorNotRunning);
        // One close raises one lost event, even though a call was pending and another was tried
        // afterwards.
        ASSERT_EQ(_listener.lost.size(), 1u);
        EXPECT_EQ(_listener.lost[0], c.force);
        EXPECT_FALSE(_rpc->isRunning());
    }
}

// While the layer is stopped, a call completes at once with a fixed response and needs no frames,
// Send returns false, and Clear and Shutdown only write a line.
TEST_F(RpcTest, StoppedLayerRefusesAndShutdownDuringConnectOnlyLogs) {
    auto t = _rpc->Call(Req(1));
    ASSERT_TRUE(t.IsCompleted());
    EXPECT_EQ(t.Result(), _rpc->RPCErrorNotRunning);
    EXPECT_TRUE(Logged("RPC Call not Running messageName pb_abc.XyzReq"));
    EXPECT_FALSE(_rpc->Send(*Req(1)));
    auto raw = std::make_shared<RawMessage>();
    raw->id = 1;
    EXPECT_FALSE(_rpc->Send(*raw));
    // The command number is looked up before the running state: this call gets the not-defined
    // response although the layer is stopped as well.
    auto undefined = _rpc->Call(std::make_shared<pb_abc::S2S_Foo>());  // no command number
    EXPECT_EQ(undefined.Result(), _rpc->RPCErrorMessageNotDefined);
    _rpc->Clear();
    EXPECT_TRUE(Logged("RPC Clear not running"));

    GameServer server;
    // Holds the handshake back for 100 ms, so the Shutdown below falls inside the connect. The
    // layer does not count as running yet, so the connect carries on and succeeds.
    server.SetUpgradeDelay(std::chrono::milliseconds(100));
    auto connect = ConnectAsync(server, 3000);
    _rpc->Shutdown("early");
    EXPECT_TRUE(Logged("RPC Shutdown not running"));
    ASSERT_TRUE(PumpUntil([&] { return connect.IsCompleted(); }));
    EXPECT_TRUE(connect.Result());
    EXPECT_TRUE(_rpc->isRunning());
}

TEST_F(RpcTest, RawMessagesAndClearAndStalls) {
    GameServer server;
    std::atomic<int> n{0};
    server.SetScript([&](NetTest::Session& s, const NetTest::Received& r) {
        auto h = HeadOf(r);
        if (++n == 1) s.SendBinary(Frame(2, h.param, Rsp(7)));  // later ones stall
    });
    ASSERT_TRUE(Connect(server));
    auto raw = std::make_shared<RawMessage>();
    raw->id = 1;
    raw->data = Bytes{0x08, 0x05};
    auto t = _rpc->Call(raw);
    auto r = Finish(t);
    ASSERT_TRUE(r && !r->isError);
    auto sent = server.Messages()[0];
    EXPECT_EQ(HeadOf(sent).command, 1u);
    // The body after the 13-byte head equals the given bytes: a raw message is framed with its own
    // id as the command and is not encoded again.
    EXPECT_EQ(Bytes(sent.data.begin() + 13, sent.data.end()), raw->data);

    auto stalled = _rpc->Call(Req(1));
    ASSERT_TRUE(server.WaitForMessages(2));
    // Clear completes the waiting call itself, so the result is there without another Update.
    _rpc->Clear();
    ASSERT_TRUE(stalled.IsCompleted());
    EXPECT_EQ(stalled.Result(), _rpc->RPCErrorClear);
    EXPECT_TRUE(Logged("RPC Clear End"));
}

// Broken reply frames: half frames, wrong commands, junk bodies. Nothing hangs or crashes;
// the request ends with a reply or a fixed response.
TEST_F(RpcTest, SeededJunkRepliesNeverHang) {
    // A fixed seed gives every run the same six round seeds, so a failing round can be run again.
    std::mt19937 rng(23);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        GameServer server;
        std::uint32_t seed = rng();
        server.SetScript([seed](NetTest::Session& s, const NetTest::Received& r) {
            std::mt19937 g(seed);
            auto h = HeadOf(r);
            // Commands run from 0 to 7, and about half of the frames carry the right id, so that
            // some of the junk reaches the waiting call. The text is 0 to 39 characters long.
            Bytes f = Frame(g() % 8, g() % 2 ? h.param : g(), Rsp(1, std::string(g() % 40, 'x')));
            // The frame has at least the 13 bytes of its head here, so the modulo never divides by
            // zero. The cut below leaves between 0 and size - 1 bytes.
            for (int k = 0; k < 3; ++k) f[g() % f.size()] = static_cast<std::uint8_t>(g());
            if (g() % 2) f.resize(g() % f.size());
            s.SendBinary(f);
        });
        ASSERT_TRUE(Connect(server));
        auto t = _rpc->Call(Req(1), 0);
        ASSERT_TRUE(server.WaitForMessages(1));
        auto until = Clock::now() + std::chrono::milliseconds(100);
        PumpUntil([&] {
            _rpc->Update();
            return t.IsCompleted() || Clock::now() > until;
        });
        // A call still waiting after the 100 ms window has a time-out of 0, so one second on the
        // clock and a single Update must end it.
        _now += std::chrono::seconds(1);
        _rpc->Update();
        ASSERT_TRUE(t.IsCompleted());
        // The layer is stopped between rounds because it refuses a connect while it is running.
        _rpc->Shutdown("round");
        _now += std::chrono::seconds(1);
    }
}

} // namespace
