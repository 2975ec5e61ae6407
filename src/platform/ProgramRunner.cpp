#include "platform/ProgramRunner.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

extern char **environ;

namespace platform {
namespace {

std::atomic<ProgramRunner *> installed{nullptr};

// The environment for the child: the process environment with the extra
// entries added, each replacing a variable of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string> &extraEnv)
{
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto &x : extraEnv)
            if (x.substr(0, x.find('=')) == name)
                replaced = true;
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto &x : extraEnv)
        env.push_back(x);
    return env;
}

std::vector<char *> Pointers(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    out.reserve(strings.size() + 1);
    for (auto &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

pid_t ProgramRunner::Start(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv)
{
    if (argv.empty() || argv[0].empty())
        return -1;
    std::vector<std::string> args(argv);
    std::vector<std::string> env = ChildEnvironment(extraEnv);
    std::vector<char *> argp = Pointers(args);
    std::vector<char *> envp = Pointers(env);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling and an empty mask, not
    // with whatever the calling thread blocked.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = argv[0].find('/') == std::string::npos
                 ? posix_spawnp(&pid, argp[0], nullptr, &attr, argp.data(), envp.data())
                 : posix_spawn(&pid, argp[0], nullptr, &attr, argp.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

int ProgramRunner::Run(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv)
{
    pid_t pid = Start(argv, extraEnv);
    if (pid < 0)
        return 127;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 127;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 127;
}

bool ProgramRunner::Running(pid_t pid)
{
    if (pid <= 0)
        return false;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0)
        return true;
    if (r < 0 && errno == ECHILD)
        return kill(pid, 0) == 0;
    return false;
}

ProgramRunner &ProgramRunner::Current()
{
    static ProgramRunner real;
    ProgramRunner *r = installed.load();
    return r ? *r : real;
}

void ProgramRunner::Install(ProgramRunner *runner) { installed.store(runner); }

std::string ProgramLineText(const std::vector<std::string> &argv)
{
    std::string line;
    for (const auto &a : argv) {
        if (!line.empty())
            line += ' ';
        if (a.empty() || a.find_first_of(" \t\"'") != std::string::npos) {
            line += '"';
            for (char c : a) {
                if (c == '"' || c == '\\')
                    line += '\\';
                line += c;
            }
            line += '"';
        } else {
            line += a;
        }
    }
    return line;
}

}  // namespace platform
