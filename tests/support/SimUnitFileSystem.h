// A simulated unit of disk images with the file system manager started on
// it, for the tests of jobs on the unit's own disks: Up() writes the images
// (empty files the unit sizes sparse) and the unit configuration into the
// unit home's devices folder, builds the unit, starts the storage layer and
// the manager (host waits answered at once) and initialises it; Down()
// undoes it in the reverse order. Attach() gives a volume slot the device
// on a raw path, as the scan does for the disks it mounts.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/Tovel.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "volume/FileVolume.h"

namespace morva::test {

class SimUnitFileSystem {
public:
    // `images` are the image file names the configuration's disks use;
    // `config` the whole unit.conf text; `devices` the count Build must make.
    void Up(const std::vector<std::string> &images, const std::string &config, int devices)
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        for (const std::string &image : images)
            std::ofstream(dir + "/" + image).put('\0');
        std::ofstream(platform::UnitConfigPath()) << config;
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), devices);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(FileSystem::Init(), 0);
        FileSystem::HostWaits([](int) {}, [] {});
        fs = theFileSystem;
        ASSERT_EQ(fs->Initialize(0), 0);
    }
    void Down()
    {
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
        fs = nullptr;
    }
    // The manager's device index of a raw path; -1 when it has none.
    int DeviceID(const std::string &path) const
    {
        for (unsigned i = 0; i < 36; i++)
            if (fs->Device(i) && fs->Device(i)->DriverString() == path)
                return int(i);
        return -1;
    }
    void Attach(int volume, const std::string &path)
    {
        int device = DeviceID(path);
        ASSERT_GE(device, 0) << "no device " << path;
        fs->Volume(volume)->DeviceID(device, fs->Device(unsigned(device)));
    }
    static std::string Image(const std::string &name)
    {
        return platform::FolderPath(platform::Folder::Devices) + "/" + name;
    }

    FileSystem *fs = nullptr;

private:
    std::unique_ptr<Storage> storage;
};

}  // namespace morva::test
