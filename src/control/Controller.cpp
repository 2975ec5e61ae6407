#include "control/Controller.h"

#include "audio/Audio.h"
#include "model/Prefs.h"
#include "model/Song.h"

Controller *theController = nullptr;

Controller::Controller()
    : RTXTask("CTL:Controller", 20, 25, 2048), prefs_(std::make_unique<::Prefs>())
{
    theController = this;
}

Controller::~Controller()
{
    if (theController == this)
        theController = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void Controller::Main()
{
    while (!StopFlag())
        Sleep(291);
}

int Controller::PhysicalTracksPerLogicalTrack(int sampleRate) const
{
    if (sampleRate == 0)
        sampleRate = song ? int(song->SampleRate()) : 48000;
    unsigned long k = theAudio ? theAudio->InterleaveFactor((unsigned long)sampleRate) : 1;
    return k == 2 || k == 4 ? int(k) : 1;
}

PhysicalChannelMask Controller::Logical2PhysicalMask(LogicalChannelMask m) const
{
    int k = PhysicalTracksPerLogicalTrack(0);
    PhysicalChannelMask out;
    for (int i = 0; i < 48 / k; ++i)
        if (m.Track(i))
            for (int j = 0; j < k; ++j)
                out.SetTrack(i * k + j);
    return out;
}

LogicalChannelMask Controller::Physical2LogicalMask(PhysicalChannelMask m) const
{
    int k = PhysicalTracksPerLogicalTrack(0);
    LogicalChannelMask out;
    for (int i = 0; i < 48 / k; ++i) {
        bool all = true;
        for (int j = 0; j < k; ++j)
            all = all && m.Track(i * k + j);
        if (all)
            out.SetTrack(i);
    }
    return out;
}

void Controller::AsyncLockFlag(int locked) { lockStatus.store(locked, std::memory_order_relaxed); }

void Controller::CurSample(SampleNumber sample) { curSample.store(sample.Sample(), std::memory_order_relaxed); }

SampleNumber Controller::CurSample() const { return SampleNumber(curSample.load(std::memory_order_relaxed)); }

unsigned long Controller::SampleRate() const { return song ? (unsigned long)song->SampleRate() : 48000; }
