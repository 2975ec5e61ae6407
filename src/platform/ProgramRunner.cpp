#include "platform/ProgramRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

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

// The children Launch started whose end its reader has not reaped yet: a
// kill goes only to one of them, and only while it cannot have been reaped
// (so its id cannot have gone to another process).
std::mutex launchedLock;
std::set<pid_t> launched;  // guarded by launchedLock

// The spawn attributes every child gets: default signal handling and an
// empty mask, not whatever the calling thread blocked.
class SpawnAttributes {
public:
    SpawnAttributes()
    {
        posix_spawnattr_init(&attr);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;
    posix_spawnattr_t attr;
};

int Spawn(pid_t *pid, const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv,
          const posix_spawn_file_actions_t *actions)
{
    std::vector<std::string> args(argv);
    std::vector<std::string> env = ChildEnvironment(extraEnv);
    std::vector<char *> argp = Pointers(args);
    std::vector<char *> envp = Pointers(env);
    SpawnAttributes a;
    return argv[0].find('/') == std::string::npos
               ? posix_spawnp(pid, argp[0], actions, &a.attr, argp.data(), envp.data())
               : posix_spawn(pid, argp[0], actions, &a.attr, argp.data(), envp.data());
}

int StatusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 127;
}

// Hands the output's lines to the callback as they end, then the rest.
void ReadLines(int fd, const std::function<void(const std::string &)> &onLine)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            char c = buffer[i];
            if (c == '\n' || c == '\r') {
                if (!pending.empty() && onLine)
                    onLine(pending);
                pending.clear();
            } else {
                pending += c;
            }
        }
    }
    if (!pending.empty() && onLine)
        onLine(pending);
}

// Waits for a launched child's end, takes it out of the kill list, then
// reaps it; its status.
int ReapLaunched(pid_t pid)
{
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> g(launchedLock);
        launched.erase(pid);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 127;
    }
    return StatusOf(status);
}

}  // namespace

pid_t ProgramRunner::Launch(const ProgramLaunch &launch)
{
    if (launch.argv.empty() || launch.argv[0].empty())
        return -1;
    // The input is a socket pair, so a write to a child that stopped reading
    // fails with EPIPE instead of raising SIGPIPE in the recorder.
    int in[2], out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        return -1;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    if (!launch.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, launch.workingFolder.c_str());
    pid_t pid = -1;
    int rc;
    {
        // Listed before its reader can reap it.
        std::lock_guard<std::mutex> g(launchedLock);
        rc = Spawn(&pid, launch.argv, launch.extraEnv, &actions);
        if (rc == 0)
            launched.insert(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        errno = rc;
        return -1;
    }
    // The input goes on a thread of its own: a child that writes while it
    // reads can never block on us.
    std::thread([fd = in[1], text = launch.standardInput] {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t put = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            done += size_t(put);
        }
        ::close(fd);
    }).detach();
    std::thread([fd = out[0], pid, onLine = launch.onLine, onEnd = launch.onEnd] {
        ReadLines(fd, onLine);
        ::close(fd);
        int status = ReapLaunched(pid);
        if (onEnd)
            onEnd(status);
    }).detach();
    return pid;
}

bool ProgramRunner::Kill(pid_t pid)
{
    std::lock_guard<std::mutex> g(launchedLock);
    return pid > 0 && launched.count(pid) != 0 && ::kill(pid, SIGKILL) == 0;
}

pid_t ProgramRunner::Start(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv)
{
    if (argv.empty() || argv[0].empty())
        return -1;
    pid_t pid = -1;
    int rc = Spawn(&pid, argv, extraEnv, nullptr);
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
    return StatusOf(status);
}

bool ProgramRunner::Running(pid_t pid)
{
    if (pid <= 0)
        return false;
    {
        std::lock_guard<std::mutex> g(launchedLock);
        if (launched.count(pid))
            return true;  // its reader reaps it
    }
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
