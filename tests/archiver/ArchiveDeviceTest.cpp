// The archiver's device layer against the simulated tape drive: what
// GetFormat makes of cartridges written by GNU tar, python and noise; the
// catalog partition FormatTape lays down (judged by tar); partitions, the
// end of data, skips and the room left; every failure of the table by a
// fault on the command behind it; the change to the next tape; and the
// device change while a job runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ArchiverTask.h"
#include "TapeUnit.h"
#include "file/CStorageDeviceData.h"
#include "platform/Thread.h"
#include "sim/ScsiFault.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

using archivertest::ArchiverTask;
using morva::test::LogCapture;

namespace {

// Drives the archiver over a simulated tape drive and judges each step from outside it: by the
// commands the drive recorded, the bytes in its partition files, the log and the posted messages.
// DeviceLayer gives a test an archiver already set to the tape volume, and each fixture derived
// from it overrides one setting of the drive. Content for partition 0 goes in through Cartridge;
// clearing the commands or opening a log capture afterwards keeps that preparation out of the
// checks. Tests that need the archiver's own loop run it as an ArchiverTask and wait on its state
// or log.
constexpr uint8_t kRead = 0x08, kWrite = 0x0A, kSpace = 0x11, kModeSelect6 = 0x15, kModeSelect10 = 0x55;
// SCSI operation codes, the first byte of a command block. Sent looks for them among the recorded
// commands, and the failure table uses them to choose the command that gets the fault.
constexpr uint8_t kLocate = 0x2B, kRewind = 0x01, kErase = 0x19, kPrevent = 0x1E, kReadPosition = 0x34;

// Returns what a shell command writes to standard output. The exit status is dropped and a pipe
// that can't be opened gives an empty string, so only the comparison with the expected text shows
// that a command failed.
std::string Output(const std::string &command)
{
    std::string out;
    if (FILE *p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        // A line longer than 255 characters arrives in pieces, which the appending joins again.
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        (void)::pclose(p);
    }
    return out;
}

// A file that can't be opened gives an empty vector, so assert the size before indexing into the
// result.
std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Searches all commands since the last ClearCommands. Without that call before the step under
// test, a command sent during set-up could answer for it.
bool Sent(const sim::SimTapeDrive &drive, uint8_t opcode)
{
    for (const auto &cdb : drive.Commands())
        if (!cdb.empty() && cdb[0] == opcode)
            return true;
    return false;
}

class DeviceLayer : public TapeUnit {
protected:
    void SetUp() override
    {
        TapeUnit::SetUp();
        archiver = std::make_unique<Archiver>();
        archiver->Device(kTapeVolume);
        // With the flag at 0 the archiver works the volume as a tape; at 1 it leaves out tape
        // commands, and the tests here would prove nothing.
        ASSERT_EQ(archiver->DiskBackupFlag(), 0);
    }
    void TearDown() override
    {
        // The archiver goes first because it works on the drive and volume that the base class
        // takes down.
        archiver.reset();
        TapeUnit::TearDown();
    }
    // Partition 0 of the cartridge made of the file's bytes (no index: the
    // drive counts its blocks), rewound.
    void Cartridge(const std::string &file)
    {
        const std::string part0 = drive->PartitionPath(0);
        // The size is rounded up to whole 512-byte blocks: 1536 bytes stay three blocks, 10 bytes
        // become one block filled with zeros, and an empty file stays empty, which makes a blank
        // tape. The paths are not quoted, so they must hold no blanks.
        ASSERT_EQ(std::system(("cp " + file + " " + part0 + " && truncate -s %512 " + part0).c_str()), 0);
        // Must happen before Load: an index left by the previous cartridge would describe blocks
        // that are no longer there.
        std::remove(drive->IndexPath(0).c_str());
        ASSERT_TRUE(drive->Load());
        ASSERT_EQ(theFileSystem->RewindTape(kTapeVolume, 0), err::NoError);
    }
    std::string Work() const { return platform::FolderPath(platform::Folder::Devices); }
    std::string Letter() const { return std::string(1, FileSystem::VolumeToLetter(kTapeVolume)); }
    // Takes the next message from the archiver, so two calls in a row check two messages in the
    // order they were posted.
    void ExpectMessage(const char *title, const char *text)
    {
        char t[Archiver::kMessageLineSize], x[Archiver::kMessageLineSize];
        archiver->GetMessage(t, x);
        EXPECT_STREQ(t, title);
        EXPECT_STREQ(x, text);
    }

    std::unique_ptr<Archiver> archiver;
};

// A legacy header block as the older generation wrote it, made by python.
std::string LegacyHeader(const std::string &dir, int version)
{
    const std::string path = dir + "/legacy" + std::to_string(version) + ".bin";
    // The header is 128 little-endian words, 512 bytes: the version in word 0, the 16-byte name in
    // words 2 to 5, the cluster count in word 8. Word 127 is the negated sum of the others, so all
    // the words add up to 0 modulo 2^32. With the 1024 zero bytes after it the file is three whole
    // blocks.
    const std::string script = "import struct\n"
                               "w = [0] * 128\n"
                               "w[0] = " +
                               std::to_string(version) +
                               "\n"
                               "name = b'OLD SESSION     '\n"
                               "for i in range(4): w[2 + i] = struct.unpack('<I', name[4 * i:4 * i + 4])[0]\n"
                               "w[8] = 0x5A215A21\n"
                               "w[127] = (-sum(w[:127])) & 0xFFFFFFFF\n"
                               "open('" +
                               path + "', 'wb').write(struct.pack('<128I', *w) + bytes(1024))\n";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before python opens it.
    std::ofstream(dir + "/legacy.py") << script;
    // EXPECT, because ASSERT returns without a value and can't be used in a function that returns
    // a string.
    EXPECT_EQ(std::system(("python3 " + dir + "/legacy.py").c_str()), 0);
    return path;
}

TEST_F(DeviceLayer, GetFormatTellsWhatTheCartridgeHolds)
{
    const std::string dir = Work();
    // The order of the members matters: both archives hold notes.txt, but only archive.tar starts
    // with a tape marker, and the rows below tell the two apart by that first member.
    ASSERT_EQ(std::system(("cd " + dir +
                           " && printf 'set' > '!TAPE.2' && printf 'notes' > notes.txt"
                           " && tar --format=ustar -cf archive.tar '!TAPE.2' notes.txt"
                           " && tar --format=ustar -cf other.tar notes.txt"
                           " && head -c 4096 /dev/urandom > noise.bin && : > blank.bin")
                              .c_str()),
              0);
    // Code 0 stands for three different cartridges (the version 0 header, the foreign tar and the
    // noise), so the log line is what tells them apart.
    struct Row {
        std::string file;
        int code;
        std::string line;
        int tapeNumber;  // -2: not looked at
    } rows[] = {
        {dir + "/blank.bin", 1, "[" + Letter() + "] BLANK TAPE ASSUMED", -2},
        {LegacyHeader(dir, 1), 2, "OLD FORMAT TAPE v001H [ClusterCount 5a215a21H]", -2},
        {LegacyHeader(dir, 0), 0, "AMAZINGLY OLD FORMAT TAPE v000H [ClusterCount 5a215a21H]", -2},
        {dir + "/archive.tar", 3, "TAPE #002 DETECTED [ID=00000000H]", 2},
        {dir + "/other.tar", 0, "UNKNOWN TAR TAPE [first file is notes.txt]", -1},
        {dir + "/noise.bin", 0, "UNKNOWN TAPE FORMAT", -2},
    };
    for (const Row &r : rows) {
        Cartridge(r.file);
        // Opened after the cartridge is loaded, so the count covers the format check alone.
        LogCapture log;
        EXPECT_EQ(archiver->GetFormat(), r.code) << r.file;
        EXPECT_EQ(archiver->MediaFormat(), r.code) << r.file;
        EXPECT_EQ(log.Count(r.line), 1) << r.file << "\n" << log.Text();
        // The number comes from the first member's name: "!TAPE.2" gives 2, and a tar without a
        // marker gives -1.
        if (r.tapeNumber != -2) {
            EXPECT_EQ(archiver->TapeNumber(), r.tapeNumber) << r.file;
        }
    }
}

// 64 MB leaves about 44 MB for partition 0 once the 20 MB catalog partition is split off.
class LargeTape : public DeviceLayer {
protected:
    int TapeSizeMB() const override { return 64; }
};

TEST_F(LargeTape, FormatTapeLaysDownTheCatalogPartitionThatTarReads)
{
    archiver->TapeNumber(1);
    // From here on, a MODE SELECT in the list can only come from FormatTape.
    drive->ClearCommands();
    ASSERT_EQ(archiver->FormatTape(0, 3), err::NoError);
    EXPECT_EQ(archiver->MediaFormat(), 3);
    ASSERT_EQ(drive->Partitions(), 2);
    // 20480 KB: 40960 blocks of the catalog partition.
    EXPECT_EQ(drive->Capacity(1), 40960u);
    // Either length of the command may carry the partition sizes; the test doesn't depend on which
    // one is used.
    EXPECT_TRUE(Sent(*drive, kModeSelect6) || Sent(*drive, kModeSelect10));
    const std::string part1 = drive->PartitionPath(1);
    // Plain tar stops at the end-of-data mark; past it lies the end marker.
    EXPECT_EQ(Output("tar -tf " + part1 + " 2>/dev/null"), "!TAPE.1\n");
    EXPECT_EQ(Output("tar -t --ignore-zeros -f " + part1 + " 2>/dev/null"), "!TAPE.1\n!END\n");
    const std::vector<uint8_t> raw = ReadFile(part1);
    // Both markers are empty files, so each is a single tar header block. Block 0 is "!TAPE.1",
    // blocks 1 and 2 are the zero end-of-data mark, and block 3 is "!END"; the loop checks bytes
    // 512 to 1535.
    ASSERT_EQ(raw.size(), 4u * 512);
    for (size_t i = 512; i < 3 * 512; ++i)
        ASSERT_EQ(raw[i], 0) << i;
}

class NoPartitions : public DeviceLayer {
protected:
    std::string TapeKeys() const override { return "tape0_partitionable = 0\n"; }
};

TEST_F(NoPartitions, FormatTapeRefusesADriveThatCannotPartitionAndWritesNothing)
{
    LogCapture log;
    drive->ClearCommands();
    EXPECT_EQ(theFileSystem->IsTapePartitionable(kTapeVolume), 0);
    EXPECT_EQ(theFileSystem->IsTapePartitioned(kTapeVolume), 0);
    EXPECT_EQ(archiver->FormatTape(0, 3), err::NoVolume);
    EXPECT_EQ(archiver->ErrorCode(), err::NoVolume);
    EXPECT_EQ(log.Count("No tape partition support!"), 1) << log.Text();
    ExpectMessage("UNSUPPORTED TAPE", "DRIVE. HIT A KEY");
    // Neither a write nor a mode select was sent, so the refusal comes before anything on the
    // cartridge can change.
    EXPECT_FALSE(Sent(*drive, kWrite));
    EXPECT_FALSE(Sent(*drive, kModeSelect6));
    EXPECT_FALSE(Sent(*drive, kModeSelect10));
}

// The cartridge has two partitions from the start, so SelectPartition can be tested without
// formatting first.
class TwoPartitions : public DeviceLayer {
protected:
    std::string TapeKeys() const override { return "tape0_partitions = 2\n"; }
};

TEST_F(TwoPartitions, SelectPartitionLocatesOnlyWhenTheTapeStandsElsewhere)
{
    // Moves the drive directly, without the archiver. SelectPartition must therefore ask the drive
    // where the tape stands, and the READ POSITION checked below shows that it does.
    drive->Wind(1, 0);
    drive->ClearCommands();
    EXPECT_EQ(archiver->SelectPartition(1, 0), err::NoError);
    EXPECT_STREQ(archiver->Status().c_str(), "FINDINGCATALOG");
    EXPECT_EQ(archiver->State(), Archiver::kChangingPartitions);
    EXPECT_TRUE(Sent(*drive, kReadPosition));
    EXPECT_FALSE(Sent(*drive, kLocate));

    archiver->Mode(Archiver::kRestore);
    EXPECT_EQ(archiver->SelectPartition(0, 0), err::NoError);
    EXPECT_STREQ(archiver->Status().c_str(), "FINDINGDATASET");
    // The commands were not cleared in between, but the check above found no LOCATE, so this one
    // belongs to the move to partition 0.
    EXPECT_TRUE(Sent(*drive, kLocate));
    EXPECT_EQ(drive->Partition(), 0);
    // For partition 0 the status text depends on the mode: a restore looks for a data set, a
    // backup for the end of the data.
    archiver->Mode(Archiver::kBackup);
    EXPECT_EQ(archiver->SelectPartition(0, 0), err::NoError);
    EXPECT_STREQ(archiver->Status().c_str(), "FINDINGDATAEND");
}

TEST_F(DeviceLayer, MarkEODWritesTwoZeroBlocksAfterTheData)
{
    const std::string dir = Work();
    ASSERT_EQ(std::system(("head -c 1536 /dev/urandom > " + dir + "/data.bin").c_str()), 0);
    Cartridge(dir + "/data.bin");
    // The 1536 bytes of data fill blocks 0 to 2, so block 3 is the first one after them.
    drive->Wind(0, 3);
    const unsigned long before = archiver->CurrentBlock();
    EXPECT_EQ(archiver->MarkEOD(), err::NoError);
    EXPECT_EQ(archiver->CurrentBlock(), before + 2);
    const std::vector<uint8_t> raw = ReadFile(drive->PartitionPath(0));
    const std::vector<uint8_t> data = ReadFile(dir + "/data.bin");
    // Three data blocks and two zero blocks. The comparison below also shows that the mark
    // overwrote none of the data.
    ASSERT_EQ(raw.size(), 5u * 512);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), raw.begin()));
    for (size_t i = 3 * 512; i < raw.size(); ++i)
        ASSERT_EQ(raw[i], 0) << i;
}

TEST_F(DeviceLayer, OnADiskTheTapeOnlyStepsAssertAndPositionsAreFixed)
{
    // Only the flag changes; the device is still the tape drive, so a tape command sent by mistake
    // would be recorded.
    ArchiverTestAccess::DiskBackupFlag(*archiver, 1);
    LogCapture log;
    unsigned long end = 0;
    EXPECT_EQ(archiver->SpaceEOD(&end), err::NoError);
    // A fixed position reported for a disk, not one found by spacing over a tape.
    EXPECT_EQ(end, 4ul);
    drive->ClearCommands();
    EXPECT_EQ(archiver->MarkEOD(), err::NoError);
    EXPECT_EQ(archiver->SelectPartition(1, 0), err::NoError);
    EXPECT_FALSE(Sent(*drive, kWrite));
    EXPECT_FALSE(Sent(*drive, kLocate));
    (void)archiver->RewindTape();
    // The capture spans SpaceEOD, MarkEOD, SelectPartition and RewindTape, so a count of 1 means
    // that just one assertion was logged among the four calls.
    EXPECT_EQ(log.Count("ASSERT! [!diskBackupFlag]"), 1) << log.Text();
}

TEST_F(DeviceLayer, SkipBlocksLowersTheReporterTotalOnlyWhenItIsLarger)
{
    const std::string dir = Work();
    ASSERT_EQ(std::system(("head -c 8192 /dev/urandom > " + dir + "/data.bin").c_str()), 0);
    Cartridge(dir + "/data.bin");
    archiver->Reporter()->TotalBlocks(10);
    LogCapture log;
    EXPECT_EQ(archiver->SkipBlocks("0A000001.SND", 4), err::NoError);
    // 10 is larger than the 4 skipped, so the total drops to 6. The log gives the skip in bytes: 4
    // blocks of 512 are 800 hexadecimal.
    EXPECT_EQ(archiver->Reporter()->TotalBlocks(), 6ul);
    EXPECT_EQ(log.Count("Skipping 0A000001.SND [00000800H] ..."), 1) << log.Text();
    EXPECT_EQ(drive->Position(), 4u);
    EXPECT_EQ(archiver->SkipBlocks(nullptr, 6), err::NoError);
    // A skip of 6 against a total of 6 leaves it alone, as the total must be larger than the skip
    // to be lowered. The tape still moves on, from block 4 to block 10.
    EXPECT_EQ(archiver->Reporter()->TotalBlocks(), 6ul);
    EXPECT_EQ(drive->Position(), 10u);
}

TEST_F(DeviceLayer, TapeBlocksLeftIsTwiceTheKilobytesTheDriveReports)
{
    // The judge: the kilobytes left that the drive's sense bytes hold.
    auto senseBlocks = [&] {
        long kilobytes = -1;
        EXPECT_EQ(theFileSystem->GetTapeKBytesLeft(kTapeVolume, &kilobytes, 0, 1), err::NoError);
        // A kilobyte is two 512-byte blocks; the product is widened so that it can't overflow a
        // 32-bit long.
        return 2LL * kilobytes;
    };
    // Rules out the -1 start value and an empty reading, with which the comparisons below could
    // agree without meaning anything.
    EXPECT_GT(senseBlocks(), 0);
    EXPECT_EQ(archiver->TapeBlocksLeft(), senseBlocks());
    const std::string dir = Work();
    ASSERT_EQ(std::system(("head -c 2048 /dev/urandom > " + dir + "/data.bin").c_str()), 0);
    Cartridge(dir + "/data.bin");
    EXPECT_EQ(archiver->TapeBlocksLeft(), senseBlocks());
}

class NoCapacityLog : public DeviceLayer {
protected:
    std::string TapeKeys() const override { return "tape0_capacity_log = 0\n"; }
};

TEST_F(NoCapacityLog, TapeBlocksLeftGuessesWhenTheDriveCannotTell)
{
    LogCapture log;
    // The largest signed 32-bit number, so a drive that can't tell its room doesn't look full.
    EXPECT_EQ(archiver->TapeBlocksLeft(), 2147483647);
    EXPECT_EQ(log.Count("TapeBlocksLeft(): JUST A WILD GUESS!"), 1) << log.Text();
}

// Each failure of the table by a CHECK CONDITION on the command behind it:
// the log line, the message, then the sense data, and the error kept.
TEST_F(DeviceLayer, EveryFailureLogsPostsTheSenseAndKeepsTheError)
{
    // One failing step: the command to fault, the call that sends it, and what must be logged and
    // posted. Each log line is given only up to its bracket, because the text inside is not
    // compared.
    struct Row {
        const char *name;
        uint8_t opcode;
        std::function<err::Code(Archiver &)> call;
        std::string line;
        const char *title, *text;
    } rows[] = {
        {"rewind", kRewind, [](Archiver &a) { return a.RewindTape(); }, "Can't rewind tape [", "CANT REWIND TAPE", ""},
        {"erase", kErase, [](Archiver &a) { return a.EraseTape(); }, "Can't erase tape [", "CANT ERASE TAPE", ""},
        {"locate", kLocate, [](Archiver &a) { return a.SelectPartition(0, 16); },
         "Can't locate to LBA=00000010 PART=0 [", "CAN'T LOCATE P=0", "LBA=00000010H"},
        {"mark", kWrite, [](Archiver &a) { return a.MarkEOD(); }, "Can't write EOD [", "CAN'T MARK TAPE", ""},
        {"space", kSpace,
         [](Archiver &a) {
             unsigned long block = 0;
             return a.SpaceEOD(&block);
         },
         "Can't space to EOD [", "CAN'T FIND DATA", "END. HIT A KEY"},
        {"skip", kSpace, [](Archiver &a) { return a.SkipBlocks("0A000001.SND", 4); }, "Can't skip 0A000001.SND [",
         "CAN'T SKIP FILE", "0A000001.SND"},
    };
    for (const Row &r : rows) {
        // All rows share one archiver. Without these two resets, a message or error left by the
        // row before could satisfy this one.
        archiver->MessageReset();
        archiver->ErrorCode(0);
        sim::ScsiFault fault;
        // Sense key 3 is a medium error, and 11/00 an unrecovered read error. The second message
        // must show the same three values.
        fault.key = 0x3;
        fault.asc = 0x11;
        fault.ascq = 0x00;
        fault.opcode = r.opcode;
        fault.count = 16;  // however often the layers below try it
        drive->InjectFault(fault);
        LogCapture log;
        EXPECT_EQ(r.call(*archiver), err::SCSICheckCondition) << r.name;
        EXPECT_EQ(archiver->ErrorCode(), err::SCSICheckCondition) << r.name;
        EXPECT_NE(log.Text().find(r.line), std::string::npos) << r.name << "\n" << log.Text();
        ExpectMessage(r.title, r.text);
        ExpectMessage("SCSI ERROR ID=02", "K=3H C=11H Q=00H");
        // The step may use fewer than 16 faults. Any left over would hit later rows, as "space"
        // and "skip" both depend on the SPACE command.
        drive->ClearFaults();
    }
}

TEST_F(DeviceLayer, TheNextTapeOfARestoreIsWaitedForWithoutEndingTheJob)
{
    archiver->Mode(Archiver::kRestore);
    // No job is running, so the mode, state and tape number that a restore would have reached are
    // set by hand.
    archiver->State(Archiver::kRestoringFiles);
    archiver->TapeNumber(3);
    LogCapture log;
    archiver->GetNextTape();
    EXPECT_EQ(log.Count("Archive TAPE #003 is full"), 1) << log.Text();
    // Tape numbers count from 0 inside and in the log, but from 1 in the status: after tape 3 the
    // restore expects 4 and asks for "TAPE 5".
    EXPECT_EQ(archiver->ExpectedTape(), 4);
    EXPECT_STREQ(archiver->Status().c_str(), "INSERT TAPE 5");
    EXPECT_EQ(archiver->State(), Archiver::kWaitingForTape);
    EXPECT_EQ(archiver->ErrorCode(), 0);
    EXPECT_EQ(log.Count("Cancelling"), 0) << log.Text();
}

// The next tape of a restore comes through the drive's changer: the slot
// file empties the drive, the job waits for tape 5 (shown from 1), and the
// cartridge named next is the one the loop's next poll hands to the media
// check, which reads its start marker.
TEST_F(TapeUnit, TheChangersNextCartridgeIsHandedToTheMediaCheck)
{
    const std::string devices = platform::FolderPath(platform::Folder::Devices);
    const std::string slot = devices + "/tape0.slot";
    platform::MakeFolders(devices + "/next");
    ASSERT_EQ(std::system(
                  ("cd " + devices + " && printf 'set' > '!TAPE.4' && tar --format=ustar -cf next/part0.raw '!TAPE.4'")
                      .c_str()),
              0);
    std::ofstream(slot) << "\n";  // the finished tape taken out
    ArchiverTask task;
    Archiver::Hooks hooks;
    // The hook reports the end of the file at once, so the test needs no catalog on the new
    // cartridge.
    hooks.readCatalog = [](TapeCatalog &) { return err::EndOfFile; };
    task.Start(hooks);
    task->Device(kTapeVolume);
    ASSERT_EQ(task->State(), Archiver::kIdle);
    // The restore at the end of tape 3, as its handler leaves it (the loop
    // sleeps until a request comes).
    task->Mode(Archiver::kRestore);
    task->State(Archiver::kRestoringFiles);
    task->TapeNumber(3);
    task->GetNextTape();
    ASSERT_EQ(task->State(), Archiver::kWaitingForTape);
    LogCapture log;
    // The dialog's resume after the pause: the loop polls the empty drive
    // (one wake-up for the request, then one per poll).
    const long woke = task->Wakeups();
    (void)task->Resume();
    // Three wake-ups mean the request and at least two polls, so the checks that follow describe a
    // loop that has already met the empty drive and kept waiting.
    ASSERT_TRUE(morva::test::WaitUntil([&] { return task->Wakeups() >= woke + 3; }));
    EXPECT_EQ(task->State(), Archiver::kWaitingForTape);
    EXPECT_STREQ(task->Status().c_str(), "INSERT TAPE 5");
    EXPECT_EQ(task->ErrorCode(), 0);
    EXPECT_EQ(log.Count("TAPE #"), 0) << log.Text();

    // The name is the folder under the devices folder that holds the new cartridge's part0.raw.
    std::ofstream(slot) << "next\n";
    ASSERT_TRUE(morva::test::WaitUntil([&] { return log.Count("TAPE #004 DETECTED") == 1; })) << log.Text();
    // Waited for separately, because the log line can appear before the task has changed its
    // state.
    EXPECT_TRUE(morva::test::WaitUntil([&] { return task->State() == Archiver::kConfirming; }));
    EXPECT_EQ(task->TapeNumber(), 4);
    EXPECT_EQ(drive->PartitionPath(0), devices + "/next/part0.raw");
    (void)task->Abort();
}

TEST_F(DeviceLayer, AFullTapeOfABackupIsAnnouncedAndTheNextNumberFollows)
{
    archiver->Mode(Archiver::kBackup);
    archiver->State(Archiver::kBackingUpFiles);
    archiver->TapeNumber(3);
    archiver->GetNextTape();
    // The message counts from 1, so tape number 3 is announced as 4. The number itself then moves
    // on, and the set's first tape follows it to 4.
    ExpectMessage("TAPE 4 IS FULL!", "");
    EXPECT_EQ(archiver->TapeNumber(), 4);
    EXPECT_EQ(archiver->FirstTape(), 4);
    EXPECT_EQ(archiver->State(), Archiver::kWaitingForTape);
    EXPECT_EQ(archiver->ErrorCode(), 0);
    EXPECT_STREQ(archiver->Status().c_str(), "INSERT NEWTAPE");
}

TEST_F(TapeUnit, ADeviceChangeWaitsForIdleAndResetsOnTheArchiverTask)
{
    ArchiverTask task;
    // Written on the archiver's thread and read on the test's, hence atomic; -1 means that no
    // reset has run.
    std::atomic<int> resetThread{-1};
    Archiver::Hooks hooks;
    hooks.beforeHandler = [&](const char *name) {
        if (std::string(name) == "DoReset")
            resetThread = platform::CurrentThreadId();
    };
    task.Start(hooks);
    LogCapture log;
    task->Device(kTapeVolume);
    // Read straight after Device without waiting, so the call must not return before the reset has
    // run on the archiver's thread.
    EXPECT_NE(resetThread.load(), -1);
    EXPECT_NE(resetThread.load(), platform::CurrentThreadId());
    EXPECT_EQ(log.Count(std::string("Archiver Reset ") + FileSystem::VolumeToLetter(kTapeVolume) + ": TAPE-BACK"), 1)
        << log.Text();

    // A job runs: the maps and the device stay as they are.
    task->RestoreMap()->Add(0x0A000001, 0x0B000001);
    task->State(Archiver::kRestoringFiles);
    // Set back to -1 so that a reset during the job would show; both calls below must leave it
    // alone.
    resetThread = -1;
    task->Device(2);
    task->ResetDevice();
    EXPECT_EQ(task->Device(), kTapeVolume);
    EXPECT_EQ(resetThread.load(), -1);
    EXPECT_EQ(task->RestoreMap()->Count(), 1);
    EXPECT_EQ(log.Count("Archiver::Device(2): NOT IDLE!"), 1) << log.Text();
    // A job asked for now is refused too.
    EXPECT_EQ(task->Backup(), -1);
    // The job exists only as a state set by hand, so nothing else would bring the task back to
    // idle before it is destroyed.
    task->State(Archiver::kIdle);
}

}  // namespace

namespace {

// The device scan gives the bare tape drive a host slot (15 to 35); the
// archive kind lists it there, the host kind does not.
TEST_F(TapeUnit, TheArchiveKindOfTheScanListsTheTapeDrivesSlot)
{
    // Finds the first row that lies in the host slot range and is a tape, or null. The two scans
    // differ only in the tapes option, so that option alone decides whether the row is there.
    auto slotOf = [](const CDList<CStorageDeviceData> &list) {
        for (CStorageDeviceData *r = list.peekHead(); r; r = list.next(r))
            if (r->ID() >= 15 && r->ID() <= 35 && theFileSystem->IsTape(r->ID()))
                return r;
        // The cast gives both returns the same type, which the lambda needs to deduce its result.
        return (CStorageDeviceData *)nullptr;
    };
    FileSystem::ScanOptions archive;
    archive.host = archive.tapes = true;
    CDList<CStorageDeviceData> listed;
    theFileSystem->ScanDevices(listed, archive);
    const CStorageDeviceData *row = slotOf(listed);
    ASSERT_NE(row, nullptr);
    EXPECT_STRNE(row->Name(), "");
    EXPECT_FALSE(FileSystem::IsSCSI(row->ID()));
    // The row found above belongs to this list, so it must not be used after this call. The same
    // list then takes the second scan.
    FileSystem::DeleteDevices(listed);

    FileSystem::ScanOptions hostOnly;
    hostOnly.host = true;
    theFileSystem->ScanDevices(listed, hostOnly);
    EXPECT_EQ(slotOf(listed), nullptr);
    FileSystem::DeleteDevices(listed);
}

}  // namespace
