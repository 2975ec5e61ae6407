// A unit with simulated disks on sparse images, the streaming engine in
// host mode and the SCSI layer open, for one test.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "audio/Tovel.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "scsi/SCSI.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/TempHome.h"

// Builds a simulated unit with two disks from a configuration file written for the test, and opens
// storage and the SCSI layer on them. Tests send commands by device id and use the disk pointers
// to inject faults or read back what arrived. SetUp goes from the unit up to the SCSI layer, and
// TearDown goes back down in the opposite order.
class ScsiTest : public ::testing::Test {
protected:
    // Device ids of the fixture: 3 and 9 reach the first disk (id 9 records
    // no last-sense device bit), 4 the second (a removable one).
    static constexpr unsigned kDisk = 3, kHighId = 9, kRemovable = 4;

    void SetUp() override
    {
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        // One byte is enough to create each image; the configured size gives it its 4 MiB.
        for (const char *image : {"a.img", "b.img"})
            std::ofstream(dir + "/" + image).put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 2\n"
               "disk0_image = a.img\ndisk0_size_mb = 4\ndisk0_bus = 0\ndisk0_target = 0\n"
               "disk0_vendor = SEAGATE\ndisk0_product = ST39236LW\ndisk0_revision = 0004\ndisk0_serial = 3JA0XYZ\n"
               "disk1_image = b.img\ndisk1_size_mb = 4\ndisk1_bus = 6\ndisk1_target = 0\ndisk1_removable = 1\n"
               "disk1_vendor = Iomega\ndisk1_product = RRD\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 2);
        disk = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kDiskPath));
        removable = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kUsbPath));
        ASSERT_TRUE(disk && removable);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(storage->InitializeID(kDisk, kDiskPath), 0);
        // A second id on the same path, so its commands land in the same disk's record.
        ASSERT_EQ(storage->InitializeID(kHighId, kDiskPath), 0);
        ASSERT_EQ(storage->InitializeID(kRemovable, kUsbPath), 0);
        SCSI::Init();
        SCSI::InitFlag(1);
    }

    void TearDown() override
    {
        // The SCSI layer quits before the storage it sends through goes away.
        SCSI::Quit();
        storage.reset();
        sim::Unit::Remove();
        // This is global and some tests change it, so it is put back for the next one.
        cardCount = 1;
    }

    static constexpr const char *kDiskPath = "/dev/disk/scsi/0/0/0/raw";
    // Bus 6 and target 0, as configured for disk1; the two must agree or Find gives no device.
    static constexpr const char *kUsbPath = "/dev/disk/scsi/6/0/0/raw";

    morva::test::ScopedUnitHome home;
    std::shared_ptr<sim::DiskImageDevice> disk, removable;
    std::unique_ptr<Storage> storage;
};
