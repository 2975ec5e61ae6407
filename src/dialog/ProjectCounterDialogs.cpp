/*
 * Two pages that edit how the song's position is shown and its tempo map. AddFields opens each
 * page on the current song's values, or on fixed defaults without a song, and Selection formats
 * the fields' text into a member buffer. Accept turns field values back into stored ones, writes
 * them to the song, tells linked units and marks the project dirty. Value fields work with
 * indices, so the tables and functions here translate between an index and the stored value, and
 * their order must match the names given to the field.
 */
#include "dialog/ProjectCounterDialogs.h"

#include <cstdio>
#include <iterator>

#include "control/Controller.h"
#include "dialog/NumericField.h"
#include "dialog/PreferencePages.h"
#include "dialog/ValueField.h"
#include "grafix/Grafix.h"
#include "model/Song.h"

namespace {

// The root page's DISPLAY key, which opens the display page and cancels it.
constexpr unsigned kDisplayKey = 419;

constexpr int kModeFieldId = 1;
constexpr int kTempoFieldId = 1, kBeatsFieldId = 2, kNoteFieldId = 3;

// Link parameters: the display mode, the sync display, the tempo map.
constexpr int kLinkDisplayMode = 24, kLinkSyncDisplay = 25, kLinkTempoMap = 27;

// The sync display value that shows internal and external time code.
constexpr int kSyncDisplayBoth = 128;

// Each display choice with the pair it stores.
struct DisplayChoice {
    int displayMode;
    int syncDisplay;
};
// Indexed by the field's value, so the rows must stay in the order of the four constants below and
// of the names in AddFields. Choice 2, BARS / BEATS, stores display mode 1 and sync display 0.
constexpr DisplayChoice kDisplayChoices[] = {{0, kSyncDisplayBoth}, {0, 0}, {1, 0}, {2, 0}};
constexpr int kIntExtSmpte = 0, kSmpte = 1, kBarsBeats = 2, kFeetFrames = 3;

// The note values a beat may be, in the order the field offers them.
constexpr int kNoteValues[] = {1, 2, 4, 8, 16, 32, 64};
// An index into kNoteValues, not a note value: kNoteValues[2] is 4.
constexpr int kNote4 = 2;

// The slowest tempo the counter takes, in tenths of a beat a minute.
constexpr long kMinTempo = 300;

::Song *CurrentSong()
{
    Controller *c = theController;
    return c ? c->Song() : nullptr;
}

}  // namespace

// ---- display mode ----------------------------------------------------------------

DisplayModeDialog::DisplayModeDialog(int level) : FieldDialog(level, kDisplayKey, 0) {}

// The sync display matters only in mode 0: (0, 128) gives INT/EXT SMPTE and (0, 0) gives SMPTE,
// while (2, 128) still gives FEET / FRAMES.
int DisplayModeDialog::ChoiceOf(int displayMode, int syncDisplay)
{
    switch (displayMode) {
    case 0: return syncDisplay == kSyncDisplayBoth ? kIntExtSmpte : kSmpte;
    case 1: return kBarsBeats;
    case 2: return kFeetFrames;
    default: return kIntExtSmpte;
    }
}

void DisplayModeDialog::AddFields()
{
    const Controller *c = theController;
    const ::Song *s = CurrentSong();
    AddField(new StaticField(0, 0, 0, "DISPLAY MODE:   "));
    // The ampersand starts each name, and a name's position is the value Accept reads back.
    // Without a controller both arguments are 0, which opens the page on SMPTE.
    modeField = new ValueField(kModeFieldId, 0, 1, 16, "&INT/EXT SMPTE&SMPTE&BARS / BEATS&FEET / FRAMES",
                               ChoiceOf(s ? s->DisplayMode() : 0, c ? c->SyncDisplay() : 0), 1);
    AddField(modeField);
}

const char *DisplayModeDialog::Selection()
{
    // The field exists only once AddFields has run; before that there is no text to give.
    if (!modeField)
        return nullptr;
    // The text lives in the page's own buffer, so the next call overwrites what an earlier caller
    // was given.
    std::snprintf(selection, sizeof selection, "%s", modeField->Name() ? modeField->Name() : "");
    return selection;
}

int DisplayModeDialog::Accept()
{
    const int choice = modeField ? modeField->Value() : kIntExtSmpte;
    // A value outside the table falls back to row 0, which keeps the index in bounds.
    const DisplayChoice chosen = kDisplayChoices[choice >= 0 && choice < int(std::size(kDisplayChoices)) ? choice : 0];
    Controller *c = theController;
    if (::Song *s = CurrentSong())
        s->DisplayMode(chosen.displayMode);
    prefpage::SendToLinkedUnits(kLinkDisplayMode, chosen.displayMode);
    // The song already holds the new display mode here, so SetPrefs runs with the new value in
    // place.
    if (c) {
        (void)c->SetPrefs();
        c->SyncDisplay(chosen.syncDisplay);
    }
    prefpage::SendToLinkedUnits(kLinkSyncDisplay, chosen.syncDisplay);
    prefpage::MarkDirty(Controller::kDirtyProject);
    return Dialog::Accept();
}

// ---- tempo map -------------------------------------------------------------------

MidiTempoMapDialog::MidiTempoMapDialog(int level) : FieldDialog(level, 0, 0) {}

// Searches for the exact value: 8 gives choice 3, while 3 is not in the list and gives choice 2,
// shown as 4.
int MidiTempoMapDialog::NoteChoice(int beatsPerWholeNote)
{
    for (int i = 0; i < int(std::size(kNoteValues)); ++i)
        if (kNoteValues[i] == beatsPerWholeNote)
            return i;
    return kNote4;
}

int MidiTempoMapDialog::NoteValue(int choice)
{
    return choice >= 0 && choice < int(std::size(kNoteValues)) ? kNoteValues[choice] : kNoteValues[0];
}

unsigned long MidiTempoMapDialog::PackedTempoMap(int beatsPerTenMinutes, int beatsPerBar, int beatsPerWholeNote)
{
    // The masks keep each part inside its own bits, so an oversized value can't spill into its
    // neighbour. At 120.0 BPM in 4/4 the parts are 1200, 4 and 4, which pack to 0x040404B0.
    return (unsigned long)(beatsPerTenMinutes & 0xFFFF) | (unsigned long)(beatsPerBar & 0xFF) << 16 |
           (unsigned long)(beatsPerWholeNote & 0xFF) << 24;
}

void MidiTempoMapDialog::AddFields()
{
    const ::Song *s = CurrentSong();
    AddField(new StaticField(0, 0, 0, "BARS 001 - 999  "));
    AddField(new StaticField(0, 0, 1, "XXX.X BPM  XX/XX"));
    // The value is in tenths, so 1200 stands for 120.0 BPM. The field's range starts at 0, below
    // the slowest tempo that can be stored; Accept makes that test.
    tempoField = new NumericField(kTempoFieldId, 0, 1, 5, s ? s->BeatsPerTenMinutes() : 1200, 0, 3000, numeric::kRight);
    tempoField->DecimalPoint(1);
    AddField(tempoField);
    beatsField = new NumericField(kBeatsFieldId, 11, 1, 2, s ? s->BeatsPerBar() : 4, 1, 16, numeric::kRight);
    AddField(beatsField);
    noteField =
        new ValueField(kNoteFieldId, 14, 1, 2, "&1&2&4&8&16&32&64", NoteChoice(s ? s->BeatsPerWholeNote() : 4), 1);
    AddField(noteField);
}

const char *MidiTempoMapDialog::Selection()
{
    if (!tempoField || !beatsField || !noteField)
        return nullptr;
    std::snprintf(selection, sizeof selection, "%s BPM  %s/%s", tempoField->Selection(), beatsField->Selection(),
                  noteField->Name() ? noteField->Name() : "");
    return selection;
}

int MidiTempoMapDialog::Accept()
{
    if (!tempoField || !beatsField || !noteField)
        return Dialog::Accept();
    // Tested before anything is written, so a refused tempo leaves the song as it was: 299 (29.9
    // BPM) is refused and 300 passes. The cursor is put on the tempo field first, ready for the
    // correction.
    if (tempoField->Value() < kMinTempo) {
        SetField(kTempoFieldId);
        return Message("BPM MUST BE >=30", nullptr, 0);
    }
    Controller *c = theController;
    ::Song *s = CurrentSong();
    if (s) {
        s->BeatsPerTenMinutes(int(tempoField->Value()));
        s->BeatsPerBar(int(beatsField->Value()));
        s->BeatsPerWholeNote(NoteValue(noteField->Value()));
    }
    if (c)
        (void)c->SetPrefs();
    // The largest note value offered, 64, lands in the top byte as 0x40, so the packed map still
    // fits a signed int.
    if (s)
        prefpage::SendToLinkedUnits(
            kLinkTempoMap, int(PackedTempoMap(s->BeatsPerTenMinutes(), s->BeatsPerBar(), s->BeatsPerWholeNote())));
    // The counters are worked out again only after the song holds the new map, since bar and beat
    // positions depend on it.
    if (c)
        c->RecalcCounters();
    prefpage::MarkDirty(Controller::kDirtyProject);
    if (Grafix *g = theGrafix)
        g->ChangeScale();
    return Dialog::Accept();
}
