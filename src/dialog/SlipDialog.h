// The real-time slip page: whole tracks moved in time against the others
// while the recorder plays. Each track has a slip, a signed offset in
// samples at the project's rate (Song::SlipSample); the page changes the
// slips of the selected tracks at once through the controller
// (Controller::NPESlip, NPEBatchSlip), so the user hears them move.
//
// | key                         | what the page does                                    |
// |-----------------------------|-------------------------------------------------------|
// | track key 1-48              | selects or deselects a valid track; a deselected      |
// |                             | track gets its saved slip back                        |
// | digits                      | a typed time: absolute (every selected track gets it) |
// | + / -                       | a typed time added / subtracted                       |
// | UP, DOWN, wheel             | the value field steps and the slips follow at once;   |
// |                             | a step that brings the field to zero slips to exactly |
// |                             | 0                                                     |
// | ENTER, STOP (FP)            | the typed time applied, the slips kept (committed)    |
// | MENU/ESC (FP), MENU/PREV,   | every uncommitted change put back; the page stays     |
// | CANCEL                      |                                                       |
// | ARM ALL                     | every valid track selected, or all put back           |
// | SET SLIP                    | "MAKE SLIP PERM?": the stored slips set to 0          |
// | RESET SLIP                  | "RESET SLIP?": the slips slipped back to 0            |
// | SLIDE, SLIP                 | every uncommitted change put back; the page closes    |
//
// Rules of the room:
// - Changes stay provisional until ENTER: the saved slips hold every
//   track's slip as the page opened or at the last commit, and every way
//   out of a selection (deselecting, the cancel keys, leaving) slips the
//   tracks back to them.
// - Line 1 shows "SELECT A TRACK  " without a current track, else
//   "T%02d:%c" (the track and the sign of its slip, or of the open typed
//   entry) and the value field with the slip's magnitude; line 0 shows
//   "SLIP:" and the transport position.
// - The selected tracks' key and EDIT lights blink on every sixth pulse;
//   the other tracks' lights show whether they are slipped. Pulse runs on
//   every open page, so they blink on under a question too.
// - On the dialog manager's task; the controller's slip operations run on
//   it too, under the controller's slip semaphore.
#pragma once

#include <functional>

#include "dialog/FieldDialog.h"
#include "model/ChannelMask.h"

class SampleField;

class SlipDialog : public FieldDialog {
public:
    static constexpr int kTracks = 48;

    explicit SlipDialog(int level);

    void Initialize() override;
    void AddFields() override;
    void Refresh() override;
    void Pulse() override;
    int Tick() override;
    int Wheel(int movement, unsigned counter) override;
    int ButtonPress(unsigned key) override;
    int Accept() override;

    // The typed entry: 0 none, 1 absolute, 2 added, 3 subtracted.
    enum EntryMode : int { kNoEntry = 0, kAbsolute = 1, kAdd = 2, kSubtract = 3 };
    int IsEntry() const { return entryMode; }
    void BeginEntry(int mode);
    void EndEntry();

    void ShowStatus();
    // Toggles a track (index 0-47) in the selection; see the header.
    void SelectTrack(int track);
    // Slips every selected track by `delta` samples.
    void Slip(int delta);
    // Puts every selected track back to its saved slip and empties the
    // selection.
    void CancelAll();
    // The second line of the questions: the selected track numbers as
    // digits (tracks 1 to 8 only), or "%d TRACKS " / "%2dTRACKS ".
    const char *TrackPrompt() const;

    LogicalChannelMask SelectionMask() const { return selection; }
    int CurrentTrack() const { return currentTrack; }
    int CurrentSlip() const { return currentSlip; }
    int SavedSlip(int track) const { return track >= 0 && track < kTracks ? savedSlips[track] : 0; }
    SampleField *ValueField() const { return valueField; }

private:
    // The value field read as a signed sample count.
    long long FieldValue();
    // The value field showing a signed slip.
    void ShowValue(int slip);
    // The track and EDIT lights: the blink phase for a selected track, on
    // for a slipped one.
    void ShowLights();
    // The steps of UP, DOWN and the wheel: the field stepped by `step`,
    // the slips following; the slip applied only when it changed when
    // `onlyChanged` is set.
    void Step(const std::function<void()> &step, bool onlyChanged);
    void Commit();
    void SelectAll();
    void MakePermanent();
    void ResetSlips();
    // The selection reduced to the current track, deselected.
    void DropSelection();
    bool Selected() const { return !selection.IsZero(); }

    SampleField *valueField = nullptr;
    int savedSlips[kTracks] = {};
    LogicalChannelMask selection;
    int blinkPhase = 0;
    int blinkCountdown = 0;
    int currentTrack = -1;
    int currentSlip = 0;
    int entryMode = kNoEntry;
};
