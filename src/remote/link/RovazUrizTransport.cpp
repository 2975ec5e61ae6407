// The link master's headroom, slips, solo mode and the wait for the
// slaves' completions.
#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>

#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizPacket.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSystem.h"
#include "rtx/RTXTask.h"

namespace {

constexpr uint8_t kConfigureMode = 4;
constexpr uint8_t kWaitForSlaves = 6;
constexpr uint8_t kSlipDelta = 30;
constexpr uint8_t kModePacket = 42;
constexpr int kTicksPerSecond = 291;
constexpr int kModeSettleTicks = 29;
constexpr int kSoloSettleTicks = 145;
constexpr long long kLongestWaitUs = 2'147'483'647;

}  // namespace

bool RovazUriz::Broadcasting() const { return IsMaster() && IsBroadcastMode() && !RovazUrizBlock::InCommandFlag(); }

unsigned long RovazUriz::MinHeadroom() const
{
    const Peers &peers = InstalledPeers();
    const unsigned long rate = peers.sampleRate ? peers.sampleRate() : 48000;
    if (Broadcasting())
        return rate / 10;
    if (peers.isMultiProcessor && peers.isMultiProcessor())
        return rate / 5;
    return 0;
}

int RovazUriz::MinHeadroomTicks() const
{
    const Peers &peers = InstalledPeers();
    const unsigned long rate = peers.sampleRate ? peers.sampleRate() : 48000;
    return rate ? int(MinHeadroom() * kTicksPerSecond / rate) : 0;
}

int RovazUriz::SlipDelta(int samples, int track, int *applied)
{
    // The wire carries sixteenths; C++ division rounds toward zero.
    const int steps = samples / 16;
    if (applied)
        *applied = steps * 16;
    if (!Broadcasting())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    auto *p = new RovazUrizPacket(0, kSlipDelta);
    p->SetData32((unsigned long)(long)steps);
    p->SetData8(uint8_t(track));
    if (RovazUrizTransmitter *tx = theRovazUrizTransmitter)
        tx->QueueEvent(p, 0);
    else
        delete p;
    return 0;
}

int RovazUriz::ConfigureSoloMode(int unit)
{
    KeepEdit("ConfigureSoloMode " + std::to_string(unit));
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    RTXDebug::Printf("MLNK: Solo Mode = %d\n", unit);
    realignCountdown.store(0);
    if (unit != 0 && !SlaveActive(unit))
        return 0;
    RovazUrizTransmitter *tx = theRovazUrizTransmitter;
    auto queue = [tx](RovazUrizPacket *p) {
        if (tx)
            tx->QueueEvent(p, 0);
        else
            delete p;
    };
    const uint32_t mask = activeMask.load();
    if (IsMaster() && IsBroadcastMode()) {
        polling.store(false);
        RTXTask::Sleep(kModeSettleTicks);
        auto *p = new RovazUrizPacket(0, kConfigureMode);
        p->SetData8(uint8_t(unit));
        p->SetData32(mask);
        queue(p);
        SoloMode(true, unit);
        RTXTask::Sleep(kSoloSettleTicks);
        return 0;
    }
    auto *p = new RovazUrizPacket(0, kModePacket);
    p->SetData8(uint8_t(unit));
    p->SetData32(0);
    p->SetData8(0);
    p->SetData32(mask);
    p->SetData8(0);
    queue(p);
    if (IsMaster()) {
        SoloMode(true, unit);
        RTXTask::Sleep(kSoloSettleTicks);
    }
    return 0;
}

int RovazUriz::WaitForSlaves(int seconds, int /*force*/)
{
    if (!Broadcasting())
        return 0;
    // Held through the wait: no other command interleaves with it. The
    // receiver thread counts the completions without taking it.
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    PendingCompletions(SlaveCount());
    auto *p = new RovazUrizPacket(0, kWaitForSlaves);
    if (RovazUrizTransmitter *tx = theRovazUrizTransmitter)
        tx->QueueEvent(p, 0);
    else
        delete p;
    return WaitForCommandComplete(seconds);
}

int RovazUriz::WaitForCommandComplete(int seconds)
{
    CommandErrorFlag(0);
    if (seconds == 60)
        seconds = 3600;
    const long long timeout = std::min<long long>((long long)seconds * 1'000'000, kLongestWaitUs);
    int result = 0;
    if (PendingCompletions() > 0) {
        const long long deadline = RTXSystem::Time() + timeout;
        std::unique_lock<std::mutex> lock(completionMutex);
        // A lost slave lowers the count too, so the wait ends with it.
        while (PendingCompletions() > 0 && RTXSystem::Time() < deadline)
            completion.wait_for(lock, std::chrono::milliseconds(5));
        if (PendingCompletions() > 0) {
            RTXDebug::Printf("MLNK: Timeout waiting for command complete\n");
            result = 38;
            PendingCompletions(0);
        }
    }
    if (CommandErrorFlag())
        result = 43;
    return result;
}
