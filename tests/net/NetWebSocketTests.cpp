// The WebSocket client against the loopback game server.

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "GameServer.h"
#include "NetTestSupport.h"
#include "net/WebSocket/WebSocket.h"
#include "runtime/Exception.h"

using namespace ::WebSocket;
using NetTest::GameServer;
using NetTest::UpgradeMode;

namespace {

using Client = ::WebSocket::WebSocket;

// Everything a client raised, and whether it came on the main thread.
struct Journal {
    int opens = 0;
    std::vector<Bytes> messages;
    std::vector<std::string> errors;
    std::vector<WebSocketCloseCode> closes;
    // Set when a handler runs on another thread and never cleared, so a single stray callback is
    // still visible at the end of the test.
    bool offMainThread = false;
    bool outsideDispatch = false;
    // Raised by Dispatch() around the client's queue call; a message that arrives while it is
    // false sets outsideDispatch.
    bool inDispatch = false;
};

// Binding with port 0 lets the system pick a free port, which getsockname() then reads back in
// network byte order. The socket never listens and is closed before returning, so a connect to
// that port is refused.
unsigned short ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// Holds a reference to each client made through Make() until TearDown, so a client outlives the
// local pointer in the test body.
class ClientTest : public NetTest::NetTestBase {
protected:
    void TearDown() override {
        // Clients go first, while the main-thread helper that the base class resets is still set
        // up. The CA file is set on the class rather than on one client, so without the next line
        // a test's choice would carry over into the next test.
        _clients.clear();
        Client::SetTrustedCaFile("");
        NetTestBase::TearDown();
    }

    std::shared_ptr<Client> Make(const std::string& url, Journal& j, Client::Headers headers = {}) {
        auto c = std::make_shared<Client>(url, std::move(headers));
        // Copied into each of the four handlers, but it captures the journal by reference, so they
        // all report to the same flag.
        auto main = [&j] {
            if (!System::Threading::Tasks::PlayerLoop::Current().IsMainThread()) j.offMainThread = true;
        };
        c->add_OnOpen(WebSocketOpenEventHandler([&j, main] {
            main();
            ++j.opens;
        }));
        c->add_OnMessage(WebSocketMessageEventHandler([&j, main](const Bytes& data) {
            main();
            if (!j.inDispatch) j.outsideDispatch = true;
            j.messages.push_back(data);
        }));
        c->add_OnError(WebSocketErrorEventHandler([&j, main](const std::string& e) {
            main();
            j.errors.push_back(e);
        }));
        c->add_OnClose(WebSocketCloseEventHandler([&j, main](WebSocketCloseCode code) {
            main();
            j.closes.push_back(code);
        }));
        _clients.push_back(c);
        return c;
    }

    // Connects and starts the receive loop; false when the connect did not succeed.
    bool Open(Client& c) {
        auto task = c.Connect();
        if (!PumpUntil([&] { return task.IsCompleted(); })) return false;
        // Completed also covers a faulted connect. Only a successful one goes on to Listen(), so a
        // test that gets true can expect messages and close events without further setup.
        if (!task.IsCompletedSuccessfully()) {
            (void)task.Exception();
            return false;
        }
        c.Listen();
        return true;
    }

    void Dispatch(Client& c, Journal& j) {
        j.inDispatch = true;
        c.DispatchMessageQueue();
        j.inDispatch = false;
    }

    // The count is the total since the journal was created, not the number of new messages.
    // Dispatching inside the condition drains the queue once before each frame.
    bool PumpMessages(Client& c, Journal& j, std::size_t count) {
        return PumpUntil([&] {
            Dispatch(c, j);
            return j.messages.size() >= count;
        });
    }

    std::vector<std::shared_ptr<Client>> _clients;
};

TEST_F(ClientTest, FragmentedMessageArrivesWholeOnceOnTheMainThreadInsideDispatch) {
    GameServer server;
    Bytes payload(20000);
    // The cast keeps the value modulo 256, so byte 37 is 259 - 256 = 3. The varying pattern
    // exposes lost or shifted bytes that a constant fill would hide.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    server.SetScript([&](NetTest::Session& s, const NetTest::Received&) { s.SendFragmented(payload, 4096); });
    Journal j;
    auto c = Make(server.Url(), j);
    ASSERT_TRUE(Open(*c));
    EXPECT_EQ(j.opens, 1);
    EXPECT_EQ(c->State(), WebSocketState::Open);
    // The script runs on a received message, so this one byte is what triggers the fragmented
    // reply: 20000 bytes at 4096 apiece make four full pieces and one of 3616.
    c->Send(Bytes{1});
    ASSERT_TRUE(PumpMessages(*c, j, 1));
    // Extra frames and one more dispatch give a duplicate delivery the chance to show up before
    // the count is checked.
    for (int i = 0; i < 5; ++i) Engine::Player::Step();
    Dispatch(*c, j);
    ASSERT_EQ(j.messages.size(), 1u);
    EXPECT_EQ(j.messages[0], payload);
    EXPECT_FALSE(j.offMainThread);
    EXPECT_FALSE(j.outsideDispatch);
}

TEST_F(ClientTest, TextFromTheServerArrivesAsItsBytesAndEmptySendsNothing) {
    GameServer server;
    Journal j;
    auto c = Make(server.Url(), j);
    ASSERT_TRUE(Open(*c));
    // Completes without a frame being run. The server's count below confirms that nothing went
    // out: its only message is the text one.
    EXPECT_TRUE(c->Send(Bytes{}).IsCompletedSuccessfully());
    c->SendText("你好");
    ASSERT_TRUE(PumpMessages(*c, j, 1));
    // The UTF-8 form of the two characters, three bytes each, handed over through the same binary
    // handler as other messages.
    EXPECT_EQ(j.messages[0], Bytes({0xE4, 0xBD, 0xA0, 0xE5, 0xA5, 0xBD}));
    auto got = server.Messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].text);
}

TEST_F(ClientTest, ServerCloseCodesAreReportedOnce) {
    struct Case {
        int code;
        WebSocketCloseCode expected;
    };
    // Covers a code from the private range, which has no enum value of its own and becomes
    // Undefined, next to three codes that map to named values.
    for (auto [code, expected] : {Case{4000, WebSocketCloseCode::Undefined}, Case{1001, WebSocketCloseCode::Away},
                                  Case{1011, WebSocketCloseCode::ServerError}, Case{1000, WebSocketCloseCode::Normal}}) {
        SCOPED_TRACE(code);
        GameServer server;
        Journal j;
        auto c = Make(server.Url(), j);
        ASSERT_TRUE(Open(*c));
        // The client can finish its connect before the server has recorded the session, so
        // LastSession() is used only after this wait.
        ASSERT_TRUE(server.WaitForSessions(1));
        server.LastSession()->Close(code);
        // No dispatch here: OnClose is raised by running frames alone, unlike OnMessage, which
        // needs DispatchMessageQueue().
        ASSERT_TRUE(PumpUntil([&] { return !j.closes.empty(); }));
        for (int i = 0; i < 5; ++i) Engine::Player::Step();
        ASSERT_EQ(j.closes.size(), 1u);
        EXPECT_EQ(j.closes[0], expected);
        EXPECT_EQ(c->State(), WebSocketState::Closed);
        EXPECT_FALSE(j.offMainThread);
    }
}

TEST_F(ClientTest, ConnectFailuresReportErrorThenCloseCode) {
    {
        Journal j;
        auto c = Make("ws://127.0.0.1:" + std::to_string(ClosedPort()), j);
        EXPECT_FALSE(Open(*c));
        EXPECT_EQ(j.errors, std::vector<std::string>{"Unable to connect to the remote server"});
        EXPECT_EQ(j.closes, std::vector<WebSocketCloseCode>{WebSocketCloseCode::ConnectServerError});
    }
    GameServer server;
    // Here the server is reachable but turns down the upgrade, so the close code is Abnormal,
    // where the refused port above gave ConnectServerError.
    server.SetUpgradeMode(UpgradeMode::Refuse403);
    Journal j;
    auto c = Make(server.Url(), j);
    // Connect() is called directly because Open() discards the exception, and this test compares
    // its message with the text given to OnError.
    auto task = c->Connect();
    ASSERT_TRUE(PumpUntil([&] { return task.IsCompleted(); }));
    ASSERT_TRUE(task.IsFaulted());
    try {
        std::rethrow_exception(task.Exception());
    } catch (const System::Exception& e) {
        ASSERT_EQ(j.errors.size(), 1u);
        EXPECT_EQ(e.Message(), j.errors[0]);
    }
    EXPECT_EQ(j.closes, std::vector<WebSocketCloseCode>{WebSocketCloseCode::Abnormal});
    EXPECT_EQ(j.opens, 0);
    EXPECT_FALSE(j.offMainThread);
}

TEST_F(ClientTest, HeadersReachTheUpgrade) {
    GameServer server;
    Journal j;
    auto c = Make(server.Url() + "/game?zone=3", j, {{"X-Token", "abc"}, {"X-Zone", "3"}});
    ASSERT_TRUE(Open(*c));
    ASSERT_TRUE(server.WaitForUpgrades(1));
    auto h = server.UpgradeHeaders()[0];
    EXPECT_EQ(h["X-Token"], "abc");
    EXPECT_EQ(h["X-Zone"], "3");
    EXPECT_EQ(h["Host"], "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_FALSE(Logged("abc"));  // headers are never logged
}

TEST_F(ClientTest, SendsQueuedBehindOneInFlightKeepCallOrder) {
    NetTest::ServerOptions options;
    // A small receive buffer, together with the paused reading below, keeps the large write from
    // being absorbed by the socket buffers.
    options.receiveBufferBytes = 4096;
    GameServer server(options);
    server.SetScript([](NetTest::Session&, const NetTest::Received&) {});
    Journal j;
    auto c = Make(server.Url(), j);
    ASSERT_TRUE(Open(*c));
    ASSERT_TRUE(server.WaitForSessions(1));
    server.PauseReading();
    // Large enough that its write cannot finish while the server does not read.
    Bytes big(16u << 20, 0x5A);
    // Sent from its own thread, so the main thread stays free to queue more messages and to resume
    // the server even if this call blocks until the write ends.
    std::thread first([&] { c->Send(big); });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!c->IsSending() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    ASSERT_TRUE(c->IsSending());
    // With a write in flight, Send() only queues and returns a completed task, so completion here
    // does not mean that the bytes have left.
    EXPECT_TRUE(c->Send(Bytes{1}).IsCompletedSuccessfully());
    c->SendText("two");
    c->Send(Bytes{3});
    server.ResumeReading();
    first.join();
    ASSERT_TRUE(server.WaitForMessages(4, std::chrono::milliseconds(20000)));
    auto got = server.Messages();
    ASSERT_EQ(got.size(), 4u);
    // The four messages must come out as the large one, 1, "two", 3. Text and binary share one
    // order, so "two" may not overtake the byte queued before it.
    EXPECT_EQ(got[0].data.size(), big.size());
    EXPECT_EQ(got[1].data, Bytes{1});
    EXPECT_TRUE(got[2].text);
    EXPECT_EQ(std::string(got[2].data.begin(), got[2].data.end()), "two");
    EXPECT_EQ(got[3].data, Bytes{3});
    EXPECT_FALSE(c->IsSending());
    // Checks that the drained queue leaves the client able to start a fresh write.
    c->Send(Bytes{4});
    EXPECT_TRUE(server.WaitForMessages(5));
}

TEST_F(ClientTest, FailedSendReachesOnErrorAndLeavesTheClientUsable) {
    Journal j;
    auto c = Make("ws://127.0.0.1:1", j);
    // Connect() was never called, so the send fails at once. No frame is run before the checks,
    // which means OnError is raised within the call itself.
    auto sent = c->Send(Bytes{1, 2});
    ASSERT_TRUE(sent.IsFaulted());
    (void)sent.Exception();
    EXPECT_EQ(j.errors, std::vector<std::string>{"WebSocket is not connected."});
    // If the flag stayed set after a failure, the next send would be queued behind a write that
    // never ends instead of failing with its own error.
    EXPECT_FALSE(c->IsSending());
    auto again = c->Send(Bytes{3});
    EXPECT_TRUE(again.IsFaulted());
    (void)again.Exception();
    EXPECT_EQ(j.errors.size(), 2u);
}

TEST_F(ClientTest, OversizedOrBadFramesEndTheConnection) {
    {
        GameServer server;
        Journal j;
        auto c = Make(server.Url(), j);
        ASSERT_TRUE(Open(*c));
        ASSERT_TRUE(server.WaitForSessions(1));
        // The limit is inclusive: exactly MaxMessageSize bytes are delivered, and one byte more
        // ends the connection with TooBig.
        server.LastSession()->SendBinary(Bytes(Client::MaxMessageSize, 1));
        server.LastSession()->SendBinary(Bytes(Client::MaxMessageSize + 1, 2));
        // Dispatches while waiting, so that the allowed message reaches the journal as well as the
        // close.
        ASSERT_TRUE(PumpUntil([&] {
            Dispatch(*c, j);
            return !j.closes.empty();
        }));
        ASSERT_EQ(j.messages.size(), 1u);  // the largest allowed one
        EXPECT_EQ(j.closes, std::vector<WebSocketCloseCode>{WebSocketCloseCode::TooBig});
        EXPECT_TRUE(server.WaitForSessionEnds(1));
    }
    GameServer server;
    Journal j;
    auto c = Make(server.Url(), j);
    ASSERT_TRUE(Open(*c));
    ASSERT_TRUE(server.WaitForSessions(1));
    // The first byte is the final-fragment bit 0x80 plus opcode 15, the second an unmasked length
    // of 5. The frame is well formed apart from its opcode, so the opcode alone causes the close.
    server.LastSession()->SendRaw(Bytes{0x8F, 0x05, 'x', 'x', 'x', 'x', 'x'});  // reserved opcode
    ASSERT_TRUE(PumpUntil([&] { return !j.closes.empty(); }));
    EXPECT_EQ(j.closes, std::vector<WebSocketCloseCode>{WebSocketCloseCode::Abnormal});
    EXPECT_EQ(c->State(), WebSocketState::Closed);
}

TEST_F(ClientTest, CloseIsNormalAndOnlyWhileOpen) {
    GameServer server;
    Journal j;
    auto c = Make(server.Url(), j);
    EXPECT_TRUE(c->Close().IsCompletedSuccessfully());  // not open: nothing
    ASSERT_TRUE(Open(*c));
    auto closing = c->Close();
    // Waits for both the task and the event, so the test does not depend on which of them comes
    // first.
    ASSERT_TRUE(PumpUntil([&] { return closing.IsCompleted() && !j.closes.empty(); }));
    EXPECT_EQ(j.closes, std::vector<WebSocketCloseCode>{WebSocketCloseCode::Normal});
    EXPECT_EQ(c->State(), WebSocketState::Closed);
}

TEST_F(ClientTest, UrlsAreCheckedAtConstruction) {
    // A try block instead of EXPECT_THROW, because the message is checked too; ADD_FAILURE() is
    // reached only when nothing was thrown.
    try {
        Client c("http://h/");
        ADD_FAILURE();
    } catch (const System::ArgumentException& e) {
        EXPECT_EQ(e.Message(), "Unsupported protocol: http");
    }
    EXPECT_THROW(Client("no scheme"), System::FormatException);
    // The scheme is lower-cased, and the missing port is filled in from it, 443 for wss. The
    // brackets of the IPv6 address below delimit the host and are not part of it.
    Client c("WSS://example.com/path?q=1");
    EXPECT_EQ(c.Scheme(), "wss");
    EXPECT_EQ(c.Port(), "443");
    EXPECT_EQ(c.Target(), "/path?q=1");
    Client v6("ws://[::1]:9000");
    EXPECT_EQ(v6.Host(), "::1");
    EXPECT_EQ(v6.Port(), "9000");
    EXPECT_EQ(WebSocketHelpers::ParseCloseCodeEnum(1016), WebSocketCloseCode::ConnectServerError);
    EXPECT_EQ(WebSocketHelpers::ParseCloseCodeEnum(1012), WebSocketCloseCode::Undefined);
    try {
        // The helper returns the exception rather than throwing it, so it is rethrown here to
        // check both type and text. The text is the one a send on an unconnected client reports.
        std::rethrow_exception(WebSocketHelpers::GetErrorMessageFromCode(-3, nullptr));
    } catch (const WebSocketInvalidStateException& e) {
        EXPECT_STREQ(e.what(), "WebSocket is not connected.");
    }
}

class TlsClientTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        _dir = NetTest::MakeTempDirectory();
    }
    void TearDown() override {
        // The base class drops the clients and resets the CA file before the directory holding the
        // certificate is deleted. The error code overload keeps a failed removal from throwing out
        // of the teardown.
        ClientTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
    std::string _dir;
};

TEST_F(TlsClientTest, WssVerifiesTheChainAndTheHostName) {
    auto cert = NetTest::MakeSelfSignedCertificate(_dir, "localhost", {"localhost"});
    NetTest::ServerOptions options;
    options.tls = true;
    options.certFile = cert.certFile;
    options.keyFile = cert.keyFile;
    GameServer server(options);
    std::string byName = "wss://localhost:" + std::to_string(server.Port());
    {
        // System store only: the self-signed server is not trusted.
        Journal j;
        auto c = Make(byName, j);
        EXPECT_FALSE(Open(*c));
        EXPECT_EQ(j.closes, std::vector<WebSocketCloseCode>{WebSocketCloseCode::Abnormal});
    }
    // A self-signed certificate is its own issuer, so the server's certificate file also serves as
    // the CA file.
    Client::SetTrustedCaFile(cert.certFile);
    for (const auto& url : {byName, server.Url()}) {
        SCOPED_TRACE(url);
        Journal j;
        auto c = Make(url, j);
        ASSERT_TRUE(Open(*c));
        c->Send(Bytes{9, 8, 7});
        ASSERT_TRUE(PumpMessages(*c, j, 1));
        EXPECT_EQ(j.messages[0], Bytes({9, 8, 7}));
    }
    // Trusted chain, but issued for another name.
    auto other = NetTest::MakeSelfSignedCertificate(NetTest::MakeTempDirectory(), "game.example", {"game.example"});
    // Copied from the working options, so TLS stays on and only the certificate and key differ.
    NetTest::ServerOptions wrong = options;
    wrong.certFile = other.certFile;
    wrong.keyFile = other.keyFile;
    GameServer misnamed(wrong);
    // Trusting this certificate makes the chain check pass, which leaves the host name as the only
    // reason to refuse the connection.
    Client::SetTrustedCaFile(other.certFile);
    Journal j;
    auto c = Make("wss://localhost:" + std::to_string(misnamed.Port()), j);
    EXPECT_FALSE(Open(*c));
    EXPECT_EQ(j.closes, std::vector<WebSocketCloseCode>{WebSocketCloseCode::Abnormal});
    // This directory is separate from _dir, so the fixture's teardown does not remove it.
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(other.certFile).parent_path(), ec);
}

TEST_F(ClientTest, ManyThreadsSendWhileTheServerPushes) {
    GameServer server;
    Journal j;
    auto c = Make(server.Url(), j);
    ASSERT_TRUE(Open(*c));
    constexpr int Threads = 4, PerThread = 50;
    std::vector<std::thread> senders;
    for (int t = 0; t < Threads; ++t)
        senders.emplace_back([&, t] {
            // Each message carries its thread number and its index, which both fit in a byte with
            // 4 threads and 50 messages each.
            for (int i = 0; i < PerThread; ++i) c->Send(Bytes{static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(i)});
        });
    // The main thread pumps while the senders are still running, until all 4 * 50 = 200 echoes are
    // in. The result is asserted only after the joins, since returning with a joinable thread
    // would terminate the program.
    bool echoed = PumpMessages(*c, j, Threads * PerThread);
    for (auto& s : senders) s.join();
    ASSERT_TRUE(echoed);
    // Each thread's messages keep that thread's order.
    std::vector<int> next(Threads, 0);
    // next[t] is the index expected from thread t. Threads may interleave freely: {0,0}, {2,0},
    // {0,1} passes, while {0,1} before {0,0} fails.
    for (const auto& m : j.messages) {
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[1], next[m[0]]++);
    }
}

} // namespace
