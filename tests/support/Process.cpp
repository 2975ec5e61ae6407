/*
 * Starts a program with posix_spawn, gathers its output through one pipe and reaps it when it
 * ends. WaitForOutput and Wait both pull bytes in through ReadAvailable, which appends them to
 * output_, so text read while waiting for one thing is still there for a later search. pid_ is
 * above zero only while a started child has not been reaped, and Signal and the destructor act
 * only then. Shell is a separate, simpler path that blocks until the command's output ends.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

extern char **environ;

namespace morva::test {

std::string Shell(const std::string &command, int *status)
{
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    *status = pclose(p);
    return out;
}

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                           ChildStreams streams)
{
    int pipes[2];
    // Close-on-exec drops both original ends in the child. The dup2 copies on 1 and 2 do not
    // inherit the flag, so they stay open in the program.
    if (pipe2(pipes, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.closeStdout)
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 2);
    // A child never shares the test's terminal: without a closed stdin it
    // reads /dev/null, so a program that takes a terminal as its keyboard
    // leaves the developer's terminal alone.
    if (streams.closeStdin)
        posix_spawn_file_actions_addclose(&actions, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> envStrings;
    for (char **e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    for (auto &e : env)
        envStrings.push_back(e);
    std::vector<char *> args, envp;
    for (auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // The pointers go into the strings of envStrings, so they are taken only after its last
    // push_back: growing the vector could move the strings.
    for (auto &e : envStrings)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    // Signals blocked in the test must not stay blocked in the child.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    int rc = posix_spawn(&pid_, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // While the parent held a write end, the read end could never report end of file.
    close(pipes[1]);
    fd_ = pipes[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("spawn failed: " + argv[0]);
    }
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        // SIGKILL cannot be caught or ignored, so the wait without a time limit that follows does
        // end.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0)
        close(fd_);
}

void ChildProcess::ReadAvailable(int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0)
        output_.append(buf, size_t(n));
}

bool ChildProcess::WaitForOutput(const std::string &needle, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output_.find(needle) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        ReadAvailable(int(left.count()));
    }
    return true;
}

void ChildProcess::Signal(int sig)
{
    if (pid_ > 0)
        kill(pid_, sig);
}

int ChildProcess::Wait(int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // The pid may be reused once it is reaped; -1 keeps Signal and the destructor off it.
            pid_ = -1;
            // Drain what is left of the output.
            for (int i = 0; i < 100; ++i) {
                // A round that adds nothing ends the drain, so a grandchild that still holds the
                // pipe open cannot keep Wait here.
                size_t before = output_.size();
                ReadAvailable(10);
                if (output_.size() == before)
                    break;
            }
            // A child killed by SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > end)
            return -1;
        // Reading between checks keeps a child from blocking on a full pipe, and its 20 ms limit
        // paces the loop.
        ReadAvailable(20);
    }
}

}  // namespace morva::test
