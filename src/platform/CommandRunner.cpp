/*
 * Starts a program from an argument vector, waits for it and folds the outcome into one int. Run
 * hands posix_spawnp null-terminated pointer arrays that borrow from strings kept alive until the
 * call returns. Callers reach a runner through Current, which reads the atomic pointer that
 * Install sets.
 */
#include "platform/CommandRunner.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

extern char **environ;

namespace platform {

namespace {
CommandRunner gRealRunner;
std::atomic<CommandRunner *> gInstalled{nullptr};
}  // namespace

int CommandRunner::Run(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv)
{
    if (argv.empty() || argv[0].empty())
        return 127;

    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    // The environment: ours, with each extra entry replacing a variable of
    // the same name.
    std::vector<std::string> envText;
    for (char **e = environ; e && *e; ++e) {
        const char *eq = std::strchr(*e, '=');
        size_t nameLen = eq ? size_t(eq - *e) : std::strlen(*e);
        bool replaced = false;
        // The '=' must follow the name directly: against "PATH=/bin" an extra "PATHEXT=1" matches
        // four characters, but x[4] is 'E', so PATH stays.
        for (const std::string &x : extraEnv)
            if (x.size() > nameLen && x.compare(0, nameLen, *e, nameLen) == 0 && x[nameLen] == '=')
                replaced = true;
        if (!replaced)
            envText.emplace_back(*e);
    }
    for (const std::string &x : extraEnv)
        if (x.find('=') != std::string::npos)
            envText.push_back(x);
    std::vector<char *> env;
    env.reserve(envText.size() + 1);
    // Pointers are taken only once envText is complete, since its growth would move the strings.
    for (std::string &e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);

    // The child takes the default signal mask and dispositions, whatever the
    // caller's thread blocks.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // The mask and the default set take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // The error is the return value, not errno.
    int err = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), env.data());
    posix_spawnattr_destroy(&attr);
    if (err != 0)
        return 127;

    int status = 0;
    // A signal handler may interrupt the wait; retrying keeps the child's status from being lost.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 127;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Signal 9 gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 127;
}

CommandRunner &CommandRunner::Current()
{
    // Loaded once, so the test and the use see the same pointer.
    CommandRunner *r = gInstalled.load();
    return r ? *r : gRealRunner;
}

void CommandRunner::Install(CommandRunner *runner) { gInstalled = runner; }

std::string CommandLineText(const std::vector<std::string> &argv)
{
    std::string line;
    for (const std::string &a : argv) {
        if (!line.empty())
            line += ' ';
        // An empty argument is quoted too, or it would vanish from the line.
        if (a.empty() || a.find_first_of(" \t\"'") != std::string::npos)
            line += '"' + a + '"';
        else
            line += a;
    }
    return line;
}

}  // namespace platform
