/*
 * Builds the page that shows a chosen locate point and, in RecallLocDialog, sends the transport
 * there. The point field's callback lands in SetLocID, which draws time, label and name; it does
 * nothing until Initialize has set the ready flag, after which Initialize calls it once itself.
 * Each locate passes through Cue: rewind and fast forward hand it a searched position and complete
 * the page, while "-" and "+" first move the field's choice and then go through Accept.
 */
#include "dialog/LocatePointDialog.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/LocateIDField.h"
#include "dialog/LocatePointOps.h"
#include "dialog/PanelKey.h"
#include "dialog/TextField.h"
#include "engine/RI8.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "panel/BlinkOpBlock.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "remote/LED.h"

using namespace panelkey;

namespace {

enum : unsigned { kRecallLoc = 66, kAutoPlay = 72 };
enum { kLabelId = 0, kPointId = 1, kNameId = 2 };
constexpr int kPointColumn = 4;
constexpr int kPointWidth = 4;
constexpr int kNameColumn = 8;
constexpr int kNameWidth = 8;

void RecallLocLight(int on)
{
    if (Display *display = theDisplay)
        if (LED *led = display->Led())
            led->ButtonLight(kRecallLoc, on);
}

}  // namespace

LocatePointDialog::LocatePointDialog(char blink, const char *label, int level, unsigned key1, unsigned key2)
    : FieldDialog(level, key1, key2), blink(blink), label(label)
{}

void LocatePointDialog::AddFields() { AddPointFields(1); }

void LocatePointDialog::AddPointFields(int allPoints)
{
    AddField(new StaticField(kLabelId, 0, 1, "LOC:"));
    pointField = new LocateIDField(kPointId, kPointColumn, 1, kPointWidth, allPoints);
    pointField->FuncPtr(&LocatePointDialog::SetLocID);
    AddField(pointField);
    nameField = new TextField(kNameId, kNameColumn, 1, kNameWidth, "");
    nameField->EditFlag(0);
    AddField(nameField);
}

void LocatePointDialog::Initialize()
{
    FieldDialog::Initialize();
    ready = true;
    if (pointField)
        SetLocID(pointField->PointID(), pointField->PointType());
}

void LocatePointDialog::SetLocID(int id, int type)
{
    if (!ready || !pointField || !nameField)
        return;
    Controller *c = theController;
    const Song *song = c ? c->Song() : nullptr;
    // These stand when the number names no point: the time line then shows the song's start, or
    // the zero bias when there is no song.
    const char *name = "UNDEFINED";
    SampleNumber time = song ? song->StartTime() : SampleNumber(SampleNumber::ZeroBias());
    if (const LocatePoint *p = song ? song->Point(id, type) : nullptr) {
        name = Song::IsNameablePoint(id, type) ? p->Name() : "       ";
        time = p->SongOffset();
    }
    // The name follows the width of the number: from column 4, a three-digit number puts it at 4 +
    // 3 + 1 = 8, a text five wide at 10.
    nameField->X(pointField->X() + pointField->IDWidth() + 1);
    if (c)
        c->ShowSMPTE(time);
    if (theDisplay) {
        // Three characters of the label at most, so the colon written at column 3 never covers one
        // of them.
        char head[8];
        std::snprintf(head, sizeof head, "%.3s", label ? label : "LOC");
        theDisplay->Lcd()->WriteString(0, 1, head, 1);
        theDisplay->Lcd()->WriteChar(3, 1, ':', 1);
    }
    nameField->Text(name);
    nameField->Show();
    ShowCursor();
}

int LocatePointDialog::ButtonPress(unsigned key)
{
    if (key == kRight)
        return Continue();
    return FieldDialog::ButtonPress(key);
}

int LocatePointDialog::Tick()
{
    blink.Tick();
    return Dialog::Tick();
}

RecallLocDialog::RecallLocDialog(int cue, const char *label, int level)
    : LocatePointDialog('R', label, level, kRecallLoc, 0), cue(cue)
{}

void RecallLocDialog::Initialize()
{
    LocatePointDialog::Initialize();
    RecallLocLight(1);
}

void RecallLocDialog::Finish()
{
    RecallLocLight(0);
    LocatePointDialog::Finish();
}

void RecallLocDialog::Cue(SampleNumber sample)
{
    Controller *c = theController;
    if (!c)
        return;
    // Lives to the end of the function, so it spans the locate below as well.
    BlinkOpBlock blocked(this);
    // The pre-roll has to come off before the limits are applied. With valid audio from 1000 and a
    // pre-roll of 500, a point at 1200 becomes 700 and is raised to 1000; in the other order it
    // would stay at 700.
    if (cue)
        sample = c->ApplyPreRoll(sample);
    if (const RI8 *engine = theRI8) {
        sample.Max(engine->FirstValidSample());
        sample.Min(engine->LastValidSample());
    }
    (void)c->GotoSample(&sample, cue);
}

int RecallLocDialog::NearPoint(int step)
{
    Controller *c = theController;
    const Song *song = c ? c->Song() : nullptr;
    LocateIDField *field = PointField();
    if (!song || !field)
        return Continue();
    const SampleNumber here = c->CurSample();
    const int index = song->NearestIndex(here);
    if (step < 0) {
        // No point at or before the position: nothing to recall.
        if (index < 0)
            return Continue();
        // With points at 100, 200 and 300, position 250 recalls 200. Position 200 finds the same
        // point, but the samples match, so DOWN moves the choice on to 100.
        field->SetIndex(index);
        const LocatePoint *p = song->Index2Point(index);
        if (p && p->SongOffset().Sample() == here.Sample())
            (void)field->ButtonPress(kDown);
    } else {
        // An index of -1, meaning no point at or before the position, works here too: UP then
        // starts its search at place 0.
        field->SetIndex(index);
        (void)field->ButtonPress(kUp);
    }
    // Accept reads the number and type back from the field, so the choice must have been moved by
    // now.
    return Accept();
}

int RecallLocDialog::ButtonPress(unsigned key)
{
    Controller *c = theController;
    switch (key) {
    case kRewind:
    case kRewindFP:
        // Without an engine there are no waves to search, and the current position itself is
        // handed to Cue.
        if (c)
            Cue(theRI8 ? theRI8->SearchWavesBackwards(c->CurSample()) : c->CurSample());
        return Complete();
    case kFastFwd:
    case kFastFwdFP:
        if (c)
            Cue(theRI8 ? theRI8->SearchWavesForwards(c->CurSample(), 0) : c->CurSample());
        return Complete();
    case kAutoPlay:
        if (c && c->Prefs())
            c->AutoPlayFlag(!c->Prefs()->AutoPlayFlag());
        return Continue();
    case kMinus: return NearPoint(-1);
    case kPlus: return NearPoint(1);
    default: return LocatePointDialog::ButtonPress(key);
    }
}

int RecallLocDialog::Accept()
{
    RestoreContext();
    Controller *c = theController;
    const Song *song = c ? c->Song() : nullptr;
    const LocateIDField *field = PointField();
    if (!c || !song || !field)
        return Dialog::Accept();
    const int id = field->PointID();
    const int type = field->PointType();
    if (LocatePoint *p = song->Point(id, type)) {
        // LocateIDField::Initialize reads both values back, so the next point field opens on this
        // point.
        c->LastLocateID(id);
        c->LastLocateType(type);
        c->ShowDisplay(p, Label());
        Cue(p->SongOffset());
        return Dialog::Accept();
    }
    c->ShowDisplay(id, type, "UNDEFINED", Label());
    // Nothing is located on this path, so the lamp goes out here without waiting for Finish.
    RecallLocLight(0);
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(new TimeoutDialog(Level() + 1, locatepoints::kMessageTicks));
    return Continue();
}
