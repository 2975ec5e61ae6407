// Tape operations of the SCSI layer against the simulated drive: status,
// loading and locking, rewind time limits, erase, locate with partitions,
// partitioning through page 11h, the capacity left, clusters ending at
// the end of medium or a short block, and the drive's sense bytes read by
// an independent decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ScsiFixture.h"
#include "model/FileID.h"
#include "rtx/ErrorCodes.h"
#include "scsi/SCSI.h"
#include "scsi/SCSICommands.h"
#include "scsi/SDevice.h"
#include "scsi/SensePage.h"
#include "settings/Options.h"
#include "sim/SimTapeDrive.h"
#include "storage/StorageDevice.h"
#include "support/LogCapture.h"

namespace {

// Each byte is the seed plus 5 per byte and 1 per block, modulo 256. Since 5 * 512 is a multiple
// of 256, the block term alone makes neighbouring blocks differ: with seed 1, block 0 starts with
// 1, block 1 with 2 and block 2 with 3, so data read from the wrong block shows up in a
// comparison.
std::vector<unsigned char> Pattern(size_t blocks, unsigned char seed)
{
    std::vector<unsigned char> v(blocks * 512);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (unsigned char)(seed + i * 5 + i / 512);
    return v;
}

// The device objects a test keeps: the tape's, found by its id.
class OneDevice : public RawDeviceRegistry {
public:
    // Answers null both for another id and while no device is set. Tests clear the pointer to play
    // a tape that has no device object.
    SDevice *Device(unsigned int id) override { return device && device->ID() == id ? device : nullptr; }
    err::Code AddRawDevice(const char *) override { return err::NoSCSIDevice; }
    void RemoveRawDevice(SDevice *) override {}
    SDevice *device = nullptr;
};

// Gives each test a 4 MB cartridge in a drive registered under the tape's path, plus the device
// object that the SCSI layer finds through the registry. The tests act through SCSI or the device
// object, then check what the drive recorded.
class TapeOpsTest : public ScsiTest {
protected:
    static constexpr unsigned kTape = 5;
    static constexpr const char *kTapePath = "/dev/disk/scsi/2/0/0/raw";
    static constexpr uint64_t kCapacity = 8192;  // 4 MB

    // The drive is registered and its id initialised before the device object is made, and the
    // object exists before the registry hands it out. Clusters of 8 sectors on the disk mean that
    // cluster 10 starts at sector 80.
    void SetUp() override
    {
        ScsiTest::SetUp();
        config.folder = home.Path() + "/tape";
        config.capacityBlocks = kCapacity;
        Insert(config);
        tape = std::make_unique<TapeDevice>(kTape, kTapePath);
        registry.device = tape.get();
        SDevice::Registry(&registry);
        ASSERT_EQ(storage->SetClusterSize(kDisk, 8, 0, 1), 0);
    }
    // Undoes SetUp in reverse. The registry holds a bare pointer to the tape, so it is withdrawn
    // before the tape is destroyed.
    void TearDown() override
    {
        SDevice::Registry(nullptr);
        tape.reset();
        sim::DeviceTable::Instance().Unregister(kTapePath);
        ScsiTest::TearDown();
    }
    // A drive with this cartridge in the tape's place.
    void Insert(const sim::TapeConfig &c)
    {
        // The old drive leaves the path before the new one takes it, and the id is initialised
        // again for the new drive. The cartridge lives in the folder of the configuration, so
        // inserting the same configuration again brings back the same layout. An ASSERT that fails
        // here returns from this helper only, not from the test that called it.
        sim::DeviceTable::Instance().Unregister(kTapePath);
        drive = std::make_shared<sim::SimTapeDrive>(c);
        ASSERT_TRUE(drive->Load());
        sim::DeviceTable::Instance().Register(kTapePath, drive);
        ASSERT_EQ(storage->InitializeID(kTape, kTapePath), 0);
    }
    // Copies the command blocks with this opcode, in the order sent since the last ClearCommands.
    // Tests clear the list first when earlier commands would spoil the count.
    std::vector<std::vector<uint8_t>> Sent(uint8_t opcode) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (auto &c : drive->Commands())
            if (c[0] == opcode)
                out.push_back(c);
        return out;
    }
    std::vector<uint8_t> Opcodes() const
    {
        std::vector<uint8_t> out;
        for (auto &c : drive->Commands())
            out.push_back(c[0]);
        return out;
    }

    sim::TapeConfig config;
    std::shared_ptr<sim::SimTapeDrive> drive;
    std::unique_ptr<TapeDevice> tape;
    OneDevice registry;
};

TEST_F(TapeOpsTest, StatusFromTestUnitReady)
{
    struct Row {
        const char *name;
        std::function<void(sim::SimTapeDrive &)> setup;
        int status;
        // Null means that no unknown-status line may appear at all, which the count of 0 checks
        // below.
        const char *logged;  // the unknown-status line, when one is due
    } rows[] = {
        {"ready", [](sim::SimTapeDrive &) {}, SCSI::TapeReady, nullptr},
        {"no cartridge", [](sim::SimTapeDrive &d) { d.SetLoaded(false); }, SCSI::TapeEmpty, nullptr},
        {"loading", [](sim::SimTapeDrive &d) { d.SetState(sim::TapeState::Loading); }, SCSI::TapeLoading, nullptr},
        {"busy", [](sim::SimTapeDrive &d) { d.SetState(sim::TapeState::Busy); }, SCSI::TapeNotReady, nullptr},
        {"not ready", [](sim::SimTapeDrive &d) { d.SetState(sim::TapeState::NotReady); }, SCSI::TapeNotReady, nullptr},
        {"a reset notice, cleared by the resend",
         [](sim::SimTapeDrive &d) {
             // One fault only: the first try fails, the resend gets through and the tape counts as
             // ready.
             d.InjectFault({sim::ScsiFault::CheckCondition, 0x06, 0x29, 0x00, 0x00, 1});
         },
         SCSI::TapeReady, nullptr},
        {"not ready, needs an initialising command",
         [](sim::SimTapeDrive &d) {
             // Two faults, so that the resend fails as well and the status has to be judged from
             // the sense bytes.
             d.InjectFault({sim::ScsiFault::CheckCondition, 0x02, 0x04, 0x02, 0x00, 2});
         },
         SCSI::TapeUnknown, "TapeStatus(): UNKNOWN rc=[SCSI Check Condition] KEY=02H ASC=04H ASQ=02H INFO=00000000H"},
        {"medium error",
         // (the device interface and Do each send it once more)
         [](sim::SimTapeDrive &d) {
             // Two senders that each try twice make 2 * 2 = 4 tries, and all four must fail. With
             // fewer faults one of the tries would succeed and the row would see a ready tape.
             d.InjectFault({sim::ScsiFault::CheckCondition, 0x03, 0x11, 0x00, 0x00, 4});
         },
         SCSI::TapeUnknown, "TapeStatus(): UNKNOWN rc=[SCSI Check Condition] KEY=03H ASC=11H ASQ=00H"},
    };
    // The flag is global to the process, so its old value is put back after the loop. The loop
    // body uses EXPECT and no ASSERT of its own: a failed ASSERT there would leave the test before
    // the flag is restored.
    int debug = FILESYS_DebugFlag;
    FILESYS_DebugFlag = 1;
    for (const Row &r : rows) {
        // A new drive for each row, so that neither a state nor an unused fault reaches the next
        // one.
        Insert(config);
        r.setup(*drive);
        morva::test::LogCapture log;
        EXPECT_EQ(tape->GetTapeStatus(), r.status) << r.name;
        EXPECT_EQ(log.Count("TapeStatus(): UNKNOWN"), r.logged ? 1 : 0) << r.name << "\n" << log.Text();
        if (r.logged) {
            EXPECT_NE(log.Text().find(r.logged), std::string::npos) << r.name << "\n" << log.Text();
        }
    }
    FILESYS_DebugFlag = debug;
}

TEST_F(TapeOpsTest, RewindTimeLimitGrowsWithThePosition)
{
    struct Row {
        unsigned long block;
        // The limit is 600 s plus one second per 30000 blocks, rounded down and held at 1800 s.
        // Block 60000 gives 600 + 2 = 602; block 35999999 gives 600 + 1199 = 1799; block 60000000
        // would give 2600 and is cut to 1800.
        int seconds;
    } rows[] = {{0, 600}, {29999, 600}, {60000, 602}, {35999999, 1799}, {36000000, 1800}, {60000000, 1800}};
    for (const Row &r : rows) {
        // Most of these positions lie far beyond the 8192 blocks of the cartridge. That does not
        // matter here, because the limit follows from the block number the drive reports.
        drive->Wind(0, r.block);
        drive->ClearCommands();
        ASSERT_EQ(SCSI::RewindTape(kTape, 1), 0) << r.block;
        auto sent = drive->Records();
        ASSERT_EQ(sent.size(), 2u) << r.block;
        EXPECT_EQ(sent[0].cdb[0], 0x34) << "the position is read first";
        EXPECT_EQ(sent[1].cdb[0], 0x01);
        EXPECT_EQ(sent[1].cdb[1], 0x01) << "immediate";
        // The drive records time limits in microseconds, so 602 s is expected as 602000000.
        EXPECT_EQ(sent[1].timeoutUs, int64_t(r.seconds) * 1000000) << r.block;
        EXPECT_EQ(drive->Position(), 0u);
    }
    // Without a cartridge the position read fails and no rewind is sent.
    drive->SetLoaded(false);
    drive->ClearCommands();
    EXPECT_EQ(tape->RewindTape(0), err::SCSICheckCondition);
    EXPECT_TRUE(Sent(0x01).empty());
}

TEST_F(TapeOpsTest, LockLoadsHoldsAndUnlockReleasesInOrder)
{
    // The cartridge is still loading for two polls.
    drive->SetState(sim::TapeState::Loading, 2);
    morva::test::LogCapture log;
    ASSERT_EQ(SCSI::LockTape(kTape, 1), 0);
    // The list is taken right after the lock, before the status and sector size checks below can
    // add commands of their own.
    auto order = Opcodes();
    auto load = Sent(0x1B), prevent = Sent(0x1E);
    ASSERT_EQ(load.size(), 1u);
    ASSERT_EQ(prevent.size(), 1u);
    EXPECT_EQ(load[0][4], 0x01) << "load";
    EXPECT_EQ(load[0][1], 0x01) << "immediate";
    EXPECT_EQ(prevent[0][4], 0x01);
    EXPECT_EQ(order.front(), 0x00);
    // Gives the index of the first command with this opcode, or the length of the list when there
    // is none. A missing 12h therefore fails the first comparison, and the counts above already
    // make sure that 1Bh and 1Eh are present.
    auto at = [&](uint8_t op) { return std::find(order.begin(), order.end(), op) - order.begin(); };
    EXPECT_LT(at(0x12), at(0x1B)) << "the device is reset before the load";
    EXPECT_LT(at(0x1B), at(0x1E));
    EXPECT_TRUE(drive->RemovalPrevented());
    EXPECT_EQ(tape->LockedFlag(), 1);
    EXPECT_EQ(storage->Device(kTape)->SectorSize(), 512);
    EXPECT_EQ(log.Count("Device 5: sectorSize = 200H"), 1);

    // Unlocking with unload: removal allowed first, then the unload.
    drive->ClearCommands();
    // The order matters: the drive refuses to unload a cartridge that is still held, so the hold
    // has to be lifted before the unload is sent.
    ASSERT_EQ(SCSI::UnlockTape(kTape, 1, 1), 0);
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0x1E, 0x1B}));
    EXPECT_EQ(Sent(0x1E)[0][4], 0x00);
    EXPECT_EQ(Sent(0x1B)[0][4], 0x00);
    EXPECT_EQ(tape->LockedFlag(), 0);
    EXPECT_EQ(SCSI::TapeStatus(kTape), SCSI::TapeEmpty);

    // Without unload the tape is rewound (its position read first).
    drive->SetLoaded(true);
    ASSERT_EQ(SCSI::LockTape(kTape, 0), 0);
    // Moves the tape off block 0, so that the rewind has a distance to cover.
    drive->Wind(0, 7);
    drive->ClearCommands();
    ASSERT_EQ(SCSI::UnlockTape(kTape, 0, 1), 0);
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{0x1E, 0x34, 0x01}));
    EXPECT_TRUE(drive->Loaded());
    EXPECT_EQ(tape->LockedFlag(), 0);
}

TEST_F(TapeOpsTest, LockWithoutCartridgeStillSendsLoadAndHoldButFails)
{
    drive->SetLoaded(false);
    // Neither failure stops the sequence: the load fails twice, the hold is still tried twice, and
    // only then does the call report the missing cartridge. The locked flag stays 0.
    EXPECT_EQ(SCSI::LockTape(kTape, 1), err::WaitingForTapeOrDisk);
    EXPECT_EQ(Sent(0x1B).size(), 2u) << "sent, and resent once as every failed command";
    EXPECT_EQ(Sent(0x1E).size(), 2u);
    EXPECT_EQ(tape->LockedFlag(), 0);
    // A held cartridge is not unloaded: the drive refuses.
    drive->SetLoaded(true);
    ASSERT_EQ(SCSI::LockTape(kTape, 1), 0);
    // Built with zeros, this command is an unload. It goes straight to the drive, past UnlockTape,
    // which would have lifted the hold first.
    LoadTapeSCSI unload(0, 0);
    EXPECT_EQ(SCSI::Do(kTape, &unload), err::SCSICheckCondition);
    EXPECT_EQ(unload.SenseCode(), 0x53);
    EXPECT_TRUE(drive->Loaded());
}

TEST_F(TapeOpsTest, EraseIsImmediateShortAndCutsTheData)
{
    auto data = Pattern(6, 1);
    ASSERT_EQ(tape->WriteTapeBuffer(data.data(), 6), 0);
    // Erasing starts at the current block. From block 2 of 6 the first two blocks survive, so the
    // end of data becomes 2 and the partition file shrinks to 2 * 512 = 1024 bytes.
    ASSERT_EQ(tape->LocateTape(2, 0, 0, 0), 0);
    drive->ClearCommands();
    ASSERT_EQ(tape->EraseTape(), 0);
    auto sent = drive->Records();
    // Unlike the rewind, the erase reads no position first, and its limit is a fixed 600 s.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cdb[0], 0x19);
    EXPECT_EQ(sent[0].cdb[1], 0x01) << "immediate, not long";
    EXPECT_EQ(sent[0].timeoutUs, 600ll * 1000000);
    EXPECT_EQ(drive->EndOfData(0), 2u);
    EXPECT_EQ(std::filesystem::file_size(drive->PartitionPath(0)), 1024u);
}

TEST_F(TapeOpsTest, PartitionPageDecidesAndCreatesTheSecondPartition)
{
    auto data = Pattern(4, 2);
    ASSERT_EQ(tape->WriteTapeBuffer(data.data(), 4), 0);
    EXPECT_EQ(SCSI::IsTapePartitionable(kTape), 1);
    EXPECT_EQ(SCSI::IsTapePartitioned(kTape), 0);

    drive->ClearCommands();
    ASSERT_EQ(tape->CreateTapePartition(1025), 0);
    // The mode select is the last command of the sequence, whatever was read before it.
    auto select = drive->Records().back();
    EXPECT_EQ(select.cdb[0], 0x55);
    EXPECT_EQ(select.cdb[1] & 0x11, 0x10) << "page format, not saved";
    EXPECT_EQ(select.timeoutUs, 600ll * 1000000);
    // 1025 KB is asked as 2 MB: the drive's partition 1 holds 4096 blocks,
    // the rest stays with partition 0, and the cartridge starts empty.
    EXPECT_EQ(drive->Partitions(), 2);
    EXPECT_EQ(drive->Capacity(1), 4096u);
    EXPECT_EQ(drive->Capacity(0), kCapacity - 4096);
    EXPECT_TRUE(std::filesystem::exists(drive->PartitionPath(0)));
    EXPECT_TRUE(std::filesystem::exists(drive->PartitionPath(1)));
    EXPECT_EQ(drive->EndOfData(0), 0u);
    EXPECT_EQ(SCSI::IsTapePartitioned(kTape), 1);
    EXPECT_EQ(tape->IsTapePartitionable(), 1);
    // The mode header went back with 512-byte blocks, density 0 and
    // buffered mode 1.
    ModeSenseSCSI sense(0x11, 136);
    ASSERT_EQ(SCSI::Do(kTape, &sense), 0);
    SenseHeader header(sense.Header());
    EXPECT_EQ(header.BlockLength(), 512u);
    EXPECT_EQ(header.Density(), 0);
    EXPECT_EQ(header.BufferedMode(), 1);

    // The cartridge keeps its layout: another drive reads it back.
    sim::SimTapeDrive again(config);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.Partitions(), 2);
    EXPECT_EQ(again.Capacity(1), 4096u);

    // A partition as large as the cartridge, a size of nothing, and a drive
    // without partitions are refused; the layout stays.
    EXPECT_EQ(SCSI::CreateTapePartition(kTape, int(kCapacity / 2)), err::SCSICheckCondition);
    EXPECT_EQ(SCSI::LastSenseCode(), 0x26);
    EXPECT_EQ(SCSI::CreateTapePartition(kTape, 0), err::SCSIError);
    EXPECT_EQ(drive->Capacity(1), 4096u);
    sim::TapeConfig fixed = config;
    // The first folder already holds a cartridge with two partitions, so the drive that cannot
    // partition gets a folder of its own.
    fixed.folder = home.Path() + "/fixed";
    fixed.partitionable = false;
    Insert(fixed);
    EXPECT_EQ(SCSI::IsTapePartitionable(kTape), 0);
    EXPECT_EQ(SCSI::IsTapePartitioned(kTape), 0);
    EXPECT_EQ(SCSI::CreateTapePartition(kTape, 1024), err::SCSICheckCondition);
    EXPECT_EQ(drive->Partitions(), 1);
}

TEST_F(TapeOpsTest, LocateChangesPartitionAndAcceptsEndOfDataOnTheBlock)
{
    ASSERT_EQ(SCSI::CreateTapePartition(kTape, 1024), 0);
    auto data = Pattern(5, 3);
    // Five blocks in partition 0 and three in partition 1 set the ends of data that the rows below
    // run into.
    ASSERT_EQ(tape->WriteTapeBuffer(data.data(), 5), 0);
    ASSERT_EQ(SCSI::LocateTape(kTape, 0, 1, 1, 0), 0);
    ASSERT_EQ(tape->WriteTapeBuffer(data.data(), 3), 0);
    struct Row {
        const char *name;
        unsigned long block;
        int change;
        unsigned char partition;
        int immediate;
        int result;
        size_t locates;
        int endPartition;
        unsigned long endBlock;
    } rows[] = {
        {"into partition 1", 2, 1, 1, 1, 0, 2, 1, 2},
        {"back to partition 0", 4, 1, 0, 0, 0, 2, 0, 4},
        {"the end of data of partition 1", 3, 1, 1, 1, 0, 2, 1, 3},
        {"past the end of data", 4, 1, 1, 0, err::EndOfFile, 2, 1, 3},
        {"within the current partition", 1, 0, 0, 1, 0, 1, 1, 1},
        {"the end of data of the current one", 3, 0, 0, 0, 0, 1, 1, 3},
        {"a partition the tape lacks", 0, 1, 5, 0, err::SCSICheckCondition, 2, 1, 3},
    };
    // The rows build on each other, since the drive is not replaced between them. The two rows
    // without a partition change stay in partition 1, where the row before left the tape, although
    // they pass partition 0. The last row expects block 3 of partition 1 because a refused change
    // moves nothing.
    for (const Row &r : rows) {
        drive->ClearCommands();
        EXPECT_EQ(SCSI::LocateTape(kTape, r.block, r.change, r.partition, r.immediate), r.result) << r.name;
        auto locates = Sent(0x2B);
        ASSERT_GE(locates.size(), 1u) << r.name;
        // A change of partition takes two LOCATE commands: the first goes to block 0 of the new
        // partition and waits, the second goes to the block asked for and carries the caller's
        // immediate flag.
        if (r.change) {
            EXPECT_EQ(locates[0][1], 0x02) << r.name << ": partition change, not immediate";
            EXPECT_EQ(locates[0][8], r.partition) << r.name;
            EXPECT_EQ(locates[0][3] | locates[0][4] | locates[0][5] | locates[0][6], 0) << r.name << ": block 0";
        }
        // After a refused partition change the number of commands is left open, so the count in
        // that row is not compared.
        if (r.result != err::SCSICheckCondition) {
            ASSERT_EQ(locates.size(), r.locates) << r.name;
            EXPECT_EQ(locates.back()[1], r.immediate ? 0x01 : 0x00) << r.name;
            // Byte 6 is the lowest byte of the block address. Comparing it alone is enough while
            // the blocks in the table stay below 256.
            EXPECT_EQ(locates.back()[6], r.block) << r.name;
        }
        EXPECT_EQ(drive->Partition(), r.endPartition) << r.name;
        EXPECT_EQ(drive->Position(), r.endBlock) << r.name;
    }
}

TEST_F(TapeOpsTest, CapacityLeftBySenseBytesAndByTheLogPage)
{
    ASSERT_EQ(SCSI::CreateTapePartition(kTape, 1024), 0);  // partition 1: 2048 blocks
    auto data = Pattern(100, 4);
    ASSERT_EQ(tape->WriteTapeBuffer(data.data(), 100), 0);
    ASSERT_EQ(SCSI::WriteTape(kTape, data.data(), 1), 0);  // a filemark-free 101st block
    long left = 0;
    // Sense bytes 23-25: the current partition.
    EXPECT_EQ(SCSI::GetTapeKBytesLeft(kTape, &left, 0, 1), 0);
    // Two blocks make one KB and the odd block is dropped: 8192 - 2048 - 101 = 6043 blocks give
    // 3021 KB.
    EXPECT_EQ(left, long(kCapacity - 2048 - 101) / 2);
    // Log page 31h: parameter 1 for partition 0, 2 for partition 1.
    drive->ClearCommands();
    EXPECT_EQ(tape->GetTapeKBytesLeft(&left, 0, 0), 0);
    EXPECT_EQ(left, long(kCapacity - 2048 - 101) / 2);
    auto logs = Sent(0x4D);
    // The list of supported pages is asked for first and the capacity page only if it is listed. A
    // drive without that page therefore sees one command, as a row below expects.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0][2], 0x00);
    EXPECT_EQ(logs[0][8], 64);
    EXPECT_EQ(logs[1][2], 0x31);
    EXPECT_EQ(logs[1][8], 36);
    EXPECT_EQ(SCSI::GetTapeKBytesLeft(kTape, &left, 1, 0), 0);
    // Nothing was written to partition 1, so all of its 2048 blocks are left.
    EXPECT_EQ(left, 1024);

    struct Row {
        const char *name;
        std::function<void()> setup;
        int sense;
        int result;
        size_t commands;
    } rows[] = {
        {"no device object", [&] { registry.device = nullptr; }, 0, 1, 0},
        {"no device object, sense method", [&] { registry.device = nullptr; }, 1, 1, 0},
        {"the model without the page",
         [&] {
             tape->Vendor("CONNER");
             tape->Product("CTT8000-S");
         },
         0, 1, 0},
        {"a drive that lists no capacity page",
         [&] {
             sim::TapeConfig c = config;
             c.capacityLog = false;
             Insert(c);
         },
         0, 1, 1},
        {"the sense read fails",
         [&] {
             // Two faults cover the command and its resend, hence the two commands expected.
             drive->InjectFault({sim::ScsiFault::CheckCondition, 0x05, 0x24, 0x00, 0x03, 2});
         },
         1, err::SCSICheckCondition, 2},
    };
    for (const Row &r : rows) {
        // Drive, device object and names are all set back before the row's own setup, because
        // earlier rows cleared the pointer or changed the model.
        Insert(config);
        registry.device = tape.get();
        tape->Vendor("MORVA");
        tape->Product("SIMTAPE");
        r.setup();
        // Cleared after the setup, which may itself have inserted another drive and sent commands.
        drive->ClearCommands();
        morva::test::LogCapture log;
        // A value that no row expects, so that the -1 must come from the call.
        left = 7;
        EXPECT_EQ(SCSI::GetTapeKBytesLeft(kTape, &left, 0, r.sense), r.result) << r.name;
        EXPECT_EQ(left, -1) << r.name;
        EXPECT_EQ(drive->Commands().size(), r.commands) << r.name;
        // Only a command that failed is logged. A capacity that is merely unavailable gives 1 and
        // no line.
        EXPECT_EQ(log.Count("Can't get tape blocks remaining"), r.result == err::SCSICheckCondition ? 1 : 0) << r.name;
    }
}

class TapeClusterTest : public TapeOpsTest {
protected:
    // A cartridge of `blocks` blocks and `tail` bytes of a short block
    // after them, full unless a larger capacity is given.
    void Cartridge(size_t blocks, size_t tail, uint64_t capacity = 0)
    {
        // Writes the partition file directly, which is the only way here to get a short block.
        // Cartridge(24, 100) makes 24 * 512 + 100 = 12388 bytes and a capacity of 25 blocks, so
        // the tape is full.
        auto data = Pattern(blocks, 6);
        data.resize(data.size() + tail, 0xEE);
        std::filesystem::create_directories(config.folder);
        // Index files and a second partition left by an earlier cartridge would contradict the new
        // data. Removing a file that does not exist is no error.
        for (const char *old : {"/part0.idx", "/part1.idx", "/part1.raw"})
            std::filesystem::remove(config.folder + old);
        // The stream is a temporary, closed at the end of this statement, so the data is in the
        // file before Insert loads it.
        std::ofstream(config.folder + "/part0.raw", std::ios::binary)
            .write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
        sim::TapeConfig c = config;
        c.capacityBlocks = capacity ? capacity : blocks + (tail ? 1 : 0);
        Insert(c);
    }
};

TEST_F(TapeClusterTest, PartialClusterIsOneTransferOfItsSectors)
{
    ASSERT_EQ(storage->SetClusterSize(kDisk, 32, 0, 1), 0);
    auto data = Pattern(32, 7);
    ASSERT_EQ(SCSI::WriteSectors(kDisk, data.data(), 64, 512, 32), 0);
    ClusterID one[1] = {ClusterID(kDisk, 2)};
    int written = -1;
    // Bit 8000h says that the low bits count sectors of a single cluster rather than clusters:
    // 8010h is the first 16 sectors of the 32-sector cluster at sector 64. It still counts as one
    // cluster written.
    ASSERT_EQ(SCSI::BackupClusters(kTape, one, 0x8010, &written), 0);
    EXPECT_EQ(written, 1);
    auto writes = Sent(0x0A);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][1], 0x01) << "fixed blocks";
    EXPECT_EQ((writes[0][2] << 16) | (writes[0][3] << 8) | writes[0][4], 16);
    EXPECT_EQ(drive->EndOfData(0), 16u);
}

TEST_F(TapeClusterTest, RestoreEndsAtEndOfMediumOrAShortBlock)
{
    struct Row {
        const char *name;
        size_t tail;
        int result;
        int done;
        const char *logged;
    } rows[] = {
        {"end of medium", 0, err::SCSICheckCondition, 3, "SCSI::RestoreClusters(): END-OF-TAPE!"},
        {"a short block", 100, err::SCSICheckCondition, 3, "SCSI::RestoreClusters(): BAD-LENGTH!"},
    };
    for (const Row &r : rows) {
        // 24 blocks are three clusters of 8, and four are asked for. The fourth meets the end of
        // medium or the short block, so three are done in both rows.
        Cartridge(24, r.tail);
        ClusterID into[4] = {ClusterID(kDisk, 10), ClusterID(kDisk, 11), ClusterID(kDisk, 12), ClusterID(kDisk, 13)};
        morva::test::LogCapture log;
        int done = -1;
        EXPECT_EQ(SCSI::RestoreClusters(kTape, into, 4, &done), r.result) << r.name;
        EXPECT_EQ(done, r.done) << r.name;
        EXPECT_EQ(log.Count(r.logged), 1) << r.name << "\n" << log.Text();
        // The key is 0 in both cases and cannot tell them apart; that takes the flags that go with
        // it.
        EXPECT_EQ(SCSI::LastSenseKey(), 0) << r.name;
        // What was read whole reached the disk.
        std::vector<unsigned char> back(24 * 512);
        ASSERT_EQ(SCSI::ReadSectors(kDisk, back.data(), 80, 512, 24), 0);
        EXPECT_EQ(back, Pattern(24, 6)) << r.name;
    }
}

// The sense bytes of the drive's tape conditions, decoded by sg3-utils'
// decoder: key, flags and information field as the restore reads them.
TEST_F(TapeClusterTest, TapeSenseDecodesAlikeInAnIndependentTool)
{
    // Indexed by the sense key, 0 to 15, in the decoder's own spelling.
    const char *keys[16] = {"No Sense",       "Recovered Error", "Not Ready",      "Medium Error",
                            "Hardware Error", "Illegal Request", "Unit Attention", "Data Protect",
                            "Blank Check",    "Vendor specific", "Copy Aborted",   "Aborted Command",
                            "Equal",          "Volume Overflow", "Miscompare",     "Completed"};
    struct Row {
        const char *name;
        std::function<void()> setup;
        bool write;
        const char *additional;
    } rows[] = {
        {"end of medium", [this] { Cartridge(2, 0); }, false, "End-of-partition/medium detected"},
        {"short block", [this] { Cartridge(1, 40); }, false, "No additional sense information"},
        {"end of data", [this] { Cartridge(1, 0, 8); }, false, "End-of-data detected"},
        {"filemark",
         [this] {
             Cartridge(1, 0, 8);
             drive->Wind(0, 1);
             SCSITapeCommand6 mark;  // WRITE FILEMARKS, one
             mark.CDB()[0] = 0x10;
             mark.CDB()[4] = 1;
             ASSERT_EQ(SCSI::DoOnce(kTape, &mark), 0);
             // Back to the start, so that the read passes block 0 and then meets the mark.
             drive->Wind(0, 0);
         },
         false, "Filemark detected"},
        {"volume overflow", [this] { Cartridge(2, 0), drive->Wind(0, 2); }, true, nullptr},
        {"an unreadable block",
         [this] { Cartridge(3, 0), std::filesystem::resize_file(config.folder + "/part0.raw", 512); }, false,
         "Unrecovered read error"},
    };
    for (const Row &r : rows) {
        r.setup();
        std::vector<unsigned char> buffer(4 * 512);
        ReadTapeSCSI read(buffer.data(), 4);
        WriteTapeSCSI write(buffer.data(), 4);
        SCSICommand &command = r.write ? static_cast<SCSICommand &>(write) : static_cast<SCSICommand &>(read);
        // Sent once, without the resend that Do adds: a second try would start from wherever the
        // first one left the tape and could bring other sense bytes.
        ASSERT_EQ(SCSI::DoOnce(kTape, &command), err::SCSICheckCondition) << r.name;
        const unsigned char *s = command.SenseBuffer();
        std::string cmd = "sg_decode_sense";
        for (int i = 0; i < 18; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", s[i]);
            cmd += hex;
        }
        // Error output is merged in, so a missing decoder shows up in the failure message. The
        // shell itself still starts in that case, so the pointer is not null and the searches
        // below fail instead.
        FILE *p = popen((cmd + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char line[256];
        while (fgets(line, sizeof line, p))
            out += line;
        pclose(p);
        EXPECT_NE(out.find(std::string("Sense key: ") + keys[command.SenseKey()]), std::string::npos) << r.name << "\n"
                                                                                                      << out;
        if (r.additional) {
            EXPECT_NE(out.find(r.additional), std::string::npos) << r.name << "\n" << out;
        }
        // The flags share byte 2 with the key: 80h, 40h and 20h. Comparing both sides as truth
        // values also catches a flag that the decoder prints although the bit is clear.
        EXPECT_EQ(out.find(" FMK") != std::string::npos, (s[2] & 0x80) != 0) << r.name << "\n" << out;
        EXPECT_EQ(out.find(" EOM") != std::string::npos, (s[2] & 0x40) != 0) << r.name << "\n" << out;
        EXPECT_EQ(out.find(" ILI") != std::string::npos, (s[2] & 0x20) != 0) << r.name << "\n" << out;
        char info[32];
        std::snprintf(info, sizeof info, "Info fld=0x%lx", command.SenseInfo());
        EXPECT_NE(out.find(info), std::string::npos) << r.name << "\n" << out;
    }
}

}  // namespace
