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

    // Modal questions: the question is pushed at level 0 and the dialog
    // manager's loop runs nested until it closes; the answer is 1 for the
    // second choice, 0 for the first, -1 when cancelled (ConfirmCC only:
    // "CANCEL" and "MENU/ESC (FP)"). `answer` is the choice shown first.
    // With a parent, that dialog's tick keeps running meanwhile.
    int Confirm(const char *line0, const char *line1, int answer, const char *choice0, const char *choice1) const;
    int Confirm(Dialog *parent, const char *line0, const char *line1, int answer, const char *choice0,
                const char *choice1) const;
    int Confirm(const char *line0, int answer, const char *choice0, const char *choice1) const;
    int ConfirmCC(const char *line0, const char *line1, int answer, const char *choice0, const char *choice1) const;
    int ConfirmCC(Dialog *parent, const char *line0, const char *line1, int answer, const char *choice0,
                  const char *choice1) const;
    int ConfirmCC(const char *line0, int answer, const char *choice0, const char *choice1) const;

    // The front-panel mount and unmount (DialogMount.cpp). `origin` says who
    // asks: 0 the disk pages and the start-up check, 1 the disk-mirror
    // confirmation (which also resets the clipboard and the edit data), 2
    // the dialog manager's remote mount (nothing closes a chain; follow-up
    // pages at level 0), 3 the disk initialisation (status codes instead of
    // pop counts, no questions and no follow-up pages).
    //
    // CommonMount: the mirror questions, the mount, the reclaim question and
    // the conversion of older systems; the status (0 mounted). A mirror
    // mount the user refuses at its second or third question mounts nothing
    // and gives err::UserCancelled.
    int CommonMount(int origin);
    // Reports `result`; after a mount checks the save volume's closed state
    // and record-recovery room, the volume identities, loads the current
    // project and checks it. A pop count, or for origin 3 a status.
    // err::UserCancelled closes the caller's chain (origins 0, 1) or nothing
    // (origin 2), with no message and no load. The third argument is unused.
    int CommonAfterMount(int result, int origin, int, int handleRecovery);
    // The questions and warnings before an unmount: -1 when the user
    // cancelled, else the last answer. `convert` may be null.
    int CommonUnmountWarnings(int *portable, int *convert);
    // Unmount kind 4: a quick unmount without a state save; any other kind
    // saves the state (`portable` as the save flags) and unmounts. The
    // controller's status.
    int CommonUnmount(int portable, int writeNotes, int unmountKind);
    // "CAN'T UNMOUNT" or "DISKS UNMOUNTED"; a pop count.
    int CommonAfterUnmount(int result, int origin, int bwavWarning);

    // The orphan audio files of the engine's audio folders that
    // IsOrphanFile accepts, into the file system's orphan list. `*project`:
    // in, 0 for any project (the first file taken fixes it) or the only
    // project taken; out, the project of the last file taken. The status of
    // the last list insert (0 when all went well).
    int BuildOrphanFileList(int *project);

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
    // The play crossfade in samples at the project's rate (the system's
    // edit parameters give it in milliseconds), in 64-bit arithmetic,
    // truncated; what a cycle range must leave room for.
    static long long PlayFadeSamples();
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
