#include "control/Controller.h"

#include "model/Prefs.h"

Controller *theController = nullptr;

Controller::Controller()
    : RTXTask("CTL:Controller", 20, 25, 2048), prefs_(std::make_unique<::Prefs>())
{
    theController = this;
}

Controller::~Controller()
{
    if (theController == this)
        theController = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void Controller::Main()
{
    while (!StopFlag())
        Sleep(291);
}
