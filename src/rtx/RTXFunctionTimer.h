// A software timer that calls a plain function on the timer task at every
// expiry. The function must not block.
#pragma once

#include "rtx/RTXTimer.h"

class RTXFunctionTimer : public RTXTimer {
public:
    RTXFunctionTimer(void (*function)(), int ticks, int periodic);
    ~RTXFunctionTimer() override;
    void Tick() override;

private:
    void (*function)();
};
