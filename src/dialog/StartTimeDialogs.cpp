/*
 * Turns the answers on these pages into changes of the project's start, film offset and end count,
 * made through the controller and the current song. Both start pages finish in SetStart, after
 * MoveAudio if the audio is to follow. The offset page takes the difference of two film offsets in
 * samples and applies it to the start or to the audio. A page that needs another answer pushes the
 * next dialog and stays open with Continue.
 */
#include "dialog/StartTimeDialogs.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"

namespace {

constexpr int kTimecodeMode = 0, kFeetFramesMode = 2;
constexpr int kReferenceFFOA = 1;

::Song *CurrentSong()
{
    Controller *c = theController;
    return c ? c->Song() : nullptr;
}

void ChangePoints()
{
    if (Grafix *g = theGrafix)
        g->ChangePoints();
}

// Takes over the page: without a dialog manager to receive it, it is deleted here.
void PushPage(Dialog *page)
{
    if (DialogManager *m = theDialogManager)
        m->PushDialog(page);
    else
        delete page;
}

// The start set, the project marked and the transport at the start.
void SetStart(Controller *c, SampleNumber start)
{
    (void)c->StartTime(&start);
    (void)c->DirtyState(Controller::kDirtyProject);
    (void)c->GotoSample(&start, 0);
}

// A move by `delta` that keeps every region on the timeline, or one the
// user agrees to lose audio for ("LOSE EARLY" when the audio moves earlier).
bool MayMoveAudio(const Dialog &page, const ::Song &song, SampleNumber delta)
{
    if (song.CanMoveAudio(delta))
        return true;
    return page.Confirm((long long)delta < 0 ? "LOSE EARLY" : "LOSE LATE", "AUDIO?", 0, "CNCL", "YES") == 1;
}

// A packed film offset as a length in samples, by the controller's film
// counter.
long long FilmOffsetSamples(const Controller &c, int offset)
{
    SampleCounter *film = c.Counter(kFeetFramesMode);
    // Without a film counter both offsets come out as 0, so a change of offset leads to a move of
    // zero samples.
    if (!film)
        return 0;
    int fields[5] = {};
    // GetSample works on separate fields, so the packed value is split first.
    film->IntToValue(offset, fields);
    return film->GetSample(fields, 1);
}

}  // namespace

// ---- start time ------------------------------------------------------------------

ProjectStartTimeDialog::ProjectStartTimeDialog(int level) : SMPTEDialog("SET START TIME:", level, 0, 0, 1) {}

void ProjectStartTimeDialog::Initialize()
{
    DisplayMode(kTimecodeMode);
    SMPTEDialog::Initialize();
}

SampleNumber ProjectStartTimeDialog::InitialTime()
{
    const ::Song *s = CurrentSong();
    return s ? s->StartTime() : SampleNumber(SampleNumber::ZeroBias());
}

int ProjectStartTimeDialog::Accept()
{
    Controller *c = theController;
    const ::Song *s = CurrentSong();
    const SampleNumber start = GetSample();
    if (!c || !s || start == s->StartTime())
        return Dialog::Accept();
    if (s->HasAudio()) {
        PushPage(new AssignStartDialog(start, Level() + 1));
        return Continue();
    }
    {
        // The inner scope ends the block before Accept closes the page it was built on.
        BlinkOpBlock block(this);
        SetStart(c, start);
        ChangePoints();
    }
    return Dialog::Accept();
}

AssignStartDialog::AssignStartDialog(SampleNumber newStart, int level)
    : SelectionDialog(level, 0, 0), newStart(newStart)
{}

int AssignStartDialog::Accept()
{
    Controller *c = theController;
    const ::Song *s = CurrentSong();
    if (c && s) {
        if (Choice() == 1) {
            // The difference is taken while the song still has its old start: from sample 1000000
            // to 1048000 it is 48000. Read after SetStart, it would be 0.
            SampleNumber delta((long long)newStart - (long long)s->StartTime());
            if (MayMoveAudio(*this, *s, delta)) {
                BlinkOpBlock block(this);
                (void)c->MoveAudio(&delta);
                SetStart(c, newStart);
            }
        } else {
            BlinkOpBlock block(this);
            SetStart(c, newStart);
        }
    }
    // Every path ends here, a declined loss of audio included, so the page closes even when
    // nothing was changed.
    ChangePoints();
    return Dialog::Accept();
}

// ---- film marks ------------------------------------------------------------------

FFOAMarkerDialog::FFOAMarkerDialog(int level) : SelectionDialog(level, 0, 0) {}

int FFOAMarkerDialog::Accept()
{
    // The option index is passed on unchanged, which ties the option order in FormatString to
    // kReferenceFFOA being 1.
    PushPage(new AssignOffsetDialog(Choice(), Level() + 1));
    return Continue();
}

AssignOffsetDialog::AssignOffsetDialog(int reference, int level) : SelectionDialog(level, 0, 0), reference(reference) {}

int AssignOffsetDialog::InitialValue()
{
    const ::Song *s = CurrentSong();
    // Any stored offset other than 15 feet starts the field on 12:00.0.
    return s && s->StartMarkOffset() == kOffset15Feet ? 1 : 0;
}

// The caller must have checked the controller and the song, as neither is tested here. Both
// questions come before MoveAudio, so false means that nothing has moved.
bool AssignOffsetDialog::MoveAudioWithOffset(SampleNumber delta)
{
    Controller *c = theController;
    const ::Song *s = CurrentSong();
    if (!s->HasAudio())
        return true;
    if (Confirm("MOVE AUDIO?", 0, "CNCL", "YES") != 1)
        return false;
    if (!MayMoveAudio(*this, *s, delta))
        return false;
    BlinkOpBlock block(this);
    (void)c->MoveAudio(&delta);
    return true;
}

int AssignOffsetDialog::Accept()
{
    Controller *c = theController;
    ::Song *s = CurrentSong();
    const int offset = Choice() == 1 ? kOffset15Feet : kOffset12Feet;
    if (!c || !s || offset == s->StartMarkOffset())
        return Dialog::Accept();
    // From 12 to 15 feet newSamples is the larger, so keeping the FFOA puts the start three feet
    // earlier, while keeping the start moves the audio three feet later.
    const long long oldSamples = FilmOffsetSamples(*c, s->StartMarkOffset());
    const long long newSamples = FilmOffsetSamples(*c, offset);
    if (reference == kReferenceFFOA) {
        // The first frame of action keeps its place: the start moves.
        SampleNumber start((long long)s->StartTime() + oldSamples - newSamples);
        // Tested before the controller gets the new start, so a refusal leaves both start and
        // offset as they were.
        if ((long long)start < SampleNumber::ZeroBias())
            return Message(" CAN'T MOVE SM", nullptr, 1);
        (void)c->StartTime(&start);
    } else if (!MoveAudioWithOffset(SampleNumber(newSamples - oldSamples))) {
        return Dialog::Accept();
    }
    // Stored before the counters and locate points are redone, so that what they read from the
    // song is the new offset.
    s->StartMarkOffset(offset);
    c->RecalcCounters();
    (void)c->DefineLocatePoints();
    (void)c->DirtyState(Controller::kDirtyProject);
    ChangePoints();
    // Read back from the song because the start has moved in just one of the two cases above.
    SampleNumber start = s->StartTime();
    (void)c->GotoSample(&start, 0);
    const ::Prefs *p = c->Prefs();
    if (p && p->DefaultFFOAOffset() != offset)
        return Message("WARNING: MACHINE", " FFOA DIFFERENT", 1);
    return Dialog::Accept();
}

LFOAMarkerDialog::LFOAMarkerDialog(int level) : SMPTEDialog("SET LFOA:", level, 0, 0, 1) {}

void LFOAMarkerDialog::Initialize()
{
    DisplayMode(kFeetFramesMode);
    SMPTEDialog::Initialize();
}

SampleNumber LFOAMarkerDialog::InitialTime()
{
    const ::Song *s = CurrentSong();
    // The end count is a packed film value and not a sample number, so it goes through the page's
    // fields to become one.
    IntToValue(s ? s->EndCount() : 0);
    return GetSample();
}

int LFOAMarkerDialog::Accept()
{
    const int count = ValueToInt();
    // The limit is 9900 * 65536 - 1: whole feet sit above the low 16 bits, as in 0xC0000 for 12
    // feet. 9900 feet exactly is therefore the first count refused.
    if (count > kLargestCount) {
        char line[24];
        std::snprintf(line, sizeof line, "CANT EXCEED %04d", 9900);
        return Message(line, nullptr, 1);
    }
    Controller *c = theController;
    if (::Song *s = CurrentSong())
        s->EndCount(count);
    if (c) {
        (void)c->DefineLocatePoints();
        (void)c->DirtyState(Controller::kDirtyProject);
    }
    return Dialog::Accept();
}
