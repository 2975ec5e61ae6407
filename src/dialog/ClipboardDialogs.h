// The two pages that work on the clipboard (the audio last cut or copied):
//
// | page                   | opened by                           | what it does                               |
// |------------------------|-------------------------------------|--------------------------------------------|
// | ReverseClipboardDialog | REVERSE (445), the menu's REVERSE   | reverses the clipboard's audio on its first|
// |                        |                                     | tick, under "    WORKING     ", and closes |
// | ListenDialog           | LISTEN (95), the menu's LISTEN      | plays the clipboard laid from the project  |
// |                        |                                     | start; line 1 "CLP:IN", "CLP:" or "CLP:OUT"|
//
// Reverse asks nothing and runs once: a second tick finds it started. It
// refuses an empty clipboard ("NOTHING TO RVRS") and low memory ("OUT OF
// MEMORY" / "CAN'T DO REVERSE"); a failed reverse shows "NO DISK SPACE" /
// "CAN'T REVERSE". Each message closes the page with it.
//
// Listen refuses an empty clipboard ("NOTHING IN CLIP") and a clipboard of
// another audio format than the project's ("WRONG BIT RES" / "LISTEN
// CANCELLED") without switching the listen mode on. Otherwise the listen
// mode is on from the page's opening until it closes, however it closes:
// STOP and STOP (FP), its cancel keys PASTE and LISTEN, MENU/PREV, or by
// itself once the transport stopped past the clip's end. The other
// transport keys play, wind and locate the clip as usual. Line 0 shows the
// position's time; line 1 names IN at or before the project start, OUT at
// or after the clip's end, nothing in between.
//
// Rules of the room: dialog manager's task only; the reverse and the
// listen switch are controller commands the pages wait for under a blink
// block.
#pragma once

#include "dialog/MessageDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "model/SampleNumber.h"

class ReverseClipboardDialog : public TwoLineDialog, public NamedPage {
public:
    explicit ReverseClipboardDialog(int level);

    const char *ClassName() const override { return "ReverseClipboardDialog"; }
    void Initialize() override;
    int Tick() override;
    int Accept() override;

private:
    int started = 0;
};

class ListenDialog : public TwoLineDialog, public NamedPage {
public:
    explicit ListenDialog(int level);
    // A page closed by a dialog under it still leaves the listen mode off.
    ~ListenDialog() override;

    const char *ClassName() const override { return "ListenDialog"; }
    void Initialize() override;
    void Finish() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;

    // Whether this page switched the listen mode on (and not off yet).
    int Listening() const { return listening; }
    // Where the position is against the clip laid from `start`: -1 at or
    // before its start, -2 at or after its end, 0 inside.
    static int Where(SampleNumber position, SampleNumber start, SampleNumber length);

private:
    void ListenOff();

    int listening = 0;
};
