// RI8: applying the project's and the unit's settings to the hardware: the
// sample rate with the timeline limits, the installed and playable tracks
// and the live-record mode; the timecode rate, lock speed, freewheel, video
// rate, sync output and sync reference; the digital formats and routing;
// the analogue levels and whether some I/O is usable; the varispeed limits;
// and the start and stop of the timecode output. All on the controller task.
#include <algorithm>

#include "audio/AdatParameters.h"
#include "audio/Audio.h"
#include "audio/SMPTE.h"
#include "control/Controller.h"
#include "engine/EngineContext.h"
#include "engine/EngineSleep.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "model/NPEData.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "model/System.h"
#include "panel/UserInterface.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/EngineGlobals.h"
#include "storage/Storage.h"
#include "sync/Synchronize.h"

namespace {

// Half the timeline bias: the wrap range reaches this far beyond the valid
// range on each side.
constexpr long long kWrapMargin = 0x2000000;
// The settle waits: 29 ticks (about 0.1 s) for the TDIF rephase and for
// each half of the analogue reset.
constexpr int kSettleTicks = 29;
// Track 0 to 23 and track 0 to 11, 12 to 23 as 24-bit words.
constexpr unsigned long kTracks0To23 = 0xFFFFFF;
// This half and the next share no bit and together make kTracks0To23; ApplyPlaybackTracks picks
// between them when 12 tracks play.
constexpr unsigned long kTracks0To11 = 0x000FFF;
constexpr unsigned long kTracks12To23 = 0xFFF000;

// The routing bits of SetDigitalRouting.
constexpr int kRouteTwoChannel = 0x02;
// The sum of 4, 8, 16 and 32, the values that MultiTrackFormatName prints as ADAT, TDIF, AES and
// MADI.
constexpr int kRouteMultiTrack = 0x3C;
constexpr int kRouteTDIF = 0x08;

// The routing argument of the previous SetDigitalRouting.
int lastEnableInputsMask = 0;

// The last timecode of the day, 23:59:59:29.99 (frames above a rate's
// count are brought down to its last frame).
SMPTE EndOfDay(int code) { return SMPTE(23, 59, 59, 29, 99, code); }

// Without an audio object the sample passes through unrounded, so the limits and start points are
// still computed.
SampleNumber EditBoundary(long long sample, int mode = 0)
{
    return theAudio ? theAudio->EditBoundary(SampleNumber(sample), mode) : SampleNumber(sample);
}

SampleNumber CueBoundary(long long sample)
{
    return theAudio ? theAudio->CueBoundary(SampleNumber(sample), 0) : SampleNumber(sample);
}

// May be null, so the readers below each have a fallback: 48000 Hz, timecode code 5 (printed as
// "30"), a factor of 1, and null for the preferences and the song.
const EngineContext *View() { return EngineContext::Current(); }
unsigned long ProjectRate() { return View() ? View()->SampleRate() : 48000; }
int SyncTimecodeRate() { return View() ? View()->SyncTimecodeRate() : 5; }
int SDQFactor() { return View() ? View()->SDQFactor() : 1; }
const Prefs *CurrentPrefs() { return View() ? View()->Prefs() : nullptr; }
const Song *CurrentSong() { return View() ? View()->Song() : nullptr; }

PhysicalChannelMask FirstTracks(int n)
{
    PhysicalChannelMask mask;
    // The second test stops at kTracks however many are asked for; a count of 0 or less sets no
    // track.
    for (int t = 0; t < n && t < RI8::kTracks; ++t)
        mask.SetTrack(t);
    return mask;
}

const char *SMPTERateName(int code)
{
    static const char *const names[] = {"24", "25", "29.97", "29.97DF", "30DF", "30", "23.976", "23.976DF"};
    return code >= 0 && code < 8 ? names[code] : "Unknown";
}

const char *VideoRateName(int code)
{
    static const char *const names[] = {"NTSC", "NTSC B&W", "PAL", "Invalid", "SLOW PAL", "SLOW PAL (Pulldown)"};
    return code >= 0 && code < 6 ? names[code] : "Unknown";
}

const char *MultiTrackFormatName(int format)
{
    // Matches single formats: a combined value such as 12 gives "None".
    switch (format) {
    case 4: return "ADAT";
    case 8: return "TDIF";
    case 16: return "AES";
    case 32: return "MADI";
    default: return "None";
    }
}

// One digital interface: installed when it has channels, rate OK when its
// highest rate reaches the project rate per wire.
bool DigitalUsable(const char *label, int channels, unsigned long maxRate, unsigned long rate, int sdq)
{
    bool installed = channels > 0;
    // The rate is shared among the wires: a project at 96000 with a factor of 2 needs an interface
    // that reaches 48000. A factor of 0 or less counts as 1, which also avoids dividing by zero.
    bool rateOK = maxRate >= rate / (unsigned long)(sdq > 0 ? sdq : 1);
    Printf("***ConfigureIO %s installed = %d, rateOK = %d\n", label, int(installed), int(rateOK));
    return installed && rateOK;
}

// Logical tracks to physical ones at the song's wire factor.
PhysicalChannelMask DigitalPhysicalTracks(LogicalChannelMask logical, int sdq)
{
    PhysicalChannelMask physical;
    // Factors other than 2 and 4 map tracks one to one.
    int k = sdq == 2 || sdq == 4 ? sdq : 1;
    // Dividing the bound by k keeps l * k + j below kTracks. With a factor of 2, logical track 3
    // becomes physical tracks 6 and 7.
    for (int l = 0; l < RI8::kTracks / k; ++l)
        if (logical.Track(l))
            for (int j = 0; j < k; ++j)
                physical.SetTrack(l * k + j);
    return physical;
}

}  // namespace

// Settles the analogue side first, since the closing warning needs both analogIOAvailable and the
// digital result. It can sleep for two settle waits, so the calling task is held up meanwhile.
err::Code RI8::ConfigureIO()
{
    unsigned long rate = ProjectRate();
    int sdq = SDQFactor();
    bool installed = theAudio && theAudio->InstalledAnalogBits() > 0;
    bool rateOK = theAudio && theAudio->InstalledMaxSampleRateAnalogIn() >= rate &&
                  theAudio->InstalledMaxSampleRateAnalogOut() >= rate;
    // The analogue I/O counts as usable at one wire per track and no other factor, whatever rate
    // the converters reach.
    bool modeOK = sdq == 1;
    analogIOAvailable = installed && rateOK && modeOK;
    Printf("***ConfigureIO Analogue: installed = %d, rateOK = %d, modeOK = %d\n", int(installed), int(rateOK),
           int(modeOK));

    const EngineContext *view = EngineContext::Current();
    bool startedUp = view && view->StartupComplete();
    // Before start-up is complete the else branch mutes the converters even when they are usable.
    // That sets the flag, so the first call after start-up finds it and runs the reset pulse.
    if (analogIOAvailable && startedUp) {
        if (theAudio)
            theAudio->MuteAnalogIO(0);
        // The flag still holds the previous call's outcome here; it must be tested before it is
        // cleared below.
        if (analogIOMuteFlag) {
            // The converters were muted: pulse them once so they come back
            // in step.
            Printf("***Reset Analogue I/O\n");
            EngineSleep(kSettleTicks);
            if (theAudio)
                theAudio->MuteAnalogIO(1);
            EngineSleep(kSettleTicks);
            if (theAudio)
                theAudio->MuteAnalogIO(0);
        }
        // Clearing it keeps a later call with usable converters from repeating the pulse and its
        // 58 ticks of waiting.
        analogIOMuteFlag = 0;
    } else {
        if (theAudio)
            theAudio->MuteAnalogIO(1);
        analogIOMuteFlag = 1;
    }

    bool digital = false;
    if (theAudio) {
        // The |= evaluates its right side even when digital is already true, so the four
        // interfaces all get their log line. A short-circuiting || would drop some.
        digital |= DigitalUsable("AES:   ", theAudio->InstalledAESChannels(), theAudio->InstalledMaxSampleRateAES(),
                                 rate, sdq);
        digital |= DigitalUsable("TDIF:  ", theAudio->InstalledTDIFChannels(), theAudio->InstalledMaxSampleRateTDIF(),
                                 rate, sdq);
        digital |= DigitalUsable("ADAT:  ", theAudio->InstalledADATChannels(), theAudio->InstalledMaxSampleRateADAT(),
                                 rate, sdq);
        digital |= DigitalUsable("MADI:  ", theAudio->InstalledMADIChannels(), theAudio->InstalledMaxSampleRateMADI(),
                                 rate, sdq);
    }
    // During start-up (a non-zero start-up status) the warning would only
    // repeat what the bring-up reported.
    if (!analogIOAvailable && !digital && MORVA_initStatus.load() == 0 && theUserInterface)
        theUserInterface->Message("NO ANALOGUE/DIG ", "I/O AT THIS CFG", 0);
    return err::NoError;
}

// Sets the four limits from the rate passed in, not from the project's, because SetSampleRate
// calls it with the new rate. The order runs first wrap, first valid, last valid, last wrap.
void RI8::SetTimelineLimits(unsigned long rate, int code)
{
    // GetSample counts from midnight without the bias, so the end is rounded first and then biased
    // to match the other limits.
    long long end = (long long)EditBoundary(EndOfDay(code).GetSample(rate)) + SampleNumber::ZeroBias();
    long long first = SampleNumber::ZeroBias();
    // The margin is 33554432 samples, about 699 seconds at 48000. The wrap limits are rounded
    // after it is applied, so they fall on edit boundaries too.
    firstWrapSample = (long long)EditBoundary(first - kWrapMargin);
    lastWrapSample = (long long)EditBoundary(end + kWrapMargin);
    firstValidSample = (long long)EditBoundary(first);
    lastValidSample = (long long)EditBoundary(end);
}

// Updates the limits, the synchroniser and the audio hardware, then the track masks, and starts
// PlaySpeed last. An error from the audio object is printed but does not stop the sequence; the
// result returned is PlaySpeed's.
err::Code RI8::SetSampleRate(unsigned long rate, unsigned long ioRate, unsigned int *out)
{
    Printf("SetSampleRate = %d (%d)\n", int(rate), int(ProjectRate()));
    int code = SyncTimecodeRate();
    int sdq = SDQFactor();
    SetTimelineLimits(rate, code);
    if (theSynchronizer) {
        (void)theSynchronizer->SetSMPTEOutRate(code, rate);
        theSynchronizer->SetIOSampleRate(ioRate);
        theSynchronizer->SetSampleRate(rate);
    }
    if (theAudio)
        PrintError(theAudio->SetSampleRate(int(ioRate), sdq, out), "Audio SetSampleRate");

    // Above 48000 a track takes sdq channels, so 48 channels at 96000 with a factor of 2 give 24
    // tracks. At 48000 and below the factor is ignored.
    int perTrack = rate > 48000 && sdq > 1 ? sdq : 1;
    PhysicalChannelMask installed = FirstTracks((theAudio ? theAudio->NumTracks() : 0) / perTrack);
    // Must be stored before ApplyPlaybackTracks, which subtracts the playable tracks from it to
    // find the offline ones.
    installedAudioTracks = installed;
    Printf("***InstalledAudioTracksMask = %06lx %06lx\n", installed.Mask(0), installed.Mask(1));

    ApplyPlaybackTracks(rate);
    return PlaySpeed(rate);
}

// Works out the count, live mode and mask in locals first, so they can be compared with the stored
// values before anything is switched. Rates up to 96000 keep the initial 24 tracks with live mode
// off.
void RI8::ApplyPlaybackTracks(unsigned long rate)
{
    int count = 24;
    int live = 0;
    PhysicalChannelMask mask(kTracks0To23, 0);
    const Prefs *prefs = CurrentPrefs();
    if (rate > 96000) {
        if (prefs && prefs->LiveRecord192Mode()) {
            live = 1;
        } else {
            // The count is 12 whichever mask is chosen. Mode 0 takes tracks 0 to 11, mode 1 takes
            // 12 to 23, and other modes use the preference mask converted to physical tracks.
            // Missing preferences count as mode 0.
            count = 12;
            int mode = prefs ? prefs->PlaybackTracksMode() : 0;
            if (mode == 0)
                mask = PhysicalChannelMask(kTracks0To11, 0);
            else if (mode == 1)
                mask = PhysicalChannelMask(kTracks12To23, 0);
            else
                mask =
                    View() && prefs ? View()->Logical2PhysicalMask(prefs->PlaybackTracksMask()) : PhysicalChannelMask();
        }
    }

    // Live recording forces short punch crossfades; leaving it restores the
    // edit parameters' times.
    const EngineContext *view = EngineContext::Current();
    const System *system = view ? view->System() : nullptr;
    const NPEData *npe = system ? system->NPE() : nullptr;
    int play = npe ? npe->PlayXfadeTime() : 0;
    // liveRecordMode still holds the old mode, so this sees the change itself and not the state.
    // It has to run before the new mode is stored below, or neither branch would be taken.
    if (liveRecordMode == 0 && live) {
        Printf("***Entering live record mode: Force short crossfades...\n");
        PrintError(SetXfadeTime((unsigned long)play, 5, 5), "Live record: SetXfadeTime");
    } else if (liveRecordMode == 1 && !live) {
        Printf("***Leaving live record mode: Restore crossfades...\n");
        PrintError(SetXfadeTime((unsigned long)play, (unsigned long)(npe ? npe->PunchXfadeTime() : 0),
                                (unsigned long)(npe ? npe->DonePunchXfadeTime() : 0)),
                   "Live record: SetXfadeTime");
    }

    // With nothing changed, the audio, storage and controller calls are skipped. The mask takes
    // part in the test because two choices can share the same count of 12.
    if (count == playbackTracks && live == liveRecordMode && mask == playbackTracksMask.Load())
        return;
    playbackTracks = count;
    liveRecordMode = live;
    playbackTracksMask = mask;
    if (theAudio)
        PrintError(theAudio->SetPlaybackTracks(count, live, mask), "Audio SetPlaybackTracks");
    if (theStorage)
        theStorage->LiveRecordMode(live);
    // With tracks 0 to 23 installed and 0 to 11 playable, the offline mask is FFF000.
    PhysicalChannelMask offline = installedAudioTracks.Load() & ~mask;
    if (theController)
        theController->OfflineMask(offline);
    Printf("OfflineMask = %06lx %06lx\n", offline.Mask(0), offline.Mask(1));
    // Tracks that are no longer playable lose their saved arm and monitor state; a wider mask
    // later does not bring it back here.
    savedArmMask &= mask;
    savedMonitorMask &= mask;
    SetChannelsPerDisk();
}

// Recomputes the end limits alone, since the start of the timeline does not depend on the timecode
// rate while the last timecode of the day does.
err::Code RI8::SetSMPTERate(int code)
{
    Printf("SetSMPTERate = %s\n", SMPTERateName(code));
    unsigned long rate = ProjectRate();
    long long end = (long long)EditBoundary(EndOfDay(code).GetSample(rate)) + SampleNumber::ZeroBias();
    lastWrapSample = (long long)EditBoundary(end + kWrapMargin);
    lastValidSample = (long long)EditBoundary(end);
    if (theSynchronizer)
        theSynchronizer->SetSmpteRate(code);
    const EngineContext *view = EngineContext::Current();
    // Only hands the time to the synchroniser: NoError.
    (void)SetFreewheelFrames(view ? view->SyncFreewheelFrames() : 0);
    if (theSynchronizer)
        (void)theSynchronizer->SetSMPTEOutRate(code, rate);
    return err::NoError;
}

// Any non-zero argument selects speed 3, and zero selects 1.
err::Code RI8::SetSMPTELockSpeed(int fast)
{
    Printf("SetSMPTELockSpeed = %s\n", fast ? "FAST" : "SLOW");
    if (theSynchronizer)
        theSynchronizer->SetSmpteLockSpeed(fast ? 3 : 1);
    return err::NoError;
}

err::Code RI8::SetFreewheelFrames(int frames)
{
    Printf("SetFreewheelFrames = %d\n", frames);
    long double fps = GetExactSMPTEFrequency(SyncTimecodeRate());
    // Frames become microseconds, with the fraction cut off: 10 frames at 25 per second give
    // 400000. SetSMPTERate calls this again because the same number of frames lasts a different
    // time at another rate.
    long long us = (long long)((long double)frames * 1000000.0L / fps);
    if (theSynchronizer)
        theSynchronizer->SetMaxFreewheelMicroSecs(us);
    return err::NoError;
}

err::Code RI8::SetVideoRate(int code)
{
    Printf("SetVideoRate = %s\n", VideoRateName(code));
    if (theSynchronizer)
        theSynchronizer->SetVideoRate(code);
    return err::NoError;
}

err::Code RI8::SetBiphaseBus(int bus)
{
    Printf("SetBiphaseBus = %d\n", bus);
    return err::NoError;
}

err::Code RI8::SetBiphaseRate(int rate)
{
    Printf("SetBiphaseRate = %d\n", rate);
    return err::NoError;
}

err::Code RI8::SetBiphaseCounter(SampleNumber counter)
{
    Printf("SetBiphaseCounter = %09llx\n", (long long)counter);
    return err::NoError;
}

// Gives the zero of the timeline whatever was passed to SetBiphaseCounter, which logs its value
// without storing it.
SampleNumber RI8::GetBiphaseCounter() const { return SampleNumber(SampleNumber::ZeroBias()); }

err::Code RI8::SetSyncOutput(int n)
{
    Printf("SetSyncOutput = %s\n", n == 1 ? "THRU" : "WORDCLOCK");
    // Values other than 0 and 1 leave the selection as it is. Both selectors are static, so they
    // work without a synchroniser object.
    if (n == 0)
        Synchronize::SelectBNCOutWordClock();
    else if (n == 1)
        Synchronize::SelectBNCOutLoopThru();
    return err::NoError;
}

err::Code RI8::SetDigitalFormat(int format)
{
    // One argument carries two settings: bit 0 picks S/PDIF or AES/EBU, and the bits from 4 up
    // name the multitrack format. A value of 9 is TDIF with S/PDIF.
    int multiTrack = format & ~3;
    Printf("SetDigitalFormat = %s (2-ch = %s)\n", MultiTrackFormatName(multiTrack),
           (format & 1) ? "S/PDIF" : "AES/EBU");
    if (theSynchronizer) {
        theSynchronizer->SetDigitalFormat(format & 1);
        theSynchronizer->SetMultiTrackDigitalInFormat(multiTrack);
    }
    const Song *song = CurrentSong();
    if (theAudio)
        theAudio->EightBusMode(song ? song->EightBusMode() : 0);
    return err::NoError;
}

err::Code RI8::SetMultiTrackDigitalInFormat(int format)
{
    Printf("SetMultitrackDigitalInFormat = 0x%02x\n", unsigned(format));
    // The format goes on unmasked here, so the caller passes the multitrack code without the
    // two-channel bits.
    if (theSynchronizer)
        theSynchronizer->SetMultiTrackDigitalInFormat(format);
    return err::NoError;
}

// Sets the multitrack inputs first, then the TDIF rephase, then the two-channel tracks. The wait
// in the middle can hold the calling task for 29 ticks.
err::Code RI8::SetDigitalRouting(int routing)
{
    const Song *song = CurrentSong();
    // Stays empty without a song. With one, the all-tracks flag replaces the song's own selection
    // by the valid audio tracks.
    LogicalChannelMask inputs;
    if (song)
        inputs = song->DigitalInAllTracksFlag() && View() ? View()->ValidAudioTracks() : song->DigitalInTracksPref();
    if (theSynchronizer)
        theSynchronizer->SetDigitalInTracksPref(inputs);
    // The selection is read back from the synchroniser, so it has to be handed over above first.
    // With no multitrack bit set, this stays empty and the call below clears the digital tracks.
    LogicalChannelMask routed;
    if ((routing & kRouteMultiTrack) && theSynchronizer)
        routed = theSynchronizer->GetDigitalInTracksPref();
    Printf("SetDigitalRouting = %02x (Tracks = %06lx %06lx)\n", unsigned(routing), routed.Mask(0), routed.Mask(1));
    if (theSynchronizer)
        theSynchronizer->SetDigitalTracks(DigitalPhysicalTracks(routed, SDQFactor()));

    // The TDIF input, switched now or before, rephases after a settle.
    const Prefs *prefs = CurrentPrefs();
    // The previous argument counts too, so going from 08 to 04, which turns TDIF off, also leads
    // to a rephase.
    bool tdif = (routing & kRouteTDIF) || (lastEnableInputsMask & kRouteTDIF);
    if (tdif && prefs && (prefs->TdifRephaseFlag() || prefs->TdifRephaseFlag48())) {
        EngineSleep(kSettleTicks);
        if (theRovazUriz)
            theRovazUriz->SyncReset();
    }
    // Stored after the test above, which needs the value of the call before.
    lastEnableInputsMask = routing;

    // Two-channel tracks beyond the logical tracks are not routed.
    const EngineContext *view = EngineContext::Current();
    int logical = view ? view->NumLogicalTracks(0) : kTracks;
    // -1 stands for no track. With 12 logical tracks, track 11 is kept and track 12 becomes -1;
    // without a song all four are -1.
    auto track = [logical](int t) { return t < logical ? t : -1; };
    int inLeft = song ? track(song->DigitalInLeft()) : -1;
    int inRight = song ? track(song->DigitalInRight()) : -1;
    int outLeft = song ? track(song->DigitalOutLeft()) : -1;
    int outRight = song ? track(song->DigitalOutRight()) : -1;
    // Called whether or not the two-channel bit is set, so the track numbers stay current; the bit
    // goes along as the last argument.
    if (theSynchronizer)
        theSynchronizer->SetAESTracks(inLeft, inRight, outLeft, outRight, routing & kRouteTwoChannel);
    return err::NoError;
}

err::Code RI8::SetSyncFrames(int n)
{
    Printf("SetSyncFrames = %d\n", n);
    if (theSynchronizer)
        theSynchronizer->SetSyncFrames(n);
    return err::NoError;
}

err::Code RI8::SetSyncOffset(SampleNumber offset, int negative)
{
    Printf("SetSyncOffset = %c %09llx\n", negative ? '-' : '+', (long long)offset);
    // The size and the sign are kept apart, and nothing is sent to the hardware here.
    // StartSMPTEOut reads the size later.
    syncOffset = (long long)offset;
    syncSign = negative;
    return err::NoError;
}

err::Code RI8::SetSynchronizer(int kind)
{
    synchronizer = kind;
    Printf("SetSynchronizer: %d\n", kind);
    // Kind 8: the internal reference with the lock indication hidden.
    bool internalHidden = kind == 8;
    if (theRovazUriz) {
        theRovazUriz->MasterRealignFlag(internalHidden ? 1 : 0);
        theRovazUriz->ShowPllLock(internalHidden ? 0 : 1);
    }
    if (theSynchronizer) {
        // The lock indication is set before the source is selected, so a change to kind 8 does not
        // show the lock state in between.
        theSynchronizer->DisablePLLLockInd(internalHidden ? 1 : 0);
        theSynchronizer->SelectSyncMaster(kind);
    }
    return err::NoError;
}

err::Code RI8::SetSynchronizerChase()
{
    const EngineContext *view = EngineContext::Current();
    // The source comes from the engine's current context, not from an argument, so the context
    // must hold the new choice before this call. Without a context it is 0.
    timecodeSource = view ? view->TimecodeReference() : 0;
    Printf("SetSynchronizerChase: %d\n", timecodeSource.Load());
    if (theSynchronizer)
        theSynchronizer->SetTimecodeSource(timecodeSource);
    return err::NoError;
}

err::Code RI8::SetAnalogLevels(int input, int output)
{
    Printf("SetAnalogueLevels: %+d %+d\n", input, output);
    if (theAudio) {
        theAudio->SetAnalogInputLevel(input);
        theAudio->SetAnalogOutputLevel(output);
    }
    return err::NoError;
}

unsigned long RI8::MinVariSpeedRate() const { return theAudio ? theAudio->GetMinimumVCOFreq() : 0; }

// Takes the oscillator's limit for the current track layout, then lowers it where the converters
// or the project rate call for it. Without an audio object both varispeed limits are 0.
unsigned long RI8::MaxVariSpeedRate() const
{
    if (!theAudio)
        return 0;
    unsigned long rate = ProjectRate();
    unsigned long m;
    if (rate > 96000)
        m = theAudio->GetMaximumVCOFreq();
    else if (FileSystem::MirrorActive())
        m = theAudio->GetMaximumVCOFreq() / 2;
    else
        m = theAudio->GetMaximum24TrackVCOFreq();
    unsigned long in = theAudio->InstalledMaxSampleRateAnalogIn();
    unsigned long out = theAudio->InstalledMaxSampleRateAnalogOut();
    // Input and output must both exceed a threshold, so the slower side decides. Converters at
    // 96000 with a project at 48000 are capped at 102000, which is 6.25% over 96000.
    if (theAudio->InstalledAnalogBits() > 0 && in > 48000 && out > 48000) {
        if (in > 96000 && out > 96000)
            return m;
        return rate > 96000 ? m : std::min(m, 102000ul);
    }
    // Without analogue I/O above 48000, a project at 48000 or below is capped at 51000, again
    // 6.25% over. A faster project keeps m.
    return rate > 48000 ? m : std::min(m, 51000ul);
}

// Picks a timecode slightly ahead of the current position, sets the sample where output starts,
// and then loads the synchroniser. Steps are signed, so the same sums serve both directions of
// play.
void RI8::StartSMPTEOut()
{
    int forward = GetDirection() == 1;
    int step = forward ? 1 : -1;
    unsigned long rate = ProjectRate();
    int code = SyncTimecodeRate();
    const EngineContext *view = EngineContext::Current();
    // SMPTE counts from the unbiased zero, so the bias is taken off here and added back after each
    // GetSample below.
    long long current = view ? (long long)view->CurSample().Unbias() : 0;
    SMPTE t(code, rate, current, 1);
    SMPTE offset(code, rate, syncOffset.Load(), 1);
    if (synchronizer == Synchronize::Video && offset.GetSubFrames() == 0) {
        // Locked to video frames: start on a whole frame two frames ahead.
        t.AddFrame(2 * step);
        t.SetSubFrames(0);
        long long at = t.GetSample(rate) + SampleNumber::ZeroBias();
        // Starts rate / 60 samples before the frame in the direction of play: 800 at 48000. Going
        // forward, the start is at - 799 and the stored sample at + 80, before rounding.
        long long start = (long long)EditBoundary(at - (long long)(rate / 60) * step);
        SetSMPTEOut(SampleNumber(start + 1));
        startSmpteOutSample = (long long)CueBoundary(at + 80LL * step);
    } else {
        // Steps one sample on before rounding, so the current position itself is not the starting
        // point.
        long long next = (long long)EditBoundary(current + step, forward ? 1 : 0);
        t = SMPTE(code, rate, next, 1);
        t.AddFrame(3 * step);
        // Play enters a frame at subframe 0 going forward and at its last subframe, 99, in
        // reverse.
        t.SetSubFrames(forward ? 0 : 99);
        long long at = t.GetSample(rate) + SampleNumber::ZeroBias();
        // The lead is 80 samples forward and 400 in reverse. Forward, the stored sample is then
        // start + 1600, or at + 1520 before rounding.
        long long start = (long long)EditBoundary(forward ? at - 80 : at + 400);
        SetSMPTEOut(SampleNumber(start));
        startSmpteOutSample = (long long)CueBoundary(start + 1600LL * step);
    }
    if (theSynchronizer) {
        theSynchronizer->EnableSMPTEOutInt();
        theSynchronizer->SetSMPTEOutForward((unsigned short)forward);
        (void)theSynchronizer->SetSMPTEOutStep(1);
        (void)theSynchronizer->SetSMPTEOutTime(t, forward, 1);
    }
}

void RI8::StopSMPTEOut(SampleNumber at)
{
    const EngineContext *view = EngineContext::Current();
    // An invalid position means the current one. It is resolved before the time is built, since
    // the static output below sends that time.
    SampleNumber p = at.IsInvalid() && view ? view->CurSample() : at;
    SMPTE t(SyncTimecodeRate(), ProjectRate(), (long long)p.Unbias(), 1);
    const Prefs *prefs = CurrentPrefs();
    if (!prefs || !prefs->StaticSmpteOutFlag()) {
        // -2 is passed as the start sample when the output is to stop altogether, and the return
        // keeps the static set-up below from running.
        SetSMPTEOut(SampleNumber(-2));
        if (theSynchronizer)
            theSynchronizer->DisableSMPTEOutInt();
        return;
    }
    // The output keeps sending the stopped time.
    if (theSynchronizer) {
        // The step of 0 that follows holds the time still, where StartSMPTEOut uses 1. The time is
        // loaded before the output is enabled, so an old one is not sent first.
        theSynchronizer->SetSMPTEOutForward(1);
        (void)theSynchronizer->SetSMPTEOutStep(0);
        (void)theSynchronizer->SetSMPTEOutTime(t, GetDirection() == 1, 0);
        theSynchronizer->EnableSMPTEOutInt();
    }
    SetSMPTEOut(SampleNumber::Immediate());
}

err::Code RI8::SetDigitalIOPrefs(const DigitalIOPrefs &p)
{
    // Without a synchroniser the preferences are dropped, not kept for later, and the result is
    // still NoError.
    if (!theSynchronizer)
        return err::NoError;
    theSynchronizer->SetDigitalOutEmphasis(p.emphasis);
    theSynchronizer->SetTDIFSamplePoint(p.tdifSamplePoint, p.tdifSamplePoint48);
    theSynchronizer->SetTDIFTrackGroup(p.tdifTrackGroup, p.tdifTrackGroup48);
    theSynchronizer->SetTDIFRephaseFlag(p.tdifRephase, p.tdifRephase48);
    theSynchronizer->SetTDIFClockSource(p.tdifClockSource);
    theSynchronizer->SetAESMultiSyncChannelPair(p.aesSyncPair);
    theSynchronizer->SetAESMultiStatusChannelPair(p.aesStatusPair);
    // Reaches the same synchroniser call as SetAdatParameters below; both pass the two pointers on
    // as given, null included.
    theSynchronizer->SetAdatParameters(p.adat, p.adat48);
    theSynchronizer->SetMADILegacy96kHzFlag(p.madiLegacy96k);
    theSynchronizer->SetMADIInterlaceChannels(p.madiInterlace);
    theSynchronizer->SetMADIOpticalIO(p.madiOptical);
    return err::NoError;
}

err::Code RI8::SetAdatParameters(AdatParameters *first, AdatParameters *second)
{
    if (theSynchronizer)
        theSynchronizer->SetAdatParameters(first, second);
    return err::NoError;
}
