// The development game server: requests answered in the client's frame format, pushes, and
// frames it cannot read refused while the connection and the server go on.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GameServerApp.h"
#include "Proto/pb_lobby.pb.h"
#include "net/NetworkMessageHead.h"
#include "tests/support/ServerProcess.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using GameServerApp::Bytes;
using Head = ModuleRuntime::Net::NetworkMessageHead;

// One received message, its decoded head kept apart from the raw body bytes so a test can compare
// the announced body length with what really arrived.
struct Frame {
    Head head;
    std::string body;
};

// A plain synchronous WebSocket client; every read gives up after two seconds.
class Client {
public:
    explicit Client(const std::string& url) : _ws(_ioc) {
        const std::string hostPort = url.substr(url.find("//") + 2);
        const std::string host = hostPort.substr(0, hostPort.find(':'));
        const std::string port = hostPort.substr(hostPort.find(':') + 1);
        asio::ip::tcp::resolver resolver(_ioc);
        asio::connect(_ws.next_layer(), resolver.resolve(host, port));
        timeval timeout{2, 0};
        ::setsockopt(_ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        _ws.handshake(host, "/");
        // The message type is a setting of the stream and stays until changed, so Send can rely on
        // binary from here on.
        _ws.binary(true);
    }
    void Send(const Bytes& frame) { _ws.write(asio::buffer(frame)); }
    // Sends one text message, then puts the stream back to binary; without that the next Send
    // would also go out as text.
    void SendText(const std::string& text) {
        _ws.text(true);
        _ws.write(asio::buffer(text));
        _ws.binary(true);
    }
    // The next frame, or a head of command 0 when nothing came in time.
    Frame Read() {
        beast::flat_buffer buffer;
        beast::error_code ec;
        _ws.read(buffer, ec);
        Frame frame;
        // A message shorter than a head is handled like a failed read. This also keeps Decode
        // inside the buffer and the body length below from wrapping around.
        if (ec || buffer.size() < static_cast<std::size_t>(Head::MessageHeadLength)) return frame;
        const auto* data = static_cast<const std::uint8_t*>(buffer.cdata().data());
        frame.head.Decode(data);
        // The body is whatever follows the head, not the length the head announces.
        frame.body.assign(reinterpret_cast<const char*>(data) + Head::MessageHeadLength,
                          buffer.size() - Head::MessageHeadLength);
        return frame;
    }
    // The next frame that is not a push.
    Frame ReadReply() {
        // Bounded, so a server that only pushes cannot hold the test here; after 50 pushes in a
        // row the caller gets a default frame.
        for (int i = 0; i < 50; ++i) {
            Frame frame = Read();
            if (frame.head.command != GameServerApp::ServerTimePushCommand) return frame;
        }
        return {};
    }

private:
    asio::io_context _ioc;
    websocket::stream<asio::ip::tcp::socket> _ws;
};

// Builds a well-formed login frame. The param is the request id that comes back in the reply, so
// tests pick distinct values to tell which request was answered.
Bytes Login(std::uint32_t param, const std::string& name) {
    pb_lobby::LoginReq request;
    request.set_playername(name);
    return GameServerApp::Frame(GameServerApp::LoginReqCommand, param, request.SerializeAsString());
}

// Options with a push interval of one minute by default, which keeps pushes out of tests about
// replies. The push test passes a short interval instead.
GameServerApp::Options Quiet(std::chrono::milliseconds push = std::chrono::milliseconds(60000)) {
    GameServerApp::Options options;
    options.pushInterval = push;
    return options;
}

TEST(GameServer, AnswersRequestsWithTheirIdAndAnErrorReplyForWhatItDoesNotServe) {
    GameServerApp::Server server(Quiet());
    Client client(server.Url());

    client.Send(Login(7, "Ada"));
    Frame reply = client.ReadReply();
    EXPECT_EQ(reply.head.command, GameServerApp::LoginRspCommand);
    EXPECT_EQ(reply.head.param, 7u) << "the reply carries the request's id";
    EXPECT_EQ(reply.head.bodyLength, reply.body.size());
    pb_lobby::LoginRsp login;
    // Asserted rather than expected, since the fields below mean nothing when the body does not
    // parse.
    ASSERT_TRUE(login.ParseFromString(reply.body));
    EXPECT_EQ(login.greeting(), "Welcome, Ada");
    EXPECT_GT(login.servertimems(), 0);

    struct Case {
        const char* name;
        Bytes frame;
        std::uint32_t param;
        std::int32_t code;
    };
    // Both frames have a readable head, so they earn an error reply instead of being refused. In
    // the second body all three bytes carry the varint continuation bit, so the field tag never
    // ends and the parse fails.
    const Case cases[] = {
        {"a command the server does not serve", GameServerApp::Frame(999, 8, ""), 8, 404},
        {"a LoginReq whose body does not parse", GameServerApp::Frame(GameServerApp::LoginReqCommand, 9, "\xff\xff\xff"), 9, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client.Send(c.frame);
        Frame error = client.ReadReply();
        EXPECT_EQ(error.head.command, GameServerApp::ErrorCommand);
        EXPECT_EQ(error.head.param, c.param);
        pb_lobby::ErrorMsg message;
        ASSERT_TRUE(message.ParseFromString(error.body));
        EXPECT_EQ(message.code(), c.code);
    }
    // Three replies were read but the counter stands at 2, so one of the two error replies does
    // not count as answered.
    EXPECT_EQ(server.Answered(), 2u);
}

TEST(GameServer, PushesTheServerTimeWithParamZero) {
    GameServerApp::Server server(Quiet(std::chrono::milliseconds(50)));
    Client client(server.Url());
    client.Send(Login(3, "Ada"));  // the connection is the latest once it has spoken
    std::vector<std::int32_t> sequences;
    // The login reply comes in between and is skipped by its command. The limit of 20 reads ends
    // the loop when pushes are missing, and the size check after it reports that.
    for (int i = 0; i < 20 && sequences.size() < 2; ++i) {
        Frame frame = client.Read();
        if (frame.head.command != GameServerApp::ServerTimePushCommand) continue;
        EXPECT_EQ(frame.head.param, 0u) << "a push answers no request";
        pb_lobby::ServerTimePush push;
        ASSERT_TRUE(push.ParseFromString(frame.body));
        sequences.push_back(push.sequence());
    }
    ASSERT_EQ(sequences.size(), 2u);
    // Only the order is checked; neither the starting value nor a step of one is required.
    EXPECT_LT(sequences[0], sequences[1]);
}

TEST(GameServer, RefusesFramesItCannotReadAndGoesOn) {
    // Declared before the server and so destroyed after it, because the log callback writes to
    // both the lines and the mutex.
    std::vector<std::string> lines;
    std::mutex mutex;
    GameServerApp::Options options = Quiet();
    options.log = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    };
    GameServerApp::Server server(options);
    Client client(server.Url());

    Bytes longer = Login(4, "Ada");
    // The frame is built whole first and then one head byte is overwritten, so the length is the
    // only thing wrong with it.
    longer[9] = 200;  // the head announces more body than the frame holds
    Bytes compressed = Login(5, "Ada");
    compressed[0] = Head::MessageFlagCompressed;
    struct Case {
        const char* name;
        Bytes frame;
    };
    const Case cases[] = {
        {"shorter than a head", Bytes{1, 2, 3}},
        {"a body length that disagrees", longer},
        {"a flag this server does not speak", compressed},
        {"an empty message", Bytes{}},
    };
    std::uint64_t refused = 0;
    // Good logins count up from 101, clear of the ids 4 and 5 used in the bad frames, so a
    // matching param proves which frame was answered.
    std::uint32_t param = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client.Send(c.frame);
        // The same connection is still served, and nothing answered the bad frame.
        client.Send(Login(++param, "Ada"));
        Frame reply = client.ReadReply();
        EXPECT_EQ(reply.head.command, GameServerApp::LoginRspCommand);
        EXPECT_EQ(reply.head.param, param);
        // Read only after the later login was answered: by then the server has dealt with the bad
        // frame sent before it on the same connection.
        EXPECT_EQ(server.Refused(), ++refused);
    }
    // A text message is refused like the four binary cases, which brings the expected count to
    // five.
    client.SendText("hello");
    client.Send(Login(++param, "Ada"));
    EXPECT_EQ(client.ReadReply().head.param, param);
    EXPECT_EQ(server.Refused(), ++refused);
    std::lock_guard lock(mutex);
    EXPECT_EQ(lines.size(), refused) << "one line per refused frame";
}

TEST(GameServerExecutable, PrintsItsAddressAndEndsOnSigterm) {
    // Port 0 lets the system choose a free port, so the test has to take the real address from
    // what the process reports.
    TestSupport::ServerProcess process(MR_GAME_SERVER_EXE, {"--host", "127.0.0.1", "--port", "0"});
    ASSERT_TRUE(process.url.starts_with("ws://127.0.0.1:")) << process.url;
    {
        // The inner block destroys the client before Stop, so this test holds no open connection
        // when the process is told to end.
        Client client(process.url);
        client.Send(Login(2, "Ada"));
        EXPECT_EQ(client.ReadReply().head.command, GameServerApp::LoginRspCommand);
    }
    int status = process.Stop();
    // A process killed outright by the signal would fail here; it has to catch the signal and exit
    // by itself with 0.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Addresses it cannot serve are refused up front.
    pid_t pid = ::fork();
    // The child leaves through _exit when exec fails, so it never runs the rest of the tests. Its
    // code 127 differs from the expected 2.
    if (pid == 0) {
        ::execl(MR_GAME_SERVER_EXE, MR_GAME_SERVER_EXE, "--host", "0.0.0.0", "--port", "0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

} // namespace
