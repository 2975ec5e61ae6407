// The pre-roll page and the clip trigger.
//
// PrePostDialog ("PRE ROLL: xx sec" over "POST ROLL:xx sec") sets the
// project's pre-roll and post-roll in whole seconds, 0 to 99, and switches
// pre-roll on. PREROLL pressed again before any other key, with both
// values as the song holds them, toggles pre-roll instead and stores no
// time; after a change it accepts. PREROLL so never cancels the page.
//
// AsyncTriggerDialog ("TRACK:xx CLIP:xx") starts a numbered clip on a
// track (1 to 24), or stops the track's clip with clip 0, while the
// project's asynchronous playback is on. A track key picks the track. With
// the keep-open flag the page stays after ENTER for the next trigger. The
// controller's answer is not shown: a clip that cannot start simply does
// not play.
#pragma once

#include "dialog/FieldDialog.h"

class NumericField;
class TrackSelectField;

class PrePostDialog : public FieldDialog {
public:
    explicit PrePostDialog(int level);
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    void AddFields() override;

private:
    NumericField *preRoll = nullptr;
    NumericField *postRoll = nullptr;
    int firstKey = 0;
};

class AsyncTriggerDialog : public FieldDialog {
public:
    AsyncTriggerDialog(int keepOpen, int level);
    void Initialize() override;
    int ButtonPress(unsigned key) override;
    int Accept() override;
    void AddFields() override;
    int KeepOpen() const { return keepOpen; }

private:
    TrackSelectField *track = nullptr;
    NumericField *clip = nullptr;
    int keepOpen;
};
