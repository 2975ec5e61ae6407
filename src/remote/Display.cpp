#include "remote/Display.h"

Display *theDisplay = nullptr;

Display::Display(RTXSimpleCommPort *p) : port(p) { theDisplay = this; }

Display::~Display()
{
    if (theDisplay == this)
        theDisplay = nullptr;
}
