#pragma once

// An X server for benchmarks that need one: the one DISPLAY names, else a private Xvfb on a free
// display it picks itself (-displayfd, so parallel starts never collide), stopped when this goes.
// Keep one alive in main() around the benchmarks.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Bench {

class PrivateXServer {
public:
    PrivateXServer() = default;
    ~PrivateXServer() { stop(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // True when DISPLAY is usable afterwards; `error` says why not.
    bool start(std::string& error) {
        const char* display = std::getenv("DISPLAY");
        if (display != nullptr && *display != '\0')
            return true;
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            error = "pipe failed";
            return false;
        }
        server_ = fork();
        if (server_ < 0) {
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            error = "fork failed";
            return false;
        }
        if (server_ == 0) {
            close(pipeEnds[0]);
            // Its log would mix with the results.
            if (int null = open("/dev/null", O_WRONLY); null >= 0) {
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            const std::string fd = std::to_string(pipeEnds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeEnds[1]);
        const std::string number = readLine(pipeEnds[0], 30000);
        close(pipeEnds[0]);
        if (number.empty()) {
            stop();
            error = "Xvfb did not start (is it installed?)";
            return false;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

private:
    // The display number Xvfb writes once it accepts connections; empty when it exits or times out.
    static std::string readLine(int fd, int timeoutMs) {
        std::string line;
        pollfd wait{fd, POLLIN, 0};
        char c = 0;
        while (poll(&wait, 1, timeoutMs) > 0 && read(fd, &c, 1) == 1) {
            if (c == '\n')
                return line;
            line += c;
        }
        return {};
    }

    void stop() {
        if (server_ <= 0)
            return;
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
        server_ = -1;
    }

    pid_t server_ = -1;
};

} // namespace Bench
