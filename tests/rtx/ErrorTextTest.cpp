#include "rtx/ErrorText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Status.h"
#include "rtx/RTXDebug.h"

namespace {

// Every code and its text, as the LCD, the log and the dialogs show them.
const std::vector<std::pair<int, const char *>> kTable = {
    {0, "No error"}, {1, "Unknown error"}, {2, "Wrong op system"}, {3, "No memory"},
    {4, "Low memory"}, {5, "Data is corrupted"}, {6, "SYSTEM load error"},
    {7, "PROJECT load error"}, {8, "Sample rate mismatch"}, {9, "Audio format mismatch"},
    {10, "Disk in wrong ID slot"}, {11, "Project counts don't match across disks"},
    {12, "SCSI error"}, {13, "No SCSI device"}, {14, "SCSI Check Condition"},
    {15, "SCSI device busy"}, {16, "No volume"}, {17, "Write protected"},
    {18, "File read error"}, {19, "File write error"}, {20, "Floppy changed"},
    {21, "File open error"}, {22, "Sector size"}, {23, "File not found"},
    {24, "Directory not found"}, {25, "Too many files"}, {26, "Too many directories"},
    {27, "End of file"}, {28, "Invalid cluster"}, {29, "Format error"}, {30, "Verify error"},
    {31, "Invalid boot"}, {32, "User cancelled"}, {33, "Disk full"},
    {34, "Duplicate filename"}, {35, "Directory not empty"}, {36, "Invalid FAT"},
    {37, "Invalid partition"}, {38, "ROVAZUriz timeout"}, {39, "Duplicate ROVAZUriz ID"},
    {40, "Different sys versions"}, {41, "MVLink slave not active"},
    {42, "Unknown MVLink command"}, {43, "MVLink command failed"},
    {44, "No Mvlink slaves found"}, {45, "Wrong state"}, {46, "Can't execute command"},
    {47, "Command timed out"}, {48, "Can't send data"}, {49, "Can't receive data"},
    {50, "Host too slow"}, {51, "Not an audio volume"}, {52, "Not an audio volume"},
    {53, "Not an audio volume"}, {54, "Not a wave file "}, {55, " Bad header len "},
    {56, " No audio data  "}, {57, " Not PCM audio  "}, {58, "Excess channels "},
    {59, " Bad time stamp "}, {60, "Bad sample rate "}, {61, " Bad bit depth  "},
    {62, "Bad track range "}, {63, " Track is taken "}, {64, " Audio overlaps "},
    {65, "Waiting for tape/disk"}, {66, "FTP error"}, {67, "FTP connection"},
    {68, "FTP DataTransfer"}, {69, "FTP Timed Out"}, {70, "Data Timed Out"},
    {71, "Destination Full"}, {72, "audio files not written to disk"},
    {73, "Zero-length region"}, {128, "Playback too slow"}, {160, "Recording too slow"},
    {192, "Disk reads too slow"}, {224, "Disk writes too slow"},
    {B_PERMISSION_DENIED, "Permission Denied"},
};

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
    for (auto &[code, text] : kTable)
        EXPECT_STREQ(ErrorText(code), text) << "code " << code;
}

TEST(ErrorText, LcdTextsAreOneLineWide)
{
    for (int code : {54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 68, 71})
        EXPECT_EQ(std::strlen(ErrorText(code)), 16u) << "code " << code;
}

TEST(ErrorText, CodesOutsideTheTableAreUnknown)
{
    for (int code : {74, 127, 129, 161, 225, -1, 256, B_TIMED_OUT, B_NO_MEMORY, INT32_MAX})
        EXPECT_STREQ(ErrorText(code), "Unknown error code") << "code " << code;
}

TEST(ErrorText, FtpErrorsAre66To71)
{
    for (int code = -2; code < 300; ++code)
        EXPECT_EQ(IsFTPError(code), code >= 66 && code <= 71) << "code " << code;
}

TEST(ErrorText, PrintErrorPrintsContextAndText)
{
    std::vector<std::string> seen;
    RTXDebug::DebugDevice(new Recorder(&seen));
    RTXDebug::TaskstampFlag(0);
    RTXDebug::TimestampFlag(0);
    PrintError(0, "quiet");
    PrintError(23, nullptr);
    PrintError(33, "Archive");
    PrintError(999, "X");
    RTXDebug::TaskstampFlag(1);
    RTXDebug::TimestampFlag(1);
    RTXDebug::DebugDevice(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"ERROR: File not found\n", "Archive: Disk full\n",
                                              "X: Unknown error code\n"}));
}
