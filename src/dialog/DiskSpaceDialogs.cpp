/*
 * Runs the pages that free, recover and report room on the audio disks. Reclaim and recovery are
 * one controller call with different modes: each page collects its confirmations, makes the call
 * under a busy text and gives the status to ReportReclaim for the answer. The low-disk page stores
 * a warning level and passes it to linked units, while the time-left page just switches the
 * controller's own display on and off.
 */
#include "dialog/DiskSpaceDialogs.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/NumericField.h"
#include "dialog/PanelKey.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "rtx/ErrorCodes.h"

namespace {

// The mode also decides what ReclaimSpace's second argument brings in: a plain 0 for a reclaim, a
// number of seconds for a recovery.
constexpr int kReclaim = 0, kRecover = 1;
// The link parameter that carries the low-disk warning to the linked units.
constexpr int kLinkDiskLowMinutes = 43;

}  // namespace

int ReportReclaim(Dialog &page, int status, int project, const char *word)
{
    if (status == 0)
        return page.Complete();
    // RAMCheck gets the first look at a failure; when it takes the status as its own, no project
    // message follows.
    if (page.RAMCheck(status, word, 1))
        return page.Continue();
    char line0[40];
    // Project 7 gives "ERRS IN PROJ 007", which fills 16 characters exactly.
    std::snprintf(line0, sizeof line0, "ERRS IN %s %03d", "PROJ", project);
    return page.Message(line0, "REPAIR & RETRY", 1);
}

// ---- reclaim ----------------------------------------------------------------

ReclaimSpaceDialog::ReclaimSpaceDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *ReclaimSpaceDialog::FormatString() { return "RECLAIM SPACE?\n    &NO    &YES"; }

int ReclaimSpaceDialog::Accept()
{
    if (Choice() != 1)
        return Complete();
    // NO here merely turns the undo deletion off and the reclaim still goes on; it is the next
    // question that can stop it.
    const int deleteUndo = Confirm("DELETE UNDO?", 0, "NO", "YES") == 1 ? 1 : 0;
    if (Confirm("ARE YOU SURE?", 0, "NO", "YES") != 1)
        return Complete();
    Controller *c = theController;
    if (!c)
        return Complete();
    int project = 0;
    int status;
    {
        BlinkOpBlock busy(this, " RECLAIM SPACE  ");
        status = int(c->ReclaimSpace(kReclaim, &project, &busy, deleteUndo));
    }
    // The busy block ends before this call, so the report is not shown under the busy text.
    return ReportReclaim(*this, status, project, "RECLAIM");
}

// ---- recover ----------------------------------------------------------------

RecoverAudioDialog::RecoverAudioDialog(int level)
    : PreferenceNumberDialog(
          {"RecoverAudioDialog", "RECOVER AUDIO", "MORE THAN xx SEC", 10, 2, 0, 99, numeric::kZeroPadded}, level)
{}

void RecoverAudioDialog::Initialize()
{
    PreferenceNumberDialog::Initialize();
    Controller *c = theController;
    ProjectArray *projects = c && c->System() ? c->System()->Projects() : nullptr;
    // The recovered takes go into a new project: without a free number
    // there is nowhere to put them.
    if (!projects || projects->NextFreeProject(-1) == 0)
        (void)Message("TOO MANY PROJS!", nullptr, 1);
}

int RecoverAudioDialog::Accept()
{
    // One variable serves twice: it takes the least length in seconds into the call, and
    // afterwards its content is reported as the project number.
    int seconds = int(Value());
    if (Confirm("ARE YOU SURE?", 0, "NO", "YES") != 1)
        return Complete();
    Controller *c = theController;
    if (!c)
        return Complete();
    int status;
    {
        BlinkOpBlock busy(this, " RECOVER AUDIO  ");
        status = int(c->ReclaimSpace(kRecover, &seconds, &busy, 0));
    }
    return ReportReclaim(*this, status, seconds, "RECOVER");
}

// ---- low disk ---------------------------------------------------------------

LowDiskDialog::LowDiskDialog(int level)
    : PreferenceNumberDialog({"LowDiskDialog", "LOW DISK LEVEL", "WARNING: xx MIN", 9, 2, 0, 99, numeric::kZeroPadded},
                             level)
{}

long LowDiskDialog::Initial() const
{
    const ::Prefs *p = prefpage::CurrentPrefs();
    // Without preferences the page starts at 5 minutes.
    return p ? p->DiskLowMinutes() : 5;
}

int LowDiskDialog::Accept()
{
    const int minutes = int(Value());
    if (::Prefs *p = prefpage::CurrentPrefs())
        p->DiskLowMinutes(minutes);
    prefpage::SendToLinkedUnits(kLinkDiskLowMinutes, minutes);
    prefpage::MarkDirty(Controller::kDirtyPrefs);
    return Complete();
}

// ---- disk space -------------------------------------------------------------

ShowDiskSpaceDialog::ShowDiskSpaceDialog(int level) : Dialog(level, panelkey::kMenuEscFP, panelkey::kCancel) {}

void ShowDiskSpaceDialog::Initialize()
{
    Dialog::Initialize();
    // The controller's tick writes the time left while the flag is set.
    if (Controller *c = theController)
        c->DisplayTimeRemaining(1);
    UpdateMask(Controller::kUpdateAll);
    CursorOff();
}

void ShowDiskSpaceDialog::Finish()
{
    // The flag is cleared as the page closes, or the controller's tick would go on writing the
    // time left over whatever page comes next.
    if (Controller *c = theController)
        c->DisplayTimeRemaining(0);
    Dialog::Finish();
}
