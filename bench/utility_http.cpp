// Utility::Http::Get against a libcurl easy loop on one kept-alive connection, both to the
// same loopback server with a 1 KiB body; and the translation query encoding against
// curl_easy_escape.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <thread>

#include "engine/Player.h"
#include "engine/WebRequest.h"
#include "utility/Http/Http.h"
#include "utility/Translate/Translate.h"

namespace {

class Server {
public:
    // Handler and socket options are set before the port is bound, and the port is known before
    // the thread starts. The constructor returns only once the server is running, so a caller can
    // use Url() at once.
    Server() {
        _server.Get("/kib", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(1024, 'k'), "text/plain");
        });
        // Accepted sockets inherit TCP_NODELAY: no Nagle wait between header and body writes.
        _server.set_socket_options([](socket_t sock) {
            // A custom callback replaces the library's own, so the defaults are applied here
            // before the extra option.
            httplib::default_socket_options(sock);
            int one = 1;
            setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        });
        _server.set_keep_alive_max_count(1000000);  // one connection for the whole run
        // The system picks a free port, so runs do not collide on a fixed one; Url() builds the
        // address from the number kept here.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::yield();
    }
    ~Server() {
        // stop() makes listen_after_bind return, which lets the join finish. Joining first would
        // wait forever, and destroying a thread not yet joined would terminate the process.
        _server.stop();
        _thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/kib"; }

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
};

Server& TheServer() {
    static Server server;
    return server;
}

// yieldEachFrame: the player gives the core back between frames, as a frame-rate-capped
// player would; on a busy machine a loop ticking flat out competes with the server thread.
void RunUtilityHttpGet(benchmark::State& state, bool yieldEachFrame) {
    const std::string url = TheServer().Url();
    Engine::Player::ResetForTests();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto task = ModuleRuntime::Utility::Http::Get(url);
        // The request moves forward with the player's frames, so this thread steps the player
        // itself until the task completes; the time of those frames is part of the result.
        while (!task.IsCompleted()) {
            Engine::Player::Step();
            if (yieldEachFrame) std::this_thread::yield();
        }
        auto body = task.Result();
        // An absent body and one of the wrong length both end the run, so a failed request is
        // never counted as a fast one.
        if (!body || body->size() != 1024) {
            state.SkipWithError("bad reply");
            break;
        }
        bytes += body->size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());
    // Placed after the loop, so it is also reached when a bad reply breaks out.
    Engine::WebRequest::ResetForTests();
}
void BM_UtilityHttpGet(benchmark::State& state) { RunUtilityHttpGet(state, false); }
// The count is fixed at 1000, as for the curl benchmark, so each variant fetches 1,024,000 body
// bytes.
BENCHMARK(BM_UtilityHttpGet)->Iterations(1000);
void BM_UtilityHttpGetYieldingFrames(benchmark::State& state) { RunUtilityHttpGet(state, true); }
BENCHMARK(BM_UtilityHttpGetYieldingFrames)->Iterations(1000);

// libcurl may deliver one body in several pieces, hence the append. It treats any return value
// other than the number of bytes offered as a write error and aborts the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BM_CurlEasyKeepAliveGet(benchmark::State& state) {
    const std::string url = TheServer().Url();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // One handle serves all iterations, because libcurl keeps the connection open inside it; a new
    // handle per request would time a new connection too.
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Without this the second reply would bring the string to 2048 bytes and fail the size
        // check. Clearing before the request also keeps an earlier body from passing for a new
        // one.
        body.clear();
        if (curl_easy_perform(easy) != CURLE_OK || body.size() != 1024) {
            state.SkipWithError("bad reply");
            break;
        }
        bytes += body.size();
    }
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CurlEasyKeepAliveGet)->Iterations(1000);

// Mixes plain letters with spaces, reserved characters and multi-byte ones. In UTF-8 a repeat is
// 37 bytes, so the 16 repeats make 592.
const std::string& QueryText() {
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 16; ++i) t += "Hello, world & 你好 #tag+more ~ok. ";
        return t;
    }();
    return text;
}

void BM_EscapeQueryValue(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ModuleRuntime::Utility::Translate::EscapeQueryValue(QueryText()));
    // Throughput counts the unescaped input bytes, so the two encoders compare evenly even if
    // their outputs differ in length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * QueryText().size()));
}
BENCHMARK(BM_EscapeQueryValue);

void BM_CurlEasyEscape(benchmark::State& state) {
    CURL* easy = curl_easy_init();
    for (auto _ : state) {
        // The returned buffer belongs to libcurl's allocator: it is copied first, then given back
        // with curl_free in each iteration.
        char* out = curl_easy_escape(easy, QueryText().data(), static_cast<int>(QueryText().size()));
        std::string copy(out);
        curl_free(out);
        benchmark::DoNotOptimize(copy);
    }
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * QueryText().size()));
}
BENCHMARK(BM_CurlEasyEscape);

} // namespace
