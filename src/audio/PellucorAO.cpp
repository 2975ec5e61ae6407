// The audio-only card's start-up, register items (command 36), status,
// queue messages and host audio requests. The transport slots are in
// PellucorAOTransport.cpp.
#include "audio/PellucorAO.h"

#include <cstring>
#include <memory>

#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXQueue.h"

namespace {

constexpr uint32_t kWordMask = 0xFFFFFF;
constexpr const char *kFirmwareName = "pellucor-ao.bin";
// The host audio buffers of the audio-only card.
constexpr int kAudioBufferSize = 0x2000;
constexpr int kAudioBufferCount = 4;
// {6, 36, 17, 49, 0x8000, 13}: the card's audio buffer geometry.
constexpr uint32_t kCardBufferWords = 0x8000, kCardBufferShift = 13;
// The third arm mask at construction: tracks 0 to 23.
constexpr uint32_t kFirstCardTracks = 0xFFFFFF;
// Routing blocks: {length, 36, group, start + 256 x count, entries}.
constexpr int kRoutingBlockEntries = 12;
constexpr int kInputs = 24, kOutputs = 26;
constexpr int kUnrouted = -1, kUnroutedWord = 24;

// Completion codes the driver posts itself.
constexpr unsigned char kDelayedArmDone = 66;

uint32_t Word0(const PhysicalChannelMask &m) { return uint32_t(m.Mask(0)) & kWordMask; }

}  // namespace

PellucorAO::PellucorAO()
{
    modelCode = AudioOnly;
    tovelAudioBufferSize = kAudioBufferSize;
    tovelAudioBufferCount = kAudioBufferCount;
    slots[ImmediateSlot].flags = 0x10;
    for (CrossfadeSlot &s : slots)
        s.third = PhysicalChannelMask(kFirstCardTracks, 0);
}

// ---- start-up ----------------------------------------------------------------------

// Boots one card's processor for the firmware: the bootstrap in mode 1 and
// the PLL program, without a configuration image.
err::Code PellucorAO::Boot(int card)
{
    Printf("Tovel: Initializing 56301 [%d]...\n", card);
    uint32_t boot[1] = {1};
    err::Code rc = Control(card, BootStart, boot, 4);
    if (rc == 0) {
        Printf("Tovel: Configuring PLL...\n");
        uint32_t program[6];
        std::memcpy(program, kPLLProgram, sizeof program);
        rc = Control(card, BootDownload, program, 6);
        if (rc != 0)
            Printf("Tovel: Error configuring PLL\n");
    }
    if (rc != 0) {
        Printf("Tovel: Error initializing 56301 (rc=%d)\n", rc);
        return kBadImage;
    }
    return err::NoError;
}

err::Code PellucorAO::Initialize(int adaFlag)
{
    if (tovelCount == 0)
        return err::Failed;
    err::Code status = err::NoError;
    uint32_t runningWord[1] = {0};
    if (Control(0, FirmwareLoaded, runningWord, 4) == 0 && runningWord[0] != 0) {
        // A firmware already runs (a simulated unit started with it): the
        // boot and the chip image are skipped; the buffer geometry is set.
        Printf("Tovel: SIM running, firmware already loaded\n");
    } else {
        for (int card = 0; status == 0 && card < tovelCount; ++card)
            status = Boot(card);
        if (status == 0)
            status = StartFirmware(kFirmwareName, adaFlag);
    }
    if (status == 0)
        status = SetAudioBufferSize();
    if (status != 0) {
        tovelCount = 0;
        cardCount = 0;
    }
    return status;
}

err::Code PellucorAO::Shutdown() { return Tovel::Shutdown(); }

// ---- commands and register items ------------------------------------------------------

err::Code PellucorAO::Command(std::vector<uint32_t> block, uint32_t *reply, int card)
{
    uint32_t word = 0;
    err::Code rc = SendCommand(block.data(), &word, card, kDefaultCommandSeconds);
    if (rc == 0 && reply)
        *reply = word;
    return rc;
}

err::Code PellucorAO::ReadWriteRegister(unsigned long group, unsigned long item, unsigned long *reply, int n,
                                        unsigned long d0, unsigned long d1, unsigned long d2, unsigned long d3)
{
    if (n < 0 || n > 4)
        return err::CantExecuteCommand;
    const unsigned long data[4] = {d0, d1, d2, d3};
    std::vector<uint32_t> block = {uint32_t(n + 4), CmdRegister, uint32_t(group), uint32_t(item)};
    for (int i = 0; i < n; ++i)
        block.push_back(uint32_t(data[i]));
    uint32_t word = 0;
    err::Code rc = Command(block, &word);
    if (rc == 0 && reply)
        *reply = word;
    return rc;
}

err::Code PellucorAO::SetAudioBufferSize()
{
    return ReadWriteRegister(GroupSet, ItemAudioBufferSize, nullptr, 2, kCardBufferWords, kCardBufferShift);
}

err::Code PellucorAO::JogSoloMask(PhysicalChannelMask mask)
{
    {
        CheckedLock g(slotLock);
        jogSoloMask = mask;
    }
    return ReadWriteRegister(GroupSet, ItemJogSoloMask, nullptr, 1, Word0(mask));
}

err::Code PellucorAO::SetPlaybackTracks(int count, int liveRecord, PhysicalChannelMask tracks)
{
    {
        CheckedLock g(slotLock);
        playFlags = liveRecord ? 0 : kPlay;
    }
    Printf("Tovel: Configure Playback %d tracks [%06x]%s", count, unsigned(Word0(tracks)), liveRecord ? " LIVE" : "");
    return ReadWriteRegister(GroupSet, ItemPlaybackTracks, nullptr, 2, uint32_t(count) & kWordMask, Word0(tracks));
}

// Only the cue sample goes to the card; the punch samples are kept by the
// slots. A sample of now is sent as the pair 0xFFFFFF, 0xFFFFFF. The card
// answers with the cue's number, which its interrupt records carry.
err::Code PellucorAO::SetSampleCount(SampleNumber cue, SampleNumber, SampleNumber)
{
    unsigned long lo = cue.IsImmediate() ? kImmediateWord : SampleNumberLo(cue);
    unsigned long hi = cue.IsImmediate() ? kImmediateWord : SampleNumberHi(cue);
    unsigned long number = 0;
    err::Code rc = ReadWriteRegister(GroupSet, ItemSampleCount, &number, 2, lo, hi);
    if (rc == 0)
        cueNumber.store(long(number & kWordMask));
    return rc;
}

err::Code PellucorAO::Slip(PhysicalChannelMask tracks, int amount, unsigned short *)
{
    Printf("***AUDIO SLIP: MASK %06lx  COUNT %d", (unsigned long)Word0(tracks), amount);
    return ReadWriteRegister(GroupSet, ItemSlip, nullptr, 2, uint32_t(amount) & kWordMask, 0);
}

err::Code PellucorAO::SeamlessCycle(SampleNumber from, SampleNumber to)
{
    Printf("***SEAMLESS CYCLE: FROM %09llx TO %09llx", (unsigned long long)from.Sample(),
           (unsigned long long)to.Sample());
    SampleNumber length(to.Sample() - from.Sample());
    return ReadWriteRegister(GroupSet, ItemSeamlessCycle, nullptr, 4, SampleNumberLo(to), SampleNumberHi(to),
                             SampleNumberLo(length), SampleNumberHi(length));
}

err::Code PellucorAO::StartSMPTEOut(SampleNumber sample)
{
    unsigned long lo = sample.IsImmediate() ? kImmediateWord : SampleNumberLo(sample);
    unsigned long hi = sample.IsImmediate() ? kImmediateWord : SampleNumberHi(sample);
    return ReadWriteRegister(GroupSet, ItemSMPTEOut, nullptr, 2, lo, hi);
}

err::Code PellucorAO::ReadCounter(unsigned long *counter)
{
    return ReadWriteRegister(GroupGet, ItemCounter, counter, 0);
}

// Three reads, each only after the one before succeeded; the sample is
// stored only when all three did.
err::Code PellucorAO::GetSyncTime(unsigned long *word, SampleNumber *sample)
{
    unsigned long time = 0, lo = 0, hi = 0;
    err::Code rc = ReadWriteRegister(GroupGet, ItemSyncTime, &time, 0);
    if (rc == 0 && word)
        *word = time;
    if (rc == 0)
        rc = ReadWriteRegister(GroupGet, ItemSyncLow, &lo, 0);
    if (rc == 0)
        rc = ReadWriteRegister(GroupGet, ItemSyncHigh, &hi, 0);
    if (rc == 0 && sample)
        *sample = SampleNumberHiLo(hi, lo);
    return rc;
}

// Chip registers go to the card named (every card for -1), so a read or a
// write for one board never reaches the other's chip.
err::Code PellucorAO::ReadOlfin(int reg, int *value, int card, int useCachedStatus)
{
    if (useCachedStatus && (reg == 0 || reg == 1)) {
        if (value)
            *value = int(reg == 0 ? Tovel_olfinStatusA : Tovel_olfinStatusB);
        return err::NoError;
    }
    uint32_t reply = 0;
    err::Code rc = Command({4, CmdRegister, GroupReadChip, uint32_t(reg & 0x7F) << 16}, &reply, card);
    if (rc == 0 && value)
        *value = int(reply >> 16);
    return rc;
}

err::Code PellucorAO::WriteOlfin(int reg, int value, int card)
{
    uint32_t word = (uint32_t((reg & 0x7F) | 0x80) << 16) | (uint32_t(value & 0xFF) << 8);
    return Command({4, CmdRegister, GroupWriteChip, word}, nullptr, card);
}

// Four blocks, each sent when the one before succeeded: inputs 0 to 11 and
// 12 to 23, outputs 0 to 11, then outputs 12 to 25; an output of -1 (not
// routed) is sent as 24.
err::Code PellucorAO::IORouting(int *inputs, int *outputs)
{
    if (!inputs || !outputs)
        return err::CantExecuteCommand;
    auto block = [](uint32_t group, int start, int count, const int *entries, bool output) {
        std::vector<uint32_t> b = {uint32_t(count + 4), CmdRegister, group, uint32_t(start + 256 * count)};
        for (int i = 0; i < count; ++i) {
            int e = entries[start + i];
            b.push_back(output && e == kUnrouted ? uint32_t(kUnroutedWord) : uint32_t(e));
        }
        return b;
    };
    const int n = kRoutingBlockEntries;
    err::Code rc = Command(block(GroupInputs, 0, n, inputs, false));
    if (rc == 0)
        rc = Command(block(GroupInputs, n, kInputs - n, inputs, false));
    if (rc == 0)
        rc = Command(block(GroupOutputs, 0, n, outputs, true));
    if (rc == 0)
        rc = Command(block(GroupOutputs, n, kOutputs - n, outputs, true));
    return rc;
}

err::Code PellucorAO::Debug(unsigned long code, unsigned long reg, unsigned long *result)
{
    uint32_t reply = 0;
    err::Code rc = Command({5, CmdRegister, uint32_t(code), uint32_t(reg), result ? uint32_t(*result) : 0u}, &reply);
    if (rc == 0 && result)
        *result = reply;
    return rc;
}

err::Code PellucorAO::Test(unsigned long word1, unsigned long word2, unsigned long *result)
{
    uint32_t reply = 0;
    err::Code rc = Command({5, CmdRegister, GroupTest, uint32_t(word1), uint32_t(word2)}, &reply);
    if (rc == 0 && result)
        *result = reply;
    return rc;
}

err::Code PellucorAO::ResetAndHold() { return Command({2, CmdResetAndHold}); }

err::Code PellucorAO::SampleSize(int bits)
{
    sampleSize = bits;
    return err::NoError;
}

err::Code PellucorAO::EnableCompensation(int) { return err::NoError; }
err::Code PellucorAO::SlipAndCue(PhysicalChannelMask, SampleNumber) { return err::NoError; }

err::Code PellucorAO::GetHardwareVersion(unsigned long *version)
{
    if (version)
        *version = 1;
    return err::NoError;
}

// ---- host audio ---------------------------------------------------------------------------

err::Code PellucorAO::WaitForAudioInterrupt(uint32_t *record)
{
    if (!record)
        return err::CantExecuteCommand;
    return Control(0, AOWaitInterrupt, record, 32);
}

err::Code PellucorAO::SendAudio(const unsigned char *data, int count, int arg)
{
    uintptr_t block[4] = {uintptr_t(data), uintptr_t(count < 0 ? 0 : count), uintptr_t(arg), BytesPerSample()};
    return Control(0, TransmitWordsRequest, block, 4);
}

err::Code PellucorAO::ReceiveAudio(unsigned char *data, int count, int arg)
{
    uintptr_t block[4] = {uintptr_t(data), uintptr_t(count < 0 ? 0 : count), uintptr_t(arg), BytesPerSample()};
    return Control(0, ReceiveWordsRequest, block, 4);
}

err::Code PellucorAO::MixAudio(int track, int samples, int cardOffset, PhysicalChannelMask tracks)
{
    uint32_t block[4] = {uint32_t(track), uint32_t(samples), uint32_t(cardOffset), Word0(tracks)};
    return Control(0, AOMix, block, 4);
}

// ---- status -----------------------------------------------------------------------------------

err::Code PellucorAO::GetStatus(unsigned short *state, SampleNumber *sample, unsigned short *load, long *levels,
                                unsigned long *word4, unsigned long *word5, PhysicalChannelMask *recording, int card)
{
    CheckedRecursiveLock order(orderLock);
    unsigned short stateWord = 0;
    SampleNumber at(keptSample.load());
    unsigned long counter = keptCounter.load();
    err::Code rc = Tovel::GetStatus(&stateWord, &at, load, levels, &counter, word5, recording, card);
    if (rc != 0)
        return rc;
    keptSample = at.Sample();
    keptCounter = counter;
    if (state)
        *state = (stateWord & kRollingBit) ? kStateGoing : kStateReady;
    if (sample)
        *sample = at;
    if (word4)
        *word4 = counter;
    StatusEdges(stateWord, at);
    return err::NoError;
}

err::Code PellucorAO::GetStatus(SampleNumber *sample, unsigned long *word4, long long *sysTime, int)
{
    if (sample)
        *sample = SampleNumber(keptSample.load());
    if (word4)
        *word4 = keptCounter.load();
    if (sysTime)
        *sysTime = Tovel_getStatusSysTime;
    return err::NoError;
}

// ---- queue messages ----------------------------------------------------------------------------

err::Code PellucorAO::ReadCommandBuffer() { return DrainMessageQueue(); }

// A punch the streaming engine saw. When it is the timed punch slot the
// card was given (the last status has reached the slot's sample), the
// delayed arm is done (66) and the next slot of the queue goes to the card;
// then the punch callback gets the punch sample and the asked one.
void PellucorAO::QueuePunch(const RTXMessage &m, bool punchIn)
{
    bool armDone = false;
    Sends sends;
    {
        CheckedLock g(slotLock);
        SampleNumber slotSample = slots[punchIn ? PunchInSlot : PunchOutSlot].sample;
        if (!slotSample.IsImmediate() && Reached(SampleNumber(keptSample.load()), slotSample)) {
            armDone = true;
            slots[PunchInSlot].sample = SampleNumber::Immediate();
            if (!punchIn)
                slots[PunchOutSlot].sample = SampleNumber::Immediate();
            sends = QueueSends(-1);
        }
    }
    if (armDone) {
        if (doneCallback)
            doneCallback(kDelayedArmDone);
        if (err::Code rc = SendAll(sends); rc != err::NoError)
            Printf("PellucorAO: Crossfade queue after the punch not sent (%d)\n", int(rc));
    }
    Tovel::QueuePunch(m, punchIn);
}
