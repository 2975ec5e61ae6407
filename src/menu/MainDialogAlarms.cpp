// The status alarms of the root page. Problems found on other tasks (the
// controller, the engine, the link, the archiver, the disk layer) raise a
// flag or a counter; the root page's tick, which runs whenever no other
// dialog is open, shows each raised one as an LCD message and clears it, so
// one raise gives one message however long the condition lasts. Alarms
// raised while a menu is open all open on the first tick after it closes,
// the latest step's message on top.
//
// Each flag is read and cleared in one atomic exchange: a raise that lands
// between a separate read and clear would be lost, and for the link's
// realignment and timeout values that raise is another unit's report.
//
// The tick's steps, in order:
// | flag or counter                  | message (line 0 / line 1)                             |
// |----------------------------------|-------------------------------------------------------|
// | disk full while recording        | "NO DISK SPACE" / "CAN'T RECORD"                      |
// | chase refused                    | "SYNC PROCESSOR" / "NOT INSTALLED"                    |
// | scrub refused                    | "CAN'T SCRUB" / "WHILE CHASING"                       |
// | digital input format (*)         | "AES/EBU ILLEGAL", " S/PDIF ILLEGAL", "BAD INPUT      |
// |                                  | FORMAT", queued (second line "PRESS ANY BUTTON")      |
// | digital input rate (*)           | the rate's text (kRateTexts), queued                  |
// | disk exchanged while mounted     | disk-write errors counted, disks unmounted,           |
// |                                  | "HOT SWAP ERROR!" / "POWER OFF&REBOOT"                |
// | directory moved under the volume | slow-host error counted, disks unmounted,             |
// |                                  | "MEMORY CORRUPTED" / "POWER OFF&REBOOT"               |
// | new network card (once)          | "REBOOT TO ENABLE" / "NEW NETWORK CARD"               |
// | link realignment                 | "SLAVE%d SYNC ERR:" / "%+d SAMPLES"                   |
// | link timeout                     | "LOST ROVAZURIZ" / "COMM WITH MASTER" or "...ID=%d"   |
// | link slaves to configure         | the slave dialog (it clears the flag)                 |
// | link disabled                    | "ROVAZURIZ" / "DISABLED" for 2 s                      |
// | tape drive to clean              | "  TAPE DRIVE " / " NEEDS CLEANING"; the tick ends    |
// | oversized drive                  | "VOLUME SIZE ERR" / "CALL TECH SUPP"                  |
// | optical drive, CD test           | the CD test's waiting play or stop request            |
// (*) only while the AES-flag-ignore preference is off; the values stay.
#include <cstdio>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/MessageDialog.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/Directory.h"
#include "menu/MainDialog.h"
#include "menu/MainDialogAlarms.h"
#include "menu/RootKeyShells.h"
#include "model/Prefs.h"
#include "panel/BlinkOpBlock.h"
#include "panel/ShellHooks.h"
#include "platform/Status.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "scsi/SDevice.h"
#include "settings/MorvaGlobals.h"

namespace rootalarm {

const RateRow kRateTexts[16] = {
    {32000, " 32 KHz ILLEGAL"},  {44056, " 44.056 ILLEGAL"},  {44100, "44.1 KHz ILLEGAL"}, {47952, " 47.952 ILLEGAL"},
    {48000, " 48 KHz ILLEGAL"},  {64000, " 64 KHz ILLEGAL"},  {88112, " 88.112 ILLEGAL"},  {88200, "88.2 KHz ILLEGAL"},
    {95904, " 95.904 ILLEGAL"},  {96000, " 96 KHz ILLEGAL"},  {128000, "128 KHz ILLEGAL"}, {176224, "176.224 ILLEGAL"},
    {176400, " 176.4 ILLEGAL "}, {191808, "191.808 ILLEGAL"}, {192000, "192 KHz ILLEGAL"}, {1, "SRATE NOT INDIC"},
};

const char *RateText(int rate)
{
    for (const RateRow &row : kRateTexts)
        if (row.rate == rate)
            return row.text;
    return "BAD SAMPLE RATE";
}

const char *FormatText(int format)
{
    switch (format) {
    case 0: return "AES/EBU ILLEGAL";
    case 1: return " S/PDIF ILLEGAL";
    default: return "BAD INPUT FORMAT";
    }
}

void (*realignHook)() = nullptr;

}  // namespace rootalarm

namespace {

void Open(Dialog *dialog)
{
    if (theDialogManager)
        theDialogManager->PushDialog(dialog);
    else
        delete dialog;
}

void OpenMessage(const char *line0, const char *line1) { Open(new MessageDialog(line0, line1, 0)); }

void Queue(const char *text)
{
    if (theDialogManager)
        theDialogManager->Message(text, nullptr, 0);
}

bool IgnoringInputFlags(Controller *c) { return c->Prefs() && c->Prefs()->AESFlagIgnoreMode() != 0; }

void DiskFull(Controller *c)
{
    if (c->TakeDiskFullPunchOutFlag())
        OpenMessage("NO DISK SPACE", "CAN'T RECORD");
}

void ChaseRefused(Controller *c)
{
    if (c->TakeCantChaseFlag())
        OpenMessage("SYNC PROCESSOR", "NOT INSTALLED");
}

void ScrubRefused(Controller *c)
{
    if (c->TakeCantScrubFlag())
        OpenMessage("CAN'T SCRUB", "WHILE CHASING");
}

void InputFormat(Controller *c)
{
    if (IgnoringInputFlags(c))
        return;
    const int format = c->TakeBadInputFormat();
    if (format != -1)
        Queue(rootalarm::FormatText(format));
}

void InputRate(Controller *c)
{
    if (IgnoringInputFlags(c))
        return;
    const int rate = c->TakeBadSampleRate();
    if (rate != -1)
        Queue(rootalarm::RateText(rate));
}

void UnmountDisks(Dialog *root, Controller *c)
{
    BlinkOpBlock blink(root);
    if (err::Code rc = c->Unmount(0, 0))
        RTXDebug::Printf("Root page: unmount after a disk fault failed (%d)\n", int(rc));
}

void HotSwap(Dialog *root, Controller *c)
{
    if (FILEDIR_HackSwapCount.exchange(0) == 0)
        return;
    if (RI8 *engine = theRI8)
        for (int volume = 0; volume < 3; ++volume)
            engine->IncErrorDiskWrite(volume);
    UnmountDisks(root, c);
    OpenMessage("HOT SWAP ERROR!", "POWER OFF&REBOOT");
}

void DirectoryCorrupted(Dialog *root, Controller *c)
{
    if (FILEDIR_HackErrorCount.exchange(0) == 0)
        return;
    if (RI8 *engine = theRI8)
        engine->IncErrorHostSlow();
    UnmountDisks(root, c);
    OpenMessage("MEMORY CORRUPTED", "POWER OFF&REBOOT");
}

void LinkRealign(RovazUriz *link)
{
    const long value = link->TakeRealignMessageFlag();
    if (value == 0)
        return;
    if (rootalarm::realignHook)
        rootalarm::realignHook();
    char line0[32], line1[32];
    std::snprintf(line0, sizeof line0, "SLAVE%d SYNC ERR:", int(value & 0xff));
    std::snprintf(line1, sizeof line1, "%+ld SAMPLES", value >> 8);
    OpenMessage(line0, line1);
}

void LinkTimeout(RovazUriz *link)
{
    const int value = link->TakeTimeoutMask();
    if (value == 0)
        return;
    char line0[32], line1[32];
    if (value == -1)
        std::snprintf(line1, sizeof line1, "COMM WITH MASTER");
    else
        std::snprintf(line1, sizeof line1, "COMM WITH ID=%d", value);
    std::snprintf(line0, sizeof line0, "LOST %s", DIALOG_linkName);
    OpenMessage(line0, line1);
}

void LinkSlaves(RovazUriz *link)
{
    if (link->ConfigureSlavesFlag())
        Open(new RovazUrizSlaveDialog(0));
}

void LinkDisabled(RovazUriz *link)
{
    if (link->TakeDisableRovazUrizFlag())
        Open(new MessageTimeoutDialog(DIALOG_linkName, "DISABLED", 0, 40));
}

void DriveTooLarge()
{
    if (FILESCSI_driveTooLargeFlag.exchange(0))
        OpenMessage("VOLUME SIZE ERR", "CALL TECH SUPP");
}

// The optical drive's status and the CD test's waiting requests.
void OpticalDrive()
{
    const long status = DVD_status;
    if (status == B_DEV_DOOR_OPEN || status == B_DEV_NOT_READY)
        CDplayingFlag = 0;
    if (status != 0)
        return;
    char error[81] = "";
    if (CDplayerPendingPlay) {
        if (shellhook::CDPlayFrom(1) == -1) {
            shellhook::CDLastError(error, sizeof error);
            RTXDebug::Printf("CD_Player Test Failed: %s (Play)\n", error);
        } else {
            RTXDebug::Printf("CD_Player Test: Playing from track 1\n");
            CDplayingFlag = 1;
        }
        CDplayerPendingPlay = 0;
    } else if (CDplayerPendingStop) {
        if (shellhook::CDStop() == -1) {
            shellhook::CDLastError(error, sizeof error);
            RTXDebug::Printf("CD_Player Test Failed: %s (Stop)\n", error);
        } else {
            RTXDebug::Printf("CD_Player Test: Stop\n");
        }
        CDplayingFlag = 0;
        CDplayerPendingStop = 0;
    }
}

}  // namespace

bool MainDialog::Alarms(int *result)
{
    Controller *c = theController;
    if (!c)
        return false;
    DiskFull(c);
    ChaseRefused(c);
    ScrubRefused(c);
    InputFormat(c);
    InputRate(c);
    HotSwap(this, c);
    DirectoryCorrupted(this, c);
    if (checkNetworkCard) {
        checkNetworkCard = 0;
        if (theFileSystem && theFileSystem->NetworkCardHasChanged())
            OpenMessage("REBOOT TO ENABLE", "NEW NETWORK CARD");
    }
    if (RovazUriz *link = theRovazUriz) {
        LinkRealign(link);
        LinkTimeout(link);
        LinkSlaves(link);
        LinkDisabled(link);
    }
    if (Archiver *archiver = theArchiver; archiver && archiver->TakeNeedsCleaningFlag()) {
        *result = Message("  TAPE DRIVE ", " NEEDS CLEANING", 0);
        return true;
    }
    DriveTooLarge();
    OpticalDrive();
    return false;
}
