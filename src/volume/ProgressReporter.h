// The progress record of every long operation (copy, format, verify, backup,
// restore, burn), counted in blocks: totals, throughput, the time still
// needed, an error count and a cancel request. Dialogs and background jobs
// derive their own reporters to show the progress.
//
// The reporter is written by the thread that runs the operation; the cancel
// flag is set from another thread (a dialog) and read between steps.
#pragma once

#include <atomic>

#include "rtx/ErrorCodes.h"

class DirEntry;

class ProgressReporter {
public:
    // The fastest rate the estimate believes, in blocks per half second.
    static constexpr long kDefaultRateLimit = 35000;

    ProgressReporter();
    virtual ~ProgressReporter() = default;

    // Zeroes every count and the cancel flag; the rate limit stays.
    virtual void Reset();
    // Works out the figures for `blocks` done in `microseconds` and shows
    // the time left; answers what ShowProgress answers (a transfer stops on
    // err::UserCancelled).
    virtual err::Code Report(unsigned long blocks, long long microseconds);
    virtual err::Code Report(const DirEntry *, int) { return err::NoError; }
    virtual err::Code Report(const char *, unsigned long, int) { return err::NoError; }
    virtual err::Code ReportFormat(int, int) { return err::NoError; }
    // Shows the time left; err::UserCancelled asks the transfer to stop.
    virtual err::Code ShowProgress(long long) { return err::NoError; }

    // The computation of Report alone; returns the time left in microseconds.
    long long CalcThruput(unsigned long blocks, long long microseconds);
    // done as a percentage of total (100 once done reaches total), in
    // unsigned arithmetic that cannot overflow for totals up to 2^32.
    static unsigned Percent(unsigned done, unsigned total);

    unsigned long TotalBlocks() const { return totalBlocks; }
    void TotalBlocks(unsigned long blocks) { totalBlocks = (unsigned)blocks; }
    unsigned long BlockCount() const { return blocksDone; }
    unsigned long CurrentBlock() const { return currentBlock; }
    void CurrentBlock(unsigned long block) { currentBlock = (unsigned)block; }
    int ErrorCount() const { return errorCount; }
    void ErrorCount(int count) { errorCount = count; }
    int IsCancelling() const { return cancelFlag.load(std::memory_order_relaxed); }
    void IsCancelling(int flag) { cancelFlag.store(flag, std::memory_order_relaxed); }
    long long TimeUsed() const { return timeUsed; }
    long long TimeLeft() const { return timeLeft; }
    // Twice the blocks per second of the last report.
    long Throughput() const { return throughput; }
    long RateLimit() const { return rateLimit; }
    // Microseconds per block of the last report.
    long long TimePerBlock() const { return timePerBlock; }

private:
    unsigned totalBlocks = 0;
    unsigned blocksDone = 0;
    long long timeUsed = 0;
    long long timeLeft = 0;
    long throughput = 0;
    long rateLimit = kDefaultRateLimit;
    unsigned currentBlock = 0;
    int errorCount = 0;
    std::atomic<int> cancelFlag{0};
    long long timePerBlock = 0;
};
