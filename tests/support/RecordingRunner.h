// A command runner that runs nothing: it keeps every argument vector and
// extra environment it is given (run or started), and answers with a set
// exit status. While
// it lives it is the process's runner.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ProgramRunner.h"

namespace morva::test {

class RecordingRunner : public platform::ProgramRunner {
public:
    struct Call {
        std::vector<std::string> argv;
        std::vector<std::string> env;
    };

    RecordingRunner() { Install(this); }
    ~RecordingRunner() override { Install(nullptr); }

    int Run(const std::vector<std::string> &argv, const std::vector<std::string> &env) override
    {
        std::lock_guard<std::mutex> g(mutex);
        calls.push_back({argv, env});
        if (onRun)
            onRun(calls.back());
        return status;
    }

    // A started program is kept like a run one and never runs: no process
    // to wait for.
    pid_t Start(const std::vector<std::string> &argv, const std::vector<std::string> &env) override
    {
        Run(argv, env);
        return -1;
    }
    bool Running(pid_t) override { return false; }
    pid_t Launch(const platform::ProgramLaunch &launch) override
    {
        Run(launch.argv, launch.extraEnv);
        return -1;
    }

    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> g(mutex);
        return calls;
    }

    int status = 0;
    // Called with each call while the runner holds it (to look at files the
    // command would read, for instance).
    std::function<void(const Call &)> onRun;

private:
    mutable std::mutex mutex;
    std::vector<Call> calls;
};

}  // namespace morva::test
