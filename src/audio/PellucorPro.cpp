#include "audio/PellucorPro.h"

#include <algorithm>

#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {

constexpr uint32_t kWordMask = 0xFFFFFF;
// Completions the driver posts itself: a stop asked while the card stood,
// a stop at the stop sample the card was given.
constexpr int kPauseDone = 64, kLimitDone = 67;
// How far a card asked to stop now rolls on: the converters' latency and
// two periods of the ring.
constexpr long long kRunOnSamples = 128 + 2 * PellucorPro::kAudioBufferSize;

uint32_t Word0(const PhysicalChannelMask &m) { return uint32_t(m.Mask(0)) & kWordMask; }

}  // namespace

err::Code PellucorPro::ReadPellucorPro(int reg, int *value)
{
    uint32_t block[1] = {uint32_t(reg)};
    err::Code rc = Control(0, ProReadRegister, block, 1);
    if (rc == 0 && value)
        *value = int(block[0]);
    Printf("***ReadPellucorPro: addr = %x, value = %x\n", unsigned(reg), unsigned(block[0]));
    return rc;
}

err::Code PellucorPro::WritePellucorPro(int reg, int value)
{
    uint32_t block[2] = {uint32_t(reg), uint32_t(value)};
    Printf("***WritePellucorPro: addr = %x, value = %x\n", unsigned(reg), unsigned(value));
    return Control(0, ProWriteRegister, block, 2);
}

// The caller's two words pass as 32-bit words, as the card takes them.
err::Code PellucorPro::ConfigPellucorPro(unsigned long *block)
{
    if (!block)
        return err::CantExecuteCommand;
    uint32_t words[2] = {uint32_t(block[0]), uint32_t(block[1])};
    err::Code rc = Control(0, ProConfigure, words, 2);
    block[0] = words[0];
    block[1] = words[1];
    return rc;
}

err::Code PellucorPro::WaitForAudioInterrupt(uint32_t *record)
{
    if (!record)
        return err::CantExecuteCommand;
    return Control(0, ProWaitInterrupt, record, kRecordWords);
}

// {buffer, count in bytes, card offset in samples, bytes a host sample}.
err::Code PellucorPro::SendAudio(const unsigned char *data, int count, int arg)
{
    uintptr_t block[4] = {uintptr_t(data), uintptr_t(count < 0 ? 0 : count), uintptr_t(arg),
                          uintptr_t(sampleBytes.load())};
    return Control(0, ProSendAudio, block, 4);
}

err::Code PellucorPro::ReceiveAudio(unsigned char *data, int count, int arg)
{
    uintptr_t block[4] = {uintptr_t(data), uintptr_t(count < 0 ? 0 : count), uintptr_t(arg),
                          uintptr_t(sampleBytes.load())};
    return Control(0, ProReceiveAudio, block, 4);
}

err::Code PellucorPro::SampleSize(int bits)
{
    sampleBytes = std::clamp((bits + 7) / 8, 1, 4);
    return err::NoError;
}

err::Code PellucorPro::ReadQuietly(int reg, int *value)
{
    uint32_t block[1] = {uint32_t(reg)};
    err::Code rc = Control(0, ProReadRegister, block, 1);
    if (rc == 0 && value)
        *value = int(block[0]);
    return rc;
}

err::Code PellucorPro::WriteQuietly(int reg, int value)
{
    uint32_t block[2] = {uint32_t(reg), uint32_t(value)};
    return Control(0, ProWriteRegister, block, 2);
}

// Register 3 latches the counter and the position, 4 and 5 give the
// position's words.
err::Code PellucorPro::ReadPosition(int *counter, SampleNumber *position)
{
    int lo = 0, hi = 0;
    err::Code rc = ReadQuietly(kSyncTimeRegister, counter);
    if (rc == 0)
        rc = ReadQuietly(kSyncLowRegister, &lo);
    if (rc == 0)
        rc = ReadQuietly(kSyncHighRegister, &hi);
    if (rc == 0)
        *position = SampleNumberHiLo(uint32_t(hi), uint32_t(lo));
    return rc;
}

// The low word first: the card takes the sample with the high word.
err::Code PellucorPro::WriteSample(int lowReg, int highReg, SampleNumber sample)
{
    const bool none = sample.IsImmediate();
    err::Code rc = WritePellucorPro(lowReg, int(none ? kImmediateWord : SampleNumberLo(sample)));
    if (rc == 0)
        rc = WritePellucorPro(highReg, int(none ? kImmediateWord : (uint64_t(sample.Sample()) >> 24) & kWordMask));
    return rc;
}

err::Code PellucorPro::SetSampleCount(SampleNumber cue, SampleNumber, SampleNumber)
{
    return cue.IsImmediate() ? err::NoError : WriteSample(kCueLowRegister, kCueHighRegister, cue);
}

err::Code PellucorPro::Direction(unsigned char forward)
{
    lastDirection = forward ? 1 : 0;
    return WritePellucorPro(kDirectionRegister, forward ? 0 : 1);
}

err::Code PellucorPro::Arm(SampleNumber sample, PhysicalChannelMask record, PhysicalChannelMask, PhysicalChannelMask)
{
    if (!sample.IsImmediate()) {
        Printf("PellucorPro: timed arm at %lld not taken: the card punches only at once\n", (long long)sample.Sample());
        return err::NoError;
    }
    return WritePellucorPro(kRecordRegister, int(Word0(record)));
}

err::Code PellucorPro::Go(unsigned long) { return WritePellucorPro(kTransportRegister, kRun); }

err::Code PellucorPro::Pause(SampleNumber sample)
{
    if (!sample.IsImmediate()) {
        stopSample = sample.Sample();
        return WriteSample(kStopLowRegister, kStopHighRegister, sample);
    }
    int state = 0;
    err::Code rc = ReadQuietly(kStateRegister, &state);
    if (rc != 0)
        return rc;
    // Nothing rolls: the stop is complete.
    if (!(state & kRollingBit)) {
        rc = WritePellucorPro(kTransportRegister, kStop);
        if (rc == 0)
            PostComplete(kPauseDone);
        return rc;
    }
    // The converters hand a sample on the latency after it, and the ring
    // holds two short periods: a card that stopped at once would never
    // record the last samples of a take punched out just before. It stops
    // by itself that latency and two periods further on (a limit nearer
    // than that stays), and the streams' flush of the stopped period
    // completes the stop.
    SampleNumber position;
    if ((rc = ReadPosition(nullptr, &position)) != 0)
        return rc;
    const bool forward = lastDirection.load() == 1;
    const long long now = position.Sample();
    const long long run = kRunOnSamples;
    const long long at = forward ? now + run : now - run, limit = stopSample.load();
    if (limit != -1 && (forward ? limit <= at : limit >= at))
        return err::NoError;
    return WriteSample(kStopLowRegister, kStopHighRegister, SampleNumber(at));
}

void PellucorPro::PostComplete(int code)
{
    if (err::Code rc = SendCommandComplete(code); rc != err::NoError)
        Printf("PellucorPro: Completion %d not posted (%d)\n", code, int(rc));
}

err::Code PellucorPro::ReadCounter(unsigned long *counter)
{
    int value = 0;
    err::Code rc = ReadPellucorPro(kTransportRegister, &value);
    if (rc == 0 && counter)
        *counter = (unsigned long)(uint32_t(value));
    return rc;
}

// Registers 3, 4 and 5 in order, each only after the one before succeeded;
// the sample is stored only when all three did.
err::Code PellucorPro::GetSyncTime(unsigned long *word, SampleNumber *sample)
{
    int time = 0, lo = 0, hi = 0;
    err::Code rc = ReadPellucorPro(kSyncTimeRegister, &time);
    if (rc == 0 && word)
        *word = (unsigned long)(uint32_t(time));
    if (rc == 0)
        rc = ReadPellucorPro(kSyncLowRegister, &lo);
    if (rc == 0)
        rc = ReadPellucorPro(kSyncHighRegister, &hi);
    if (rc == 0 && sample)
        *sample = SampleNumberHiLo(uint32_t(hi), uint32_t(lo));
    return rc;
}

err::Code PellucorPro::GetStatus(unsigned short *state, SampleNumber *sample, unsigned short *load, long *levels,
                                 unsigned long *word4, unsigned long *word5, PhysicalChannelMask *recording, int)
{
    // The state first: a card read as stopped has its final position.
    int stateWord = 0, counter = 0;
    SampleNumber at;
    err::Code rc = ReadQuietly(kStateRegister, &stateWord);
    if (rc == 0)
        rc = ReadPosition(&counter, &at);
    if (rc != 0)
        return rc;
    const bool rolling = (stateWord & kRollingBit) != 0;
    keptSample = at.Sample();
    keptCounter = (unsigned long)(uint32_t(counter));
    lastStatusSample = at;
    if (state)
        *state = rolling ? kStateGoing : kStateReady;
    if (sample)
        *sample = at;
    if (load)
        *load = 0;
    if (word4)
        *word4 = keptCounter.load();
    if (word5)
        *word5 = 0;
    if (recording)
        *recording = recordTracks;
    if (levels)
        std::fill(levels, levels + kTracks, 0L);
    StatusEdges(rolling, at);
    return err::NoError;
}

// A falling edge ends the run: when the card stood still on the stop
// sample it was given (or beyond it in the play direction), the engine's
// limit is reached (67).
void PellucorPro::StatusEdges(bool rolling, SampleNumber at)
{
    const bool before = wasRolling.exchange(rolling);
    if (!before || rolling)
        return;
    const long long limit = stopSample.exchange(-1);
    if (limit == -1)
        return;
    const bool reached = lastDirection.load() == 1 ? at.Sample() >= limit : at.Sample() <= limit;
    if (reached)
        PostComplete(kLimitDone);
}

err::Code PellucorPro::GetStatus(SampleNumber *sample, unsigned long *word4, long long *sysTime, int)
{
    if (sample)
        *sample = SampleNumber(keptSample.load());
    if (word4)
        *word4 = keptCounter.load();
    if (sysTime)
        *sysTime = Tovel_getStatusSysTime;
    return err::NoError;
}

err::Code PellucorPro::SetPlaybackTracks(int count, int liveRecord, PhysicalChannelMask tracks)
{
    Printf("Tovel: Configure Playback %d tracks [%06x]%s", count, unsigned(tracks.Mask(0) & 0xFFFFFF),
           liveRecord ? " LIVE" : "");
    return err::NoError;
}

err::Code PellucorPro::ReadOlfin(int, int *value, int, int)
{
    if (value)
        *value = 0;
    return err::NoError;
}
