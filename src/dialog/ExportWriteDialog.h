// The write start page that ends every export and backup chain
// (ExportDialog), a tape page (TapeDialog.h) that follows the archiver once
// the write has started.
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

#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/TapeDialog.h"
#include "rtx/ThreadSafety.h"

class RTXSemaphore;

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
};
