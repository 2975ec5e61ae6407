/*
 * Ticks count down between phase flips; with no LCD at hand the phase still flips, just unseen.
 */
#include "dialog/LocateBlink.h"

#include "remote/Display.h"
#include "remote/LCD.h"

void LocateBlink::Tick()
{
    if (countdown > 0) {
        --countdown;
        return;
    }
    phase = !phase;
    countdown = kTicksBetween;
    if (theDisplay && theDisplay->Lcd())
        theDisplay->Lcd()->WriteChar(kColumn, 0, phase ? character : ' ', 1);
}
