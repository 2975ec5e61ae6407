// The two pages that work the track keys (1 to 48) directly.
//
// | page              | shows                            | keys                                    |
// |-------------------|----------------------------------|-----------------------------------------|
// | MuteTracksDialog  | "MUTE:     TRACKS"               | a track key toggles that track in the   |
// |                   | "NONE   TRACK ARM", the muted    | mute set (NONE first turns to TRACK ARM |
// |                   | tracks blinking on their keys    | with the present mutes); ENTER mutes    |
// |                   |                                  | exactly the set; M cancels as CANCEL    |
// | TrackSoloDialog   | "SELECT TRACK" / "TO SOLO"       | a track is soloed while its key is      |
// |                   |                                  | held, its release closes the prompt;    |
// |                   |                                  | the transport keys stay live; TRACK     |
// |                   |                                  | SOLO, ZOOM SOLO, CANCEL, MENU/PREV and  |
// |                   |                                  | MENU/ESC (FP) switch solo off           |
//
// The mute page takes the track key lights over from the controller while
// it is open (the controller's track-light updates are off) and blinks the
// set on them, on and off every second dialog tick; the controller's track
// selection follows the set, so the screen shows it too. Accepting switches
// every track key light off. A track without storage (outside
// Controller::ValidTracks) is never put in the set.
//
// The solo prompt is opened by the TRACK SOLO handlers when solo (or zoom
// solo) has just gone on with no soloed track. Zoom solo, when on, takes
// the track keys; else track solo does. A wind key repeated while held
// starts its wind once.
//
// Everything runs on the dialog manager's task; the controller calls are
// command calls.
#pragma once

#include "dialog/MessageDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectionDialog.h"
#include "model/ChannelMask.h"

class MuteTracksDialog : public SelectionDialog, public NamedPage {
public:
    static constexpr unsigned kMuteKey = 131;  // "M"
    static constexpr int kNone = 0, kTrackArm = 1;

    explicit MuteTracksDialog(int level);
    ~MuteTracksDialog() override;

    const char *FormatString() override { return "MUTE:     TRACKS\n&NONE   &TRACK ARM"; }
    int InitialValue() override { return kTrackArm; }
    void SetValue(int choice) override;
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Tick() override;
    int Accept() override;
    // The chosen option's text; for TRACK ARM the set as "TrackMask:" and
    // eight characters (selection::TrackMaskText).
    const char *Selection() override;
    const char *ClassName() const override { return "MuteTracksDialog"; }

    LogicalChannelMask MuteSet() const { return muteSet; }

private:
    // Track t (0 to 47) toggled in the set when the unit can use it.
    void ToggleTrack(int track);
    void FollowSelection() const;

    LogicalChannelMask muteSet;
    int blinkCountdown = 0;
    int blinkPhase = 0;
    char maskText[selection::kOptionText + 1] = {};
};

class TrackSoloDialog : public MessageProgressDialog, public NamedPage {
public:
    static constexpr unsigned kTrackSoloKey = 84;
    static constexpr unsigned kZoomSoloKey = 427;

    explicit TrackSoloDialog(int level);
    ~TrackSoloDialog() override;

    int ButtonPress(unsigned key) override;
    int ButtonRelease(unsigned key) override;
    const char *ClassName() const override { return "TrackSoloDialog"; }

private:
    // The transport key's command inside a blink block; false for a key
    // that is not a transport key.
    bool Transport(unsigned key);
    // Track t (0 to 47) soloed (down 1) or released (down 0) under the solo
    // that is on.
    static void Solo(int track, int down);
};
