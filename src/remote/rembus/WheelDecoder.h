// The remote unit's jog wheel: its free-running 7-bit count, read from two
// consecutive replies, becomes a movement, and the movements become wheel
// events for the dialogs (queue limit 20), the published wheel position
// (REMBUS_tickCount, REMBUS_curWheel) and the averaged velocity
// (REMBUS_curWheelVelocity, over MORVA_jogWheelFilter replies).
//
// The count wraps between 127 and 0; a difference is taken across the wrap
// when that lies nearer the last movement, and clamped to -64 ... 63. One
// event with movement 0 follows the last movement, marking the stop. On a
// link master in solo mode the movements go to the soloed slave instead,
// one report for every two replies.
//
// Threads: one decoder per bus, used by its receiver task only.
#pragma once

#include <atomic>

#include "rtx/RunningAverage.h"

class WheelDecoder {
public:
    WheelDecoder();
    // Two consecutive counts (previous, current); the first call only
    // primes the decoder.
    void Process(unsigned char previous, unsigned char current);
    // The next count only primes the decoder again: after a model detection
    // the packet's last count is its reset value, not the wheel's.
    void Prime() { first = 1; }
    void Wheel(int movement);
    int LastMovement() const { return lastMovement; }
    int Average() const { return average.Average(); }

    // The next soloed report goes out even without movement.
    static std::atomic<int> firstLinkSoloFlag;

private:
    int first = 1;
    int lastMovement = 0;
    RunningAverage average;
    int lastAverage = 0;
    int pairPhase = 0;
    int pairSum = 0;
};
