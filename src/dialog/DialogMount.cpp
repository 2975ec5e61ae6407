// The front-panel mount and unmount: every question, progress text and
// message around the controller's mount, unmount and shutdown, and the
// checks of the save volume and the current project after a mount.
#include <cstdio>
#include <optional>

#include "control/Controller.h"
#include "control/MountGate.h"
#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/DiskNotClosedDialog.h"
#include "dialog/MessageDialog.h"
#include "dialog/RecordRecoverLowSpaceDialog.h"
#include "engine/ProjectErrors.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/CFTManager.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/SampleNumber.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "panel/ShellHooks.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "settings/EngineGlobals.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

// This bit of DualDiskMirrorID makes CommonMount ask about mirroring; the seven bits below it are
// the disk ID. A stored 0x83 brings the question and, masked with 0x7F, gives ID 3.
constexpr int kMirrorAsked = 0x80;
constexpr int kDiskSlots = 8;
constexpr int kQuickUnmount = 4;
// Room record recovery needs on the system volume beyond its cluster map.
constexpr long long kRecoveryReserve = 33554432;

// A step of the mount that found the unit quitting: it does not run, and
// neither does anything after it.
int QuitStopsMount(const char *step)
{
    // The status is the same as for a user's cancel, so ReportFailedMount tells the two apart by
    // asking whether the gate is closed.
    RTXDebug::Printf("Mount: the unit quits; stopped before %s\n", step);
    return err::UserCancelled;
}

// Takes ownership: the dialog goes to the manager or, when there is none, is deleted, so a caller
// must not touch the pointer afterwards.
void PushDialog(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

// The clipboard emptied at position 0 and the edit data back to nothing:
// an edit or a clip from other disks means nothing on these.
void ResetClipAndEdits(Controller *c)
{
    if (System *system = c->System()) {
        if (Clipboard *clip = system->Clip())
            clip->Reset(SampleNumber(0));
        if (NPEData *npe = system->NPE())
            npe->Reset(0);
    }
    (void)c->DirtyState(2);
}

// A missing volume or boot sector reads as 0, so CheckVolumeIdentities can compare the slots
// without testing them first, and a removed disk shows up as a change to 0.
unsigned long VolumeNumberOf(const FileVolume *volume)
{
    if (!volume || !volume->BootSector())
        return 0;
    return volume->BootSector()->VolumeNumber();
}

}  // namespace

// Returns 0 once both the mount and the conversion have succeeded, else the status that ended it.
// Origin 1 skips the mirror question.
int Dialog::CommonMount(int origin)
{
    Controller *c = theController;
    if (!c)
        return err::Failed;
    ::Prefs *prefs = c->Prefs();
    if (origin != 1 && prefs && (prefs->DualDiskMirrorID() & kMirrorAsked)) {
        const int mirrorID = prefs->DualDiskMirrorID() & 0x7F;
        // Any answer other than 1 counts as NO. The ID is then stored without its top bit, 0x83
        // becoming 0x03, so later mounts do not ask while the bit stays clear.
        if (Confirm("MIRROR DISK?", 0, "NO", "YES") != 1) {
            prefs->DualDiskMirrorID(mirrorID);
            (void)c->DirtyState(4);
        } else {
            // A refusal here, unlike a NO above, leaves the stored bit set, so the next mount asks
            // again.
            if (Confirm("ARE DISKS EXACT ", "COPIES? ", 0, "NO", "YES") != 1 ||
                Confirm("ARE YOU SURE?", 0, "NO", "YES") != 1) {
                RTXDebug::Printf("Mirror mount refused: nothing mounted\n");
                return err::UserCancelled;
            }
            // The mirror settings are made before c->Mount() runs, so that the mount finds them in
            // place.
            if (FileSystem *fs = theFileSystem)
                fs->SetMirrorParameters(prefs->SingleDiskConfigID(), mirrorID);
            FileSystem::MirrorActive(1);
            MORVA_allowEditsFlag = 0;
            shellhook::EnableEdits();
        }
    }
    int result = 0;
    {
        // The step ends with this block, so the gate is free before the next question. Declared
        // first, it outlasts the blinking text, which is destroyed before it.
        MountGate::Step step(MountGate::Unit());
        if (!step.Open())
            return QuitStopsMount("the mount");
        BlinkOpBlock block(this, "    MOUNTING    ");
        result = c->Mount();
        // Does not look at the result: for origin 1 the clipboard and the edits go even when the
        // mount failed.
        if (origin == 1)
            ResetClipAndEdits(c);
    }
    // Both low bits must be set: a mask of 1 or 2 asks nothing. Only the answer 0 calls
    // ConvertMask(1); any other leaves the mask alone.
    if (result == 0 && (c->ConvertMask() & 0x3) == 0x3) {
        if (Confirm("RECLAIM UNUSED", "SPACE? ", 0, "NO", "YES") == 0)
            c->ConvertMask(1);
    }
    if (result == 0) {
        // A new step is needed because the unit may have begun to quit while the question was up.
        MountGate::Step step(MountGate::Unit());
        if (!step.Open())
            return QuitStopsMount("the conversion");
        BlinkOpBlock block(this, " CONVERTING SYS ");
        result = c->ConvertAll(&block);
    }
    return result;
}

// ---- the checks after a mount ------------------------------------------------
// Each step gives a value to return when it ends the checks (a pop count,
// or for origin 3 a status), else nothing and the next step runs.

namespace {

// What the checks after a mount share: who asked, the chain a follow-up
// page closes, the controller and its preferences, the save volume, and
// the gate's step, which a check may leave held for the next one.
struct AfterMount {
    // closeChain is declared before chainLevel and so is set first, which the initializer of
    // chainLevel relies on; keep the members in that order. A dialog at level 2 gives a chainLevel
    // of 3, but origin 2 gives 0.
    AfterMount(Dialog &dialog, int origin, int handleRecovery, Controller *c)
        : dialog(dialog), origin(origin), handleRecovery(handleRecovery), closeChain(origin != 2),
          chainLevel(closeChain ? dialog.Level() + 1 : 0), c(c)
    {}
    Dialog &dialog;
    int origin;
    int handleRecovery;
    int closeChain;
    int chainLevel;
    Controller *c = nullptr;
    ::Prefs *prefs = nullptr;
    FileVolume *save = nullptr;
    int project = 1;  // the project the load asked for
    // Empty means that no step is held here. emplace() destroys a step still held before it makes
    // the new one, so a check may start with it whatever the check before left behind.
    std::optional<MountGate::Step> step;

    int Done() { return closeChain ? dialog.Complete() : 0; }
    // Origin 3 expects a status and gets UserCancelled; the others expect a pop count, and 0
    // closes nothing.
    int Quits(const char *what) const
    {
        const int stopped = QuitStopsMount(what);
        return origin == 3 ? stopped : 0;
    }
};

// "DISK n IN WRONG" / "SLOT.PRESS A KEY", or the removable drive's form.
int WrongSlotMessage(AfterMount &m)
{
    // Without theRI8 the ID falls back to 0. ID 3 gives "DISK 3 IN WRONG", or "DRIVE, ID:3" on the
    // second line for a removable drive; snprintf cuts what does not fit.
    const int id = theRI8 ? theRI8->WrongDiskID() : 0;
    char line0[TwoLineText::kLineSize];
    char line1[TwoLineText::kLineSize];
    FileSystem *fs = theFileSystem;
    if (fs && fs->IsRemovable(id, 0)) {
        std::snprintf(line0, sizeof line0, "MEDIA IN WRONG");
        std::snprintf(line1, sizeof line1, "DRIVE, ID:%d", id);
    } else {
        std::snprintf(line0, sizeof line0, "DISK %d IN WRONG", id);
        std::snprintf(line1, sizeof line1, "SLOT.PRESS A KEY");
    }
    return m.dialog.Message(line0, line1, m.closeChain);
}

// 1-4: the refusals. A mount the quit stopped shows nothing more.
std::optional<int> ReportFailedMount(AfterMount &m, int result)
{
    // The order matters: a cancel caused by quitting is caught before the plain cancel, which
    // would close the chain, and the named errors come before the general question at the end.
    const int origin = m.origin;
    if (result == err::UserCancelled && MountGate::Unit().Closed())
        return origin == 3 ? result : 0;
    if (m.dialog.RAMCheck(result, "MOUNT", m.closeChain))
        return origin == 3 ? result : 0;
    if (result == err::UserCancelled && origin != 3)
        return m.Done();
    if (result == err::WrongOpSystem)
        return origin == 3 ? result : m.dialog.Message("WRONG OP SYS S/W", nullptr, m.closeChain);
    if (result == err::DiskInWrongIDSlot)
        return origin == 3 ? result : WrongSlotMessage(m);
    if (result != 0) {
        if (origin == 3)
            return result;
        if (m.dialog.Confirm("CAN'T MOUNT DISKS", "RESELECT? ", 1, "NO", "YES") == 1) {
            PushDialog(new MountDiskDialog(m.chainLevel));
            return 0;
        }
        return m.Done();
    }
    return std::nullopt;
}

// 5-7: the save volume's closed state; an open one is closed unless
// record recovery is to handle it. True when it is (or was made) closed.
bool SaveVolumeClosed(AfterMount &m, unsigned long long *clusters)
{
    // Without a save volume the answer is true and *clusters keeps the caller's value. closed can
    // turn false only through save, so the later calls on save never meet a null.
    FileVolume *save = m.save;
    bool closed = true;
    if (save) {
        char mark[40] = {};
        closed = save->ClosedForCFT(mark);
        RTXDebug::Printf("CFT: save volume mark [%s]\n", mark);
        *clusters = save->BootSector() ? save->BootSector()->NumClusters() : 0;
    }
    if (!closed) {
        RTXDebug::Printf("CFT: Audio volume not closed\n");
        // A matching audio directory closes the volume even when handleRecovery is set; without
        // the flag or the match, handleRecovery alone decides below.
        if (MORVA_useCFTFlag && save->AudioDirMatch()) {
            RTXDebug::Printf("CFT: Audio dir matches so ignore open flag and close disk\n");
            save->CloseForCFT();
            RTXDebug::Printf("CFT: Mount closing the volume\n");
            closed = true;
        }
    }
    if (!closed && !m.handleRecovery) {
        save->CloseForCFT();
        RTXDebug::Printf("CFT: Mount closing the volume\n");
        closed = true;
    }
    if (m.origin == 0)
        RTXDebug::Printf("CFT: bVolClosed->%d bHandleCFT->%d\n", closed ? 1 : 0, m.handleRecovery);
    return closed;
}

// 8: record recovery's room on the system volume, and its notice.
std::optional<int> CheckRecoveryRoom(AfterMount &m, unsigned long long clusters)
{
    if (!MORVA_useCFTFlag) {
        RTXDebug::Printf("CFT is disabled\n");
        return std::nullopt;
    }
    // Stays 0 when the file system or its system volume is missing, which then counts as no room
    // at all.
    long long freeBytes = 0;
    if (FileSystem *fs = theFileSystem)
        if (FileVolume *system = fs->Volume(fs->GetSystemVolumeID()))
            freeBytes = system->FreeBytes();
    // Four bytes for each cluster and for three more, plus the reserve. With 1000000 clusters that
    // is 4000012 + 33554432 = 37554444 bytes; exactly that much free is enough. A cluster count of
    // 0 skips the test.
    const long long needed = (long long)(clusters + 3) * 4 + kRecoveryReserve;
    if (clusters != 0 && m.handleRecovery && m.origin != 3 && needed > freeBytes) {
        m.step.reset();
        PushModal(new RecordRecoverLowSpaceDialog("RECORD RECOVERY", "SPACE TOO LOW!", m.chainLevel));
        return m.Done();
    }
    RTXDebug::Printf("CFT is enabled\n");
    m.step.reset();
    PushModal(new MessageDialog("RECORD RECOVERY", "ENABLED!", 0));
    return std::nullopt;
}

// 5-8: the save volume's closed state and record recovery's room.
std::optional<int> CheckSaveVolume(AfterMount &m)
{
    m.step.emplace(MountGate::Unit());
    if (!m.step->Open())
        return m.Quits("the volume checks");
    m.save = theRI8 ? theRI8->SaveVolume() : nullptr;
    unsigned long long clusters = 0;
    const bool closed = SaveVolumeClosed(m, &clusters);
    // A volume still open here implies handleRecovery, because SaveVolumeClosed closes it
    // otherwise. Origin 3 gets no page and goes on with the volume open.
    if (!closed && m.handleRecovery && m.origin != 3) {
        m.step.reset();
        PushModal(new DiskNotClosedDialog(m.chainLevel));
        return m.Done();
    }
    if (std::optional<int> stop = CheckRecoveryRoom(m, clusters))
        return stop;
    RTXDebug::Printf("System diagnostics: OK\n");
    return std::nullopt;
}

// 9: the identities of the save volume and the slots.
std::optional<int> CheckVolumeIdentities(AfterMount &m)
{
    m.step.emplace(MountGate::Unit());
    if (!m.step->Open())
        return m.Quits("the identities");
    FileVolume *save = m.save;
    ::Prefs *prefs = m.prefs;
    // m.save was found by CheckSaveVolume, so that check has to run first. If it is missing or not
    // mounted, the remembered numbers stay as they are.
    if (!(save && save->IsMounted() && prefs))
        return std::nullopt;
    // The boot sector is required so that a missing one is not taken for a disk numbered 0. The
    // project number belonged to the former save volume, so it returns to 1 before
    // LoadCurrentProject reads it.
    if (save->BootSector() && VolumeNumberOf(save) != prefs->LastSaveID()) {
        prefs->LastSaveID(VolumeNumberOf(save));
        (void)m.c->DirtyState(4);
        prefs->CurProject(1);
    }
    bool changed = false;
    // The loop does not stop at the first change: each differing number is stored, and one reset
    // follows for them all. A slot going from 1A2B to empty, read as 0, counts as a change.
    for (int slot = 0; slot < kDiskSlots; ++slot) {
        const unsigned long now = theRI8 ? VolumeNumberOf(theRI8->Volume(slot)) : 0;
        const unsigned long before = prefs->LastVolumeID(slot);
        if (now != before) {
            RTXDebug::Printf("ID=%d Config Change! LastID=%08lxH CurID=%08lxH\n", slot, before, now);
            prefs->LastVolumeID(slot, now);
            changed = true;
        }
    }
    if (changed) {
        RTXDebug::Printf("Last booted configuration has changed. Resetting undo + clipboard state\n");
        ResetClipAndEdits(m.c);
    }
    return std::nullopt;
}

// 10-11: the current project (or the one forced for this start-up).
std::optional<int> LoadCurrentProject(AfterMount &m)
{
    int status = 0;
    int &project = m.project;
    project = m.prefs ? m.prefs->CurProject() : 1;
    {
        // Runs under the step that CheckVolumeIdentities left held; none is opened here. The
        // blinking text ends with the brace and the gate is let go after it, before a message can
        // come up.
        BlinkOpBlock block(&m.dialog);
        if (MORVA_forceStartupProject != 0) {
            project = MORVA_forceStartupProject;
            // Cleared before the load, so the forced number serves a single mount, whether it
            // loads or not.
            MORVA_forceStartupProject = 0;
            RTXDebug::Printf("FORCE Project %d to load after mount!\n", project);
        }
        status = m.c->GotoProject(project, nullptr);
    }
    m.step.reset();
    if (status == 0)
        return std::nullopt;
    if (m.origin == 3)
        return status;
    if (status == err::WrongOpSystem)
        return m.dialog.Message("WRONG OP SYS S/W", nullptr, m.closeChain);
    // The chooser is pushed first so that the message comes up over it, and the 0 keeps the
    // message from closing the chain.
    PushDialog(new GotoProjectDialog(0, m.chainLevel));
    return m.dialog.Message("CAN'T LOAD PROJ", "SELECT ANOTHER", 0);
}

// 12: the project check.
std::optional<int> CheckCurrentProject(AfterMount &m)
{
    ProjectErrors errors;
    // m.project, set by LoadCurrentProject, serves only when there are no preferences.
    const int current = m.prefs ? m.prefs->CurProject() : m.project;
    {
        // A local step, since m.step was let go after the load; the brace ends it before the
        // question. RepairProject's own result is dropped: the errors it collects decide what
        // follows.
        MountGate::Step check(MountGate::Unit());
        if (!check.Open())
            return m.Quits("the project check");
        BlinkOpBlock block(&m.dialog);
        (void)m.c->RepairProject(0, current, &errors, &block);
    }
    if (errors.TotalErrors(0) == 0)
        return std::nullopt;
    if (m.origin == 3)
        return err::ProjectLoadError;
    const char *line0 = errors.TotalProjectErrors() != 0 ? "PROJ HAS ERRORS" : "CLIP HAS ERRORS";
    if (m.dialog.Confirm(line0, "VIEW?", 1, "NO", "YES") == 1) {
        PushDialog(new CheckPlaylistsDialog(current, m.dialog.Level() + 1));
        return 0;
    }
    return m.dialog.Message("CHECK PROJECT", "TO FIX ERRORS", 1);
}

// 13-15: the empty and unknown projects reported, record recovery resumed.
int ResumeRecordRecovery(AfterMount &m)
{
    // This step stays held until CommonAfterMount destroys m, so Resume and Complete both run
    // under it.
    m.step.emplace(MountGate::Unit());
    if (!m.step->Open())
        return m.Quits("record recovery");
    // The unknown count is looked at only when no project is empty. Two empty ones are traced as
    // "2 EMPTY PROJS".
    if (const int empty = m.c->EmptyProjectCount())
        RTXDebug::Printf("%d EMPTY %s%s\n", empty, "PROJ", "S");
    else if (const int unknown = m.c->UnknownProjectCount())
        RTXDebug::Printf("%d UNKNOWN %s%s\n", unknown, "PROJ", "S");
    if (MORVA_useCFTFlag && theRecoveryManager)
        theRecoveryManager->Resume(true);
    if (m.origin == 3)
        return 0;
    return m.Done();
}

}  // namespace

// Returns a pop count, or for origin 3 a status. The first check that stops ends the call, so
// record recovery resumes only when all the others let it through. A failed mount is reported
// before the controller is tested, hence also without one.
int Dialog::CommonAfterMount(int result, int origin, int, int handleRecovery)
{
    AfterMount m(*this, origin, handleRecovery, theController);
    if (std::optional<int> refused = ReportFailedMount(m, result))
        return *refused;
    if (!m.c)
        return origin == 3 ? err::Failed : 0;
    m.prefs = m.c->Prefs();
    // Each step below holds the gate while it works on the volumes and the
    // controller, and lets it go before a question or a page is shown.
    if (std::optional<int> stop = CheckSaveVolume(m))
        return *stop;
    if (std::optional<int> stop = CheckVolumeIdentities(m))
        return *stop;
    if (std::optional<int> stop = LoadCurrentProject(m))
        return *stop;
    if (std::optional<int> stop = CheckCurrentProject(m))
        return *stop;
    return ResumeRecordRecovery(m);
}

// *portable is read and may be raised to 1, so it must not be null; convert may be. -1 means the
// user backed out, and both may have been written by then. Otherwise the last answer comes back,
// or 0 when nothing was asked.
int Dialog::CommonUnmountWarnings(int *portable, int *convert)
{
    Controller *c = theController;
    ::Prefs *prefs = c ? c->Prefs() : nullptr;
    FileVolume *save = theRI8 ? theRI8->SaveVolume() : nullptr;
    const int nativeBWAV = save && theRI8->IsMountedAudioVolume(save->VolumeID()) && save->IsNativeBWAV() ? 1 : 0;
    const int convertOnUnmount = prefs ? prefs->ConvertOnUnmount() : 0;
    if (convert)
        *convert = nativeBWAV && convertOnUnmount ? 1 : 0;
    int answer = 0;
    // This question and a *convert of 1 exclude each other: one needs a save volume that is not
    // native, the other a native one.
    if (*portable == 0 && !nativeBWAV && convertOnUnmount && theRI8 && theRI8->MountedFlag()) {
        answer = ConfirmCC("MAKE PORTABLE?", 0, "NO", "YES");
        if (answer == -1)
            return -1;
        if (answer == 1)
            *portable = 1;
    }
    if (MORVA_majorVer <= 3 && *portable && c && c->System()) {
        ProjectArray *projects = c->System()->Projects();
        // Each warning takes two pages, line0[i] going with line1[i]: first "TRK>24: USE ONLY"
        // over "IN 4.0 OR ABOVE", then "WILL LOSE AUDIO " over "IN 3.99 OR BELOW".
        struct Warning {
            bool applies;
            const char *line0[2];
            const char *line1[2];
        };
        // The limits are the last quiet values: LastAudioTrack warns from 24 and
        // LastDefinedProject from 100. Without a project array neither applies.
        const Warning warnings[] = {
            {projects && projects->LastAudioTrack() > 23,
             {"TRK>24: USE ONLY", "WILL LOSE AUDIO "},
             {"IN 4.0 OR ABOVE", "IN 3.99 OR BELOW"}},
            {projects && projects->LastDefinedProject() > 99,
             {"PROJ>99:USE ONLY", " MAY LOSE AUDIO "},
             {"IN 3.30 OR ABOVE", "IN 3.26 OR BELOW"}},
        };
        for (const Warning &w : warnings) {
            if (!w.applies)
                continue;
            for (int i = 0; i < 2; ++i) {
                PushModal(new WarningDialog(w.line0[i], w.line1[i], &answer, 0));
                if (answer == -1)
                    return -1;
            }
        }
    }
    return answer;
}

int Dialog::CommonUnmount(int portable, int writeNotes, int unmountKind)
{
    Controller *c = theController;
    if (!c)
        return err::Failed;
    int status = 0;
    {
        BlinkOpBlock block(this, "   UNMOUNTING   ");
        // The quick way uses neither portable nor writeNotes, and stops the controller before it
        // unmounts.
        if (unmountKind == kQuickUnmount) {
            (void)RTXSystem::SyncCommand();
            (void)c->Stop(0);
            status = c->Unmount(0, 0);
        } else {
            status = c->Shutdown(&block, portable, 0, writeNotes);
        }
    }
    // The counterpart of Resume(true) in ResumeRecordRecovery; it runs once the unmount is over,
    // whatever its status.
    if (MORVA_useCFTFlag && theRecoveryManager)
        theRecoveryManager->Suspend(false);
    return status;
}

int Dialog::CommonAfterUnmount(int result, int origin, int bwavWarning)
{
    const int closeChain = origin != 2;
    // The notice does not depend on the result and comes up before the closing message.
    if (MORVA_majorVer <= 3 && bwavWarning == 1)
        PushModal(new MessageDialog("DON'T USE A BWAV", "DISK PRE-3.35   ", 0));
    return Message(result != 0 ? "CAN'T UNMOUNT" : "DISKS UNMOUNTED", nullptr, closeChain);
}
