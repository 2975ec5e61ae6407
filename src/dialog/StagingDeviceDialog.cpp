/*
 * Runs a chooser's staging step either at once or after a conflicting background job has stopped.
 * StageAfterRunningJob decides which. If the user agrees to the cancel, it sets waitTicks to 0,
 * and Tick then drives CancelWaitStep instead of the base page until waitTicks is back at -1.
 * ButtonPress reads the same counter.
 */
#include "dialog/StagingDeviceDialog.h"

#include <cstdio>

#include "bgtask/BackgroundTaskManager.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "dialog/RunningJob.h"
#include "grafix/Grafix.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/RTXDebug.h"

int StagingDeviceDialog::cancelWaitTicks = StagingDeviceDialog::kCancelWaitTicks;

StagingDeviceDialog::StagingDeviceDialog(const char *page, const char *title, int allowMounted, int unformatted,
                                         int writing, int level)
    : ArchiveStorageDeviceDialog(title, allowMounted, unformatted, writing, level), page(page)
{}

StagingDeviceDialog::~StagingDeviceDialog() { delete waitBlink; }

int StagingDeviceDialog::StageAfterRunningJob()
{
    Grafix *g = theGrafix;
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    // With no flag set, or no manager to ask, there is no job to wait for and staging starts
    // within this call.
    if (!g || !tasks || !g->BackgroundTaskLCDOnFlag())
        return StagingOn();
    tasks->OpCode(jobCode);
    if (!runningjob::Cancellable(tasks->Operation()))
        return Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
    char question[32];
    std::snprintf(question, sizeof question, "%s IN PROGRESS", jobCode);
    if (Confirm(question, "CANCEL?", 1, "NO", "YES") != 1)
        return Continue();
    tasks->RequestCancel();
    waitTicks = 0;
    waitBlink = new BlinkOpBlock(this);
    return CancelWaitStep();
}

int StagingDeviceDialog::CancelWaitStep()
{
    BackgroundTaskManager *tasks = theBackgroundTaskManager;
    const bool stopped = !tasks || runningjob::Stopped(tasks->Status());
    // With the default of 200, calls 1 to 199 return here and call 200 gives up. The first call
    // comes straight from StageAfterRunningJob, so a job that has already stopped costs no tick.
    if (!stopped && ++waitTicks < cancelWaitTicks)
        return Continue();
    // Reset before the result is known, so keys and ticks reach the base page again whichever way
    // the wait ended.
    waitTicks = -1;
    delete waitBlink;
    waitBlink = nullptr;
    if (!stopped) {
        RTXDebug::Printf("%s: %s did not stop\n", page, jobCode);
        return Message(" TASK RUNNING!  ", "   TRY LATER    ", 1);
    }
    const int result = StagingOn();
    char line[32];
    std::snprintf(line, sizeof line, " %s CANCELLED ", jobCode);
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new MessageDialog(line, "PRESS ANY BUTTON", 0));
    return result;
}

int StagingDeviceDialog::Tick()
{
    if (WaitingForCancel())
        return CancelWaitStep();
    return ArchiveStorageDeviceDialog::Tick();
}

int StagingDeviceDialog::ButtonPress(unsigned key)
{
    if (WaitingForCancel())
        return Continue();
    return ArchiveStorageDeviceDialog::ButtonPress(key);
}
