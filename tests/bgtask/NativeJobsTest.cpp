// The background task manager's jobs on a native audio volume of the
// simulated unit: a copy from the unit's home whose second entry meets a
// write fault on the destination disk, a delete, and the volume held for
// the whole job; the image of a folder of the volume and a zip from and to
// it, both staged through the system volume's "Temp" folder. Judged by
// mtools (mcopy back out and cmp), mdir and fsck.fat on the disk's image
// (beyond the metacluster tails every audio volume shows it), isoinfo on
// the image and unzip on the archive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "bgtask/BackgroundTaskManager.h"
#include "bgtask/JobEntries.h"
#include "file/FileSystem.h"
#include "filelib/NativeImage.h"
#include "grafix/BackgroundBar.h"
#include "grafix/Grafix.h"
#include "platform/Folders.h"
#include "platform/Message.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXClock.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "support/BackgroundJobRig.h"
#include "support/Files.h"
#include "support/FsckTails.h"
#include "support/NativeVolume.h"
#include "support/Process.h"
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
    // Copies the sources onto the volume: "1:/USER/F0" to "F2" and
    // "1:/USER/SUB/F3" (a fourth signal).
    void FillVolume()
    {
        morva::test::WriteFile(Src(3), morva::test::SignalBytes(3, 70001));
        ASSERT_EQ(fs->CreateDir("1:/USER/SUB", 0x10, true), 0);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(fs->CopyFile(("1:/USER/F" + std::to_string(i)).c_str(), ("K:/src/f" + std::to_string(i)).c_str(),
                                   true, false, nullptr),
                      0);
        ASSERT_EQ(fs->CopyFile("1:/USER/SUB/F3", "K:/src/f3", true, false, nullptr), 0);
        // Decoys where a drive path read as a host path would land: the
        // jobs must take the volume's files, never these.
        for (const char *decoy : {"/USER/F0", "/USER/F1", "/USER/SUB/F3"})
            morva::test::WriteFile(home + decoy, "a host file of the same name");
    }
    // The system volume's staging folder of that name (host path).
    std::string Temp(const std::string &name) const
    {
        return platform::MapPath("/boot/home/!MORVA!/System Files/Temp/" + name);
    }
    // A file of the volume copied out by mtools; empty when mcopy failed.
    std::string FromDisk(const std::string &path)
    {
        const std::string out = home + "/out.bin";
        std::filesystem::remove(out);
        int status = 0;
        nativetest::Mtools("mcopy", Image(), "::" + path + " " + out, &status);
        return status == 0 ? morva::test::ReadFile(out) : std::string();
    }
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

// A drive path is a host path only on a host volume: the same text on the
// native volume, an audio disk's slot or the network volume names no host
// file.
TEST_F(NativeJobs, OnlyAHostVolumesPathsReachThePrograms)
{
    const struct {
        const char *path;
        bool host;
    } cases[] = {
        {"K:/src/f0", true},   {"/src/f0", true},        {"1:/USER/F0", false},
        {"0:/USER/F0", false}, {"E:/boot/mnt/x", false}, {"K:/../../etc/passwd", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HostPathOf(c.path), c.host ? home + "/src/f0" : "") << c.path;
}

// The image of a folder of the native volume: staged in "Temp/Image
// Source", measured and made from the same copy, which is gone after the
// image's end; isoinfo lists exactly the volume's tree and reads back the
// volume's bytes, not the decoys'.
TEST_F(NativeJobs, AnImageOfAFolderOnTheNativeVolume)
{
    ASSERT_NO_FATAL_FAILURE(FillVolume());
    std::filesystem::create_directories(home + "/images");
    morva::test::DiscMessages messages;
    ASSERT_EQ(manager->GetISOImageSize("1:/USER", "K:/images", "TAKES"), 0);
    messages.HandUntilEnd(*manager, platform::FourCC("iEND"));
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_EQ(manager->Status(), BackgroundTaskManager::kFinished);
    EXPECT_TRUE(std::filesystem::is_directory(Temp("Image Source/USER"))) << "kept for the image that follows";

    manager->Status(1);
    ASSERT_EQ(manager->MakeISOImage("1:/USER", "K:/images", "TAKES"), 0);
    messages.HandUntilEnd(*manager, platform::FourCC("iEND"));
    EXPECT_EQ(manager->Error(), 0);
    EXPECT_FALSE(std::filesystem::exists(Temp("Image Source"))) << "the staged copy is removed";

    const std::string image = home + "/images/TAKES.IMG";
    int status = -1;
    const std::string tree = morva::test::Shell("isoinfo -R -f -i '" + image + "'", &status);
    ASSERT_EQ(status, 0) << tree;
    std::set<std::string> listed;
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);)
        listed.insert(line);
    EXPECT_EQ(listed, (std::set<std::string>{"/F0", "/F1", "/F2", "/SUB", "/SUB/F3"})) << tree;
    const std::string volumeId = morva::test::Shell("isoinfo -d -i '" + image + "'", &status);
    EXPECT_NE(volumeId.find("Volume id: TAKES"), std::string::npos) << volumeId;
    for (const auto &[inImage, source] :
         std::vector<std::pair<std::string, int>>{{"/F0", 0}, {"/F1", 1}, {"/F2", 2}, {"/SUB/F3", 3}}) {
        const std::string out = home + "/extracted";
        ASSERT_EQ(std::system(("isoinfo -R -i '" + image + "' -x '" + inImage + "' > '" + out + "'").c_str()), 0);
        EXPECT_TRUE(morva::test::ReadFile(out) == morva::test::ReadFile(Src(source))) << inImage;
    }
}

// A zip of files of two folders of the native volume and one of the home,
// into the native volume over an old archive of the same name: the archive
// is made in "Temp/Zip" from copies in "Temp/Zip Sources" and copied onto
// the volume whole; unzip passes it and gives back the volume's bytes.
TEST_F(NativeJobs, AZipFromAndToTheNativeVolume)
{
    ASSERT_NO_FATAL_FAILURE(FillVolume());
    // The old archive on the volume, whose entry must not survive.
    const std::string old = home + "/old";
    std::filesystem::create_directories(old);
    morva::test::WriteFile(old + "/OLD.TXT", "old");
    ASSERT_EQ(std::system(("cd '" + old + "' && zip -q ARCHIVE.ZIP OLD.TXT").c_str()), 0);
    ASSERT_EQ(fs->CopyFile("1:/USER/ARCHIVE.ZIP", "K:/old/ARCHIVE.ZIP", true, false, nullptr), 0);
    const std::vector<std::pair<std::string, int>> sources = {
        {"1:/USER/F0", 0}, {"1:/USER/SUB/F3", 3}, {"K:/src/f2", 2}, {"1:/USER/F1", 1}};
    for (const auto &[source, i] : sources)
        Add(fs->FileCopyList(), BackgroundTaskManager::kZip, source, "1:/USER/x");
    manager->Status(1);
    manager->HandleEvent(BackgroundTaskManager::kZip, 0);
    EXPECT_EQ(manager->Error(), 0) << ErrorText(manager->Error());
    EXPECT_EQ(grafix::BackgroundTaskLine(0), "Zipped 1 file(s)");
    ASSERT_TRUE(std::filesystem::is_directory(Temp(""))) << "the staging happened there";
    EXPECT_FALSE(std::filesystem::exists(Temp("Zip")));
    EXPECT_FALSE(std::filesystem::exists(Temp("Zip Sources")));

    ASSERT_EQ(fs->Volume(kNative)->Update(1), 0);
    const std::string archive = home + "/ARCHIVE.ZIP";
    morva::test::WriteFile(archive, FromDisk("/USER/ARCHIVE.ZIP"));
    int status = -1;
    const std::string test = morva::test::Shell("unzip -tq '" + archive + "'", &status);
    EXPECT_EQ(status, 0) << test;
    const std::string names = morva::test::Shell("zipinfo -1 '" + archive + "'", &status);
    std::set<std::string> listed;
    std::istringstream lines(names);
    for (std::string line; std::getline(lines, line);)
        listed.insert(line);
    EXPECT_EQ(listed, (std::set<std::string>{"F0", "F1", "F3", "f2"})) << names;
    for (const auto &[name, i] : std::vector<std::pair<std::string, int>>{{"F0", 0}, {"F1", 1}, {"F3", 3}, {"f2", 2}})
        EXPECT_TRUE(morva::test::Shell("unzip -p '" + archive + "' '" + name + "'", &status) ==
                    morva::test::ReadFile(Src(i)))
            << name;
    const std::string check = Fsck();
    EXPECT_EQ(morva::test::FsckBeyondMetaTails(check), "") << check;
}

}  // namespace
