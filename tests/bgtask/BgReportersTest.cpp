// The two progress reporters of the background jobs, judged by what a
// recording page view receives: the lines and percentages of the bar, each
// change made holding the facade's draw semaphore.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "bgtask/BgReporters.h"
#include "grafix/Grafix.h"
#include "support/RecordingPageView.h"

namespace {

using morva::test::RecordingScreen;

// Fixture that gives each test a live Grafix facade and a recording page. The reporters get only
// the address of operation, and the tests read the result back from the page. Since screen is a
// member, it exists before SetUp creates the facade and outlasts the Quit in TearDown.
class Reporters : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Grafix::Create(0), nullptr); }
    void TearDown() override { Grafix::Quit(); }

    // Keeps the order of the recorded calls and drops those that do not begin with "Background",
    // so tests can index the bar's lines without counting other page traffic.
    std::vector<std::string> BarCalls()
    {
        std::vector<std::string> out;
        for (const std::string &c : screen.page.Calls())
            if (c.rfind("Background", 0) == 0)
                out.push_back(c);
        return out;
    }

    std::atomic<int> operation{0};
    RecordingScreen screen;
};

TEST_F(Reporters, FourFilesShowTheCounterAndAQuarterEach)
{
    operation = 25;
    BgFileReporter r(&operation);
    r.TotalFiles(4);
    const char *names[] = {"one.wav", "two.wav", "three.wav", "four.wav"};
    std::vector<int> percents;
    for (int i = 0; i < 4; ++i) {
        // Clearing on each pass makes the count of two below cover this file's starting report
        // alone.
        screen.page.Clear();
        ASSERT_EQ(r.Report(names[i], 0, BgFileReporter::kStarting), 0);
        const auto calls = BarCalls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], "BackgroundTaskMsg(0)Copying file " + std::to_string(i + 1) + " of 4");
        // Padding with 70 blanks and then cutting at 70 gives the expected column for a name of
        // any length: "one.wav" is 7 characters followed by 63 blanks.
        EXPECT_EQ(calls[1], "BackgroundTaskMsg(1)" + (std::string(names[i]) + std::string(70, ' ')).substr(0, 70));
        ASSERT_EQ(r.Report(names[i], 1000 + i, BgFileReporter::kFinished), 0);
        // Read after the finishing report, so the first file of four already counts: 1 of 4 is 25.
        percents.push_back(screen.page.BackgroundTaskPercent());
    }
    EXPECT_EQ(percents, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(r.TotalProcessedFiles(), 4);
    // The finishing reports add 1000 + 1001 + 1002 + 1003 = 4006; the starting ones passed 0.
    EXPECT_EQ(r.ProcessedBytes(), 4006);
    EXPECT_EQ(screen.page.BarChangesOutsideDrawSem(), 0);
    // Other codes change nothing.
    screen.page.Clear();
    EXPECT_EQ(r.Report("x", 5, 0), 0);
    EXPECT_TRUE(BarCalls().empty());
    EXPECT_EQ(r.TotalProcessedFiles(), 4);
}

TEST_F(Reporters, VerbsFollowTheOperation)
{
    // Each code is run through both reporters. A code that belongs to one of them gets the general
    // wording from the other: 39 gives "Formatting disk L" but "Processing file", and 0 is general
    // in both.
    const struct {
        int op;
        const char *file;
        const char *disk;
    } rows[] = {
        {25, "Copying file 1 of 2", "Disk operation L"},     {26, "Moving file 1 of 2", "Disk operation L"},
        {28, "Deleting file 1 of 2", "Disk operation L"},    {33, "Exporting file 1 of 2", "Disk operation L"},
        {34, "Importing file 1 of 2", "Disk operation L"},   {36, "Saving file 1 of 2", "Disk operation L"},
        {37, "Zipping file 1 of 2", "Disk operation L"},     {38, "Converting file 1 of 2", "Disk operation L"},
        {39, "Processing file 1 of 2", "Formatting disk L"}, {40, "Processing file 1 of 2", "Verifying disk L"},
        {41, "Processing file 1 of 2", "Cloning disk L"},    {0, "Processing file 1 of 2", "Disk operation L"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.op);
        operation = row.op;
        BgFileReporter files(&operation);
        files.TotalFiles(2);
        BgDiskReporter disk(&operation);
        disk.DiskIDString("L");
        disk.TotalBlocks(10);
        screen.page.Clear();
        (void)files.Report("n", 0, BgFileReporter::kStarting);
        (void)disk.ShowProgress(0);
        const auto calls = BarCalls();
        // Two lines from the file reporter and at least one from the disk reporter. The file
        // reporter ran first, so its line is at index 0, while the disk line is searched for at
        // any position.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0], std::string("BackgroundTaskMsg(0)") + row.file);
        bool found = false;
        for (const auto &c : calls)
            found = found || c == std::string("BackgroundTaskMsg(0)") + row.disk;
        EXPECT_TRUE(found) << row.disk;
    }
}

TEST_F(Reporters, NamesAreCutOrPaddedToSeventyColumns)
{
    operation = 25;
    BgFileReporter r(&operation);
    r.TotalFiles(1);
    // 84 characters, so the cut at 70 must lose the last ten a's as well as the tail.
    const std::string longName = std::string(80, 'a') + "TAIL";
    const struct {
        std::string name;
        std::string shown;
    } rows[] = {
        {longName, std::string(70, 'a')},
        {"short.wav", "short.wav" + std::string(61, ' ')},
        {"", std::string(70, ' ')},
    };
    for (const auto &row : rows) {
        screen.page.Clear();
        (void)r.Report(row.name.c_str(), 0, BgFileReporter::kStarting);
        const auto calls = BarCalls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1], "BackgroundTaskMsg(1)" + row.shown);
    }
}

TEST_F(Reporters, AResetClearsTheCountsAndTheCancelFlag)
{
    BgFileReporter r(&operation);
    r.TotalFiles(3);
    (void)r.Report("a", 10, BgFileReporter::kFinished);
    // Total, count, bytes and flag are all nonzero by now, so each zero below can only come from
    // Reset.
    r.IsCancelling(1);
    r.Reset();
    EXPECT_EQ(r.TotalFiles(), 0);
    EXPECT_EQ(r.TotalProcessedFiles(), 0);
    EXPECT_EQ(r.ProcessedBytes(), 0);
    EXPECT_EQ(r.IsCancelling(), 0);
}

TEST_F(Reporters, VerifyAtAQuarterWithThirtySecondsLeftShowsTheBar)
{
    operation = 40;
    BgDiskReporter r(&operation);
    r.Reset(3, -1);
    r.DiskIDString("D:");
    r.TotalBlocks(2048);
    // Block 512 of 2048 is the 25 percent expected below.
    r.CurrentBlock(512);
    // The bar must be off beforehand, or the later check would not show that ShowProgress turned
    // it on.
    ASSERT_FALSE(theGrafix->BackgroundTaskLCDOnFlag());
    // The argument is the time left in microseconds: 30,000,000 becomes 30 seconds.
    EXPECT_EQ(r.ShowProgress(30'000'000), 0);
    EXPECT_EQ(r.Progress(), 25);
    EXPECT_EQ(r.SecondsLeft(), 30);
    EXPECT_EQ(r.Source(), 3);
    EXPECT_EQ(r.Destination(), -1);
    EXPECT_TRUE(theGrafix->BackgroundTaskLCDOnFlag()) << "the first progress shows the bar";
    EXPECT_EQ(screen.page.BackgroundTaskPercent(), 25);
    const auto calls = BarCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "BackgroundTaskMsg(0)Verifying disk D:"), calls.end());
    // With no file name to show, the second line is a single blank, not 70 columns.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "BackgroundTaskMsg(1) "), calls.end());
    EXPECT_EQ(screen.page.BarChangesOutsideDrawSem(), 0);
    // Block counts alone (an operation that does not place the current
    // block) move the percentage too.
    BgDiskReporter counted(&operation);
    // CurrentBlock is never set here; the 100 blocks reported out of 400 give the 25 percent.
    counted.TotalBlocks(400);
    (void)counted.Report(100, 1000);
    EXPECT_EQ(counted.Progress(), 25);
}

TEST_F(Reporters, LabelsKeepFifteenCharacters)
{
    BgDiskReporter r(&operation);
    // Twenty letters go in and A to O, the first fifteen, stay. A null label then empties the text
    // instead of keeping the old one.
    r.DiskIDString("ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(r.DiskIDString(), "ABCDEFGHIJKLMNO");
    r.DiskIDString(nullptr);
    EXPECT_STREQ(r.DiskIDString(), "");
}

}  // namespace
