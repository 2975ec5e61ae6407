// External programs. Every program the system starts goes through this one
// runner, which executes an argument vector directly with posix_spawn (no
// command interpreter), so no name taken from a catalogue, a folder or a
// setting can change what is run. Tests may install a double in its place.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

class ProgramRunner {
public:
    virtual ~ProgramRunner() = default;

    // Runs argv[0] (searched on PATH when it holds no slash) and waits for
    // it. `extraEnv` holds "NAME=value" entries added to (or replacing those
    // of) the process environment. Returns the exit status (0-255), 128 + n
    // when signal n ended it, or 127 when it could not be started.
    virtual int Run(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv = {});

    // Starts the program without waiting; its process id, or -1.
    virtual pid_t Start(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv = {});

    // Whether a process started by Start still runs (reaps it when it ended).
    virtual bool Running(pid_t pid);

    // The runner in use: the real one unless another was installed.
    static ProgramRunner &Current();
    // Installs a runner (not owned); null restores the real one.
    static void Install(ProgramRunner *runner);
};

// The argument vector as one line for a log; arguments holding blanks or
// quotes are written in double quotes.
std::string ProgramLineText(const std::vector<std::string> &argv);

}  // namespace platform
