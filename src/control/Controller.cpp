#include "control/Controller.h"

#include <cstdio>

#include "audio/Audio.h"
#include "audio/SMPTE.h"
#include "engine/EmergencyExit.h"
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

std::atomic<int> calledFromStop{0};

void Controller::State(StateType newState, int arm)
{
    (void)arm;  // the arm command goes to the engine once the transport runs here
    state.store(newState, std::memory_order_relaxed);
}

namespace {
void Count(std::atomic<int> &counter) { counter.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

void Controller::AsyncReady() { Count(reports[Ready]); }
void Controller::AsyncPunchIn() { Count(reports[PunchIn]); }
void Controller::AsyncPunchOut() { Count(reports[PunchOut]); }
void Controller::AsyncEndOfTape(int) { Count(reports[EndOfTape]); }
void Controller::AsyncOutOfSpace() { Count(reports[OutOfSpace]); }
void Controller::AsyncNewRegions() { Count(reports[NewRegions]); }

void Controller::AsyncLockFlag(int locked)
{
    lockStatus.store(locked, std::memory_order_relaxed);
    Count(reports[LockFlag]);
}

int Controller::ReportCount(Report report) const
{
    return report >= 0 && report < NumReports ? reports[report].load(std::memory_order_relaxed) : 0;
}

int Controller::StopSynchronousTracks(SampleNumber) { return 0; }

void Controller::AddAsyncClip(int, int, SampleNumber, SampleNumber) {}

void Controller::CurSample(SampleNumber sample) { curSample.store(sample.Sample(), std::memory_order_relaxed); }

SampleNumber Controller::CurSample() const { return SampleNumber(curSample.load(std::memory_order_relaxed)); }

unsigned long Controller::SampleRate() const { return song ? (unsigned long)song->SampleRate() : 48000; }

int Controller::AudioBytesPerSample() { return song && song->AudioFormat() == 2 ? 3 : 2; }

int Controller::SyncTimecodeRate() const { return song ? song->SmpteRate() : prefs_->SmpteRate(); }

int Controller::SyncFreewheelFrames() const { return prefs_->FreewheelFrames(); }

void Controller::BuildBWAVHeaderDescription(char *buffer, int size, int project, int track, SampleNumber start)
{
    if (!buffer || size <= 0)
        return;
    SMPTE tc(SyncTimecodeRate(), SampleRate(), start.Unbias().Sample(), 0);
    std::snprintf(buffer, size_t(size), "PROJ%03d %-16s TRK%03d %-16s %02d:%02d:%02d:%02d Notes: ", project,
                  "UNTITLED", track, "", tc.GetHours(), tc.GetMinutes(), tc.GetSeconds(), tc.GetFrames());
}

int Controller::DoShutdown(LongOpBlock *, int flags, int, int)
{
    if (flags & kEmergencyExit)
        RI8_EmergencyExit();
    return 0;
}
