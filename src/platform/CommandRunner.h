// External programs. Every program the system starts goes through one
// runner that executes an argument vector directly (no command interpreter),
// so no text taken from settings or from a peer can change what is run.
// Tests install a recording double in place of the real runner.
#pragma once

#include <string>
#include <vector>

namespace platform {

class CommandRunner {
public:
    virtual ~CommandRunner() = default;

    // Runs argv[0] (searched on PATH when it holds no slash) with the given
    // arguments and the process environment plus `extraEnv` ("NAME=value",
    // replacing a variable of the same name), and waits for it to end.
    // Returns its exit status (0-255), 128 + n when signal n ended it, or 127
    // when it could not be started (empty argv, program missing).
    virtual int Run(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv = {});

    // The runner in use: the process-wide real runner unless another is
    // installed.
    static CommandRunner &Current();
    // Installs a runner (not owned); null restores the real one.
    static void Install(CommandRunner *runner);
};

// Joins an argument vector into one line for a log, each argument that holds
// a blank or a quote in double quotes.
std::string CommandLineText(const std::vector<std::string> &argv);

}  // namespace platform
