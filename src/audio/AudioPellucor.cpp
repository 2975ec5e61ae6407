/*
 * Forwards the audio engine's calls to up to three hardware objects: the card driver for
 * transport, routing and transfers, the interface chip for converters and clocks, and the sync
 * processor for its own and the MADI registers. Each pointer is tested before use, and without the
 * object a call gives a neutral answer, such as success, zero or its own argument, or falls back
 * to the base class. Some calls also keep state here for the transfer code: routing tables,
 * direction, sample width, transfer position, offline tracks and the expected cue number. The cue,
 * scrub and slip calls change the transfer state under transferLock before the card is told to
 * move.
 */
#include "audio/AudioPellucor.h"

#include <algorithm>

#include "audio/Olfin.h"
#include "audio/SyncProcInterface.h"
#include "audio/Tovel.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr int kChipRegistersShown = 23;
// Card debug spaces: the read code of target 2, 3, 4; the write code is one
// more.
constexpr unsigned long kDebugReadCode[3] = {0, 2, 4};

}  // namespace

AudioPellucor::AudioPellucor()
{
    for (int i = 0; i < kRoutingA; ++i)
        routingA[i] = i;
    // Table B starts with entries 0 to 23 routed to themselves and any from 24 up unrouted: entry
    // 23 holds 23, entry 24 holds -1.
    for (int i = 0; i < kRoutingB; ++i)
        routingB[i] = i < 24 ? i : -1;
}

// Answers from the tables kept here, without asking the card. An unknown table or an entry out of
// range gives 0, which looks the same as a real route to 0, so callers must check their indexes
// themselves.
int AudioPellucor::Routing(int table, int entry) const
{
    if (table == 0 && entry >= 0 && entry < kRoutingA)
        return routingA[entry];
    if (table == 1 && entry >= 0 && entry < kRoutingB)
        return routingB[entry];
    return 0;
}

// ---- passed to the card driver --------------------------------------------------

void AudioPellucor::InstallCallbackFunctions(AudioDoneCallback done, AudioMorePlaylistsCallback morePlaylists,
                                             AudioMoreClustersCallback moreClusters,
                                             AudioRecordedClusterCallback recordedCluster, AudioPunchCallback punch,
                                             AudioErrorCallback error)
{
    // The callbacks are handed straight on and not kept here, so a card driver created after this
    // call does not receive them from it.
    if (theTovel)
        theTovel->InstallCallbackFunctions(done, morePlaylists, moreClusters, recordedCluster, punch, error);
}

int AudioPellucor::IsPellucorPlus() const { return theTovel ? theTovel->ModelCode() > Tovel::Classic : 0; }
// The same test on the model code decides in the long form of GetStatus whether the going state is
// held.
int AudioPellucor::IsPellucorAO() const { return theTovel ? theTovel->ModelCode() > 2 : 0; }
int AudioPellucor::NumTracks() const { return 24; }
int AudioPellucor::IsTrackValid(int track) const { return track < NumTracks(); }
int AudioPellucor::DelayChainSamples() const { return theTovel ? theTovel->DelayChainSamples() : 0; }
PhysicalChannelMask AudioPellucor::PlayTracks() const
{
    return theTovel ? theTovel->PlayTracks() : PhysicalChannelMask();
}
PhysicalChannelMask AudioPellucor::RecordTracks() const
{
    return theTovel ? theTovel->RecordTracks() : PhysicalChannelMask();
}

// Without a card driver the position comes back unchanged, so a caller sees no boundary
// restriction. The cue, pause and go boundaries below follow the same rule.
SampleNumber AudioPellucor::EditBoundary(SampleNumber position, int mode) const
{
    return theTovel ? theTovel->EditBoundary(position, mode) : position;
}

SampleNumber AudioPellucor::CueBoundary(SampleNumber samples, int kind) const
{
    return theTovel ? theTovel->CueBoundary(samples, kind) : samples;
}

SampleNumber AudioPellucor::PauseBoundary(SampleNumber sample) const
{
    return theTovel ? theTovel->PauseBoundary(sample) : sample;
}

unsigned long AudioPellucor::GoBoundary(unsigned long counter, int mode) const
{
    return theTovel ? theTovel->GoBoundary(counter, mode) : counter;
}

// Sample and counter are adjusted in place as a pair; if either pointer is null, neither is
// changed.
void AudioPellucor::AdjustCueAndGoBoundary(SampleNumber *sample, unsigned long *counter, int mode) const
{
    if (theTovel && sample && counter)
        theTovel->AdjustCueAndGoBoundary(sample, counter, mode);
}

unsigned long AudioPellucor::InterleaveFactor(unsigned long rate) const
{
    return theTovel ? theTovel->InterleaveFactor(rate) : 1;
}

int AudioPellucor::MaxJogFactor() const { return theTovel ? theTovel->MaxJogFactor() : 1; }
int AudioPellucor::CounterFrequencyAdjustment() const
{
    return theTovel ? theTovel->CounterFrequencyAdjustment() : 1000;
}
int AudioPellucor::PreFadeNonSeamlessPunch() const { return theTovel ? theTovel->PreFadeNonSeamlessPunch() : 0; }

// Without a card driver this reports success but writes none of the outputs, so the caller must
// set them beforehand. ReadCounter and GetSyncTime behave the same way.
err::Code AudioPellucor::GetStatus(SampleNumber *position, unsigned long *counter, long long *sysTime, int request)
{
    return theTovel ? theTovel->GetStatus(position, counter, sysTime, request) : err::NoError;
}

err::Code AudioPellucor::ReadCommandBuffer() { return theTovel ? theTovel->ReadCommandBuffer() : err::NoError; }

// The base class fills the structure first, and its failure ends the call. The card's figures then
// replace three of the counts. A card that cannot be read is not an error: the base figures stay,
// and fromCard is not set here, so the caller can tell the sources apart.
err::Code AudioPellucor::ReadHostPathCounts(HostPathCounts *counts)
{
    if (err::Code rc = Audio::ReadHostPathCounts(counts))
        return rc;
    Tovel::PathCounts card;
    if (theTovel && theTovel->ReadPathCounts(&card) == err::NoError) {
        counts->periods = card.periods;
        counts->lateBuffers = card.lateBuffers;
        counts->lostRecords = card.lostRecords;
        counts->fromCard = true;
    }
    return err::NoError;
}

err::Code AudioPellucor::WaitForAudioInterrupt(uint32_t *record)
{
    // The fallback is the base class's version and not a plain NoError, which a waiting caller
    // would take for an interrupt that had arrived.
    return theTovel ? theTovel->WaitForAudioInterrupt(record) : Audio::WaitForAudioInterrupt(record);
}

SampleNumber AudioPellucor::GetThresholdSample(int track)
{
    return theTovel ? theTovel->GetThresholdSample(track) : SampleNumber(0);
}

err::Code AudioPellucor::SetThresholdLevel(unsigned long level)
{
    if (theTovel)
        theTovel->SetThresholdLevel(level);
    return err::NoError;
}

void AudioPellucor::SetSyncMarkTriggerMode(int mode)
{
    if (theTovel)
        theTovel->SetSyncMarkTriggerMode(mode);
}

err::Code AudioPellucor::SetPlaybackTracks(int count, int liveRecord, PhysicalChannelMask tracks)
{
    // Recorded before the driver is asked, so the mode is kept even if the driver refuses the
    // tracks.
    liveRecordMode = liveRecord;
    return theTovel ? theTovel->SetPlaybackTracks(count, liveRecord, tracks) : err::NoError;
}

err::Code AudioPellucor::Direction(unsigned char d)
{
    // ScrubbingUpdate reads this to choose which way to move the transfer position: 1 is forward,
    // any other value is backward. It is stored whatever the driver answers.
    direction = d;
    return theTovel ? theTovel->Direction(d) : err::NoError;
}

err::Code AudioPellucor::XfadeTime(unsigned long playFadeIn, unsigned long playFadeOut, unsigned long punchInFadeIn,
                                   unsigned long punchInFadeOut, unsigned long punchOutFadeIn,
                                   unsigned long punchOutFadeOut)
{
    return theTovel ? theTovel->XfadeTime(playFadeIn, playFadeOut, punchInFadeIn, punchInFadeOut, punchOutFadeIn,
                                          punchOutFadeOut)
                    : err::NoError;
}

err::Code AudioPellucor::CancelAutoPunch() { return theTovel ? theTovel->CancelAutoPunch() : err::NoError; }
err::Code AudioPellucor::ResetAndHold() { return theTovel ? theTovel->ResetAndHold() : err::NoError; }
err::Code AudioPellucor::SampleSize(int bits)
{
    // Bits are rounded up to whole bytes and held between 1 and 4: 16 gives 2, 20 gives 27 / 8 =
    // 3, 0 is raised to 1 and 40 is lowered from 5 to 4. The driver still receives the bit count
    // as passed in.
    sampleBytes = std::clamp((bits + 7) / 8, 1, 4);
    return theTovel ? theTovel->SampleSize(bits) : err::NoError;
}
err::Code AudioPellucor::EnableCompensation(int on)
{
    return theTovel ? theTovel->EnableCompensation(on) : err::NoError;
}
err::Code AudioPellucor::EnableCompression(int on) { return theTovel ? theTovel->EnableCompression(on) : err::NoError; }

// A null pointer leaves that table as it was. Otherwise the whole table is copied, so inputs must
// hold kRoutingA entries and outputs kRoutingB entries. Routing answers from these copies, even if
// the driver then rejects the new routing.
err::Code AudioPellucor::IORouting(int *inputs, int *outputs)
{
    if (inputs)
        for (int i = 0; i < kRoutingA; ++i)
            routingA[i] = inputs[i];
    if (outputs)
        for (int i = 0; i < kRoutingB; ++i)
            routingB[i] = outputs[i];
    return theTovel ? theTovel->IORouting(inputs, outputs) : err::NoError;
}

err::Code AudioPellucor::Cue(unsigned char track, unsigned char dir, unsigned long counter)
{
    return theTovel ? theTovel->Cue(track, dir, counter) : err::NoError;
}

err::Code AudioPellucor::Arm(SampleNumber sample, PhysicalChannelMask armed, PhysicalChannelMask punchIn,
                             PhysicalChannelMask punchOut)
{
    return theTovel ? theTovel->Arm(sample, armed, punchIn, punchOut) : err::NoError;
}

// The release store means that a thread which sees the flag through an acquire load also sees
// everything written before it, such as the priming done by SetSampleCount.
err::Code AudioPellucor::Go(unsigned long counter)
{
    // Before the card starts: the first period may follow at once.
    cardsRolling.store(true, std::memory_order_release);
    return theTovel ? theTovel->Go(counter) : err::NoError;
}
err::Code AudioPellucor::Pause(SampleNumber sample) { return theTovel ? theTovel->Pause(sample) : err::NoError; }
err::Code AudioPellucor::Jog(unsigned long factor, unsigned long counter)
{
    return theTovel ? theTovel->Jog(factor, counter, 0) : err::NoError;
}

err::Code AudioPellucor::Slip(PhysicalChannelMask tracks, int delta, unsigned short *result)
{
    return theTovel ? theTovel->Slip(tracks, delta, result) : err::NoError;
}

err::Code AudioPellucor::SeamlessCycle(SampleNumber start, SampleNumber end)
{
    return theTovel ? theTovel->SeamlessCycle(start, end) : err::NoError;
}

err::Code AudioPellucor::ReadCounter(unsigned long *counter)
{
    return theTovel ? theTovel->ReadCounter(counter) : err::NoError;
}

err::Code AudioPellucor::GetSyncTime(unsigned long *counter, SampleNumber *sample)
{
    return theTovel ? theTovel->GetSyncTime(counter, sample) : err::NoError;
}

err::Code AudioPellucor::StartSMPTEOut(SampleNumber sample)
{
    return theTovel ? theTovel->StartSMPTEOut(sample) : err::NoError;
}

// Without a card driver the data is dropped and success is returned. ReceiveAudio likewise reports
// success with its buffer untouched.
err::Code AudioPellucor::SendAudio(const unsigned char *data, int samples, int cardOffset)
{
    return theTovel ? theTovel->SendAudio(data, samples, cardOffset) : err::NoError;
}

err::Code AudioPellucor::ReceiveAudio(unsigned char *data, int samples, int cardOffset)
{
    return theTovel ? theTovel->ReceiveAudio(data, samples, cardOffset) : err::NoError;
}

err::Code AudioPellucor::MixAudio(int track, int samples, int cardOffset, PhysicalChannelMask mask)
{
    return theTovel ? theTovel->MixAudio(track, samples, cardOffset, mask) : err::NoError;
}

// ---- own logic, then the card driver ------------------------------------------------

// The cards are primed so that buffer 0, the first the card plays after
// the cue, starts at the cue sample (AudioTransfer.cpp). The card's cue
// runs under the same lock hold: a period the audio thread took before it
// is told apart by the cue number the card answers with (see the header).
err::Code AudioPellucor::SetSampleCount(SampleNumber cue, SampleNumber punchIn, SampleNumber punchOut)
{
    CheckedLock g(transferLock);
    // The result is held back and not returned at once, so that the card still gets its cue when
    // priming fails.
    err::Code primed = Prime(cue);
    err::Code rc = theTovel ? theTovel->SetSampleCount(cue, punchIn, punchOut) : err::NoError;
    // Read after the card has taken the cue and before the lock is released, so the number belongs
    // to this cue. With no driver it is -1.
    expectedCue = theTovel ? theTovel->CueNumber() : -1;
    // The card's refusal of the cue comes first; a failed priming move
    // after it, so neither is lost.
    return rc != 0 ? rc : primed;
}

// Moves the transfer state to match a scrub step, then tells the card. The braces end the lock
// hold before the driver is called, unlike in SetSampleCount, where the card's cue has to run
// under the lock.
err::Code AudioPellucor::ScrubbingUpdate(PhysicalChannelMask tracks)
{
    {
        CheckedLock g(transferLock);
        long long move = 3LL * BufferSamples();
        // The step is three buffers. With 1024 samples in a buffer and a position of 10000,
        // direction 1 gives 13072 and any other direction gives 6928.
        transferPosition += direction.load() == 1 ? move : -move;
        // The partial count becomes what was left of the buffer: 300 of 1024 turns into 724, and a
        // second update turns it back into 300.
        partialRecord = BufferSamples() - partialRecord.load();
    }
    return theTovel ? theTovel->ScrubbingUpdate(tracks) : err::NoError;
}

// The end position and the tracks are stored in one lock hold, so code that takes the lock sees
// both from the same call. They are in place before the card starts to slip.
err::Code AudioPellucor::SlipAndCue(PhysicalChannelMask tracks, SampleNumber until)
{
    {
        CheckedLock g(transferLock);
        offlineUntil = until.Sample();
        offlineTracks = tracks;
    }
    Printf("***Audio::SLIPandCUE: OfflineTracks = %06lx  until %09llx", tracks.Mask(0),
           (unsigned long long)until.Sample());
    return theTovel ? theTovel->SlipAndCue(tracks, until) : err::NoError;
}

PhysicalChannelMask AudioPellucor::OfflineTracks() const
{
    // The mask is copied into the return value while the lock is still held, so a SlipAndCue on
    // another thread cannot change it halfway through the copy.
    CheckedLock g(transferLock);
    return offlineTracks;
}

// The position moved onto the transfer's buffer grid, counted from the
// transfer position (the division rounds toward zero).
SampleNumber AudioPellucor::SlipBoundary(SampleNumber orig, int) const
{
    // With a buffer of 1024 and a transfer position of 5000, an orig of 7500 gives 2500 / 1024 = 2
    // buffers and so 7048. An orig of 3000 gives -2000 / 1024 = -1 and so 3976. The result
    // therefore lies on the transfer position's side of orig: earlier for a later orig, later for
    // an earlier one. The second argument has no effect.
    long long size = BufferSamples();
    // Guards the division below: with no buffer size there is no grid, and orig is returned as it
    // came.
    if (size <= 0)
        return orig;
    // Loaded once, so that the sum and the log line use the same position even if another thread
    // moves it meanwhile.
    long long tp = transferPosition.load();
    SampleNumber aligned(tp + ((orig.Sample() - tp) / size) * size);
    Printf("***SlipBoundary(): orig = %09llx  currentSample = %09llx  aligned = %09llx",
           (unsigned long long)orig.Sample(), (unsigned long long)tp, (unsigned long long)aligned.Sample());
    return aligned;
}

// The card driver's status; on the audio-only and Pro cards the going state
// is held (see the header) and request 3 reads the MADI meters.
err::Code AudioPellucor::GetStatus(unsigned short *state, SampleNumber *position, unsigned short *speed, long *levels,
                                   unsigned long *diskTach, unsigned long *dspTach, PhysicalChannelMask *masks,
                                   int request)
{
    // With no card driver the base class answers the whole request, and the MADI meters further
    // down are not read.
    if (!theTovel)
        return Audio::GetStatus(state, position, speed, levels, diskTach, dspTach, masks, request);
    unsigned short cardState = 0;
    // The meter request is meant for this method, not for the driver, which is asked for request 0
    // instead; the levels are overwritten further down.
    err::Code rc = theTovel->GetStatus(&cardState, position, speed, levels, diskTach, dspTach, masks,
                                       request == kMADIMeterRequest ? 0 : request);
    unsigned short reported = cardState;
    // Only a successful answer takes part in the hold. After a failed call the card state is
    // passed on as it is, and lastReportedState keeps its old value for the next call.
    if (rc == 0 && theTovel->ModelCode() > 2) {
        if (cardState == kStateGoing) {
            // A fresh start, where the last report was not going, clears the latch. While going
            // has already been reported the latch is left alone, so a value set during the run is
            // still there when the card stops.
            if (lastReportedState.load() != kStateGoing)
                statusLatch.store(0);
        } else if (statusLatch.load() == 0) {
            // The card has left the going state but the latch is still 0, so callers keep seeing
            // going. Once the latch is nonzero, the card's own state is reported, and the next
            // start clears the latch again.
            reported = kStateGoing;
        }
        lastReportedState.store(reported);
    }
    if (state)
        *state = reported;
    // For this request levels must have room for 48 entries: the A meters fill 0 to 23 and the B
    // meters 24 to 47, so i = 5 fills levels[5] and levels[29]. This depends neither on the
    // driver's result nor on the card model.
    if (request == kMADIMeterRequest && levels) {
        for (int i = 0; i < 24; ++i) {
            // A meter word the MADI card does not answer reads as silence
            // (0): the meters are shown, not acted on.
            int a = 0, b = 0;
            (void)ReadHardwareRegister(TargetMADI, kMADIMetersA + i, &a, 0);  // unanswered: 0
            (void)ReadHardwareRegister(TargetMADI, kMADIMetersB + i, &b, 0);  // unanswered: 0
            levels[i] = a;
            levels[24 + i] = b;
        }
    }
    return rc;
}

// ---- the interface chip ---------------------------------------------------------------

int AudioPellucor::InstalledAESChannels() { return theOlfin ? theOlfin->aesChannels : 0; }
// Here and in the neighbouring queries, 0 is also the answer when there is no interface chip
// object, so it cannot be told from a chip that reports 0.
int AudioPellucor::InstalledTDIFChannels() { return theOlfin ? theOlfin->tdifChannels : 0; }
int AudioPellucor::InstalledADATChannels() { return theOlfin ? theOlfin->adatChannels : 0; }
int AudioPellucor::InstalledMADIChannels() { return theOlfin ? theOlfin->madiChannels : 0; }
int AudioPellucor::InstalledAnalogBits() { return theOlfin ? theOlfin->analogBits : 0; }
unsigned long AudioPellucor::InstalledMaxSampleRateAES()
{
    return theOlfin ? theOlfin->InstalledMaxSampleRateAES() : 0;
}
unsigned long AudioPellucor::InstalledMaxSampleRateTDIF()
{
    return theOlfin ? theOlfin->InstalledMaxSampleRateTDIF() : 0;
}
unsigned long AudioPellucor::InstalledMaxSampleRateADAT()
{
    return theOlfin ? theOlfin->InstalledMaxSampleRateADAT() : 0;
}
unsigned long AudioPellucor::InstalledMaxSampleRateMADI()
{
    return theOlfin ? theOlfin->InstalledMaxSampleRateMADI() : 0;
}
unsigned long AudioPellucor::InstalledMaxSampleRateAnalogIn()
{
    return theOlfin ? theOlfin->InstalledMaxSampleRateAnalogIn() : 0;
}
unsigned long AudioPellucor::InstalledMaxSampleRateAnalogOut()
{
    return theOlfin ? theOlfin->InstalledMaxSampleRateAnalogOut() : 0;
}
int AudioPellucor::Is48kHzCapable() { return theOlfin ? theOlfin->Is48kHzCapable() : 0; }
int AudioPellucor::Is96kHzCapable() { return theOlfin ? theOlfin->Is96kHzCapable() : 0; }
int AudioPellucor::Is192kHzCapable() { return theOlfin ? theOlfin->Is192kHzCapable() : 0; }
unsigned long AudioPellucor::GetMinimumVCOFreq() { return theOlfin ? theOlfin->GetMinimumVCOFreq() : 0; }
unsigned long AudioPellucor::GetMaximum24TrackVCOFreq() { return theOlfin ? theOlfin->GetMaximum24TrackVCOFreq() : 0; }
unsigned long AudioPellucor::GetMaximumVCOFreq() { return theOlfin ? theOlfin->GetMaximumVCOFreq() : 0; }
unsigned long AudioPellucor::GetMinimumScrubFreq() { return theOlfin ? theOlfin->minimumScrubFreq : 0; }
unsigned long AudioPellucor::GetMaximumScrubFreq() { return theOlfin ? theOlfin->maximumScrubFreq : 0; }

// The sense is reversed on the way down: a nonzero mute disables the hybrids, and 0 enables them
// again.
void AudioPellucor::MuteAnalogIO(int mute)
{
    if (theOlfin) {
        if (mute)
            theOlfin->DisableHybrids();
        else
            theOlfin->EnableHybrids();
    }
}

void AudioPellucor::SetAnalogInputLevel(int level)
{
    if (theOlfin)
        theOlfin->SetAnalogInputLevel(level);
}

void AudioPellucor::SetAnalogOutputLevel(int level)
{
    if (theOlfin)
        theOlfin->SetAnalogOutputLevel(level);
}

void AudioPellucor::EightBusMode(int on)
{
    if (theOlfin)
        theOlfin->EightBusMode(on);
}

// Reports success in both cases. Without the chip object out is not written, so the caller should
// give it a starting value.
err::Code AudioPellucor::SetSampleRate(int rate, int multiplier, unsigned int *out)
{
    if (!theOlfin)
        return err::NoError;
    theOlfin->SampleRateMultiplier(multiplier);
    theOlfin->SetSampleRateRange(rate, out);
    return err::NoError;
}

int AudioPellucor::IOClockLocked()
{
    constexpr int kPLLUnlocked = 0x40;
    // With hardware absent there is no clock to wait for, so the answer is locked.
    if (!theTovel || !theOlfin)
        return 1;
    // Starts with the unlocked bit set, so a read that succeeds without storing a value still
    // counts as unlocked.
    int status = kPLLUnlocked;
    // A failed read also counts as unlocked: lock is reported only when the chip's answer shows
    // it.
    if (theTovel->ReadOlfin(0, &status, 0, 0) != err::NoError)
        return 0;
    // Only bit 0x40 matters: a status of 0x41 gives 0, and 0x01 gives 1.
    return (status & kPLLUnlocked) ? 0 : 1;
}

err::Code AudioPellucor::SelectVCOFreq(unsigned long frequency, int mode)
{
    return theOlfin ? theOlfin->SelectVCOFreq(frequency, mode) : err::NoError;
}

void AudioPellucor::DebugHardwareRegisters()
{
    if (theOlfin)
        theOlfin->DebugOlfinRegisters(0, kChipRegistersShown);
}

// ---- hardware targets ---------------------------------------------------------------------

err::Code AudioPellucor::ReadHardwareRegister(int target, int reg, int *value, int flag)
{
    // Success does not prove that a value was read: with the object missing, or for a target
    // without registers here, NoError comes back and value is untouched. Callers should preset it,
    // as GetStatus does with its meter words.
    switch (target) {
    // Chip registers are read through the card driver but written through the chip object, so the
    // two directions depend on different pointers.
    case TargetChip: return theTovel ? theTovel->ReadOlfin(reg, value, flag, 0) : err::NoError;
    case TargetDebugA:
    case TargetDebugB:
    case TargetDebugC: {
        if (!theTovel)
            return err::NoError;
        // The caller's value goes in as the starting word. The step through unsigned stops sign
        // extension where unsigned long is 64 bits wide: -1 becomes 0xFFFFFFFF, not a word of all
        // ones.
        unsigned long word = value ? (unsigned long)(unsigned)*value : 0;
        // The index relies on the three debug targets having consecutive values: TargetDebugB
        // gives index 1 and read code 2.
        err::Code rc = theTovel->Debug(kDebugReadCode[target - TargetDebugA], (unsigned long)reg, &word);
        // Stored whatever Debug returned, so the caller must check the result before using the
        // value.
        if (value)
            *value = int(word);
        return rc;
    }
    case TargetSyncProcessor: return theSPC && value ? theSPC->ReadSPC(reg, value) : err::NoError;
    case TargetMADI: return theSPC && value ? theSPC->ReadMADI(reg, value) : err::NoError;
    case TargetPro: return theTovel ? theTovel->ReadPellucorPro(reg, value) : err::NoError;
    case TargetCard:
    default: return err::NoError;
    }
}

err::Code AudioPellucor::WriteHardwareRegister(int target, int reg, int value, int flag)
{
    switch (target) {
    case TargetChip: return theOlfin ? theOlfin->WriteOlfin(reg, value, flag) : err::NoError;
    case TargetDebugA:
    case TargetDebugB:
    case TargetDebugC: {
        if (!theTovel)
            return err::NoError;
        unsigned long word = (unsigned long)(unsigned)value;
        // The write code is the read code plus one, so TargetDebugC uses 4 + 1 = 5. Whatever Debug
        // leaves in the word is dropped.
        return theTovel->Debug(kDebugReadCode[target - TargetDebugA] + 1, (unsigned long)reg, &word);
    }
    case TargetSyncProcessor: return theSPC ? theSPC->WriteSPC(reg, value) : err::NoError;
    case TargetMADI: return theSPC ? theSPC->WriteMADI(reg, value) : err::NoError;
    case TargetPro: return theTovel ? theTovel->WritePellucorPro(reg, value) : err::NoError;
    case TargetCard:
    default: return err::NoError;
    }
}

int AudioPellucor::ReadHardwareVersion(int target)
{
    switch (target) {
    // Only the low byte is returned, as for the MADI card below: 0x1A3 would read as 0xA3.
    case TargetChip: return theOlfin ? theOlfin->HardwareVersion() & 0xFF : 0;
    case TargetCard: {
        unsigned char version = 0;
        if (theTovel)
            (void)theTovel->GetFchipVersion(&version);  // a card that does not answer reads as version 0
        return version;
    }
    case TargetMADI: {
        unsigned long version = 0;
        // A card that does not answer reads as version 0.
        if (theSPC && theSPC->GetMADIVersion(&version) != err::NoError)
            version = 0;
        return int(version & 0xFF);
    }
    // Targets without a version query also give 0, so 0 means no version known, not a particular
    // revision.
    default: return 0;
    }
}

// Only the MADI card can be programmed here. For another target, a null file or no sync processor
// nothing is done and NoError is returned, so success alone does not show that programming took
// place.
err::Code AudioPellucor::ProgramHardware(int target, const char *file)
{
    return target == TargetMADI && theSPC && file ? theSPC->ProgramMADICard(file) : err::NoError;
}

int AudioPellucor::ProgramHardwareStatus(int target)
{
    return target == TargetMADI && theSPC ? theSPC->ProgramMADIStatus() : 0;
}
