// The 9-pin machine-control transport task.
#pragma once

#include "rtx/RTXTask.h"

class SonyTransport : public RTXTask {
public:
    SonyTransport();
    ~SonyTransport() override;
    void Main() override;
};

// Null until the task is made.
extern SonyTransport *theSonyTransport;
