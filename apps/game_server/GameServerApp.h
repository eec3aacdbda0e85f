#pragma once
// The development game server: the client's frame format (a 13-byte head and a protocol-buffer
// body) over WebSocket on loopback, speaking the sample game's lobby messages.
//
//   LoginReq (101)  answered with LoginRsp (102), the request's param echoed
//   any other request (param > 0)  answered with ErrorMsg (1050)
//   every few seconds  a ServerTimePush (201, param 0) to the latest connection
//
// A frame that cannot be read (shorter than a head, a length that disagrees with the bytes, a
// text message, a body that does not parse) is refused: logged and counted, the connection
// and the server go on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace NetTest {
class GameServer;
}

namespace GameServerApp {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t LoginReqCommand = 101;
inline constexpr std::uint32_t LoginRspCommand = 102;
inline constexpr std::uint32_t ServerTimePushCommand = 201;
inline constexpr std::uint32_t ErrorCommand = 1050;

struct Options {
    std::chrono::milliseconds pushInterval{3000};
    // Where the server writes a line per refused frame (and per answer); null: nowhere.
    std::function<void(const std::string&)> log;
};

// What one received frame gets back: a reply frame, nothing (a one-way message), or a refusal.
struct Answer {
    std::optional<Bytes> reply;
    std::string refusal;  // empty unless the frame was refused
};
Answer AnswerFrame(const Bytes& frame, bool text, std::int32_t playerId);

// A frame of `command` with `param` and the message's encoding as body.
Bytes Frame(std::uint32_t command, std::uint32_t param, const std::string& body);

class Server {
public:
    explicit Server(Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::string Url() const;  // ws://127.0.0.1:PORT
    std::uint64_t Answered() const noexcept { return _answered; }
    std::uint64_t Refused() const noexcept { return _refused; }
    std::uint64_t Pushed() const noexcept { return _pushed; }
    void Stop();

private:
    void PushLoop();
    void Log(const std::string& line) const;

    Options _options;
    std::unique_ptr<NetTest::GameServer> _server;
    std::atomic<std::uint64_t> _answered{0}, _refused{0}, _pushed{0};
    std::atomic<std::int32_t> _nextPlayerId{1};
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::thread _pusher;
};

} // namespace GameServerApp
