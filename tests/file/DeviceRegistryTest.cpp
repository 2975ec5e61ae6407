// The device registry on its own: slots filled and freed by hot plug, the
// rescan that replaces every device and finds the optical drive again, and
// the per-device volume counts of a volume scan.
#include "file/DeviceRegistry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "DiskAndDvdUnit.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "scsi/SDevice.h"
#include "support/TempHome.h"
#include "volume/FileVolume.h"
#include "volume/VolumeKind.h"

namespace {

class DeviceRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(dir / "disk.img").put('\0'); }
    // A device on a plain image file (no streaming engine behind it).
    SDevice *Image(int id) { return new DiskDevice(unsigned(id), (dir / "disk.img").c_str()); }

    morva::test::TempDir dir;
    DeviceRegistry registry;
};

TEST_F(DeviceRegistryTest, HotPlugFillsTheLowestFreeSlot)
{
    EXPECT_EQ(registry.Count(), 0);
    EXPECT_EQ(registry.NextSlot(), 0);
    SDevice *d[3];
    for (int i = 0; i < 3; i++) {
        d[i] = Image(i);
        ASSERT_TRUE(registry.Put(registry.NextSlot(), d[i])) << i;
    }
    EXPECT_EQ(registry.Count(), 3);
    EXPECT_EQ(registry.NextSlot(), 3);
    EXPECT_EQ(registry.SlotOf(d[1]), 1);

    // A taken slot or one outside the table is refused, nothing changed.
    std::unique_ptr<SDevice> spare(Image(9));
    EXPECT_FALSE(registry.Put(1, spare.get()));
    EXPECT_FALSE(registry.Put(36, spare.get()));
    EXPECT_FALSE(registry.Put(-1, spare.get()));
    EXPECT_EQ(registry.At(1), d[1]);

    // A slot in the middle frees and is taken next; the last one shortens
    // the table.
    EXPECT_EQ(registry.Remove(d[1]), 1);
    EXPECT_EQ(registry.At(1), nullptr);
    EXPECT_EQ(registry.NextSlot(), 1);
    EXPECT_EQ(registry.Count(), 3);
    EXPECT_EQ(registry.Remove(d[2]), 2);
    EXPECT_EQ(registry.Count(), 2);
    ASSERT_TRUE(registry.Put(registry.NextSlot(), Image(1)));
    EXPECT_EQ(registry.NextSlot(), 2);

    // A device no slot holds is deleted all the same (ASan's leak check).
    EXPECT_EQ(registry.Remove(spare.release()), -1);
    EXPECT_EQ(registry.Remove(nullptr), -1);

    // Full: the next slot is past the end.
    for (int slot = registry.NextSlot(); slot < DeviceRegistry::kNumDevices; slot = registry.NextSlot())
        ASSERT_TRUE(registry.Put(slot, Image(slot)));
    EXPECT_EQ(registry.NextSlot(), DeviceRegistry::kNumDevices);
    EXPECT_EQ(registry.Count(), DeviceRegistry::kNumDevices);
    EXPECT_EQ(registry.At(36), nullptr);
}

TEST_F(DeviceRegistryTest, VolumeCountsArePerDeviceAndCleared)
{
    EXPECT_EQ(registry.AddVolume(4), 1);
    EXPECT_EQ(registry.AddVolume(4), 2);
    EXPECT_EQ(registry.AddVolume(5), 1);
    EXPECT_EQ(registry.AddVolume(-1), 0);
    EXPECT_EQ(registry.AddVolume(36), 0);
    EXPECT_EQ(registry.VolumeCount(4), 2);
    EXPECT_EQ(registry.VolumeCount(36), 0);
    registry.ClearVolumeCounts();
    EXPECT_EQ(registry.VolumeCount(4), 0);
    EXPECT_EQ(registry.VolumeCount(5), 0);
}

// A unit with a disk and a DVD drive on the simulated bus.
class DeviceRescanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager's own registry stays empty beside the one under test.
        ASSERT_NO_FATAL_FAILURE(unit.Up());
    }
    void TearDown() override
    {
        registry.reset();
        unit.Down();
    }

    filetest::DiskAndDvdUnit unit;
    std::unique_ptr<DeviceRegistry> registry = std::make_unique<DeviceRegistry>();
};

TEST_F(DeviceRescanTest, ARescanReplacesEveryDeviceAndFindsTheOpticalDriveAgain)
{
    EXPECT_EQ(registry->Optical(), -1);
    EXPECT_EQ(registry->Rescan(), 2);
    EXPECT_EQ(registry->Count(), 2);
    EXPECT_EQ(registry->Optical(), 1);
    SDevice *disk = registry->At(0);
    ASSERT_NE(disk, nullptr);
    ASSERT_NE(registry->At(1), nullptr);
    EXPECT_TRUE(registry->At(1)->IsDVD());
    EXPECT_EQ(registry->Find("/dev/disk/scsi/0/1/0/raw"), 1);
    EXPECT_EQ(registry->Find("/dev/disk/scsi/0/5/0/raw"), -1);
    EXPECT_EQ(registry->Find(nullptr), -1);

    // A hot-plugged image and the volume counts do not survive a rescan.
    std::ofstream(platform::FolderPath(platform::Folder::Devices) + "/extra.img").put('\0');
    std::string extra = platform::FolderPath(platform::Folder::Devices) + "/extra.img";
    ASSERT_TRUE(registry->Put(registry->NextSlot(), new DiskDevice(2, extra.c_str())));
    EXPECT_EQ(registry->Count(), 3);
    EXPECT_EQ(registry->Rescan(), 2);
    EXPECT_EQ(registry->Count(), 2);
    EXPECT_EQ(registry->At(2), nullptr);
    EXPECT_EQ(registry->NextSlot(), 2);
    EXPECT_EQ(registry->Optical(), 1);
    EXPECT_TRUE(registry->At(1)->IsDVD());

    // The optical drive unplugged and plugged in again is the optical
    // drive again: it lands in the slot it left.
    EXPECT_EQ(registry->Remove(registry->At(1)), 1);
    EXPECT_EQ(registry->Optical(), 1);
    EXPECT_EQ(registry->At(unsigned(registry->Optical())), nullptr);
}

// The manager's own rescan: no volume, in a slot or retired, keeps a
// pointer to a device object of the last scan.
TEST_F(DeviceRescanTest, VolumesFollowTheirDeviceNumbersThroughARescan)
{
    FileSystem::HostWaits([](int) {}, [] {});
    FileSystem *fs = theFileSystem;
    ASSERT_EQ(fs->Initialize(0), 0);
    ASSERT_EQ(fs->NumDevices(), 2);
    FileVolume *bay = fs->Volume(2);
    bay->DeviceID(0, fs->Device(0));
    FileVolume *old = fs->Volume(20);
    old->DeviceID(1, fs->Device(1));
    ASSERT_NE(fs->NewVolume(20, kHostVolume), nullptr);  // retired, still naming the drive

    fs->ScanVolumes(1);
    ASSERT_NE(fs->Device(0), nullptr);
    EXPECT_EQ(bay->DeviceID(), 0);
    EXPECT_EQ(bay->Device(), fs->Device(0));
    EXPECT_EQ(old->Device(), nullptr);
    EXPECT_EQ(fs->OpticalDevice(), 1);
    for (int id = 0; id < FileSystem::kNumVolumes; id++) {
        FileVolume *v = fs->Volume(id);
        if (v->DeviceID() >= 0) {
            EXPECT_EQ(v->Device(), fs->Device(unsigned(v->DeviceID()))) << id;
        }
    }
}

}  // namespace
