// The sync-mark trigger pages: which tracks trigger the sync mark, at what
// level, and how the level is judged. One menu entry ("SYNC MRK TRIGGER",
// shown with the /CLAP option) opens the chain, each page one level deeper:
//
// | page                        | shows                                  | ENTER stores                       |
// |-----------------------------|----------------------------------------|------------------------------------|
// | SyncMarkTriggerTracksDialog | "TRIGGER:  TRACKS" " ALL  TRACK ARM "  | TRACK ARM: the lit tracks and the  |
// |                             |                                        | all-tracks flag 0; ALL: the flag 1,|
// |                             |                                        | the stored tracks kept             |
// | SyncMarkTriggerLevelDialog  | "TRIGGER:THRESHLD" "     -10 dB     "  | the level, -80 to 0 dB             |
// | SyncMarkTriggerModeDialog   | "TRIGGER:    MODE" " PEAK THRESHOLD "  | the mode (0 peak, 1 threshold)     |
//
// Each page stores its own setting when accepted, marks the preferences for
// the next state save and hands the stored level (and on the last page the
// mode) to the engine, so leaving the chain early keeps what was accepted
// so far. The tracks page opens on the stored tracks limited to the tracks
// the unit has at its rate (all of them when the stored mask is invalid),
// lets the track keys pick them, and keeps at least one.
//
// Everything runs on the dialog manager's task.
#pragma once

#include "dialog/FieldDialog.h"
#include "dialog/PreferenceChoiceDialogs.h"
#include "dialog/SelectionDialog.h"

class NumericField;

class SyncMarkTriggerTracksDialog : public MultiTrackSelectDialog, public NamedPage {
public:
    explicit SyncMarkTriggerTracksDialog(int level);
    const char *FormatString() override;
    void Initialize() override;
    int Accept() override;
    const char *ClassName() const override { return "SyncMarkTriggerTracksDialog"; }

private:
    LogicalChannelMask validTracks;
};

class SyncMarkTriggerLevelDialog : public FieldDialog, public NamedPage {
public:
    static constexpr int kLowest = -80;
    static constexpr int kHighest = 0;

    explicit SyncMarkTriggerLevelDialog(int level);
    void AddFields() override;
    int Accept() override;
    const char *Selection() override;
    const char *ClassName() const override { return "SyncMarkTriggerLevelDialog"; }

private:
    NumericField *levelField = nullptr;
};

class SyncMarkTriggerModeDialog : public SelectionDialog, public NamedPage {
public:
    explicit SyncMarkTriggerModeDialog(int level);
    const char *FormatString() override;
    int InitialValue() override;
    int Accept() override;
    const char *ClassName() const override { return "SyncMarkTriggerModeDialog"; }
};
