// An archive chooser whose write to a blank disc is staged on the system
// volume before it is burnt. The staging folder is emptied only once no
// background job writes to it: a running job the user may cancel is asked
// ("%s IN PROGRESS" / "CANCEL?") and, cancelled, waited for on the page's
// ticks (keys are swallowed meanwhile, the LCD blinks); once it has
// stopped, the staging step runs and " %s CANCELLED " shows over its page.
// A job that may not be cancelled, or does not stop in time, gives
// " TASK RUNNING!  " / "   TRY LATER    ", closing the chain.
#pragma once

#include "dialog/StorageDeviceDialog.h"

class LongOpBlock;

class StagingDeviceDialog : public ArchiveStorageDeviceDialog {
public:
    // `page` names the page in the log.
    StagingDeviceDialog(const char *page, const char *title, int allowMounted, int unformatted, int writing, int level);
    ~StagingDeviceDialog() override;
    int Tick() override;
    int ButtonPress(unsigned key) override;

    // The bounded wait for a cancelled job to stop, in the page's 20 Hz
    // ticks (200: ten seconds). Tests shorten it.
    static constexpr int kCancelWaitTicks = 200;
    static void CancelWaitTicks(int ticks) { cancelWaitTicks = ticks; }
    bool WaitingForCancel() const { return waitTicks >= 0; }

protected:
    // The staging road after the chooser, as above; a pop count.
    int StageAfterRunningJob();
    // Empties the staging folder and opens the next page; a pop count.
    virtual int StagingOn() = 0;

private:
    static int cancelWaitTicks;
    // One tick of the wait for the cancelled job; a pop count.
    int CancelWaitStep();

    const char *page;
    int waitTicks = -1;
    char jobCode[16] = {};
    LongOpBlock *waitBlink = nullptr;
};
