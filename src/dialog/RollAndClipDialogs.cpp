/*
 * Holds two field pages that act on the current song and controller: one edits the pre-roll and
 * post-roll times or flips the pre-roll flag, the other starts and stops clips on single tracks.
 * The roll page compares its fields with the song to tell a plain key press from an edit, and
 * stores only on acceptance. The trigger page stores nothing in the song; each ENTER sends one
 * command.
 */
#include "dialog/RollAndClipDialogs.h"

#include "control/Controller.h"
#include "dialog/Field.h"
#include "dialog/NumericField.h"
#include "engine/AsyncClipArray.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "panel/Buttons.h"

namespace {

constexpr unsigned kPrerollKey = 85;
constexpr unsigned kTKey = 138;
constexpr int kMaxSeconds = 99;
constexpr int kTriggerTracks = 24;
constexpr int kMaxClip = 99;
constexpr int kTrackFieldId = 1;
// The display update bits: 4 the controller's track arm lights, 1 this
// page's.
constexpr unsigned long kArmLightsBit = 4;
constexpr unsigned long kPageLightsBit = 1;

::Song *CurrentSong()
{
    Controller *c = theController;
    return c ? c->Song() : nullptr;
}

}  // namespace

// ---- PrePostDialog --------------------------------------------------------------

PrePostDialog::PrePostDialog(int level) : FieldDialog(level, kPrerollKey, 0) {}

void PrePostDialog::AddFields()
{
    const ::Song *song = CurrentSong();
    AddField(new StaticField(0, 0, 0, "PRE ROLL: xx sec"));
    AddField(new StaticField(0, 0, 1, "POST ROLL:xx sec"));
    // Without a song both fields open at 0.
    preRoll = new NumericField(1, 10, 0, 2, song ? song->PreRoll() : 0, 0, kMaxSeconds, numeric::kZeroPadded);
    AddField(preRoll);
    postRoll = new NumericField(2, 10, 1, 2, song ? song->PostRoll() : 0, 0, kMaxSeconds, numeric::kZeroPadded);
    AddField(postRoll);
}

void PrePostDialog::Initialize()
{
    FieldDialog::Initialize();
    // Stays set until a key other than PRE ROLL arrives; ButtonPress uses it to recognise a press
    // made straight after opening.
    firstKey = 1;
}

int PrePostDialog::ButtonPress(unsigned key)
{
    if (key != kPrerollKey) {
        // Cleared for as long as the page is open, so after any other key PRE ROLL acts as ENTER
        // even if the values are back where they started.
        firstKey = 0;
        return FieldDialog::ButtonPress(key);
    }
    Controller *c = theController;
    const ::Song *song = CurrentSong();
    // True only with a song present, which the flag change below relies on when it reads the song.
    // With stored times of 5 and 2, fields still at 5 and 2 let the key flip the flag; a pre-roll
    // changed to 7 makes it store the times instead.
    const bool untouched = song && preRoll->Value() == song->PreRoll() && postRoll->Value() == song->PostRoll();
    if (!firstKey || !untouched || !c)
        return Accept();
    (void)c->PreRollFlag(!song->PreRollFlag());  // a flag setter; it answers err::NoError
    (void)c->DirtyState(Controller::kDirtyProject);
    return Complete();
}

int PrePostDialog::Accept()
{
    Controller *c = theController;
    if (::Song *song = CurrentSong()) {
        song->PreRoll(int(preRoll->Value()));
        song->PostRoll(int(postRoll->Value()));
    }
    // Storing the times also turns pre-roll on, whatever it was before, unlike the toggle in
    // ButtonPress.
    if (c) {
        (void)c->PreRollFlag(1);  // a flag setter; it answers err::NoError
        (void)c->DirtyState(Controller::kDirtyProject);
    }
    return Dialog::Accept();
}

// ---- AsyncTriggerDialog ---------------------------------------------------------

AsyncTriggerDialog::AsyncTriggerDialog(int keepOpen, int level) : FieldDialog(level, kTKey, 0), keepOpen(keepOpen) {}

void AsyncTriggerDialog::AddFields()
{
    AddField(new StaticField(0, 0, 1, "TRACK:xx CLIP:xx"));
    track = new TrackSelectField(kTrackFieldId, 6, 1, 2, kTriggerTracks, 1, 0, 0);
    AddField(track);
    // Clip 0 is a valid entry: Accept takes it as a stop for the track.
    clip = new NumericField(2, 14, 1, 2, 1, 0, kMaxClip, numeric::kZeroPadded);
    AddField(clip);
}

void AsyncTriggerDialog::Initialize()
{
    FieldDialog::Initialize();
    // An empty mask clears the track selection when the page opens.
    if (Controller *c = theController)
        c->TrackSelectMask(LogicalChannelMask());
    // Hands the track lights over from the controller to this page before the refresh draws them.
    UpdateMask(kArmLightsBit, 0);
    UpdateMask(kPageLightsBit, 1);
    Refresh();
}

int AsyncTriggerDialog::ButtonPress(unsigned key)
{
    // A track key first makes the track field current, so the base class then handles the key with
    // that field, even if the clip field was being edited.
    if (Buttons::IsTrack(key))
        SetField(kTrackFieldId);
    return FieldDialog::ButtonPress(key);
}

int AsyncTriggerDialog::Accept()
{
    const int trackNumber = int(track->Value());
    const int clipNumber = int(clip->Value());
    Controller *c = theController;
    // With no track number or no controller nothing is sent, but the page still closes or stays
    // open as usual.
    if (trackNumber > 0 && c) {
        BlinkOpBlock block(this);
        if (clipNumber == 0) {
            LogicalChannelMask one;
            // The mask counts tracks from 0 and the page from 1, so track 5 sets index 4. The
            // start branch below passes the page's number unchanged.
            one.SetTrack(trackNumber - 1);
            PhysicalChannelMask tracks = c->Logical2PhysicalMask(one);
            (void)c->StopAsynchronousClip(&tracks);  // not shown: a track without a clip stays silent
        } else {
            AsyncClipArray clips;
            clips.Track(0, trackNumber);
            clips.Clip(0, clipNumber);
            (void)c->StartAsynchronousClip(&clips);  // not shown: a clip that cannot start does not play
        }
    }
    // Leaves the page up for another trigger when it was opened that way.
    if (keepOpen)
        return Continue();
    return Dialog::Accept();
}
