// Tapes: the simulated drive's partition file and index, the tape device's
// block transfers, spacing and position through the SCSI layer, and the
// cluster backup and restore between a disk and the tape.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScsiFixture.h"
#include "model/FileID.h"
#include "rtx/ErrorCodes.h"
#include "scsi/SCSI.h"
#include "scsi/SDevice.h"
#include "settings/EngineGlobals.h"
#include "sim/SimTapeDrive.h"
#include "support/LogCapture.h"

namespace {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<unsigned char> Pattern(size_t blocks, unsigned char seed)
{
    std::vector<unsigned char> v(blocks * 512);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (unsigned char)(seed + i * 7 + i / 512);
    return v;
}

class TapeTest : public ScsiTest {
protected:
    static constexpr unsigned kTape = 5;
    static constexpr const char *kTapePath = "/dev/disk/scsi/2/0/0/raw";

    void SetUp() override
    {
        ScsiTest::SetUp();
        sim::TapeConfig c;
        c.folder = home.Path() + "/tape";
        c.capacityBlocks = 64;
        drive = std::make_shared<sim::SimTapeDrive>(c);
        ASSERT_TRUE(drive->Load());
        sim::DeviceTable::Instance().Register(kTapePath, drive);
        ASSERT_EQ(storage->InitializeID(kTape, kTapePath), 0);
        tape = std::make_unique<TapeDevice>(kTape, kTapePath);
        // Clusters of 8 sectors on the first disk.
        ASSERT_EQ(storage->SetClusterSize(kDisk, 8, 0, 1), 0);
    }
    void TearDown() override
    {
        tape.reset();
        sim::DeviceTable::Instance().Unregister(kTapePath);
        ScsiTest::TearDown();
    }

    std::shared_ptr<sim::SimTapeDrive> drive;
    std::unique_ptr<TapeDevice> tape;
};

TEST_F(TapeTest, BlocksGoToThePartitionFileAndReadBack)
{
    auto data = Pattern(3, 1);
    ASSERT_EQ(tape->WriteTapeBuffer(data.data(), 3), 0);
    unsigned char partition = 9;
    unsigned long block = 0;
    int eop = -1;
    ASSERT_EQ(tape->GetTapePosition(&partition, &block, &eop), 0);
    EXPECT_EQ(partition, 0);
    EXPECT_EQ(block, 3u);
    EXPECT_EQ(eop, 0);
    EXPECT_EQ(ReadFile(drive->PartitionPath(0)), std::string(data.begin(), data.end()));
    EXPECT_EQ(ReadFile(drive->IndexPath(0)), "eod 3\n");

    ASSERT_EQ(tape->RewindTape(0), 0);
    ASSERT_EQ(tape->SkipBlocks(1), 0);
    std::vector<unsigned char> back(2 * 512);
    ASSERT_EQ(tape->ReadTapeBuffer(back.data(), 2), 0);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 512));
    // At the end of data: 27, once; the drive is not asked twice.
    size_t before = drive->Commands().size();
    EXPECT_EQ(tape->ReadTapeBuffer(back.data(), 1), err::EndOfFile);
    EXPECT_EQ(drive->Commands().size(), before + 1);
    ASSERT_EQ(tape->SkipBlocks(-2), 0);
    EXPECT_EQ(drive->Position(), 1u);
    EXPECT_EQ(tape->SkipEOD(), 0);
    EXPECT_EQ(drive->Position(), 3u);

    // Writing in the middle ends the data there; a new drive reads the index.
    ASSERT_EQ(tape->SkipBlocks(-2), 0);
    ASSERT_EQ(tape->WriteTapeBuffer(data.data(), 1), 0);
    EXPECT_EQ(ReadFile(drive->PartitionPath(0)).size(), 1024u);
    sim::TapeConfig c;
    c.folder = home.Path() + "/tape";
    sim::SimTapeDrive again(c);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.EndOfData(0), 2u);
}

TEST_F(TapeTest, FullTapeAndMissingCartridgeFail)
{
    auto data = Pattern(64, 2);
    ASSERT_EQ(tape->WriteTapeBuffer(data.data(), 64), 0);
    EXPECT_EQ(tape->WriteTapeBuffer(data.data(), 1), err::SCSICheckCondition);
    EXPECT_EQ(SCSI::LastSenseKey(), 0x0D);
    drive->SetLoaded(false);
    unsigned char p = 0;
    unsigned long b = 0;
    EXPECT_EQ(tape->GetTapePosition(&p, &b, nullptr), err::SCSICheckCondition);
    EXPECT_EQ(SCSI::LastSenseCode(), 0x3A);
}

TEST_F(TapeTest, ClustersGoToTapeWholeOrAsTheirFirstSectors)
{
    // Clusters 2 and 5 of the disk (8 sectors each), then the first 4
    // sectors of cluster 6.
    auto data = Pattern(24, 3);
    ASSERT_EQ(SCSI::WriteSectors(kDisk, data.data(), 16, 512, 24), 0);
    ClusterID list[2] = {ClusterID(kDisk, 2), ClusterID(kDisk, 4)};
    int written = -1;
    ASSERT_EQ(SCSI::BackupClusters(kTape, list, 2, &written), 0);
    EXPECT_EQ(written, 2);
    ClusterID last[1] = {ClusterID(kDisk, 3)};
    ASSERT_EQ(SCSI::BackupClusters(kTape, last, 0x8000 + 4, &written), 0);
    EXPECT_EQ(written, 1);
    std::string onTape = ReadFile(drive->PartitionPath(0));
    ASSERT_EQ(onTape.size(), 20u * 512);
    EXPECT_EQ(onTape.substr(0, 4096), std::string(data.begin(), data.begin() + 4096));
    EXPECT_EQ(onTape.substr(4096, 4096), std::string(data.begin() + 16 * 512, data.begin() + 24 * 512));
    EXPECT_EQ(onTape.substr(8192), std::string(data.begin() + 8 * 512, data.begin() + 12 * 512));

    // Back into clusters 10 and 11; then the tail; then the end of data.
    ASSERT_EQ(tape->RewindTape(0), 0);
    ClusterID into[2] = {ClusterID(kDisk, 10), ClusterID(kDisk, 11)};
    int read = -1;
    ASSERT_EQ(SCSI::RestoreClusters(kTape, into, 2, &read), 0);
    EXPECT_EQ(read, 2);
    std::vector<unsigned char> back(16 * 512);
    ASSERT_EQ(SCSI::ReadSectors(kDisk, back.data(), 80, 512, 16), 0);
    EXPECT_EQ(std::string(back.begin(), back.end()), onTape.substr(0, 8192));
    morva::test::LogCapture log;
    ClusterID more[2] = {ClusterID(kDisk, 12), ClusterID(kDisk, 13)};
    ASSERT_EQ(SCSI::RestoreClusters(kTape, more, 2, &read), 0);
    EXPECT_EQ(read, 0);  // the 4 blocks left do not fill a cluster
    EXPECT_EQ(log.Count("SCSI::RestoreClusters(): END-OF-DATA!"), 1);
}

}  // namespace

// The reset of a tape drive that takes the compression switch: the drive's
// data-compression page is read and, when it differs, written back with
// the switch's value; a page that already holds it is left alone.
TEST_F(TapeTest, TheResetSendsTheCompressionSwitch)
{
    static constexpr const char *kPath = "/dev/disk/scsi/2/1/0/raw";
    static constexpr unsigned kSwitched = 6;
    sim::TapeConfig c;
    c.folder = home.Path() + "/tape8505";
    c.capacityBlocks = 64;
    c.vendor = "EXABYTE";
    c.product = "EXB-8505";
    auto exb = std::make_shared<sim::SimTapeDrive>(c);
    ASSERT_TRUE(exb->Load());
    sim::DeviceTable::Instance().Register(kPath, exb);
    ASSERT_EQ(storage->InitializeID(kSwitched, kPath), 0);
    const auto modeSelects = [&] {
        int n = 0;
        for (const auto &cdb : exb->Commands())
            n += !cdb.empty() && (cdb[0] == 0x15 || cdb[0] == 0x55) ? 1 : 0;
        return n;
    };
    const int saved = FILESCSI_tapeCompressionFlag;
    for (int on : {0, 1, 1}) {
        SCOPED_TRACE(on);
        FILESCSI_tapeCompressionFlag = on;
        const bool changes = exb->Compression() != (on != 0);
        exb->ClearCommands();
        unsigned type = 0;
        int tagged = 0;
        EXPECT_EQ(SCSI::ResetDevice(kSwitched, &type, &tagged), 0);
        EXPECT_EQ(exb->Compression(), on != 0);
        EXPECT_EQ(modeSelects(), changes ? 1 : 0);
    }
    FILESCSI_tapeCompressionFlag = saved;
    sim::DeviceTable::Instance().Unregister(kPath);
}
