/*
 * Simulates a sound card driven by numbered registers, with audio passed through a host plane. No
 * thread moves it: entry points call CatchUp, which turns the time elapsed on the sample clock
 * into samples and lets Advance roll the transport. Anything that reads or changes the transport
 * must catch up first, or past samples would be played under the new state. Audio, records and
 * position then follow from Roll and Stop, under the card's mutex.
 */
#include "sim/ProCard.h"

#include <algorithm>
#include <utility>

#include "platform/Clock.h"
#include "platform/Status.h"
#include "platform/Thread.h"

namespace sim {

namespace {

enum : uint32_t {
    kRead = 16,
    kWrite = 17,
    kReceiveAudio = 18,
    kSendAudio = 19,
    kWaitInterrupt = 32,
    kConfigure = 33,
    kPathStatus = 34,
};
constexpr uint32_t kWordMask = 0xFFFFFF;
constexpr uintptr_t kMaxAudioCount = 1u << 21;

}  // namespace

ProCard::ProCard(int unit, uint32_t rate)
    : HostPlaneCard(Pro, unit, {kWaitInterrupt}, kBufferSamples, kBufferCount, kBytesPerSample), sampleRate(rate)
{
    // The events reach only a host that waits for the whole record.
    plane.ReportEvents(true);
    plane.SetSampleRate(rate);
}

// Here `size` counts words, not bytes: 1 for a register read, 2 for a write or configuration, 3 or
// 4 for audio. The two waiting and status requests are answered before the lock below is taken,
// and requests not known here go to CardDevice.
int32_t ProCard::Control(uint32_t command, void *argument, size_t size)
{
    if (argument && command == kWaitInterrupt) {
        LogControl(command, argument, size);
        return WaitForPeriod(static_cast<uint32_t *>(argument), size);
    }
    if (argument && command == kPathStatus) {
        LogControl(command, argument, size);
        return PathStatus(static_cast<uint32_t *>(argument), size);
    }
    if (!argument || (command != kRead && command != kWrite && command != kReceiveAudio && command != kSendAudio &&
                      command != kConfigure))
        return CardDevice::Control(command, argument, size);
    LogControl(command, argument, size);
    auto *words = static_cast<uint32_t *>(argument);
    AudioLock g(*this, command == kReceiveAudio || command == kSendAudio);
    // Samples up to now run under the old registers before the request changes any.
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
        // A null buffer is accepted only with a count of zero.
        if ((size != 3 && size != 4) || block[1] > kMaxAudioCount || (block[1] && !block[0]))
            return B_BAD_VALUE;
        // The fourth word, when given, is the host's bytes a sample.
        const int width = size == 4 ? int(block[3]) : kBytesPerSample;
        if (width < 1 || width > 4)
            return B_BAD_VALUE;
        audioRequests[command] = {block[0], block[1], block[2]};
        // Goes through the signed type first, so a negative offset stays negative when widened to
        // 64 bits.
        auto offset = int64_t(intptr_t(block[2]));
        bool ok = command == kSendAudio
                      ? plane.Send(reinterpret_cast<const unsigned char *>(block[0]), block[1], offset, width)
                      : plane.Receive(reinterpret_cast<unsigned char *>(block[0]), block[1], offset, width);
        return ok ? B_OK : B_BAD_VALUE;
    }
    }
}

// Transport, sync and state registers are computed live; any other returns the last value written,
// or 0 if there was none.
uint32_t ProCard::ReadRegister(uint32_t reg)
{
    switch (reg) {
    case kTransportRegister: return uint32_t(clockSamples) & kWordMask;
    // Reading the sync time also freezes the position, so the low and high halves read afterwards
    // belong together. It must be read first. A position of 16777221 then reads as low 5 and high
    // 1.
    case kSyncTimeRegister: syncPosition = position; return uint32_t(clockSamples) & kWordMask;
    case kSyncLowRegister: return uint32_t(syncPosition) & kWordMask;
    case kSyncHighRegister: return uint32_t(uint64_t(syncPosition) >> 24) & kWordMask;
    case kStateRegister: return running ? kRollingBit : 0;
    default: {
        auto it = registers.find(reg);
        return it == registers.end() ? 0 : it->second;
    }
    }
}

void ProCard::WriteRegister(uint32_t reg, uint32_t value)
{
    // Kept even when it has no effect of its own: the low halves of the cue and stop points wait
    // here until their high half is written.
    registers[reg] = value;
    switch (reg) {
    case kTransportRegister:
    case kDirectionRegister:
    case kCueHighRegister:
    case kRecordRegister:
    case kStopHighRegister: WriteTransportRegister(reg, value); break;
    default: break;
    }
}

void ProCard::WriteTransportRegister(uint32_t reg, uint32_t value)
{
    const auto low = [&](uint32_t lowReg) {
        auto it = registers.find(lowReg);
        return it == registers.end() ? 0u : it->second & kWordMask;
    };
    switch (reg) {
    case kTransportRegister:
        // Repeating kRun on a rolling card does nothing, so the plane isn't restarted in mid-run.
        if (value == kRun && !running) {
            running = true;
            StartedRolling();
            plane.Restart();
            plane.RecordingChanged(position, recordingSet);
        } else if (value == kStop && running) {
            Stop();
        }
        break;
    case kDirectionRegister: reverse = (value & 1) != 0; break;
    // The high half triggers the move, so the low half must be written before it. High 1 with low
    // 5 gives 16777216 + 5 = 16777221.
    case kCueHighRegister: position = int64_t((uint64_t(value & kWordMask) << 24) | low(kCueLowRegister)); break;
    case kRecordRegister:
        recordingSet = value & kWordMask;
        if (running)
            plane.RecordingChanged(position, recordingSet);
        break;
    case kStopHighRegister:
        // Both halves at kNoSample mean no stop point, held as -1.
        stopAt = (value & kWordMask) == kNoSample && low(kStopLowRegister) == kNoSample
                     ? -1
                     : int64_t((uint64_t(value & kWordMask) << 24) | low(kStopLowRegister));
        break;
    default: break;
    }
}

void ProCard::Stop()
{
    running = false;
    // Read before the plane is told, as the call may add records; RaiseRecords is given the
    // earlier count to compare with.
    size_t before = plane.PendingRecords();
    plane.Stopped(position, 0);
    RaiseRecords(before, false);
}

void ProCard::CatchUp() { Advance(clock.Elapsed(sampleRate)); }

void ProCard::Advance(int64_t n)
{
    // The card's sample clock runs on whether or not the transport rolls.
    clockSamples += n;
    if (!running)
        return;
    // The stop sample ahead in the play direction ends the run there.
    const int64_t toStop = stopAt < 0 ? -1 : reverse ? position - stopAt : stopAt - position;
    // A negative distance means no stop point, or one already behind, so all n samples roll. From
    // 1000 with a stop at 1480 and n = 1000, only 480 roll and the card stops; the other 520 count
    // on clockSamples alone. A distance of 0 stops at once.
    if (toStop < 0 || toStop > n) {
        Roll(n);
        return;
    }
    Roll(toStop);
    // Cleared so that a new run from this same sample doesn't stop immediately.
    stopAt = -1;
    Stop();
}

void ProCard::Roll(int64_t n)
{
    if (n <= 0)
        return;
    size_t before = plane.PendingRecords();
    // The plane gets the position where the stretch begins, so position moves only afterwards. In
    // reverse, 480 samples from 1000 end at 520.
    plane.Roll(n, position, reverse);
    position += reverse ? -n : n;
    RaiseRecords(before, true);
}

void ProCard::UseRealTimeClock(double multiple)
{
    std::lock_guard g(mutex);
    // Time passed under the old clock mode is settled before the switch; the waits are then timed
    // again, since their deadlines came from the old mode.
    CatchUp();
    clock.RunPaced(multiple);
    RetimeRecordWaits();
}

void ProCard::UseSteppedClock()
{
    std::lock_guard g(mutex);
    CatchUp();
    clock.RunStepped();
    RetimeRecordWaits();
}

bool ProCard::Step(int64_t samples)
{
    std::lock_guard g(mutex);
    // A refused step leaves the counter and the transport as they were.
    if (!clock.Step(samples, sampleRate))
        return false;
    Advance(samples);
    return true;
}

void ProCard::SetClock(std::function<int64_t()> micros)
{
    std::lock_guard g(mutex);
    CatchUp();
    clock.RunExternal(std::move(micros));
    // The sample counter starts again with the new clock, while the transport position stays.
    clockSamples = 0;
    RetimeRecordWaits();
}

// Gives the value last written, not the live one ReadRegister works out: for the transport
// register that is the last command, not the sample clock.
uint32_t ProCard::Register(uint32_t reg) const
{
    std::lock_guard g(mutex);
    auto it = registers.find(reg);
    return it == registers.end() ? 0 : it->second;
}

void ProCard::SetRegister(uint32_t reg, uint32_t value)
{
    std::lock_guard g(mutex);
    CatchUp();
    WriteRegister(reg, value);
}

bool ProCard::Running()
{
    std::lock_guard g(mutex);
    CatchUp();
    return running;
}

int64_t ProCard::Position()
{
    std::lock_guard g(mutex);
    CatchUp();
    return position;
}

void ProCard::SetPosition(int64_t sample)
{
    std::lock_guard g(mutex);
    CatchUp();
    position = sample;
}

std::array<uint32_t, 2> ProCard::Configuration() const
{
    std::lock_guard g(mutex);
    return configuration;
}

bool ProCard::Configured() const
{
    std::lock_guard g(mutex);
    return configured;
}

std::array<uintptr_t, 3> ProCard::LastAudioRequest(uint32_t request) const
{
    std::lock_guard g(mutex);
    auto it = audioRequests.find(request);
    return it == audioRequests.end() ? std::array<uintptr_t, 3>{} : it->second;
}

int32_t ProCard::WaitForPeriod(uint32_t *record, size_t size)
{
    // A host asks either for a single word or for the whole record; other sizes are refused.
    if (size != 1 && size != size_t(HostAudioPlane::kRecordWords))
        return B_BAD_VALUE;
    return WaitForRecord(record, size);
}

// Host time at which the current period ends, or an earlier one for a positive periodsBack; -1
// while stopped. With 256-sample buffers, 100 samples to go and periodsBack 1, it asks for -156
// samples, an instant already past.
int64_t ProCard::PeriodEndMicros(int periodsBack) const
{
    if (!running)
        return -1;
    return clock.HostMicrosAfter(plane.ToPeriodEnd() - int64_t(periodsBack) * plane.BufferSamples(), sampleRate);
}

// Limits how long a waiting host sleeps without being woken: a short look interval under an
// external clock while running, otherwise no limit.
int64_t ProCard::IdleWaitUntil() const
{
    // Only a write of the transport register starts the card (and tells a
    // waiting host); a test's clock moves without a word to a running one.
    return running && clock.ClockMode() == SampleClock::Mode::External
               ? platform::MonotonicMicros() + kUntoldClockLookMicros
               : platform::kWaitForever;
}

}  // namespace sim
