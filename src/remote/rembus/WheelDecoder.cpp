/*
 * Turns successive wheel counts into signed movements and passes them on according to the link's
 * state. Process undoes the counter's wrap, then Wheel feeds the running average and the shared
 * tick count before choosing a link report, local events or neither. The previous movement and
 * average are kept so that a stop is still reported.
 */
#include "remote/rembus/WheelDecoder.h"

#include <algorithm>
#include <cstdlib>

#include "panel/MorvaEvent.h"
#include "remote/link/RovazUriz.h"
#include "remote/rembus/RemoteBus.h"
#include "remote/rembus/RemoteBusPeers.h"
#include "settings/Options.h"

namespace {
// A wheel event's type, and the most events that may wait before one more
// is dropped.
constexpr unsigned kWheelEvent = 3;
constexpr int kWheelQueueLimit = 20;
}  // namespace

std::atomic<int> WheelDecoder::firstLinkSoloFlag{1};

WheelDecoder::WheelDecoder() : average(std::max(1, int(MORVA_jogWheelFilter))) {}

void WheelDecoder::Process(unsigned char previous, unsigned char current)
{
    if (first) {
        first = 0;
        return;
    }
    // A falling count is positive movement. From rest, 2 then 126 gives -124, which is 124 away
    // from 0 and becomes 4; after a movement of 60, 100 then 30 stays 70 and is clamped to 63.
    int d = int(previous) - int(current);
    if (previous > current && std::abs(d - lastMovement) >= 64)
        d -= 128;
    else if (previous < current && std::abs(d - lastMovement) >= 64)
        d += 128;
    Wheel(std::clamp(d, -64, 63));
}

void WheelDecoder::Wheel(int d)
{
    average.NewSample(d);
    const int tick = REMBUS_tickCount.fetch_add(d, std::memory_order_relaxed) + d;
    const int avg = average.Average();
    RovazUriz *link = theRovazUriz;
    const bool soloMaster = link && link->IsMaster() && link->IsUnsoloed();
    if (link && link->IsSlave()) {
        // The master's reports drive the wheel here.
    } else if (soloMaster) {
        pairPhase ^= 1;
        if (pairPhase == 0) {
            pairSum = d;
        } else {
            pairSum += d;
            // lastMovement is still the previous reply's, so +3 then -3 is reported although the
            // sum is 0.
            if (pairSum || lastMovement || avg || lastAverage || firstLinkSoloFlag.load()) {
                link->SendWheel((signed char)pairSum, (signed char)avg, tick);
                lastAverage = avg;
                firstLinkSoloFlag = 0;
            }
        }
    } else {
        if (d || lastMovement || avg || lastAverage) {
            REMBUS_curWheelVelocity = avg;
            REMBUS_curWheel = tick;
            lastAverage = avg;
        }
        if (d || lastMovement)
            rembus::QueueEvent(MorvaEvent(kWheelEvent, 0, unsigned(tick), unsigned(d)), kWheelQueueLimit);
    }
    if (link && link->IsMaster() && !link->IsUnsoloed())
        firstLinkSoloFlag = 1;
    // Stored last, since the tests above need the previous reply's value.
    lastMovement = d;
}
