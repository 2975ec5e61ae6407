// The simulated DSP card's audio-only firmware slice: command 36 items, the
// crossfade slots of command 35, jog, and the run of the sample clock
// through the slots (the model is described in DspCard.h).
#include <algorithm>

#include "platform/Clock.h"
#include "platform/Thread.h"
#include "sim/DspCard.h"

namespace sim {

namespace {

enum : uint32_t {
    kGroupReadChip = 8,
    kGroupWriteChip = 9,
    kGroupGet = 16,
    kGroupSet = 17,
    kGroupInputs = 33,
    kGroupOutputs = 65,
};
enum : uint32_t { kGetCounter = 2, kGetSyncTime = 3, kGetSyncLow = 4, kGetSyncHigh = 5 };
enum : uint32_t { kSetCue = 16, kSetSlip = 21, kSetAudioBufferSize = 49, kSetSeamlessCycle = 53 };
enum : uint32_t { kSubSlot = 0, kSubGo = 10, kSubJog = 20 };
enum : int { kGoSlot = 0, kImmediateSlot = 1, kPunchInSlot = 2, kPunchOutSlot = 3, kPauseSlot = 4, kSlots = 5 };
constexpr uint32_t kReverseFlag = 0x2, kJogFlag = 0x1, kPauseFlags = 0x300;
constexpr uint32_t kWordMask = 0xFFFFFF;
constexpr int64_t kPauseGrid = 64;
constexpr size_t kMaxEvents = 1024;
// The jog word that ends a jog: the card plays on at play speed.
constexpr uint32_t kEndJog = 0xFFFFFFFF;
constexpr int kJogShift = 24;
// Slot block words (command 35, length 12).
enum : int {
    kSubWord = 2,
    kSampleLow = 3,
    kSampleHigh = 4,
    kFlags = 5,
    kPlayMask = 6,
    kMonitorMask = 7,
    kMonitorStep = 8,
    kRecordPlayMask = 9,
    kRecordMonitorMask = 10,
    kRecordStep = 11,
};
// Jog block words (command 35, length 8).
enum : int { kJogCounter = 3, kJogFlags = 5, kJogFactor = 6 };

int64_t SampleOf(uint32_t low, uint32_t high) { return int64_t((uint64_t(high & 0xFFF) << 24) | (low & kWordMask)); }

// Samples from one 24-bit counter value to the next time the counter shows
// another (0 when they are equal).
int64_t CounterDistance(int64_t clock, uint32_t counter) { return int64_t((counter - uint32_t(clock)) & kWordMask); }

}  // namespace

uint32_t DspCard::ExecuteAudioOnly(uint32_t code, const uint32_t *block, size_t words)
{
    switch (code) {
    case kAOResetAndHold:
        StopRolling();
        if (linkLines)
            lineEvents.push_back({LinkLineEvent::kHold, false, clock.HostMicros()});
        return 0;
    case kAOCrossfade:
        if (words == 12)
            CrossfadeCommand(block, words);
        else if (words == 8)
            JogCommand(block);
        return 0;
    case kAORegister: return words >= 4 ? RegisterItem(block, words) : 0;
    default: return 0;
    }
}

uint32_t DspCard::RegisterItem(const uint32_t *block, size_t words)
{
    uint32_t group = block[2], item = block[3];
    const uint32_t *data = block + 4;
    size_t n = words - 4;
    switch (group) {
    case kGroupGet:
        switch (item) {
        case kGetCounter: return uint32_t(clockSamples) & kWordMask;
        case kGetSyncTime:
            if (!syncPulsed) {
                syncCounter = clockSamples;
                syncPosition = position;
            }
            return uint32_t(syncCounter) & kWordMask;
        case kGetSyncLow: return uint32_t(syncPosition) & kWordMask;
        case kGetSyncHigh: return uint32_t(uint64_t(syncPosition) >> 24) & kWordMask;
        default: return 0;
        }
    case kGroupSet:
        items[item].assign(data, data + n);
        if (item == kSetCue && n >= 2 && !(data[0] == kWordMask && data[1] == kWordMask)) {
            position = SampleOf(data[0], data[1]);
            jogOwed = 0;
            plane.Restart();
            // On a rolling card the ring's next period ends elsewhere.
            if (rolling)
                RetimeRecordWaits();
        }
        // A cue answers with the number the records carry from it on.
        if (item == kSetCue)
            return plane.Cues();
        if (item == kSetSlip && n >= 1) {
            // The count word is 24 bits, two's complement.
            int32_t count = int32_t((data[0] & kWordMask) << 8) >> 8;
            if (slips.size() >= kMaxEvents)
                slips.pop_front();
            slips.push_back({count, position, clockSamples});
        }
        // {words a track, log2 of a buffer's samples}
        if (item == kSetAudioBufferSize && n >= 2 && data[1] < 24 && data[0] >> data[1] > 0)
            plane.SetGeometry(1 << data[1], int(data[0] >> data[1]));
        if (item == kSetSeamlessCycle && n >= 4) {
            int64_t to = SampleOf(data[0], data[1]), length = SampleOf(data[2], data[3]);
            bool valid = length > 0 && length <= to;
            loopEnd = valid ? to : -1;
            loopLength = valid ? length : 0;
        }
        return 0;
    case kGroupReadChip: return uint32_t(ChipRead(int((item >> 16) & 0x7F))) << 16;
    case kGroupWriteChip: ChipWrite(item); return 0;
    case kGroupInputs:
    case kGroupOutputs: Routing(group, block, words); return 0;
    default: {
        uint32_t answer = 0;  // the test group and other debug words answer 0
        (void)DebugAccess(group, item, n >= 1 ? data[0] : 0, &answer);
        return answer;
    }
    }
}

bool DspCard::DebugAccess(uint32_t code, uint32_t address, uint32_t value, uint32_t *answer)
{
    if (code > 5)
        return false;
    auto &memory = debugMemory[code / 2];
    if (code % 2) {
        memory[address & kWordMask] = value & kWordMask;
        *answer = value & kWordMask;
    } else {
        auto it = memory.find(address & kWordMask);
        *answer = it == memory.end() ? 0 : it->second;
    }
    return true;
}

uint32_t DspCard::DebugMemory(int space, uint32_t address) const
{
    std::lock_guard g(mutex);
    if (space < 0 || space > 2)
        return 0;
    auto it = debugMemory[space].find(address & kWordMask);
    return it == debugMemory[space].end() ? 0 : it->second;
}

// {length, 36, group, start + 256 x count, count words}: the entries from
// `start` on; entries past the table or the block are not taken.
void DspCard::Routing(uint32_t group, const uint32_t *block, size_t words)
{
    uint32_t start = block[3] & 0xFF, count = (block[3] >> 8) & 0xFF;
    size_t n = std::min<size_t>(count, words - 4);
    for (size_t i = 0; i < n; ++i) {
        size_t at = start + i;
        if (group == kGroupInputs && at < inputRouting.size())
            inputRouting[at] = int32_t(block[4 + i]);
        else if (group == kGroupOutputs && at < outputRouting.size())
            outputRouting[at] = int32_t(block[4 + i]);
    }
}

void DspCard::CrossfadeCommand(const uint32_t *block, size_t)
{
    CrossfadeSlot s;
    s.pending = true;
    s.flags = block[kFlags];
    s.playMask = block[kPlayMask] & kWordMask;
    s.monitorMask = block[kMonitorMask] & kWordMask;
    s.monitorStep = block[kMonitorStep];
    s.recordPlayMask = block[kRecordPlayMask] & kWordMask;
    s.recordMonitorMask = block[kRecordMonitorMask] & kWordMask;
    s.recordStep = block[kRecordStep];
    uint32_t low = block[kSampleLow], high = block[kSampleHigh];
    if (block[kSubWord] == kSubGo) {
        s.goCounter = low & kWordMask;
        slots[kGoSlot] = s;
        jogPending = false;
        jogFactor = kPlayFactor;
        if (s.goCounter == 0)
            Fire(kGoSlot);
        else
            RetimeRecordWaits();  // a host waiting at a standing card wakes for the go
        return;
    }
    if (block[kSubWord] != kSubSlot)
        return;  // a sub-word the firmware does not know is ignored
    bool now = (low == kWordMask && high == kWordMask) || (low == 0 && high == 0);
    if (now) {
        slots[kImmediateSlot] = s;
        Fire(kImmediateSlot);
        return;
    }
    s.sample = SampleOf(low, high);
    int role = (s.flags & kPauseFlags) ? kPauseSlot : s.recordMonitorMask ? kPunchInSlot : kPunchOutSlot;
    if (role == kPauseSlot)
        s.sample -= s.sample % kPauseGrid;
    slots[role] = s;
    // A slot already passed when it reaches a rolling card fires at once.
    if (rolling && Distance(s.sample) < 0)
        Fire(role);
}

void DspCard::JogCommand(const uint32_t *block)
{
    uint32_t flags = block[kJogFlags];
    if (block[kSubWord] == kSubGo) {
        CrossfadeSlot s;
        s.pending = true;
        s.goCounter = block[kJogCounter] & kWordMask;
        s.flags = flags | kJogFlag;
        s.playMask = playMask;
        s.monitorMask = monitorMask;
        s.recordMonitorMask = recording;
        slots[kGoSlot] = s;
        jogPending = true;
        jogFactor = block[kJogFactor];
        jogOwed = 0;
        if (s.goCounter == 0)
            Fire(kGoSlot);
        else
            RetimeRecordWaits();
    } else if (block[kSubWord] == kSubJog) {
        uint32_t factor = block[kJogFactor];
        if (factor == 0) {
            StopRolling();
        } else if (factor == kEndJog) {
            jogging = false;
            jogOwed = 0;
            RetimeRecordWaits();  // the ring moves at play speed now
        } else {
            jogFactor = factor;
            if (!rolling) {
                jogOwed = 0;
                StartRolling(flags, true);
            } else {
                jogging = true;
                reverse = (flags & kReverseFlag) != 0;
                RetimeRecordWaits();  // the ring moves at the new speed
            }
        }
    }
}

int64_t DspCard::Distance(int64_t sample) const { return reverse ? position - sample : sample - position; }

void DspCard::Fire(int slot)
{
    CrossfadeSlot s = slots[slot];
    slots[slot].pending = false;
    recording = s.recordMonitorMask;
    playMask = s.playMask;
    monitorMask = s.monitorMask;
    switch (slot) {
    case kGoSlot: StartRolling(s.flags, jogPending); break;
    case kImmediateSlot:
        for (int r = kPunchInSlot; r < kSlots; ++r)
            slots[r].pending = false;
        if (s.flags & kPauseFlags)
            StopRolling();
        else
            Note(TransportEvent::Crossfade);
        break;
    case kPauseSlot: StopRolling(); break;
    default: Note(TransportEvent::Crossfade); break;
    }
}

void DspCard::StartRolling(uint32_t flags, bool jog)
{
    bool was = rolling;
    rolling = true;
    if (!was)
        StartedRolling();
    reverse = (flags & kReverseFlag) != 0;
    jogging = jog || (flags & kJogFlag);
    jogPending = false;
    Note(was ? TransportEvent::Crossfade : TransportEvent::Start);
}

void DspCard::StopRolling()
{
    bool was = rolling;
    rolling = jogging = jogPending = false;
    jogOwed = 0;
    for (CrossfadeSlot &s : slots)
        s.pending = false;
    if (was)
        Note(TransportEvent::Stop);
}

void DspCard::Note(TransportEvent::Kind kind)
{
    if (CardKind() == AudioOnly) {
        if (kind == TransportEvent::Stop) {
            size_t before = plane.PendingRecords();
            plane.Stopped(position, recording);
            RaiseRecords(before, false);
        } else {
            plane.RecordingChanged(position, recording);
        }
    }
    if (events.size() >= kMaxEvents)
        events.pop_front();
    events.push_back({kind, position, clockSamples, recording});
}

// ---- the clock's run ---------------------------------------------------------

void DspCard::CatchUp() { RunFor(clock.Elapsed(options.sampleRate)); }

int64_t DspCard::Moves(int64_t samples) const
{
    if (!rolling)
        return 0;
    if (!jogging)
        return samples;
    int64_t moved = int64_t((jogOwed + uint64_t(samples) * jogFactor) >> kJogShift);
    int64_t limit = NextPositionEventIn();
    return limit >= 0 && moved > limit ? limit : moved;
}

int64_t DspCard::ClockFor(int64_t distance) const
{
    if (!jogging)
        return distance;
    if (jogFactor == 0)
        return -1;
    uint64_t need = uint64_t(distance) << kJogShift;
    if (jogOwed >= need)
        return 0;
    return int64_t((need - jogOwed + jogFactor - 1) / jogFactor);
}

int64_t DspCard::Roll(int64_t samples)
{
    int64_t moved = Moves(samples);
    if (rolling && jogging)
        jogOwed = jogOwed + uint64_t(samples) * jogFactor - (uint64_t(moved) << kJogShift);
    if (moved > 0 && CardKind() == AudioOnly) {
        size_t before = plane.PendingRecords();
        // Slots fire between rolls: one roll plays under one monitor mask.
        plane.SetMonitored(monitorMask);
        plane.Roll(moved, position, reverse);
        RaiseRecords(before, true);
    }
    clockSamples += samples;
    position += reverse ? -moved : moved;
    return moved;
}

int64_t DspCard::NextPositionEventIn() const
{
    int64_t best = -1;
    auto consider = [&](int64_t d) {
        if (d >= 0 && (best < 0 || d < best))
            best = d;
    };
    if (CardKind() == AudioOnly)
        consider(plane.ToPeriodEnd());
    for (int r = kPunchInSlot; r < kSlots; ++r)
        if (slots[r].pending)
            consider(Distance(slots[r].sample));
    if (loopEnd >= 0 && !reverse)
        consider(loopEnd - position);
    return best;
}

int64_t DspCard::NextEventIn() const
{
    int64_t best = -1;
    auto consider = [&](int64_t d) {
        if (d >= 0 && (best < 0 || d < best))
            best = d;
    };
    if (slots[kGoSlot].pending)
        consider(CounterDistance(clockSamples, slots[kGoSlot].goCounter));
    if (rolling) {
        int64_t d = NextPositionEventIn();
        if (d >= 0)
            consider(ClockFor(d));
    }
    return best;
}

int64_t DspCard::IdleWaitUntil() const
{
    const bool goAhead = slots[kGoSlot].pending;
    switch (clock.ClockMode()) {
    case SampleClock::Mode::Stepped:
        // Only Step moves the clock, and a go it reaches starts the card.
        return platform::kWaitForever;
    case SampleClock::Mode::External:
        // A test's clock moves without a word to the card: a rolling card
        // or a go ahead is looked at again.
        return rolling || goAhead ? platform::MonotonicMicros() + kUntoldClockLookMicros : platform::kWaitForever;
    default: {
        // The go ahead is the card's only timed event short of a period (a
        // clock at rate 0 never reaches it).
        const int64_t go =
            goAhead ? clock.HostMicrosAfter(CounterDistance(clockSamples, slots[kGoSlot].goCounter), options.sampleRate)
                    : -1;
        return go >= 0 ? go : platform::kWaitForever;
    }
    }
}

// One event due at this very sample, in the order go, punch-in, punch-out,
// pause (a punch on the pause's sample still happens), seamless jump.
bool DspCard::RunDueEvent()
{
    if (slots[kGoSlot].pending && CounterDistance(clockSamples, slots[kGoSlot].goCounter) == 0) {
        Fire(kGoSlot);
        return true;
    }
    if (!rolling)
        return false;
    for (int r = kPunchInSlot; r < kSlots; ++r) {
        if (slots[r].pending && Distance(slots[r].sample) == 0) {
            Fire(r);
            return true;
        }
    }
    if (loopEnd >= 0 && !reverse && position == loopEnd) {
        position -= loopLength;
        return true;
    }
    return false;
}

void DspCard::RunFor(int64_t samples)
{
    int64_t end = clockSamples + std::max<int64_t>(samples, 0);
    for (;;) {
        // Bounded: each event clears itself or moves the position away.
        for (int guard = 0; guard < 16 && RunDueEvent(); ++guard) {
        }
        // A fast jog may owe whole samples already: move them (up to the
        // next event) before the clock runs on.
        if (rolling && jogging && (jogOwed >> kJogShift) > 0 && Roll(0) > 0)
            continue;
        if (clockSamples >= end)
            return;
        int64_t n = end - clockSamples;
        int64_t next = NextEventIn();
        if (next > 0 && next < n)
            n = next;
        Roll(n);
    }
}

// ---- what tests read -----------------------------------------------------------

TransportState DspCard::Transport()
{
    std::lock_guard g(mutex);
    CatchUp();
    TransportState t;
    t.clock = clockSamples;
    t.counter = uint32_t(clockSamples) & kWordMask;
    t.position = position;
    t.rolling = rolling;
    t.reverse = reverse;
    t.jogging = jogging;
    t.jogFactor = jogFactor;
    t.recording = recording;
    t.playMask = playMask;
    t.monitorMask = monitorMask;
    return t;
}

CrossfadeSlot DspCard::Slot(int slot) const
{
    std::lock_guard g(mutex);
    return slot >= 0 && slot < kSlots ? slots[slot] : CrossfadeSlot();
}

std::vector<TransportEvent> DspCard::TakeTransportEvents()
{
    std::lock_guard g(mutex);
    CatchUp();
    std::vector<TransportEvent> taken(events.begin(), events.end());
    events.clear();
    return taken;
}

std::vector<SlipItem> DspCard::Slips() const
{
    std::lock_guard g(mutex);
    return std::vector<SlipItem>(slips.begin(), slips.end());
}

std::vector<uint32_t> DspCard::Item(uint32_t item) const
{
    std::lock_guard g(mutex);
    auto it = items.find(item);
    return it == items.end() ? std::vector<uint32_t>{} : it->second;
}

std::array<int32_t, 24> DspCard::InputRouting() const
{
    std::lock_guard g(mutex);
    return inputRouting;
}

std::array<int32_t, 26> DspCard::OutputRouting() const
{
    std::lock_guard g(mutex);
    return outputRouting;
}

}  // namespace sim
