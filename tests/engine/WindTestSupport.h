// Shared pieces of the wind and slip tests: a card that records what the
// engine asks of it, a controller with a chosen largest slip, and the
// hardware engine with its transport state open to the test.
#pragma once

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "audio/Audio.h"
#include "engine/RealRI8B.h"

namespace windtest {

// Every call the wind and slip operations make of the cards, as text.
class RecordingAudio : public Audio {
public:
    int MaxJogFactor() const override { return jogFactor; }
    int DelayChainSamples() const override { return 80; }
    // Integer division drops the last decimal digit, so 1237 becomes 1230 and -7 becomes 0. The
    // second argument plays no part.
    SampleNumber CueBoundary(SampleNumber s, int) const override { return SampleNumber((long long)s / 10 * 10); }
    // The read succeeds even with a null pointer and is not logged, so polling the counter adds
    // nothing to the calls a test counts.
    err::Code ReadCounter(unsigned long *c) override
    {
        if (c)
            *c = counter;
        return err::NoError;
    }
    err::Code Direction(unsigned char d) override { return Note("Direction " + std::to_string(d)); }
    err::Code ScrubbingUpdate(PhysicalChannelMask m) override { return Note("Scrubbing " + Hex(m)); }
    err::Code Go(unsigned long c) override { return Note("Go " + Hex(c)); }
    err::Code Pause(SampleNumber s) override { return Note("Pause " + std::to_string((long long)s)); }
    err::Code Jog(unsigned long rate, unsigned long c) override { return Note("Jog " + Hex(rate) + " " + Hex(c)); }
    err::Code EnableCompensation(int on) override { return Note("Compensation " + std::to_string(on)); }
    err::Code StartSMPTEOut(SampleNumber s) override { return Note("SMPTEOut " + std::to_string((long long)s)); }
    // The pointer argument is neither logged nor written through.
    err::Code Slip(PhysicalChannelMask m, int n, unsigned short *) override
    {
        return Note("Slip " + Hex(m) + " " + std::to_string(n));
    }
    err::Code SlipAndCue(PhysicalChannelMask m, SampleNumber until) override
    {
        return Note("SlipAndCue " + Hex(m) + " " + std::to_string((long long)until));
    }
    // The whole text must match, arguments included: "Pause 10" does not count "Pause 100".
    int Count(const std::string &call) const
    {
        int n = 0;
        for (const std::string &c : calls)
            n += c == call ? 1 : 0;
        return n;
    }
    // A bare name also matches longer names: "Slip" counts SlipAndCue calls as well, while "Slip "
    // with the space counts Slip alone.
    int CountPrefix(const std::string &prefix) const
    {
        int n = 0;
        for (const std::string &c : calls)
            n += c.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }
    static std::string Hex(unsigned long v)
    {
        // Sixteen digits of a 64-bit value and the terminating zero fit in 20 bytes.
        char b[20];
        snprintf(b, sizeof b, "%lx", v);
        return b;
    }
    // Word 1 comes before word 0 and neither is padded, so words 1 and 0 holding 2 and 1f read
    // "2:1f".
    static std::string Hex(PhysicalChannelMask m) { return Hex(m.Mask(1)) + ":" + Hex(m.Mask(0)); }

    // The calls stay in the order they arrived, so a test can check sequence as well as number.
    std::vector<std::string> calls;
    int jogFactor = 1;
    unsigned long counter = 0;

private:
    // Logged calls succeed without exception, so the engine takes its normal path after them.
    err::Code Note(const std::string &call)
    {
        calls.push_back(call);
        return err::NoError;
    }
};

// A controller whose largest slip the test sets.
class SlipController : public enginetest::RateController {
public:
    explicit SlipController(int maxSlip = 4800) { maxSlipSamples = maxSlip; }
};

// The constructor makes the engine the global one. The destructor clears theRI8 only while it
// still points here, so an engine registered later is not lost when this one goes.
class OpenRealEngine : public RealRI8B {
public:
    OpenRealEngine() { theRI8 = this; }
    ~OpenRealEngine() override
    {
        if (theRI8 == this)
            theRI8 = nullptr;
    }
    // State and speed are set directly, with no call to the cards, so the log holds only what the
    // tested operation does next.
    void SeekAt(long speed)
    {
        state = RI8::Seeking;
        seekSpeed = speed;
    }
    void SetState(StateType s) { state = s; }
    // The cast keeps the low eight bits: -1 is stored as 255.
    void Direction(int d) { curDirection = (unsigned char)d; }
    void Card(unsigned short status) { cardStatus = status; }
    void ScrubLimits(int least, int most)
    {
        minScrubRate = least;
        maxScrubRate = most;
    }
    void Play(unsigned long hz) { playSpeed = hz; }
    void Jog(unsigned long rate) { jogRate = rate; }
    void Valid(long long first, long long last)
    {
        firstValidSample = first;
        lastValidSample = last;
    }
    void At(long long sample) { curSample = sample; }
    void StorageTracks(PhysicalChannelMask m) { installedStorageTracks = m; }
    // The track indexes the array directly, so it must be within the engine's range.
    void Account(int track, int samples) { trackSlip[track] = samples; }
    void DelayedGo(int on) { delayedGo = on; }
};

}  // namespace windtest
