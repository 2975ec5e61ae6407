// The link clock: resynchronising every unit's counter (the held link
// reset released on one edge) and realigning the slaves to the master (one
// reset pulse latches every unit's counter and position; each slave's
// difference from the master becomes the bias its start counters take).
#include <mutex>

#include "remote/link/RovazUriz.h"
#include "remote/link/RovazUrizTransmitter.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTask.h"

namespace {

constexpr uint8_t kNothing = 5;
constexpr uint8_t kResetAndHold = 7;
constexpr int kClaimTries = 72;
constexpr int kClaimSleepTicks = 2;
constexpr int kMeasureSettleTicks = 145;
constexpr int kResetSettleTicks = 97;
constexpr long long kPollUnit = 1'000'000;
constexpr long long kResyncPollUnit = 6'000'000;

}  // namespace

void RovazUriz::DriveLine(int line) const
{
    const Peers &peers = InstalledPeers();
    if (peers.linkLine)
        peers.linkLine(line);
}

bool RovazUriz::ClaimLinkTrigger()
{
    const Peers &peers = InstalledPeers();
    if (!peers.claimTrigger)
        return true;  // no engine shares it
    for (int i = 0; i < kClaimTries; ++i) {
        if (peers.claimTrigger(kTriggerOwner))
            return true;
        RTXTask::Sleep(kClaimSleepTicks);
    }
    return false;
}

void RovazUriz::ReleaseLinkTrigger()
{
    const Peers &peers = InstalledPeers();
    if (peers.releaseTrigger)
        peers.releaseTrigger(kTriggerOwner);
}

int RovazUriz::SyncAllUnits()
{
    RTXDebug::Printf("MLNK: Sync All Units\n");
    if (!IsMaster())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    const bool claimed = ClaimLinkTrigger();
    if (!claimed) {
        RTXDebug::Printf("RovazUriz::SyncAllUnits() RovazUriz Couldn't Claim Trigger!\n");
        RTX_ASSERT(claimed);
    }
    RealignFlag(0);
    RealignBias(0);
    localLocked.store(1, std::memory_order_relaxed);
    realignCountdown.store(0);
    if (!claimed)
        return 1;
    DriveLine(kLineResetNMI);
    Send(kResetAndHold, {});
    DriveLine(kLineResetHold);
    // The trigger stays claimed until ResetRovazUrizSlaves.
    return 0;
}

int RovazUriz::ResetRovazUrizSlaves()
{
    DriveLine(kLineResetSlaves);
    ReleaseLinkTrigger();
    return 0;
}

int RovazUriz::SyncReset()
{
    syncResets.fetch_add(1, std::memory_order_relaxed);
    RTXDebug::Printf("MLNK: Sync Reset\n");
    if (IsMaster()) {
        RovazUrizTransmitter *tx = theRovazUrizTransmitter;
        // Slow repolls while every unit is held in reset.
        if (tx)
            tx->PollSysTimeout(kResyncPollUnit);
        {
            std::lock_guard<std::recursive_mutex> hold(sendMutex);
            Send(kNothing, {});
        }
        (void)WaitForSlaves(6, 1);
        const int result = SyncAllUnits();
        if (result == 0)
            (void)WaitForSlaves(2, 1);
        // Restored on failure too: otherwise a lost slave would take six
        // seconds to notice from now on.
        if (tx)
            tx->PollSysTimeout(kPollUnit);
        if (result == 0) {
            ResetRovazUrizSlaves();
            RTXTask::Sleep(kResetSettleTicks);
        }
        return result;
    }
    const Peers &peers = InstalledPeers();
    if (!IsSlave() && peers.isMultiProcessor && peers.isMultiProcessor())
        DriveLine(kLineProcessors);
    return 0;
}

int RovazUriz::RealignSlaves()
{
    realignRuns.fetch_add(1, std::memory_order_relaxed);
    RTXDebug::Printf("MLNK: Realigning slaves with master\n");
    // One sequence on the line, from the check to the data: no other
    // command goes out between them.
    std::lock_guard<std::recursive_mutex> hold(sendMutex);
    if (!ClaimLinkTrigger()) {
        RTXDebug::Printf("Failed to claim trigger for master alignment\n");
        return -1;
    }
    (void)AlignmentCheck();
    DriveLine(kLineMeasure);
    // The slaves claim their own trigger and start measuring meanwhile.
    RTXTask::Sleep(kMeasureSettleTicks);
    DriveLine(kLinePulse);
    unsigned long counter = 0;
    SampleNumber sample(0);
    const Peers &peers = InstalledPeers();
    if (peers.readSyncTime)
        (void)peers.readSyncTime(&counter, &sample);
    counter &= 0xFFFFFF;
    RealignCounter(long(counter));
    // All 40 bits: a position past 2^31 realigns as well.
    RealignSample(sample);
    RTXDebug::Printf("MasterSample=%09llxH MasterCounter=%06lxH\n", (long long)sample.Sample(), counter);
    (void)AlignmentData(sample, counter);
    ReleaseLinkTrigger();
    RealignFlag(0);
    RealignBias(0);
    localLocked.store(1, std::memory_order_relaxed);
    return 0;
}
