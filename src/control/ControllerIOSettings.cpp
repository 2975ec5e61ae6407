// Controller: the timecode, reference, biphase and level settings, the
// digital I/O format and routing, the check of the incoming digital signal
// and of the incoming timecode rate, and the preference reset. Each setting
// is stored first and then handed to the engine, the linked units and the
// screen.
#include <cstdint>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "grafix/Grafix.h"
#include "grafix/WaveFormCache.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"
#include "settings/EngineGlobals.h"
#include "sync/Synchronize.h"

namespace {

// Link parameter numbers.
constexpr int kLinkTimecodeRate = 3;
constexpr int kLinkStartTime = 21;
constexpr int kLinkDigitalFormat = 31;
constexpr int kLinkNoiseFloor = 56;

// The digital format preference (bit 0 chooses S/PDIF for two channels).
constexpr int kFormatTwoChannel = 2;
constexpr int kFormatTdif = 8;
constexpr int kFormatMultiAes = 16;
// The outputs wait this long after a routing change before the input is read.
constexpr int kAssignSettleTicks = 58;

// Whether the input check reads a digital input for this format: two-channel,
// multichannel AES and TDIF have one; any other format reads nothing.
bool ChecksDigitalInput(int format)
{
    const int kind = format & ~1;
    return kind == kFormatTwoChannel || kind == kFormatMultiAes || kind == kFormatTdif;
}

// Timecode rate codes.
constexpr int k24 = 0, k2997 = 2, k2997Drop = 3, k30Drop = 4, k30 = 5, k23976 = 6;
// An incoming code the reader cannot yet tell from its pulled-down rate.
constexpr int kUnconfirmed = 10;
// How long the unit must have been locked to timecode before the output
// speed tells a whole-frame rate from its pulled-down one.
constexpr long long kConfirmMicros = 5000000;

void LinkParameter(int parameter, unsigned long value)
{
    if (theRovazUriz)
        (void)theRovazUriz->SetParameter(parameter, value, 0, nullptr);
}

// The rate a two-channel or TDIF input must carry for a song rate of at most
// 48000 (the pulled-down rates expect their whole rate).
int ExpectedInputRate(long songRate)
{
    if (songRate == 48000 || songRate == 47952)
        return 48000;
    if (songRate == 44100 || songRate == 44056 || songRate == 44055)
        return 44100;
    return 32000;
}

}  // namespace

// ---- timecode and the project start ---------------------------------------------

err::Code Controller::DoSmpteRate(int code)
{
    LogCall("SmpteRate", {uintptr_t(code)});
    LinkParameter(kLinkTimecodeRate, (unsigned long)code);
    RovazUrizBlock block;
    SyncTimecodeRate(code);
    RecalcCounters();
    if (theRI8)
        PrintError(theRI8->SetSMPTERate(code), "Engine SetSMPTERate");
    (void)DoDefineLocatePoints();
    UpdateLCD();
    if (theGrafix)
        theGrafix->ChangePoints();
    return err::NoError;
}

err::Code Controller::DoStartTime(SampleNumber *start)
{
    LogCall("StartTime", {uintptr_t(start)});
    if (!start)
        return err::CommandRefused;
    if (song)
        song->StartTime(*start);
    if (theRovazUriz)
        (void)theRovazUriz->SetParameterSampleNumber(kLinkStartTime, *start, 0, 0, nullptr);
    RecalcCounters();
    (void)DoDefineLocatePoints();
    if (theGrafix)
        theGrafix->ChangeScale();
    return err::NoError;
}

err::Code Controller::DoWaveNoiseFloor(int level)
{
    LogCall("WaveNoiseFloor", {uintptr_t(level)});
    LinkParameter(kLinkNoiseFloor, (unsigned long)level);
    RovazUrizBlock block;
    if (song)
        song->WaveNoiseFloor((unsigned char)(level & 0xFF));
    if (waveFormCache && waveFormCache->Active())
        waveFormCache->NoiseFloorThreshold(level);
    if (theGrafix)
        theGrafix->NoiseFloorThreshold(level);
    return err::NoError;
}

// ---- biphase and the one-line settings ----------------------------------------------

// The biphase position survives a rate change: the counter read before is
// put back whenever the rate differs from the last one (always the first
// time).
err::Code Controller::DoBiphaseRate(int rate)
{
    LogCall("BiphaseRate", {uintptr_t(rate)});
    const SampleNumber counter = theRI8 ? theRI8->GetBiphaseCounter() : SampleNumber(0);
    const bool changed = rate != lastBiphaseRate;
    SyncBiphaseRate(rate);
    lastBiphaseRate = rate;
    if (!theRI8)
        return err::NoError;
    PrintError(theRI8->SetBiphaseRate(rate), "Engine SetBiphaseRate");
    if (changed)
        PrintError(theRI8->SetBiphaseCounter(counter), "Engine SetBiphaseCounter");
    return err::NoError;
}

err::Code Controller::DoBiphaseBus(int bus)
{
    LogCall("BiphaseBus", {uintptr_t(bus)});
    SyncBiphaseBus(bus);
    if (theRI8)
        PrintError(theRI8->SetBiphaseBus(SyncBiphaseBus()), "Engine SetBiphaseBus");
    return err::NoError;
}

err::Code Controller::DoBiphaseCounter(SampleNumber *counter)
{
    LogCall("BiphaseCounter", {uintptr_t(counter)});
    if (!counter)
        return err::CommandRefused;
    if (theRI8)
        PrintError(theRI8->SetBiphaseCounter(*counter), "Engine SetBiphaseCounter");
    return err::NoError;
}

err::Code Controller::DoFreewheelFrames(int frames)
{
    LogCall("FreewheelFrames", {uintptr_t(frames)});
    SyncFreewheelFrames(frames);
    if (theRI8)
        PrintError(theRI8->SetFreewheelFrames(SyncFreewheelFrames()), "Engine SetFreewheelFrames");
    return err::NoError;
}

err::Code Controller::DoVideoRate(int rate)
{
    LogCall("VideoRate", {uintptr_t(rate)});
    SyncVideoRef(rate);
    if (theRI8)
        PrintError(theRI8->SetVideoRate(SyncVideoRef()), "Engine SetVideoRate");
    return err::NoError;
}

err::Code Controller::DoSyncOutput(int output)
{
    LogCall("SyncOutput", {uintptr_t(output)});
    if (prefs_)
        prefs_->SyncOutput(output);
    if (theRI8)
        PrintError(theRI8->SetSyncOutput(prefs_ ? prefs_->SyncOutput() : output), "Engine SetSyncOutput");
    return err::NoError;
}

err::Code Controller::DoSyncFrames(int frames)
{
    LogCall("SyncFrames", {uintptr_t(frames)});
    if (prefs_)
        prefs_->SyncFrames(frames);
    if (theRI8)
        PrintError(theRI8->SetSyncFrames(prefs_ ? prefs_->SyncFrames() : frames), "Engine SetSyncFrames");
    return err::NoError;
}

err::Code Controller::DoWriteVerifyFlag(int on)
{
    LogCall("WriteVerifyFlag", {uintptr_t(on)});
    if (prefs_)
        prefs_->WriteVerifyFlag(on);
    if (theRI8)
        PrintError(theRI8->SetVerifyFlag(prefs_ ? prefs_->WriteVerifyFlag() : on), "Engine SetVerifyFlag");
    return err::NoError;
}

// The analogue full scale: on 16-bit converters bit 0 (input) and bit 1
// (output) choose -10 dBu over +4 dBu; otherwise bits 2-3 (input) and 4-5
// (output) choose +18, +20, +22 or +24 dBu for 0 dBFS.
err::Code Controller::DoAudioLevel(int levels)
{
    LogCall("AudioLevel", {uintptr_t(levels)});
    if (prefs_)
        prefs_->AudioLevel(levels);
    int input, output;
    if (theAudio && theAudio->InstalledAnalogBits() == 16) {
        input = levels & 1 ? -10 : 4;
        output = levels & 2 ? -10 : 4;
    } else {
        input = 18 + 2 * ((levels >> 2) & 3);
        output = 18 + 2 * ((levels >> 4) & 3);
    }
    if (theRI8)
        PrintError(theRI8->SetAnalogLevels(input, output), "Engine SetAnalogLevels");
    return err::NoError;
}

// ---- the digital I/O ------------------------------------------------------------------

err::Code Controller::DoSetDigitalIO()
{
    LogCall("SetDigitalIO", {});
    const int format = prefs_ ? prefs_->DigitalFormat() : 0;
    LinkParameter(kLinkDigitalFormat, (unsigned long)format);
    if (theRovazUriz) {
        const ::Song *s = song;
        const PhysicalChannelMask tracks = s ? Logical2PhysicalMask(s->DigitalInTracksPref()) : PhysicalChannelMask();
        (void)theRovazUriz->DigitalInTracks(tracks, s ? s->DigitalInAllTracksFlag() : 0, s ? s->DigitalInLeft() : 0,
                                            s ? s->DigitalInRight() : 0, s ? s->DigitalOutLeft() : 0,
                                            s ? s->DigitalOutRight() : 0);
    }
    RovazUrizBlock block;
    if (theRI8)
        PrintError(theRI8->SetDigitalFormat(format), "Engine SetDigitalFormat");
    (void)DoDigitalAssign();
    if (theGrafix)
        theGrafix->UpdateIOStatus(format, SDQFactor());
    return err::NoError;
}

// The digital outputs carry audio only while the clock is free or locked,
// never while it is still locking.
err::Code Controller::DoDigitalAssign()
{
    LogCall("DigitalAssign", {});
    const int clock = SyncLockFlag() & 3;
    if (theRovazUriz)
        (void)theRovazUriz->DigitalRouting(clock == 0 || clock == 2 ? 1 : 0);
    RovazUrizBlock block;
    // The settle is for the input check that follows: a format with no
    // digital input to read (none, or the analogue inputs only) has
    // nothing to settle before it.
    if (ChecksDigitalInput(prefs_ ? prefs_->DigitalFormat() : 0))
        RTXTask::Sleep(kAssignSettleTicks);
    DigitalInputCheck();
    const int format = prefs_ ? prefs_->DigitalFormat() : 0;
    if (theRI8)
        PrintError(theRI8->SetDigitalRouting(format), "Engine SetDigitalRouting");
    if (theGrafix)
        theGrafix->UpdateIOStatus(format, SDQFactor());
    return err::NoError;
}

void Controller::DigitalInputCheck()
{
    Synchronize *sync = theSynchronizer;
    if (!sync)
        return;
    const int preference = prefs_ ? prefs_->DigitalFormat() : 0;
    const long songRate = song ? long(song->SampleRate()) : 48000L;
    // A rate the input carries that the project cannot use; -1 is no input.
    auto judge = [&](long incoming) {
        if (songRate > 48000)
            return;
        if (incoming == -1)
            badSampleRate = 1;
        else if (incoming != 0 && incoming != ExpectedInputRate(songRate))
            badSampleRate = int(incoming);
    };
    switch (preference & ~1) {
    case kFormatTwoChannel:
    case kFormatMultiAes: {
        int pair = -1;
        if ((preference & ~1) == kFormatTwoChannel) {
            const int format = sync->GetAESInFormat();
            if (format != -1 && format != (preference & 1))
                badInputFormat = format;
        } else if (prefs_) {
            pair = prefs_->AesMultiSyncChannelPair();
        }
        int rate = -1, status = 0;
        (void)sync->GetAESInStatus(&rate, &status, pair);
        RTXDebug::Printf("---Incoming sample rate = %d\n", rate);
        judge(rate);
        break;
    }
    case kFormatTdif: {
        int locked = 0;
        judge(long(sync->GetTDIFInSampleRate(&locked)));
        break;
    }
    default: break;
    }
}

int Controller::IncomingSmpteRate()
{
    const int code = theSynchronizer ? theSynchronizer->GetSMPTEInRate() : -1;
    if (code != k24 && code != k30Drop && code != k30)
        return code;
    const long long since = LockTime();
    const bool confirmed = (SyncLockFlag() & 3) == 2 && theRI8 && theRI8->GetSynchronizer() == Synchronize::Smpte &&
                           since != 0 && RTXSystem::Time() - since > kConfirmMicros;
    if (!confirmed)
        return code + kUnconfirmed;
    // In unsigned 32-bit arithmetic: R × 2001 / 2002 as (R × 2001 / 2) / 1001.
    const uint32_t rate = uint32_t(SampleRate());
    const uint32_t speed = uint32_t(RI8_outputSpeed.load());
    const uint32_t pulledFromWhole = rate * 2001u / 2u / 1001u;
    const uint32_t pulledFromPulled = rate * 2001u / 2000u;
    const int project = SmpteRate();
    if (code == k24) {
        if (project == k24)
            return speed <= pulledFromWhole ? k23976 : k24;
        if (project == k23976)
            return speed <= pulledFromPulled ? k23976 : k24;
        return code + kUnconfirmed;
    }
    const int pulled = code == k30Drop ? k2997Drop : k2997;
    if (project == k30Drop || project == k30)
        return speed <= pulledFromWhole ? pulled : code;
    if (project == k2997 || project == k2997Drop)
        return speed <= pulledFromPulled ? pulled : code;
    return code + kUnconfirmed;
}

err::Code Controller::DoIORouting()
{
    LogCall("IORouting", {});
    const err::Code status = theRI8 ? theRI8->SetIORouting() : err::NoError;
    if (theGrafix)
        theGrafix->UpdateIOStatus(prefs_ ? prefs_->DigitalFormat() : 0, SDQFactor());
    return status;
}

// ---- the preference reset and the link resync ---------------------------------------------

err::Code Controller::DoResetPrefs()
{
    LogCall("ResetPrefs", {});
    if (!prefs_)
        return err::NoError;
    prefs_->Reset();
    (void)DoDirtyState(kDirtyPrefs);
    const err::Code status = DoSaveState(0);
    PrintError(RecallPrefs(), "RecallPrefs");
    (void)DoSlaveSyncFlag(0);
    return status;
}

err::Code Controller::DoForceSyncReset()
{
    LogCall("ForceSyncReset", {});
    if (theRovazUriz)
        theRovazUriz->SyncReset();
    return err::NoError;
}

void Controller::SyncLockFlag(int flag)
{
    const int before = syncLockFlag.exchange(flag, std::memory_order_relaxed);
    if ((flag & 3) != 2)
        lockTime.store(0, std::memory_order_relaxed);
    else if ((before & 3) != 2 || lockTime.load(std::memory_order_relaxed) == 0)
        lockTime.store(RTXSystem::Time(), std::memory_order_relaxed);
}
