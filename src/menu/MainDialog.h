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
// Every press answers 0: the root dialog never closes. The keys that open
// dialogs and menus come with the menu tree.
#pragma once

#include "dialog/Dialog.h"

class MainDialog : public Dialog {
public:
    MainDialog();
    int ButtonPress(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int IsJogWheelActive() const override;

    // The maker the dialog manager uses for its root dialog.
    static Dialog *Make();

private:
    // Step 1: while recording with record safe on only SAFE, PLAY and STOP
    // act. True when the key was handled (or ignored) there.
    bool RecordSafeGuard(unsigned key);
    void ClearPending(unsigned key);
    void TrackKey(unsigned key);
    void WheelModeKey(unsigned key);
};
