// The controller and dialog fixture (DialogKeysFixture.h) on a unit with
// no disks, whose boot volume is the system volume ("C"): its "System
// Files" folder is a folder of the test's home on the host, which the tests
// fill and read with std::filesystem.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/CardCount.h"
#include "dialog/DialogKeysFixture.h"
#include "dialog/DialogShells.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/MountService.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/TempHome.h"
#include "util/CDList.h"
#include "volume/CFileManagementData.h"

namespace dialogtest {

class SystemVolumeTest : public DialogKeysTest {
protected:
    static constexpr const char *kSystemFiles = "/boot/home/!MORVA!/System Files";

    void SetUp() override
    {
        // No disks (unless a test adds devices): the boot volume alone,
        // which is the system volume.
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nhost_bus = 1\n"
                                                  << (ExtraDevices() ? "" : "disk_count = 0\n") << ExtraUnitLines();
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), ExtraDevices());
        savedCards = cardCount;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        platform::RemoveAllSimulatedVolumes();
        platform::ClearMountables();
        FileSystem::HostWaits([](int) {}, [] {});
        ASSERT_EQ(FileSystem::Init(), 0);
        ASSERT_EQ(theFileSystem->Initialize(0), 0);
        ASSERT_GE(theFileSystem->GetSystemVolumeID(), 0);
        DialogKeysTest::SetUp();
    }
    void TearDown() override
    {
        DialogKeysTest::TearDown();
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        platform::RemoveAllSimulatedVolumes();
        storage.reset();
        cardCount = savedCards;
        sim::Unit::Remove();
    }
    // LCD line `n` without its trailing blanks.
    std::string Line(int n) const
    {
        std::string text = Lcd(n);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::string Top() const { return DescribeDialog(manager->CurDialog()); }
    void CloseAll()
    {
        while (manager->CurDialog())
            manager->PopDialogs(1);
    }

    // Devices a test's unit adds (unit.conf lines) and how many they are.
    virtual std::string ExtraUnitLines() const { return ""; }
    virtual int ExtraDevices() const { return 0; }

    // A folder of the system volume, on the host.
    static std::string Host(const std::string &folder)
    {
        return platform::MapPath(std::string(kSystemFiles) + "/" + folder);
    }
    static void Template(const std::string &name)
    {
        std::filesystem::create_directories(Host("Project Templates/" + name));
    }
    // The entries of the system volume's list, in order.
    std::vector<std::string> SystemList() const
    {
        std::vector<std::string> paths;
        CFileManagementList *list = theFileSystem->FileList(theFileSystem->GetSystemVolumeID());
        std::lock_guard<std::recursive_mutex> hold(list->Lock());
        for (CDListIterator<CFileManagementData> it(*list); it.node(); ++it)
            paths.emplace_back(it.node()->SrcPath());
        return paths;
    }

    morva::test::ScopedUnitHome home;
    std::unique_ptr<Storage> storage;
    int savedCards = 0;
};

}  // namespace dialogtest
