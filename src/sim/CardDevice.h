// The simulated audio cards, sync card and MADI card as their device files
// show them: every request is logged, and the requests that wait for a card
// interrupt block until the card raises one (RaiseInterrupt), the calling
// thread is told to stop, or the unit shuts down. The cards' own behaviour
// (commands, messages, status) is built on this with their drivers.
#pragma once

#include <initializer_list>
#include <set>
#include <string>

#include "sim/BlockingPoint.h"
#include "sim/LoggedDevice.h"

namespace sim {

class CardDevice : public LoggedDevice {
public:
    enum Kind { Classic, Plus, AudioOnly, Pro, SyncProcessor, TB7, Madi };

    CardDevice(Kind kind, int unit, std::initializer_list<uint32_t> blockingRequests);

    // Result 0 for every request; a blocking request returns 0 when an
    // interrupt was taken, B_INTERRUPTED when woken by a stop.
    int32_t Control(uint32_t command, void *argument, size_t size) override;
    void StopRequests() override { interrupt.Shutdown(); }
    void ReopenRequests() override { interrupt.Reopen(); }

    void RaiseInterrupt() { interrupt.Raise(); }
    int InterruptWaiters() const { return interrupt.Waiters(); }
    Kind CardKind() const { return kind; }
    int Unit() const { return unit; }

    // The device path of a kind: cards "/dev/misc/morva/tovel/<unit>" (Pro
    // "/dev/misc/morva/pellucorpro/<unit>"), the sync cards
    // "/dev/misc/morva/spc/1" and "/dev/misc/morva/tb7/1", MADI
    // "/dev/misc/morva/madi/1".
    static std::string PathOf(Kind kind, int unit);
    // The blocking requests of a kind: the audio interrupt wait of the Pro
    // (32) and audio-only (100) cards, the sync card's interrupt wait (18).
    // The classic, Plus and audio-only cards are DspCards with default
    // options (see DspCard.h), the Pro card a ProCard (ProCard.h).
    static CardDevice *Make(Kind kind, int unit);

    // The sync card's frame line: the edge of a timecode frame while the
    // sync card drives the line. An audio card latches its sample counter
    // and position there (its sync time); other cards ignore it.
    virtual void FramePulse() {}

protected:
    // The interrupt wait of a card that answers its own record; with a
    // count of nudges it also ends on a later nudge (BlockingPoint::Nudge).
    status_t WaitForInterrupt(int64_t timeoutUs, uint64_t nudgesSeen = BlockingPoint::kNoNudges)
    {
        return interrupt.Wait(timeoutUs, nudgesSeen);
    }
    // The same up to a monotonic deadline (BlockingPoint::WaitUntil).
    status_t WaitForInterruptUntil(int64_t deadlineUs, uint64_t nudgesSeen = BlockingPoint::kNoNudges)
    {
        return interrupt.WaitUntil(deadlineUs, nudgesSeen);
    }
    void NudgeInterruptWaiters() { interrupt.Nudge(); }
    uint64_t InterruptNudges() const { return interrupt.Nudges(); }

private:
    Kind kind;
    int unit;
    std::set<uint32_t> blocking;
    BlockingPoint interrupt;
};

}  // namespace sim
