// The background task manager's file jobs on a native audio volume of the
// simulated unit: a copy from the unit's home whose second entry meets a
// write fault on the destination disk, a delete, and the volume held for
// the whole job. Judged by mtools (mcopy back out and
// cmp), mdir and fsck.fat on the disk's image (beyond the metacluster tails
// every audio volume shows it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bgtask/BackgroundTaskManager.h"
#include "file/FileSystem.h"
#include "filelib/NativeImage.h"
#include "grafix/BackgroundBar.h"
#include "grafix/Grafix.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "support/Files.h"
#include "support/FsckTails.h"
#include "support/NativeVolume.h"
#include "support/SimUnitFileSystem.h"
#include "support/TempHome.h"
#include "support/VirtualClock.h"
#include "volume/CFileManagementData.h"
#include "volume/FileVolume.h"

namespace {

constexpr const char *kDiskPath = "/dev/disk/scsi/0/0/0/raw";
constexpr int kNative = 1;
constexpr int kK = 20;  // a host volume over the unit's home

class NativeJobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(unit.Up({"native.img"},
                                        "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\n"
                                        "disk0_image = native.img\ndisk0_size_mb = 2253\ndisk0_bus = 0\n"
                                        "disk0_target = 0\n",
                                        1));
        fs = unit.fs;
        unit.Attach(kNative, kDiskPath);
        ASSERT_EQ(fs->InitializeVolume(kNative, FileSystem::kFormatDisk, 0, 131072, "TAKES", nullptr, 0, 0, 4), 0);
        ASSERT_TRUE(fs->Volume(kNative)->IsMounted());
        ASSERT_EQ(fs->Volume(kNative)->CreateDir("\\USER", 0x10, false), 0);
        ASSERT_EQ(fs->Volume(kNative)->Update(1), 0);
        ASSERT_NE(fs->ResetVolume(kK, -1, -1, 5), nullptr);
        disk = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kDiskPath));
        ASSERT_TRUE(disk);
        home = std::getenv("MORVA_ROOT");
        std::filesystem::create_directories(home + "/src");
        for (int i = 0; i < 3; ++i)
            morva::test::WriteFile(Src(i), morva::test::SignalBytes(i, 40000 + 7777 * i));
        ASSERT_NE(Grafix::Create(0), nullptr);
        clock = std::make_unique<morva::test::VirtualClock>();
        RTXClock::DriverThread(RTXTask::ActiveID());
        manager = std::make_unique<BackgroundTaskManager>();
    }
    void TearDown() override
    {
        BackgroundTaskManager::BeforeEntry(nullptr);
        manager.reset();
        clock.reset();
        Grafix::Quit();
        unit.Down();
    }
    std::string Src(int i) const { return home + "/src/f" + std::to_string(i); }
    void Add(CFileManagementList &list, int op, const std::string &from, const std::string &to)
    {
        auto *e = new CFileManagementData(from.c_str(), 0, 0);
        if (!to.empty())
            e->DestPath(to.c_str());
        e->Operation(op);
        e->Count(1);
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        list.addToTail(e);
    }
    // The file as mtools reads it from the disk image, compared with cmp.
    bool OnDiskEquals(const std::string &name, const std::string &host)
    {
        const std::string out = home + "/out.bin";
        std::filesystem::remove(out);
        int status = 0;
        nativetest::Mtools("mcopy", Image(), "::/USER/" + name + " " + out, &status);
        return status == 0 && std::system(("cmp -s '" + out + "' '" + host + "'").c_str()) == 0;
    }
    std::string Image() const { return morva::test::SimUnitFileSystem::Image("native.img"); }
    std::string Fsck() { return morva::test::FsckPartition(Image(), home + "/part.img"); }

    morva::test::ScopedUnitHome scopedHome;
    morva::test::SimUnitFileSystem unit;
    FileSystem *fs = nullptr;
    std::shared_ptr<sim::DiskImageDevice> disk;
    std::string home;
    std::unique_ptr<morva::test::VirtualClock> clock;
    std::unique_ptr<BackgroundTaskManager> manager;
};

TEST_F(NativeJobs, AWriteFaultOnTheSecondEntryStillCopiesTheThird)
{
    for (int i = 0; i < 3; ++i)
        Add(fs->FileCopyList(), 25, "K:/src/f" + std::to_string(i), "1:/USER/F" + std::to_string(i));
    bool held = true;
    BackgroundTaskManager::BeforeEntry([&](int index) {
        held = held && manager->HoldsVolume(kNative);
        disk->SetWriteProtected(index == 1);  // the second entry's writes fail
    });
    manager->Status(1);
    manager->HandleEvent(BackgroundTaskManager::kCopy, 0);
    disk->SetWriteProtected(false);
    EXPECT_TRUE(held) << "the destination is held while the job runs";
    EXPECT_FALSE(manager->HoldsVolume(kNative));

    const int error = manager->Error();
    EXPECT_EQ(error, err::FileWriteError) << ErrorText(error);
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFinished);
    EXPECT_EQ(grafix::BackgroundTaskLine(0), "Copy failed after " +
                                                 std::to_string(manager->Reporter()->TotalProcessedFiles()) +
                                                 " file(s) with error " + std::to_string(error));
    EXPECT_EQ(grafix::BackgroundTaskLine(1), ErrorText(error));
    EXPECT_TRUE(theGrafix->BackgroundTaskLCDOnFlag()) << "a failure stays on the bar";
    ASSERT_EQ(fs->Volume(kNative)->Update(1), 0);
    EXPECT_TRUE(OnDiskEquals("F0", Src(0)));
    EXPECT_TRUE(OnDiskEquals("F2", Src(2))) << "the entry after the failure is copied";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(morva::test::ReadFile(Src(i)), morva::test::SignalBytes(i, 40000 + 7777 * i)) << "sources untouched";
    const std::string check = Fsck();
    EXPECT_EQ(morva::test::FsckBeyondMetaTails(check), "") << check;
}

TEST_F(NativeJobs, ADeleteEmptiesItsEntriesAndTheVolumeStaysWhole)
{
    for (int i = 0; i < 3; ++i)
        Add(fs->FileCopyList(), 25, "K:/src/f" + std::to_string(i), "1:/USER/F" + std::to_string(i));
    manager->HandleEvent(BackgroundTaskManager::kCopy, 0);
    ASSERT_EQ(manager->Error(), 0);
    Add(fs->FileDeleteList(), 28, "1:/USER/F0", "");
    Add(fs->FileDeleteList(), 28, "1:/USER/F2", "");
    manager->Status(1);
    manager->HandleEvent(BackgroundTaskManager::kDelete, 0);
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_EQ(grafix::BackgroundTaskLine(0), "Deleted 2 file(s)");
    ASSERT_EQ(fs->Volume(kNative)->Update(1), 0);
    int status = 0;
    const std::string listing = nativetest::Mtools("mdir", Image(), "-b ::/USER", &status);
    EXPECT_NE(listing.find("F1"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("F0"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("F2"), std::string::npos) << listing;
    EXPECT_TRUE(OnDiskEquals("F1", Src(1)));
    const std::string check = Fsck();
    EXPECT_EQ(morva::test::FsckBeyondMetaTails(check), "") << check;
}

}  // namespace
