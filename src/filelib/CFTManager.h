// The record-recovery task. The application schedules it only when record
// recovery is on. It idles until record recovery is built on it.
#pragma once

#include "rtx/RTXTask.h"

class CFTManager : public RTXTask {
public:
    CFTManager();
    ~CFTManager() override;
    void Main() override;
};

// Null until the task is made.
extern CFTManager *theRecoveryManager;
