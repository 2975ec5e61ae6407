// The track pages of the edit chains: a two-choice selection page whose
// first choice takes a fixed set of tracks (all valid tracks, or the
// source's) and whose second ("TRACK ARM") lets the user pick tracks with
// the track keys.
//
// While a track page is open the controller is in edit-selection mode and
// its edit mask is the selection: the page keeps no track list of its own.
// Choice 0 sets the edit mask to the first-choice set, choice 1 empties it;
// a track key on choice 0 moves to choice 1 first, then toggles its track
// (track key k is track k - 1, or k + 47 while the track keys show tracks
// 49 to 96). A page with the local-tracks flag keeps the record's tracks to
// this unit's and ignores track keys beyond its track count. The dialog
// base puts the controller's edit flag back when the page closes.
//
// | page               | first choice          | opening adds                                   |
// |--------------------|-----------------------|------------------------------------------------|
// | TrackSelectDialog  | the given set         | on a first step, the record loaded             |
// | SourceTracksDialog | the valid tracks      | the last source tracks, if any, back on TRACK  |
// |                    |                       | ARM; the IN, OUT and reference marks taken     |
// |                    |                       | into the record after the range check (IN only |
// |                    |                       | for an IN-only edit), whose message closes the |
// |                    |                       | chain                                          |
// | DestTracksDialog   | the given set         | the last destination tracks back on TRACK ARM  |
//
// Selection() is the chosen option's text; for TRACK ARM it is
// "TrackMask:" and eight characters that encode the edit mask
// (selection::TrackMaskText), so a macro replays the tracks themselves.
#pragma once

#include "dialog/SelectionDialog.h"
#include "model/ChannelMask.h"

class TrackSelectDialog : public SelectionDialog {
public:
    TrackSelectDialog(int firstStep, LogicalChannelMask firstChoice, int localTracks, int level, unsigned cancelKey,
                      unsigned cancelKey2);

    const char *Selection() override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    int InitialValue() override { return 0; }
    void SetValue(int i) override;

    int FirstStep() const { return firstStep; }
    LogicalChannelMask FirstChoice() const { return firstChoice; }

protected:
    // Choice 1 with the edit mask set to `tracks`, the cursor on it.
    void ShowPicked(LogicalChannelMask tracks);
    // Replaces the first-choice set before the page opens.
    void FirstChoice(LogicalChannelMask tracks) { firstChoice = tracks; }

private:
    int firstStep;
    LogicalChannelMask firstChoice;
    int localTracks;
    char maskText[selection::kOptionText + 1] = {};
};

class SourceTracksDialog : public TrackSelectDialog {
public:
    SourceTracksDialog(int firstStep, int level, unsigned cancelKey, unsigned cancelKey2);

    void Initialize() override;
    int Accept() override;

    // Before the page opens: the edit needs only an IN point; the crossfade
    // type (0 MID, 1 PRE, 2 POST) of the range check.
    void InOnlyFlag(int on) { inOnly = on; }
    void XfadeType(int type) { xfadeType = type; }
    int InOnlyFlag() const { return inOnly; }
    int XfadeType() const { return xfadeType; }
    // Whether the marks were taken into the record as the page opened (a
    // refused range leaves the chain's message on top).
    bool MarksTaken() const { return marksTaken; }

private:
    int inOnly = 0;
    int xfadeType = 0;
    bool marksTaken = false;
};

class DestTracksDialog : public TrackSelectDialog {
public:
    DestTracksDialog(int firstStep, LogicalChannelMask firstChoice, int level, unsigned cancelKey, unsigned cancelKey2);

    void Initialize() override;
    int Accept() override;
};
