// The song class's defaults for new songs, and the two flags a song reads,
// saved when made and put back by Restore and at the end of its life. A
// mount or a preferences recall sets the defaults from the unit's
// preferences for the rest of the process, and a test may set the flags:
// a test that changes them holds one, so the tests after it (in a
// whole-program or shuffled run) start from the same values.
#pragma once

#include "model/Song.h"
#include "settings/Options.h"

namespace morva::test {

class SavedSongDefaults {
public:
    SavedSongDefaults()
        : rate(Song::defSampleRate), smpte(Song::defSmpteRate), video(Song::defVideoRate), format(Song::defAudioFormat),
          startMask(Song::defStartMask), tc(Song::defTimecodeFormat), biphase(Song::defBiphaseRate),
          ffoa(Song::defFFOAOffset), undo(Song::defUndoDimension), floor(Song::defWaveNoiseFloor),
          fill(Song::defClusterFillRatio), wave(MORVA_grafixWaveFlag), renumber(MORVA_autoRenumberLocatesFlag)
    {}
    SavedSongDefaults(const SavedSongDefaults &) = delete;
    SavedSongDefaults &operator=(const SavedSongDefaults &) = delete;
    ~SavedSongDefaults() { Restore(); }

    // Puts the saved values back; may be called any number of times.
    void Restore() const
    {
        Song::defSampleRate = rate;
        Song::defSmpteRate = smpte;
        Song::defVideoRate = video;
        Song::defAudioFormat = format;
        Song::defStartMask = startMask;
        Song::defTimecodeFormat = tc;
        Song::defBiphaseRate = biphase;
        Song::defFFOAOffset = ffoa;
        Song::defUndoDimension = undo;
        Song::defWaveNoiseFloor = floor;
        Song::defClusterFillRatio = fill;
        MORVA_grafixWaveFlag = wave;
        MORVA_autoRenumberLocatesFlag = renumber;
    }

private:
    long rate;
    int smpte, video, format;
    unsigned long startMask;
    int tc, biphase, ffoa, undo;
    unsigned char floor;
    int fill, wave, renumber;
};

}  // namespace morva::test
