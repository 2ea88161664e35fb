#pragma once

// Runs a program through System::Process::spawn and collects what it writes to standard output.

#include "core/app/Application.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Test {

struct ProgramRun {
    int status = -1; // the exit code; -1 when it did not start or did not exit normally
    std::string output;
};

inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                             System::Process::SpawnOptions options = {}) {
    ProgramRun run;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return run;
    options.standardOutput = pipeEnds[1];
    pid_t child = -1;
    try {
        child = System::Process::spawn(program, arguments, options);
    } catch (const std::exception&) {
    }
    close(pipeEnds[1]);
    char buffer[4096];
    for (ssize_t count; (count = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        run.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]);
    if (child < 0)
        return run;
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace Test
