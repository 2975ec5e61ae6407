// The root dialog: the page at the bottom of the dialog stack, which the
// user works with whenever no other dialog is open (the idle state). Its
// key press handler acts on the keys that work directly in the idle state:
//
// | key                       | action                                            |
// |---------------------------|---------------------------------------------------|
// | any, while recording with | only SAFE (record safe off), PLAY (record safe     |
// | record safe on            | off, play after MORVA_playTicks ticks) and STOP    |
// |                           | (record safe off, stop) act; every other key is    |
// |                           | ignored                                            |
// | TRACK 1 .. TRACK 48       | zoom solo on: zoom-solo the track; solo on: solo   |
// |                           | it; SHIFT held: toggle its input monitor; else     |
// |                           | toggle its arming                                  |
// | transport, foot, CYCLE    | the front-panel twins folded onto the main keys,   |
// |                           | then the common transport handling (Dialog)        |
// | SAFE                      | record safe on or off                              |
// | REC CLEAR                 | disarm every track                                 |
// | ARM_ALL                   | arm every track, or disarm them when all are armed |
// | SHUTTLE, JOG              | in that wheel mode: stop; else enter it (scrub)    |
//
// The wheel: in shuttle mode each step goes to the controller's shuttle; in
// jog mode the controller's jog servo follows the wheel, which the root
// dialog leaves to the transport (IsJogWheelActive).
//
// Releases: a track key ends the solo its press started (zoom solo or
// solo, on the same track as the press); "MENU/ESC (FP)" opens the main menu
// when it went down and came up with no second-function key (69 to 73) in
// between; "LEFT", "RIGHT" and "DISK SPACE" end the remaining-time display;
// the foot switches go to the base.
//
// "MENU/PREV", and "MENU/ESC (FP)" pressed and released alone, open the
// root list "MAIN MENU:" of the menu tree the root dialog builds at
// construction (InitMenu, menu/MenuTree.h).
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
    // The base's delayed play and rewind (the pending keys and the status
    // alarms come with the idle-state pages).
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

    std::unique_ptr<MenuTree> tree;

    int menuPending = 0;
    // The pending arrow and mark keys and the one-shot network-card check
    // belong to the idle-state pages built with the menu tree.
    [[maybe_unused]] unsigned arrowPending = 0;
    [[maybe_unused]] unsigned markPending = 0;
    MenuList *mainMenu = nullptr;
    [[maybe_unused]] int checkNetworkCard = 1;
    [[maybe_unused]] SampleNumber markSample = SampleNumber::Invalid();
};

// Globals of the root dialog's unit.
extern MenuList *ioMenu;  // "I/O ROUTING:" of the current tree; null before one is built
extern const char *DIALOG_linkName;
extern const char *DIALOG_NetCtrlName;
extern const char *DIALOG_TCPServerName;
// The CD test playback: read and written by the root dialog only.
extern int CDplayingFlag;
extern int CDplayerPendingPlay;
extern int CDplayerPendingStop;
