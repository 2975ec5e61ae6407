// The macro task: plays recorded key macros. It idles until macros are
// built on it.
#pragma once

#include "rtx/RTXTask.h"

class MacroManager : public RTXTask {
public:
    MacroManager();
    ~MacroManager() override;
    void Main() override;
};

// Null until the task is made.
extern MacroManager *theMacroManager;
