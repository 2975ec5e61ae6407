// Runs a program as a child process with its output on a pipe.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace morva::test {

// Runs `command` through the shell with its standard error joined to its
// output; the output, and in *status what pclose gives (-1 when it could
// not start).
std::string Shell(const std::string &command, int *status);

// How a child's standard streams start.
struct ChildStreams {
    bool closeStdin = false;
    bool closeStdout = false;  // only stderr then reaches Output()
};

class ChildProcess {
public:
    // Starts argv[0] with the given extra environment entries ("NAME=value").
    ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
                 ChildStreams streams = {});
    pid_t Pid() const { return pid_; }
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Reads output until `needle` appears or the time limit passes. The limit
    // is only a give-up bound: a peer started on a loaded machine can take many
    // seconds to print its first line.
    bool WaitForOutput(const std::string &needle, int timeoutMs = 30000);
    void Signal(int sig);
    // Waits for the child to end; its exit status (-1 on timeout, 128+n when
    // killed by signal n). Reads the rest of its output.
    int Wait(int timeoutMs = 10000);
    const std::string &Output() const { return output_; }

private:
    void ReadAvailable(int timeoutMs);
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
};

}  // namespace morva::test
