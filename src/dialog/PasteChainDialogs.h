// The paste chain: the clipboard (the last cut or copy) laid onto
// destination tracks at up to 99 paste points (Controller::NPEPaste).
//
// | page                | prompt                                 | ENTER                              |
// |---------------------|----------------------------------------|------------------------------------|
// | PasteToTracksDialog | "PASTE: TO TRACKS" / "&SAME &OTHER"    | the destination tracks             |
// | PasteModeDialog     | "PASTE:      MODE"                     | INSERT or OVERWRITE; a new paste   |
// |                     |                                        | goes on to PasteToStartDialog, a   |
// |                     |                                        | modify to PastePointsDialog        |
// | PasteToStartDialog  | "PASTE:" and the point count           | the paste runs at the points       |
// | PastePointsDialog   | "PASTE:", a status, the point "01/03"  | the next point, "DONE?" pastes     |
//
// A modify of the last paste starts on PasteXfadeDialog ("PASTE:     XFADE")
// and goes on to the track page with the first-step flag clear. Every page
// names PASTE as its cancel key.
//
// A paste point says which part of the clipboard lands on it (the kinds of
// ToStartDialog): 0 its start (IN), 1 its end (OUT), 2 its reference
// point (SYNC, only when the clipboard has one, Clipboard::RefDelta).
// The points live in the shared record (NPEData, at most
// NPEData::kMaxPoints); a point past the last slot is never written.
//
// The track page refuses, in this order and closing the chain: an empty
// clipboard ("NOTHING TO PASTE"), one without tracks ("NO TRAX TO
// PASTE"), low memory ("OUT OF MEMORY" / "CAN'T DO PASTE"), another bit
// resolution ("WRONG BIT RES" / "PASTE CANCELLED"), another sample rate
// unless the user agrees ("PASTE@DIFFERENT" / "SAMP.RATE?", NO: "PASTE
// CANCELLED"), a clipboard shorter than the edit crossfade. The
// destination takes a whole multiple of the clipboard's tracks, and with
// linked units each unit's half on its own ("CAN'T MOVE AUDIO" / "BETWEEN
// MACHINES"); both leave the user on the page.
//
// PasteToStartDialog marks points against the running transport: MARK IN
// and MARK OUT are held three dialog ticks, so both pressed together make
// one SYNC point; MARK SYNC adds one at once. A point already there shows
// "DUPLICATE", one that would put the clipboard before the project's start
// "BAD RANGE", for one second in place of the count; a point past the 99th
// is dropped silently. ENTER pastes under "    PASTING     ".
//
// PastePointsDialog reviews the points of a modify: the point field steps
// through them, the time field retimes the selected one (MARK IN, MARK OUT,
// MARK SYNC retype it), CYCLE plays the clipboard's range around it, ERASE
// deletes it ("DELETE PASTE %02d?"), PREROLL opens the pre-roll page. The
// status reads "<IN  ", " IN  ", " IN> ", " OUT ", " OUT>" or " SYNC" for
// the shown time against the selected point's range. ENTER on the time
// field while "DONE?" is selected stores nothing.
//
// Both point pages show the source start of the current edit as the
// temporary locate point -4 while they are open.
#pragma once

#include "dialog/EditChainDialogs.h"

class PastePointField;
class StaticField;

class PasteToTracksDialog : public DestTracksDialog {
public:
    PasteToTracksDialog(int firstStep, int level);
    void Initialize() override;
    const char *FormatString() override { return editchain::kPaste.tracksPrompt; }
    int Accept() override;

private:
    // The refusals of Initialize, in order; true when one was shown.
    bool Refused();
};

class PasteModeDialog : public EditModeDialog {
public:
    explicit PasteModeDialog(int level);
    int Accept() override;
};

class PasteToStartDialog : public ToStartDialog {
public:
    static constexpr int kStatusTicks = 20;  // one second at the manager's 20 Hz
    static constexpr unsigned kPendingIn = 0x1000;
    static constexpr unsigned kPendingOut = 0x2000;
    static constexpr unsigned kPendingTicks = 0x0FFF;

    explicit PasteToStartDialog(int level);
    ~PasteToStartDialog() override;
    void Initialize() override;
    void AddFields() override;
    void Refresh() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    int Tick() override;
    SampleNumber RefDelta() const override;
    SampleNumber MarkLength() const override;

    // Adds a point, brought onto the card's edit grid where the paste will
    // put it, unless it is there already ("DUPLICATE"), leaves the
    // clipboard off the timeline ("BAD RANGE") or is past the last slot.
    void AddPoint(SampleNumber marked, int type);
    void StatusTimeout(const char *text);
    void ShowCount();
    unsigned PendingMarks() const { return pending; }

private:
    StaticField *countLabel = nullptr;
    int statusCountdown = 0;
    char statusText[17] = {};
    unsigned pending = 0;
    bool sourceStartShown = false;
};

class PastePointsDialog : public SMPTETransportDialog {
public:
    explicit PastePointsDialog(int level);
    ~PastePointsDialog() override;
    void Initialize() override;
    void AddFields() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;
    int Accept() override;
    void SetSMPTE(SampleNumber position) override;

    // Selects point n (1-based; PointCount + 1 is "DONE?").
    void SetPoint(int n);
    void ShowStatus(SampleNumber position);
    const char *Status() const;
    int Selected() const;
    SampleNumber In() const { return in; }
    SampleNumber Out() const { return out; }
    SampleNumber Sync() const { return sync; }

private:
    int AcceptTail();
    int Cycle();
    int ErasePoint();

    StaticField *statusField = nullptr;
    PastePointField *pointField = nullptr;
    SampleNumber in = SampleNumber::Invalid();
    SampleNumber out = SampleNumber::Invalid();
    SampleNumber sync = SampleNumber::Invalid();
    int pointType = 0;
    bool sourceStartShown = false;
};

class PasteXfadeDialog : public ChainXfadeDialog {
public:
    explicit PasteXfadeDialog(int level) : ChainXfadeDialog(editchain::kPaste, level) {}
};
