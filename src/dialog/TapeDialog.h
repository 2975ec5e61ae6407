// The LCD face of one archiver job. While the archiver task backs up,
// restores, exports, imports, discards or salvages, a page derived from
// TapeDialog is on top: line 0 the job's title, line 1 the archiver's
// status or progress. The derived pages start the job in their Initialize
// (after TapeDialog::Initialize and switching machine control off);
// TapeDialog itself never starts one. Everything after the start comes
// from Tick, 20 times a second:
//
// | step | what the tick does                                                   | ends the tick |
// |------|----------------------------------------------------------------------|---------------|
// | 1    | notes the reporter's block count                                     |               |
// | 2    | shows the oldest mailbox message (one per tick, closes on a key)     | yes           |
// | 3    | an error while not IDLE: abort under "   CANCELLING   "              | yes           |
// | 4    | CONFIRMING: answers by mode (the overwrite question, the status      | yes (step 5)  |
// |      | pages, the restore-everything space check, import and discard)       |               |
// | 5    | still neither READY nor IDLE after it: "CANCEL %s?"                  |               |
// | 6    | a new state: READY sends Ready(); PREPARING marks (backup, export) or | READY,        |
// |      | merges (restore) and sends Set(); PAUSED waits for a key, Resume()   | PREPARING,    |
// |      |                                                                      | PAUSED        |
// | 7    | the status line every sixth tick, "+" marks blinking (12 ticks), the |               |
// |      | reporter's two lines alternating every 36 ticks                      |               |
// | 8-9  | back to IDLE: the closing work (below), else the base's tick         |               |
//
// The closing work, in order: incomplete restores reported per project;
// an import finished or undone; the drive unloaded (a busy optical drive
// waited for 5 s, then ejected) and the archiver reset; the selections
// cleared; the current project reloaded; machine control and 9-pin back on
// when they were on at Initialize; the closing text chosen (an error 3
// shows the RAM page and stops there); every mounted volume flushed and
// the host's buffers synced before the archive device is unlocked; then,
// with no error, the staging write modes queue their burn job and close
// the chain, write mode 1 closes it, and any other closes it after the
// closing text and a key.
//
// The short name of the job ("CANCEL %s?", the closing texts): the title
// "TEMPLATE:" whole, any other title at most its first 7 characters, cut
// at the first colon ("BACKUP:" gives "BACKUP").
//
// Everything runs on the dialog manager's task. The archiver requests
// block that task until the archiver has taken them; the archiver's state,
// mode, error and texts are read without a lock. The nested loops of the
// questions and pages keep the manager serving them while the tick waits.
#pragma once

#include <functional>
#include <string>

#include "dialog/MessageDialog.h"
#include "rtx/ThreadSafety.h"

class Archiver;
class LongOpBlock;
class RTXSemaphore;

class TapeDialog : public MessageProgressDialog {
public:
    static constexpr int kShortNameSize = 20;
    // Ticks between status refreshes, and refreshes between flips of the
    // reporter's two lines.
    static constexpr int kRefreshTicks = 6;
    static constexpr int kToggleRefreshes = 6;
    // A backup this large (blocks) alternates the reporter's two lines.
    static constexpr unsigned long kLongJobBlocks = 16384;

    TapeDialog(const char *title, int level);
    ~TapeDialog() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;

    // Puts the selected projects of the archiver's project list into its
    // data set (see the .cpp); the status of the last MarkProject, 0 when
    // no project was selected.
    int MarkProjects(LongOpBlock *block, bool perSet, bool flatFiles, bool flatFlag, bool allProjects);

    const char *ShortName() const { return shortName; }
    const char *Title() const { return Line(0); }
    static std::string ShortNameOf(const char *title);
    // The closing text of a job's short name and outcome (partial, the
    // error); empty for an error other than 0 and 32, which is "%s FAILED"
    // unless the RAM page takes it.
    static std::string ClosingText(const char *shortName, bool partial, int error);
    // The tracks of the disk groups the catalog's selected sets need: those
    // of installed groups, and all of them ("RESTORE %d OF %d").
    static void SelectedTracks(const Archiver *archiver, int &installed, int &all);

    // The steps the tests follow in order ("Flush", "Unlock", "Event 21",
    // ...); null: none. Shared by the derived pages.
    using StepHook = std::function<void(const char *step)>;
    static void OnStep(StepHook hook);
    // The waits of the closing work, in microseconds of the runtime clock:
    // after the flush, and for a busy optical drive.
    static constexpr long long kFlushWaitMicros = 500'000;
    static constexpr long long kDriveBusyMicros = 5'000'000;

protected:
    static void Step(const char *step);
    // Runs `call` with `text` blinking on line 1 (null: "    WORKING     ").
    void Under(const char *text, const std::function<void()> &call);
    // Before an archive job takes the disks: the transport stopped, solo
    // off and the state saved, under "    WORKING     "; logs step "Stop".
    void StopForJob();
    // The display's update-tracks semaphore, held by an export or import
    // page from its start until its job ends (or the page closes first), so
    // that the tracks view redraws only once the job has changed the
    // tracks. The hold spans calls on the one task that owns the page:
    // outside the compiler's scope-based analysis.
    void HoldTracks() NO_THREAD_SAFETY_ANALYSIS;
    void ReleaseTracks() NO_THREAD_SAFETY_ANALYSIS;
    // Whether the page holds it (MarkProjects then does not take it again
    // around the flat files).
    bool HoldsUpdateTracks() const { return tracksSem != nullptr; }

private:
    int ConfirmStep(Archiver *archiver);
    int ConfirmWrite(Archiver *archiver);
    int ConfirmRestoreAll(Archiver *archiver);
    int StateChange(Archiver *archiver, int state);
    int Prepare(Archiver *archiver);
    void StatusLine(Archiver *archiver, unsigned long blocks);
    int Close(Archiver *archiver);
    bool ReportIncompleteRestores();
    void FinishImport(Archiver *archiver, int error, bool &partial);
    void Unload(Archiver *archiver);
    void ReloadProject(Archiver *archiver);
    static void FlushVolumes();
    // Pushes `page` at level 0 and runs the nested loop until it closes.
    static void RunPage(Dialog *page);

    int lastState = -1;
    int reporterToggle = 0;
    int toggleCountdown = 0;
    int blinkPhase = 0;
    int refreshCountdown = 0;
    int mmcWasOn = 0;
    int ninePinWasOn = 0;
    char shortName[kShortNameSize] = {};
    RTXSemaphore *tracksSem = nullptr;
};
