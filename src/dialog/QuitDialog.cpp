#include "dialog/QuitDialog.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/RTXDebug.h"

namespace {

// The shut-down's save form: mute the monitor first.
constexpr int kMuteOnShutdown = 0x8000;

}  // namespace

QuitDialog::QuitDialog(int quitFlags, const char *title, const char *prompt, const char *final0, const char *final1,
                       int level)
    : SelectionDialog(level, 0, 0), quitFlags(quitFlags), title(title), prompt(prompt), final0(final0), final1(final1)
{}

const char *QuitDialog::FormatString()
{
    std::snprintf(formatted, sizeof formatted, "%-16.16s\n%-8.8s &NO &YES ", title ? title : "", prompt ? prompt : "");
    return formatted;
}

int QuitDialog::Accept()
{
    if (Choice() != 1)
        return Dialog::Accept();
    CursorOff();
    int flags = quitFlags;
    if (CommonUnmountWarnings(&flags, nullptr) < 0)
        return Complete();
    RTXDebug::Printf("Shutdown: saving the state and unmounting (flags 0x%x)\n", flags | kMuteOnShutdown);
    int status = 0;
    {
        BlinkOpBlock block(this, "  SAVING STATE  ");
        if (Controller *c = theController)
            status = c->Shutdown(&block, flags | kMuteOnShutdown, 0, 1);
    }
    CursorOff();
    // The power-off page is shown only when the disks are really down: a
    // unit whose unmount failed says so and goes back to the menus, where
    // the user can try again, rather than invite a power-off that could
    // lose what is not on the disks.
    if (status != 0) {
        RTXDebug::Printf("Shutdown: controller status %d\n", status);
        return Message("CAN'T UNMOUNT", nullptr, 1);
    }
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new LoopForeverDialog(final0, final1, Level() + 1));
    return Continue();
}

ShutdownDialog::ShutdownDialog(int level)
    : QuitDialog(0, "SYSTEM SHUTDOWN", "PROCEED?", "YOU MAY SAFELY", "TURN OFF POWER", level)
{}
