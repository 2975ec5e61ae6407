/*
 * Two pages that take over the track keys, one collecting a set of tracks to mute and one soloing
 * a track while its key is held. The mute page keeps its own mask, fills it from the controller
 * when TRACK ARM is chosen, lets track keys toggle it, and hands the whole mask back on accept.
 * Each change is also sent out as the controller's track selection, while the tick blinks the same
 * mask on the key lights. The solo page stores nothing: a press or release goes straight to
 * whichever solo mode the controller has on.
 */
#include "dialog/TrackMuteSoloDialogs.h"

#include <cstring>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/PanelKey.h"
#include "panel/BlinkOpBlock.h"
#include "panel/Buttons.h"
#include "remote/Display.h"

using namespace panelkey;

namespace {

constexpr int kTracks = 48;
// The transport starts at once (no delayed start).
constexpr unsigned long kAtOnce = (unsigned long)-1;

LED *TheLed() { return theDisplay ? theDisplay->Led() : nullptr; }

// Tracks count from 0 but key lights from 1, so track 47 is light 48. Without a display this does
// nothing.
void TrackLight(int track, int on)
{
    if (LED *led = TheLed())
        led->ButtonLight(unsigned(track + 1), on);
}

void AllTrackLightsOff()
{
    for (int t = 0; t < kTracks; ++t)
        TrackLight(t, 0);
}

void SetLights(LogicalChannelMask set, int on)
{
    for (int t = 0; t < kTracks; ++t)
        if (set.Track(t))
            TrackLight(t, on);
}

}  // namespace

// ---- MuteTracksDialog -------------------------------------------------------------

MuteTracksDialog::MuteTracksDialog(int level) : SelectionDialog(level, 0, 0) {}

MuteTracksDialog::~MuteTracksDialog() = default;

void MuteTracksDialog::FollowSelection() const
{
    if (Controller *c = theController)
        c->TrackSelectMask(muteSet);
}

void MuteTracksDialog::SetValue(int choice)
{
    SelectionDialog::SetValue(choice);
    AllTrackLightsOff();
    // TRACK ARM reloads the set from the controller, so toggles made before this call are lost;
    // NONE empties it. All lights go off first, so no track from the old set stays lit.
    if (Choice() == kTrackArm) {
        muteSet = LogicalChannelMask();
        if (Controller *c = theController)
            c->GetMuteStatus(&muteSet);
        FollowSelection();
        SetLights(muteSet, 1);
    } else {
        muteSet.ClearAllTracks();
        FollowSelection();
    }
}

void MuteTracksDialog::Initialize()
{
    SelectionDialog::Initialize();
    FollowSelection();
    // With the controller's own track-light updates off, only this page draws on the keys;
    // otherwise the two would overwrite each other's lights.
    UpdateMask(Controller::kUpdateTrackLights, 0);
    AllTrackLightsOff();
    if (LED *led = TheLed())
        led->ButtonLight(TrackSoloDialog::kTrackSoloKey, 0);
}

void MuteTracksDialog::ToggleTrack(int track)
{
    Controller *c = theController;
    if (!c || !c->ValidTracks().Track(track))
        return;
    if (muteSet.Track(track))
        muteSet.ClearTrack(track);
    else
        muteSet.SetTrack(track);
    FollowSelection();
    TrackLight(track, muteSet.Track(track));
}

int MuteTracksDialog::ButtonPress(unsigned key)
{
    if (Buttons::IsTrack(key)) {
        // The move to TRACK ARM must come before the toggle, because SetValue reloads the set.
        // With tracks 0 and 1 muted, pressing key 2 on NONE loads both and then removes track 1,
        // leaving track 0.
        if (Choice() == kNone) {
            SetValue(kTrackArm);
            ShowCursor();
        }
        ToggleTrack(int(key) - 1);
        return Continue();
    }
    return SelectionDialog::ButtonPress(key == kMuteKey ? kCancel : key);
}

// The set blinks: its lights flip on every second tick; the other track
// lights stay as they are.
int MuteTracksDialog::Tick()
{
    // The countdown starts at 0, so the first tick lights the set and puts 1 in the countdown, the
    // second only counts down, and the third turns the set off.
    if (blinkCountdown != 0) {
        --blinkCountdown;
        return Continue();
    }
    blinkCountdown = 1;
    blinkPhase = !blinkPhase;
    SetLights(muteSet, blinkPhase);
    return Continue();
}

int MuteTracksDialog::Accept()
{
    // On NONE the set is empty, so the controller is handed a mask with no tracks.
    if (Controller *c = theController)
        (void)c->MuteTracks(&muteSet);
    AllTrackLightsOff();
    return Dialog::Accept();
}

const char *MuteTracksDialog::Selection()
{
    const char *text = SelectionDialog::Selection();
    if (!text || !std::strstr(text, "TRACK ARM"))
        return text;
    selection::TrackMaskText(muteSet.Mask(0), muteSet.Mask(1), maskText);
    return maskText;
}

// ---- TrackSoloDialog --------------------------------------------------------------

TrackSoloDialog::TrackSoloDialog(int level) : MessageProgressDialog("SELECT TRACK", "TO SOLO", level) {}

TrackSoloDialog::~TrackSoloDialog() = default;

// Zoom solo is tested first, so it takes the key when both flags are on; with neither on, the key
// does nothing.
void TrackSoloDialog::Solo(int track, int down)
{
    Controller *c = theController;
    if (!c)
        return;
    if (c->ZoomTrackSoloFlag())
        (void)c->SetZoomTrackSolo(track, down);
    else if (c->TrackSoloFlag())
        (void)c->SetTrackSolo(track, down);
}

// True means the key was a transport key and is used up, even when a repeat is ignored or there is
// no controller to run it.
bool TrackSoloDialog::Transport(unsigned key)
{
    const unsigned main = FoldFrontPanel(key);
    if (main != kPlay && main != kRevPlay && main != kStop && main != kRewind && main != kFastFwd)
        return false;
    // A wind key held down repeats; the wind it started goes on.
    const bool wind = main == kRewind || main == kFastFwd;
    DialogManager *manager = theDialogManager;
    if (wind && manager && manager->RepeatFlag())
        return true;
    Controller *c = theController;
    if (!c)
        return true;
    BlinkOpBlock block(this);
    switch (main) {
    case kPlay: (void)c->Play(1, kAtOnce); break;
    case kRevPlay: (void)c->Play(0, kAtOnce); break;
    case kStop: (void)c->Stop(0); break;
    case kRewind: (void)c->Rewind(); break;
    default: (void)c->FastForward(); break;
    }
    return true;
}

int TrackSoloDialog::ButtonPress(unsigned key)
{
    if (Transport(key))
        return Continue();
    if (key == kTrackSoloKey || key == kMenuEscFP || key == kMenuPrev || key == kCancel || key == kZoomSoloKey) {
        if (Controller *c = theController) {
            if (c->ZoomTrackSoloFlag())
                (void)c->ZoomTrackSolo(0, -1);
            else
                (void)c->TrackSolo(0, -1);
        }
        return Complete();
    }
    if (Buttons::IsTrack(key))
        Solo(int(key) - 1, 1);
    return Continue();
}

// Solo is released before the page completes. The release of any track key closes the prompt,
// whichever key was pressed first.
int TrackSoloDialog::ButtonRelease(unsigned key)
{
    if (!Buttons::IsTrack(key))
        return Dialog::ButtonRelease(key);
    Solo(int(key) - 1, 0);
    return Complete();
}
