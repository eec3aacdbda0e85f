// content_server --root DIR [--host 127.0.0.1] [--port 0] [--throttle BYTES_PER_S]
// Serves the remote content tree for development; ends on SIGTERM or SIGINT.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "../StopSignals.h"
#include "ContentServer.h"

int main(int argc, char** argv) {
    std::string root, host = "127.0.0.1";
    int port = 0;
    unsigned long long throttle = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Takes the argument after the option and moves i past it, so the loop does not read the
        // value as an option. It ends the program with status 2 when there is none.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "content_server: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        try {
            if (arg == "--root") root = value();
            else if (arg == "--host") host = value();
            else if (arg == "--port") port = std::stoi(value());
            else if (arg == "--throttle") throttle = std::stoull(value());
            else {
                std::cerr << "usage: content_server --root DIR [--host 127.0.0.1] [--port 0] [--throttle BYTES_PER_S]\n";
                return 2;
            }
        } catch (const std::exception&) {
            // std::stoi and std::stoull throw for text without a leading number and for one out of
            // range; both end here.
            std::cerr << "content_server: bad value for " << arg << "\n";
            return 2;
        }
    }
    if (root.empty()) {
        std::cerr << "usage: content_server --root DIR [--host 127.0.0.1] [--port 0] [--throttle BYTES_PER_S]\n";
        return 2;
    }
    // Must come before the server is created and started, so that its threads inherit the blocked
    // signals.
    const Apps::StopSignals stop;
    try {
        ContentServer::Server server(root, throttle);
        server.Start(host, port);
        // With port 0 the system picks the port, and this line tells the caller which. std::endl
        // flushes it at once, even into a pipe.
        std::cout << "listening on " << server.BaseUrl() << std::endl;
        // The main thread sleeps here while the server's own threads answer requests.
        stop.Wait();
        server.Stop();
    } catch (const std::exception& e) {
        std::cerr << "content_server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
