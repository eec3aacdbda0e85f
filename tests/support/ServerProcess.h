#pragma once
// A development server executable as a child process on a free loopback port: started with
// its arguments, its address read from the "listening on <url>" line it prints first, ended
// with SIGTERM when the holder goes (or by Stop, which gives the wait status).

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

class ServerProcess {
public:
    ServerProcess(const std::string& exe, std::vector<std::string> args) {
        std::vector<char*> argv;
        args.insert(args.begin(), exe);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The first line names the address; a read blocks until it comes (or the server dies).
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(out[0]);
        const std::string prefix = "listening on ";
        if (!line.starts_with(prefix)) {
            Stop();
            throw std::runtime_error(exe + " said: " + line);
        }
        url = line.substr(prefix.size());
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { Stop(); }

    // SIGTERM and the wait status; -1 once stopped.
    int Stop() {
        if (_pid <= 0) return -1;
        ::kill(_pid, SIGTERM);
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _pid = -1;
        return status;
    }

    std::string url;

private:
    pid_t _pid = -1;
};

} // namespace TestSupport
