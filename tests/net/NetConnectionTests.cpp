// The connection: connect with a time-out, frames in and out, shutdown on every failure.

#include <random>

#include "GameServer.h"
#include "NetTestSupport.h"
#include "engine/Time.h"
#include "net/Network.h"
#include "net/Proto.h"
#include "pb_abc.pb.h"
#include "pb_common.pb.h"

using namespace ModuleRuntime;
using namespace ModuleRuntime::Net;
using ::WebSocket::WebSocketCloseCode;
using NetTest::GameServer;

namespace {

// These tests run the connection against a real WebSocket server inside the process, covering
// connecting, sending, receiving and the ways a connection ends. Frames carry a 13-byte head
// followed by the body. Incoming data reaches a test in two steps, Receiving to process what has
// arrived and ReceiveMessage to take one decoded message, and both the connect task and these
// steps are driven by pumping the player loop. A failure shuts the connection down, after which a
// new Network is made instead of reusing the old one.
Bytes Frame(std::uint32_t command, std::uint32_t param, const std::string& body) {
    // The head is one flag byte and three four-byte numbers, 13 bytes in all, so an empty body
    // gives a frame of exactly 13.
    Bytes out(13 + body.size());
    NetworkMessageHead(0, command, param, static_cast<std::uint32_t>(body.size())).Encode(out.data());
    std::copy(body.begin(), body.end(), out.begin() + 13);
    return out;
}

// Builds a command table for each test and keeps a reference to each Network made. A Network
// therefore outlives the servers declared in a test body and is released in TearDown, before the
// base fixture is torn down.
class ConnectionTest : public NetTest::NetTestBase {
protected:
    void SetUp() override {
        NetTestBase::SetUp();
        Utility::Proto::Type2CommandDict names;
        Utility::Proto::Cls2CommandDict classes;
        // The generator fills three dictionaries, but the connection needs just the one from
        // command to type; the other two are dropped.
        Utility::Proto::GenerateProtoMappingDict(names, _table, classes);
    }
    void TearDown() override {
        _networks.clear();
        // Restored here too, so a test that stops early with time frozen does not affect the next
        // one.
        Engine::Time::SetTimeScale(1);
        NetTestBase::TearDown();
    }

    std::shared_ptr<Network> Make() {
        _networks.push_back(std::make_shared<Network>(_table));
        return _networks.back();
    }

    // The connect's result; nullopt when it did not finish in time.
    std::optional<bool> Connect(Network& n, const std::string& url, int timeoutMilli = 1000,
                                std::optional<Network::Headers> headers = std::nullopt) {
        auto task = n.ConnectAsync(url, std::move(headers), timeoutMilli);
        // Pumping lets the connect make progress. A missing value means it never finished, which
        // tests can tell apart from false, a connect that finished and failed.
        if (!PumpUntil([&] { return task.IsCompleted(); })) return std::nullopt;
        return task.Result();
    }

    // Repeats Receiving and ReceiveMessage until a message comes out. It returns null when the
    // pump gives up, so callers check the result before using it.
    std::shared_ptr<ProtobufMessage> NextMessage(Network& n) {
        std::shared_ptr<ProtobufMessage> m;
        PumpUntil([&] {
            n.Receiving();
            m = n.ReceiveMessage();
            return m != nullptr;
        });
        return m;
    }

    Network::Command2TypeDict _table;
    std::vector<std::shared_ptr<Network>> _networks;
};

TEST_F(ConnectionTest, RequestAndReplyRoundTrip) {
    GameServer server;
    // Replies with the same param, command 2 and a chosen body; then pushes with param 0.
    server.SetScript([](NetTest::Session& s, const NetTest::Received& r) {
        NetworkMessageHead head;
        // The script reads the param from the request head and returns it both in the reply head
        // and as the reply id, so the reply can be matched to its request.
        head.Decode(r.data.data());
        pb_abc::XyzRsp rsp;
        rsp.set_id(static_cast<int>(head.param));
        rsp.set_text("回复");
        s.SendBinary(Frame(2, head.param, rsp.SerializeAsString()));
        pb_common::ErrorMsg push;
        push.set_code(7);
        s.SendBinary(Frame(1050, 0, push.SerializeAsString()));
    });
    auto n = Make();
    ASSERT_EQ(Connect(*n, server.Url(), 1000, Network::Headers{{"X-Session", "s1"}}), true);
    EXPECT_TRUE(n->isRunning());
    EXPECT_TRUE(Logged("connected to server " + server.Url()));
    ASSERT_TRUE(server.WaitForUpgrades(1));
    EXPECT_EQ(server.UpgradeHeaders()[0]["X-Session"], "s1");

    pb_abc::XyzReq req;
    req.set_id(5);
    req.set_name("abc");
    // The arguments are command 1 and param 33, which the server-side checks below find again in
    // the head.
    n->SendMessage(1, 33, req);
    ASSERT_TRUE(server.WaitForMessages(1));
    auto sent = server.Messages()[0];
    EXPECT_FALSE(sent.text);
    // One message on the wire is exactly head plus encoding, with no padding or extra length
    // prefix.
    ASSERT_EQ(sent.data.size(), 13 + req.ByteSizeLong());
    NetworkMessageHead head;
    head.Decode(sent.data.data());
    EXPECT_EQ(head.flag, 0);
    EXPECT_EQ(head.command, 1u);
    EXPECT_EQ(head.param, 33u);
    EXPECT_EQ(head.bodyLength, req.ByteSizeLong());

    auto reply = NextMessage(*n);
    ASSERT_NE(reply, nullptr);
    ASSERT_NE(reply->Raw, nullptr);
    EXPECT_EQ(reply->Raw->command, 2u);
    EXPECT_EQ(reply->Raw->param, 33u);
    auto* rsp = dynamic_cast<pb_abc::XyzRsp*>(reply->PB.get());
    ASSERT_NE(rsp, nullptr);
    EXPECT_EQ(rsp->text(), "回复");
    auto push = NextMessage(*n);
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(dynamic_cast<pb_common::ErrorMsg&>(*push->PB).code(), 7);
    // Both frames have been taken, so the queue is empty; null is the normal answer then, not an
    // error.
    EXPECT_EQ(n->ReceiveMessage(), nullptr);
    EXPECT_FALSE(Logged("s1"));  // request headers stay out of the log

    auto again = n->ConnectAsync(server.Url(), std::nullopt, 1000);
    // The second connect is refused at once, without pumping, and through the task rather than by
    // throwing from the call.
    ASSERT_TRUE(again.IsFaulted());
    try {
        // Rethrowing is how the stored exception's type and message are checked; another type
        // would pass the catch and fail the test.
        std::rethrow_exception(again.Exception());
    } catch (const System::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Network Connect isRunning");
    }
}

TEST_F(ConnectionTest, ReceivedMessagesAreDecodedOrDropped) {
    GameServer server;
    auto n = Make();
    ASSERT_EQ(Connect(*n, server.Url()), true);
    ASSERT_TRUE(server.WaitForSessions(1));
    auto s = server.LastSession();

    // A bare head: the message is still made and queued, with an empty body.
    s->SendBinary(Frame(1, 9, ""));
    auto empty = NextMessage(*n);
    ASSERT_NE(empty, nullptr);
    // The data is present but has zero bytes. NetworkBuffer differs here: it leaves the data of an
    // empty body unset.
    EXPECT_TRUE(empty->Raw->data && empty->Raw->data->empty());
    EXPECT_NE(dynamic_cast<pb_abc::XyzReq*>(empty->PB.get()), nullptr);

    // A head that announces another length: every byte after the head is the body.
    pb_abc::XyzReq req;
    req.set_id(77);
    Bytes odd = Frame(1, 10, req.SerializeAsString());
    // Offset 9 is the body length field, so the head now claims 999 bytes although the WebSocket
    // message has far fewer.
    NetworkMessageHead::setUint(odd.data(), 999, 9);
    s->SendBinary(odd);
    auto m = NextMessage(*n);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<pb_abc::XyzReq&>(*m->PB).id(), 77);

    // Unknown and left-out commands are dropped; the connection stays up.
    s->SendBinary(Frame(12345, 1, "x"));
    s->SendBinary(Frame(3, 1, ""));
    // Messages keep their order, so receiving param 11 next proves that the two before it were
    // dropped and not merely delayed.
    s->SendBinary(Frame(1, 11, ""));
    auto after = NextMessage(*n);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->Raw->param, 11u);
    EXPECT_TRUE(Logged("NetWork Receiving command not defined cmd 12345"));
    EXPECT_TRUE(n->isRunning());
}

TEST_F(ConnectionTest, BadMessagesShutTheConnectionDown) {
    struct Case {
        const char* name;
        Bytes message;
    };
    // Five bytes cannot hold the 13-byte head. The other case has a valid head for command 1, but
    // its three body bytes form a protobuf tag that never ends.
    for (const auto& c : {Case{"short", Bytes{1, 2, 3, 4, 5}}, Case{"unparsable", Frame(1, 1, "\xFF\xFF\xFF")}}) {
        SCOPED_TRACE(c.name);
        ClearLines();
        GameServer server;
        auto n = Make();
        ASSERT_EQ(Connect(*n, server.Url()), true);
        ASSERT_TRUE(server.WaitForSessions(1));
        server.LastSession()->SendBinary(c.message);
        // The failure surfaces while Receiving works through the data, so the pump has to call it
        // until the connection is down.
        ASSERT_TRUE(PumpUntil([&] {
            n->Receiving();
            return !n->isRunning();
        }));
        EXPECT_TRUE(Logged("Network Receiving Exception "));
        // The logged size covers the whole message, head included: 5 for the first case and 13 + 3
        // = 16 for the second. The bytes themselves are not printed.
        EXPECT_TRUE(Logged("receive data : System.Byte[" + std::to_string(c.message.size()) + "]"));
        EXPECT_EQ(n->ReceiveMessage(), nullptr);
        EXPECT_EQ(n->Socket(), nullptr);
        // Shutting down also ends the session on the server side, not just the local state.
        EXPECT_TRUE(server.WaitForSessionEnds(1));
    }
}

TEST_F(ConnectionTest, ServerCloseIsRecordedAndEndsTheConnection) {
    GameServer server;
    auto n = Make();
    ASSERT_EQ(Connect(*n, server.Url()), true);
    ASSERT_TRUE(server.WaitForSessions(1));
    server.LastSession()->Close(1011);
    // Receiving is not called here; the close alone must end the connection.
    ASSERT_TRUE(PumpUntil([&] { return !n->isRunning(); }));
    // Code 1011 from the server is kept as the socket error and can still be read after the
    // shutdown.
    EXPECT_EQ(n->getSocketError(), WebSocketCloseCode::ServerError);
    EXPECT_TRUE(Logged("Network Connect Closed ServerError"));
    // Sending afterwards shuts down again, quietly: no socket.
    n->SendMessage(1, 1, Bytes{});
    EXPECT_FALSE(n->isRunning());
}

TEST_F(ConnectionTest, ConnectFailuresReturnFalse) {
    {
        auto n = Make();
        // The test counts on nothing listening on port 1, so the connect fails before any upgrade
        // takes place.
        EXPECT_EQ(Connect(*n, "ws://127.0.0.1:1"), false);
        EXPECT_FALSE(n->isRunning());
        EXPECT_TRUE(Logged("Network ConnectAsync Exception Unable to connect to the remote server"));
    }
    GameServer server;
    server.SetUpgradeMode(NetTest::UpgradeMode::Refuse403);
    auto n = Make();
    // Here the server is reachable but refuses the upgrade, so the failure comes through the close
    // path and is recorded as Abnormal.
    EXPECT_EQ(Connect(*n, server.Url()), false);
    EXPECT_TRUE(Logged("Network Connect Closed Abnormal"));
    EXPECT_EQ(n->getSocketError(), WebSocketCloseCode::Abnormal);
}

TEST_F(ConnectionTest, UpgradeTimeOutCountsUnscaledTimeAndALateHandshakeDoesNotRevive) {
    GameServer server;
    server.SetUpgradeMode(NetTest::UpgradeMode::NeverAnswer);
    // With the scale at 0, scaled time stands still; the 100 ms limit can pass only if it is
    // measured in unscaled time.
    Engine::Time::SetTimeScale(0);
    auto n = Make();
    EXPECT_EQ(Connect(*n, server.Url(), 100), false);
    EXPECT_TRUE(Logged("socket connect timeout, endPoint=" + server.Url()));
    EXPECT_FALSE(n->isRunning());
    Engine::Time::SetTimeScale(1);

    GameServer late;
    // The server answers 300 ms after the request, about 200 ms after the client has given up.
    late.SetUpgradeDelay(std::chrono::milliseconds(300));
    auto m = Make();
    ClearLines();
    EXPECT_EQ(Connect(*m, late.Url(), 100), false);
    ASSERT_TRUE(late.WaitForUpgrades(1));
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    // Keeps the loop running for 600 ms so that the late handshake really arrives and gets its
    // chance to be handled. The 2000 ms is just the upper limit for the pump.
    PumpUntil([&] { return std::chrono::steady_clock::now() > until; }, std::chrono::milliseconds(2000));
    EXPECT_FALSE(m->isRunning());
    EXPECT_FALSE(Logged("connected to server"));
    m->Receiving();
    EXPECT_EQ(m->ReceiveMessage(), nullptr);
}

TEST_F(ConnectionTest, SeededRandomMessagesIntoOnReceive) {
    GameServer server;
    // The server stays silent, since the test hands its messages straight to OnReceive.
    server.SetScript([](NetTest::Session&, const NetTest::Received&) {});
    std::mt19937 rng(7);
    // Mixes commands that are in the table with ones that are not, such as 3 and 99999.
    const std::uint32_t commands[] = {1, 2, 5, 1050, 3, 4, 0, 99999};
    std::shared_ptr<Network> n;
    for (int i = 0; i < 400; ++i) {
        // A damaged message may shut the connection down; a fresh one is made so that later rounds
        // still reach a running connection.
        if (!n || !n->isRunning()) {
            n = Make();
            ASSERT_EQ(Connect(*n, server.Url()), true);
        }
        Bytes message;
        if (rng() % 5 == 0) {
            // Lengths from 0 to 19 fall on both sides of the 13-byte head; resize fills them with
            // zeros.
            message.resize(rng() % 20);
        } else {
            pb_abc::XyzReq req;
            req.set_id(static_cast<int>(rng()));
            req.set_name(std::string(rng() % 40, 'n'));
            message = Frame(commands[rng() % std::size(commands)], static_cast<std::uint32_t>(rng()), req.SerializeAsString());
        }
        // Overwrites up to three bytes anywhere in the message, head or body. The empty check
        // keeps the modulo from dividing by zero.
        for (int k = static_cast<int>(rng() % 4); k > 0 && !message.empty(); --k)
            message[rng() % message.size()] = static_cast<std::uint8_t>(rng());
        n->OnReceive(message);
        // Empties the queue after each message, so decoded messages do not pile up over the
        // rounds.
        while (n->ReceiveMessage()) {
        }
    }
    SUCCEED();
}

} // namespace
