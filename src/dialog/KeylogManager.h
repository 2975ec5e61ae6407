// The key-log task: records key presses while key logging is on. The
// application makes it but never schedules it.
#pragma once

#include "rtx/RTXTask.h"

class KeylogManager : public RTXTask {
public:
    KeylogManager();
    ~KeylogManager() override;
    void Main() override;
};

// Null until the task is made.
extern KeylogManager *theKeylogManager;
