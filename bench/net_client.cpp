// Messages per second through the game-server client: send, loopback echo, delivery on the
// main thread; side by side with a plain synchronous Beast client on the same echo server.

#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "GameServer.h"
#include "engine/Player.h"
#include "net/WebSocket/MainThreadUtil.h"
#include "net/WebSocket/WebSocket.h"
#include "runtime/PlayerLoop.h"

namespace {

// Keeps one message in flight: each iteration sends, then pumps the queue on this thread until the
// echo reaches the handler, so the rate measured is that of full round trips.
void OurClient(benchmark::State& state) {
    Engine::Player::ResetForTests();
    ::WebSocket::MainThreadUtil::Setup();
    NetTest::GameServer server;
    auto client = std::make_shared<::WebSocket::WebSocket>(server.Url());
    std::size_t delivered = 0;
    client->add_OnMessage(::WebSocket::WebSocketMessageEventHandler([&](const ::WebSocket::Bytes&) { ++delivered; }));
    // The connect task is finished by stepping the player loop from this thread, so the wait has
    // to step and not block.
    auto connect = client->Connect();
    while (!connect.IsCompleted()) Engine::Player::Step();
    if (!connect.IsCompletedSuccessfully()) {
        (void)connect.Exception();
        state.SkipWithError("connect failed");
        return;
    }
    client->Listen();
    ::WebSocket::Bytes message(static_cast<std::size_t>(state.range(0)), 0x42);
    for (auto _ : state) {
        // With 5 delivered so far, want is 6, and the pump stops once the handler has raised the
        // count to 6.
        std::size_t want = delivered + 1;
        client->Send(message);
        while (delivered < want) client->DispatchMessageQueue();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // Counts the payload once per round trip, though it travels both ways.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    // Drops this reference to the client before the player state is reset.
    client.reset();
    Engine::Player::ResetForTests();
}

void PlainBeastClient(benchmark::State& state) {
    namespace beast = boost::beast;
    namespace asio = boost::asio;
    NetTest::GameServer server;
    asio::io_context ioc;
    asio::ip::tcp::resolver resolver(ioc);
    beast::websocket::stream<asio::ip::tcp::socket> ws(ioc);
    asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(server.Port())));
    // Turns off Nagle's algorithm, so a small write is not held back to be merged with later ones.
    ws.next_layer().set_option(asio::ip::tcp::no_delay(true));
    ws.handshake("127.0.0.1:" + std::to_string(server.Port()), "/");
    ws.binary(true);
    std::vector<std::uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x42);
    beast::flat_buffer buffer;
    for (auto _ : state) {
        ws.write(asio::buffer(message));
        ws.read(buffer);
        // A read appends to the buffer, so without this the replies would pile up from one
        // iteration to the next.
        buffer.consume(buffer.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    ws.close(beast::websocket::close_code::normal);
}

} // namespace

// Wall time is used because much of a round trip passes outside this thread's CPU time.
BENCHMARK(OurClient)->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(PlainBeastClient)->Arg(1024)->Arg(65536)->UseRealTime();
