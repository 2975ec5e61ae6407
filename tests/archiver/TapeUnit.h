// A unit with one small disk and one tape drive on the host's bus 0, the
// drive bound to a volume id the archiver is pointed at (the archiver's
// tape tests share it).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "audio/CardCount.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "scsi/SDevice.h"
#include "sim/DeviceTable.h"
#include "sim/SimTapeDrive.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "volume/FileVolume.h"

class TapeUnit : public ::testing::Test {
protected:
    static constexpr const char *kTapePath = "/dev/disk/scsi/0/2/0/raw";
    static constexpr int kTapeVolume = 5;

    // unit.conf keys of the tape drive beyond the fixture's own.
    virtual std::string TapeKeys() const { return ""; }
    virtual int TapeSizeMB() const { return 4; }

    void SetUp() override
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        // Each test starts from a new cartridge (the folder outlives a test).
        std::filesystem::remove_all(dir + "/tape");
        std::ofstream(dir + "/a.img").put('\0');
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\n"
               "disk0_image = a.img\ndisk0_size_mb = 8\ndisk0_bus = 0\ndisk0_target = 0\n"
               "tape_count = 1\ntape0_folder = tape\ntape0_bus = 0\ntape0_target = 2\n"
            << "tape0_size_mb = " << TapeSizeMB() << "\n"
            << TapeKeys();
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 2);
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_EQ(FileSystem::Init(), 0);
        FileSystem::HostWaits([](int) {}, [] {});
        ASSERT_EQ(theFileSystem->Initialize(0), 0);
        drive = std::dynamic_pointer_cast<sim::SimTapeDrive>(sim::DeviceTable::Instance().Find(kTapePath));
        ASSERT_TRUE(drive);
        ASSERT_TRUE(drive->Load());
        for (int i = 0; i < theFileSystem->NumDevices() + 8 && !tape; ++i)
            if (SDevice *d = theFileSystem->Device(unsigned(i)); d && d->IsTape())
                tape = d, tapeIndex = i;
        ASSERT_NE(tape, nullptr);
        ASSERT_NE(theFileSystem->Volume(kTapeVolume), nullptr);
        theFileSystem->Volume(kTapeVolume)->DeviceID(tapeIndex, tape);
        ASSERT_TRUE(theFileSystem->IsTape(kTapeVolume));
    }
    void TearDown() override
    {
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
    }

    std::unique_ptr<Storage> storage;
    std::shared_ptr<sim::SimTapeDrive> drive;
    SDevice *tape = nullptr;
    int tapeIndex = -1;
};
