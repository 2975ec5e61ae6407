// The base of every page of the front-panel menu system. A dialog lives on
// the dialog manager's stack while the user works with it; the manager hands
// the top dialog every key press and release, wheel step, strip event and
// 20 Hz tick, and every handler answers with a pop count: how many dialogs
// the manager then closes (0: stay open).
//
// Rules of the room:
// - Dialogs are made on the heap by whoever opens them and belong to the
//   stack from the push on; the stack deletes them when it pops them.
// - Everything runs on the dialog manager's task. The controller calls are
//   command calls to the controller task and wait for its reply.
// - A chain of follow-on dialogs (a wizard) is pushed with rising levels:
//   the first step has level 0, each step pushes the next with its own level
//   plus 1. Complete() closes the dialog and the `level` steps under it, so
//   one return closes the whole chain; Previous() closes one dialog.
//
// The common key handling (ButtonPress) gives every dialog the transport:
//
// | key                 | action                                                       |
// |---------------------|--------------------------------------------------------------|
// | PLAY                | record mode 0 with RECORD held: record start; with REWIND     |
// |                     | held: reverse play at once; else forward play after           |
// |                     | MORVA_playTicks ticks (so PLAY+RECORD or PLAY+REWIND can meet)|
// | REV-PLAY            | reverse play at once                                         |
// | RECORD              | CANCEL held while recording: leave recording, play on;       |
// |                     | REWIND held: nothing; record mode 1 or PLAY held: record start|
// | STOP                | stop (SHIFT held: asynchronous clips too)                     |
// | REWIND              | RECORD held: nothing; PLAY held: reverse play at once; else   |
// |                     | rewind after MORVA_playTicks ticks                            |
// | FASTFWD             | fast forward (not on an auto-repeat)                         |
// | CYCLE               | cycling: stop; else cycle the marks when the range is valid  |
// | FOOT 1..3           | the key or the action the foot switch is assigned            |
//
// Record start refuses with "NO DISK SPACE"/"CAN'T RECORD" when the armed
// tracks have no recording time left and with "OUT OF MEMORY"/"CAN'T
// RECORD" below MORVA_lowMemLimit KB of free memory, each as a message page
// that any key closes. While the unit chases an external clock the
// transport keys that would move it do nothing. Every controller call of a
// transport key runs inside a BlinkOpBlock: a call that takes longer than
// half a second shows "    WORKING     " blinking on LCD line 1.
#pragma once

class DirEntry;

class Dialog {
public:
    Dialog(int level, unsigned cancelKey, unsigned cancelKey2);
    virtual ~Dialog();
    Dialog(const Dialog &) = delete;
    Dialog &operator=(const Dialog &) = delete;

    // The menu path of the dialog's current choice; null in the base.
    virtual const char *Selection();
    // Called by PushDialog when the dialog becomes the top.
    virtual void Initialize();
    // Called when the dialog closes itself through Previous or Complete.
    virtual void Finish();
    virtual int ButtonPress(unsigned key);
    // Foot-switch releases; every other key gives 0.
    virtual int ButtonRelease(unsigned key);
    virtual int Wheel(int movement, unsigned counter);
    // The delayed play and rewind.
    virtual int Tick();
    // Every dialog on the stack, top first, on every tick.
    virtual void Pulse();
    virtual int Strip(unsigned event, unsigned position);
    virtual int Accept();
    virtual int Cancel();
    virtual void ShowCursor();
    // Redraws after something else used the display; the base restores the
    // controller's update mask to `mask`.
    virtual void Refresh();
    virtual int IsJogWheelActive() const;
    // Whether an audio file belongs in the orphan list; 0 in the base.
    virtual int IsOrphanFile(DirEntry *entry) const;

    // Pop counts for the handlers to return.
    int Continue() const { return 0; }
    int Previous();
    int Complete();

    // previous, savedMask, savedEditFlag and mask from the controller and
    // the dialog manager; while a long-operation block runs, the mask saved
    // is the block's OldMask (the one from before the operation).
    // RestoreContext puts the mask and the edit flag back.
    void SaveContext();
    void RestoreContext();
    void UpdateMask(unsigned long bits);
    void UpdateMask(unsigned long bits, int on);

    // The LCD cursor. CursorOn shows the blinking block at once; SetCursor
    // moves the cursor and keeps it on or off: an on cursor is switched off,
    // moved and switched on again, the block first when the position
    // changed and the character under it first when it did not (so a cursor
    // that stays put keeps its blink). Without a display nothing happens
    // and CursorFlag gives 0.
    void CursorOn();
    void CursorOff();
    int CursorFlag() const;
    void SetCursor(int column, int row);

    // Pushes a MessageDialog with the two lines; a null second line reads
    // "PRESS ANY BUTTON". With `closeChain` the page's level is this
    // dialog's plus 1, so the key that closes the message closes this
    // dialog and its chain too; else 0. Gives 0, so a handler can return it.
    int Message(const char *line0, const char *line1, int closeChain) const;
    // For a status of err::NoMemory: the message "NO FREE RAM" / "CAN'T
    // <what>" and 1 (the caller stops); any other status: 0, nothing shown.
    int RAMCheck(int status, const char *what, int closeChain) const;
    // Writes the optical drive's status word to the debug log.
    static void ShowDVDStatus();

    // The common mount and unmount steps of the dialogs that mount or
    // unmount the audio disks (`mode` says who asks). Until the mount pages
    // are built each step logs what it was asked and gives 0.
    int CommonMount(int mode);
    void CommonAfterMount(int result, int mode, int quiet, int refresh);
    int CommonUnmount(int save, int mode, int quiet);
    void CommonAfterUnmount(int result, int mode, int quiet);

    Dialog *PrevDialog() const { return previous; }
    int Level() const { return level; }
    unsigned long Mask() const { return mask; }
    int PlayCountdown() const { return playCountdown; }
    int RewindCountdown() const { return rewindCountdown; }

protected:
    int FootSwitchPress(int n);
    int FootSwitchRelease(int n);
    // The record start: the disk-space and memory checks, then record at
    // once on the armed tracks.
    void RecordStart();
    void PlayCountdown(int ticks) { playCountdown = ticks; }
    void RewindCountdown(int ticks) { rewindCountdown = ticks; }

private:
    int TransportKey(unsigned key);
    void PlayKey();
    void RecordKey();
    void RewindKey();
    void CycleKey();

    int level;
    Dialog *previous = nullptr;
    int savedEditFlag = 0;
    unsigned long savedMask = 0;
    unsigned long mask = 0;
    unsigned cancelKey;
    unsigned cancelKey2;
    int playCountdown = 0;
    int rewindCountdown = 0;
};

// The range check of an edit or a cycle; the time-entry dialog that owns it
// is built with the time-entry dialogs. 1 when `in` to `out` is usable with
// a fade of `fade` samples (`fadeType` 0: the range at least one fade long,
// 2: at least two, other types: no length check); otherwise the reason is
// shown on the top dialog and 0 is given.
class SMPTETransportDialog {
public:
    static int IsValidEdit(long long in, long long out, long long fade, int fadeType, int closeChain);
};
