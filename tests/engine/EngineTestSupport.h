// Shared pieces of the engine tests: an engine whose protected state a test
// may set, a controller with a song of a chosen rate, a card with a coarse
// edit grid, and a clock the test moves.
#pragma once

#include <memory>
#include <vector>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "model/Song.h"

namespace enginetest {

// The base engine with its readings, groups and limits open to the test.
class OpenEngine : public RI8 {
public:
    OpenEngine() { theRI8 = this; }
    ~OpenEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    int CancelAutoPunch() override
    {
        ++cancels;
        return RI8::CancelAutoPunch();
    }
    void Levels(int track, short power, short peak)
    {
        powerLevel[track] = power;
        peakLevel[track] = peak;
    }
    void Group(int g, int installed, long freeKb, PhysicalChannelMask mask)
    {
        groups[g].installed = installed;
        groups[g].diskFree = freeKb;
        groups[g].mask = mask;
    }
    void Valid(long long first, long long last)
    {
        firstValidSample = first;
        lastValidSample = last;
    }
    void Sync(long long offset, int sign)
    {
        syncOffset = offset;
        syncSign = sign;
    }
    void RawTracksPerDisk(int n) { tracksPerDisk = n; }
    int cancels = 0;
};

// The controller task object (never scheduled) with a song of a given rate.
class RateController : public Controller {
public:
    explicit RateController(long rate = 48000) : ownSong(std::make_unique<::Song>(SampleNumber(0), 0, "T"))
    {
        ownSong->SampleRate(rate);
        song = ownSong.get();
    }
    ~RateController() override { song = nullptr; }
    void Rate(long rate) { ownSong->SampleRate(rate); }

private:
    std::unique_ptr<::Song> ownSong;
};

// A card whose edit points lie on multiples of 1000 samples and that takes
// `factor` channels a track.
class CoarseAudio : public Audio {
public:
    explicit CoarseAudio(unsigned long factor = 1) : factor(factor) {}
    SampleNumber EditBoundary(SampleNumber p, int) const override { return SampleNumber((long long)p / 1000 * 1000); }
    unsigned long InterleaveFactor(unsigned long) const override { return factor; }
    unsigned long GetMinimumScrubFreq() override { return 20000; }
    unsigned long GetMaximumScrubFreq() override { return 60000; }
    unsigned long GetMinimumVCOFreq() override { return 21000; }
    unsigned long GetMaximumVCOFreq() override { return 61000; }
    int MuteAnalogIO(int mute) override
    {
        mutes.push_back(mute);
        return 0;
    }
    unsigned long factor;
    std::vector<int> mutes;
};

// The engine's clock, moved by hand.
struct ManualClock {
    ManualClock() { RI8::TimeSource(&Now); }
    ~ManualClock() { RI8::TimeSource(nullptr); }
    static long long Now() { return now; }
    static inline long long now = 1000000;
};

}  // namespace enginetest
