// The archive task: backup, restore, export and import run on it. It idles
// until those are built on it.
#pragma once

#include "rtx/RTXTask.h"

class Archiver : public RTXTask {
public:
    Archiver();
    ~Archiver() override;
    void Main() override;
};

// Null until the task is made.
extern Archiver *theArchiver;
