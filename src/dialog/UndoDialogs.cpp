/*
 * Shows the user which edit an undo or redo concerns, then runs it on YES. Each Initialize checks
 * the song's ring of levels, refuses with a message when there is nothing to do, and otherwise has
 * LocateAndMark move the transport and the marks; Accept then gives the controller the command.
 * For a recording, RedoTracksDialog first narrows the controller's edit mask, copies it to the
 * shared edit record and pushes RedoDialog on top of itself.
 */
#include "dialog/UndoDialogs.h"

#include <cstdio>

#include "control/Controller.h"
#include "dialog/EditChainDialogs.h"
#include "dialog/EditRecord.h"
#include "grafix/Grafix.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/BlinkOpBlock.h"
#include "panel/Buttons.h"
#include "rtx/RTXDebug.h"

namespace {

// The operations whose pages locate and mark by their own rule.
constexpr int kRecord = 1;
constexpr int kPaste = 4;

constexpr unsigned kModifyEdit = 74;
constexpr unsigned kMenuPrev = 97;
constexpr unsigned kCancel = 102;
constexpr unsigned kUndoKey = 73;
constexpr unsigned kRedoKey = 428;
constexpr int kTracksPerBank = 48;

::Song *TheSong() { return theController ? theController->Song() : nullptr; }

// A missing song counts as zero levels. Callers test this before they use the song or NextLevel,
// whose modulo needs a dimension other than 0.
int Dimension(const ::Song *song) { return song ? song->UndoDimension() : 0; }

// The level a redo would bring back: the one after the current.
int NextLevel(const ::Song &song) { return (song.UndoLevel() + 1) % song.UndoDimension(); }

void ChangePoints()
{
    if (Grafix *g = theGrafix)
        g->ChangePoints();
}

// A position that stands for a place on the timeline: defined and not 0.
bool Usable(SampleNumber s) { return !s.IsInvalid() && (long long)s != 0; }

// "UNDO CUT?      L3" and the choices, into `text`.
void FormatQuestion(char (&text)[48], const char *verb, const char *name, int dimension, int count)
{
    char named[16];
    // The question mark joins the name before padding, so it follows the word directly. A name of
    // eight or more characters loses the mark to the eight-column limit.
    std::snprintf(named, sizeof named, "%s?", name ? name : "");
    char levels[8] = "";
    // With a single level the text stays empty and prints as three blanks, which keeps the line at
    // 5 + 8 + 3 = 16 columns.
    if (dimension >= 2)
        std::snprintf(levels, sizeof levels, "L%d", count);
    std::snprintf(text, sizeof text, "%s %-8.8s%3.3s\n    &NO    &YES", verb, named, levels);
}

}  // namespace

namespace undopage {

int ActiveLevels()
{
    const ::Song *song = TheSong();
    int n = 0;
    // Operation 0 marks a level never used and a set flag one already undone; neither is counted.
    for (int level = 0; level < Dimension(song); ++level)
        n += song->UndoOperation(level) != 0 && !song->UndoFlag(level);
    return n;
}

void LocateAndMark(const NPEData &p, int operation, SampleNumber saved, SampleNumber fallback)
{
    Controller *c = theController;
    if (!c)
        return;
    // A start of 0 is accepted from ToStart but counts as unset in FromStart and saved. A cut with
    // FromStart 0 and a saved position of 48000 therefore locates to 48000.
    SampleNumber at = fallback;
    if ((operation == kRecord || operation == kPaste) && !p.ToStart().IsInvalid())
        at = p.ToStart();
    else if (Usable(p.FromStart()))
        at = p.FromStart();
    else if (Usable(saved))
        at = saved;
    (void)c->GotoSample(&at, 0);  // a refused locate leaves the transport where it was
    if (operation == kRecord) {
        // An end of 0 means there are no punch points to show, and the record marks stay as they
        // are.
        if ((long long)p.ToEnd() != 0) {
            c->MarkRecIn(p.ToStart());
            c->MarkRecOut(p.ToEnd());
            ChangePoints();
        }
        const ::Prefs *prefs = c->Prefs();
        if (prefs && prefs->AutoMarkInOutFlag()) {
            c->MarkIn(p.FromStart());
            c->MarkOut(p.FromEnd());
            ChangePoints();
        }
        return;
    }
    // Leaves before the marks below, so a paste only moves the transport.
    if (operation == kPaste)
        return;
    c->MarkIn(p.FromStart());
    c->MarkOut(p.FromEnd());
    c->MarkRef(p.FromRef());
    ChangePoints();
}

}  // namespace undopage

// ---- UndoDialog -----------------------------------------------------------------

UndoDialog::UndoDialog(int level) : SelectionDialog(level, kUndoKey, 0) {}

const char *UndoDialog::FormatString()
{
    const ::Song *song = TheSong();
    // The static name lookup for operation 0 supplies a word when there is no song to ask.
    const char *name = song ? song->UndoName(song->UndoLevel(), 1) : Song::GetUndoName(0, 1);
    FormatQuestion(text, "UNDO", name, Dimension(song), undopage::ActiveLevels());
    return text;
}

void UndoDialog::Initialize()
{
    Controller *c = theController;
    // Read before anything else on the page runs, so the fallback is the place where the user left
    // the transport.
    const SampleNumber here = c ? c->CurSample() : SampleNumber(SampleNumber::ZeroBias());
    SelectionDialog::Initialize();
    ::Song *song = TheSong();
    if (Dimension(song) == 0) {
        Message("  CANNOT UNDO", "0 LEVEL SELECTED", 1);
        return;
    }
    const int level = song->UndoLevel();
    const int operation = song->UndoOperation(level);
    // The flag is tested before the operation: a level used and then undone reports the maximum
    // level, while one never used gets the plain message below.
    if (song->UndoFlag(level)) {
        Message(" MAXIMUM LEVEL", "NOTHING TO UNDO", 1);
        return;
    }
    if (operation == 0) {
        Message("NOTHING TO UNDO", nullptr, 1);
        return;
    }
    // A level without parameters is given a default NPEData, so LocateAndMark has a record to
    // read.
    const NPEData *saved = song->UndoNPE(level);
    BlinkOpBlock block(this);
    undopage::LocateAndMark(saved ? *saved : NPEData(), operation, song->UndoCurSample(level), here);
}

int UndoDialog::Accept()
{
    Controller *c = theController;
    if (Choice() == 1 && c) {
        BlinkOpBlock block(this);
        // A failed undo is only logged; the record marks are still cleared and the page ends as
        // usual.
        if (err::Code rc = c->UndoEdit(); rc != err::NoError)
            RTXDebug::Printf("Undo answered %d\n", int(rc));
        // Initialize may have set these to the recording's punch points, which no longer apply
        // once it is undone.
        c->MarkRecIn(SampleNumber::Invalid());
        c->MarkRecOut(SampleNumber::Invalid());
        ChangePoints();
    }
    return SelectionDialog::Accept();
}

// ---- RedoDialog -----------------------------------------------------------------

RedoDialog::RedoDialog(int level) : SelectionDialog(level, kUndoKey, kRedoKey) {}

const char *RedoDialog::FormatString()
{
    const ::Song *song = TheSong();
    // Returns a fixed text because NextLevel would divide by zero here.
    if (Dimension(song) == 0)
        return "REDO NOTHING?\n    &NO    &YES";
    // The count includes the level to be brought back: with three in effect it shows L4.
    FormatQuestion(text, "REDO", song->UndoName(NextLevel(*song), 1), Dimension(song), undopage::ActiveLevels() + 1);
    return text;
}

void RedoDialog::Initialize()
{
    SelectionDialog::Initialize();
    ::Song *song = TheSong();
    if (Dimension(song) == 0) {
        Message("NOTHING TO REDO", "ZERO UNDO LEVELS", 1);
        return;
    }
    // The levels form a ring: with four levels and level 3 current, the next is level 0.
    const int next = NextLevel(*song);
    const int operation = song->UndoOperation(next);
    // A clear flag means the level is not undone, so there is nothing to bring back even if its
    // operation is set.
    if (operation == 0 || !song->UndoFlag(next)) {
        Message("NOTHING TO REDO", nullptr, 1);
        return;
    }
    Controller *c = theController;
    // TheSong answers null without a controller, so having a song here proves that the controller
    // exists.
    const ::System *system = c->System();
    if (!system)
        return;
    BlinkOpBlock block(this);
    // No saved cursor is passed, so an unusable FromStart falls straight back to the current
    // position.
    undopage::LocateAndMark(*system->NPE(), operation, SampleNumber::Invalid(), c->CurSample());
}

int RedoDialog::Accept()
{
    Controller *c = theController;
    if (Choice() == 1 && c) {
        BlinkOpBlock block(this);
        if (err::Code rc = c->RedoEdit(); rc != err::NoError)
            RTXDebug::Printf("Redo answered %d\n", int(rc));
    }
    return Complete();
}

// ---- RedoTracksDialog -------------------------------------------------------------

RedoTracksDialog::RedoTracksDialog(int level) : TrackSelectDialog(0, Edit_Edit->FromTracksLogical(), 0, level, 0, 0) {}

void RedoTracksDialog::Initialize()
{
    Controller *c = theController;
    ::Song *song = TheSong();
    if (!c || Dimension(song) == 0) {
        Message("NOTHING TO REDO", "ZERO UNDO LEVELS", 1);
        return;
    }
    const int next = NextLevel(*song);
    // The level keeps physical tracks while the page and the edit record use logical ones, so the
    // mask is converted before it is compared below.
    FirstChoice(c->Physical2LogicalMask(song->UndoMask(next)));
    TrackSelectDialog::Initialize();
    const int operation = song->UndoOperation(next);
    const ::System *system = c->System();
    if (operation == 0 || !song->UndoFlag(next) || !system) {
        // One refusal is enough: the page closes with its message.
        Message("NOTHING TO REDO", nullptr, 1);
        return;
    }
    {
        // The inner scope ends the blinking before the page is changed or a message appears.
        BlinkOpBlock block(this);
        undopage::LocateAndMark(*system->NPE(), operation, SampleNumber::Invalid(), c->CurSample());
    }
    // If the record's tracks differ from the level's own, the page opens with the record's tracks
    // picked instead of on SAME.
    const LogicalChannelMask recorded = Edit_Edit->FromTracksLogical();
    if (recorded != FirstChoice())
        ShowPicked(recorded);
    if (editchain::LowMemory())
        Message("OUT OF MEMORY", "CAN'T DO EDIT", 1);
}

int RedoTracksDialog::ButtonPress(unsigned key)
{
    // Before the track page's own keys: these close the page without
    // exchanging the controller's edit parameters, as a modify would.
    if (key == kModifyEdit || key == kMenuPrev || key == kCancel)
        return Cancel();
    if (!Buttons::IsTrack(key))
        return TrackSelectDialog::ButtonPress(key);
    Controller *c = theController;
    // Track keys count from 1 and tracks from 0. With the upper bank shown, key 1 becomes track
    // 48, which the range check below ignores.
    int track = int(key) - 1;
    if (c && c->Tracks49_96Flag())
        track += kTracksPerBank;
    const LogicalChannelMask recorded = Edit_Edit->FromTracksLogical();
    // A mask holds 48 tracks: the upper bank's tracks were not recorded
    // here.
    if (!c || track >= kTracksPerBank || !recorded.Track(track))
        return Continue();
    // Leaving SAME picks all recorded tracks first, so the toggle below removes the pressed one:
    // of tracks 3, 4 and 5, pressing 4 leaves 3 and 5.
    if (Choice() == 0)
        ShowPicked(recorded);
    (void)c->SetTrackEdit(track);  // toggles within the valid tracks; it answers err::NoError
    return Continue();
}

int RedoTracksDialog::Accept()
{
    Controller *c = theController;
    // With no track picked there is nothing to redo, and the page stays open.
    if (!c || c->EditMask().IsZero())
        return Continue();
    TrackSelectDialog::Accept();
    // The record must hold the final mask before the redo page is pushed over this one.
    Edit_Edit->ToTracksLogical(c->EditMask());
    editchain::Push(new RedoDialog(Level() + 1));
    return Continue();
}
