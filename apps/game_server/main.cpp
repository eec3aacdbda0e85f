// game_server [--host 127.0.0.1] [--port 0] [--push-interval-ms 3000]
// The development game server of the sample game, on loopback; ends on SIGTERM or SIGINT.
#include <iostream>
#include <string>
#include <string_view>

#include "../StopSignals.h"
#include "GameServerApp.h"

namespace {
// Turns the command line into server options, starts the server and holds the main thread until a
// stop signal arrives. The options are checked before the server is built, so bad input ends with
// 2, while an exception thrown as the server is built or run ends with 1.
int Usage() {
    std::cerr << "usage: game_server [--host 127.0.0.1] [--port 0] [--push-interval-ms 3000]\n";
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 0;
    long pushMs = 3000;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // An option takes a value, so a name at the end of the line has none and gets the usage
        // text.
        if (i + 1 >= argc) return Usage();
        std::string value = argv[++i];
        try {
            if (arg == "--host") host = value;
            else if (arg == "--port") port = std::stoi(value);
            else if (arg == "--push-interval-ms") pushMs = std::stol(value);
            else return Usage();
        } catch (const std::exception&) {
            // std::stoi and std::stol throw on text without a leading number and on values out of
            // range.
            std::cerr << "game_server: bad value for " << arg << "\n";
            return 2;
        }
    }
    // The server listens on loopback only, on a port the system picks.
    if (host != "127.0.0.1" || port != 0) {
        std::cerr << "game_server: only --host 127.0.0.1 --port 0 are served (a development server on loopback)\n";
        return 2;
    }
    if (pushMs < 10) {
        std::cerr << "game_server: --push-interval-ms must be at least 10\n";
        return 2;
    }
    const Apps::StopSignals stop;
    try {
        GameServerApp::Options options;
        options.pushInterval = std::chrono::milliseconds(pushMs);
        options.log = [](const std::string& line) { std::cerr << "game_server: " << line << std::endl; };
        GameServerApp::Server server(options);
        // std::endl flushes, so a process reading this through a pipe learns the picked port at
        // once; log lines go to stderr.
        std::cout << "listening on " << server.Url() << std::endl;
        stop.Wait();
        server.Stop();
    } catch (const std::exception& e) {
        std::cerr << "game_server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
