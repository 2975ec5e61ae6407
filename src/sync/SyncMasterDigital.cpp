// The sync master kinds of the digital inputs (two-channel and
// multi-channel AES, TDIF, ADAT, MADI), with the interface settings each
// keeps, and the set of one master of each kind.
#include <algorithm>

#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "sync/SyncMasterKinds.h"
#include "sync/Synchronize.h"

namespace {

// The multi-channel AES receiver covers at most 24 channels.
constexpr int kMaxAESMultiChannels = 24;
// Above this rate the MADI card runs its 96 kHz frame mode.
constexpr unsigned long kMADISingleRateLimit = 48000;

}  // namespace

// ---- two-channel AES --------------------------------------------------------------------------

void SyncMasterAES::StartSyncing()
{
    SyncMaster::StartSyncing();
    if (Olfin *chip = Chip())
        chip->SelectAESSync();
}

void SyncMasterAES::StopSyncing()
{
    // The receiver is deselected first, then the base puts the clock back on the internal
    // oscillator.
    if (Olfin *chip = Chip())
        chip->DeSelectAESSync();
    SyncMaster::StopSyncing();
}

bool SyncMasterAES::SyncRefIsValid()
{
    // The read refreshes the receiver's status for the status display; the
    // lock itself is judged by GetPLLStatus.
    int rate = 0, emphasis = 0;
    // The -1 goes where the multi-channel kind passes its channel pair. Both values read are
    // dropped; only the call's effect on the receiver's status matters.
    if (Olfin *chip = Chip())
        (void)chip->GetAESInStatus(&rate, &emphasis, -1);
    return true;
}

// The receiver's answer replaces the base's PLL and watchdog test, so this path does not touch the
// program-wide PLL flags. Only the low 16 bits count: 0x10000 reads as 0 and 0x10001 as 1.
int SyncMasterAES::GetPLLStatus()
{
    Olfin *chip = Chip();
    return chip ? chip->GetAESInLockStatus(-1) & 0xFFFF : 0;
}

void SyncMasterAES::SetDigitalFormat(int format)
{
    digitalFormat = format;
    // The argument is ignored; the call is made to send the new format together with the current
    // I/O rate.
    SetSampleRate(0);
}

void SyncMasterAES::SetSampleRate(unsigned long)
{
    if (Olfin *chip = Chip())
        chip->SetAESSampleRate(Settings().IOSampleRate(), digitalFormat);
}

// ---- multi-channel AES ----------------------------------------------------------------------------

void SyncMasterAESMulti::StartSyncing()
{
    SyncMaster::StartSyncing();
    if (Olfin *chip = Chip()) {
        // The pair is configured before the source is selected, so the clock does not start out on
        // a previously configured pair.
        chip->ConfigureAESMulti(syncChannelPair);
        chip->SelectAESMultiSync();
    }
}

void SyncMasterAESMulti::StopSyncing()
{
    if (Olfin *chip = Chip())
        chip->DeSelectAESMultiSync();
    SyncMaster::StopSyncing();
}

bool SyncMasterAESMulti::SyncRefIsValid()
{
    int rate = 0, emphasis = 0;
    // Asks for the pair that supplies the clock, syncChannelPair, not statusChannelPair. As with
    // two-channel AES, the answer is always true and lock is left to GetPLLStatus.
    if (Olfin *chip = Chip())
        (void)chip->GetAESInStatus(&rate, &emphasis, syncChannelPair);
    return true;
}

int SyncMasterAESMulti::GetPLLStatus()
{
    Olfin *chip = Chip();
    return chip ? chip->GetAESInLockStatus(syncChannelPair) & 0xFFFF : 0;
}

void SyncMasterAESMulti::SyncChannelPair(int pair)
{
    Olfin *chip = Chip();
    // With 8 channels, pair 3 ends at channel 8 and is kept, while pair 4 would need channel 10
    // and becomes 0. With 32 channels the cap of 24 applies, so pair 11 is the last one kept.
    // Without a chip the count is 0 and pair 0 is stored for any pair from 0 up.
    const int channels = std::min(chip ? chip->aesChannels : 0, kMaxAESMultiChannels);
    // A pair's upper channel is 2 x pair + 2.
    syncChannelPair = 2 * pair + 2 > channels ? 0 : pair;
    if (chip)
        chip->ConfigureAESMulti(syncChannelPair);
}

void SyncMasterAESMulti::Emphasis(int value)
{
    emphasis = value;
    // Emphasis and rate go to the chip in one call, so a change of either sends both.
    SetSampleRate(0);
}

void SyncMasterAESMulti::SetSampleRate(unsigned long)
{
    if (Olfin *chip = Chip())
        chip->SetAESMultiSampleRate(Settings().IOSampleRate(), emphasis);
}

// ---- TDIF -------------------------------------------------------------------------------------------

namespace {

// The re-phasing kind of a TDIF clock source.
int TDIFRephaseKind(int clockSource) { return clockSource == 0 ? 10 : clockSource == 1 ? 14 : 4; }

}  // namespace

// The chip takes all six settings at once. The setters therefore store their values first and then
// call this, which sends the other settings again unchanged.
void SyncMasterTDIF::Configure()
{
    if (Olfin *chip = Chip())
        chip->ConfigureTDIF(samplePoint, samplePoint48, trackGroup, trackGroup48, rephaseFlag, rephaseFlag48);
}

void SyncMasterTDIF::StartSyncing()
{
    SyncMaster::StartSyncing();
    // The interface settings go in before the source is selected, and re-phasing is requested only
    // after the selection.
    Configure();
    Olfin *chip = Chip();
    if (chip)
        (void)chip->SelectTDIFSync(Settings().SampleRate(), clockSource);
    // Source 0 gives kind 10, source 1 gives 14 and any other gives 4. The value is fixed here, so
    // a source changed later does not affect the re-phasing that NotLocked repeats until the next
    // start.
    rephaseKind = TDIFRephaseKind(clockSource);
    if (chip)
        chip->RephaseSync(1, rephaseKind);
}

void SyncMasterTDIF::StopSyncing()
{
    if (Olfin *chip = Chip()) {
        // Ends any re-phasing still running from a start that never reached lock, before the input
        // it works on is deselected.
        chip->RephaseSync(0, -1);
        chip->DeSelectTDIFSync();
    }
    SyncMaster::StopSyncing();
}

// Repeats the request made by StartSyncing on each heartbeat while locking; JustLocked ends it.
void SyncMasterTDIF::NotLocked()
{
    if (Olfin *chip = Chip())
        chip->RephaseSync(1, rephaseKind);
}

void SyncMasterTDIF::JustLocked()
{
    if (Olfin *chip = Chip())
        chip->RephaseSync(0, -1);
}

void SyncMasterTDIF::SamplePoint(int point, int point48)
{
    samplePoint = point;
    samplePoint48 = point48;
    Configure();
}

void SyncMasterTDIF::TrackGroup(int group, int group48)
{
    trackGroup = group;
    trackGroup48 = group48;
    Configure();
}

void SyncMasterTDIF::RephaseFlag(int on, int on48)
{
    rephaseFlag = on;
    rephaseFlag48 = on48;
    Configure();
}

void SyncMasterTDIF::Emphasis(int value)
{
    emphasis = value;
    SetSampleRate(0);
}

// The rate passed in is ignored in favour of the synchroniser's I/O rate, which must already hold
// the new value when this is called.
void SyncMasterTDIF::SetSampleRate(unsigned long)
{
    if (Olfin *chip = Chip())
        chip->SetTDIFSampleRate(Settings().IOSampleRate(), emphasis);
}

// ---- ADAT -------------------------------------------------------------------------------------------

void SyncMasterADAT::StartSyncing()
{
    SyncMaster::StartSyncing();
    if (Olfin *chip = Chip()) {
        // The chip receives the stored copies before ADAT is selected, so parameters set while
        // another source was in use are in force from the start.
        chip->ConfigureADAT(adatParams, adatParams48);
        (void)chip->SelectADATSync(Settings().SampleRate());
    }
}

void SyncMasterADAT::StopSyncing()
{
    if (Olfin *chip = Chip())
        chip->DeSelectADATSync();
    SyncMaster::StopSyncing();
}

// Either set can be changed alone by passing null for the other. The chip is given both copies
// each time, even when both arguments are null.
void SyncMasterADAT::SetParameters(const AdatParameters *params, const AdatParameters *params48)
{
    if (params)
        adatParams = *params;
    if (params48)
        adatParams48 = *params48;
    if (Olfin *chip = Chip())
        chip->ConfigureADAT(adatParams, adatParams48);
}

// ---- MADI -------------------------------------------------------------------------------------------

void SyncMasterMADI::StartSyncing()
{
    SyncMaster::StartSyncing();
    Olfin *chip = Chip();
    if (!chip)
        return;
    // At 96000 with the legacy flag set the selection gets 2; without the flag, or at exactly
    // 48000, it gets 1. This is worked out only here, so a later flag change alters it at the next
    // start.
    chip->ConfigureMADI(userStatusChannel);
    // The legacy 96 kHz frame mode carries two samples a channel per frame.
    const bool doubleFrames = Settings().SampleRate() > kMADISingleRateLimit && legacy96kHzFlag;
    (void)chip->SelectMADISync(Settings().SampleRate(), doubleFrames ? 2 : 1);
}

void SyncMasterMADI::StopSyncing()
{
    if (Olfin *chip = Chip())
        chip->DeSelectMADISync();
    SyncMaster::StopSyncing();
}

void SyncMasterMADI::SetMADIOpticalIO(int on)
{
    // The card is reached through theSPC, which is tested separately from the chip since either
    // may be absent.
    if (theSPC)
        theSPC->SetMADIOpticalIO(on);
}

void SyncMasterMADI::SetMADIInterlaceChannels(int channels)
{
    interlaceChannels = channels;
    // The two flags encode the count: 0 gives false and false, 1 gives true and false, and 2 or
    // more gives true and true.
    if (theSPC)
        theSPC->SetMADIInterlace(channels != 0, channels > 1);
}

void SyncMasterMADI::SetMADILegacy96kHzFlag(int on)
{
    // Stored before the test so that StartSyncing and SetSampleRate use it even if there is no
    // card to tell now.
    legacy96kHzFlag = on;
    if (theSPC)
        theSPC->SetMADI96kHz(Settings().IOSampleRate() > kMADISingleRateLimit, legacy96kHzFlag);
}

void SyncMasterMADI::UserStatusChannel(int channel)
{
    userStatusChannel = channel;
    if (Olfin *chip = Chip())
        chip->ConfigureMADI(userStatusChannel);
}

void SyncMasterMADI::Emphasis(int value)
{
    emphasis = value;
    if (Olfin *chip = Chip())
        chip->SetMADISampleRate(Settings().IOSampleRate(), emphasis);
}

// Sets the card's frame mode first and then the chip's rate, both from the I/O rate. The flag is
// sent again because the card takes it in the same call as the mode.
void SyncMasterMADI::SetSampleRate(unsigned long)
{
    if (theSPC)
        theSPC->SetMADI96kHz(Settings().IOSampleRate() > kMADISingleRateLimit, legacy96kHzFlag);
    if (Olfin *chip = Chip())
        chip->SetMADISampleRate(Settings().IOSampleRate(), emphasis);
}

// ---- the set -------------------------------------------------------------------------------------------

SyncMasterSet::SyncMasterSet(const Synchronize &settings)
    : internal(settings), smpte(settings), mtc(settings), video(settings), wordClock(settings), aes(settings),
      adat(settings), link(settings), aesMulti(settings), tdif(settings), madi(settings)
{
    // These four are the kinds that override NudgeSync; the others keep the base version, which
    // returns 0. A new nudging kind needs both the override and a mark here.
    internal.canNudge = mtc.canNudge = video.canNudge = wordClock.canNudge = 1;
    // The settings are read during construction, so the synchroniser must have set up its digital
    // I/O settings, digital format and video rate before it builds this set.
    const Synchronize::DigitalIOSettings &io = settings.DigitalIO();
    aes.digitalFormat = settings.DigitalFormat();
    video.videoRate = settings.VideoRate();
    aesMulti.emphasis = io.emphasis;
    aesMulti.statusChannelPair = io.aesStatusPair;
    aesMulti.syncChannelPair = io.aesSyncPair;
    tdif.emphasis = io.emphasis;
    tdif.samplePoint = io.tdifSamplePoint;
    tdif.samplePoint48 = io.tdifSamplePoint48;
    tdif.trackGroup = io.tdifTrackGroup;
    tdif.trackGroup48 = io.tdifTrackGroup48;
    tdif.rephaseFlag = io.tdifRephase;
    tdif.rephaseFlag48 = io.tdifRephase48;
    tdif.clockSource = io.tdifClockSource;
    adat.adatParams = io.adat;
    adat.adatParams48 = io.adat48;
    madi.emphasis = io.emphasis;
    madi.legacy96kHzFlag = io.madiLegacy96k;
    madi.interlaceChannels = io.madiInterlace;
}

// The reference points into this set and is valid as long as the set lives. Both TDIF codes return
// the same object, so they share one group of interface settings.
SyncMaster &SyncMasterSet::ForSource(int code)
{
    switch (code) {
    case Synchronize::Smpte: return smpte;
    case Synchronize::Mtc: return mtc;
    case Synchronize::Video: return video;
    case Synchronize::WordClock: return wordClock;
    case Synchronize::Aes: return aes;
    case Synchronize::Adat: return adat;
    case Synchronize::Link: return link;
    case Synchronize::MultiAes: return aesMulti;
    case Synchronize::Tdif:
    case Synchronize::Tdif2: return tdif;
    case Synchronize::Madi: return madi;
    default: return internal;
    }
}
