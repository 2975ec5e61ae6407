#include "sim/ProCard.h"

#include <algorithm>
#include <utility>

#include "platform/Status.h"

namespace sim {

namespace {

enum : uint32_t { kRead = 16, kWrite = 17, kReceiveAudio = 18, kSendAudio = 19, kWaitInterrupt = 32, kConfigure = 33 };
constexpr uint32_t kWordMask = 0xFFFFFF;
constexpr uintptr_t kMaxAudioCount = 1u << 21;

}  // namespace

ProCard::ProCard(int unit, uint32_t rate) : CardDevice(Pro, unit, {kWaitInterrupt}), sampleRate(rate) {}

int32_t ProCard::Control(uint32_t command, void *argument, size_t size)
{
    if (!argument || (command != kRead && command != kWrite && command != kReceiveAudio && command != kSendAudio &&
                      command != kConfigure))
        return CardDevice::Control(command, argument, size);
    LogControl(command, argument, size);
    auto *words = static_cast<uint32_t *>(argument);
    std::lock_guard<std::mutex> g(mutex);
    CatchUp();
    switch (command) {
    case kRead:
        if (size != 1)
            return B_BAD_VALUE;
        words[0] = ReadRegister(words[0]);
        return B_OK;
    case kWrite:
        if (size != 2)
            return B_BAD_VALUE;
        WriteRegister(words[0], words[1]);
        return B_OK;
    case kConfigure:
        if (size != 2)
            return B_BAD_VALUE;
        configuration = {words[0], words[1]};
        configured = true;
        return B_OK;
    default: {
        auto *block = static_cast<uintptr_t *>(argument);
        if (size != 3 || block[1] > kMaxAudioCount || (block[1] && !block[0]))
            return B_BAD_VALUE;
        audioRequests[command] = {block[0], block[1], block[2]};
        return B_OK;
    }
    }
}

uint32_t ProCard::ReadRegister(uint32_t reg)
{
    switch (reg) {
    case kTransportRegister: return uint32_t(clockSamples) & kWordMask;
    case kSyncTimeRegister:
        syncPosition = position;
        return uint32_t(clockSamples) & kWordMask;
    case kSyncLowRegister: return uint32_t(syncPosition) & kWordMask;
    case kSyncHighRegister: return uint32_t(uint64_t(syncPosition) >> 24) & kWordMask;
    default: {
        auto it = registers.find(reg);
        return it == registers.end() ? 0 : it->second;
    }
    }
}

void ProCard::WriteRegister(uint32_t reg, uint32_t value)
{
    registers[reg] = value;
    if (reg == kTransportRegister) {
        if (value == kRun)
            running = true;
        else if (value == kStop)
            running = false;
    }
}

void ProCard::CatchUp()
{
    int64_t n = clock.Elapsed(sampleRate);
    clockSamples += n;
    if (running)
        position += n;
}

void ProCard::UseRealTimeClock(double multiple)
{
    std::lock_guard<std::mutex> g(mutex);
    CatchUp();
    clock.RunPaced(multiple);
}

void ProCard::UseSteppedClock()
{
    std::lock_guard<std::mutex> g(mutex);
    CatchUp();
    clock.RunStepped();
}

bool ProCard::Step(int64_t samples)
{
    std::lock_guard<std::mutex> g(mutex);
    if (!clock.Step(samples, sampleRate))
        return false;
    clockSamples += samples;
    if (running)
        position += samples;
    return true;
}

void ProCard::SetClock(std::function<int64_t()> micros)
{
    std::lock_guard<std::mutex> g(mutex);
    CatchUp();
    clock.RunExternal(std::move(micros));
    clockSamples = 0;
}

uint32_t ProCard::Register(uint32_t reg) const
{
    std::lock_guard<std::mutex> g(mutex);
    auto it = registers.find(reg);
    return it == registers.end() ? 0 : it->second;
}

void ProCard::SetRegister(uint32_t reg, uint32_t value)
{
    std::lock_guard<std::mutex> g(mutex);
    CatchUp();
    WriteRegister(reg, value);
}

bool ProCard::Running()
{
    std::lock_guard<std::mutex> g(mutex);
    CatchUp();
    return running;
}

int64_t ProCard::Position()
{
    std::lock_guard<std::mutex> g(mutex);
    CatchUp();
    return position;
}

void ProCard::SetPosition(int64_t sample)
{
    std::lock_guard<std::mutex> g(mutex);
    CatchUp();
    position = sample;
}

std::array<uint32_t, 2> ProCard::Configuration() const
{
    std::lock_guard<std::mutex> g(mutex);
    return configuration;
}

bool ProCard::Configured() const
{
    std::lock_guard<std::mutex> g(mutex);
    return configured;
}

std::array<uintptr_t, 3> ProCard::LastAudioRequest(uint32_t request) const
{
    std::lock_guard<std::mutex> g(mutex);
    auto it = audioRequests.find(request);
    return it == audioRequests.end() ? std::array<uintptr_t, 3>{} : it->second;
}

}  // namespace sim
