// The recorder under a pseudo-terminal, for tests that drive it from its
// keyboard: the program runs on the slave side with MORVA_ROOT set to a
// test's home, the test types on the master side and reads what it prints.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "support/Process.h"

namespace morva::test {

using Clock = std::chrono::steady_clock;

// The program on the slave side of a pseudo-terminal; the test types on
// the master side and reads what the program prints.
class TerminalSession {
public:
    // What the program shows on its terminal: every line (as the tests that
    // read its output want), or only what a user acts on, as a user's
    // start shows.
    enum class Lines { Every, User };

    TerminalSession(const std::string &home, Lines lines = Lines::Every)
    {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            setenv("MORVA_ROOT", home.c_str(), 1);
            if (lines == Lines::Every)
                setenv("MORVA_CONSOLE", "all", 1);
            else
                unsetenv("MORVA_CONSOLE");
            execl(MORVA_EXE, MORVA_EXE, (char *)nullptr);
            _exit(127);
        }
    }
    ~TerminalSession()
    {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            close(master);
    }
    bool Started() const { return pid > 0 && master >= 0; }
    pid_t Pid() const { return pid; }
    void Type(const std::string &bytes) { (void)!write(master, bytes.data(), bytes.size()); }
    void Signal(int sig) { kill(pid, sig); }
    // Reads until `needle` appears after `from` or the time runs out.
    bool WaitFor(const std::string &needle, size_t from = 0, int seconds = 60)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (output.find(needle, from) == std::string::npos) {
            if (Clock::now() > deadline || !ReadSome(200))
                return output.find(needle, from) != std::string::npos;
        }
        return true;
    }
    // The exit status once the program ends (-1 after the time limit).
    int Wait(int seconds = 60)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                while (ReadSome(50)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ReadSome(50);
        }
        return -1;
    }
    termios Settings() const
    {
        termios t{};
        tcgetattr(master, &t);
        return t;
    }
    const std::string &Output() const { return output; }

private:
    // False once the terminal is closed on the program's side.
    bool ReadSome(int millis)
    {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, millis) <= 0)
            return true;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        output.append(buffer, size_t(n));
        return true;
    }
    pid_t pid = -1;
    int master = -1;
    bool ended = false;
    std::string output;
};

// Types `keys` and waits for each of `lines` in what the program prints
// from then on.
inline ::testing::AssertionResult Press(TerminalSession &s, const std::string &keys,
                                        std::initializer_list<const char *> lines)
{
    const size_t mark = s.Output().size();
    s.Type(keys);
    for (const char *line : lines)
        if (!s.WaitFor(line, mark))
            return ::testing::AssertionFailure() << "no \"" << line << "\" after the keys:\n"
                                                 << s.Output().substr(mark);
    return ::testing::AssertionSuccess();
}

// The start-up system check runs by itself on its sixth tick: it mounts
// the disks and loads the project, then logs its end; no key is needed.
inline ::testing::AssertionResult AcceptStartUpCheck(TerminalSession &s)
{
    if (!s.WaitFor("SystemCheckDialog: Startup complete!"))
        return ::testing::AssertionFailure() << "the start-up check did not end:\n" << s.Output();
    return ::testing::AssertionSuccess();
}

inline constexpr const char *kF1 = "\x1bOP", *kCtrlR = "\x12", *kCtrlS = "\x13", *kCtrlC = "\x03";

// Waits until the started recorder reads the keyboard and its recording
// disk is up.
inline ::testing::AssertionResult DiskUp(TerminalSession &s)
{
    if (!s.Started() || !s.WaitFor("Keyboard: Space play") || !s.WaitFor("Disk 0: audio volume"))
        return ::testing::AssertionFailure() << s.Output();
    return ::testing::AssertionSuccess();
}

// Ctrl-C, and the recorder ends cleanly once it has stopped everything.
inline ::testing::AssertionResult Quit(TerminalSession &s)
{
    s.Type(kCtrlC);
    if (s.Wait() != 0 || s.Output().find("Stopped everything.") == std::string::npos)
        return ::testing::AssertionFailure() << s.Output();
    return ::testing::AssertionSuccess();
}

}  // namespace morva::test
