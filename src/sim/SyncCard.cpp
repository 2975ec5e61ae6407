#include "sim/SyncCard.h"

#include <algorithm>

#include "platform/Status.h"

namespace sim {

namespace {

enum : uint32_t { kRead = 16, kWrite = 17, kWaitInterrupt = 18, kMADIReadData = 19, kMADILoadCode = 20 };
constexpr uint32_t kDataPort = 288, kFPGAType = 311, kFPGAControl = 319, kDualPort = 304;
constexpr uint32_t kTB7DualPortFirst = 4096, kTB7DualPortLast = 5119;
constexpr size_t kMaxWrites = 1u << 16;
constexpr size_t kMaxWords = 8u << 20;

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
}

int32_t SyncCard::Control(uint32_t command, void *argument, size_t size)
{
    auto *block = static_cast<uint32_t *>(argument);
    if (!block)
        return B_BAD_VALUE;
    switch (command) {
    case kRead:
        LogControl(command, argument, size);
        return size == 1 ? ReadRegister(block) : B_BAD_VALUE;
    case kWrite:
        LogControl(command, argument, size);
        return size == 2 ? WriteRegister(block) : B_BAD_VALUE;
    case kWaitInterrupt: {
        if (CardKind() == Madi || size != 6)
            break;
        {
            std::lock_guard<std::mutex> g(mutex);
            ++interruptRequests;
            if (failWaits) {
                LogControl(command, argument, size);
                return B_ERROR;
            }
        }
        int32_t rc = CardDevice::Control(command, argument, size);
        if (rc != B_OK)
            return rc;
        std::lock_guard<std::mutex> g(mutex);
        std::fill(block, block + 6, 0u);
        if (!interrupts.empty()) {
            std::copy(interrupts.front().begin(), interrupts.front().end(), block);
            interrupts.pop_front();
        }
        return B_OK;
    }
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
        }
        block[0] = (init ? 1u : 0u) | (done ? 2u : 0u);
        return B_OK;
    }
    auto it = registers.find(reg);
    block[0] = it == registers.end() ? 0 : it->second;
    return B_OK;
}

int32_t SyncCard::WriteRegister(uint32_t *block)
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
        }
        return B_OK;
    }
    if (CardKind() == SyncProcessor && reg == kDataPort && init && !done && !progLow)
        ConfigurationByte(uint8_t(value));
    if ((CardKind() == SyncProcessor && reg == kDualPort) ||
        (CardKind() == TB7 && reg >= kTB7DualPortFirst && reg <= kTB7DualPortLast))
        ++dualPortClears;
    registers[reg] = value;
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
    {
        std::lock_guard<std::mutex> g(mutex);
        interrupts.push_back(record);
    }
    RaiseInterrupt();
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
