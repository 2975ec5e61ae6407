/*
 * Runs the track pages of an edit, with the controller's edit mask as the live selection and the
 * shared edit record Edit_Edit supplying the tracks of the last edit. The base page loads the
 * record on a first step, opens the selection and switches the controller to edit-selection mode.
 * The source and destination pages call that first, then bring back the last tracks if they differ
 * from the first choice. The source page also copies the controller's marks into the record once
 * they pass its check.
 */
#include "dialog/TrackSelectDialog.h"

#include <cstring>

#include "control/Controller.h"
#include "dialog/EditRecord.h"
#include "dialog/SMPTETransportDialog.h"
#include "panel/Buttons.h"
#include "remote/Display.h"
#include "remote/LED.h"

namespace {

constexpr unsigned kTrackSolo = 84;
constexpr unsigned kZoomSolo = 427;
constexpr int kTracksPerBank = 48;

// Without a controller every track counts as valid, so the first choice is never empty for that
// reason.
LogicalChannelMask ValidTracks()
{
    Controller *c = theController;
    return c ? c->ValidTracks() : LogicalChannelMask::AllTracks();
}

void SetEditMask(LogicalChannelMask tracks)
{
    if (Controller *c = theController)
        (void)c->SetEditMask(&tracks, 0);  // stores the mask; it answers err::NoError
}

}  // namespace

// ---- TrackSelectDialog ------------------------------------------------------

TrackSelectDialog::TrackSelectDialog(int firstStep, LogicalChannelMask firstChoice, int localTracks, int level,
                                     unsigned cancelKey, unsigned cancelKey2)
    : SelectionDialog(level, cancelKey, cancelKey2), firstStep(firstStep), firstChoice(firstChoice),
      localTracks(localTracks)
{}

void TrackSelectDialog::Initialize()
{
    Controller *c = theController;
    // Only a first step loads the record; later steps work on what earlier pages left in it.
    // Trimming to the local tracks comes before the base page opens, so that nothing reads tracks
    // of other units from it.
    if (firstStep) {
        Edit_GetData(0);
        if (localTracks && c) {
            const LogicalChannelMask local = c->LocalValidTracks();
            Edit_Edit->FromTracksLogical(Edit_Edit->FromTracksLogical() & local);
            Edit_Edit->ToTracksLogical(Edit_Edit->ToTracksLogical() & local);
        }
    }
    SelectionDialog::Initialize();
    if (c)
        (void)c->SetEditFlag(1);  // edit-selection mode; it answers err::NoError
    if (theDisplay) {
        theDisplay->Led()->ButtonLight(kTrackSolo, 0);
        theDisplay->Led()->ButtonLight(kZoomSolo, 0);
    }
}

void TrackSelectDialog::SetValue(int i)
{
    SelectionDialog::SetValue(i);
    SetEditMask(Choice() == 0 ? firstChoice : LogicalChannelMask());
}

// The mask is set after the choice, because moving to choice 1 empties it and would wipe the
// picked tracks.
void TrackSelectDialog::ShowPicked(LogicalChannelMask tracks)
{
    Choose(1);
    SetEditMask(tracks);
}

int TrackSelectDialog::ButtonPress(unsigned key)
{
    if (Edit_ModifyCancel(key))
        return Cancel();
    if (!Buttons::IsTrack(key))
        return SelectionDialog::ButtonPress(key);
    Controller *c = theController;
    int track = int(key) - 1;
    // Key 3 is track 2, or track 50 while the keys show the upper bank. The limit below is tested
    // on the final number, after the bank is added.
    if (c && c->Tracks49_96Flag())
        track += kTracksPerBank;
    if (localTracks && c && track >= c->NumLogicalTracks(0))
        return Continue();
    // Leaving the first choice empties the mask, so the key pressed becomes the first picked track
    // rather than being removed from the full set.
    if (Choice() == 0)
        Choose(1);
    if (c)
        (void)c->SetTrackEdit(track);  // toggles within the valid tracks; it answers err::NoError
    return Continue();
}

int TrackSelectDialog::Accept() { return Continue(); }

// The mask is read from the controller at each call, so the text follows the latest key presses;
// with no controller it encodes an empty set.
const char *TrackSelectDialog::Selection()
{
    const char *text = SelectionDialog::Selection();
    if (!text || !std::strstr(text, "TRACK ARM"))
        return text;
    Controller *c = theController;
    const LogicalChannelMask mask = c ? c->EditMask() : LogicalChannelMask();
    selection::TrackMaskText(mask.Mask(0), mask.Mask(1), maskText);
    return maskText;
}

// ---- SourceTracksDialog -----------------------------------------------------

SourceTracksDialog::SourceTracksDialog(int firstStep, int level, unsigned cancelKey, unsigned cancelKey2)
    : TrackSelectDialog(firstStep, ValidTracks(), 0, level, cancelKey, cancelKey2)
{}

void SourceTracksDialog::Initialize()
{
    // The base call must come first: on a first step it loads the record that the lines below read
    // and change.
    TrackSelectDialog::Initialize();
    // No last source tracks (the session's first chain) keeps ALL: TRACK
    // ARM with nothing picked would offer an edit of no track.
    const LogicalChannelMask last = Edit_Edit->FromTracksLogical();
    if (!last.IsZero() && last != FirstChoice())
        ShowPicked(last);
    Edit_Edit->XfadeType(xfadeType);
    Controller *c = theController;
    const SampleNumber in = c ? c->MarkIn() : SampleNumber::Invalid();
    const SampleNumber out = c ? c->MarkOut() : SampleNumber::Invalid();
    const SampleNumber ref = c ? c->MarkRef() : SampleNumber::Invalid();
    // An IN-only edit needs just a valid IN, while other edits must pass the range check with the
    // record's crossfade length. Either failure returns before any mark is stored, so the record
    // keeps its old marks and marksTaken stays false. Without a controller all three marks are
    // invalid, so an IN-only edit stops at the message.
    if (inOnly) {
        if (in.IsInvalid()) {
            Message("IN NOT DEFINED", nullptr, 1);
            return;
        }
    } else if (!SMPTETransportDialog::IsValidEdit((long long)in, (long long)out, Edit_Edit->EditXfadeCount(), xfadeType,
                                                  1)) {
        return;
    }
    // The three marks are stored together. For an IN-only edit OUT and the reference are copied
    // unchecked, so they may be invalid.
    Edit_Edit->FromStart(in);
    Edit_Edit->FromEnd(out);
    Edit_Edit->FromRef(ref);
    marksTaken = true;
}

int SourceTracksDialog::Accept() { return TrackSelectDialog::Accept(); }

// ---- DestTracksDialog -------------------------------------------------------

DestTracksDialog::DestTracksDialog(int firstStep, LogicalChannelMask firstChoice, int level, unsigned cancelKey,
                                   unsigned cancelKey2)
    : TrackSelectDialog(firstStep, firstChoice, 0, level, cancelKey, cancelKey2)
{}

void DestTracksDialog::Initialize()
{
    TrackSelectDialog::Initialize();
    const LogicalChannelMask last = Edit_Edit->ToTracksLogical();
    // An empty last set, or one equal to the first choice, leaves the page on choice 0.
    if (!last.IsZero() && last != FirstChoice())
        ShowPicked(last);
}

int DestTracksDialog::Accept() { return TrackSelectDialog::Accept(); }
