// The LCD messages and the cancel-message flag of the dialog manager, as
// the background jobs reach them through the user interface.
#pragma once

#include "panel/UserInterface.h"

inline void JobLcd(const char *line0, const char *line1 = nullptr)
{
    if (UserInterface *ui = theUserInterface)
        ui->Message(line0, line1, 0);
}

inline void JobCancelMessageFlag(int on)
{
    if (UserInterface *ui = theUserInterface)
        ui->CancelMessageDialogFlag(on);
}
