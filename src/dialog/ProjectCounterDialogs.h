// The pages that decide how the project counts and shows time:
//
// | page               | line 0             | line 1                          | ENTER stores                        |
// |--------------------|--------------------|---------------------------------|-------------------------------------|
// | DisplayModeDialog  | "DISPLAY MODE:   " | INT/EXT SMPTE, SMPTE, BARS /    | the song's display mode and the     |
// |                    |                    | BEATS or FEET / FRAMES          | controller's sync display (below)   |
// | MidiTempoMapDialog | "BARS 001 - 999  " | "XXX.X BPM  XX/XX": tempo 0.0 to| tempo, beats a bar and note value   |
// |                    |                    | 300.0, beats 1 to 16, the note  | of the song; under 30.0 BPM it says |
// |                    |                    | value 1 to 64                   | "BPM MUST BE >=30" and stays        |
//
// Display choices and what they store (display mode, sync display): INT/EXT
// SMPTE (0, 128: internal and external time code side by side), SMPTE
// (0, 0), BARS / BEATS (1, 0), FEET / FRAMES (2, 0). A stored mode the list
// does not hold opens on INT/EXT SMPTE. The DISPLAY key cancels the page.
//
// Both tell linked units (link parameters 24 and 25 the display mode and
// sync display; 27 the tempo map packed as tenths of a beat a minute + beats
// a bar x 65536 + note value x 16777216, read back from the song), hand the
// settings to the counters and the engine (Controller::SetPrefs) and mark
// the project dirty. A note value the list does not hold opens on 4.
//
// Everything runs on the dialog manager's task.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"

class NumericField;
class ValueField;

class DisplayModeDialog : public FieldDialog, public NamedPage {
public:
    const char *ClassName() const override { return "DisplayModeDialog"; }
    explicit DisplayModeDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *Selection() override;

    // The choice a display mode and sync display open on.
    static int ChoiceOf(int displayMode, int syncDisplay);

private:
    ValueField *modeField = nullptr;
    char selection[20] = {};
};

class MidiTempoMapDialog : public FieldDialog, public NamedPage {
public:
    const char *ClassName() const override { return "MidiTempoMapDialog"; }
    explicit MidiTempoMapDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *Selection() override;

    // Note value to choice and back; a value not in the list opens on 4,
    // a choice outside it stores 1.
    static int NoteChoice(int beatsPerWholeNote);
    static int NoteValue(int choice);
    // The tempo map as the link carries it.
    static unsigned long PackedTempoMap(int beatsPerTenMinutes, int beatsPerBar, int beatsPerWholeNote);

private:
    NumericField *tempoField = nullptr;
    NumericField *beatsField = nullptr;
    ValueField *noteField = nullptr;
    char selection[24] = {};
};
