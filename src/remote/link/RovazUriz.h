// The multi-unit link task. It idles until the link protocol is built on it.
#pragma once

#include "rtx/RTXTask.h"

class RovazUriz : public RTXTask {
public:
    RovazUriz();
    ~RovazUriz() override;
    void Main() override;
};

// Null until the task is made.
extern RovazUriz *theRovazUriz;
