// A time entry during which the transport keys, the wheel and the strip
// keep working, so a position can be found by ear and then taken over.
// While the transport runs from this page the entry follows its position
// on every tick with the cursor hidden; when it stops, the entry holds the
// position reached and the cursor is back for corrections. Before a
// transport key starts the transport, the transport is located to the
// time the entry shows (unless it already stands there), so a typed or
// preset time becomes the start point.
//
// | key                              | what it does                                        |
// |----------------------------------|-----------------------------------------------------|
// | PLAY                             | locate, play forward at once (REWIND held: reverse) |
// | REWIND / FASTFWD (and FP)        | locate, wind (not on an auto-repeat); REWIND with   |
// |                                  | PLAY held plays in reverse                          |
// | REV-PLAY                         | locate, play in reverse                             |
// | STOP (and FP)                    | stop; the entry shows where                         |
// | SHUTTLE / JOG                    | enter that wheel mode from the entry; again: stop   |
// | ENTER, MARK LOC                  | stop, then accept a valid time                      |
// | CANCEL, MENU/ESC (FP)            | stop, then cancel                                   |
// | RECALL LOC                       | stop, open the locate-point recall                  |
// | + / -                            | with Z or V held: zoom; else the time calculator    |
// |                                  | (none while chasing)                                |
// | zoom and scroll keys             | the waveform view; the transport is left alone      |
// | TRACK SOLO, ZOOM SOLO            | toggle solo (SHIFT: zoom solo); the prompt when no  |
// |                                  | track is picked                                     |
// | a track key with solo on         | solos that track while it is held                   |
//
// The soloed tracks' lights blink, changing every second tick. The strip
// sets the entry (zero to the project's end) and leaves the transport.
#pragma once

#include "dialog/SMPTEDialog.h"

class SMPTETransportDialog : public SMPTEDialog {
public:
    // `recallText` is handed on to the recall page; may be null.
    SMPTETransportDialog(const char *title, const char *recallText, int level, unsigned cancelKey, unsigned cancelKey2,
                         int row);

    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int ButtonRelease(unsigned key) override;
    int Wheel(int movement, unsigned counter) override;
    int Tick() override;
    int Strip(unsigned event, unsigned position) override;
    int Cancel() override;
    int IsJogWheelActive() const override { return 1; }
    void SetSMPTE(SampleNumber position) override;

    // Stops a transport this page started; the entry shows where it
    // stopped.
    void ResetTransport();
    // Locates the transport to the entry's time unless it stands there.
    void CueTransport();

    int Following() const { return following; }
    // A page that starts the transport itself (a cycle) follows it too.
    void Following(int on) { following = on; }
    int Cued() const { return cued; }

    // The range check of an edit or a cycle: 1 when `in` to `out` is usable
    // with a fade of `fade` samples (`fadeType` 0: the range at least one
    // fade long, 2: at least two, other types: no length check); otherwise
    // the reason is shown on the top dialog and 0 is given.
    static int IsValidEdit(long long in, long long out, long long fade, int fadeType, int closeChain);

private:
    // Runs `start` (a transport command) after locating, and follows.
    template <typename Start>
    void StartFromEntry(Start start);
    void ToggleZoomSolo();
    void ToggleSolo();
    void PlusMinus(int step);
    void SoloLights();

    int following = 0;
    int cued = 0;
    int blinkCountdown = 0;
    int blinkPhase = 0;
    const char *recallText;
};
