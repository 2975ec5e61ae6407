// Work handed to the controller task by another task: queued like a
// command (Controller::SendCommand), and the caller waits for its answer.
// The work runs on the controller task, where the temporary song and the
// project files belong.
#pragma once

#include <functional>
#include <utility>

#include "control/ContCommand.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

class TaskWork final : public ContCommand {
public:
    TaskWork(const char *name, std::function<err::Code()> work) : name(name), work(std::move(work)) {}
    const char *Name() const override { return name; }
    void Trace() const override { RTXDebug::Printf("%s()\n", name); }
    err::Code Execute() override { return work(); }

private:
    const char *name;
    std::function<err::Code()> work;
};
