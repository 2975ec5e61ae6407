// RI8: construction, the transport core, the trigger, the new-region queue,
// the meters and the error counters.
#include "engine/RI8.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/Audio.h"
#include "control/Controller.h"
#include "engine/EngineContext.h"
#include "engine/RealRI8B.h"
#include "engine/WaveRecords.h"
#include "file/FileSystem.h"
#include "filelib/CFTManager.h"
#include "filelib/RecoveryFiles.h"
#include "grafix/Grafix.h"
#include "grafix/WaveFormCache.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/SampleCounter.h"
#include "remote/Display.h"
#include "remote/TrackMeters.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"
#include "rtx/RTXSemaphore.h"
#include "rtx/RTXSystem.h"
#include "settings/EngineGlobals.h"
#include "settings/MorvaGlobals.h"
#include "settings/Options.h"
#include "sync/Synchronize.h"
#include "util/LittleEndian.h"

RI8 *theRI8 = nullptr;
Shared<int> analogIOMuteFlag{0};

namespace {

// Every failed runtime assertion counts as an engine error.
void CountAssertion()
{
    // The hook is a plain function with no object of its own, so it finds the engine through the
    // global pointer. While that is null, as it is when the first engine is still being
    // constructed, a failed assertion goes uncounted.
    if (theRI8)
        theRI8->IncErrorAssert();
}

// The play-debug switch: word 0 of the play debug mask is exactly 1.
bool PlayDebug() { return MORVA_playDebug.Mask(0) == 1; }

const char *DirectionText(int direction) { return direction == 1 ? "FOR" : "REV"; }

}  // namespace

// ---- construction ---------------------------------------------------------

RI8::RI8()
{
    triggerSemaphore = std::make_unique<RTXSemaphore>("RI8::Trigger");
    // The provisional limits, one sample below the card's edit point.
    SampleNumber wrap = theAudio ? theAudio->EditBoundary(SampleNumber(kProvisionalWrapSample), 0)
                                 : SampleNumber(kProvisionalWrapSample);
    lastWrapSample = (long long)wrap - 1;
    lastValidSample = (long long)wrap - 1;
    ResetLevels();
    // Each track gets its list here, before anything can be queued. The queue methods below rely
    // on it and use newRegions[t] without a null test.
    for (auto &list : newRegions)
        list = std::make_unique<::RegionList>(10);
    installedStorageTracks = PhysicalChannelMask::AllTracks();
    SetAllTracksMask();
    if (theFileSystem)
        opSysVolume = saveVolume = theFileSystem->Volume(FileSystem::OpSysVolume());
    if (theAudio) {
        minVCOFreq = int(theAudio->GetMinimumVCOFreq());
        maxVCOFreq = int(theAudio->GetMaximumVCOFreq());
        minScrubRate = int(theAudio->GetMinimumScrubFreq());
        maxScrubRate = int(theAudio->GetMaximumScrubFreq());
    }
    ResetErrors();
    InstallAssertionCounter(CountAssertion);
}

RI8::~RI8()
{
    for (auto &list : newRegions)
        if (list)
            list->DestroyAll();
    // Cleared only if it still points at this object, so destroying an engine that is not the
    // current one leaves the current one reachable.
    if (theRI8 == this)
        theRI8 = nullptr;
}

RI8 *RI8::Create()
{
    // The pointer is set only after the constructor has returned. Code that runs during
    // construction still sees the previous value and must not count on theRI8.
    theRI8 = new RealRI8B();
    return theRI8;
}

void RI8::Init()
{
    RecordStream::ResetNewFiles();
    RealRI8B::Init();
    Region::Init();
}

void RI8::Quit()
{
    // Teardown runs against the order of Init: Region came up after RealRI8B and goes down before
    // it.
    Region::Quit();
    RealRI8B::Quit();
}

// The clock counts in microseconds; DisablePLLLockInd depends on this when it adds seconds times
// 1000000.
long long RI8::Now() { return RTXSystem::Time(); }

// ---- transport core -------------------------------------------------------

void RI8::CurSample(SampleNumber sample)
{
    // Cue, SlipDelta and FakeCue all move the position through this method, so the engine's own
    // value and the controller's are updated together. Setting curSample directly would leave the
    // controller at the old place.
    curSample = (long long)sample;
    if (theController)
        theController->CurSample(sample);
}

SampleNumber RI8::FixedCueSamples() const
{
    // The lead time is turned into samples at the current rate, or at 48000 when there is no
    // context. Multiplying in 64 bits before dividing keeps the precision: 1500 microseconds at
    // 48000 give 72000000 / 1000000 = 72 samples, and a fraction is cut off.
    const EngineContext *view = EngineContext::Current();
    long long rate = view ? (long long)view->SampleRate() : 48000;
    return SampleNumber(rate * FixedCueMicroSecs() / 1000000);
}

void RI8::Initialize()
{
    Synchronize *aSynchronizer = NewSynch();
    RTX_ASSERT(aSynchronizer);
    if (theSynchronizer) {
        theSynchronizer->SetTimecodeSource(timecodeSource);
        theSynchronizer->SelectSyncMaster(synchronizer);
    }
    Printf("TDIF: %sPRESENT\n", Synchronize::EnableTDIFOut() ? "" : "NOT ");
    Printf("MADI: %sPRESENT\n", Synchronize::EnableMADIOut() ? "" : "NOT ");
}

void RI8::HandleSync()
{
    // Without a synchronizer the controller is still told, with lock 0, so it cannot go on showing
    // a lock from earlier.
    int lock = theSynchronizer ? theSynchronizer->HandleSync() : 0;
    if (theController)
        theController->AsyncLockFlag(lock);
}

err::Code RI8::Tick()
{
    HandleSync();
    // One read serves both tests, so they judge the same value. Zero means that no deadline is
    // armed. Once the time has passed, the synchronizer is called with mode 0 and the deadline is
    // cleared, so this happens once per arming and not on every tick.
    long long deadline = lockIndicationDeadline;
    if (deadline != 0 && Now() > deadline) {
        if (theSynchronizer)
            theSynchronizer->DisablePLLLockInd(0);
        lockIndicationDeadline = 0;
    }
    return err::NoError;
}

void RI8::DisablePLLLockInd(int mode, int seconds)
{
    // Zero seconds acts at once: the mode goes straight to the synchronizer and a pending deadline
    // is cancelled. Any other count only arms the deadline, and Tick makes the synchronizer call
    // later. At time 2000000, 5 seconds give a deadline of 7000000.
    if (seconds == 0) {
        if (theSynchronizer)
            theSynchronizer->DisablePLLLockInd(mode);
        lockIndicationDeadline = 0;
        return;
    }
    // 64-bit: a 32-bit product would overflow above 2147 seconds.
    long long deadline = Now() + (long long)seconds * 1000000LL;
    // Zero is reserved for "not armed", so a sum that lands exactly on 0 is moved to 1; otherwise
    // Tick would pass over it.
    lockIndicationDeadline = deadline == 0 ? 1 : deadline;
}

SampleNumber RI8::GetSyncJog(SampleNumber *position, int *direction) const
{
    SampleNumber jog(0);
    int dir = 0;
    if (theSynchronizer)
        theSynchronizer->GetSyncJog(&jog, &dir);
    // The jog is biased before the sync offset is added, and the result is returned as well as
    // stored. Without a synchronizer the jog and the direction stay 0, so the answer is the offset
    // applied to position zero. Either output pointer may be null.
    SampleNumber result = AddSyncOffset(jog.Bias());
    if (position)
        *position = result;
    if (direction)
        *direction = dir;
    return result;
}

int RI8::CanSaveState() { return theSynchronizer ? theSynchronizer->CanSaveState() : 1; }

void RI8::State(StateType newState) { state = newState; }

// Every state except Stopped counts as rolling. After Seek this is therefore true while IsGoing is
// false, so the two cannot replace each other.
int RI8::IsRolling() const { return state.Load() != Stopped; }

int RI8::IsGoing() const { return state.Load() == Going; }

void RI8::MuteTracksMask(PhysicalChannelMask tracks) { muteTracks = tracks; }

err::Code RI8::ResetConverters(int restore)
{
    if (theAudio)
        theAudio->MuteAnalogIO(1);
    // The flag follows the hardware call in both directions. With restore 0 the method returns
    // with the analog side muted and the flag still set, and both stay so until something restores
    // them.
    analogIOMuteFlag = 1;
    if (restore) {
        if (theAudio)
            theAudio->MuteAnalogIO(0);
        analogIOMuteFlag = 0;
    }
    return err::NoError;
}

err::Code RI8::SetRegionList(int track, ::RegionList *list)
{
    if (!ValidTrack(track))
        return err::NoError;
    // Only the pointer is kept, so the list has to live for as long as the track refers to it.
    // Null is accepted and leaves the track without a list. Everything after this line is a debug
    // listing.
    regionLists[track] = list;
    if (!MORVA_showListFlag || !list)
        return err::NoError;
    const EngineContext *view = EngineContext::Current();
    const SampleCounter *counter = view ? view->Counter() : nullptr;
    for (void *pos = list->GetHeadPosition(); pos;) {
        const Region *r = list->GetNext(pos);
        // Without its bias a start can lie before zero. The formatter is given the magnitude and
        // the sign is printed separately: -480 prints '-' and then the text for 480. Without a
        // counter the text stays empty.
        long long start = (long long)r->StartSample().Unbias();
        char text[64] = "";
        if (counter)
            counter->Format(text, start < 0 ? -start : start, 0, 8);
        Printf("%02x: %c%s F%08lx:S%09llx:O%09llx:E%09llx:L%09llx\n", track, start < 0 ? '-' : ' ', text,
               r->File().ID(), (long long)r->StartSample(), (long long)r->FileOffset(), (long long)r->EndSample(),
               (long long)r->Length());
    }
    return err::NoError;
}

::RegionList *RI8::RegionList(int track) const { return ValidTrack(track) ? regionLists[track] : nullptr; }

CDList<CRecInOutSample> *RI8::RecInOutSampleList(int track)
{
    return ValidTrack(track) ? &recInOutSamples[track] : nullptr;
}

std::vector<RI8::RecordPass> RI8::RecInOutSamples(int track) const
{
    std::vector<RecordPass> passes;
    if (!ValidTrack(track))
        return passes;
    // The passes are copied under the lock that adding and clearing also take. The caller can then
    // walk the vector at leisure while the list itself changes.
    std::lock_guard<std::mutex> hold(recInOutLock);
    const CDList<CRecInOutSample> &list = recInOutSamples[track];
    for (CRecInOutSample *p = list.peekHead(); p; p = list.next(p))
        passes.push_back({p->InSample(), p->OutSample()});
    return passes;
}

void RI8::AddRecInOutSample(int track, SampleNumber in, SampleNumber out)
{
    if (!ValidTrack(track))
        return;
    std::lock_guard<std::mutex> hold(recInOutLock);
    recInOutSamples[track].addToTail(new CRecInOutSample(in, out));
}

void RI8::ClearRecInOutSamples(int track)
{
    if (!ValidTrack(track))
        return;
    std::lock_guard<std::mutex> hold(recInOutLock);
    recInOutSamples[track].empty();
}

err::Code RI8::Cue(SampleNumber sample)
{
    Printf("Cue: %09llx\n", (long long)sample);
    CurSample(sample);
    return err::NoError;
}

err::Code RI8::Go(int direction, unsigned long counter)
{
    Printf("Go: %s %08x\n", DirectionText(direction), unsigned(counter));
    // The controller learns the direction before the state turns to Going, so whoever sees the new
    // state through this path finds the direction already set.
    if (theController)
        theController->Direction(direction);
    State(Going);
    return err::NoError;
}

err::Code RI8::Pause(SampleNumber sample, int now)
{
    Printf("Pause: %09llx\n", (long long)sample);
    // An immediate pause stops now, drops a pause planned earlier (-1 means none) and cancels the
    // automatic punch. Otherwise only the target sample is noted: the state does not change here,
    // and IsRolling stays as it was.
    if (sample.IsImmediate() || now) {
        State(Stopped);
        autoPauseSample = -1;
        PrintError(CancelAutoPunch(), "Pause: CancelAutoPunch");
    } else {
        autoPauseSample = (long long)sample;
    }
    return err::NoError;
}

err::Code RI8::Seek()
{
    Printf("Seek\n");
    State(Seeking);
    return err::NoError;
}

err::Code RI8::Sync(int n)
{
    Printf("Sync: %d\n", n);
    return err::NoError;
}

err::Code RI8::Chase(int on)
{
    Printf("Chase: %d\n", on);
    if (!theSynchronizer)
        return err::NoError;
    // The state follows the synchronizer's answer, not the request. If it refuses to start or stop
    // chasing, the transport state stays as it was.
    if (on) {
        if (theSynchronizer->StartChasing())
            State(Going);
    } else if (theSynchronizer->StopChasing()) {
        State(Stopped);
    }
    return err::NoError;
}

err::Code RI8::RechaseMode(int mode)
{
    if (theSynchronizer)
        theSynchronizer->RechaseMode(mode);
    return err::NoError;
}

err::Code RI8::PlaySpeed(unsigned long hz)
{
    playSpeed = hz;
    if (theSynchronizer)
        theSynchronizer->SetPlaySpeed(hz);
    if (PlayDebug())
        Printf("PlaySpeed: %08x\n", unsigned(hz));
    return err::NoError;
}

err::Code RI8::SeekSpeed(long speed, unsigned long changeCount)
{
    if (PlayDebug())
        Printf("RI8 SeekSpeed: %08x %08x\n", unsigned(speed), unsigned(changeCount));
    // The speed is only stored here. SetVCO later turns it into a clock frequency, so a new speed
    // reaches the clock with the next SetVCO call.
    seekSpeed = speed;
    return err::NoError;
}

err::Code RI8::FastWind(unsigned long speed, int direction)
{
    Printf("FastWind: %s %08x\n", DirectionText(direction), unsigned(speed));
    return err::NoError;
}

err::Code RI8::SlipDelta(int delta, int goDirection, unsigned short *)
{
    Printf("SlipDelta: %08x goDir:%d\n", unsigned(delta), goDirection);
    SampleNumber s = CurSample();
    s += delta;
    CurSample(s);
    return err::NoError;
}

err::Code RI8::FakeCue(SampleNumber sample, int)
{
    CurSample(sample);
    return err::NoError;
}

err::Code RI8::ReverseAudio(int, ::RegionList *source, ::RegionList *destination)
{
    if (source && destination && source != destination)
        *destination = *source;
    return err::NoError;
}

err::Code RI8::MuteAudio(int mute)
{
    Printf("MuteAudio = %d\n", mute);
    muteAudio = mute;
    return err::NoError;
}

err::Code RI8::SetAudioFormat(int format)
{
    Printf("SetAudioFormat = %08x (B:S=%d:1)\n", unsigned(format), format == 2 ? 3 : 2);
    audioFormat = format;
    return err::NoError;
}

err::Code RI8::Mount()
{
    Printf("Mount\n");
    mounted = 1;
    return err::NoError;
}

err::Code RI8::Unmount(int eject)
{
    Printf("Unmount%s\n", eject ? ": [EJECT]" : "");
    mounted = 0;
    return err::NoError;
}

err::Code RI8::SetVCO(unsigned long)
{
    long speed = seekSpeed;
    // The magnitude is formed in unsigned arithmetic because negating the most negative long would
    // overflow. For -5, 0 minus the wrapped value gives 5.
    unsigned long magnitude = speed < 0 ? 0ul - (unsigned long)speed : (unsigned long)speed;
    unsigned long maxRate = (unsigned long)(long)maxScrubRate.Load();
    unsigned long minRate = (unsigned long)(long)minScrubRate.Load();
    // The upper limit is applied first and the lower one second, so the lower one wins if they
    // ever cross. With limits of 1000 and 100000, a speed of -250000 gives 100000 and a speed of 0
    // gives 1000. The sign is lost here; only the rate reaches the clock.
    unsigned long frequency = magnitude > maxRate ? maxRate : magnitude;
    if (frequency <= minRate)
        frequency = minRate;
    if (theSynchronizer)
        theSynchronizer->SetClockFreq(frequency, state.Load() == Seeking ? 3 : 1);
    return err::NoError;
}

void RI8::WaveRecordIn(int track)
{
    if (!ValidTrack(track))
        return;
    // The bit is changed in a local copy and the whole mask is stored back in one assignment, here
    // and in WaveRecordOut.
    PhysicalChannelMask m = waveRecordTracks;
    m.SetTrack(track);
    waveRecordTracks = m;
}

void RI8::WaveRecordOut(int track)
{
    if (!ValidTrack(track))
        return;
    PhysicalChannelMask m = waveRecordTracks;
    m.ClearTrack(track);
    waveRecordTracks = m;
}

void RI8::AddNewWaveRegion(Region *region, int track, int flag)
{
    if (!region || !ValidTrack(track) || !waveFormCache || !waveFormCache->Active())
        return;
    // The queue gets its own copy, so the caller keeps its region and may change or delete it
    // afterwards.
    if (Region *copy = new Region(*region))
        waveRegions.addToTail(new WaveRegion(copy, track, flag));
}

// ---- trigger --------------------------------------------------------------

int RI8::ClaimTrigger(int id)
{
    // The semaphore joins the test and the store into one step; without it two callers could both
    // find owner 0 and both believe they hold the trigger. Owner 0 means free, so an id must not
    // be 0: such a claim would return 1 and leave the trigger open to others.
    RTXSemaphoreBlock block(triggerSemaphore.get());
    int owner = triggerOwner;
    if (owner == 0) {
        triggerOwner = id;
        return 1;
    }
    // Claims are not counted. A second claim by the owner succeeds, but a single release then
    // frees the trigger for everyone.
    if (owner == id) {
        Printf("ClaimTrigger: Called when you already own it! ID=%04xH\n", unsigned(id));
        return 1;
    }
    Printf("ClaimTrigger: ID=%04xH denied by Owner=%04xH\n", unsigned(id), unsigned(owner));
    return 0;
}

void RI8::ReleaseTrigger(int id)
{
    RTXSemaphoreBlock block(triggerSemaphore.get());
    int owner = triggerOwner;
    // Only the current owner can free the trigger. With owner 12H, a release by 34H is logged and
    // changes nothing, so a late release cannot take the trigger from its next holder.
    if (owner == id) {
        triggerOwner = 0;
        return;
    }
    Printf("ReleaseTrigger: ID=%04xH denied by Owner=%04xH\n", unsigned(id), unsigned(owner));
}

// ---- new-region queue -----------------------------------------------------

void RI8::AddNewWaveCluster(int logicalCluster)
{
    // Going through unsigned int first prevents sign extension where long has 64 bits: a number
    // with the top bit set, such as FFFFFFFFH, stays that value instead of gaining 32 leading one
    // bits.
    waveClusters.addToTail(new WaveClusterID((unsigned long)(unsigned int)logicalCluster));
}

void RI8::AddNewRegion(Region *region, int track, unsigned int fade)
{
    if (!region || !ValidTrack(track)) {
        Printf("RI8::AddNewRegion(): track %d refused\n", track);
        return;
    }
    Region *copy = new Region(*region);
    if (!copy) {
        Printf("RI8::AddNewRegion(): NULL REGION!\n");
        return;
    }
    // The track and the fade travel inside the queued copy, and GetNewRegion reads them back from
    // there. Both are narrowed to 16 bits, so a fade above 65535 would lose its upper part.
    copy->TempTrack((unsigned short)track);
    copy->TempFade((unsigned short)fade);
    newRegions[track]->AddTail(copy, DelRegion);
}

namespace {
// Frees a region copy the recovery task took over.
void ReleasePartialRegion(void *region) { delete static_cast<Region *>(region); }

void Put64(unsigned char *b, long long v) { le::Put64(b, uint64_t(v)); }

// The stored record of a region copy in the recovery region lists: the
// region's binary block (timeline start, file id, file offset, length,
// punch start and end, little-endian), zero-filled to 64 bytes.
void PartialRegionRecord(const void *object, unsigned char *record)
{
    const auto *region = static_cast<const Region *>(object);
    std::memset(record, 0, CFTManager::kRegionRecordSize);
    // Timeline positions are written without their bias, while the file offset and the length go
    // in as they are. A reader of the record has to add the bias back to the start and both punch
    // points, and to nothing else.
    Put64(record + recovery::kRegionStart, region->StartSample().Unbias());
    le::Put32(record + recovery::kRegionFileID, uint32_t(region->File().ID()));
    Put64(record + recovery::kRegionFileOffset, region->FileOffset());
    Put64(record + recovery::kRegionLength, region->Length());
    Put64(record + recovery::kRegionPunchStart, region->PunchStart().Unbias());
    Put64(record + recovery::kRegionPunchEnd, region->PunchEnd().Unbias());
}
}  // namespace

void RI8::AddNewPartialRegion(Region *region, int track, int volume)
{
    if (!MORVA_useCFTFlag || !region)
        return;
    Region *copy = new Region(*region);
    if (!copy)
        return;
    RTXQueue *queue = theRecoveryManager ? theRecoveryManager->MessageQueue() : nullptr;
    // The recovery task owns the copy once posted and frees it through
    // this function: its library does not know the region class.
    CFTManager::RegionRelease(&ReleasePartialRegion);
    // Both callbacks are set before the message is posted, because the recovery task may handle it
    // at once. Setting them again on later calls stores the same two functions.
    CFTManager::RegionRecord(&PartialRegionRecord);
    RTXMessage message;
    message.half[1] = CFTManager::CFT_AddPartialRegion;
    message.word[0] = uintptr_t(copy);
    message.word[1] = uintptr_t(track);
    message.word[2] = uintptr_t(volume);
    // The post does not wait; a refused copy stays ours and is freed.
    if (!queue || queue->SendMessage(message, -1) != 0) {
        Printf("RI8::AddNewPartialRegion(): recovery queue refused track %d\n", track);
        // Freeing is right only on this path. After a successful post the recovery task may
        // already have deleted the copy, so nothing below the post may touch it in that case.
        delete copy;
    }
}

int RI8::GetNewRegion(Region **region, int *track, unsigned int *fade)
{
    if (track)
        *track = 0;
    // Each call hands out one region, from the lowest track that has any, and the caller repeats
    // until the answer is 0. With two regions queued on track 3 and one on track 7, the calls
    // yield 3, 3, 7. A region passed out belongs to the caller.
    for (int t = 0; t < kTracks; ++t) {
        if (newRegions[t]->IsEmpty())
            continue;
        Region *newRegion = newRegions[t]->RemoveHead();
        int queuedTrack = t;
        // The track was stamped into the copy when it was queued; a mismatch with the list it came
        // from means that it was filed under the wrong track.
        RTX_ASSERT(queuedTrack == (int)newRegion->TempTrack());
        if (region)
            *region = newRegion;
        else
            delete newRegion;
        if (track)
            *track = t;
        if (fade)
            *fade = newRegion ? newRegion->TempFade() : 0;
        return 1;
    }
    if (region)
        *region = nullptr;
    if (fade)
        *fade = 0;
    return 0;
}

bool RI8::IsNewRegions() const
{
    for (const auto &list : newRegions)
        if (!list->IsEmpty())
            return true;
    return false;
}

void RI8::ResetNewRegions()
{
    // Drops what is queued but keeps the list objects, so new regions can be added right
    // afterwards.
    for (int t = 0; t < kTracks; ++t) {
        if (newRegions[t]->IsEmpty())
            continue;
        Printf("RI8::ResetNewRegions(): Aborting punch on track %d\n", t);
        newRegions[t]->DestroyAll();
    }
}

// ---- meters ---------------------------------------------------------------

void RI8::SendLevels()
{
    TrackMeters *meters = theDisplay ? theDisplay->Meters() : nullptr;
    if (!meters || !meters->BallisticsFlag())
        return;
    const EngineContext *view = EngineContext::Current();
    SendLevels(view ? view->PhysicalTracksPerLogicalTrack(0) : 1);
}

void RI8::SendLevels(int n)
{
    TrackMeters *meters = theDisplay ? theDisplay->Meters() : nullptr;
    // Leaving before the loop matters: PeakLevel clears what it reads, so with the ballistics off
    // the stored peaks stay in place for another reader.
    if (!meters || !meters->BallisticsFlag())
        return;
    // Only groups of 2 or 4 physical tracks are folded together; any other count is treated as one
    // to one, which also keeps the divisions below away from zero.
    if (n != 2 && n != 4)
        n = 1;
    // The meters are driven by the peak alone; the power reading is taken
    // (and so cleared) as before. They take every logical track's peak at
    // once: one hold of their lock per poll, not one per track.
    short peaks[kTracks] = {};
    for (int t = 0; t < kTracks; ++t) {
        short peak = PeakLevel(t);
        (void)PowerLevel(t);
        // The first physical track of each group supplies the meter. With n = 2, track 6 fills
        // peaks[3], while track 7 is read, and so cleared, without being shown.
        if (t % n == 0)
            peaks[t / n] = peak;
    }
    meters->Levels(peaks, kTracks / n);
    // Without a page view the screen's peak display takes nothing: one
    // look instead of a call per track.
    if (theGrafix && theGrafix->IsActive())
        for (int t = 0; t < kTracks / n; ++t)
            theGrafix->UpdatePeakLevel(t, peaks[t]);
    if (theRovazUriz)
        theRovazUriz->UpdateTrackMeters();
}

void RI8::ResetLevels()
{
    for (int t = 0; t < kTracks; ++t) {
        powerLevel[t] = 0;
        peakLevel[t] = 0;
    }
}

// Reading and clearing are one exchange, so a peak stored at that moment is either returned now or
// kept for the next call. Each value is handed out once: a second reader between two updates gets
// 0.
short RI8::PeakLevel(int track) { return ValidTrack(track) ? peakLevel[track].Exchange(0) : 0; }

short RI8::PowerLevel(int track) { return ValidTrack(track) ? powerLevel[track].Exchange(0) : 0; }

void RI8::ResetLevel(int track)
{
    if (!ValidTrack(track))
        return;
    powerLevel[track] = 0;
    peakLevel[track] = 0;
}

// ---- error counters -------------------------------------------------------

void RI8::ResetErrors()
{
    for (auto &e : errors)
        e = 0;
    for (int i = 0; i < kVolumeIDs; ++i) {
        diskReadErrors[i] = 0;
        diskWriteErrors[i] = 0;
        hostPlayErrors[i] = 0;
        hostRecordErrors[i] = 0;
    }
}

namespace {
// Counts one error in a per-index table; an index outside it is ignored.
void CountAt(Shared<int> *table, int index)
{
    // The index is checked here for all the per-index tables, so callers can pass a volume or
    // group number unchecked.
    if (index >= 0 && index < RI8::kVolumeIDs)
        table[index].Add(1);
}
int ReadAt(const Shared<int> *table, int index)
{
    return index >= 0 && index < RI8::kVolumeIDs ? table[index].Load() : 0;
}
}  // namespace

void RI8::IncErrorDiskRead(int volume)
{
    // The sums are raised before the index is looked at, so a read error with volume -1 still
    // counts in the total and in its kind, just under no volume. Unlike the other kinds, a disk
    // read error does not raise the critical count.
    errors[kErrTotal].Add(1);
    errors[kErrDiskRead].Add(1);
    CountAt(diskReadErrors, volume);
}

void RI8::IncErrorDiskWrite(int volume)
{
    errors[kErrTotal].Add(1);
    errors[kErrCritical].Add(1);
    errors[kErrDiskWrite].Add(1);
    CountAt(diskWriteErrors, volume);
}

void RI8::IncErrorHostPlay(int group)
{
    errors[kErrTotal].Add(1);
    errors[kErrCritical].Add(1);
    errors[kErrHostPlay].Add(1);
    CountAt(hostPlayErrors, group);
}

void RI8::IncErrorHostRecord(int group)
{
    errors[kErrTotal].Add(1);
    errors[kErrCritical].Add(1);
    errors[kErrHostRecord].Add(1);
    CountAt(hostRecordErrors, group);
}

void RI8::IncErrorHostSlow()
{
    errors[kErrTotal].Add(1);
    errors[kErrCritical].Add(1);
    errors[kErrHostSlow].Add(1);
}

void RI8::IncErrorAssert()
{
    // A failed assertion leads here through CountAssertion. An assertion inside this method would
    // call it again, so it must do nothing but count.
    errors[kErrTotal].Add(1);
    errors[kErrCritical].Add(1);
    errors[kErrAssert].Add(1);
}

int RI8::ErrorDiskRead(int volume) const { return ReadAt(diskReadErrors, volume); }
int RI8::ErrorDiskWrite(int volume) const { return ReadAt(diskWriteErrors, volume); }
int RI8::ErrorHostPlay(int group) const { return ReadAt(hostPlayErrors, group); }
int RI8::ErrorHostRecord(int group) const { return ReadAt(hostRecordErrors, group); }

// ---- tracks and disk groups -----------------------------------------------

void RI8::SetAllTracksMask()
{
    // The union is built in a local mask and stored once, so readers do not see it half filled.
    // IsValidTrack looks only at the stored result, so this has to run again after a group's
    // installed flag or mask changes. With no group installed the mask is empty and no track is
    // valid.
    PhysicalChannelMask all;
    for (int g = 0; g < kGroups; ++g)
        if (groups[g].installed)
            all |= groups[g].mask.Load();
    installedStorageTracks = all;
    Printf("SetAllTracksMask = %06lx %06lx\n", all.Mask(0), all.Mask(1));
}

// The range is tested first, so the mask is never asked about a track outside it. This check uses
// the audio mask and IsValidTrack the storage mask; a track may pass one and fail the other.
bool RI8::IsValidAudioTrack(int track) const { return ValidTrack(track) && installedAudioTracks.Load().Track(track); }

bool RI8::IsValidTrack(int track) const { return ValidTrack(track) && installedStorageTracks.Load().Track(track); }

// For a group out of range this and the next three return 0, which looks the same as a stored 0; a
// caller that needs the difference must check the group itself.
int RI8::InstalledFlag(int group) const { return ValidGroup(group) ? groups[group].installed.Load() : 0; }
int RI8::CurrentVolume(int group) const { return ValidGroup(group) ? groups[group].currentVolume.Load() : 0; }
long RI8::DiskFree(int group) const { return ValidGroup(group) ? groups[group].diskFree.Load() : 0; }
long RI8::DiskTotal(int group) const { return ValidGroup(group) ? groups[group].diskTotal.Load() : 0; }

PhysicalChannelMask RI8::GroupMask(int group) const
{
    // An unknown group yields an empty mask, which adds nothing when it is merged with others.
    return ValidGroup(group) ? groups[group].mask.Load() : PhysicalChannelMask();
}
