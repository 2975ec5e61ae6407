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
// "MENU/PREV", and "MENU/ESC (FP)" pressed and released alone, open the
// root list "MAIN MENU:" of the menu tree the root dialog builds at
// construction (InitMenu, menu/MenuTree.h).
//
// Every press answers 0: the root dialog never closes.
#pragma once

#include <memory>

#include "dialog/Dialog.h"

class MenuList;
class MenuTree;

class MainDialog : public Dialog {
public:
    MainDialog();
    ~MainDialog() override;
    int ButtonPress(unsigned key) override;
    int ButtonRelease(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int IsJogWheelActive() const override;

    // The maker the dialog manager uses for its root dialog.
    static Dialog *Make();

    // Builds the menu tree from the present flags, settings and hardware
    // and makes it the current one; the root list goes to mainMenu. The
    // dialog owns its tree: a tree it built before is freed once the new
    // one is in place, and its tree goes with the dialog.
    void InitMenu();
    MenuList *MainMenu() const { return mainMenu; }
    MenuTree *Tree() const { return tree.get(); }

private:
    // Step 1: while recording with record safe on only SAFE, PLAY and STOP
    // act. True when the key was handled (or ignored) there.
    bool RecordSafeGuard(unsigned key);
    void ClearPending(unsigned key);
    void TrackKey(unsigned key);
    void WheelModeKey(unsigned key);
    void OpenMainMenu();

    std::unique_ptr<MenuTree> tree;
    MenuList *mainMenu = nullptr;
    int menuPending = 0;  // MENU/ESC (FP) is down and no second-function key came
};
