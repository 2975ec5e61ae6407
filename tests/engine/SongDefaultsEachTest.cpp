// Every engine test starts from the song class's own defaults. A mount or
// a preferences recall sets them from the unit's preferences (24-bit new
// songs, the preferred rates) for the rest of the process; under ctest each
// test is a process of its own, but a whole-program or shuffled run would
// otherwise hand them to the tests after it, whose sizes assume 16-bit new
// songs. The defaults as the program started are put back after each test.
#include <gtest/gtest.h>

#include "model/Song.h"

namespace {

class SongDefaultsEachTest : public ::testing::EmptyTestEventListener {
public:
    SongDefaultsEachTest()
        : rate(Song::defSampleRate), smpte(Song::defSmpteRate), video(Song::defVideoRate), format(Song::defAudioFormat),
          startMask(Song::defStartMask), tc(Song::defTimecodeFormat), biphase(Song::defBiphaseRate),
          ffoa(Song::defFFOAOffset), undo(Song::defUndoDimension), floor(Song::defWaveNoiseFloor),
          fill(Song::defClusterFillRatio)
    {}
    void OnTestEnd(const ::testing::TestInfo &) override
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
    }

private:
    long rate;
    int smpte, video, format;
    unsigned long startMask;
    int tc, biphase, ffoa, undo;
    unsigned char floor;
    int fill;
};

// Registered before main runs the tests; the listener list owns it.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SongDefaultsEachTest);
    return true;
}();

}  // namespace
