// The user-interface task: every key source feeds it and it runs the
// dialogs. It idles until the dialog framework is built on it.
#pragma once

#include "rtx/RTXTask.h"

class DialogManager : public RTXTask {
public:
    DialogManager();
    ~DialogManager() override;
    void Main() override;
};

// Null until the task is made.
extern DialogManager *theDialogManager;
