// The file browser's fixture: a host folder of the boot volume standing
// for the top of a volume (BrowsePages), a unit whose disk holds a FAT
// image mkfs.fat made and mtools filled (FatImageBrowse), and one whose
// optical drive holds a blank disc (BlankDiscBrowse). The chooser is a
// stand-in page under the browser; keys go through the dialog manager.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BlankDiscUnit.h"
#include "TapePageFixture.h"
#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/BgReporters.h"
#include "dialog/BrowseFileDialog.h"
#include "dialog/SelectFileDialog.h"
#include "file/MorvaDirExplorer.h"
#include "grafix/Grafix.h"
#include "panel/BlinkOpBlock.h"
#include "platform/Folders.h"
#include "platform/Status.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "scsi/SDevice.h"
#include "settings/MorvaGlobals.h"
#include "support/Process.h"
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"

namespace dialogtest {
namespace browsetest {

using namespace panelkey;
namespace fs = std::filesystem;

constexpr const char *kTop = "/boot/home/!MORVA!/walk";
constexpr unsigned kHash = 145;

// A shell command's standard output (trailing newline cut).
inline std::string Shell(const std::string &command)
{
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

inline std::string Sized(long long bytes)
{
    char text[32];
    FileSystem::SizeString(text, bytes);
    return text;
}

class BrowsePages : public TapePage {
protected:
    void SetUp() override
    {
        TapePage::SetUp();
        fs::create_directories(HostPath(""));
        savedExpert = MORVA_expertFlag;
    }
    void TearDown() override
    {
        MORVA_expertFlag = savedExpert;
        CloseAll();
        BackgroundTaskManager::BeforeEntry(nullptr);
        tasks.reset();
        if (grafix)
            Grafix::Quit();
        (void)theFileSystem->DelEntry(&theFileSystem->FileCopyList(), "", 1);
        TapePage::TearDown();
    }

    static std::string HostPath(const std::string &relative)
    {
        return platform::MapPath(std::string(kTop) + (relative.empty() ? "" : "/" + relative));
    }
    static void Folder(const std::string &relative) { fs::create_directories(HostPath(relative)); }
    static void File(const std::string &relative, const std::string &bytes = "data")
    {
        fs::create_directories(fs::path(HostPath(relative)).parent_path());
        std::ofstream(HostPath(relative), std::ios::binary) << bytes;
    }
    // A sine as sox writes it.
    static void Wave(const std::string &relative, int rate, int bits)
    {
        fs::create_directories(fs::path(HostPath(relative)).parent_path());
        const std::string command = "sox -V1 -D -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) +
                                    " -c 2 -t wavpcm '" + HostPath(relative) + "' synth 0.2 sine 440 2>&1";
        ASSERT_EQ(Shell(command), "") << command;
        ASSERT_TRUE(fs::exists(HostPath(relative)));
    }
    virtual MorvaDirExplorer *Explorer()
    {
        MorvaDirExplorer *e = theFileSystem->DirExplorer(SystemID());
        EXPECT_NE(e, nullptr);
        e->InitClear();
        EXPECT_EQ(e->InitExplorer(kTop, kTop, theFileSystem->Volume(SystemID()), 1), err::NoError);
        return e;
    }
    // The chooser stand-in under the browser, and the browser at level 1.
    BrowseFileDialog *Browse(bool allowNewFolder, bool allowRoot)
    {
        chooser = new Dialog(0, 0, 0);
        Open(chooser);
        auto *page = new BrowseFileDialog(Explorer(), 1, allowNewFolder, allowRoot);
        Open(page);
        return page;
    }
    // A key whose message lies over the page: the message's lines, the
    // message closed again ("" when none showed).
    std::string Refusal(unsigned key)
    {
        Tap(key);
        return Dismissed();
    }
    std::string Dismissed()
    {
        const std::string shown = MessageOnTop();
        if (!shown.empty())
            Tap(kEnter);
        return shown;
    }
    // A key pressed and released; a key that closes the last page is
    // released without a page to take it, so the manager does not keep it
    // held and swallow its next press.
    void Tap(unsigned key)
    {
        Press(key);
        if (manager->CurDialog())
            Release(key);
        else
            manager->ReleaseButton(key);
    }
    void Wheel(int movement) { manager->HandleEvent(MorvaEvent(DialogManager::kWheel, 0, 0, unsigned(movement))); }
    void Ask(const std::function<void()> &act, const std::vector<Answer> &answers)
    {
        Modal(act, answers);
        RunQueued();
    }
    void Jobs()
    {
        grafix = Grafix::Create(0);
        ASSERT_NE(grafix, nullptr);
        tasks = std::make_unique<BackgroundTaskManager>();
    }
    // The browser's title for the drive label of volume `id` (-1: the
    // system volume).
    static std::string BrowseTitle(int id = -1)
    {
        const char *label = theFileSystem->Volume(id < 0 ? theFileSystem->GetSystemVolumeID() : id)->DriveLabel();
        char title[16];
        if (label[0] && std::isdigit(static_cast<unsigned char>(label[1])))
            std::snprintf(title, sizeof title, "BROWSE %.2s:", label);
        else
            std::snprintf(title, sizeof title, "BROWSE %.1s: ", label);
        return title;
    }
    // Line 0's title columns and size columns.
    std::string Title() const { return Lcd(0).substr(0, 10); }
    std::string SizeShown() const { return Lcd(0).substr(10, 5); }

    Dialog *chooser = nullptr;
    Grafix *grafix = nullptr;
    std::unique_ptr<BackgroundTaskManager> tasks;
    int savedExpert = 0;
};

// ---- a FAT image -------------------------------------------------------------------------

constexpr const char *kDiskPath = "/dev/disk/scsi/0/0/0/raw";
constexpr int kBay = 3;

// A unit whose disk in bay 3 holds a FAT volume mkfs.fat made, with a
// tree mmd and mcopy wrote: "Alpha/Inner/deep.txt", "Big" (500 files and
// "Sub" with 500 more), the empty "Empty" and "zz.txt".
class FatImageBrowse : public BrowsePages {
protected:
    static std::string Image() { return platform::FolderPath(platform::Folder::Devices) + "/fat.img"; }
    static std::string Tools(const std::string &tool, const std::string &args)
    {
        return Shell("MTOOLS_SKIP_CHECK=1 " + tool + " -i '" + Image() + "@@16384' " + args + " 2>&1");
    }
    static std::string Staging() { return platform::FolderPath(platform::Folder::Devices) + "/tree"; }
    std::string ExtraUnitLines() const override
    {
        const std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        const std::string image = Image();
        const std::string made = Shell("truncate -s 32M '" + image + "' && echo 'start=32, type=6' | sfdisk -q '" +
                                       image + "' && mkfs.fat -F 16 --offset 32 '" + image + "' " +
                                       std::to_string((32 * 2048 - 32) / 2) + " >/dev/null && echo made");
        EXPECT_EQ(made, "made");
        for (const char *folder : {"::/Alpha", "::/Alpha/Inner", "::/Big", "::/Empty"})
            EXPECT_EQ(Tools("mmd", folder), "") << folder;
        const std::string tree = Staging();
        fs::create_directories(tree + "/Big/Sub");
        for (int i = 0; i < 1000; ++i)
            std::ofstream(tree + "/Big/" + (i < 500 ? "" : "Sub/") + "f" + std::to_string(i), std::ios::binary)
                << std::string(100 + 7 * i, char('a' + i % 26));
        std::ofstream(tree + "/deep.txt") << "deep";
        std::ofstream(tree + "/zz.txt") << "data";
        EXPECT_EQ(Tools("mcopy", "'" + tree + "/deep.txt' ::/Alpha/Inner/"), "");
        EXPECT_EQ(Tools("mcopy", "'" + tree + "/zz.txt' ::/"), "");
        EXPECT_EQ(Tools("mcopy", "-s '" + tree + "/Big/'* ::/Big/"), "");
        return "disk_count = 1\ndisk0_image = fat.img\ndisk0_size_mb = 32\ndisk0_bus = 0\ndisk0_target = 0\n";
    }
    int ExtraDevices() const override { return 1; }
    void SetUp() override
    {
        BrowsePages::SetUp();
        FileSystem *fsm = theFileSystem;
        int disk = -1;
        for (unsigned i = 0; i < 36; i++)
            if (fsm->Device(i) && std::string(fsm->Device(i)->DriverString()) == kDiskPath)
                disk = int(i);
        ASSERT_GE(disk, 0);
        fsm->Volume(kBay)->DeviceID(disk, fsm->Device(unsigned(disk)));
        volume = fsm->ResetVolume(kBay, disk, -1, 1);
        ASSERT_NE(volume, nullptr);
        ASSERT_EQ(volume->Mount(0), err::NoError) << log.Text();
    }
    MorvaDirExplorer *Explorer() override
    {
        MorvaDirExplorer *e = theFileSystem->DirExplorer(kBay);
        EXPECT_NE(e, nullptr);
        e->InitClear();
        EXPECT_EQ(e->InitExplorer("", "", volume, 1), err::NoError);
        return e;
    }

    FileVolume *volume = nullptr;
};

// ---- a blank disc ---------------------------------------------------------------------------

// A unit with an optical drive holding a blank DVD-R.
class BlankDiscBrowse : public BrowsePages {
protected:
    std::string ExtraUnitLines() const override { return morva::test::BlankDiscUnitLines("dvd-r"); }
    int ExtraDevices() const override { return 1; }
    void SetUp() override
    {
        // The drive's waits in the file system's start pass at once on a
        // virtual clock driven from this thread.
        RTXClock::DriverThread(RTXTask::ActiveID());
        BrowsePages::SetUp();
    }
};

}  // namespace browsetest
}  // namespace dialogtest
