#include "remote/TrackMeters.h"

namespace {
unsigned char *gPowerTable = nullptr;
}

// The table is allocated here; its segment scale is written with the
// meters' own code.
void TrackMeters::Init()
{
    if (!gPowerTable)
        gPowerTable = new unsigned char[kPowerTableSize]();
}

void TrackMeters::Quit()
{
    delete[] gPowerTable;
    gPowerTable = nullptr;
}

const unsigned char *TrackMeters::PowerTable() { return gPowerTable; }

void TrackMeters::Level(int track, short powerLevel, short peakLevel)
{
    if (track < 0 || track >= 48)
        return;
    power[track].store(powerLevel, std::memory_order_relaxed);
    peak[track].store(peakLevel, std::memory_order_relaxed);
}

short TrackMeters::Power(int track) const
{
    return track >= 0 && track < 48 ? power[track].load(std::memory_order_relaxed) : 0;
}

short TrackMeters::Peak(int track) const
{
    return track >= 0 && track < 48 ? peak[track].load(std::memory_order_relaxed) : 0;
}

void TrackMeters::PulseMeters(int count)
{
    lastPulseCount.store(count < 0 ? 0 : count > 48 ? 48 : count, std::memory_order_relaxed);
    pulses.fetch_add(1, std::memory_order_relaxed);
}

void TrackMeters::ResetPeak(int track)
{
    if (track >= 0 && track < 48)
        peak[track].store(0, std::memory_order_relaxed);
}
