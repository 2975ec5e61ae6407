// The audio-only card's transport slice: the five crossfade slots, arm, go,
// pause, jog, direction, the crossfade queue, and the status edges.
#include <cstdio>

#include "audio/PellucorAO.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTask.h"

namespace {

constexpr uint32_t kWordMask = 0xFFFFFF;
constexpr long long kGoGrid = 64;
constexpr long long kSlotPauseMicros = 5000;
constexpr int kDirectionDebugSwitch = 7;
// The completion codes the engine waits for: a pause done, a delayed go
// started, a stop at the pause the card was given.
constexpr int kPauseDone = 64, kGoDone = 65, kLimitDone = 67;

uint32_t Word0(const PhysicalChannelMask &m) { return uint32_t(m.Mask(0)) & kWordMask; }

// Samples are cut down to the card's 64-sample grid.
SampleNumber OnGrid(SampleNumber s) { return SampleNumber(s.Sample() & ~(kGoGrid - 1)); }

}  // namespace

// ---- slot blocks and the queue -------------------------------------------------

// {12, 35, sub-word, sample low, high, flags, play mask, monitor mask,
// monitor step, record play mask, record monitor mask, record step}; the go
// slot carries its go word with 0 in place of the sample's high word.
std::vector<uint32_t> PellucorAO::SlotBlock(int slot)
{
    CrossfadeSlot &s = slots[slot];
    uint32_t sub = SubSlot, low = kImmediateWord, high = kImmediateWord;
    if (slot == GoSlot) {
        sub = SubGo;
        low = uint32_t(s.goWord) & kWordMask;
        high = 0;
    } else if (!s.sample.IsImmediate()) {
        low = uint32_t(SampleNumberLo(s.sample));
        high = uint32_t(SampleNumberHi(s.sample));
    }
    std::vector<uint32_t> block = {12,
                                   CmdCrossfade,
                                   sub,
                                   low,
                                   high,
                                   s.flags,
                                   s.playMask,
                                   s.monitorMask,
                                   s.monitorStep,
                                   s.recordPlayMask,
                                   s.recordMonitorMask,
                                   s.recordStep};
    if (slot == ImmediateSlot)
        s.sample = SampleNumber::Immediate();
    return block;
}

int PellucorAO::QueueHead() const
{
    for (int slot = PunchInSlot; slot <= PauseSlot; ++slot)
        if (!slots[slot].sample.IsImmediate())
            return slot;
    return -1;
}

PellucorAO::Sends PellucorAO::QueueSends(int slot)
{
    Sends sends;
    int head = QueueHead();
    if (slot == ImmediateSlot) {
        sends.push_back({SlotBlock(ImmediateSlot), false});
        if (head >= 0)
            sends.push_back({SlotBlock(head), true});
    } else if (slot == GoSlot || slot < 0) {
        if (head >= 0)
            sends.push_back({SlotBlock(head), false});
    } else if (slot == head) {
        sends.push_back({SlotBlock(slot), false});
    }
    return sends;
}

void PellucorAO::PostComplete(int code)
{
    // The engine waits for this message; a full queue loses it, so say so.
    if (err::Code rc = SendCommandComplete(code); rc != err::NoError)
        Printf("PellucorAO: Completion %d not posted (%d)\n", code, int(rc));
}

err::Code PellucorAO::SendAll(const Sends &sends, int card)
{
    // Every block is sent even after one fails (the card's queue expects
    // the whole set); the first failure is the result, so a later success
    // does not hide it.
    err::Code first = err::NoError;
    for (const Send &s : sends) {
        if (s.pauseFirst)
            RTXTask::Sleepus(kSlotPauseMicros);
        err::Code rc = Command(s.block, nullptr, card);
        if (first == err::NoError)
            first = rc;
    }
    return first;
}

err::Code PellucorAO::SetCrossfade(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return err::CantExecuteCommand;
    std::vector<uint32_t> block;
    {
        CheckedLock g(slotLock);
        block = SlotBlock(slot);
    }
    return Command(block);
}

err::Code PellucorAO::ProcessCrossfadeQueue(int slot)
{
    Sends sends;
    {
        CheckedLock g(slotLock);
        sends = QueueSends(slot);
    }
    return SendAll(sends);
}

// ---- arm, go, pause ---------------------------------------------------------------

void PellucorAO::SetSteps(CrossfadeSlot &s, bool moving) const
{
    s.monitorStep = playFlags == 0 ? kLiveMonitorStep : moving ? punchInStep : playStep;
    s.recordStep = moving ? punchInStep : playStep;
}

err::Code PellucorAO::Arm(SampleNumber sample, PhysicalChannelMask record, PhysicalChannelMask second,
                          PhysicalChannelMask third)
{
    CheckedUniqueLock<CheckedRecursiveMutex> order(orderLock);
    Sends sends;
    bool newSolo = false;
    {
        CheckedLock g(slotLock);
        bool timed = !sample.IsImmediate();
        int slot = !timed ? ImmediateSlot : Word0(record) ? PunchInSlot : PunchOutSlot;
        CrossfadeSlot &s = slots[slot];
        if (timed) {
            s.sample = OnGrid(sample);
            s.flags = playFlags | kRunning;
        } else if (!jogging) {
            s.sample = SampleNumber(0);
            s.flags = playFlags | running | direction | jogging;
            slots[PunchInSlot].sample = slots[PunchOutSlot].sample = SampleNumber::Immediate();
        }
        s.record = record;
        s.second = second;
        s.third = third;
        newSolo = slot == ImmediateSlot && third != jogSoloMask;
        if (newSolo)
            jogSoloMask = third;
        bool moving = timed || running != 0;
        SetSteps(s, moving);
        s.monitorMask = Word0(second) & Word0(third);
        s.playMask = moving ? ~Word0(second) & Word0(third) : 0;
        s.recordMonitorMask = moving ? Word0(record) : 0;
        s.recordPlayMask = ~s.recordMonitorMask & Word0(third);
        sends = QueueSends(slot);
    }
    // A new solo mask reaches the card before the slot.
    if (newSolo) {
        err::Code rc = Command({5, CmdRegister, GroupSet, ItemJogSoloMask, Word0(third)});
        if (rc != 0)
            return rc;
    }
    return SendAll(sends);
}

err::Code PellucorAO::Go(unsigned long goWord)
{
    CheckedUniqueLock<CheckedRecursiveMutex> order(orderLock);
    if (IsGoWord(goWord, kGoJog)) {
        {
            CheckedLock g(slotLock);
            running = kRunning;
            jogging = kJogging;
            stopSent = false;
            slots[PauseSlot].sample = SampleNumber::Immediate();
            slots[GoSlot].goWord = 0;
        }
        return Jog(0, kGoNow, 1);
    }
    std::vector<uint32_t> block;
    {
        CheckedLock g(slotLock);
        CrossfadeSlot &s = slots[GoSlot];
        jogging = 0;
        stopSent = false;
        if (IsGoWord(goWord, kGoNow)) {
            running = kRunning;
            s.goWord = 0;
        } else {
            s.goWord = long(goWord & ~(unsigned long)(kGoGrid - 1));
        }
        s.flags = directionPending | jogging | kRunning | direction | playFlags;
        directionPending = 0;
        SetSteps(s, running != 0);
        const CrossfadeSlot &armed = slots[ImmediateSlot];
        s.record = armed.record;
        s.second = armed.second;
        s.third = armed.third;
        s.monitorMask = Word0(armed.second) & Word0(armed.third);
        s.playMask = ~Word0(armed.second) & Word0(armed.third);
        s.recordMonitorMask = Word0(armed.record);
        s.recordPlayMask = ~Word0(armed.record) & Word0(armed.third);
        block = SlotBlock(GoSlot);
    }
    err::Code rc = Command(block);
    order.unlock();
    RTXTask::Sleepus(kSlotPauseMicros);
    return rc;
}

SampleNumber PellucorAO::PauseBoundary(SampleNumber sample) const { return OnGrid(sample); }

err::Code PellucorAO::Pause(SampleNumber sample)
{
    CheckedUniqueLock<CheckedRecursiveMutex> order(orderLock);
    enum class Then { SendQueue, CompleteAtOnce, StopJog, DropGo } then = Then::SendQueue;
    Sends sends;
    {
        CheckedLock g(slotLock);
        int slot = PauseSlot;
        if (!sample.IsImmediate()) {
            CrossfadeSlot &s = slots[PauseSlot];
            s.sample = PauseBoundary(sample);
            s.flags = jogging ? direction | playFlags | kJogPauseFlag : playFlags | kRunning | direction | kPauseFlag;
        } else {
            // A delayed go the card holds but has not started yet: the
            // card must hear the stop too, or it starts rolling (and
            // recording) at its counter after the transport has stopped.
            const bool goHeld = slots[GoSlot].goWord > 0;
            slots[GoSlot].goWord = -1;
            for (int r = PunchInSlot; r <= PauseSlot; ++r)
                slots[r].sample = SampleNumber::Immediate();
            CrossfadeSlot &s = slots[ImmediateSlot];
            if (!running && goHeld) {
                s.sample = SampleNumber(0);
                s.flags = playFlags | direction | kPauseFlag;
                slot = ImmediateSlot;
                then = Then::DropGo;
            } else if (!running) {
                then = Then::CompleteAtOnce;  // nothing rolls: the stop is complete
            } else if (jogging) {
                s.flags = direction | playFlags;
                s.sample = SampleNumber(0);
                running = jogging = 0;
                then = Then::StopJog;
            } else {
                s.sample = SampleNumber(0);
                s.flags = playFlags | running | direction | kPauseFlag;
                slot = ImmediateSlot;
                stopSent = true;
            }
        }
        if (then == Then::SendQueue || then == Then::DropGo) {
            CrossfadeSlot &s = slots[slot];
            SetSteps(s, running != 0);
            s.playMask = 0;
            s.recordMonitorMask = 0;
            s.recordPlayMask = Word0(s.third);
            sends = QueueSends(slot);
        }
    }
    switch (then) {
    case Then::CompleteAtOnce: PostComplete(kPauseDone); return err::NoError;
    case Then::DropGo: {
        // Nothing rolled, so no falling edge will report the stop.
        const err::Code rc = SendAll(sends);
        PostComplete(kPauseDone);
        return rc;
    }
    case Then::StopJog: return Jog(0, kGoNow, -1);
    case Then::SendQueue:
    default: return SendAll(sends);
    }
}

err::Code PellucorAO::CancelAutoPunch()
{
    CheckedUniqueLock<CheckedRecursiveMutex> order(orderLock);
    {
        CheckedLock g(slotLock);
        slots[PunchInSlot].sample = slots[PunchOutSlot].sample = SampleNumber::Immediate();
    }
    return ProcessCrossfadeQueue(-1);
}

// {8, 35, 20 (10 when the flag is positive), counter (0 for -1), 0, slot 1
// flags, factor, jog solo mask}. The flags carry the current direction: a
// direction change reaches the card with the next jog.
err::Code PellucorAO::Jog(unsigned long factor, unsigned long counter, int flag)
{
    CheckedUniqueLock<CheckedRecursiveMutex> order(orderLock);
    std::vector<uint32_t> block;
    {
        CheckedLock g(slotLock);
        block = {8,
                 CmdCrossfade,
                 flag > 0 ? uint32_t(SubGo) : uint32_t(SubJog),
                 IsGoWord(counter, kGoNow) ? 0u : uint32_t(counter) & kWordMask,
                 0,
                 (slots[ImmediateSlot].flags & ~kReverse) | direction,
                 uint32_t(factor),
                 Word0(jogSoloMask)};
    }
    err::Code rc = Command(block);
    order.unlock();
    if (flag != 0)
        RTXTask::Sleepus(kSlotPauseMicros);
    return rc;
}

err::Code PellucorAO::Direction(unsigned char forward)
{
    uint32_t code = forward ? 0 : kReverse;
    CheckedLock g(slotLock);
    if (directionPending)
        Printf("***PREVIOUS DIRECTION CHANGE HASN'T TAKEN EFFECT YET!***");
    if (code != direction) {
        directionPending = kDirectionPending;
    } else {
        directionPending = 0;
        Printf("***GOT NEW DIRECTION BUT IT'S THE SAME AS OLD!***");
    }
    direction = code;
    if (DebugSwitch(kDirectionDebugSwitch))
        Printf("DIR: Direction = %s\n", code == 0 ? "FORWARD" : "REVERSE");
    return err::NoError;
}

// The gain step of a crossfade is 0x7FFFFF / length + 1; a length of 0 is
// taken as 1 (a switch within one sample) rather than divided by.
err::Code PellucorAO::XfadeTime(unsigned long play, unsigned long, unsigned long punchIn, unsigned long,
                                unsigned long punchOut, unsigned long)
{
    auto step = [](unsigned long length) { return uint32_t(0x7FFFFF / (length ? length : 1) + 1); };
    CheckedLock g(slotLock);
    playStep = step(play);
    punchInStep = step(punchIn);
    punchOutStep = step(punchOut);
    return err::NoError;
}

// ---- status edges -------------------------------------------------------------------

bool PellucorAO::Reached(SampleNumber at, SampleNumber limit) const
{
    return direction == 0 ? at.Sample() >= limit.Sample() : at.Sample() <= limit.Sample();
}

// Compares bit 3 of the state word with the last poll's: a rising edge after
// a delayed go posts 65; a falling edge resets the go and timed slots and,
// when the card stopped at the pause it was given, posts 67. A card found
// standing after an immediate stop counts as a falling edge even when no
// poll saw it roll (a go and a stop that both fell between two polls).
void PellucorAO::StatusEdges(uint16_t stateWord, SampleNumber sample)
{
    bool postGo = false, postLimit = false;
    Sends sends;
    {
        CheckedLock g(slotLock);
        bool now = (stateWord & kRollingBit) != 0, before = (lastStateWord & kRollingBit) != 0;
        if (now && !before && slots[GoSlot].goWord != -1) {
            postGo = slots[GoSlot].goWord != 0;
            slots[GoSlot].goWord = -1;
            running = kRunning;
        } else if (!now && (before || stopSent)) {
            jogging = running = 0;
            stopSent = false;
            SampleNumber pauseAt = slots[PauseSlot].sample;
            slots[GoSlot].goWord = -1;
            for (int r = PunchInSlot; r <= PauseSlot; ++r)
                slots[r].sample = SampleNumber::Immediate();
            // The card stops on the pause's sample: reaching it counts.
            if (!pauseAt.IsImmediate() && Reached(sample, pauseAt)) {
                postLimit = true;
                sends = QueueSends(-1);
            }
        }
        lastStateWord = stateWord;
    }
    if (postGo)
        PostComplete(kGoDone);
    if (postLimit) {
        PostComplete(kLimitDone);
        if (err::Code rc = SendAll(sends); rc != err::NoError)
            Printf("PellucorAO: Crossfade queue after the stop not sent (%d)\n", int(rc));
    }
}

// ---- snapshots -------------------------------------------------------------------------

PellucorAO::CrossfadeSlot PellucorAO::SlotState(int slot) const
{
    CheckedLock g(slotLock);
    return slot >= 0 && slot < kSlots ? slots[slot] : CrossfadeSlot();
}

uint32_t PellucorAO::RunningFlag() const
{
    CheckedLock g(slotLock);
    return running;
}

uint32_t PellucorAO::DirectionCode() const
{
    CheckedLock g(slotLock);
    return direction;
}

uint32_t PellucorAO::JoggingFlag() const
{
    CheckedLock g(slotLock);
    return jogging;
}

uint32_t PellucorAO::PlayFlags() const
{
    CheckedLock g(slotLock);
    return playFlags;
}

uint32_t PellucorAO::DirectionPending() const
{
    CheckedLock g(slotLock);
    return directionPending;
}

std::array<uint32_t, 3> PellucorAO::CrossfadeSteps() const
{
    CheckedLock g(slotLock);
    return {playStep, punchInStep, punchOutStep};
}

PhysicalChannelMask PellucorAO::JogSoloMaskValue() const
{
    CheckedLock g(slotLock);
    return jogSoloMask;
}
