/*
 * Answers the lobby's framed messages over WebSocket and pushes the server time at intervals.
 * AnswerFrame decides on a frame without touching a connection; the script set in the constructor
 * feeds it each received message, counts the outcome and sends the reply. A second thread runs
 * PushLoop and shares _stopping with Stop under _mutex.
 */
#include "GameServerApp.h"

#include <utility>

#include "GameServer.h"
#include "net/NetworkMessageHead.h"
#include "Proto/pb_lobby.pb.h"

namespace GameServerApp {

namespace {

using Head = ModuleRuntime::Net::NetworkMessageHead;

// Uses the system clock, not the steady one, because clients receive the value as a time since the
// epoch.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Bytes ErrorReply(std::uint32_t param, std::int32_t code, const std::string& text) {
    pb_lobby::ErrorMsg error;
    error.set_code(code);
    error.set_message(text);
    return Frame(ErrorCommand, param, error.SerializeAsString());
}

} // namespace

Bytes Frame(std::uint32_t command, std::uint32_t param, const std::string& body) {
    // The head comes first and its length field counts the body alone: with a 13-byte head, a
    // 5-byte body makes an 18-byte frame that announces 5.
    Bytes out(Head::MessageHeadLength + body.size());
    Head(Head::MessageFlagNone, command, param, static_cast<std::uint32_t>(body.size())).Encode(out.data());
    std::copy(body.begin(), body.end(), out.begin() + Head::MessageHeadLength);
    return out;
}

Answer AnswerFrame(const Bytes& frame, bool text, std::int32_t playerId) {
    if (text) return {std::nullopt, "a text message is no frame"};
    // Must come before Decode, which needs the bytes of a whole head.
    if (frame.size() < static_cast<std::size_t>(Head::MessageHeadLength))
        return {std::nullopt, "a frame of " + std::to_string(frame.size()) + " bytes is shorter than its head"};
    Head head;
    head.Decode(frame.data());
    const std::size_t body = frame.size() - Head::MessageHeadLength;
    // The lengths must agree exactly, so both a cut frame and one with extra bytes are refused. A
    // 20-byte frame with a 13-byte head must announce 7.
    if (head.bodyLength != body)
        return {std::nullopt, "the head announces " + std::to_string(head.bodyLength) + " body bytes, the frame holds " +
                                  std::to_string(body)};
    if (head.flag != Head::MessageFlagNone) return {std::nullopt, "flag " + std::to_string(head.flag) + " is not spoken here"};
    const auto* bytes = frame.data() + Head::MessageHeadLength;
    if (head.command == LoginReqCommand) {
        pb_lobby::LoginReq request;
        if (!request.ParseFromArray(bytes, static_cast<int>(body))) {
            Answer refused{std::nullopt, "a LoginReq body that does not parse"};
            // A refusal may still carry a reply: a sender that gave a request id gets an error to
            // match to it.
            if (head.param != 0) refused.reply = ErrorReply(head.param, 400, "LoginReq could not be read");
            return refused;
        }
        if (head.param == 0) return {std::nullopt, "a LoginReq without a request id"};
        pb_lobby::LoginRsp reply;
        reply.set_playerid(playerId);
        reply.set_greeting("Welcome, " + (request.playername().empty() ? std::string("player") : request.playername()));
        reply.set_servertimems(NowMs());
        return {Frame(LoginRspCommand, head.param, reply.SerializeAsString()), {}};
    }
    if (head.param == 0) return {};  // a one-way message this server has no use for
    return {ErrorReply(head.param, 404, "command " + std::to_string(head.command) + " is not served"), {}};
}

Server::Server(Options options) : _options(std::move(options)), _server(std::make_unique<NetTest::GameServer>()) {
    _server->SetScript([this](NetTest::Session& session, const NetTest::Received& received) {
        // Each message takes a number, whether or not it is a login, so player ids rise from 1
        // with gaps.
        Answer answer = AnswerFrame(received.data, received.text, _nextPlayerId.fetch_add(1));
        if (!answer.refusal.empty()) {
            ++_refused;
            Log("refused a frame on connection " + std::to_string(received.connection) + ": " + answer.refusal);
        }
        if (answer.reply) {
            // An error reply to an unserved command counts as answered; a refused frame does not,
            // even when a reply goes out.
            if (answer.refusal.empty()) ++_answered;
            session.SendBinary(std::move(*answer.reply));
        }
    });
    _pusher = std::thread([this] { PushLoop(); });
}

Server::~Server() { Stop(); }

std::string Server::Url() const { return _server->Url(); }

void Server::Stop() {
    {
        // Setting the flag under the lock keeps the pusher from missing it between its test and
        // its wait. The lock is released before the join, since the pusher needs it to wake up.
        std::lock_guard lock(_mutex);
        if (_stopping) return;
        _stopping = true;
    }
    _wake.notify_all();
    // PushLoop uses _server, so the thread must end before the server is destroyed.
    if (_pusher.joinable()) _pusher.join();
    _server.reset();
}

void Server::PushLoop() {
    std::int32_t sequence = 0;
    std::unique_lock lock(_mutex);
    // wait_for gives false when the interval runs out, which means a push is due, and true once
    // _stopping is set, which ends the loop without waiting out the interval.
    while (!_wake.wait_for(lock, _options.pushInterval, [this] { return _stopping; })) {
        auto session = _server->LastSession();
        // Without a connection the sequence does not advance, so the first push sent carries 1.
        if (!session) continue;
        pb_lobby::ServerTimePush push;
        push.set_servertimems(NowMs());
        push.set_sequence(++sequence);
        session->SendBinary(Frame(ServerTimePushCommand, 0, push.SerializeAsString()));
        ++_pushed;
    }
}

void Server::Log(const std::string& line) const {
    if (_options.log) _options.log(line);
}

} // namespace GameServerApp
