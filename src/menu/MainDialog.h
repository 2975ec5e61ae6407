// The root dialog: the page at the bottom of the dialog stack, which the
// user works with whenever no other dialog is open (the idle state).
//
// A key press: while recording with record safe on only SAFE, PLAY (record
// safe off, play after MORVA_playTicks ticks) and STOP (record safe off,
// stop) act. Otherwise the idle count restarts, the pending keys are
// cleared (see below), the track keys arm, monitor or solo their track, the
// transport and foot keys go (front-panel twins folded onto the main keys)
// to the common transport handling, and every other key acts by its code:
// the keys that act directly are in MainDialogKeys.cpp, the keys that open
// a dialog in the table of MainDialogOpenKeys.cpp; codes 0 and above 523 and
// the codes of neither do nothing.
//
// Pending keys. "MENU/ESC (FP)" opens the main menu at its release unless a
// second-function key (69 to 73) went down meanwhile. "LEFT" and "RIGHT"
// locate (to the marks or the locate points, or nudge the jog) on the
// MORVA_playTicks-th tick after the press; "MARK IN" and "MARK OUT" set
// their mark (both within the window: the reference mark) on the third
// tick, at the sample of the last press. Any other key cancels them. The
// countdown uses MORVA_playTicks limited to 1 .. 4095: 0 would never act
// and larger values would reach the pending value's flag bits.
//
// The tick: the pending arrow and mark keys, then the status alarms
// (MainDialogAlarms.cpp) that other tasks raise, each shown once, then the
// base's delayed play and rewind.
//
// Releases: a track key ends the solo its press started; "LEFT", "RIGHT"
// and "DISK SPACE" end the remaining-time display; the foot switches go to
// the base.
//
// Every handler answers 0: the root dialog never closes.
#pragma once

#include <memory>

#include "dialog/Dialog.h"
#include "model/SampleNumber.h"

class MenuList;
class MenuTree;

class MainDialog : public Dialog {
public:
    explicit MainDialog(int level = 0);
    ~MainDialog() override;
    int ButtonPress(unsigned key) override;
    int ButtonRelease(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    // The pending keys, the status alarms, then the base's delayed play and
    // rewind.
    int Tick() override;
    // The base's, then the screen's dialog view back to the root page.
    void Refresh() override;
    int IsJogWheelActive() const override;

    // Builds the menu tree from the present flags, settings and hardware
    // and makes it the current one; the root list goes to mainMenu and
    // "I/O ROUTING:" to ioMenu. The dialog owns its tree: a tree it built
    // before is freed once the new one is in place, and its tree goes with
    // the dialog.
    void InitMenu();
    MenuList *MainMenu() const { return mainMenu; }
    MenuTree *Tree() const { return tree.get(); }
    int MenuPending() const { return menuPending; }

    // The maker the dialog manager uses for its root dialog.
    static Dialog *Make();

    // The pending arrow and mark keys (the flag bits are public for tests).
    static constexpr unsigned kPendingCount = 0x0fff, kPendingMarkIn = 0x1000, kPendingMarkOut = 0x2000,
                              kPendingShift = 0x2000, kPendingRight = 0x4000;
    unsigned ArrowPending() const { return arrowPending; }
    unsigned MarkPending() const { return markPending; }
    // MORVA_playTicks limited to 1 .. 4095.
    static unsigned PendingTicks();

    // The key handlers that open a dialog (MainDialogOpenKeys.cpp): true
    // when the key is one of them.
    bool OpenKey(unsigned key);

private:
    // Step 1: while recording with record safe on only SAFE, PLAY and STOP
    // act. True when the key was handled (or ignored) there.
    bool RecordSafeGuard(unsigned key);
    void ClearPending(unsigned key);
    void TrackKey(unsigned key);
    void WheelModeKey(unsigned key);
    void TrackRelease(unsigned key);
    void MenuRelease();
    void OpenMainMenu();

    // The keys that act directly (MainDialogKeys.cpp); true when handled.
    bool DirectKey(unsigned key, int localSolo);
    void PreferenceKey(unsigned key);
    void SoloKey(unsigned key, int localSolo);
    void ArrowKey(unsigned key);
    void MarkKey(unsigned key);
    void DigitKey(unsigned key);
    void ZoomKey(unsigned key);
    void ChaseKey();
    void TimecodeCapture();
    void CancelKey();
    void CDKeys(unsigned key);
    void LetterKey(unsigned key);
    void UpDownKey(unsigned key);
    // The tick's first steps.
    void ArrowStep();
    void MarkStep();
    void Push(Dialog *dialog);

    // The status alarms (MainDialogAlarms.cpp); true when the tick ends
    // with the tape message.
    bool Alarms(int *result);

    std::unique_ptr<MenuTree> tree;

    int menuPending = 0;
    unsigned arrowPending = 0;
    unsigned markPending = 0;
    MenuList *mainMenu = nullptr;
    int checkNetworkCard = 1;
    SampleNumber markSample = SampleNumber::Invalid();
};

// Globals of the root dialog's unit.
extern MenuList *ioMenu;  // "I/O ROUTING:" of the current tree; null before one is built
extern const char *DIALOG_TCPServerName;
// The CD test playback: read and written by the root dialog only.
extern int CDplayingFlag;
extern int CDplayerPendingPlay;
extern int CDplayerPendingStop;
