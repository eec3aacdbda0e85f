// Request round trips through the server module on loopback: encode, frame, send, the
// server's echo, the hand-over to the main thread and the match to the pending request; 1 and
// 64 in flight. Side by side with a plain synchronous Beast client that writes the same frame
// bytes and reads the replies.

#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <thread>

#include "GameServer.h"
#include "core/Modules/ModuleManager.h"
#include "engine/Player.h"
#include "net/NetworkMessageHead.h"
#include "net/ServerModule.h"
#include "net/WebSocket/MainThreadUtil.h"
#include "pb_abc.pb.h"
#include "runtime/PlayerLoop.h"
#include "tests/support/ModuleStandIns.h"

namespace {

using ModuleRuntime::Modules::ModuleManager;
using ModuleRuntime::Net::Bytes;
using ModuleRuntime::Net::NetworkMessageHead;
using ModuleRuntime::Net::ServerModule;
using Reply = std::pair<std::shared_ptr<pb_abc::XyzRsp>, bool>;

Bytes Frame(std::uint32_t command, std::uint32_t param, const std::string& body) {
    Bytes out(13 + body.size());
    NetworkMessageHead(0, command, param, static_cast<std::uint32_t>(body.size())).Encode(out.data());
    std::copy(body.begin(), body.end(), out.begin() + 13);
    return out;
}

// Replies to each request with an XyzRsp carrying its param, as a game server would.
void Echo(NetTest::GameServer& server) {
    server.SetScript([](NetTest::Session& s, const NetTest::Received& r) {
        NetworkMessageHead h;
        h.Decode(r.data.data());
        pb_abc::XyzRsp rsp;
        rsp.set_id(static_cast<int>(h.param));
        rsp.set_text("reply");
        s.SendBinary(Frame(2, h.param, rsp.SerializeAsString()));
    });
}

std::shared_ptr<const pb_abc::XyzReq> Request() {
    auto req = std::make_shared<pb_abc::XyzReq>();
    req->set_id(7);
    req->set_name("round trip");
    return req;
}

void ServerModuleRequest(benchmark::State& state) {
    const int inFlight = static_cast<int>(state.range(0));
    Engine::Player::ResetForTests();
    // Frames of 1 ms paced to the wall clock, so the connect's frame-time limit means time.
    Engine::Player::SetDeterministic(0.001);
    ::WebSocket::MainThreadUtil::Setup();
    ModuleManager::ResetForTests();
    ModuleManager::SetAssemblyOrderForTests(std::vector<std::string>{
        "Config", "ProjectRuntime", "ModuleRuntime.UIFrame", "ModuleRuntime.Net", "ModuleRuntime.Atlas",
        "ModuleRuntime.RenderSorting", "ModuleRuntime.Assets", "ModuleRuntime.Bridge", "ModuleRuntime.Scene",
        "ModuleRuntime"});
    NetTest::GameServer server;
    Echo(server);
    std::weak_ptr<::WebSocket::WebSocket> socket;
    {
        auto module = std::make_shared<ServerModule>();
        auto connect = module->ConnectAsync(server.Url(), std::nullopt, 5000);
        while (!connect.IsCompleted()) {
            Engine::Player::Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!connect.IsCompletedSuccessfully() || !connect.Result()) {
            if (connect.IsFaulted()) (void)connect.Exception();
            state.SkipWithError("connect failed");
        } else {
            socket = module->RequestLayerForTests().CurrentNetwork()->Socket();
            // The module's per-frame pass is this layer's update and the handle's (a spy here).
            auto& layer = module->RequestLayerForTests();
            auto message = Request();
            std::vector<System::Threading::Tasks::Task<Reply>> pending(static_cast<std::size_t>(inFlight));
            for (auto _ : state) {
                for (auto& p : pending) p = module->Request<pb_abc::XyzRsp>(message);
                for (auto& p : pending)
                    while (!p.IsCompleted()) layer.Update();
                for (auto& p : pending)
                    if (!p.Result().first) state.SkipWithError("request failed");
            }
            state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * inFlight);
        }
        module->Close();
    }
    // The client closes and joins its thread before the player loop goes.
    for (int i = 0; i < 5000 && !socket.expired(); ++i) {
        Engine::Player::Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ModuleManager::ResetForTests();
    ModuleManager::SetAssemblyOrderForTests(std::nullopt);
    Engine::Player::ResetForTests();
}

void PlainBeastRequest(benchmark::State& state) {
    namespace beast = boost::beast;
    namespace asio = boost::asio;
    const int inFlight = static_cast<int>(state.range(0));
    NetTest::GameServer server;
    Echo(server);
    asio::io_context ioc;
    asio::ip::tcp::resolver resolver(ioc);
    beast::websocket::stream<asio::ip::tcp::socket> ws(ioc);
    asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(server.Port())));
    ws.next_layer().set_option(asio::ip::tcp::no_delay(true));
    ws.handshake("127.0.0.1:" + std::to_string(server.Port()), "/");
    ws.binary(true);
    auto message = Request();
    std::uint32_t id = 1;
    beast::flat_buffer buffer;
    for (auto _ : state) {
        // The same work per request: encode, frame, write; then read, parse, match by param.
        std::uint32_t first = id + 1;
        for (int i = 0; i < inFlight; ++i) {
            std::string body = message->SerializeAsString();
            Bytes frame = Frame(1, ++id, body);
            ws.write(asio::buffer(frame));
        }
        for (int i = 0; i < inFlight; ++i) {
            buffer.clear();
            ws.read(buffer);
            auto data = buffer.cdata();
            NetworkMessageHead h;
            h.Decode(static_cast<const std::uint8_t*>(data.data()));
            auto rsp = std::make_shared<pb_abc::XyzRsp>();
            rsp->ParseFromArray(static_cast<const std::uint8_t*>(data.data()) + 13, static_cast<int>(data.size() - 13));
            if (h.param < first || h.param > id) state.SkipWithError("reply for an unknown request");
            benchmark::DoNotOptimize(rsp);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * inFlight);
    beast::error_code ec;
    ws.close(beast::websocket::close_code::normal, ec);
}

} // namespace

BENCHMARK(ServerModuleRequest)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(PlainBeastRequest)->Arg(1)->Arg(64)->UseRealTime();
