// The move chain: a time range of some tracks taken out of its place and
// put at another time, on the same or on other tracks, inserting or
// overwriting (Controller::NPEMove).
//
// | page                 | prompt                                  | ENTER                             |
// |----------------------|-----------------------------------------|-----------------------------------|
// | MoveFromTracksDialog | "MOVE:FROM TRACKS" / "&ALL &TRACK ARM"  | the source tracks                 |
// | MoveToTracksDialog   | "MOVE:  TO TRACKS" / "&SAME &OTHER"     | the destination tracks; the       |
// |                      |                                         | points entered before are dropped |
// | MoveModeDialog       | "MOVE:       MODE"                      | INSERT or OVERWRITE               |
// | MoveToStartDialog    | "MOVE:         TO"                      | the destination; the move runs    |
//
// A modify of the last move starts on MoveXfadeDialog ("MOVE:      XFADE")
// and leads through MoveFromStartDialog and MoveFromEndDialog (the range
// checked with the record's crossfade type) to the source-track page with
// the first-step flag clear (dialog/EditChainDialogs.h).
//
// Every page names MOVE as its cancel key. The destination must hold as
// many tracks as the source ("%01d TRACK REQUIRED" / "%02d TRAX REQUIRED");
// with linked units the tracks among 1 to 24 must stay as many, or the
// move would carry audio from one unit to another ("CAN'T MOVE AUDIO" /
// "BETWEEN MACHINES"). Both leave the user on the page. On the destination
// page MARK IN, MARK OUT and MARK SYNC place the range by its IN, its OUT
// or its reference mark and run the move at once; the move blinks " COPYING
// AUDIO " when a track lands in another disk group (its audio is copied
// there), else "    WORKING     "; a failure shows "NO DISK SPACE" /
// "CAN'T MOVE" and closes the chain.
#pragma once

#include "dialog/EditChainDialogs.h"

class MoveFromTracksDialog : public ChainTracksDialog {
public:
    MoveFromTracksDialog(int firstStep, int level);
    void Initialize() override;
    int Accept() override;
};

class MoveToTracksDialog : public DestTracksDialog {
public:
    explicit MoveToTracksDialog(int level);
    const char *FormatString() override { return "MOVE:  TO TRACKS\n&SAME       &OTHER"; }
    int Accept() override;
};

class MoveModeDialog : public EditModeDialog {
public:
    explicit MoveModeDialog(int level);
    int Accept() override;
};

class MoveToStartDialog : public ToStartDialog {
public:
    explicit MoveToStartDialog(int level);
    int Accept() override;
    // The reference mark's distance from the source IN (0 without one).
    SampleNumber RefDelta() const override;
    SampleNumber MarkLength() const override;
    // The text the move blinks while it runs: " COPYING AUDIO " when a
    // track lands in another disk group, whose audio must be copied there
    // (Controller::IsTrackBounce), else null ("    WORKING     ").
    static const char *BlinkText();
};

class MoveXfadeDialog : public ChainXfadeDialog {
public:
    explicit MoveXfadeDialog(int level) : ChainXfadeDialog(editchain::kMove, level) {}
};

class MoveFromStartDialog : public ChainFromStartDialog {
public:
    explicit MoveFromStartDialog(int level) : ChainFromStartDialog(editchain::kMove, level) {}
};

class MoveFromEndDialog : public ChainFromEndDialog {
public:
    explicit MoveFromEndDialog(int level) : ChainFromEndDialog(editchain::kMove, level) {}
};

// The track-count message of a destination page: "%01d TRACK REQUIRED"
// for one track, else "%02d TRAX REQUIRED", shown over the page (close
// flag 0). Gives 0.
int ShowTracksRequired(const Dialog &page, int required);
