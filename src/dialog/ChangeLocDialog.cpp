/*
 * Runs the menu and the pages that create, edit, delete, swap and renumber a song's locate points.
 * Accepting a menu choice pushes a newly allocated page holding a raw pointer to the menu's result
 * buffer, so the menu must stay alive until that page is gone. A page reads its fields, changes
 * the song directly or through the controller's MarkPoint, then marks the project dirty and calls
 * PointsChanged. Deleting, swapping and renumbering call RefreshLinkedPoints in between, once the
 * song has its new list. Controller and song are looked up again on accept, and without them
 * nothing is edited.
 */
#include "dialog/ChangeLocDialog.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "control/Controller.h"
#include "dialog/DialogManager.h"
#include "dialog/LocateIDField.h"
#include "dialog/PanelKey.h"
#include "dialog/TextField.h"
#include "grafix/Grafix.h"
#include "model/LocatePoint.h"
#include "model/Song.h"
#include "remote/Display.h"
#include "remote/LCD.h"
#include "rtx/RTXSemaphore.h"

using namespace panelkey;
using namespace locatepoints;

namespace {

enum : unsigned { kEditLoc = 71 };
// A song holds at most this many points of all kinds.
constexpr int kMaxPoints = 1296;
// "LOC:" fills columns 0 to 3 of the second line, so the result text starts right behind it.
constexpr int kResultColumn = 4;
// The values follow the order of the "&" entries in ChangeLocDialog::FormatString; reordering one
// means reordering the other.
enum Choice { kEdit = 0, kDelete = 1, kNew = 2, kSwap = 3 };
// Same order as the entries in DeleteLocsDialog::FormatString.
enum DeleteChoice { kOne = 0, kRange = 1, kAll = 2 };

// Takes over the dialog: with no manager to receive it, it is deleted here, so callers can pass a
// fresh allocation and keep no pointer.
void Push(Dialog *dialog)
{
    if (DialogManager *manager = theDialogManager)
        manager->PushDialog(dialog);
    else
        delete dialog;
}

// Null without a controller, and callers also allow for a controller that has no song.
Song *TheSong() { return theController ? theController->Song() : nullptr; }

// The last located point, the project marked changed, the display told.
void PointEdited(Controller &c, int id, int type)
{
    c.LastLocateID(id);
    c.LastLocateType(type);
    (void)c.DirtyState(Controller::kDirtyProject);
    PointsChanged();
}

// Whether a point lies strictly between the marks.
bool Between(const LocatePoint *p, SampleNumber in, SampleNumber out)
{
    // Both ends are excluded: with marks at samples 1000 and 2000, points at 1001 to 1999 match
    // and points on either mark stay. A null point gives false, so lookups can be passed in
    // unchecked, and marks in reverse order match nothing.
    return p && in.Sample() < p->SongOffset().Sample() && p->SongOffset().Sample() < out.Sample();
}

}  // namespace

// ---- the menu -------------------------------------------------------------

ChangeLocDialog::ChangeLocDialog(int level) : SelectionDialog(level, kEditLoc, 0) {}

const char *ChangeLocDialog::FormatString() { return "&EDIT &DEL &NEW &SWP\nLOC:"; }

int ChangeLocDialog::InitialValue() { return kEdit; }

void ChangeLocDialog::Initialize()
{
    // An empty text makes Refresh leave the space after "LOC:" alone until a page has reported
    // something.
    result[0] = 0;
    SelectionDialog::Initialize();
}

void ChangeLocDialog::Refresh()
{
    SelectionDialog::Refresh();
    // Written after the base class has refreshed, so the result lands on top of the menu text.
    if (theDisplay && result[0])
        theDisplay->Lcd()->WriteString(kResultColumn, 1, result, 1);
}

int ChangeLocDialog::Accept()
{
    // Drops the outcome of the previous page; otherwise cancelling the next one would bring the
    // old text back.
    result[0] = 0;
    switch (Choice()) {
    case kEdit: Push(new EditLocDialog(result, 0)); break;
    case kDelete: Push(new DeleteLocsDialog(result, 0)); break;
    case kSwap: Push(new SwapLocDialog(result, 0)); break;
    // kNew arrives here. The limit is tested before the page opens, so the user does not type a
    // time and name for a point that cannot be made.
    default: {
        const Song *song = TheSong();
        if (song && song->NumUserPoints() >= kMaxUserPoints)
            NoPointsLeft(*this, kMaxUserPoints);
        else
            Push(new NewLocDialog(result, 0));
        break;
    }
    }
    // The menu stays open beneath the pushed page, which writes into its buffer.
    return Continue();
}

// ---- the time entry of the follow-on pages ----------------------------------

SMPTELocDialog::SMPTELocDialog(char blink, int level, unsigned key1, unsigned key2)
    : SMPTETransportDialog("LOC:", nullptr, level, key1, key2, 0), blink(blink)
{}

// The two transport keys are replaced before the base class sees them, so here they act as cursor
// keys and not as rewind and fast forward.
int SMPTELocDialog::ButtonPress(unsigned key)
{
    if (key == kRewindFP)
        key = kLeft;
    else if (key == kFastFwdFP)
        key = kRight;
    return SMPTETransportDialog::ButtonPress(key);
}

int SMPTELocDialog::Tick()
{
    blink.Tick();
    return SMPTETransportDialog::Tick();
}

int SMPTELocDialog::CancelWithMenu()
{
    // The menu is fetched while this page is still in place, because the link to it is needed
    // after the page has closed. The results of both closings are added for the caller.
    Dialog *menu = PrevDialog();
    const int closed = SMPTETransportDialog::Cancel();
    return closed + (menu ? menu->Complete() : 0);
}

// ---- a new point -------------------------------------------------------------

NewLocDialog::NewLocDialog(char *result, int level) : SMPTELocDialog('N', level, kEditLoc, 0), result(result) {}

void NewLocDialog::Initialize()
{
    const Song *song = TheSong();
    newID = song ? song->NextFreePoint() : 0;
    // The text must be ready before the base Initialize, since AddFields hands it to the static
    // field. Number 7 shows as "007".
    std::snprintf(number, sizeof number, "%03d", newID);
    SMPTETransportDialog::Initialize();
}

void NewLocDialog::AddFields()
{
    SMPTEDialog::AddFields();
    AddField(new StaticField(0, 4, 1, number));
    nameField = new TextField(2, 8, 1, 8, "");
    AddField(nameField);
}

int NewLocDialog::Accept()
{
    Controller *c = theController;
    Song *song = TheSong();
    if (!c || !song)
        return Dialog::Accept();
    const SampleNumber sample = GetSample();
    // The time is tested first: if a user point already sits on this sample, the page reports its
    // number and stays open for another time.
    if (const LocatePoint *other = UserPointAt(*song, sample)) {
        Duplicate(*this, other->ID());
        return Continue();
    }
    // newID was chosen when the page opened and is 0 if there was no song then; such a number is
    // never marked.
    if (newID <= 0 || song->NumUserPoints() >= kMaxUserPoints) {
        NoPointsLeft(*this, kMaxUserPoints);
        return Continue();
    }
    char name[kResultSize];
    NameText(nameField ? nameField->Text() : "", name);
    c->MarkPoint(sample, newID, 0, name);
    PointEdited(*c, newID, 0);
    if (result)
        FormatPrompt(result, newID, 0, "CREATED");
    return Dialog::Accept();
}

int NewLocDialog::Cancel() { return CancelWithMenu(); }

// ---- editing a point ---------------------------------------------------------

EditLocDialog::EditLocDialog(char *result, int level) : SMPTELocDialog('E', level, kEditLoc, 0), result(result) {}

void EditLocDialog::AddFields()
{
    SMPTEDialog::AddFields();
    pointField = new LocateIDField(3, 4, 1, 4, 0);
    // The field can report a point before the name field below exists, so SetLocID ignores calls
    // until Initialize sets ready.
    pointField->FuncPtr(&EditLocDialog::SetLocID);
    AddField(pointField);
    nameField = new TextField(2, 8, 1, 8, "");
    AddField(nameField);
}

// Opens on the last located point if it is editable and still exists, else on the first editable
// point in list order, else on the base class's time.
SampleNumber EditLocDialog::InitialTime()
{
    const Controller *c = theController;
    const Song *song = TheSong();
    if (!c || !song)
        return SMPTEDialog::InitialTime();
    const int lastID = c->LastLocateID(), lastType = c->LastLocateType();
    if (Song::IsEditablePoint(lastID, lastType))
        if (const LocatePoint *p = song->Point(lastID, lastType))
            return p->SongOffset();
    for (int i = 0; i < song->NumPoints(); ++i) {
        const LocatePoint *p = song->Index2Point(i);
        if (p && Song::IsEditablePoint(p->ID(), p->Type()))
            return p->SongOffset();
    }
    return SMPTEDialog::InitialTime();
}

void EditLocDialog::Initialize()
{
    SMPTETransportDialog::Initialize();
    CursorOff();
    ready = true;
    // The opening choice reported before the name field was there.
    const Song *song = TheSong();
    if (song && pointField && song->Point(pointField->PointID(), pointField->PointType()))
        SetLocID(pointField->PointID(), pointField->PointType());
    // SetLocID selects the point field too, but it is skipped when the song lacks the chosen
    // point, so the selection is made here for both cases.
    SetField(3);
    ShowCursor();
}

// Loads the chosen point's time and name into the page. A number without a point changes nothing,
// which leaves the time already entered in place for a point to be created there.
void EditLocDialog::SetLocID(int id, int type)
{
    const Song *song = TheSong();
    const LocatePoint *p = song ? song->Point(id, type) : nullptr;
    if (!ready || !p || !pointField || !nameField)
        return;
    const bool nameable = Song::IsNameablePoint(id, type);
    nameField->Text(nameable ? p->Name() : "");
    SetSMPTE(p->SongOffset());
    // One blank column follows the number: with the point field at column 4 and a width of 3, the
    // name starts at column 8.
    nameField->X(pointField->X() + pointField->IDWidth() + 1);
    // A point that cannot carry a user's name shows an empty field that cannot be edited.
    nameField->EditFlag(nameable ? 1 : 0);
    nameField->Show();
    SetField(3);
    ShowCursor();
}

int EditLocDialog::Accept()
{
    Controller *c = theController;
    Song *song = TheSong();
    if (!c || !song || !pointField)
        return Dialog::Accept();
    const SampleNumber sample = GetSample();
    const int id = pointField->PointID(), type = pointField->PointType();
    const LocatePoint *p = song->Point(id, type);
    const LocatePoint *other = UserPointAt(*song, sample);
    // Finding the edited point itself is no clash, so a name can be changed without moving the
    // point. Numbers of 0 and below skip the test and may share a user point's time.
    if (other && other != p && id > 0) {
        Duplicate(*this, other->ID());
        return Continue();
    }
    // Number 0 names no point: nothing is made under it.
    const bool room = p || (song->NumPoints() < kMaxPoints && !(id == 0 && type == 0));
    // An existing point can be modified even when the song is full; only a new one needs the count
    // to be below 1296.
    if (room) {
        char name[kResultSize] = "";
        if (Song::IsNameablePoint(id, type))
            NameText(nameField ? nameField->Text() : "", name);
        else if (p)
            NameText(p->Name(), name);
        // Noted before MarkPoint, because afterwards the point exists in either case and the
        // result text could not tell the two apart.
        const bool existed = p != nullptr;
        c->MarkPoint(sample, id, type, name);
        if (result)
            FormatPrompt(result, id, type, existed ? "MODIFIED" : "CREATED");
    }
    PointEdited(*c, id, type);
    return Dialog::Accept();
}

int EditLocDialog::Cancel() { return CancelWithMenu(); }

// ---- deleting ------------------------------------------------------------------

DeleteLocsDialog::DeleteLocsDialog(char *result, int level) : SelectionDialog(level, 0, 0), result(result) {}

const char *DeleteLocsDialog::FormatString() { return " SELECT LOCATES\n&ONE  &RANGE  &ALL"; }

int DeleteLocsDialog::InitialValue() { return kOne; }

int DeleteLocsDialog::Accept()
{
    switch (Choice()) {
    case kRange: return DeleteRange();
    case kAll: return DeleteAll();
    default: Push(new DeleteLocDialog(result, 0)); return Continue();
    }
}

int DeleteLocsDialog::DeleteRange()
{
    Controller *c = theController;
    Song *song = TheSong();
    if (!c || !song)
        return Dialog::Accept();
    const SampleNumber in = c->MarkIn(), out = c->MarkOut();
    if (in.IsInvalid())
        return Message("IN NOT DEFINED", nullptr, 1);
    if (out.IsInvalid())
        return Message("OUT NOT DEFINED", nullptr, 1);
    // Any answer but 1, the second choice "YES", leaves the song untouched.
    if (Confirm("DEL BETWEEN MARK", "IN + OUT?", 0, "NO", "YES") != 1)
        return Message("DELETE CANCELLED", nullptr, 1);
    // The loop runs over point numbers, not list positions, so a removal cannot make it skip the
    // next point.
    for (int id = 1; id <= kMaxUserPoints; ++id)
        if (Between(song->Point(id, 0), in, out))
            song->RemovePoint(id, 0);
    // The two ends of a range are tested separately. With marks at 1000 and 2000, a range from
    // 1500 to 2500 loses its in point and keeps its out point.
    for (int n = 1; n <= kMaxRanges; ++n) {
        if (Between(song->MultiInPoint(n), in, out))
            song->RemovePoint(Song::MultiMarkInPointID(n), -1);
        if (Between(song->MultiOutPoint(n), in, out))
            song->RemovePoint(Song::MultiMarkOutPointID(n), -2);
    }
    return Deleted();
}

int DeleteLocsDialog::DeleteAll()
{
    Song *song = TheSong();
    // The controller is not used in this method, but Deleted dereferences it without a test of its
    // own.
    if (!theController || !song)
        return Dialog::Accept();
    if (Confirm("DEL ALL LOCATE", "POINTS?", 0, "NO", "YES") != 1)
        return Message("DELETE CANCELLED", nullptr, 1);
    for (int id = 1; id <= kMaxUserPoints; ++id)
        if (song->Point(id, 0))
            song->RemovePoint(id, 0);
    for (int n = 1; n <= kMaxRanges; ++n) {
        song->RemovePoint(Song::MultiMarkInPointID(n), -1);
        song->RemovePoint(Song::MultiMarkOutPointID(n), -2);
    }
    return Deleted();
}

// Callers must have checked that the controller and its song exist.
int DeleteLocsDialog::Deleted()
{
    Controller *c = theController;
    RefreshLinkedPoints(*c->Song());
    (void)c->DirtyState(Controller::kDirtyProject);
    PointsChanged();
    return Dialog::Accept();
}

DeleteLocDialog::DeleteLocDialog(char *result, int level)
    : LocatePointDialog('D', nullptr, level, kEditLoc, 0), result(result)
{}

void DeleteLocDialog::AddFields() { AddPointFields(0); }

int DeleteLocDialog::Accept()
{
    Controller *c = theController;
    Song *song = TheSong();
    if (!c || !song || !PointField())
        return Dialog::Accept();
    const int id = PointField()->PointID(), type = PointField()->PointType();
    // The point that becomes the last located one: the next in time, or
    // the one before the last, or none.
    const int index = song->PointIndex(id, type);
    const LocatePoint *then = nullptr;
    // With five points, deleting index 1 selects index 2, and deleting index 4, the last, selects
    // index 3. An index below 0 or a single point selects none, passed on as number 0, type 0.
    if (index >= 0 && index < song->NumPoints() - 1)
        then = song->SortedPoint(index + 1);
    else if (index >= 0 && song->NumPoints() > 1)
        then = song->SortedPoint(index - 1);
    // Number and type are copied out before RemovePoint changes the list the pointer came from.
    const int thenID = then ? then->ID() : 0, thenType = then ? then->Type() : 0;
    song->RemovePoint(id, type);
    RefreshLinkedPoints(*song);
    PointEdited(*c, thenID, thenType);
    if (result)
        FormatPrompt(result, id, type, "DELETED");
    return Dialog::Accept();
}

int DeleteLocDialog::Cancel()
{
    // The page beneath is the ONE, RANGE, ALL choice, not the menu; completing it as well brings
    // the menu back on top.
    Dialog *choice = PrevDialog();
    const int closed = Complete();
    return closed + (choice ? choice->Complete() : 0);
}

// ---- swapping ------------------------------------------------------------------

SwapLocDialog::SwapLocDialog(char *result, int level) : FieldDialog(level, kEditLoc, 0), result(result) {}

void SwapLocDialog::AddFields()
{
    // "SWAP:" and "WITH:" are five characters long, so the number fields at column 5 cover the
    // "xxx".
    AddField(new StaticField(0, 0, 0, "SWAP:xxx"));
    AddField(new StaticField(0, 0, 1, "WITH:xxx"));
    swapField = new LocateIDField(1, 5, 0, 4, 0);
    swapField->FuncPtr(&SwapLocDialog::SetSwapID);
    AddField(swapField);
    withField = new LocateIDField(2, 5, 1, 4, 0);
    withField->FuncPtr(&SwapLocDialog::SetWithID);
    AddField(withField);
    swapName = new TextField(0, 9, 0, 7, "");
    swapName->EditFlag(0);
    AddField(swapName);
    withName = new TextField(0, 9, 1, 7, "");
    withName->EditFlag(0);
    AddField(withName);
}

void SwapLocDialog::Initialize()
{
    FieldDialog::Initialize();
    ready = true;
    // The opening choices reported before the name fields were there.
    if (swapField && withField) {
        SetWithID(withField->PointID(), withField->PointType());
        SetSwapID(swapField->PointID(), swapField->PointType());
    }
}

void SwapLocDialog::ShowName(TextField *name, const LocateIDField *field, int id, int type)
{
    if (!ready || !name || !field)
        return;
    const Song *song = TheSong();
    const LocatePoint *p = song ? song->Point(id, type) : nullptr;
    // The seven blanks match the width of the name field and wipe out a name shown earlier.
    name->Text(!p ? "UNDEF'D" : Song::IsNameablePoint(id, type) ? p->Name() : "       ");
    name->X(field->X() + field->IDWidth() + 1);
    name->Show();
    ShowCursor();
}

void SwapLocDialog::SetSwapID(int id, int type) { ShowName(swapName, swapField, id, type); }

void SwapLocDialog::SetWithID(int id, int type) { ShowName(withName, withField, id, type); }

int SwapLocDialog::Accept()
{
    Controller *c = theController;
    Song *song = TheSong();
    if (!c || !song || !swapField || !withField)
        return Dialog::Accept();
    const int id1 = swapField->PointID(), type1 = swapField->PointType();
    const int id2 = withField->PointID(), type2 = withField->PointType();
    LocatePoint *first = song->Point(id1, type1);
    LocatePoint *second = song->Point(id2, type2);
    // Both points must exist, otherwise nothing is exchanged and no result is written.
    if (first && second) {
        {
            // The list is the song's: it changes under the song semaphore,
            // and stays sorted by position, then number.
            RTXSemaphoreBlock hold(Grafix::SongSem());
            // The points keep their times and trade numbers: 3 at sample 1000 and 7 at 5000 become
            // 7 at 1000 and 3 at 5000.
            first->ID(id2);
            first->Type(type2);
            second->ID(id1);
            second->Type(type1);
            // A name belongs to the point object, so between two user points it stays with its
            // time. If either is of another type, the names are traded as well and so stay with
            // their numbers.
            if (type1 != 0 || type2 != 0) {
                char name[LocatePoint::kNameSize];
                std::snprintf(name, sizeof name, "%s", first->Name());
                first->Name(second->Name());
                second->Name(name);
            }
            song->SortPoints();
        }
        // Called after the block above has ended, so the song semaphore is no longer held by it
        // while the list is sent.
        RefreshLinkedPoints(*song);
        // The first number stays the last located one, although it now stands at the other point's
        // time.
        c->LastLocateID(id1);
        c->LastLocateType(type1);
        if (result)
            FormatPrompt(result, id1, type1, "SWAPPED");
    }
    (void)c->DirtyState(Controller::kDirtyProject);
    PointsChanged();
    return Dialog::Accept();
}

int SwapLocDialog::Cancel()
{
    Dialog *menu = PrevDialog();
    const int closed = Complete();
    return closed + (menu ? menu->Complete() : 0);
}

// ---- renumbering ---------------------------------------------------------------

RenumberAllDialog::RenumberAllDialog(int level) : SelectionDialog(level, 0, 0) {}

const char *RenumberAllDialog::FormatString() { return "RENUMBER ALL?\n    &NO    &YES"; }

// Preselects "YES", the second entry.
int RenumberAllDialog::InitialValue() { return 1; }

int RenumberAllDialog::Accept()
{
    Controller *c = theController;
    Song *song = TheSong();
    // A missing controller or song ends in the same message as answering "NO".
    if (Choice() != 1 || !c || !song)
        return Message("RENUM CANCELLED", nullptr, 1);
    song->RenumberAll();
    RefreshLinkedPoints(*song);
    (void)c->DirtyState(Controller::kDirtyProject);
    PointsChanged();
    return Message("ALL LOCATES", "RENUMBERED", 1);
}
