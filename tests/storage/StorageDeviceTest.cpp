// The storage device interface: geometry, cluster addressing, the record
// mirror, closed devices and the check-condition retry of host devices.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "storage/StorageSCSI.h"
#include "support/TempHome.h"

namespace {
// Checks the storage layer both on bare device objects and through a Storage that picks its device
// by ID. The fixture builds a unit with no cards and two small disk images, and also keeps the
// simulator's side of the first disk, so a test can queue faults there and count the commands that
// arrived. Data written by one route is read back by another, cluster against sector or disk 0
// against disk 1, so an addressing slip shows up as a mismatch.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        for (const char *image : {"a.img", "b.img"})
            std::ofstream(dir + "/" + image).put('\0');
        // The stream is a temporary, so the file is closed and complete when this statement ends,
        // before Unit::Build runs.
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nhost_bus = 1\ndisk_count = 2\n"
                                                     "disk0_image = a.img\ndisk0_size_mb = 2\ndisk0_target = 0\n"
                                                     "disk1_image = b.img\ndisk1_size_mb = 2\ndisk1_target = 1\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 2);
        disk = std::dynamic_pointer_cast<sim::DiskImageDevice>(
            sim::DeviceTable::Instance().Find("/dev/disk/scsi/0/0/0/raw"));
        ASSERT_TRUE(disk);
    }
    void TearDown() override { sim::Unit::Remove(); }

    morva::test::ScopedUnitHome home;
    std::shared_ptr<sim::DiskImageDevice> disk;
};
}  // namespace

TEST(StorageDevice, GeometryFollowsSectorAndClusterSizes)
{
    StorageDevice d(3);
    EXPECT_EQ(d.ClusterSize(), 98304);
    EXPECT_EQ(d.SectorsPerCluster(), 192);
    EXPECT_EQ(d.SetClusterSize(3, 256, 64, 4), err::NoError);
    EXPECT_EQ(d.ClusterSize(), 256 * 512);
    EXPECT_EQ(d.MegaClusterSectors(), 1024);
    EXPECT_EQ(d.MegaClusterBytes(), 1024 * 512);
    // A change of sector size keeps the cluster's byte size: 256 * 512 = 131072 bytes become 64
    // sectors of 2048, and the megacluster of four clusters becomes 256 sectors.
    EXPECT_EQ(d.SetSectorSize(3, 2048, 0), err::NoError);
    EXPECT_EQ(d.SectorsPerCluster(), 64);
    EXPECT_EQ(d.MegaClusterSectors(), 256);
    EXPECT_EQ(d.AllowTags(), 0);
    EXPECT_EQ(d.SetSectorSize(3, 0, 1), err::SectorSize);
    // This object was never given a device path, so a command must come back with an error code.
    EXPECT_EQ(d.DoSCSI(3, nullptr, 0, nullptr, nullptr, 45, 0), err::NoSCSIDevice);
    EXPECT_EQ(d.DriverID(), -1);
    EXPECT_EQ(d.IsTrackValid(47), 1);
    EXPECT_EQ(d.IsTrackValid(48), 0);
}

TEST_F(StorageTest, ClustersAddressWholeSectorRunsAndMirrorCopiesWrites)
{
    Storage storage(Storage::HostDrivesDisks);
    ASSERT_EQ(storage.InitializeID(0, "/dev/disk/scsi/0/0/0/raw"), 0);
    ASSERT_EQ(storage.InitializeID(1, "/dev/disk/scsi/0/1/0/raw"), 0);
    StorageDevice *d = storage.Device(0);
    EXPECT_EQ(d->SetClusterSize(0, 16, 0, 1), err::NoError);  // 8 KiB clusters
    std::vector<unsigned char> out(8192, 0x77), in(8192);
    // With 16 sectors a cluster, cluster 3 starts at sector 48, which is where the sector read
    // looks for it.
    ASSERT_EQ(d->WriteCluster(0, 3, out.data(), nullptr, 45), 0);
    ASSERT_EQ(storage.ReadSectors(0, 48, 16, in.data(), nullptr, 512, 45), 0);
    EXPECT_EQ(in, out);
    EXPECT_GT(d->DiskActivity(), 0);
    // Reading the activity count also clears it, so a second call straight after gives 0.
    EXPECT_EQ(d->DiskActivity(), 0);

    // Silent-disk mode keeps transfers out of the activity count.
    storage.SilentDiskMode(1);
    ASSERT_EQ(d->ReadCluster(0, 3, in.data(), nullptr, 45), 0);
    EXPECT_EQ(d->DiskActivity(), 0);
    storage.SilentDiskMode(0);

    // A write with a mirror goes to the mirror too; a mirror at -1 does not.
    std::fill(out.begin(), out.end(), 0x31);
    ASSERT_EQ(storage.SetRecordMirror(0, 1), 0);
    ASSERT_EQ(storage.WriteSectors(0, 100, 16, out.data(), nullptr, 512, 45), 0);
    std::fill(in.begin(), in.end(), 0);
    ASSERT_EQ(storage.ReadSectors(1, 100, 16, in.data(), nullptr, 512, 45), 0);
    EXPECT_EQ(in, out);
    ASSERT_EQ(storage.SetRecordMirror(0, -1), 0);
    EXPECT_EQ(storage.Device(0)->MirrorDevice(), nullptr);
    std::fill(out.begin(), out.end(), 0x42);
    ASSERT_EQ(storage.WriteSectors(0, 200, 16, out.data(), nullptr, 512, 45), 0);
    ASSERT_EQ(storage.ReadSectors(1, 200, 16, in.data(), nullptr, 512, 45), 0);
    // The buffer still held 0x31 from the earlier mirror read, so a zero shows that sector 200 of
    // disk 1 was really read and never got the 0x42 bytes.
    EXPECT_EQ(in[0], 0);

    // Closing a device: transfers give 13.
    (void)storage.InitializeID(0, "");  // closes the device
    EXPECT_EQ(storage.ReadSectors(0, 0, 1, in.data(), nullptr, 512, 45), err::NoSCSIDevice);
    EXPECT_EQ(storage.DriverID(0), -1);
    // ID 40 was never initialised and gives the same error as the closed device.
    EXPECT_EQ(storage.DoSCSI(40, nullptr, 0, nullptr, nullptr, 45, 0), err::NoSCSIDevice);
}

TEST_F(StorageTest, SecondCheckConditionReturnsTheSecondSense)
{
    StorageSCSI device(0, 1);
    ASSERT_EQ(device.Initialize("/dev/disk/scsi/0/0/0/raw"), 0);
    // The faults are used up in order, one per command. The first makes DoSCSI send the command
    // again, the second ends the call, hence two commands in the log and sense key 5 with code
    // 0x26 rather than 4 with 0x44.
    disk->InjectFault({sim::ScsiFault::CheckCondition, 4, 0x44, 0x00});
    disk->InjectFault({sim::ScsiFault::CheckCondition, 5, 0x26, 0x00});
    unsigned char cdb[6] = {0x00};
    unsigned char sense[32];
    EXPECT_EQ(device.DoSCSI(0, cdb, 0, nullptr, sense, 45, 0), err::SCSICheckCondition);
    EXPECT_EQ(sense[2], 5);
    EXPECT_EQ(sense[12], 0x26);
    EXPECT_EQ(disk->Commands().size(), 2u);
    // In SCSI the top three bits of the opcode select the group that sets the command length: 0x12
    // is group 0, 0x5A group 2, 0x88 group 4 and 0xAD group 5.
    EXPECT_EQ(StorageSCSI::CommandLength(0x12), 6);
    EXPECT_EQ(StorageSCSI::CommandLength(0x5A), 10);
    EXPECT_EQ(StorageSCSI::CommandLength(0x88), 16);
    EXPECT_EQ(StorageSCSI::CommandLength(0xAD), 12);
    // No disk sits at target 7. The failed call must also drop the device opened earlier, so the
    // driver ID goes back to -1.
    EXPECT_LT(device.Initialize("/dev/disk/scsi/0/7/0/raw"), 0);
    EXPECT_EQ(device.DriverID(), -1);
}
