// External programs. Every program the system starts goes through this one
// runner, which executes an argument vector directly with posix_spawn (no
// command interpreter), so no name taken from a catalogue, a folder or a
// setting can change what is run. Tests may install a double in its place.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

// A program started with its own working folder and input, whose output is
// read as lines while it runs.
struct ProgramLaunch {
    std::vector<std::string> argv;
    std::vector<std::string> extraEnv;  // as for ProgramRunner::Run
    // The child's working folder (the recorder's own never changes); empty:
    // the recorder's.
    std::string workingFolder;
    // Written to the child's standard input, which is then closed (empty:
    // an input that ends at once).
    std::string standardInput;
    // Each line of the child's standard output and error, as they come (a
    // carriage return ends a line as a line feed does, so progress lines
    // that overwrite each other arrive one by one), on a reader thread.
    std::function<void(const std::string &line)> onLine;
    // The child's end, after its last line, on the reader thread: the exit
    // status (0-255) or 128 + n when signal n ended it.
    std::function<void(int status)> onEnd;
};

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

    // Whether a process started by Start or Launch still runs (reaps one
    // Start made when it ended; Launch's reader reaps its own).
    virtual bool Running(pid_t pid);

    // Starts a program as `launch` says without waiting; its process id, or
    // -1 when it could not be started (nothing is called back then).
    virtual pid_t Launch(const ProgramLaunch &launch);
    // Kills (SIGKILL) a child Launch started and that has not been reaped
    // yet, that process alone; false for any other process id.
    virtual bool Kill(pid_t pid);

    // The runner in use: the real one unless another was installed.
    static ProgramRunner &Current();
    // Installs a runner (not owned); null restores the real one.
    static void Install(ProgramRunner *runner);
};

// The argument vector as one line for a log; arguments holding blanks or
// quotes are written in double quotes.
std::string ProgramLineText(const std::vector<std::string> &argv);

}  // namespace platform
