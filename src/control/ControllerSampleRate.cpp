// Controller: the project's sample rate and the digital wires per track
// (SDQ factor), the dual-wire 192 kHz track order, the audio format and the
// live-record mode at 192 kHz.
//
// A rate change rebuilds the engine's I/O at the new rate: the record and
// monitor masks are saved and cleared (no click through a monitored input),
// varispeed is off while the clock moves, the armed logical tracks are
// armed again in the new physical layout, and every rate-dependent setting
// (counters, crossfade times, screen, link) follows.
#include <cstdio>

#include "audio/AdatParameters.h"
#include "audio/Audio.h"
#include "control/Controller.h"
#include "control/EnableEditsPeer.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/RegionList.h"
#include "model/SampleCounter.h"
#include "model/Song.h"
#include "model/System.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "settings/EngineGlobals.h"
#include "settings/MorvaGlobals.h"
#include "sync/Synchronize.h"

namespace {

// Link parameter numbers.
constexpr int kLinkSampleRate = 0;
constexpr int kLinkAudioFormat = 52;
constexpr int kLinkSDQFactors = 54;

// The rates the engine and the cards can be set up for.
constexpr long kMinRate = 32000, kMaxRate = 192000;
constexpr long kSingleWireTop = 48000, kDoubleRateTop = 96000;

// The I/O settles after the rate change before the masks return: until its
// clock reports locked at the new rate, this long at most.
constexpr long long kSettleMicros = 800000;
constexpr long long kSettlePollMicros = 5000;
// A link master (or a multi-processor engine) waits this many ticks before
// resynchronising the units.
constexpr int kLinkResyncTicks = 145;

// ADAT speed mode (bits 2-3 of the ADAT parameters' speed word).
constexpr int kAdatSingle = 0, kAdatDouble = 4, kAdatQuad = 8;

void LinkParameter(int parameter, unsigned long value)
{
    if (theRovazUriz)
        (void)theRovazUriz->SetParameter(parameter, value, 0, nullptr);
}

bool LinkMaster() { return theRovazUriz && theRovazUriz->IsMaster(); }

long SongRateOf(const Song *song) { return song ? long(song->SampleRate()) : 48000L; }

// How many wires carry one track at `rate`, from the preferences; a
// preference value the rate cannot use is one wire.
int WireFactor(long rate, const Prefs *prefs)
{
    if (rate <= kSingleWireTop || !prefs)
        return 1;
    if (rate <= kDoubleRateTop)
        return prefs->SDQFactor96k() == 2 ? 2 : 1;
    const int f = prefs->SDQFactor192k();
    return f == 2 || f == 4 ? f : 1;
}

unsigned long IORate(long rate, int factor) { return (unsigned long)(rate / factor); }

int AdatSpeedMode(long rate, int factor)
{
    if (rate <= kSingleWireTop)
        return kAdatSingle;
    if (rate <= kDoubleRateTop)
        return factor == 2 ? kAdatSingle : kAdatDouble;
    return factor == 2 ? kAdatDouble : factor == 4 ? kAdatSingle : kAdatQuad;
}

// The settle after a rate change: until the I/O's clock reads locked, at
// most kSettleMicros (a clock that never locks, say on a missing outside
// reference, costs the whole time, and the masks return all the same).
// Without an audio interface there is no clock to ask: the whole time.
void WaitForIOClock()
{
    if (!theAudio) {
        RTXTask::Sleepus(kSettleMicros);
        return;
    }
    const long long start = RTXSystem::Time();
    while (!theAudio->IOClockLocked() && RTXSystem::Time() - start < kSettleMicros)
        RTXTask::Sleepus(kSettlePollMicros);
}

}  // namespace

unsigned long Controller::MaxProjectSampleRate() const
{
    if (LinkMaster()) {
        const unsigned long slaves = theRovazUriz->SlaveMaxSampleRate();
        if (slaves <= (unsigned long)kMaxRate)
            return slaves;
    }
    return (unsigned long)kMaxRate;
}

// A slave in broadcast mode follows its master's rate only as far as its
// own cards go; the master is not told.
static bool SlaveHardwareRefuses(long rate)
{
    if (!theRovazUriz || !theRovazUriz->IsSlave() || !theRovazUriz->IsBroadcastMode())
        return false;
    if (rate > kDoubleRateTop && !(theAudio && theAudio->Is192kHzCapable())) {
        RTXDebug::Printf("Can't do sample rates over 96kHz\n");
        return true;
    }
    if (rate > kSingleWireTop && rate <= kDoubleRateTop && !(theAudio && theAudio->Is96kHzCapable())) {
        RTXDebug::Printf("Can't do sample rates over 48kHz\n");
        return true;
    }
    return false;
}

err::Code Controller::DoSampleRate(long rate, int force)
{
    LogCall("SampleRate", {uintptr_t(rate), uintptr_t(force)});
    // The link and the network set rates too: a rate no card runs (0 would
    // program an I/O rate of 0) changes nothing.
    if (rate < kMinRate || rate > kMaxRate) {
        RTXDebug::Printf("Sample Rate %ld refused: outside %ld to %ld\n", rate, kMinRate, kMaxRate);
        return err::CommandRefused;
    }
    LinkParameter(kLinkSampleRate, (unsigned long)rate);
    RovazUrizBlock block;
    if (SlaveHardwareRefuses(rate))
        return err::CommandRefused;
    (void)DoStop(0);
    const long setUp = theSynchronizer ? long(theSynchronizer->GetSongSampleRate()) : setUpRate;
    if (!force && setUp == rate) {
        RTXDebug::Printf("Sample Rate unchanged at %d\n", int(rate));
        return err::NoError;
    }
    // The logical tracks armed now, read in the layout of the old rate.
    LogicalChannelMask armed = Physical2LogicalMask(ArmMask());
    if (theRI8)
        PrintError(theRI8->MonitorMute(0), "MonitorMute");
    RTXDebug::Printf("Controller::DoSampleRate(): Slave tracks have been reset!\n");
    ResetPeaks();
    if (theRI8 && theRI8->GetSynchronizer() != Synchronize::Link)
        (void)DoSlaveSyncFlag(0);
    const int variSpeed = song ? song->VariSpeedFlag() : 0;
    (void)DoVariSpeedFlag(0);

    if (song)
        song->SampleRate(rate);
    if (theSynchronizer)
        theSynchronizer->SetSongSampleRate((unsigned long)rate);
    setUpRate = rate;
    const int factor = WireFactor(rate, prefs_.get());
    SDQFactor(factor);
    const unsigned long ioRate = IORate(rate, factor);
    RTXDebug::Printf("Sample Rate: I/O = %d Hz with SDQ=%d\n", int(ioRate), factor);
    if (theRI8) {
        unsigned int status = 0;
        PrintError(theRI8->SetSampleRate(SampleRate(), ioRate, &status), "Engine SetSampleRate");
        PrintError(theRI8->ConfigureIO(), "Engine ConfigureIO");
    }
    if (prefs_) {
        const int mode = AdatSpeedMode(rate, factor);
        prefs_->AdatParams()->SpeedMode = mode;
        prefs_->AdatParams48()->SpeedMode = mode;
        PrintError(SetAdatParameters(prefs_->AdatParams(), prefs_->AdatParams48()), "SetAdatParameters");
    }
    WaitForIOClock();
    if (theRI8)
        PrintError(theRI8->MonitorRestore(), "MonitorRestore");

    (void)DoMultiTrackArm(&armed, 48);
    (void)DoDigitalAssign();
    for (int mode = 0; mode < DISPLAY_MAX; ++mode)
        if (SampleCounter *counter = Counter(mode))
            counter->SampleRate(int(SampleRate()));
    if (system)
        if (const NPEData *npe = system->NPE())
            (void)DoXfadeTime(npe->EditXfadeTime(), npe->PlayXfadeTime(), npe->PunchXfadeTime(),
                              npe->DonePunchXfadeTime());
    if (LinkMaster() || (theRI8 && theRI8->IsMultiProcessor())) {
        RTXTask::Sleep(kLinkResyncTicks);
        if (theRovazUriz)
            theRovazUriz->SyncReset();
    }
    soloMask.store(PhysicalChannelMask(), std::memory_order_relaxed);
    zoomSoloMask.store(PhysicalChannelMask(), std::memory_order_relaxed);
    numViewableTracks = NumLogicalTracks(0);
    if (!MORVA_debugWinOnlyFlag && theGrafix) {
        theGrafix->NumViewableTracks(numViewableTracks);
        theGrafix->UpdateIOStatus(prefs_ ? prefs_->DigitalFormat() : 0, SDQFactor());
        theGrafix->ChangeScale();
    }
    if (theRovazUriz) {
        (void)theRovazUriz->GetLogicalTrackCount();
        (void)theRovazUriz->SetSlavesFirstTrack();
    }
    (void)DoVariSpeedFlag(variSpeed);
    return err::NoError;
}

err::Code Controller::DoSetSDQFactor(int sdq96, int sdq192)
{
    LogCall("SetSDQFactor", {uintptr_t(sdq96), uintptr_t(sdq192)});
    LinkParameter(kLinkSDQFactors, (unsigned long)sdq96 + 65536ul * (unsigned long)sdq192);
    RovazUrizBlock block;
    if (!prefs_)
        return err::NoError;
    const int old96 = prefs_->SDQFactor96k(), old192 = prefs_->SDQFactor192k();
    prefs_->SDQFactor96k(sdq96);
    prefs_->SDQFactor192k(sdq192);
    const long rate = SongRateOf(song);
    const bool at96 = rate > kSingleWireTop && rate <= kDoubleRateTop;
    const bool at192 = rate > kDoubleRateTop;
    if (!(at96 && sdq96 != old96) && !(at192 && sdq192 != old192))
        return err::NoError;
    // The dual-wire layout keeps the second and third track of each group
    // of four swapped: going into it or out of it exchanges them.
    const bool swap = at192 && PhysicalTracksPerLogicalTrack(0) == 4 && (sdq192 == 2) != (old192 == 2);
    (void)DoSampleRate(rate, 1);
    SampleNumber at = CurSample();
    if (swap) {
        (void)Dual192kTrackSwap(1);
        PhysicalChannelMask all;
        all.SetAllTracks();
        changedTracks.store(all, std::memory_order_relaxed);
        DownloadChanges(at);
    } else {
        (void)DoGotoSample(&at, 0);
    }
    return err::NoError;
}

bool Controller::Dual192kTrackSwap(int force)
{
    const bool dual = SongRateOf(song) > kDoubleRateTop && prefs_ && prefs_->SDQFactor192k() == 2 &&
                      PhysicalTracksPerLogicalTrack(0) == 4;
    if (!song || !(force || dual))
        return false;
    RTXDebug::Printf("SDQ: Swap tracks for Dual 192k\n");
    for (int group = 0; group < 48; group += 4) {
        ::RegionList *second = song->RegionList(group + 1);
        song->RegionList(group + 1, song->RegionList(group + 2));
        song->RegionList(group + 2, second);
    }
    return true;
}

namespace {
void (*enableEditsPeer)() = nullptr;
}  // namespace

void Controller::InstallEnableEditsPeer(void (*peer)()) { enableEditsPeer = peer; }

void controlpeer::EnableEdits()
{
    if (enableEditsPeer)
        enableEditsPeer();
}

err::Code Controller::DoAudioFormat(int format)
{
    LogCall("AudioFormat", {uintptr_t(format)});
    LinkParameter(kLinkAudioFormat, (unsigned long)format);
    RovazUrizBlock block;
    (void)DoStop(0);
    if (theRI8 && theRI8->AudioFormat() == format) {
        RTXDebug::Printf("Audio Format unchanged at %d\n", format);
        return err::NoError;
    }
    const bool hadNoAudio = song && !song->HasAudio();
    if (song)
        song->AudioFormat(format);
    if (theRI8)
        PrintError(theRI8->SetAudioFormat(format), "Engine SetAudioFormat");
    MORVA_allowEditsFlag = 1;
    if (enableEditsPeer)
        enableEditsPeer();
    if (hadNoAudio)
        ReCue();
    return err::NoError;
}

err::Code Controller::DoLiveRecord192Mode(int mode)
{
    LogCall("LiveRecord192Mode", {uintptr_t(mode)});
    err::Code status = DoStop(0);
    if (prefs_)
        prefs_->LiveRecord192Mode(mode);
    if (status == err::NoError)
        status = DoSampleRate(SongRateOf(song), 1);
    if (status == err::NoError) {
        SampleNumber at = CurSample();
        status = DoGotoSample(&at, 0);
    }
    return status;
}
