// The front-panel mount on a disk image: the real engine with a native
// volume on a simulated disk in the preferences' bay, a scheduled
// controller on the runtime, and the dialog manager with its LCD. A
// sequence runs on a thread of its own, as the dialog manager's task would;
// the test reads each page off the LCD and answers it. mdir and fsck.fat
// judge what the disk holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "NativeEngine.h"
#include "control/Controller.h"
#include "dialog/ConfirmDialog.h"
#include "dialog/Dialog.h"
#include "dialog/DialogManager.h"
#include "dialog/DialogShells.h"
#include "dialog/MessageDialog.h"
#include "dialog/PanelKey.h"
#include "dialog/QuestionPages.h"
#include "model/Prefs.h"
#include "panel/MorvaEvent.h"
#include "remote/Display.h"
#include "rtx/RTXClock.h"
#include "rtx/TickFixture.h"
#include "settings/MorvaGlobals.h"
#include "support/LogCapture.h"
#include "support/VirtualClock.h"
#include "support/WaitUntil.h"
#include "volume/FileBuffer.h"

namespace mountimage {

using nativeengine::kBay;
using nativeengine::kDiskMB;

using morva::test::Step;

class MountImageTest : public morva::test::TickTest {
protected:
    void SetUp() override
    {
        morva::test::TickTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        image = dir + "/a.img";
        nativetest::MakeSparse(image, kDiskMB << 20);
        int more = 0;
        const std::string moreDisks = MoreDisks(&more);
        unitConfig = "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = " + std::to_string(1 + more) +
                     "\ndisk0_image = a.img\ndisk0_size_mb = " + std::to_string(kDiskMB) +
                     "\ndisk0_bus = 0\ndisk0_target = 0\n" + moreDisks;
        std::ofstream(platform::UnitConfigPath()) << unitConfig;
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 1 + more);
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        ASSERT_NO_FATAL_FAILURE(nativeengine::StartFileSystem(&fs, &disk));
        // The preferences' folder, which every mount writes.
        platform::MakeFolders(platform::FolderPath(platform::Folder::BootHome) + "/morva");
        ASSERT_NO_FATAL_FAILURE(Format());
        engine = std::make_unique<nativeengine::TestEngine>();
        controller = std::make_unique<Controller>();
        RTXClock::Driver(controller.get());
        ASSERT_EQ(controller->Schedule(), 0);
        ASSERT_EQ(controller->Nothing(), err::NoError);
        controller->Prefs()->SingleDiskConfigID(kBay);
        controller->Prefs()->DualDiskMirrorID(0);
        display = std::make_unique<Display>(nullptr);
        manager = std::make_unique<DialogManager>();
        manager->PushDialog(new Dialog(0, 0, 0));
        asker = new Dialog(1, 0, 0);
        manager->PushDialog(asker);
        savedCFT = MORVA_useCFTFlag;
        MORVA_useCFTFlag = 0;
    }
    void TearDown() override
    {
        MORVA_useCFTFlag = savedCFT;
        if (controller)
            (void)controller->Nothing();
        manager.reset();
        if (controller && engine && engine->MountedFlag())
            (void)controller->Unmount(0, 0);
        controller.reset();
        engine.reset();
        display.reset();
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        storage.reset();
        sim::Unit::Remove();
        morva::test::TickTest::TearDown();
    }

    // The unit configuration's lines of the disks after the first
    // ("disk1_..."), their images made, and their number in *count; none
    // unless a test brings more.
    virtual std::string MoreDisks(int *count)
    {
        *count = 0;
        return "";
    }

    // Formats the bay's disk as a native volume with an empty "\AUDIO" and
    // "\PROJECTS": plain (64 KiB clusters, FAT16), or broadcast-wave
    // (FAT32, metaclusters of 4, whose boot sector keeps record recovery's
    // open mark); `plant` then writes files of its own before the volume
    // is let go.
    void Format(const std::function<void(FileVolume *)> &plant = nullptr, bool bwav = false)
    {
        nativeengine::FormatBay(fs, disk, bwav, [&](FileVolume *v) {
            ASSERT_EQ(v->CreateDir("\\PROJECTS", 2, false), 0);
            if (plant)
                plant(v);
        });
    }

    // The simulated boot volume (the system volume) reports `bytes` free.
    void BootFree(long long bytes)
    {
        static int rewrites = 0;
        std::ofstream(platform::UnitConfigPath())
            << unitConfig << "boot_free_bytes = " << bytes << "\n# " << ++rewrites << "\n";
        ASSERT_EQ(fs->Volume(fs->GetSystemVolumeID())->FreeBytes(), bytes);
    }

    // Writes `bytes` as the file `path` of a volume.
    static void Plant(FileVolume *v, const char *path, const std::string &bytes)
    {
        FileBuffer *file = nullptr;
        ASSERT_EQ(v->FileOpen(&file, path, 1, false, false), 0);
        int done = 0;
        EXPECT_EQ(file->Write(bytes.data(), int(bytes.size()), &done), 0);
        EXPECT_EQ(done, int(bytes.size()));
        ASSERT_EQ(v->FileClose(file), 0);
    }

    // The engine's tables written while it has the disk, so the peers see
    // what it holds.
    void Flush()
    {
        FileVolume *v = engine->MountedFlag() ? engine->Volume(kBay) : nullptr;
        if (v) {
            EXPECT_EQ(v->Update(1), 0);
        }
    }

    // Every file on the image with its size, by mdir (the engine's tables
    // written first when it has the disk).
    std::set<std::string> Files()
    {
        Flush();
        int status = 0;
        const std::string out = nativetest::Mtools("mdir -/ -a", image, "::/", &status);
        EXPECT_EQ(status, 0) << out;
        std::set<std::string> files;
        std::istringstream lines(out);
        std::string line, folder;
        while (std::getline(lines, line)) {
            if (line.rfind("Directory for ", 0) == 0) {
                folder = line.substr(14);
                continue;
            }
            if (line.empty() || line[0] == ' ' || line.find("<DIR>") != std::string::npos ||
                line.find(" file") != std::string::npos || line.rfind("Volume", 0) == 0)
                continue;
            // "NAME     EXT      1234 date time": the name in 8 columns, the
            // extension in 3, then the size.
            if (line.size() < 13)
                continue;
            const auto trim = [](std::string t) {
                while (!t.empty() && t.back() == ' ')
                    t.pop_back();
                return t;
            };
            const std::string name = trim(line.substr(0, 8)), ext = trim(line.substr(9, 3));
            std::istringstream rest(line.substr(12));
            std::string size;
            rest >> size;
            files.insert(folder + "/" + name + (ext.empty() ? "" : "." + ext) + " " + size);
        }
        return files;
    }

    std::string Fsck()
    {
        Flush();
        return nativeengine::Fsck(image);
    }

    std::string Top() const { return DescribeDialog(manager->CurDialog()); }

    void Tap(unsigned key) { morva::test::TapKey(*manager, key); }

    int Run(const std::function<int()> &sequence, const std::vector<Step> &steps)
    {
        return morva::test::AnswerPages(*manager, sequence, steps);
    }

    // The mount the network remote asks for (origin 2), with its pages
    // answered by `steps`; the results of both steps.
    struct Mounted {
        int mount = -1, after = -1;
    };
    Mounted RemoteMount(const std::vector<Step> &steps = {}, int handleRecovery = 0)
    {
        Mounted m;
        (void)Run(
            [&] {
                m.mount = asker->CommonMount(2);
                m.after = asker->CommonAfterMount(m.mount, 2, 0, handleRecovery);
                return 0;
            },
            steps);
        return m;
    }

    morva::test::ScopedUnitHome home;
    morva::test::VirtualClock clock;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<nativeengine::TestEngine> engine;
    std::unique_ptr<Controller> controller;
    std::unique_ptr<Display> display;
    std::unique_ptr<DialogManager> manager;
    Dialog *asker = nullptr;
    FileSystem *fs = nullptr;
    std::string image;
    std::string unitConfig;
    int disk = -1;
    int savedCFT = 0;
    morva::test::LogCapture log;
};

}  // namespace mountimage
