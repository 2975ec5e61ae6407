#include "sim/SyncCard.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/Clock.h"
#include "platform/Status.h"
#include "sim/DeviceTable.h"
#include "sim/SyncCardUart.h"

namespace sim {

namespace {

enum : uint32_t { kRead = 16, kWrite = 17, kWaitInterrupt = 18, kMADIReadData = 19, kMADILoadCode = 20 };
enum : uint32_t {
    kPortReset = 32,
    kUartRead = 33,
    kUartWrite = 34,
    kFlowSet = 35,
    kFlowGet = 36,
    kPortDebug = 37,
    kMaxFifo = 38,
    kQueueAdd = 48,
    kQueueGet = 49,
    kQueueState = 50,
    kSendBytes = 51,
    kReceiveBytes = 52,
};
constexpr uint32_t kMaxBlockBytes = 250;
constexpr uint32_t kControl0 = 288, kControl1 = 289;
// Control register 288's frame line (SMPTFRM) and the interrupt source bit
// of a timecode input frame.
constexpr uint32_t kFrameLineEnable = 0x20, kTimecodeFrameSource = 0x20;
constexpr uint32_t kQuarterFrameEnable = 0x40;
constexpr uint32_t kQuarterFrameSource = 0x40;
// The source bit of a UART's receive interrupt (model 1).
constexpr uint32_t kSerialReceiveSource = 0x80;
constexpr uint32_t kDataPort = 288, kFPGAType = 311, kFPGAControl = 319, kDualPort = 304;
constexpr uint32_t kTB7DualPortFirst = 4096, kTB7DualPortLast = 5119;
constexpr size_t kMaxWrites = 1u << 16;
constexpr size_t kMaxWords = 8u << 20;
// The card whose handler raises the UARTs' receive interrupts.
std::atomic<SyncCard *> gUartCard{nullptr};

uint8_t Reversed(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r |= uint8_t(0x80u >> i);
    return r;
}

}  // namespace

SyncCard::SyncCard(Kind kind, uint8_t type)
    : CardDevice(kind, 1, kind == Madi ? std::initializer_list<uint32_t>{} : std::initializer_list<uint32_t>{18}),
      fpgaType(type)
{
    if (kind == Madi) {
        registers[15] = 0x01010203;  // type 1, version 1.02.03
        registers[1911] = 0;
    }
    // The UARTs outlive a card (they stand for the chips of whichever card
    // is in the slot): a new card's start as from power-on, not with the
    // flow state or registers a former card left.
    if (kind != Madi)
        for (int i = 0; i < SyncCardUart::kUarts; ++i)
            SyncCardUart::Uart(i).PowerOn();
    // Model 1 serves its UARTs' interrupts and tells the host of received
    // data; the TB7 hands received bytes over by block requests only.
    if (kind == SyncProcessor) {
        gUartCard = this;
        for (int i = 0; i < SyncCardUart::kUarts; ++i)
            SyncCardUart::Uart(i).SetReceiveInterrupt([this, i] { RaiseSerialReceive(uint32_t(4 + i)); });
    }
}

SyncCard::~SyncCard()
{
    // The UARTs outlive the card: their interrupt line is taken back, unless
    // a later card holds it already.
    SyncCard *self = this;
    if (gUartCard.compare_exchange_strong(self, nullptr))
        for (int i = 0; i < SyncCardUart::kUarts; ++i)
            SyncCardUart::Uart(i).SetReceiveInterrupt({});
}

void SyncCard::RaiseSerialReceive(uint32_t port)
{
    {
        std::lock_guard<std::mutex> g(mutex);
        for (const auto &record : interrupts)
            if ((record[0] & kSerialReceiveSource) && record[3] == port)
                return;
        const int64_t now = platform::MonotonicMicros();
        interrupts.push_back(
            {kSerialReceiveSource, uint32_t(uint64_t(now)), uint32_t(uint64_t(now) >> 32), port, 0, 0});
    }
    RaiseInterrupt();
}

int32_t SyncCard::Control(uint32_t command, void *argument, size_t size)
{
    auto *block = static_cast<uint32_t *>(argument);
    if (!block)
        return B_BAD_VALUE;
    switch (command) {
    case kRead: LogControl(command, argument, size); return size == 1 ? ReadRegister(block) : B_BAD_VALUE;
    case kWrite: {
        LogControl(command, argument, size);
        if (size != 2)
            return B_BAD_VALUE;
        bool wake = false;
        const int32_t rc = WriteRegister(block, &wake);
        if (wake)
            RaiseInterrupt();
        return rc;
    }
    case kWaitInterrupt:
        if (CardKind() == Madi || size != 6)
            break;
        return WaitInterrupt(argument, size);
    case kPortReset:
    case kUartRead:
    case kUartWrite:
    case kFlowSet:
    case kFlowGet:
    case kPortDebug:
    case kMaxFifo:
    case kQueueAdd:
    case kQueueGet:
    case kQueueState:
        if (CardKind() != SyncProcessor)
            break;
        LogControl(command, argument, size);
        return PortRequest(command, block, size);
    case kSendBytes:
    case kReceiveBytes:
        if (CardKind() == Madi)
            break;
        LogControl(command, argument, size);
        return BlockRequest(command, block, size);
    case kMADILoadCode: {
        if (CardKind() != Madi)
            break;
        LogControl(command, argument, size);
        // {n, n code words}, passed with the length n.
        if (block[0] != size || size > kMaxWords)
            return B_BAD_VALUE;
        std::lock_guard<std::mutex> g(mutex);
        madiCode.assign(block + 1, block + 1 + size);
        return B_OK;
    }
    case kMADIReadData: {
        if (CardKind() != Madi)
            break;
        LogControl(command, argument, size);
        if (block[0] != size || size > kMaxWords)
            return B_BAD_VALUE;
        std::lock_guard<std::mutex> g(mutex);
        for (size_t i = 0; i < size; ++i)
            block[1 + i] = i < madiData.size() ? madiData[i] : 0;
        return B_OK;
    }
    default: break;
    }
    return CardDevice::Control(command, argument, size);
}

// The UART and queue requests of model 1 on runtime ports 4 to 7.
int32_t SyncCard::PortRequest(uint32_t command, uint32_t *block, size_t size)
{
    static const size_t kWords[] = {1, 2, 3, 2, 1, 2, 2};  // 32 to 38
    size_t need = command >= kQueueAdd ? (command == kQueueAdd ? 3 : 2) : kWords[command - kPortReset];
    if (size < need || block[0] < 4 || block[0] > 7)
        return B_BAD_VALUE;
    SyncCardUart &uart = SyncCardUart::Uart(int(block[0]) - 4);
    switch (command) {
    case kPortReset: uart.Reset(); break;
    case kUartRead: block[0] = uart.ReadRegister(int(block[1] & 7)); break;
    case kUartWrite: uart.WriteRegister(int(block[1] & 7), uint8_t(block[2])); break;
    case kFlowSet: uart.Flow(uint16_t(block[1])); break;
    case kFlowGet: block[0] = uart.Flow(); break;
    case kPortDebug: uart.Debug(uint16_t(block[1])); break;
    case kMaxFifo: uart.MaxFifo(int(block[1] & 0xFFFF)); break;
    case kQueueAdd: uart.QueueAdd(block[1] ? 1 : 0, uint16_t(block[2])); break;
    case kQueueGet: block[0] = uart.QueueGet(block[1] ? 1 : 0); break;
    default: {
        // Passed with size 2 in a three-word block: count, pause, resume.
        uint32_t count = 0, pause = 0, resume = 0;
        uart.QueueState(block[1] ? 1 : 0, &count, &pause, &resume);
        block[0] = count;
        block[1] = pause;
        block[2] = resume;
        break;
    }
    }
    return B_OK;
}

// Block sends and receives of both models: {port - 4, timeout low, high, n,
// n bytes one per word}. The timeout is in microseconds, INT64_MAX for ever.
int32_t SyncCard::BlockRequest(uint32_t command, uint32_t *block, size_t size)
{
    if (size < 4 || block[0] > 3 || block[3] > kMaxBlockBytes)
        return B_BAD_VALUE;
    uint32_t n = block[3];
    if (command == kSendBytes && size < 4 + n)
        return B_BAD_VALUE;
    uint64_t us = uint64_t(block[2]) << 32 | block[1];
    int64_t micros = us >= uint64_t(INT64_MAX) ? -1 : int64_t(us);
    SyncCardUart &uart = SyncCardUart::Uart(int(block[0]));
    if (CardKind() == TB7)
        StartBufferedChannel(int(block[0]));
    if (command == kReceiveBytes) {
        uart.ReceiveBlock(block + 4, int(n), micros);
        return B_OK;
    }
    uint8_t bytes[kMaxBlockBytes];
    for (uint32_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(block[4 + i]);
    return uart.SendBlock(bytes, int(n), micros) ? B_OK : B_TIMED_OUT;
}

// The TB7's firmware runs its channels itself: MIDI (port 5) at 31250 bits
// per second, the others at 38400.
void SyncCard::StartBufferedChannel(int channel)
{
    {
        std::lock_guard<std::mutex> g(mutex);
        if (buffered[channel])
            return;
        buffered[channel] = true;
    }
    SyncCardUart::Uart(channel).StartBuffered(channel == 1 ? 31250 : 38400);
}

void SyncCard::StopRequests()
{
    CardDevice::StopRequests();
    if (CardKind() == Madi)
        return;
    for (int i = 0; i < SyncCardUart::kUarts; ++i)
        SyncCardUart::Uart(i).StopWaits();
}

// Request 18: the next posted record; while quarter frames are paced, a
// quarter-frame record when one falls due first. Every raise stands for one
// record, for a wake of the card's own (the pacing changed: the waiter
// looks again, no record) or for a plain raise (an empty record). A record
// taken before its raise was waited for leaves that raise to come as a wake
// of its own, so no raise ever gives an invented record.
int32_t SyncCard::WaitInterrupt(void *argument, size_t size)
{
    auto *block = static_cast<uint32_t *>(argument);
    {
        std::lock_guard<std::mutex> g(mutex);
        ++interruptRequests;
    }
    LogControl(kWaitInterrupt, argument, size);
    {
        std::lock_guard<std::mutex> g(mutex);
        if (failWaits)
            return B_ERROR;
    }
    for (;;) {
        int64_t dueIn = -1;
        {
            std::lock_guard<std::mutex> g(mutex);
            std::fill(block, block + 6, 0u);
            if (!interrupts.empty()) {
                std::copy(interrupts.front().begin(), interrupts.front().end(), block);
                interrupts.pop_front();
                ++selfWakes;  // its raise is still to be waited for
                return B_OK;
            }
            const int64_t now = platform::MonotonicMicros();
            dueIn = QuarterFrameDueIn(now);
            if (dueIn == 0) {
                const int64_t period = QuarterFramePeriod();
                nextQuarterFrame += period;
                // A waiter that fell far behind (a stalled host) resumes
                // from now instead of raising a burst of late quarter frames.
                if (nextQuarterFrame < now - 4 * period)
                    nextQuarterFrame = now + period;
                ++quarterFramesRaised;
                block[0] = kQuarterFrameSource;
                block[1] = uint32_t(uint64_t(now));
                block[2] = uint32_t(uint64_t(now) >> 32);
                return B_OK;
            }
        }
        const status_t s = WaitForInterrupt(dueIn < 0 ? platform::kWaitForever : dueIn);
        if (s == B_TIMED_OUT)
            continue;
        if (s != B_OK)
            return B_INTERRUPTED;
        std::lock_guard<std::mutex> g(mutex);
        if (!interrupts.empty()) {
            std::copy(interrupts.front().begin(), interrupts.front().end(), block);
            interrupts.pop_front();
            return B_OK;
        }
        if (selfWakes > 0) {
            --selfWakes;
            continue;
        }
        return B_OK;  // a plain raise: an empty record
    }
}

uint32_t SyncCard::Control1() const
{
    // The TB7's registers sit 288 below the sync processor's.
    return CardKind() == TB7 ? kControl1 - 288 : kControl1;
}

int64_t SyncCard::QuarterFramePeriod() const
{
    // 10^6 / (4 x fps) card microseconds, stretched by the clock's multiple.
    const uint32_t rate = registers.count(Control1()) ? registers.at(Control1()) & 0x30 : 0;
    double period = 1e6 / 4.0;
    switch (rate) {
    case 0x00: period /= 24.0; break;
    case 0x10: period /= 25.0; break;
    case 0x20: period *= 1001.0 / 30000.0; break;
    default: period /= 30.0; break;
    }
    return int64_t(period / qframeMultiple);
}

int64_t SyncCard::QuarterFrameDueIn(int64_t now) const
{
    if (qframeMultiple <= 0 || nextQuarterFrame == 0)
        return -1;
    const uint32_t control = registers.count(Control1()) ? registers.at(Control1()) : 0;
    if (!(control & kQuarterFrameEnable))
        return -1;
    return nextQuarterFrame > now ? nextQuarterFrame - now : 0;
}

void SyncCard::PaceQuarterFrames(double multiple)
{
    {
        std::lock_guard<std::mutex> g(mutex);
        qframeMultiple = multiple > 0 ? multiple : 0;
        nextQuarterFrame = 0;
        const uint32_t control = registers.count(Control1()) ? registers.at(Control1()) : 0;
        if (qframeMultiple > 0 && (control & kQuarterFrameEnable))
            nextQuarterFrame = platform::MonotonicMicros() + QuarterFramePeriod();
        ++selfWakes;
    }
    RaiseInterrupt();
}

int64_t SyncCard::QuarterFramesRaised() const
{
    std::lock_guard<std::mutex> g(mutex);
    return quarterFramesRaised;
}

int32_t SyncCard::ReadRegister(uint32_t *block)
{
    std::lock_guard<std::mutex> g(mutex);
    uint32_t reg = block[0];
    if (CardKind() == SyncProcessor && reg == kFPGAType) {
        block[0] = fpgaType;
        return B_OK;
    }
    if (CardKind() == SyncProcessor && reg == kFPGAControl) {
        if (progLow) {
            progLow = false;
            init = true;
            busyReads = kBusyReads;
        }
        const bool ready = reportsReady && busyReads == 0;
        if (busyReads > 0)
            --busyReads;
        block[0] = (init ? 1u : 0u) | (done ? 2u : 0u) | (ready ? 4u : 0u);
        return B_OK;
    }
    auto it = registers.find(reg);
    block[0] = it == registers.end() ? 0 : it->second;
    return B_OK;
}

int32_t SyncCard::WriteRegister(uint32_t *block, bool *wakeWaiter)
{
    std::lock_guard<std::mutex> g(mutex);
    uint32_t reg = block[0], value = CardKind() == Madi ? block[1] : (block[1] & 0xFF);
    if (writes.size() < kMaxWrites)
        writes.emplace_back(reg, value);
    if (CardKind() == SyncProcessor && reg == kFPGAControl) {
        if (value == 0) {
            progLow = true;
            init = done = configured = false;
            fills = 0;
            stream.clear();
            lengthCount = 0;
            busyReads = kBusyReads;
        }
        return B_OK;
    }
    if (CardKind() == SyncProcessor && reg == kDataPort) {
        busyReads = kBusyReads;
        if (init && !done && !progLow)
            ConfigurationByte(uint8_t(value));
    }
    if ((CardKind() == SyncProcessor && reg == kDualPort) ||
        (CardKind() == TB7 && reg >= kTB7DualPortFirst && reg <= kTB7DualPortLast))
        ++dualPortClears;
    const uint32_t before = registers.count(reg) ? registers[reg] : 0;
    registers[reg] = value;
    if (CardKind() != Madi && reg == Control1() && qframeMultiple > 0 &&
        ((before ^ value) & (kQuarterFrameEnable | 0x30))) {
        // The quarter frames start (or change rate) a quarter frame from
        // now; a waiter asleep for good looks again.
        nextQuarterFrame = (value & kQuarterFrameEnable) ? platform::MonotonicMicros() + QuarterFramePeriod() : 0;
        ++selfWakes;
        *wakeWaiter = true;
    }
    return B_OK;
}

void SyncCard::ConfigurationByte(uint8_t sent)
{
    uint8_t b = Reversed(sent);
    if (stream.empty() && fills < 4 && b == 0xFF) {
        ++fills;
        return;
    }
    stream.push_back(b);
    size_t received = stream.size();
    if (received == 5)
        lengthCount = uint32_t(stream[2]) << 16 | uint32_t(stream[3]) << 8 | stream[4];
    if (initLowAt >= 0 && received == size_t(initLowAt))
        init = false;
    if (earlyDoneAt >= 0 && received == size_t(earlyDoneAt))
        done = true;
    if (lengthCount && 16 + 8 * received >= lengthCount)
        done = configured = true;
}

void SyncCard::EarlyDoneAt(int byte)
{
    std::lock_guard<std::mutex> g(mutex);
    earlyDoneAt = byte;
}

void SyncCard::InitLowAt(int byte)
{
    std::lock_guard<std::mutex> g(mutex);
    initLowAt = byte;
}

void SyncCard::ReportsReady(bool on)
{
    std::lock_guard<std::mutex> g(mutex);
    reportsReady = on;
}

bool SyncCard::Configured() const
{
    std::lock_guard<std::mutex> g(mutex);
    return configured;
}

size_t SyncCard::StreamBytes() const
{
    std::lock_guard<std::mutex> g(mutex);
    return stream.size();
}

uint32_t SyncCard::LengthCount() const
{
    std::lock_guard<std::mutex> g(mutex);
    return lengthCount;
}

void SyncCard::PostInterrupt(const std::array<uint32_t, 6> &record)
{
    bool pulse = false;
    {
        std::lock_guard<std::mutex> g(mutex);
        interrupts.push_back(record);
        const uint32_t control0 = CardKind() == TB7 ? kControl0 - 288 : kControl0;
        pulse = (record[0] & kTimecodeFrameSource) && registers.count(control0) &&
                (registers.at(control0) & kFrameLineEnable);
    }
    // A timecode frame ends now: with the frame line driven, the audio
    // cards latch their sync time at its edge, before the chip hears of it.
    if (pulse)
        FrameEdge();
    RaiseInterrupt();
}

void SyncCard::FrameEdge()
{
    DeviceTable &table = DeviceTable::Instance();
    for (const std::string &path : table.DevicePaths())
        if (auto card = std::dynamic_pointer_cast<CardDevice>(table.Find(path)); card && card.get() != this)
            card->FramePulse();
}

void SyncCard::FailInterruptWaits(bool on)
{
    std::lock_guard<std::mutex> g(mutex);
    failWaits = on;
}

int SyncCard::InterruptRequests() const
{
    std::lock_guard<std::mutex> g(mutex);
    return interruptRequests;
}

uint32_t SyncCard::Register(uint32_t reg) const
{
    std::lock_guard<std::mutex> g(mutex);
    auto it = registers.find(reg);
    return it == registers.end() ? 0 : it->second;
}

void SyncCard::SetRegister(uint32_t reg, uint32_t value)
{
    std::lock_guard<std::mutex> g(mutex);
    registers[reg] = value;
}

std::vector<std::pair<uint32_t, uint32_t>> SyncCard::Writes() const
{
    std::lock_guard<std::mutex> g(mutex);
    return writes;
}

int SyncCard::DualPortClears() const
{
    std::lock_guard<std::mutex> g(mutex);
    return dualPortClears;
}

std::vector<uint32_t> SyncCard::MADICode() const
{
    std::lock_guard<std::mutex> g(mutex);
    return madiCode;
}

void SyncCard::SetMADIData(std::vector<uint32_t> data)
{
    std::lock_guard<std::mutex> g(mutex);
    madiData = std::move(data);
}

}  // namespace sim
