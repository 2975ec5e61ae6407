#include "remote/Display.h"

Display *theDisplay = nullptr;

Display::Display(RTXSimpleCommPort *p) : port(p) { theDisplay = this; }

Display::~Display()
{
    if (theDisplay == this)
        theDisplay = nullptr;
}

int Display::Send(RemoteBusTransmitter *tx)
{
    if (int r = lcd.Send(tx, kLcdAddress))
        return r;
    return BitmaskFlag() ? meters.SendBitmasks(tx) : meters.Send(tx);
}
