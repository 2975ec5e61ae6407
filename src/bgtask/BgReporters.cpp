/*
 * Turns the progress of the running background job into text and a percentage on the
 * background-task bar. One reporter counts files, the other follows the blocks of a disk job; both
 * read the job's operation code through a shared atomic pointer to choose their wording. Counters
 * are atomics, and drawing happens inside a BarBlock, which holds the display's draw semaphore for
 * its scope. Without a display the counting still goes on and only the drawing is left out.
 */
#include "bgtask/BgReporters.h"

#include <cstdio>
#include <cstring>

#include "file/FileSystem.h"
#include "grafix/Grafix.h"
#include "rtx/RTXSemaphore.h"

BarBlock::BarBlock() NO_THREAD_SAFETY_ANALYSIS : grafix(theGrafix)
{
    if (grafix)
        grafix->DrawSem()->Wait(0);
}

// Signals the same display object the constructor waited on, so wait and signal stay paired even
// if theGrafix changes in between.
BarBlock::~BarBlock() NO_THREAD_SAFETY_ANALYSIS
{
    if (grafix)
        grafix->DrawSem()->Signal();
}

namespace {

int OperationOf(const std::atomic<int> *operation) { return operation ? operation->load() : 0; }

}  // namespace

// ---------------------------------------------------------------- files

BgFileReporter::BgFileReporter(const std::atomic<int> *operation) : operation(operation) { Reset(); }

// Clears the total too, so a job must set TotalFiles after this call, as ZipJob does.
void BgFileReporter::Reset()
{
    ProgressReporter::Reset();
    totalFiles.store(0);
    processedFiles.store(0);
    processedBytes.store(0);
}

// Each format takes exactly two ints, the file's number and the total; a new one must keep that
// order.
const char *BgFileReporter::VerbFormat(int operation)
{
    switch (operation) {
    case 25: return "Copying file %d of %d";
    case 26: return "Moving file %d of %d";
    case 28: return "Deleting file %d of %d";
    case 33: return "Exporting file %d of %d";
    case 34: return "Importing file %d of %d";
    case 36: return "Saving file %d of %d";
    case 37: return "Zipping file %d of %d";
    case 38: return "Converting file %d of %d";
    default: return "Processing file %d of %d";
    }
}

err::Code BgFileReporter::Report(const char *name, unsigned long length, int code)
{
    if (code == kStarting) {
        char line0[64];
        std::snprintf(line0, sizeof line0, VerbFormat(OperationOf(operation)), processedFiles.load() + 1,
                      totalFiles.load());
        // The name in the display's character set; one that does not
        // convert is shown as it came.
        char converted[257] = {};
        // Goes in as the room without the terminator and comes back as the converted length, which
        // is bounded again before it is used as an index.
        long room = sizeof converted - 1;
        if (FileSystem::ConvertFromUTF8(name ? name : "", converted, &room) != 0 || room <= 0)
            std::snprintf(converted, sizeof converted, "%s", name ? name : "");
        else
            converted[room < long(sizeof converted) ? room : long(sizeof converted) - 1] = '\0';
        char line1[kNameColumns + 1];
        std::snprintf(line1, sizeof line1, "%-70.70s", converted);
        BarBlock bar;
        if (Grafix *g = bar.Facade()) {
            g->BackgroundTaskMsg(0, line0);
            g->BackgroundTaskMsg(1, line1);
        }
    } else if (code == kFinished) {
        BarBlock bar;
        // fetch_add returns the old count, hence the + 1. With 3 of 8 files done the bar shows 300
        // / 8 = 37 percent; a total of 0 shows 0.
        const int done = processedFiles.fetch_add(1) + 1;
        processedBytes.fetch_add((long long)length);
        const int total = totalFiles.load();
        if (Grafix *g = bar.Facade())
            g->BackgroundTaskPercent(total > 0 ? int((long long)done * 100 / total) : 0);
    }
    return err::NoError;
}

// ---------------------------------------------------------------- disks

BgDiskReporter::BgDiskReporter(const std::atomic<int> *operation) : operation(operation) { Reset(-1, -1); }

// The label is not cleared here, so it stays until DiskIDString replaces it.
void BgDiskReporter::Reset(int sourceID, int destinationID)
{
    ProgressReporter::Reset();
    source.store(sourceID);
    destination.store(destinationID);
    progress.store(0);
    secondsLeft.store(0);
}

void BgDiskReporter::DiskIDString(const char *text) { std::snprintf(label, sizeof label, "%s", text ? text : ""); }

const char *BgDiskReporter::VerbFormat(int operation)
{
    switch (operation) {
    case 39: return "Formatting disk %s";
    case 40: return "Verifying disk %s";
    case 41: return "Cloning disk %s";
    default: return "Disk operation %s";
    }
}

err::Code BgDiskReporter::ShowProgress(long long microsecondsLeft)
{
    secondsLeft.store(int(microsecondsLeft / 1'000'000));
    // The block the operation placed itself at; an operation that only
    // counts its blocks (format, clone) goes by the count.
    const unsigned long at = CurrentBlock() ? CurrentBlock() : BlockCount();
    const int percent = TotalBlocks() ? int(Percent(unsigned(at), unsigned(TotalBlocks()))) : 0;
    progress.store(percent);
    char line0[64];
    std::snprintf(line0, sizeof line0, VerbFormat(OperationOf(operation)), label);
    char blank[] = " ";
    BarBlock bar;
    if (Grafix *g = bar.Facade()) {
        // Unlike the file reporter, this one switches a hidden bar on by itself.
        if (!g->BackgroundTaskLCDOnFlag())
            g->BackgroundTaskLCDOnFlag(1);
        g->BackgroundTaskMsg(0, line0);
        g->BackgroundTaskPercent(percent);
        g->BackgroundTaskMsg(1, blank);
    }
    return err::NoError;
}
