#include "sim/DspCard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Status.h"
#include "sim/LinkLines.h"

namespace sim {

namespace {

// Requests of the card's device file.
enum : uint32_t {
    kBootStart = 101,
    kBootDownload = 102,
    kBootRun = 103,
    kFirmwareLoaded = 105,
    kSendBlock = 110,
    kWaitCompletion = 111,
    kReceiveWords = 113,
    kTransmitWords = 114,
    kReceiveWordsSecond = 115,
    kDownloadChip = 116,
    kReadMessages = 120,
    kReadStatus = 121,
    kPathStatus = 122,
    kAudioInterrupt = 100,
};
// Command codes the card answers itself.
enum : uint32_t { kGet = 0, kShutdown = 22, kAOProgramChip = 23, kReadChip = 33, kWriteChip = 34, kProgramChip = 35 };
constexpr uint32_t kItemHardwareVersion = 7;
// Where the audio-only firmware's burst buffers are said to be.
constexpr uint32_t kBurstBuffers[6] = {0x10000000, 0x60000, 0x10060000, 0x1000, 0x10061000, 0x100};

constexpr uint32_t kWordMask = 0xFFFFFF;

}  // namespace

DspCard::DspCard(Kind kind, int unit, const DspCardOptions &o)
    : HostPlaneCard(kind, unit,
                    kind == AudioOnly ? std::initializer_list<uint32_t>{100} : std::initializer_list<uint32_t>{}, 8192,
                    4, 3),
      options(o), digitalReceiver(o.digital)
{
    inputRouting.fill(-1);
    outputRouting.fill(-1);
    if (options.steppedClock)
        clock.RunStepped();
    else if (options.clockMultiple != 1.0)
        clock.RunPaced(options.clockMultiple);
}

DspCard::~DspCard() { LeaveLinkLines(); }

int32_t DspCard::Control(uint32_t command, void *argument, size_t size)
{
    if (!argument)
        return CardDevice::Control(command, argument, size);
    auto *words = static_cast<uint32_t *>(argument);
    auto *pointerWords = static_cast<uintptr_t *>(argument);
    switch (command) {
    case kBootStart: LogControl(command, argument, size); return Boot(words, size);
    case kBootDownload: LogControl(command, argument, size); return Download(words, size);
    case kBootRun: LogControl(command, argument, size); return Run(words, size);
    case kFirmwareLoaded: {
        LogControl(command, argument, size);
        std::lock_guard g(mutex);
        words[0] = options.runningFirmware;
        return B_OK;
    }
    case kSendBlock: LogControl(command, argument, size); return Send(words, size);
    case kWaitCompletion: LogControl(command, argument, size); return Wait(words, size);
    case kReadMessages: LogControl(command, argument, size); return ReadMessages(words, size);
    case kReadStatus: LogControl(command, argument, size); return ReadStatus(words, size);
    case kDownloadChip:
        if (CardKind() != AudioOnly)
            break;
        LogControl(command, argument, size);
        return DownloadChip(pointerWords, size);
    case kReceiveWords:
    case kTransmitWords:
        if (CardKind() == AudioOnly && size == 4) {
            LogControl(command, argument, size);
            return AudioRequest(command, pointerWords, size);
        }
        [[fallthrough]];
    case kReceiveWordsSecond: LogControl(command, argument, size); return Transfer(command, pointerWords, size);
    case kAOMix:
        if (CardKind() != AudioOnly)
            break;
        LogControl(command, argument, size);
        return AudioRequest(command, pointerWords, size);
    case kPathStatus:
        if (CardKind() != AudioOnly)
            break;
        LogControl(command, argument, size);
        return PathStatus(words, size);
    case kAudioInterrupt:
        LogControl(command, argument, size);
        // Only the audio-only card hands periods to the host: the other
        // cards' driver has no such request, and says so at once rather
        // than answering with a record it never filled.
        if (CardKind() != AudioOnly)
            return B_DEV_INVALID_IOCTL;
        return WaitForPeriod(words, size);
    default: break;
    }
    return CardDevice::Control(command, argument, size);
}

int32_t DspCard::Boot(uint32_t *, size_t size)
{
    if (size != 4)
        return B_BAD_VALUE;
    std::lock_guard g(mutex);
    booting = true;
    configured = started = false;
    downloads = 0;
    return B_OK;
}

// A download is {n, load address 0, n words}, passed with the length n + 2.
int32_t DspCard::Download(uint32_t *block, size_t size)
{
    if (size < 2 || block[0] != size - 2 || block[1] != 0 || block[0] > kMaxCommandWords)
        return B_BAD_VALUE;
    std::lock_guard g(mutex);
    if (!booting)
        return B_BAD_VALUE;
    ++downloads;
    codeWords = block[0];
    return B_OK;
}

// Length 4: the configuration image starts and answers 1 on a Plus card;
// length 7: the firmware starts (the audio-only firmware reports its burst
// buffers).
int32_t DspCard::Run(uint32_t *block, size_t size)
{
    std::lock_guard g(mutex);
    if (!booting || downloads == 0)
        return B_BAD_VALUE;
    if (size == 4 && !configured) {
        block[0] = CardKind() == Classic ? 0 : 1;
        configured = true;
        downloads = 0;
        return B_OK;
    }
    // The audio-only start-up boots the processor with the PLL block alone,
    // without the configuration image.
    if (size == 7 && (configured || CardKind() == AudioOnly)) {
        if (block[0] == 1) {
            std::copy(std::begin(kBurstBuffers), std::end(kBurstBuffers), block + 1);
            if (noBurstMemory)
                block[2] = 0xFFFFFFFFu;
        }
        started = true;
        return B_OK;
    }
    return B_BAD_VALUE;
}

int32_t DspCard::Send(uint32_t *block, size_t size)
{
    if (size < 2 || block[0] != size || size > kMaxCommandWords)
        return B_BAD_VALUE;
    {
        std::lock_guard g(mutex);
        if (failSends > 0) {
            --failSends;
            return B_ERROR;
        }
        if (!started && options.runningFirmware == 0)
            return B_ERROR;  // no firmware takes the command
        if (CardKind() != AudioOnly) {
            if (!ClassicBlockValid(block, size)) {
                ++rejected;
                return B_BAD_VALUE;
            }
            uint32_t code = block[1] & 0xFFFF;
            int64_t item = size > 2 ? int64_t(block[2]) : -1;
            auto f = std::find_if(failCommands.begin(), failCommands.end(),
                                  [&](const auto &e) { return e.first == code && (e.second < 0 || e.second == item); });
            if (f != failCommands.end()) {
                failCommands.erase(f);
                return B_ERROR;
            }
        }
        if (commands.size() < kMaxLogged)
            commands.emplace_back(block, block + size);
        CatchUp();
        reply = Execute(block, size);
        commandPending = true;
    }
    // The link lines hear of the chip's reset line with the card unlocked:
    // they call every card on them back, this one too.
    SendLineEvents();
    return B_OK;
}

int32_t DspCard::Wait(uint32_t *block, size_t size)
{
    if (size != 1)
        return B_BAD_VALUE;
    std::lock_guard g(mutex);
    if (failWaits > 0) {
        --failWaits;
        commandPending = false;
        return B_TIMED_OUT;
    }
    if (!commandPending)
        return B_TIMED_OUT;
    commandPending = false;
    block[0] = reply;
    return B_OK;
}

uint32_t DspCard::Execute(const uint32_t *block, size_t words)
{
    uint32_t code = block[1] & 0xFFFF;
    uint32_t arg = words > 2 ? block[2] : 0;
    if (CardKind() == AudioOnly && (code == kAOResetAndHold || code == kAOCrossfade || code == kAORegister))
        return ExecuteAudioOnly(code, block, words);
    if (CardKind() != AudioOnly) {
        bool handled = false;
        uint32_t r = ExecuteClassic(code, block, words, &handled);
        if (handled)
            return r;
    }
    switch (code) {
    case kGet: return arg == kItemHardwareVersion ? options.hardwareVersion : 0;
    case kReadChip: return uint32_t(ChipRead(int((arg >> 16) & 0x7F))) << 16;
    case kWriteChip: ChipWrite(arg); return 0;
    case kProgramChip: {
        if (words < 3 || arg != words - 3)
            return 1;  // a block that does not hold its image is a programming error
        chipImage.clear();
        for (size_t i = 3; i < words; ++i)
            chipImage.push_back(uint16_t(block[i] >> 8));
        ++chipProgrammings;
        if (failPrograms > 0) {
            --failPrograms;
            return programError;
        }
        return 0;
    }
    case kAOProgramChip:
        if (CardKind() != AudioOnly)
            return 0;
        if (chipImage.size() != arg)
            return 1;
        ++chipProgrammings;
        if (failPrograms > 0) {
            --failPrograms;
            return programError;
        }
        return 0;
    case kShutdown:
    default: return 0;
    }
}

void DspCard::ChipWrite(uint32_t word)
{
    if (!(word & (0x80u << 16)))
        return;
    int reg = int((word >> 16) & 0x7F);
    uint8_t before = chipControl[reg];
    chipControl[reg] = uint8_t(word >> 8);
    digitalReceiver.ControlWritten(reg, before, chipControl[reg]);
    if (chipWrites.size() < RequestLog::kMaxRequests)
        chipWrites.emplace_back(reg, chipControl[reg]);
    if (options.chipLog && reg >= options.chipLogFirst && reg <= options.chipLogLast) {
        char line[48];
        std::snprintf(line, sizeof line, "chip %d: register %d = 0x%02x", Unit(), reg, unsigned(chipControl[reg]));
        options.chipLog(line);
    }
    if (reg == 0 || reg == 11 || (reg >= 20 && reg <= 23))
        PLLChanged();
    // The link reset pulse (register 7 bit 4 rising) latches the counter
    // and the position on its edge, as the sync card's frame line does.
    if (reg == kLinkResetRegister && (chipControl[reg] & kLinkResetBit) && !(before & kLinkResetBit)) {
        syncCounter = clockSamples;
        syncPosition = position;
        syncPulsed = true;
        if (linkLines)
            lineEvents.push_back({LinkLineEvent::kPulse, false, clock.HostMicros()});
    }
}

void DspCard::JoinLinkLines(LinkLines &lines)
{
    LeaveLinkLines();
    const int id = lines.JoinCard([this](int64_t edge, bool release) { LinkPulse(edge, release); });
    std::lock_guard g(mutex);
    linkLines = &lines;
    linkUnit = id;
}

void DspCard::LeaveLinkLines()
{
    LinkLines *lines = nullptr;
    int id = 0;
    {
        std::lock_guard g(mutex);
        std::swap(lines, linkLines);
        id = linkUnit;
        lineEvents.clear();
    }
    if (lines)
        lines->Leave(id);
}

void DspCard::SendLineEvents()
{
    std::vector<LinkLineEvent> due;
    LinkLines *lines = nullptr;
    int id = 0;
    {
        std::lock_guard g(mutex);
        due.swap(lineEvents);
        lines = linkLines;
        id = linkUnit;
    }
    if (!lines)
        return;
    for (const LinkLineEvent &e : due) {
        if (e.kind == LinkLineEvent::kHold)
            lines->HoldResetAt(id, e.edgeMicros);
        else
            lines->PulseResetAt(id, e.edgeMicros);
    }
}

void DspCard::LinkPulse(int64_t edgeMicros, bool release)
{
    std::lock_guard g(mutex);
    CatchUp();
    // The samples since the edge; a release puts the counter's 0 on it.
    const int64_t since = clock.SamplesSince(clock.FromHost(edgeMicros), options.sampleRate, release);
    // The counter zeroed on the edge, with the clock's sample boundaries
    // moved onto it: a go on a counter comes at another moment.
    if (release) {
        clockSamples = since;
        RetimeRecordWaits();
    }
    syncCounter = clockSamples - since;
    const int64_t moved = rolling && !jogging ? since : 0;
    syncPosition = reverse ? position + moved : position - moved;
    syncPulsed = true;
}

void DspCard::OffsetCounter(int64_t samples)
{
    std::lock_guard g(mutex);
    CatchUp();
    clockSamples += samples;
    RetimeRecordWaits();
}

uint8_t DspCard::ChipPeek(int reg) const
{
    if (reg == 0)
        return uint8_t((chipStatus[0] & 0x3F) | digitalReceiver.Register0() |
                       (forcedUnlock || unsettledReads > 0 ? 0x40 : 0) | (dropout ? 0x80 : 0));
    uint8_t channelStatus = 0;
    if (digitalReceiver.ChannelStatus(reg, &channelStatus))
        return channelStatus;
    if (reg == 1) {
        auto it = options.boards.find(chipControl[32]);
        uint8_t board = it == options.boards.end() ? 0x30 : (it->second & 0x30);
        return uint8_t((chipStatus[1] & 0x0F) | board | (options.syncProcessor ? 0 : 0x40) |
                       (options.biphaseInput ? 0 : 0x80));
    }
    if (reg == 7)
        return uint8_t(options.hardwareVersion);
    return reg >= 0 && reg < kChipRegisters ? chipStatus[reg] : 0;
}

uint8_t DspCard::ChipRead(int reg)
{
    uint8_t v = ChipPeek(reg);
    // Status register 0 shows the PLL unlocked for a few reads after a change.
    if (reg == 0 && unsettledReads > 0)
        --unsettledReads;
    if (reg == 0)
        digitalReceiver.Register0Read();
    return v;
}

// The PLL model: the ratio of registers 20 to 23 as the driver writes them
// (enables and m - 1 in 20, divider low in 21, n - 1 bits 8-9 and divider
// bits 8-11 in 22, n - 1 low in 23).
void DspCard::PLLChanged()
{
    const uint32_t rateBefore = options.sampleRate;
    unsettledReads = kSettleReads;
    int r20 = chipControl[20];
    int d = (chipControl[21] | (chipControl[22] & 0x0F) << 8) + 1;
    int n = (chipControl[23] | ((chipControl[22] >> 4) & 3) << 8) + 1;
    int m = ((r20 >> 4) & 0xF) + 1;
    double ratio = ((r20 & 8) ? 128.0 : 16.0) * d;
    if ((r20 & 3) == 3 && n > 1)
        ratio *= double(n) / (n - 1);
    else if ((r20 & 3) == 2)
        ratio *= double(n) / (n + 1);
    if ((r20 & 4) && m > 1)
        ratio *= double(m) / (m - 1);
    auto ref = references.find(chipControl[0] & 0x0F);
    if (ref == references.end() || d < 3) {
        pllRate = 0;
        ApplyCrystal(rateBefore);
        return;
    }
    int range = (chipControl[11] >> 2) & 3;  // converter dividers: 1 double, 2 quad speed
    pllRate = ref->second * ratio / 256.0 * (range == 2 ? 4 : range == 1 ? 2 : 1);
    options.sampleRate = uint32_t(pllRate + 0.5);
    ApplyCrystal(rateBefore);
}

void DspCard::ApplyCrystal(uint32_t rateBefore)
{
    constexpr int kInternalSource = 0;
    const bool external = pllRate > 0 && (chipControl[0] & 0x0F) != kInternalSource;
    // Locked to an outside reference the clock runs at exactly the PLL's
    // rate, fraction of a hertz included (the sample clock counts whole
    // hertz): a chase holds its phase however long it runs.
    const double factor = external && options.sampleRate > 0 ? pllRate / double(options.sampleRate) : crystalFactor;
    // Only a change: setting the factor drops the clock's sub-sample carry.
    bool changed = options.sampleRate != rateBefore;
    if (std::llround(factor * 1e9) != std::llround(clock.RateFactor() * 1e9)) {
        clock.RateFactor(factor);
        changed = true;
    }
    if (changed)
        RetimeRecordWaits();
}

int32_t DspCard::DownloadChip(uintptr_t *block, size_t size)
{
    if (size != 3 || block[1] > kMaxCommandWords || (block[1] && !block[0]))
        return B_BAD_VALUE;
    std::lock_guard g(mutex);
    const auto *data = reinterpret_cast<const uint16_t *>(block[0]);
    chipImage.assign(data, data + block[1]);
    return B_OK;
}

int32_t DspCard::Transfer(uint32_t command, uintptr_t *block, size_t size)
{
    if (size != 3 || block[1] > kMaxCommandWords || (block[1] && !block[0]))
        return B_BAD_VALUE;
    std::lock_guard g(mutex);
    size_t count = block[1];
    if (command == kTransmitWords) {
        const auto *data = reinterpret_cast<const uint32_t *>(block[0]);
        if (transmitted.size() < kMaxCommandWords)
            transmitted.insert(transmitted.end(), data, data + count);
        pendingOut.insert(pendingOut.end(), data, data + count);
        return B_OK;
    }
    auto *data = reinterpret_cast<uint32_t *>(block[0]);
    // The sense of the last check condition goes out through request 115.
    if (command == kReceiveWordsSecond && !senseWords.empty()) {
        size_t k = std::min(count, senseWords.size());
        std::copy(senseWords.begin(), senseWords.begin() + long(k), data);
        std::fill(data + k, data + count, 0u);
        senseWords.clear();
        return B_OK;
    }
    size_t n = std::min(count, toReceive.size());
    std::copy(toReceive.begin(), toReceive.begin() + long(n), data);
    std::fill(data + n, data + count, 0u);
    toReceive.erase(toReceive.begin(), toReceive.begin() + long(n));
    return B_OK;
}

int32_t DspCard::ReadMessages(uint32_t *block, size_t size)
{
    if (size != 12)
        return B_BAD_VALUE;
    std::lock_guard g(mutex);
    if (notReadyOnce) {
        notReadyOnce = false;
        return B_ERROR;
    }
    std::fill(block, block + 12, 0u);
    block[0] = lost;
    lost = 0;
    block[1] = uint32_t(messages.size());
    if (!messages.empty()) {
        std::copy(messages.front().begin(), messages.front().end(), block + 2);
        messages.pop_front();
    }
    return B_OK;
}

int32_t DspCard::ReadStatus(uint32_t *block, size_t size)
{
    if (size != 16 && size != 40)
        return B_BAD_VALUE;
    // The full read's meters: what each track shows, taken under the
    // card's lock, and the peaks worked out after it is let go. The card's
    // lock is the one the host's audio thread takes at every period: a poll
    // holds it only to copy the figures, never for the 24 meters' windows.
    // The meter lock keeps one full read's meters from crossing another's.
    std::unique_lock<std::mutex> meterHold(meterMutex, std::defer_lock);
    if (size == 40)
        meterHold.lock();
    MeterTake takes[24];
    int64_t meterAt = 0;
    int window = 0;
    uint32_t rate = 0;
    {
        std::lock_guard g(mutex);
        CatchUp();
        int64_t now = clock.Micros();
        block[0] = uint32_t(uint64_t(now));
        block[1] = uint32_t(uint64_t(now) >> 32);
        block[2] = uint32_t(position) & kWordMask;
        block[3] = uint32_t(uint64_t(position) >> 24);
        block[4] = uint32_t(clockSamples) & kWordMask;
        block[5] = uint32_t(clock.MicrosSinceStart()) & kWordMask;  // card time, microseconds
        for (int i = 6; i < 16; ++i)
            block[i] = statusWords[i];
        if (CardKind() == AudioOnly) {
            block[6] = (statusWords[6] & ~0x08u) | (rolling ? 0x08u : 0);
            block[8] = recording & kWordMask;
            block[12] = ChipPeek(0);
            block[13] = ChipPeek(1);
            // The firmware reads the chip to fill the block, so a PLL that has
            // settled shows locked in the block too; otherwise a host that reads
            // the chip only through the block would see it unlocked for ever.
            if (unsettledReads > 0)
                --unsettledReads;
        }
        if (size == 40) {
            // The meters show the peak of the last window of samples once
            // any has rolled since the last read; with none rolled they hold
            // what they showed. A read soon after another still sees a whole
            // window: a peak over a few samples of a steady tone would read
            // as a drop in level (the host's polls bunch up on a loaded
            // machine).
            window = position > meteredTo ? kMeterWindow : 0;
            meteredTo = meterAt = position;
            rate = plane.SampleRate();
            for (int t = 0; t < 24; ++t)
                TakeMeter(t, window, &takes[t]);
        }
    }
    if (size == 40)
        for (int t = 0; t < 24; ++t) {
            if (takes[t].measure)
                metered[t] = HostAudioPlane::PeakOf(takes[t].input, t, meterAt, window, rate);
            else if (!takes[t].hold)
                metered[t] = takes[t].level;
            block[16 + t] = metered[t] & kWordMask;
        }
    return B_OK;
}

void DspCard::SetRunningFirmware(uint32_t word)
{
    std::lock_guard g(mutex);
    options.runningFirmware = word;
}

void DspCard::FailSends(int n)
{
    std::lock_guard g(mutex);
    failSends = n;
}

void DspCard::FailWaits(int n)
{
    std::lock_guard g(mutex);
    failWaits = n;
}

void DspCard::FailChipProgramming(int n, uint32_t code)
{
    std::lock_guard g(mutex);
    failPrograms = n;
    programError = code;
}

void DspCard::PostMessage(uint32_t word, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3)
{
    std::lock_guard g(mutex);
    messages.push_back({word, p0, p1, p2, p3});
}

void DspCard::LoseMessages(uint32_t n)
{
    std::lock_guard g(mutex);
    lost += n;
}

void DspCard::AnswerNotReadyOnce()
{
    std::lock_guard g(mutex);
    notReadyOnce = true;
}

void DspCard::SetClock(std::function<int64_t()> micros)
{
    std::lock_guard g(mutex);
    CatchUp();
    clock.RunExternal(std::move(micros));
    clockSamples = 0;
    RetimeRecordWaits();
}

void DspCard::UseRealTimeClock(double multiple)
{
    std::lock_guard g(mutex);
    CatchUp();
    clock.RunPaced(multiple);
    RetimeRecordWaits();
}

void DspCard::SetRateFactor(double factor)
{
    std::lock_guard g(mutex);
    CatchUp();
    if (factor > 0)
        crystalFactor = factor;
    ApplyCrystal(options.sampleRate);
}

void DspCard::FramePulse()
{
    std::lock_guard g(mutex);
    CatchUp();
    syncCounter = clockSamples;
    syncPosition = position;
    syncPulsed = true;
}

void DspCard::UseSteppedClock()
{
    std::lock_guard g(mutex);
    CatchUp();
    clock.RunStepped();
    RetimeRecordWaits();
}

bool DspCard::Step(int64_t samples)
{
    std::lock_guard g(mutex);
    if (!clock.Step(samples, options.sampleRate))
        return false;
    RunFor(samples);
    return true;
}

SampleClock::Mode DspCard::ClockMode() const
{
    std::lock_guard g(mutex);
    return clock.ClockMode();
}

void DspCard::SetSampleRate(uint32_t rate)
{
    std::lock_guard g(mutex);
    CatchUp();
    const bool changed = rate != options.sampleRate;
    options.sampleRate = rate;
    if (changed)
        RetimeRecordWaits();
}

void DspCard::SetPosition(int64_t sample, bool roll)
{
    std::lock_guard g(mutex);
    CatchUp();
    position = sample;
    const bool started = roll && !rolling;
    rolling = roll;
    if (started)
        StartedRolling();
}

void DspCard::SetStatusWord(int index, uint32_t value)
{
    std::lock_guard g(mutex);
    if (index >= 6 && index < 16)
        statusWords[index] = value;
}

// A level set by a test wins; otherwise, on the audio-only card while the
// transport rolls, a track that records or monitors its input reports the
// peak of that input over the last meter window of samples (measured once
// the card's lock is let go, from the input taken here), and any other
// track the peak of what its output played from the host's buffers over
// the last window rolled. A standing card's tracks report silence.
void DspCard::TakeMeter(int track, int window, MeterTake *take)
{
    if (levels[track] != 0 || CardKind() != AudioOnly || !rolling) {
        take->level = levels[track];
        return;
    }
    if (!((recording | monitorMask) & (1u << track))) {
        take->level = plane.PlayedPeak(track);
        return;
    }
    if (window > 0) {
        take->measure = true;
        take->input = plane.Input(track);
    } else {
        take->hold = true;
    }
}

void DspCard::SetLevel(int track, uint32_t level)
{
    std::lock_guard g(mutex);
    if (track >= 0 && track < 24)
        levels[track] = level;
}

void DspCard::SetReferenceDropout(bool on)
{
    std::lock_guard g(mutex);
    dropout = on;
}

void DspCard::SetPLLUnlocked(bool on)
{
    std::lock_guard g(mutex);
    forcedUnlock = on;
}

void DspCard::SetReference(int source, double hz)
{
    std::lock_guard g(mutex);
    references[source] = hz;
}

void DspCard::SetBoard(uint8_t select, uint8_t answer)
{
    std::lock_guard g(mutex);
    options.boards[select] = answer;
}

void DspCard::SetSyncProcessor(bool on)
{
    std::lock_guard g(mutex);
    options.syncProcessor = on;
}

double DspCard::PLLSampleRate() const
{
    std::lock_guard g(mutex);
    return pllRate;
}

void DspCard::SetChipStatus(int reg, uint8_t value)
{
    std::lock_guard g(mutex);
    if (reg >= 0 && reg < kChipRegisters)
        chipStatus[reg] = value;
}

uint8_t DspCard::ChipControl(int reg) const
{
    std::lock_guard g(mutex);
    return reg >= 0 && reg < kChipRegisters ? chipControl[reg] : 0;
}

std::vector<std::pair<int, uint8_t>> DspCard::ChipWrites() const
{
    std::lock_guard g(mutex);
    return chipWrites;
}

void DspCard::SetAESStatus(int source, const AESChannelStatus &status)
{
    std::lock_guard g(mutex);
    digitalReceiver.SetAES(source, status);
}

AESChannelStatus DspCard::AESStatus(int source) const
{
    std::lock_guard g(mutex);
    return digitalReceiver.AES(source);
}

void DspCard::SetTDIFInput(uint32_t rate, bool locked)
{
    std::lock_guard g(mutex);
    digitalReceiver.SetTDIF(rate, locked);
}

int DspCard::AESReadStarts() const
{
    std::lock_guard g(mutex);
    return digitalReceiver.ReadStarts();
}

int DspCard::AESStatusPolls() const
{
    std::lock_guard g(mutex);
    return digitalReceiver.StatusPolls();
}

std::vector<std::vector<uint32_t>> DspCard::Commands() const
{
    std::lock_guard g(mutex);
    return commands;
}

bool DspCard::Booted() const
{
    std::lock_guard g(mutex);
    return booting;
}

size_t DspCard::CodeWordsLoaded() const
{
    std::lock_guard g(mutex);
    return codeWords;
}

bool DspCard::FirmwareStarted() const
{
    std::lock_guard g(mutex);
    return started;
}

std::vector<uint16_t> DspCard::ChipImage() const
{
    std::lock_guard g(mutex);
    return chipImage;
}

int DspCard::ChipProgrammings() const
{
    std::lock_guard g(mutex);
    return chipProgrammings;
}

std::vector<uint32_t> DspCard::TransmittedWords() const
{
    std::lock_guard g(mutex);
    return transmitted;
}

void DspCard::SetReceiveWords(std::vector<uint32_t> words)
{
    std::lock_guard g(mutex);
    toReceive = std::move(words);
}

void DspCard::NoBurstMemory(bool on)
{
    std::lock_guard g(mutex);
    noBurstMemory = on;
}

int32_t DspCard::AudioRequest(uint32_t command, uintptr_t *block, size_t size)
{
    if (size != 4)
        return B_BAD_VALUE;
    if (command != kAOMix) {
        // {buffer, count, third word, bytes per sample}
        if (block[1] > kMaxCommandWords || (block[1] && !block[0]) || block[3] < 1 || block[3] > 4)
            return B_BAD_VALUE;
    }
    AudioLock g(*this);
    CatchUp();
    auto &last = audioRequests[command];
    if (command == kAOMix) {
        // Thirty-two-bit words: the block carries no pointer.
        const auto *words = reinterpret_cast<const uint32_t *>(block);
        last = {words[0], words[1], words[2], words[3]};
        ++mixRequests;
        return B_OK;
    }
    std::copy(block, block + 4, last.begin());
    auto offset = int64_t(intptr_t(block[2]));
    bool ok = command == kTransmitWords
                  ? plane.Send(reinterpret_cast<const unsigned char *>(block[0]), block[1], offset, int(block[3]))
                  : plane.Receive(reinterpret_cast<unsigned char *>(block[0]), block[1], offset, int(block[3]));
    return ok ? B_OK : B_BAD_VALUE;
}

std::array<uintptr_t, 4> DspCard::LastAudioRequest(uint32_t request) const
{
    std::lock_guard g(mutex);
    auto it = audioRequests.find(request);
    return it == audioRequests.end() ? std::array<uintptr_t, 4>{} : it->second;
}

}  // namespace sim

namespace sim {

// ---- the host data plane -------------------------------------------------------

int32_t DspCard::WaitForPeriod(uint32_t *record, size_t size)
{
    if (size != size_t(HostAudioPlane::kRecordWords))
        return B_BAD_VALUE;
    return WaitForRecord(record, size);
}

int64_t DspCard::PeriodEndMicros(int periodsBack) const
{
    if (!rolling)
        return -1;
    // The ring moves with the position: a jog reaches the end at its factor.
    const int64_t ahead = ClockFor(plane.ToPeriodEnd());
    if (ahead < 0)
        return -1;
    return clock.HostMicrosAfter(ahead - int64_t(periodsBack) * ClockFor(plane.BufferSamples()), options.sampleRate);
}

int DspCard::MixRequests() const
{
    std::lock_guard g(mutex);
    return mixRequests;
}

}  // namespace sim
