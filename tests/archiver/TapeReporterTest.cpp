// The archiver's progress reporter: its two status lines, the percentage
// it sends for a job the network remote started, the files it logs and
// its stop answer while the archiver aborts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ArchiverTask.h"
#include "archiver/TapeReporter.h"
#include "filelib/DirEntry.h"
#include "support/LogCapture.h"

using morva::test::LogCapture;

namespace {

// Time left is passed in microseconds, so 90 * kSecond reads as 1:30.
constexpr long long kSecond = 1000000;

TEST(TapeReporter, StatusLinesShowMegabytesAndTimeLeft)
{
    struct Row {
        // Line one shows the blocks still to go, total less current, at 2048 to the megabyte and
        // rounded down: 10000 - 5905 = 4095 gives 1. A current beyond the total must count as 0,
        // since the unsigned difference would wrap.
        unsigned long total, current;
        // Part seconds are dropped. Below a minute the line shows seconds, below ten minutes
        // minutes and seconds, then whole minutes held at 999: 599.999999 s is still 9:59, while
        // 600 s is 010.
        long long left;
        const char *line1, *line2;
    } rows[] = {
        {10000, 5905, 90 * kSecond, "FILES     1 MB", "FILES 1:30 MIN"},  // 4095 blocks: 1 MB
        {10000, 8000, 59 * kSecond, "FILES     0 MB", "FILES   59 SEC"},  // 2000 blocks: 0 MB
        {10000, 0, 600 * kSecond, "FILES     4 MB", "FILES  010 MIN"},
        {100, 200, 1000 * 60 * kSecond, "FILES     0 MB", "FILES  999 MIN"},  // past the end: 0 left
        {1u << 31, 0, 0, "FILES1048576 MB", "FILES   00 SEC"},
        {4096, 0, 599 * kSecond + 999999, "FILES     2 MB", "FILES 9:59 MIN"},
    };
    Archiver archiver;
    TapeReporter *r = archiver.Reporter();
    for (const Row &row : rows) {
        r->TotalBlocks(row.total);
        r->CurrentBlock(row.current);
        EXPECT_EQ(r->ShowProgress(row.left), err::NoError);
        EXPECT_STREQ(r->Status().c_str(), row.line1) << row.line2;
        EXPECT_STREQ(r->Status2().c_str(), row.line2) << row.line1;
    }
}

TEST(TapeReporter, SendsThePercentageOnlyForAJobTheRemoteStarted)
{
    std::vector<unsigned long> sent;
    // The hook belongs to the class, not to one archiver, and writes to this local vector.
    Archiver::ProgressHook([&](unsigned long percent) { sent.push_back(percent); });
    Archiver archiver;
    TapeReporter *r = archiver.Reporter();
    struct Row {
        int byRemote;
        unsigned long total, current;
        // An empty list means the hook must not be called at all; a total of 0 must send 0 rather
        // than divide by it.
        std::vector<unsigned long> sent;
    } rows[] = {
        {0, 100, 50, {}},
        // 40,000,000 x 100 overflows 32 bits; the percentage does not.
        {1, 50000000, 40000000, {80}},
        {1, 0, 0, {0}},
        {1, 3, 3, {100}},
    };
    for (const Row &row : rows) {
        sent.clear();
        archiver.WasStartedByDQT(row.byRemote);
        r->TotalBlocks(row.total);
        r->CurrentBlock(row.current);
        (void)r->ShowProgress(0);
        EXPECT_EQ(sent, row.sent) << row.total << " " << row.current;
    }
    // Cleared before the vector goes out of scope, or a later report would write to a dead object.
    Archiver::ProgressHook(nullptr);
}

TEST(TapeReporter, LogsTheFilesOfBackupRestoreAndCopy)
{
    LogCapture log;
    Archiver archiver;
    DirEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.Name("TAKE1");
    entry.Ext("WAV");
    // Logged as eight hex digits with leading zeros and an H.
    entry.Size(0x12345);
    TapeReporter *r = archiver.Reporter();
    for (int code : {-6, -4, -2, -5, 0, 3})
        EXPECT_EQ(r->Report(&entry, code), err::NoError);
    EXPECT_EQ(log.Count("BACKUP TAKE1.WAV [00012345H]"), 1) << log.Text();
    EXPECT_EQ(log.Count("RESTORE TAKE1.WAV [00012345H]"), 1);
    EXPECT_EQ(log.Count("COPY TAKE1.WAV [00012345H]"), 1);
    // Six codes were reported but only three lines name the file, so the other three return
    // NoError silently.
    EXPECT_EQ(log.Count("TAKE1.WAV"), 3);
}

// While the abort request stands, the reporter stops the transfer: the
// block report passes the answer on.
TEST(TapeReporter, AnAbortRequestStopsTheNextProgressCall)
{
    Archiver archiver;
    TapeReporter *r = archiver.Reporter();
    DirEntry entry;
    std::memset(&entry, 0, sizeof entry);
    r->TotalBlocks(1000);
    // The same call succeeds before the request, so the later refusal comes from the abort alone.
    EXPECT_EQ(r->Report(10, 1000), err::NoError);
    ArchiverTestAccess::RaiseWithoutWaiting(archiver, ArchiverTestAccess::kAbort);
    ASSERT_TRUE(archiver.IsAborting());
    EXPECT_TRUE(archiver.Stopping());
    EXPECT_EQ(r->ShowProgress(0), err::UserCancelled);
    EXPECT_EQ(r->Report(10, 1000), err::UserCancelled);
    // The file report is stopped too, with a code that otherwise returns NoError.
    EXPECT_EQ(r->Report(&entry, -6), err::UserCancelled);
}

}  // namespace
