// The archive write pages: the progress page that follows the archiver once
// a write has started (TapeDialog, in its least form), and the write start
// page that ends every export and backup chain (ExportDialog).
//
// TapeDialog (least form): keeps the operation name, the title up to its
// first colon and at most 7 characters of it ("EXPORT:" gives "EXPORT");
// shows the title on line 0 and the archiver's status line on line 1 while
// the archiver works, and closes the whole chain on the first tick that
// finds the archiver idle after the write was started. MarkProjects marks
// each selected project through the controller (a backup: its audio and
// backup copy; an export: the blocks of the files it writes) and adds the
// data set's blocks to the archiver's count.
//
// ExportDialog holds the display's update-tracks semaphore from
// construction to destruction, so the track views stay still while the
// write is prepared. Its Initialize checks, marks, sizes, asks and starts:
//
// | step | what                                                                 | refusal (line 0 / line 1)          |
// |------|----------------------------------------------------------------------|------------------------------------|
// | 1    | no audio disk mounted                                                | "NO DISKS MOUNTED"                 |
// | 2    | the archiver has no device (preference above 0 / otherwise)          | " ARCHIVE DEVICE" / " ID%2d NOT    |
// |      |                                                                      | FOUND" or "  PREF NOT SET"         |
// | 3    | transport stopped, solos cleared, state saved                        |                                    |
// | 4    | "Export (Backup) %d projects in %d dataset(s)" logged                 |                                    |
// | 5    | marking under " MARKING FILES  "; the set's backup time              |                                    |
// | 6    | CD audio: blocks x 16 / bits, then x 44100 / rate, in 64 bits        |                                    |
// | 7    | "Total: %08x blocks marked"; the engine's marks cleared               |                                    |
// | 8    | nothing marked: "Nothing to export"                                  | "NO AUDIO SELECTD", then cancel    |
// | 9    | disc image larger than the blank disc / system volume short of twice | "DATA DOESN'T FIT" / "%s OVER      |
// |      | the bytes                                                            | LIMIT"; " %c:%s FULL" / " XTRA     |
// |      |                                                                      | REQ'D", then cancel                |
// | 10   | ShowBackupSize 1: " %s REQUIRED"; 2: "%d MINUTE(S)"; a device never   | NO: cancel                         |
// |      | timed (rate 0) asks the size instead of dividing by 0                |                                    |
// | 11   | the medium locked, MIDI machine control and 9-pin off, Export()      |                                    |
//
// The cancel path reloads the waveform overviews, resets the archiver and
// shows the operation name with " CANCELLED" (up to 6 characters),
// " CANCEL'D" (7) or " CANCL'D" (longer), closing the chain.
//
// Everything runs on the dialog manager's task.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dialog/MessageDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "rtx/ThreadSafety.h"

class LongOpBlock;
class RTXSemaphore;

class TapeDialog : public TwoLineDialog {
public:
    static constexpr int kOperationSize = 20;

    TapeDialog(const char *title, int level);
    void Initialize() override;
    void Refresh() override;
    int Tick() override;
    int ButtonPress(unsigned key) override;

    // Marks the selected projects' audio for the write and counts the
    // blocks (the flags: backup format and three the least form ignores).
    void MarkProjects(LongOpBlock *block, bool, bool, bool backupFormat, bool);

    const char *Title() const { return title; }
    const char *Operation() const { return operation; }
    bool Started() const { return started; }

protected:
    // The archiver was asked to start: the page follows it from now on.
    void Started(bool on) { started = on; }

private:
    void ShowStatus() const;

    const char *title;
    char operation[kOperationSize] = {};
    bool started = false;
};

class ExportDialog : public TapeDialog, public NamedPage {
public:
    ExportDialog(const char *title, int level);
    ~ExportDialog() override;
    void Initialize() override;
    const char *ClassName() const override { return "ExportDialog"; }

    // The steps of the start that the tests follow in order ("Lock",
    // "MachineControlOff", "Export"); null: none.
    using StartHook = std::function<void(const char *step)>;
    static void OnStart(StartHook hook);

    // The CD-audio size of `blocks` of a song in `audioFormat` (0 16-bit,
    // 2 24-bit) at `rate`, in 64 bits, each quotient truncated.
    static uint64_t CDAudioBlocks(uint64_t blocks, int audioFormat, long rate);
    // The cancel message of an operation name.
    static std::string CancelText(const char *operation);
    // The minutes a write of `blocks` takes at `rate` KB/s, at least 1.
    static long Minutes(uint64_t blocks, long rate);
    // Line 0 of the size question: `show` 2 (time) with a known rate gives
    // "%d MINUTE(S)", else " %s REQUIRED" with the size text.
    static std::string QuestionText(uint64_t blocks, uint64_t bytes, int show, long rate);

private:
    // Each step answers false when it ended the page (a refusal shown).
    bool DeviceThere();
    bool FitsTheMedia(uint64_t bytes);
    bool Proceed(uint64_t blocks, uint64_t bytes);
    void Start();
    void CancelPath();

    // The semaphore's hold spans the page's life, on the one task that
    // owns the page: outside the compiler's scope-based analysis.
    void HoldTracks() NO_THREAD_SAFETY_ANALYSIS;
    void ReleaseTracks() NO_THREAD_SAFETY_ANALYSIS;

    RTXSemaphore *tracksSem = nullptr;
};
