// The heartbeat fixture with an engine double that records the slips the
// controller hands over (Slip, SlipPlayStream) and a card that records
// which tracks it holds offline, for the slip and asynchronous-clip tests.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "audio/Audio.h"
#include "control/HeartbeatFixture.h"

namespace controltest {

struct EngineSlip {
    PhysicalChannelMask tracks;
    int amount;
    bool operator==(const EngineSlip &) const = default;
};

inline void PrintTo(const EngineSlip &s, std::ostream *os)
{
    *os << "{" << TestRI8::Masks(s.tracks) << ", " << s.amount << "}";
}

class SlipRI8 : public HeartRI8 {
public:
    SlipRI8()
    {
        Tracks(48);
        InstalledAudio(PhysicalChannelMask::AllTracks());
        InstalledStorage(PhysicalChannelMask::AllTracks());
    }
    err::Code Slip(PhysicalChannelMask tracks, int amount) override
    {
        slips.push_back({tracks, amount});
        if (onSlip)
            onSlip();
        return err::NoError;
    }
    err::Code SlipPlayStream(int track, SampleNumber amount) override
    {
        streamSlips.push_back({track, int((long long)amount)});
        return err::NoError;
    }
    void SetChannelsPerDisk() override { ++channelRecalcs; }
    // The engine's own Seek() stays callable beside this one.
    using RI8::Seek;
    void Seek(long speed) { seekSpeed.Store(speed); }
    // The engine's position (the controller hears it too).
    void At(long long sample) { CurSample(SampleNumber(sample)); }

    std::vector<EngineSlip> slips;
    std::vector<std::pair<int, int>> streamSlips;  // (track, amount)
    std::function<void()> onSlip;
    int channelRecalcs = 0;
};

// A card with two channels a track above 48 kHz that records the masks it
// is told to hold offline.
class ClipAudio : public Audio {
public:
    unsigned long InterleaveFactor(unsigned long rate) const override { return rate > 48000 ? 2 : 1; }
    err::Code SlipAndCue(PhysicalChannelMask tracks, SampleNumber) override
    {
        held.push_back(tracks);
        return err::NoError;
    }
    std::vector<PhysicalChannelMask> held;
};
using InterleavingAudio = ClipAudio;

class SlipHeartbeatTest : public HeartbeatTest {
protected:
    void SetUp() override
    {
        HeartbeatTest::SetUp();
        controller.reset();
        engine.reset();
        auto own = std::make_unique<SlipRI8>();
        slips = own.get();
        engine = std::move(own);
        controller = std::make_unique<HeartController>();
        controller->ClearCalls();
    }
    SlipRI8 *slips = nullptr;
};

inline LogicalChannelMask Logical(std::initializer_list<int> tracks)
{
    LogicalChannelMask m;
    for (int t : tracks)
        m.SetTrack(t);
    return m;
}

}  // namespace controltest
