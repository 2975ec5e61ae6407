// The two progress reporters of the background task manager. The file
// system manager's long operations call them while they work; they turn the
// calls into the lines and percentage of the background-task bar and keep
// the counters the dialogs read on their tick.
//
// BgFileReporter (copy, move, delete and the other file jobs): a file
// starting (code -2) puts the job's verb and counter on line 0 and the
// name, padded or cut to 70 characters, on line 1; a file finished (code
// -1) counts it and its bytes and sets the percentage to finished files x
// 100 / total files.
//
// BgDiskReporter (format, verify, clone): every block report shows the bar
// (when hidden), the job's verb with the disk's label on line 0, the block
// percentage and " " on line 1, and keeps the seconds left.
//
// The verb follows the operation word the reporter is given (the manager's;
// 0 when none). Every change of the bar is made holding the facade's draw
// semaphore; without a facade nothing is drawn and only the counters move.
// The reporters run on the background task; the dialogs read the counters
// from their own task and the cancel flag is set from there, so the
// counters are atomics.
#pragma once

#include <atomic>

#include "volume/ProgressReporter.h"

class BgFileReporter : public ProgressReporter {
public:
    // The Report codes of a file starting and finished.
    static constexpr int kStarting = -2;
    static constexpr int kFinished = -1;
    // Line 1 shows the name in this many columns.
    static constexpr int kNameColumns = 70;

    explicit BgFileReporter(const std::atomic<int> *operation = nullptr);

    void Reset() override;
    err::Code Report(const char *name, unsigned long length, int code) override;
    using ProgressReporter::Report;

    void TotalFiles(int count) { totalFiles.store(count); }
    int TotalFiles() const { return totalFiles.load(); }
    int TotalProcessedFiles() const { return processedFiles.load(); }
    long long ProcessedBytes() const { return processedBytes.load(); }

    // Line 0 of a file starting: the verb of the operation with the file's
    // number and the total ("Copying file %d of %d").
    static const char *VerbFormat(int operation);

private:
    const std::atomic<int> *operation;
    std::atomic<int> totalFiles{0};
    std::atomic<int> processedFiles{0};
    std::atomic<long long> processedBytes{0};
};

class BgDiskReporter : public ProgressReporter {
public:
    // The label holds at most this many characters.
    static constexpr int kLabelSize = 16;

    explicit BgDiskReporter(const std::atomic<int> *operation = nullptr);

    void Reset() override { Reset(-1, -1); }
    // Clears the common state, keeps the two volume ids (-1: none) and sets
    // progress and seconds left to 0; the label stays.
    void Reset(int source, int destination);
    // The label shown in line 0, cut to 15 characters.
    void DiskIDString(const char *label);
    const char *DiskIDString() const { return label; }
    // Works out the percentage and seconds left and shows them; 0.
    err::Code ShowProgress(long long microsecondsLeft) override;

    int Progress() const { return progress.load(); }
    int SecondsLeft() const { return secondsLeft.load(); }
    int Source() const { return source.load(); }
    int Destination() const { return destination.load(); }

    static const char *VerbFormat(int operation);

private:
    const std::atomic<int> *operation;
    std::atomic<int> source{-1};
    std::atomic<int> destination{-1};
    std::atomic<int> progress{0};
    std::atomic<int> secondsLeft{0};
    char label[kLabelSize] = {};
};

// Holds the facade's draw semaphore for its scope (nothing without a
// facade); the bar's changes are made inside one.
class BarBlock {
public:
    BarBlock();
    ~BarBlock();
    BarBlock(const BarBlock &) = delete;
    BarBlock &operator=(const BarBlock &) = delete;
    // The facade, or null: draw nothing.
    class Grafix *Facade() const { return grafix; }

private:
    class Grafix *grafix;
};
