/*
 * Adds up blocks and elapsed time across reports and turns their running average into the time
 * left, which ShowProgress receives.
 */
#include "volume/ProgressReporter.h"

ProgressReporter::ProgressReporter() { ProgressReporter::Reset(); }

void ProgressReporter::Reset()
{
    totalBlocks = 0;
    blocksDone = 0;
    timeUsed = 0;
    timeLeft = 0;
    throughput = 0;
    currentBlock = 0;
    errorCount = 0;
    cancelFlag.store(0, std::memory_order_relaxed);
    timePerBlock = 0;
}

long long ProgressReporter::CalcThruput(unsigned long blocks, long long us)
{
    if (us <= 1)
        us = 1;
    throughput = long((long long)blocks * 1000000LL / us * 2);
    blocksDone += (unsigned)blocks;
    timeUsed += us;
    long long perBlock = blocksDone ? timeUsed / (long long)blocksDone : 0;
    // The default limit of 35000 gives 1000000 / 70000, cut to 14 microseconds per block, the
    // least the average may fall to.
    long long floor = rateLimit > 0 ? (long long)(1000000.0 / (2.0 * double(rateLimit))) : 0;
    if (perBlock < floor)
        perBlock = floor;
    timePerBlock = perBlock;
    // Without the test, more blocks done than the total would wrap the unsigned difference.
    unsigned long remaining = blocksDone < totalBlocks ? totalBlocks - blocksDone : 0;
    timeLeft = (long long)remaining * perBlock;
    return timeLeft;
}

err::Code ProgressReporter::Report(unsigned long blocks, long long microseconds)
{
    return ShowProgress(CalcThruput(blocks, microseconds));
}

unsigned ProgressReporter::Percent(unsigned done, unsigned total)
{
    // Also catches a total of 0 before the divisions.
    if (done >= total)
        return 100;
    if (total <= 1048576u)
        return done * 100u / total;
    // Scaling first keeps the product within 32 bits, at most 16777215 * 100.
    return (done / 256u) * 100u / (total / 256u);
}
