// A simulated unit whose one drive (a DVD drive with a rewritable disc)
// holds a disk image, with the file system manager started over it and a
// FAT32 volume on the drive in the archive device's slot: the removable
// archive disk of the archiver tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "file/FileSystem.h"
#include "filelib/Fat32Volume.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "scsi/SDevice.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/Unit.h"
#include "storage/Storage.h"

namespace archivertest {

class DiscUnit {
public:
    // `make` writes the disc's image at the path it is given; the unit's
    // drive then holds a copy of it of `megabytes`, whose path is Image().
    void Build(const std::function<void(const std::string &made)> &make, int megabytes, int archiveID)
    {
        const std::string devices = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(devices);
        image = devices + "/a.img";
        const std::string made = devices + "/a.src";
        ASSERT_NO_FATAL_FAILURE(make(made));
        std::ofstream(image).put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\ndisk0_image = a.img\ndisk0_size_mb = "
            << megabytes << "\ndisk0_bus = 5\ndisk0_target = 4\ndisk0_type = 5\ndisk0_removable = 1\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 1);
        // Copied in place: the simulated drive keeps its open image file.
        std::filesystem::copy_file(made, image, std::filesystem::copy_options::overwrite_existing);
        // A rewritable disc (DVD-RAM) in the drive.
        auto drive = std::dynamic_pointer_cast<sim::DiskImageDevice>(
            sim::DeviceTable::Instance().Find("/dev/disk/scsi/5/4/0/raw"));
        ASSERT_TRUE(drive);
        sim::OpticalDisc disc;
        disc.dvdBookType = 1;
        drive->SetDisc(disc);
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(FileSystem::Init(), 0);
        FileSystem::HostWaits([](int) {}, [] {});
        ASSERT_EQ(theFileSystem->Initialize(0), 0);
        int disk = -1;
        for (unsigned i = 0; i < 36 && disk < 0; i++)
            if (SDevice *d = theFileSystem->Device(i); d && d->IsDisk())
                disk = int(i);
        ASSERT_GE(disk, 0);
        auto *fat = new Fat32Volume(archiveID, 1);
        fat->DeviceID(disk, theFileSystem->Device(unsigned(disk)));
        theFileSystem->ReplaceVolume(archiveID, fat);
        volume = fat;
        ASSERT_TRUE(theFileSystem->IsRemovable(archiveID, 0));
    }
    // After FileSystem::Quit.
    void Remove()
    {
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
    }
    const std::string &Image() const { return image; }
    FileVolume *Volume() const { return volume; }

private:
    std::string image;
    std::unique_ptr<Storage> storage;
    FileVolume *volume = nullptr;
};

}  // namespace archivertest
