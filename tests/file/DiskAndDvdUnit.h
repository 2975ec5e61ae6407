// A simulated unit with two devices on the host's SCSI bus 0, for the
// device and medium tests of the file system manager:
//
//   target  image     device
//   0       a.img     an 8 MB disk
//   1       dvd.img   a removable DVD drive, 2048-byte sectors
//
// Up() writes the empty images and the unit configuration into the unit
// home's devices folder, builds the unit, starts the storage layer and
// the file system's device layer (FileSystem::Init); Down() undoes it in
// the reverse order. `dvdLines` adds configuration lines for the drive
// (vendor, product). The manager itself is not initialised: a test that
// wants it calls theFileSystem->Initialize.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "audio/Tovel.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "sim/Unit.h"
#include "storage/Storage.h"

namespace filetest {

class DiskAndDvdUnit {
public:
    static constexpr const char *kDvdPath = "/dev/disk/scsi/0/1/0/raw";

    void Up(const std::string &dvdLines = "")
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        for (const char *image : {"a.img", "dvd.img"})
            std::ofstream(dir + "/" + image).put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 2\n"
               "disk0_image = a.img\ndisk0_size_mb = 8\ndisk0_bus = 0\ndisk0_target = 0\n"
               "disk1_image = dvd.img\ndisk1_size_mb = 8\ndisk1_bus = 0\ndisk1_target = 1\ndisk1_type = 5\n"
               "disk1_removable = 1\ndisk1_sector_size = 2048\n"
            << dvdLines;
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 2);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(FileSystem::Init(), 0);
    }
    void Down()
    {
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
    }

private:
    std::unique_ptr<Storage> storage;
};

}  // namespace filetest
