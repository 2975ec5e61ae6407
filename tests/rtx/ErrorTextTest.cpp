/*
 * Checks how error codes become texts and how errors are reported to the debug output. The first
 * tests compare lookups with a fixed table and probe its gaps and edges. The printing test swaps
 * in a recording device, so it can compare the exact strings and then put the device and the
 * stamps back. The timer tests feed errors to an ErrorTimer, hand out ticks through the fixture
 * and read the captured log; the first error opens a 20-tick window, at whose end the counts are
 * cleared and, if reporting is on, printed.
 */
#include "rtx/ErrorText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TickFixture.h"
#include "platform/Status.h"
#include "rtx/RTXDebug.h"

namespace {

// Every code and its text, as the LCD, the log and the dialogs show them.
const std::vector<std::pair<int, const char *>> kTable = {
    {0, "No error"},
    {1, "Unknown error"},
    {2, "Wrong op system"},
    {3, "No memory"},
    {4, "Low memory"},
    {5, "Data is corrupted"},
    {6, "SYSTEM load error"},
    {7, "PROJECT load error"},
    {8, "Sample rate mismatch"},
    {9, "Audio format mismatch"},
    {10, "Disk in wrong ID slot"},
    {11, "Project counts don't match across disks"},
    {12, "SCSI error"},
    {13, "No SCSI device"},
    {14, "SCSI Check Condition"},
    {15, "SCSI device busy"},
    {16, "No volume"},
    {17, "Write protected"},
    {18, "File read error"},
    {19, "File write error"},
    {20, "Floppy changed"},
    {21, "File open error"},
    {22, "Sector size"},
    {23, "File not found"},
    {24, "Directory not found"},
    {25, "Too many files"},
    {26, "Too many directories"},
    {27, "End of file"},
    {28, "Invalid cluster"},
    {29, "Format error"},
    {30, "Verify error"},
    {31, "Invalid boot"},
    {32, "User cancelled"},
    {33, "Disk full"},
    {34, "Duplicate filename"},
    {35, "Directory not empty"},
    {36, "Invalid FAT"},
    {37, "Invalid partition"},
    {38, "ROVAZUriz timeout"},
    {39, "Duplicate ROVAZUriz ID"},
    {40, "Different sys versions"},
    {41, "MVLink slave not active"},
    {42, "Unknown MVLink command"},
    {43, "MVLink command failed"},
    {44, "No Mvlink slaves found"},
    {45, "Wrong state"},
    {46, "Can't execute command"},
    {47, "Command timed out"},
    {48, "Can't send data"},
    {49, "Can't receive data"},
    {50, "Host too slow"},
    {51, "Not an audio volume"},
    {52, "Not an audio volume"},
    {53, "Not an audio volume"},
    {54, "Not a wave file "},
    {55, " Bad header len "},
    {56, " No audio data  "},
    {57, " Not PCM audio  "},
    {58, "Excess channels "},
    {59, " Bad time stamp "},
    {60, "Bad sample rate "},
    {61, " Bad bit depth  "},
    {62, "Bad track range "},
    {63, " Track is taken "},
    {64, " Audio overlaps "},
    {65, "Waiting for tape/disk"},
    {66, "FTP error"},
    {67, "FTP connection"},
    {68, "FTP DataTransfer"},
    {69, "FTP Timed Out"},
    {70, "Data Timed Out"},
    {71, "Destination Full"},
    {72, "audio files not written to disk"},
    {73, "Zero-length region"},
    {128, "Playback too slow"},
    {160, "Recording too slow"},
    {192, "Disk reads too slow"},
    {224, "Disk writes too slow"},
    {B_PERMISSION_DENIED, "Permission Denied"},
};

// Keeps the strings given to PutString in a vector that belongs to the test, so they can still be
// read after the device has been replaced. The vector must outlive the device's use.
class Recorder : public RTXDebugDevice {
public:
    explicit Recorder(std::vector<std::string> *out) : out(out) {}
    void Reset(int) override { initFlag = 1; }
    void Newline() override {}
    void PutString(const char *text) override { out->push_back(text); }
    void PutChar(char) override {}
    void PrintStatus(int, int, const char *) override {}
    std::vector<std::string> *out;
};

}  // namespace

TEST(ErrorText, EveryCodeHasItsText)
{
    // STREQ compares the characters, not the pointers, so the padding spaces in the table must
    // match too.
    for (auto &[code, text] : kTable)
        EXPECT_STREQ(ErrorText(code), text) << "code " << code;
}

TEST(ErrorText, LcdTextsAreOneLineWide)
{
    // Codes 54 to 64 reach 16 characters with the help of padding spaces, so trimming a text
    // breaks this check; 68 and 71 are exactly 16 without padding.
    for (int code : {54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 68, 71})
        EXPECT_EQ(std::strlen(ErrorText(code)), 16u) << "code " << code;
}

TEST(ErrorText, CodesOutsideTheTableAreUnknown)
{
    // The values sit beside the table's entries: 74 follows 73, while 127 and 129 surround 128.
    // The expected text differs from "Unknown error", which belongs to code 1.
    for (int code : {74, 127, 129, 161, 225, -1, 256, B_TIMED_OUT, B_NO_MEMORY, INT32_MAX})
        EXPECT_STREQ(ErrorText(code), "Unknown error code") << "code " << code;
}

TEST(ErrorText, FtpErrorsAre66To71)
{
    // The sweep crosses both edges, so 65 and 72 must be refused along with negative codes.
    for (int code = -2; code < 300; ++code)
        EXPECT_EQ(IsFTPError(code), code >= 66 && code <= 71) << "code " << code;
}

TEST(ErrorText, PrintErrorPrintsContextAndText)
{
    std::vector<std::string> seen;
    RTXDebug::DebugDevice(new Recorder(&seen));
    // With the stamps off, the recorded strings have no prefix and can be compared whole.
    RTXDebug::TaskstampFlag(0);
    RTXDebug::TimestampFlag(0);
    // Code 0 prints nothing, which is why four calls give three strings. A null context is
    // replaced by "ERROR".
    PrintError(0, "quiet");
    PrintError(23, nullptr);
    PrintError(33, "Archive");
    PrintError(999, "X");
    RTXDebug::TaskstampFlag(1);
    RTXDebug::TimestampFlag(1);
    // The recorder points at a local vector, so it has to be out of use before this function
    // returns.
    RTXDebug::DebugDevice(nullptr);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"ERROR: File not found\n", "Archive: Disk full\n", "X: Unknown error code\n"}));
}

namespace {
class ErrorTimerTest : public morva::test::TickTest {
protected:
    // The lines printed so far, without their prefixes.
    std::vector<std::string> Lines(const morva::test::LogCapture &log)
    {
        // Cuts the log at newlines and drops each line's text up to the first "]: ", so "[x]: ERR:
        // a" becomes "ERR: a". A line without that mark is kept whole, and a last line without a
        // newline still counts.
        std::vector<std::string> out;
        std::string all = log.Text();
        for (size_t pos = 0; pos < all.size();) {
            size_t nl = all.find('\n', pos);
            std::string l = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            size_t colon = l.find("]: ");
            out.push_back(colon == std::string::npos ? l : l.substr(colon + 3));
            pos = nl == std::string::npos ? all.size() : nl + 1;
        }
        return out;
    }
};
}  // namespace

TEST_F(ErrorTimerTest, ReportsOneBurstTwentyTicksAfterItsFirstError)
{
    morva::test::LogCapture log;
    ErrorTimer timer(1, nullptr);
    EXPECT_STREQ(timer.Label(), "ERR");
    timer.Schedule();
    timer.Error(ErrorTimer::Parity);
    Ticks(5);
    timer.Error(ErrorTimer::Parity);
    timer.Error(ErrorTimer::Parity);
    timer.Error(ErrorTimer::Checksum);
    // 5 + 14 makes 19 ticks since the first error, one short of the window. The errors at tick 5
    // did not restart it.
    Ticks(14);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(timer.Running(), 1);
    Ticks(1);
    // Parity is 3, from one error at the start and two at tick 5. Kinds are printed in pairs: a
    // zero shows beside a counted partner, and a pair of zeros is left out.
    EXPECT_EQ(Lines(log),
              (std::vector<std::string>{"ERR: Parity=0003 Framing=0000", "ERR: Checksum=0001 Protocol=0000"}));
    EXPECT_EQ(timer.Running(), 0);
    EXPECT_EQ(timer.Count(ErrorTimer::Parity), 0);

    // The next error opens a new window; a kind out of range counts as Unknown.
    timer.Error(ErrorTimer::SlowTask);
    timer.Error(99);
    timer.Error(-3);
    Ticks(20);
    // The capture still holds the first report, so the two new lines follow it. Unknown is 2, from
    // 99 and -3.
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"ERR: Parity=0003 Framing=0000", "ERR: Checksum=0001 Protocol=0000",
                                                    "ERR: SlowISR=0000 SlowTask=0001", "ERR: Unknown=0002"}));
    // Two more windows pass without an error and must add no line.
    Ticks(40);
    EXPECT_EQ(Lines(log).size(), 4u);
}

TEST_F(ErrorTimerTest, WithoutReportingCountsAreClearedSilently)
{
    morva::test::LogCapture log;
    ErrorTimer timer("MOUSE");
    timer.Schedule();
    // 300 does not fit in eight bits, so a count kept in a byte would show 44 here.
    for (int i = 0; i < 300; ++i)
        timer.Error(ErrorTimer::Framing);
    EXPECT_EQ(timer.Count(ErrorTimer::Framing), 300);
    Ticks(20);
    EXPECT_EQ(timer.Count(ErrorTimer::Framing), 0);
    EXPECT_EQ(log.Text(), "");
    // Switched on, the label leads and the count is hexadecimal.
    timer.Report(1);
    for (int i = 0; i < 300; ++i)
        timer.Error(ErrorTimer::Framing);
    Ticks(20);
    // 300 is 1 * 256 + 2 * 16 + 12, hence 012c.
    EXPECT_EQ(Lines(log), std::vector<std::string>{"MOUSE: Parity=0000 Framing=012c"});
}
