// Shared pieces of the engine tests: an engine whose protected state a test
// may set, a controller with a song of a chosen rate, a card with a coarse
// edit grid, and a clock the test moves.
#pragma once

#include <memory>
#include <mutex>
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
    err::Code CancelAutoPunch() override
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
    // The engine's own Sync(n) stays reachable beside the test's setter.
    using RI8::Sync;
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
    explicit RateController(long rate = 48000)
        : Controller(Bare{}), ownSong(std::make_unique<::Song>(SampleNumber(0), 0, "T"))
    {
        ownSong->SampleRate(rate);
        song = ownSong.get();
    }
    ~RateController() override { song = nullptr; }
    void Rate(long rate) { ownSong->SampleRate(rate); }
    ::Song &TheSong() { return *ownSong; }
    void Arm(PhysicalChannelMask mask) { armMask = mask; }
    void StartedUp(int done) { startupComplete = done; }
    void UseSystem(::System *s) { system = s; }
    void Reference(int kind) { timecodeReference = kind; }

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
    void MuteAnalogIO(int mute) override { mutes.push_back(mute); }
    unsigned long factor;
    std::vector<int> mutes;
};

}  // namespace enginetest

namespace enginetest {

// A card whose capabilities a test sets, recording the calls the engine's
// settings make.
class SettingsAudio : public Audio {
public:
    SampleNumber EditBoundary(SampleNumber p, int mode) const override
    {
        long long v = (long long)p;
        long long down = v >= 0 ? v / grid * grid : -((-v + grid - 1) / grid) * grid;
        return SampleNumber(mode == 1 && down != v ? down + grid : down);
    }
    SampleNumber CueBoundary(SampleNumber p, int) const override { return SampleNumber((long long)p / 10 * 10); }
    unsigned long InterleaveFactor(unsigned long rate) const override
    {
        return rate > 96000 ? 4 : rate > 48000 ? 2 : 1;
    }
    int NumTracks() const override { return tracks; }
    int InstalledAnalogBits() override { return analogBits; }
    unsigned long InstalledMaxSampleRateAnalogIn() override { return analogIn; }
    unsigned long InstalledMaxSampleRateAnalogOut() override { return analogOut; }
    int InstalledAESChannels() override { return aesChannels; }
    unsigned long InstalledMaxSampleRateAES() override { return aesRate; }
    unsigned long GetMinimumVCOFreq() override { return 24000; }
    unsigned long GetMaximumVCOFreq() override { return maxVCO; }
    unsigned long GetMaximum24TrackVCOFreq() override { return max24VCO; }
    // The engine mutes from its own thread while a test may watch.
    void MuteAnalogIO(int mute) override
    {
        std::lock_guard<std::mutex> g(muteLock);
        mutes.push_back(mute);
    }
    std::vector<int> Mutes() const
    {
        std::lock_guard<std::mutex> g(muteLock);
        return mutes;
    }
    err::Code SetPlaybackTracks(int count, int live, PhysicalChannelMask mask) override
    {
        ++playbackCalls;
        playback = {count, live, mask};
        return err::NoError;
    }
    err::Code SetSampleRate(int rate, int multiplier, unsigned int *) override
    {
        ioRate = rate;
        rateMultiplier = multiplier;
        return err::NoError;
    }
    void EightBusMode(int on) override { eightBus = on; }
    void SetAnalogInputLevel(int l) override { inLevel = l; }
    void SetAnalogOutputLevel(int l) override { outLevel = l; }

    long long grid = 1000;
    int tracks = 24;
    int analogBits = 24;
    unsigned long analogIn = 48000, analogOut = 48000;
    int aesChannels = 0;
    unsigned long aesRate = 0;
    unsigned long maxVCO = 110000, max24VCO = 55000;
    mutable std::mutex muteLock;
    std::vector<int> mutes;  // guarded by muteLock
    int playbackCalls = 0;
    struct {
        int count, live;
        PhysicalChannelMask mask;
    } playback{};
    int ioRate = 0, rateMultiplier = 0, eightBus = -1, inLevel = 0, outLevel = 0;
};

}  // namespace enginetest
