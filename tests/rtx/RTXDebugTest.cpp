/*
 * Checks debug output along its whole path, from Printf, Error, PutString and Trace down to the
 * device, the log file, the capture ring and the screen view. A typical test installs a device
 * that records or drops text, switches the task and time stamps off for exact comparison, prints,
 * and compares what arrived. The settings, the device, the log and the ring belong to the process,
 * not to an object, so the DebugTest fixture resets them around each of its tests. Text read back
 * from a log file is read only after CloseLogFile. The fatal assertion and the simultaneous first
 * starts run in child processes, because they abort or exit.
 */
#include "rtx/RTXDebug.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Status.h"
#include "platform/Thread.h"
#include "rtx/RTXCommPort.h"
#include "rtx/RTXDebugView.h"
#include "rtx/RTXTime.h"
#include "support/Files.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;
using morva::test::ScopedUnitHome;
using morva::test::TempDir;

namespace {

// Records what reaches the device.
class RecordingDevice : public RTXDebugDevice {
public:
    // The vector is borrowed, so it must outlive the device; in these tests it is the fixture's
    // `seen`.
    explicit RecordingDevice(std::vector<std::string> *out) : out(out) {}
    void Reset(int) override { initFlag = 1; }
    // Recorded as a mark of its own, so that a test can tell a request for a fresh line from text
    // that contains a line end.
    void Newline() override { out->push_back("<NL>"); }
    void PutString(const char *text) override { out->push_back(text); }
    void PutChar(char c) override { out->push_back(std::string(1, c)); }
    void PrintStatus(int, int, const char *text) override { out->push_back(text); }
    std::vector<std::string> *out;
};

// Stands in for the screen. Single characters and strings are appended to the same `shown` text,
// so their order relative to each other is kept.
class FakeView : public RTXDebugView {
public:
    bool IsActive() override { return active; }
    void ClearLines(int arg) override { cleared.push_back(arg); }
    void ShowChar(char c) override { shown += c; }
    void ShowString(const char *text) override { shown += text; }
    // Returns 0 so that a call passed on to the view can be told from the -1 that SaveDebugLines
    // gives when no view is set.
    int SaveDebugLines(FileVolume *, const char *name) override
    {
        saved = name;
        return 0;
    }
    bool active = true;
    std::vector<int> cleared;
    std::string shown;
    std::string saved;
};

using morva::test::ReadFile;

// Brings the process-wide debug state to known values before and after each test, so that the
// result of one test does not depend on which ran before it. A new setting that a test changes
// should be reset here or by the test itself.
class DebugTest : public testing::Test {
protected:
    void SetUp() override { Restore(); }
    void TearDown() override
    {
        Restore();
        // Restore leaves the device alone, so it is replaced here, while `seen`, which a recording
        // device writes to, still exists.
        RTXDebug::DebugDevice(nullptr);
    }
    void Restore()
    {
        // Both stamps are on, the trace level is 0 and the ring has no size after this; tests that
        // compare exact text have to turn the stamps off themselves.
        RTXDebug::CloseLogFile();
        RTXDebug::DebugFlag(1);
        RTXDebug::TaskstampFlag(1);
        RTXDebug::TimestampFlag(1);
        RTXDebug::TraceLevel(0);
        RTXDebug::CaptureReset();
        RTXTextDebug::SetDebugView(nullptr);
    }
    // Installs a recording device; its lines land in `seen`.
    void Record() { RTXDebug::DebugDevice(new RecordingDevice(&seen)); }
    std::vector<std::string> seen;
};

// The line a log file starts with: the process that writes it.
std::string FirstLine() { return RTXDebug::kLogFirstLine + std::to_string(getpid()) + "\n"; }

// Runs Init in a unit home with a lower-case archive folder and returns the
// log file's path.
std::string InitWithArchive(const std::string &home, const char *archive = "archive")
{
    // The folder must exist before Init runs, because Init picks the log's place from the folders
    // it finds.
    fs::create_directories(home + "/" + archive);
    // Init writes to standard output; the text is caught and dropped here to keep it out of the
    // test report.
    testing::internal::CaptureStdout();
    RTXDebug::Init();
    testing::internal::GetCapturedStdout();
    return RTXDebug::LogFileName();
}

}  // namespace

TEST_F(DebugTest, LineHasTaskStampTimeStampAndText)
{
    Record();
    struct Case {
        // The ": " before the text belongs to the task stamp: with the time stamp alone, the text
        // follows the closing bracket directly. Up to three characters of task name are accepted,
        // since this test does not name its thread.
        int task, time;
        const char *pattern;
    } cases[] = {
        {1, 1, "^[^[]{0,3}\\[[A-Z][a-z]{2}:[0-9]{2}-[0-9]{2}h:[0-9]{2}m:[0-9]{2}\\.[0-9]{3}s\\]: hi 7\n$"},
        {0, 1, "^\\[[A-Z][a-z]{2}:[0-9]{2}-[0-9]{2}h:[0-9]{2}m:[0-9]{2}\\.[0-9]{3}s\\]hi 7\n$"},
        {1, 0, "^[^[]{0,3}: hi 7\n$"},
        {0, 0, "^hi 7\n$"},
    };
    for (const Case &c : cases) {
        seen.clear();
        RTXDebug::TaskstampFlag(c.task);
        RTXDebug::TimestampFlag(c.time);
        Printf("hi %d\n", 7);
        ASSERT_EQ(seen.size(), 1u);
        regex_t re;
        // Without REG_NEWLINE a line end is an ordinary character and $ matches only at the end of
        // the string, so the patterns demand exactly one line end, as the last character.
        ASSERT_EQ(regcomp(&re, c.pattern, REG_EXTENDED | REG_NOSUB), 0);
        EXPECT_EQ(regexec(&re, seen[0].c_str(), 0, nullptr, 0), 0)
            << "task " << c.task << " time " << c.time << ": " << seen[0];
        regfree(&re);
    }
}

// The stamp shows the unit clock's local time, and a clock setting shows in
// the very next line, even within the second the previous line was stamped.
TEST_F(DebugTest, StampFollowsAClockSetWithinTheSameSecond)
{
    ScopedUnitHome home;
    Record();
    // With the task stamp off, the line begins with the time stamp, which puts the hour at a fixed
    // place for stampHour.
    RTXDebug::TaskstampFlag(0);
    auto stampHour = [&] {
        seen.clear();
        Printf("x\n");
        EXPECT_EQ(seen.size(), 1u);
        // In "[Mon:05-14h:..." the bracket, the day name, the colon, the day and the dash fill
        // positions 0 to 7, so the hour is the two digits from position 8, here 14. The -1 equals
        // no hour, so a missing line fails the comparison as well.
        return seen.empty() ? -1 : std::stoi(seen[0].substr(8, 2));
    };
    // Each shift starts from the time the previous round set: beginning at 14h, the clock goes to
    // 14h, 19h and back to 14h.
    for (int shift : {0, 5, -5}) {
        tm now{};
        RTXTime::GetCurrentTime(&now);
        stampHour();  // the current second's stamp, converted and kept
        tm wanted = now;
        // Adding 24 keeps the sum from going negative: at 2h with shift -5 this gives 21, where
        // the plain remainder would be -3. The date is not changed, so a wrapped hour lies on the
        // same day.
        wanted.tm_hour = (now.tm_hour + 24 + shift) % 24;
        // A value of -1 marks summer time as unknown, so that the flag read for the old hour is
        // not forced onto the new one.
        wanted.tm_isdst = -1;
        ASSERT_EQ(RTXTime::SetCurrentTime(&wanted), 0);
        // The stamp is compared with the clock as read back, not with `wanted`, so an hour that a
        // summer time change skips cannot make the test fail.
        tm unit{};
        RTXTime::GetCurrentTime(&unit);
        EXPECT_EQ(stampHour(), unit.tm_hour) << "shift " << shift;
    }
}

TEST_F(DebugTest, FlagsGateOutput)
{
    Record();
    RTXDebug::TaskstampFlag(0);
    RTXDebug::TimestampFlag(0);
    // The leading number is a switch, not a level: 0 drops the line, while 3 gets through although
    // the trace level is still 0 from Restore.
    Printf(0, "off\n");
    Printf(3, "on\n");
    // Trace prints up to and including the set level, so at level 2 a message of level 2 appears
    // and one of level 3 does not.
    RTXDebug::TraceLevel(2);
    RTXDebug::Trace(3, "deep\n");
    RTXDebug::Trace(2, "shallow\n");
    RTXDebug::DebugFlag(0);
    Printf("silent\n");
    RTXDebug::Error("silent\n");
    RTXDebug::PutString("silent\n");
    RTXDebug::DebugFlag(1);
    // Status 0 is no error, so Report stays silent even though the debug flag is on again.
    RTXDebug::Report(0, "nothing", nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"on\n", "shallow\n"}));
}

TEST_F(DebugTest, ReportNamesKnownStatusesAndShowsOthersInHex)
{
    Record();
    RTXDebug::TaskstampFlag(0);
    RTXDebug::TimestampFlag(0);
    RTXDebug::Report(B_TIMED_OUT, "wait", "Queue");
    // A null place is printed as "Unknown"; it must not reach a %s as a null pointer.
    RTXDebug::Report(B_BUSY, "lock", nullptr);
    RTXDebug::Report(0x1234, "odd", "here");
    EXPECT_EQ(seen, (std::vector<std::string>{"B_TIMED_OUT: wait [Queue]\n", "B_BUSY: lock [Unknown]\n",
                                              "Unknown error=1234: odd [here]\n"}));
}

TEST_F(DebugTest, LongTextIsCutToTheLineSize)
{
    Record();
    // The text has to be longer than kLineSize for the cut to be tested, so this number must grow
    // if the constant ever passes it.
    std::string big(5000, 'x');
    Printf("%s", big.c_str());
    RTXDebug::Error("%s", big.c_str());
    ASSERT_FALSE(seen.empty());
    // Strictly less, because the terminating zero takes one place of the line. The stamps are
    // still on here, so they have to fit within the same limit.
    for (const std::string &s : seen)
        EXPECT_LT(s.size(), size_t(RTXDebug::kLineSize));
    // A search for the last match at or before position 0 is a test for how the string starts. The
    // "ERR: " mark stands in front and so survives the cut, which takes the end of the text.
    EXPECT_EQ(seen.back().rfind("ERR: xxx", 0), 0u);
}

// A device line's prefix carries the time of day without the day:
// "name[14h:05m:09.123s]: ".
TEST_F(DebugTest, DeviceLinePrefixHasTheTimeWithoutTheDay)
{
    Record();
    platform::NameCurrentThread("ABC:Tester");
    RTXDebug::PutString("plain");
    // PutString makes three separate device calls: the fresh line, the prefix and the text, so the
    // prefix is the second record.
    ASSERT_EQ(seen.size(), 3u);
    regex_t re;
    // The prefix shows the whole thread name, while a Printf line shows only the part before the
    // colon. The seconds may begin with 6 to allow for a leap second.
    ASSERT_EQ(regcomp(&re, "^ABC:Tester\\[[0-2][0-9]h:[0-5][0-9]m:[0-6][0-9]\\.[0-9]{3}s\\]: $", REG_EXTENDED), 0);
    EXPECT_EQ(regexec(&re, seen[1].c_str(), 0, nullptr, 0), 0) << seen[1];
    regfree(&re);
    EXPECT_EQ(seen[2], "plain");
}

TEST_F(DebugTest, ErrorAndPutStringStartAFreshLineAndAreNotLogged)
{
    ScopedUnitHome home;
    std::string log = InitWithArchive(home.Path());
    ASSERT_FALSE(log.empty());
    Record();
    platform::NameCurrentThread("ABC:Tester");
    RTXDebug::TimestampFlag(0);
    RTXDebug::Error("bad %d\n", 5);
    RTXDebug::PutString("plain\n");
    Printf("logged\n");
    // Error and PutString ask for a fresh line each time, even as the very first output, and send
    // prefix and text separately. Printf sends one joined string, and it is the only one of the
    // three whose text also reaches the log.
    EXPECT_EQ(seen, (std::vector<std::string>{"<NL>", "ABC:Tester: ", "ERR: bad 5\n", "<NL>", "ABC:Tester: ", "plain\n",
                                              "ABC: logged\n"}));
    // Closed before reading, so that no text can still be waiting in a buffer.
    RTXDebug::CloseLogFile();
    EXPECT_EQ(ReadFile(log), FirstLine() + "ABC: logged\n");
}

TEST_F(DebugTest, LogGoesBelowLowerCaseArchiveAndGetsMissingNewline)
{
    ScopedUnitHome home;
    std::string log = InitWithArchive(home.Path());
    std::string folder = home.Path() + "/archive/System Files/Debug Logs";
    EXPECT_EQ(std::string(RTXDebug::DebugLogDir()), folder);
    ASSERT_EQ(fs::path(log).parent_path().string(), folder);
    // "_yyyy mm dd Www hh_mm_ss.LOG"
    regex_t re;
    ASSERT_EQ(regcomp(&re, "^_[0-9]{4} [0-9]{2} [0-9]{2} [A-Z][a-z]{2} [0-9]{2}_[0-9]{2}_[0-9]{2}\\.LOG$",
                      REG_EXTENDED | REG_NOSUB),
              0);
    EXPECT_EQ(regexec(&re, fs::path(log).filename().c_str(), 0, nullptr, 0), 0) << log;
    regfree(&re);
    // Init also leaves this entry beside the log folder, one level above the logs.
    EXPECT_TRUE(fs::exists(home.Path() + "/archive/System Files/Read Me - Do not delete folders"));
    EXPECT_EQ(RTXDebug::LogHeaderFlag(), 1);

    // The null device prints nothing, which shows that the log is written whatever the device does
    // with the text.
    RTXDebug::DebugDevice(new RTXNullDebug);
    RTXDebug::TaskstampFlag(0);
    RTXDebug::TimestampFlag(0);
    // Each Printf gets a line of its own in the log. Without the added line end the file would
    // read "no newlinewith newline".
    Printf("no newline");
    Printf("with newline\n");
    RTXDebug::CloseLogFile();
    EXPECT_EQ(RTXDebug::LogHeaderFlag(), 0);
    EXPECT_EQ(ReadFile(log), FirstLine() + "no newline\nwith newline\n");
}

TEST_F(DebugTest, OldLogsMoveIntoTheLogFolder)
{
    ScopedUnitHome home;
    std::string archive = home.Path() + "/Archive";
    // The former place is directly below the archive; Init is expected to bring its contents to
    // System Files/Debug Logs and, when nothing stays behind, to leave no old folder.
    fs::create_directories(archive + "/Debug Logs");
    std::ofstream(archive + "/Debug Logs/_old.LOG") << "old";
    InitWithArchive(home.Path(), "Archive");
    EXPECT_EQ(ReadFile(archive + "/System Files/Debug Logs/_old.LOG"), "old");
    EXPECT_FALSE(fs::exists(archive + "/Debug Logs"));

    // A second old folder appearing later has its entries moved in; a name
    // already in the log folder is left where it was.
    RTXDebug::CloseLogFile();
    fs::create_directories(archive + "/Debug Logs");
    std::ofstream(archive + "/Debug Logs/_older.LOG") << "older";
    // Has the name of a log that was moved by the first Init. The checks below require that the
    // moved file keeps "old" and that this one is neither overwritten nor deleted.
    std::ofstream(archive + "/Debug Logs/_old.LOG") << "clash";
    InitWithArchive(home.Path(), "Archive");
    EXPECT_EQ(ReadFile(archive + "/System Files/Debug Logs/_older.LOG"), "older");
    EXPECT_EQ(ReadFile(archive + "/System Files/Debug Logs/_old.LOG"), "old");
    EXPECT_EQ(ReadFile(archive + "/Debug Logs/_old.LOG"), "clash");
}

TEST_F(DebugTest, WithoutAnyArchiveFolderThereIsNoLog)
{
    ScopedUnitHome home;
    testing::internal::CaptureStdout();
    RTXDebug::Init();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Could not find or create Debug Log Folder"), std::string::npos);
    // An empty name, not a null pointer, is how the rest of the code can tell that no log is open.
    EXPECT_STREQ(RTXDebug::LogFileName(), "");
    Printf("still works\n");
}

TEST_F(DebugTest, WithoutArchiveTheUnitFolderInHomeTakesTheLogs)
{
    ScopedUnitHome home;
    std::string unit = home.Path() + "/home/!MORVA!";
    fs::create_directories(unit);
    // The helper has to create some folder, and "elsewhere" is a name Init does not look for, so
    // the choice falls to the unit folder.
    std::string log = InitWithArchive(home.Path(), "elsewhere");
    EXPECT_EQ(fs::path(log).parent_path().string(), unit + "/System Files/Debug Logs");
}

TEST_F(DebugTest, PruneKeeps99EarlierLogsPlusTheNewOne)
{
    ScopedUnitHome home;
    std::string folder = home.Path() + "/archive/System Files/Debug Logs";
    fs::create_directories(folder);
    // 150 logs, each a second older than the next; names in reverse so that
    // the order of names is not the order of age.
    for (int i = 0; i < 150; ++i) {
        // Gives log1000 for i = 0, the oldest, down to log851 for i = 149, the youngest. Pruning
        // by name would therefore delete the wrong files.
        std::string p = folder + "/log" + std::to_string(1000 - i);
        std::ofstream(p) << i;
        // The times are set by hand, because files written in a quick loop could share one time
        // and leave their order of age undefined. The first entry is the access time, the second
        // the modification time.
        timespec times[2] = {{1700000000 + i, 0}, {1700000000 + i, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    std::string log = InitWithArchive(home.Path());
    std::set<std::string> left;
    for (auto &e : fs::directory_iterator(folder))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left.size(), 100u);
    EXPECT_TRUE(left.count(fs::path(log).filename().string()));
    // The 51 oldest (i = 0..50) are gone, the rest stay.
    EXPECT_FALSE(left.count("log1000"));
    // Checks both sides of the boundary: log950 is i = 50, the youngest file removed, and log949
    // is i = 51, the oldest one kept. A count wrong by one in either direction fails here.
    EXPECT_FALSE(left.count("log950"));
    EXPECT_TRUE(left.count("log949"));
    EXPECT_TRUE(left.count("log851"));
}

// Both starts can fall within one second, and the log name has no finer unit. The test reads every
// file in the folder, so it accepts a second file as well as text added to the first, but not lost
// text.
TEST_F(DebugTest, RestartDoesNotOverwriteThePreviousLog)
{
    ScopedUnitHome home;
    RTXDebug::DebugDevice(new RTXNullDebug);
    RTXDebug::TaskstampFlag(0);
    RTXDebug::TimestampFlag(0);
    InitWithArchive(home.Path());
    RTXDebug::DebugDevice(new RTXNullDebug);
    Printf("first start, a line longer than the next one\n");
    RTXDebug::CloseLogFile();
    InitWithArchive(home.Path());
    RTXDebug::DebugDevice(new RTXNullDebug);
    Printf("second\n");
    RTXDebug::CloseLogFile();
    std::string all;
    for (auto &e : fs::directory_iterator(home.Path() + "/archive/System Files/Debug Logs"))
        all += ReadFile(e.path().string());
    // The first line is the longer one, so even an overwrite that left its tail in the file would
    // break this match.
    EXPECT_NE(all.find("first start, a line longer than the next one\n"), std::string::npos) << all;
    EXPECT_NE(all.find("second\n"), std::string::npos) << all;
}

TEST_F(DebugTest, HexDumpFoldsInnerZeroLines)
{
    Record();
    RTXDebug::TaskstampFlag(0);
    RTXDebug::TimestampFlag(0);
    // Forty bytes make five lines of eight. The first and last are printed in full although they
    // are zero, so the extent of the buffer stays visible; the three between them shrink to one
    // line, which shows the offset of the first of them.
    unsigned char zeros[40] = {};
    DumpBuffer("buf", zeros, 40);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"buf: 0000: 00 00 00 00 - 00 00 00 00  ........\n", "buf: 0008: 00 ... \n",
                                        "buf: 0020: 00 00 00 00 - 00 00 00 00  ........\n"}));

    // A zero run is folded again after non-zero data; a short last line.
    seen.clear();
    unsigned char data[43] = {};
    // Covers the edges of what is shown as text: space (0x20) and ~ (0x7e) appear as themselves,
    // 0x7f and 0x80 as dots.
    memcpy(data, "AB d\x7f\x80~!", 8);
    // Byte 24 opens the line at 0x18 and so ends the first zero run. The line at 0x20 is then
    // folded although it stands alone, and the last line holds only bytes 40 to 42.
    data[24] = 'z';
    data[42] = 0x0a;
    DumpBuffer("x", data, 43);
    EXPECT_EQ(seen, (std::vector<std::string>{"x: 0000: 41 42 20 64 - 7f 80 7e 21  AB d..~!\n", "x: 0008: 00 ... \n",
                                              "x: 0018: 7a 00 00 00 - 00 00 00 00  z.......\n", "x: 0020: 00 ... \n",
                                              "x: 0028: 00 00 0a  ...\n"}));
    // A length of zero and a null buffer both print nothing, not even a line with the name.
    seen.clear();
    DumpBuffer("x", data, 0);
    DumpBuffer("x", nullptr, 8);
    EXPECT_TRUE(seen.empty());
}

TEST_F(DebugTest, CaptureRingKeepsNewestBytesAndBrowsesLines)
{
    // The first argument counts units of 1,024 bytes.
    RTXDebug::CaptureSize(1, 0);
    ASSERT_EQ(RTXDebug::CaptureSize(), 1024u);
    std::string all;
    for (int i = 0; i < 300; ++i)
        all += "line " + std::to_string(i) + "\n";
    all += "unfinished";
    RTXDebug::CaptureAdd(all.c_str());

    // The ring holds the newest 1,023 bytes, oldest at the tail.
    std::string held;
    // The head is the place after the newest byte, so the walk stops before reading it. One of the
    // 1,024 bytes has to stay free: in a completely full ring head and tail would be equal, and
    // this loop would take it for empty.
    for (char *p = RTXDebug::CaptureTail(); p != RTXDebug::CaptureHead(); p = RTXDebug::CaptureNext(p))
        held += *p;
    EXPECT_EQ(held, all.substr(all.size() - 1023));

    char line[64];
    char *prev = nullptr;
    // Copies the line that ends at the given pointer, without its line end, and hands back where
    // to go on for the line before it.
    RTXDebug::CaptureBwdLine(line, sizeof line, RTXDebug::CaptureLast(), &prev);
    EXPECT_STREQ(line, "unfinished");
    RTXDebug::CaptureBwdLine(line, sizeof line, prev, &prev);
    EXPECT_STREQ(line, "line 299");
    RTXDebug::CaptureBwdLine(line, sizeof line, prev, &prev);
    EXPECT_STREQ(line, "line 298");
    // A short destination keeps the last max - 2 characters of the line.
    char small[5];
    char *unused;
    RTXDebug::CaptureBwdLine(small, sizeof small, prev, &unused);
    EXPECT_STREQ(small, "297");

    // Forwards from the start of "line 298" to the end.
    char *next = prev;
    std::vector<std::string> fwd;
    // CaptureFwdLine hands back null after the newest line, even though that line has no line end,
    // and so ends the loop.
    while (next) {
        RTXDebug::CaptureFwdLine(line, sizeof line, next, &next);
        fwd.push_back(line);
    }
    EXPECT_EQ(fwd, (std::vector<std::string>{"line 298", "line 299", "unfinished"}));

    // Walking all the way back ends at the tail with a null previous line.
    int steps = 0;
    char *p = RTXDebug::CaptureLast();
    do {
        RTXDebug::CaptureBwdLine(line, sizeof line, p, &p);
        ++steps;
    } while (p && steps < 1000);
    EXPECT_EQ(p, nullptr);
    // The ring holds 10 bytes of "unfinished", 112 whole lines of 9 bytes and 5 bytes of a cut
    // one, about 114 steps. The limit of 1,000 in the loop only keeps a walk that never reaches
    // the tail from hanging the test.
    EXPECT_LT(steps, 130);

    // Pointers outside the ring and null give empty lines, no crash.
    char outside[4];
    RTXDebug::CaptureFwdLine(line, sizeof line, outside, &next);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(next, nullptr);
    RTXDebug::CaptureBwdLine(line, sizeof line, nullptr, &prev);
    EXPECT_STREQ(line, "");
}

TEST_F(DebugTest, CaptureIsOffUntilSizedAndZeroSizeStaysOff)
{
    // Restore has reset the capture, so there is no ring yet: the text is dropped and there is no
    // last byte to point to.
    RTXDebug::CaptureAdd("nothing");
    EXPECT_EQ(RTXDebug::CaptureLast(), nullptr);
    RTXDebug::CaptureSize(0x1000000, 1);  // low 24 bits: 0
    EXPECT_EQ(RTXDebug::CaptureSize(), 0u);
    RTXDebug::CaptureSize(2, 1);
    EXPECT_EQ(RTXDebug::CaptureSize(), 2048u);
    RTXDebug::CaptureAdd('a');
    EXPECT_EQ(*RTXDebug::CaptureLast(), 'a');
}

TEST_F(DebugTest, CaptureQuitWritesTheRingInOrderToDebugOut)
{
    TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // CaptureQuit writes debug.out into the current folder, so the test moves to a temporary one
    // first.
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    RTXDebug::CaptureSize(1, 1);
    std::string text;
    for (int i = 0; i < 1500; ++i)
        text += char('a' + i % 26);
    RTXDebug::CaptureAdd(text.c_str());  // wraps around
    RTXDebug::CaptureQuit();
    std::string out = ReadFile(dir / "debug.out");
    // Goes back before the checks and before `dir` is destroyed, so that the process is not left
    // in a folder that belongs to this test.
    ASSERT_EQ(chdir(cwd), 0);
    // The oldest byte still held is number 477 of the text, a 'j' (477 % 26 = 9). Since the ring
    // has wrapped, writing the memory from its beginning would give the wrong order.
    EXPECT_EQ(out, text.substr(text.size() - 1023));
    // Quitting also gives up the ring: its size is 0 again afterwards.
    EXPECT_EQ(RTXDebug::LoggedFlag(), 1);
    EXPECT_EQ(RTXDebug::CaptureSize(), 0u);
}

TEST_F(DebugTest, NullDeviceFeedsTheCaptureRing)
{
    RTXDebug::CaptureSize(4, 0);
    RTXDebug::DebugDevice(new RTXNullDebug);
    RTXDebug::TaskstampFlag(0);
    RTXDebug::TimestampFlag(0);
    Printf("one\n");
    // The ring now holds "one", two line ends and "two": the null device adds the fresh line even
    // though "one" had already ended its own.
    RTXDebug::PutString("two");
    char line[64];
    char *prev;
    RTXDebug::CaptureBwdLine(line, sizeof line, RTXDebug::CaptureLast(), &prev);
    EXPECT_STREQ(line, "two");
    // PutString started a fresh line: an empty one lies between.
    RTXDebug::CaptureBwdLine(line, sizeof line, prev, &prev);
    EXPECT_STREQ(line, "");
    RTXDebug::CaptureBwdLine(line, sizeof line, prev, &prev);
    EXPECT_STREQ(line, "one");
    // "one" is the oldest line in the ring, so there is nothing further back.
    EXPECT_EQ(prev, nullptr);
}

TEST_F(DebugTest, TextDeviceShowsOnAnActiveViewOnly)
{
    FakeView view;
    RTXDebug::DebugDevice(new RTXTextDebug);
    RTXTextDebug::SetDebugView(&view);
    RTXDebug::CaptureSize(1, 0);
    RTXDebug::TaskstampFlag(0);
    RTXDebug::TimestampFlag(0);
    RTXDebug::Reset();
    // Reset reaches the view as a single ClearLines call with argument 0.
    EXPECT_EQ(view.cleared, std::vector<int>{0});
    Printf("shown\n");
    RTXDebug::PutChar('c');
    view.active = false;
    Printf("hidden\n");
    EXPECT_EQ(view.shown, "shown\nc");
    // Characters also go to the capture ring.
    EXPECT_EQ(*RTXDebug::CaptureLast(), 'c');
    EXPECT_EQ(RTXTextDebug::SaveDebugLines(nullptr, "lines.txt"), 0);
    EXPECT_EQ(view.saved, "lines.txt");
    RTXTextDebug::SetDebugView(nullptr);
    // Without a view there is nothing to save the lines, and the call reports that with -1 and
    // does not touch a null pointer.
    EXPECT_EQ(RTXTextDebug::SaveDebugLines(nullptr, "lines.txt"), -1);
}

// An attached screen view takes the text besides the terminal, never
// instead of it: a run's record stays on standard output.
TEST_F(DebugTest, TextDeviceKeepsWritingStandardOutputWithAViewAttached)
{
    FakeView view;
    RTXDebug::DebugDevice(new RTXTextDebug);
    RTXTextDebug::SetDebugView(&view);
    RTXDebug::TaskstampFlag(0);
    RTXDebug::TimestampFlag(0);
    testing::internal::CaptureStdout();
    Printf("to both\n");
    RTXDebug::PutChar('z');
    view.active = false;
    // The leading line end closes the line that 'z' left open on the terminal.
    Printf("\nterminal only\n");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("to both\nz"), std::string::npos) << out;
    EXPECT_NE(out.find("terminal only\n"), std::string::npos) << out;
    EXPECT_EQ(view.shown, "to both\nz");
}

TEST_F(DebugTest, SerialDeviceSendsWithCarriageReturnsAndMirrors)
{
    // Init has to come before the port is made and Quit after it is gone; the inner braces end the
    // port's life between the two.
    RTXCommPort::Init();
    {
        RTXDummyPort port(RTXCommPort::Port0);
        // Empties the transmitter, so each comparison sees only the bytes sent since the previous
        // one.
        auto drain = [&port] {
            std::string sent;
            while (port.TransmitterNotEmpty())
                sent += char(port.TransmitterGet());
            return sent;
        };
        FakeView view;
        // The text device is installed before the serial one, which passes its text on to it; the
        // view shows whether that happened.
        RTXDebug::DebugDevice(new RTXTextDebug);
        RTXTextDebug::SetDebugView(&view);
        auto *serial = new RTXCommDebug(&port);
        RTXDebug::DebugDevice(serial);
        ASSERT_EQ(RTXCommDebug::theCommDebug, serial);
        RTXDebug::Reset();
        EXPECT_EQ(drain(), "\f\r\n");
        RTXDebug::TaskstampFlag(0);
        RTXDebug::TimestampFlag(0);
        Printf("ab\ncd");
        // The column counts characters since the last line end, so after "ab\ncd" it is 2.
        // PutString uses it to decide on a fresh line, unlike with the null device, which adds one
        // regardless.
        EXPECT_EQ(serial->Column(), 2);
        RTXDebug::PutString("ef\n");  // Newline first: the column is not 0
        EXPECT_EQ(serial->Column(), 0);
        EXPECT_EQ(drain(), "ab\r\ncd\r\nef\r\n");
        // Everything also reached the screen through the text device.
        EXPECT_NE(view.shown.find("ab\ncd"), std::string::npos);
        EXPECT_NE(view.shown.find("ef\n"), std::string::npos);
        // The serial device works through `port`, which is destroyed at the closing brace, so the
        // device has to be replaced first.
        RTXDebug::DebugDevice(nullptr);
    }
    RTXCommPort::Quit();
    // Without a port the text still reaches the text device.
    FakeView view;
    RTXDebug::DebugDevice(new RTXTextDebug);
    RTXTextDebug::SetDebugView(&view);
    RTXDebug::DebugDevice(new RTXCommDebug(nullptr));
    Printf("over the line\n");
    EXPECT_NE(view.shown.find("over the line\n"), std::string::npos);
}

TEST_F(DebugTest, ScrollBackListDropsOldestLines)
{
    // The list is shared by the whole process and Restore does not clear it. The wide limit keeps
    // the 60 additions from pushing anything out, and the count is compared with what was there
    // before.
    RTXTextDebug::DebugOnScreenSize(20000);
    int before = RTXTextDebug::debugOnScreenLines;
    for (int i = 0; i < 60; ++i)
        RTXTextDebug::AddDebugLine(("row " + std::to_string(i)).c_str());
    EXPECT_EQ(RTXTextDebug::debugOnScreenLines, before + 60);
    // A smaller limit drops the oldest lines at once. Of rows 0 to 59 the last 50 remain, so index
    // 0, the oldest, is now row 10.
    RTXTextDebug::DebugOnScreenSize(50);
    EXPECT_EQ(RTXTextDebug::debugOnScreenLines, 50);
    EXPECT_EQ(RTXTextDebug::debugOnScreenNewLine, -1);
    char buf[32];
    EXPECT_STREQ(RTXTextDebug::DebugLine(0, buf, sizeof buf), "row 10");
    EXPECT_STREQ(RTXTextDebug::DebugLine(49, buf, sizeof buf), "row 59");
    // An index past the end gives an empty string, so the result can be used without a null check.
    EXPECT_STREQ(RTXTextDebug::DebugLine(50, buf, sizeof buf), "");
    // At the limit each new line pushes out the oldest one: the count stays at 50 and index 0
    // moves on to row 11.
    RTXTextDebug::AddDebugLine("row 60");
    EXPECT_EQ(RTXTextDebug::debugOnScreenLines, 50);
    EXPECT_EQ(RTXTextDebug::debugOnScreenFull, 1);
    EXPECT_STREQ(RTXTextDebug::DebugLine(0, buf, sizeof buf), "row 11");
    // Widens the limit again, because the fixture does not reset it and later tests would
    // otherwise keep only 50 lines.
    RTXTextDebug::DebugOnScreenSize(20000);
}

TEST_F(DebugTest, NonFatalAssertionLogsCountsAndReturns)
{
    Record();
    RTXDebug::TaskstampFlag(0);
    RTXDebug::TimestampFlag(0);
    // The count runs on for the whole process, so the checks use the difference and not a fixed
    // number.
    long before = AssertFailureCount();
    // The next line works out this line's number as __LINE__ - 1, so nothing may be inserted
    // between the two, not even a comment.
    RTX_ASSERT(1 + 1 == 3);
    const int line = __LINE__ - 1;  // the assertion's own line
    EXPECT_EQ(AssertFailureCount(), before + 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::string(__FILE__) + "(" + std::to_string(line) + ") ASSERT! [1 + 1 == 3]\n");
    // The expression is cut to its first 42 characters.
    seen.clear();
    std::string expr(60, 'e');
    // The last argument chooses whether the failure is fatal: with 0 the call returns, with 1 it
    // aborts, as the death test below relies on.
    AssertFailedLine(expr.c_str(), "f.cpp", 7, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "f.cpp(7) ASSERT! [" + std::string(42, 'e') + "]\n");
    EXPECT_EQ(AssertFailureCount(), before + 2);
    RTX_ASSERT(true);
    EXPECT_EQ(AssertFailureCount(), before + 2);
}

// Writes to standard error, where a death test looks.
class StderrDevice : public RTXDebugDevice {
public:
    void Reset(int) override { initFlag = 1; }
    void Newline() override { PutChar('\n'); }
    void PutString(const char *text) override { std::fputs(text, stderr); }
    void PutChar(char c) override { std::fputc(c, stderr); }
    void PrintStatus(int, int, const char *) override {}
};

TEST(DebugDeathTest, FatalAssertionLogsThenAborts)
{
    // In this style the child process runs the test binary anew instead of going on from a bare
    // fork, which matters when other threads may exist.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The block runs in the child, so neither its device nor the abort touches this process. The
    // pattern is matched against the child's standard error, so the message has to be out before
    // the abort.
    EXPECT_DEATH(
        {
            RTXDebug::DebugDevice(new StderrDevice);
            AssertFailedLine("x > 0", "file.cpp", 12, 1);
        },
        "file.cpp\\(12\\) ASSERT! \\[x > 0\\]");
}

// Many tasks logging at once: every line arrives whole and in order.
TEST_F(DebugTest, ConcurrentLinesStayWhole)
{
    ScopedUnitHome home;
    std::string log = InitWithArchive(home.Path());
    ASSERT_FALSE(log.empty());
    RTXDebug::DebugDevice(new RTXNullDebug);
    constexpr int kThreads = 16, kLines = 10000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            char name[16];
            snprintf(name, sizeof name, "T%02d:Logger", t);
            // The name belongs to the thread, so each one sets its own. The log shows the part
            // before the colon, for example T07, which is compared with the number in the text
            // further down.
            platform::NameCurrentThread(name);
            for (int i = 0; i < kLines; ++i)
                Printf("thread %02d line %05d %s\n", t, i, "abcdefghijklmnopqrstuvwxyz");
        });
    for (auto &th : threads)
        th.join();
    RTXDebug::CloseLogFile();

    regex_t re;
    // The groups are the number in the stamp, the thread number in the text and the line number.
    ASSERT_EQ(regcomp(&re,
                      "^T([0-9]{2})\\[[A-Z][a-z]{2}:[0-9]{2}-[0-9]{2}h:[0-9]{2}m:[0-9]{2}\\.[0-9]{3}s\\]: "
                      "thread ([0-9]{2}) line ([0-9]{5}) abcdefghijklmnopqrstuvwxyz$",
                      REG_EXTENDED),
              0);
    std::vector<int> nextLine(kThreads, 0);
    size_t count = 0, bad = 0;
    std::ifstream in(log);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first + "\n", FirstLine());
    // The count goes up in the loop header, so lines skipped with continue are counted too and the
    // total below covers everything in the file.
    for (std::string l; std::getline(in, l); ++count) {
        regmatch_t m[4];
        if (regexec(&re, l.c_str(), 4, m, 0) != 0) {
            // Only the first five faults are reported in detail, but all are counted, so a broken
            // log cannot flood the report.
            if (bad++ < 5)
                ADD_FAILURE() << "malformed line: " << l;
            continue;
        }
        int tag = std::stoi(l.substr(size_t(m[1].rm_so), 2));
        int t = std::stoi(l.substr(size_t(m[2].rm_so), 2));
        int i = std::stoi(l.substr(size_t(m[3].rm_so), 5));
        // The stamp must come from the thread that wrote the text, and its lines must arrive in
        // sequence; lines of different threads may mix freely. The range of t is tested before it
        // is used as an index.
        if (tag != t || t >= kThreads || nextLine[size_t(t)] != i) {
            if (bad++ < 5)
                ADD_FAILURE() << "out of order: " << l;
            continue;
        }
        // Moves on only after a match, so a single lost line makes all later lines of that thread
        // count as out of order.
        ++nextLine[size_t(t)];
    }
    regfree(&re);
    EXPECT_EQ(count, size_t(kThreads) * kLines);
    EXPECT_EQ(bad, 0u);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(nextLine[size_t(t)], kLines) << "thread " << t;
}

// Several first starts on one fresh home make the log folders at the same
// moment: each one must still open its log (a folder another start made
// first counts as made).
TEST_F(DebugTest, ConcurrentFirstStartsOnOneHomeAllOpenALog)
{
    ScopedUnitHome home;
    fs::create_directories(home.Path() + "/Archive");
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> starts;
    for (int i = 0; i < 16; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A read on a pipe reports the end only when every write end is closed. If a child
            // kept its own copy open, the starts would wait for ever.
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1);  // returns when the parent closes the gate
            // Sends Init's messages away from the test report.
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            RTXDebug::Init();
            // Leaves without running exit handlers or flushing buffers inherited from the parent,
            // which could print test output twice. The exit code tells the parent whether a log
            // was opened.
            _exit(RTXDebug::LogFileName()[0] ? 0 : 1);
        }
        starts.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);  // all starts go at once
    for (pid_t pid : starts) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a start ran without a log";
    }
    EXPECT_TRUE(fs::is_directory(home.Path() + "/Archive/System Files/Debug Logs"));
}

// A message without a line end followed by another: the console shows two
// whole lines, each with one stamp, and text continued on purpose stays on
// its line; a message that opens with line ends keeps its stamp.
TEST_F(DebugTest, ConsoleStartsEveryStampedMessageOnANewLine)
{
    RTXDebug::DebugDevice(new RTXTextDebug);
    testing::internal::CaptureStdout();
    Printf("first without an end");
    Printf("second\n");
    Printf("third");
    // Continue adds neither a stamp nor a line break, so its text joins "third" on the same line;
    // the next Printf then has to break the line itself.
    RTXDebug::Continue(" and its tail");
    Printf("fourth\n");
    // The two leading line ends must neither part the stamp from its text nor leave blank lines,
    // which would make seven lines instead of five.
    Printf("\n\nfifth, opening with line ends\n");
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u) << out;
    const char *want[] = {"first without an end", "second", "third and its tail", "fourth",
                          "fifth, opening with line ends"};
    for (size_t i = 0; i < 5; ++i) {
        // Both stamps are on, so every prefix ends in "]: " and the text begins three characters
        // after the bracket. None of the texts contains that sequence, so finding it again means
        // that two messages share a line.
        size_t colon = lines[i].find("]: ");
        ASSERT_NE(colon, std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].substr(colon + 3), want[i]);
        EXPECT_EQ(lines[i].find("]: ", colon + 1), std::string::npos) << "two stamps in: " << lines[i];
    }
}
