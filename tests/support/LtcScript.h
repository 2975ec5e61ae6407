// A script of longitudinal timecode played into the simulated sync card on
// the virtual runtime clock: run at the source's frame rate in either
// direction, stop (time passes, no frames), locate (the next frame carries a
// new time), drop frames (the source and the clock move on, the frames never
// arrive). Each frame is posted with the interrupt time the clock shows when
// it arrives; every step waits until the card's interrupt thread has handed
// the chip its last record, so the reader's answers are settled when a step
// returns.
//
// Needs: the virtual clock on (RTXClock::Virtual), the sync card started and
// theOlfin made (its interrupt thread running).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

#include "audio/Olfin.h"
#include "rtx/RTXClock.h"
#include "sim/SyncCard.h"
#include "support/LtcSource.h"
#include "support/WaitUntil.h"

namespace morva::test {

class LtcScript {
public:
    LtcScript(sim::SyncCard &card, LtcSource &source) : card(card), source(source) {}

    // The direction of the frames that follow.
    LtcScript &Forward()
    {
        reverse = false;
        return *this;
    }
    LtcScript &Reverse()
    {
        reverse = true;
        return *this;
    }
    // The next frame posted carries this time.
    LtcScript &Locate(int h, int m, int s, int f)
    {
        source.Set(h, m, s, f);
        located = true;
        return *this;
    }
    // `frames` frames, one frame time apart; the first is the located time
    // or the one after the last posted.
    LtcScript &Run(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            if (!located)
                reverse ? source.Previous() : source.Next();
            located = false;
            Pass(source.FrameMicros());
            card.PostInterrupt(source.Record(RTXClock::Now(), reverse));
        }
        return Settle();
    }
    // `frames` frames that all carry the last posted time: parked
    // timecode, read as standing still.
    LtcScript &Hold(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            located = false;
            Pass(source.FrameMicros());
            card.PostInterrupt(source.Record(RTXClock::Now(), reverse));
        }
        return Settle();
    }
    // Time passes without frames.
    LtcScript &Stop(long long micros)
    {
        Pass(micros);
        return Settle();
    }
    // The source moves on by `frames` that never arrive.
    LtcScript &Dropout(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            if (!located)
                reverse ? source.Previous() : source.Next();
            located = false;
            Pass(source.FrameMicros());
        }
        return Settle();
    }
    // When set, called instead of moving the clock whenever time passes,
    // with the time to move it to: a test runs what falls due in between
    // (heartbeats) at its own time, then moves the clock there.
    std::function<void(long long until)> between;

    // What libltc says the last posted (or lost) frame holds.
    SMPTETimecode Time() const { return source.Time(); }
    bool IsReverse() const { return reverse; }

private:
    void Pass(long long micros)
    {
        if (between)
            between(RTXClock::Now() + micros);
        else
            RTXClock::Advance(micros);
    }
    // A record without source bits after the frames: once the chip keeps it,
    // the thread is done with every frame before it. Each marker is one
    // microsecond later than the last, so no earlier marker can answer.
    LtcScript &Settle()
    {
        Pass(1);
        const long long marker = RTXClock::Now();
        card.PostInterrupt({0, uint32_t(uint64_t(marker) & 0xFFFFFFFF), uint32_t(uint64_t(marker) >> 32), 0, 0, 0});
        EXPECT_TRUE(WaitUntil(
            [&] {
                auto kept = theOlfin->Interrupts();
                return !kept.empty() && kept.back().time == marker && kept.back().source == 0;
            },
            std::chrono::seconds(60)))
            << "the interrupt thread did not take the frames";
        return *this;
    }

    sim::SyncCard &card;
    LtcSource &source;
    bool reverse = false;
    bool located = true;  // the source's time as made is the first frame
};

}  // namespace morva::test
