// The controller task: the transport, the edits and the project operations
// run on it. It idles until those are built on it.
#pragma once

#include "rtx/RTXTask.h"

class Controller : public RTXTask {
public:
    Controller();
    ~Controller() override;
    void Main() override;
};

// Null until the task is made.
extern Controller *theController;
