// The recorder's system folders on the boot volume: where they are, the
// moves of an older layout, the start-up folders, listing a folder, the
// scratch folder, built-in templates and the disc recorder's argument.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "audio/Tovel.h"
#include "file/FileSystem.h"
#include "platform/Folders.h"
#include "platform/MountService.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "rtx/ErrorCodes.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// A path as the recorder sees it. Host() has to map it before the standard library may look at it,
// while answers from FileSystem are compared with the unmapped form.
constexpr const char *kBase = "/boot/home/!MORVA!";

// Each test gets a unit with no card and one disc drive, plus a fresh Storage. FileSystem is left
// out of the set-up, so a test can plant folders before it starts or stop halfway through the
// start.
class SystemFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The image file named by the configuration is put in place before the unit is built from
        // it.
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        std::ofstream(dir + "/dvd.img").put('\0');
        // Bus 0 and target 3 come back in DiscRecorderDeviceArgument, which expects "dev=0,3,0";
        // change them together.
        std::ofstream(platform::UnitConfigPath())
            << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 1\n"
               "disk0_image = dvd.img\ndisk0_size_mb = 8\ndisk0_bus = 0\ndisk0_target = 3\ndisk0_type = 5\n"
               "disk0_removable = 1\ndisk0_sector_size = 2048\n";
        // The expected result agrees with disk_count: 1 here, 0 where a later test builds a unit
        // without disks.
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 1);
        // The configuration asks for no card, so the global is set by hand, before Storage is
        // constructed.
        cardCount = 1;
        storage = std::make_unique<Storage>(Storage::HostDrivesDisks);
        // Volumes and mountables are not members of the fixture, so what an earlier test left is
        // cleared here.
        platform::RemoveAllSimulatedVolumes();
        platform::ClearMountables();
        // Both callbacks do nothing. TearDown puts null back, so they do not outlast the test.
        FileSystem::HostWaits([](int) {}, [] {});
        fs::remove_all(platform::FolderPath(platform::Folder::Archive));
    }
    void TearDown() override
    {
        // Taken down in reverse: the file system first, while its wait callbacks, the storage and
        // the unit still stand, and the unit last.
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
        platform::RemoveAllSimulatedVolumes();
        storage.reset();
        sim::Unit::Remove();
    }
    // Init alone leaves the file system without a system volume; Initialize(0) completes the
    // start. The checks are EXPECT because gtest's ASSERT cannot be used in a function that
    // returns a value.
    FileSystem *Start()
    {
        EXPECT_EQ(FileSystem::Init(), 0);
        EXPECT_EQ(theFileSystem->Initialize(0), 0);
        return theFileSystem;
    }
    static std::string Host(const std::string &path) { return platform::MapPath(path); }
    // Takes a host path, so callers go through Host() first. Missing parents are made, and an
    // existing file is cut to the one byte.
    static void Touch(const std::string &path)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
    }

    // Declared before storage, so it is constructed first and destroyed last.
    morva::test::ScopedUnitHome home;
    std::unique_ptr<Storage> storage;
};

}  // namespace

TEST_F(SystemFolders, StartUpMakesTheFoldersAndDropsTheScratchOnes)
{
    std::string system = Host(std::string(kBase) + "/System Files");
    // The leftovers are planted before Start(), since it is the start that has to remove them.
    Touch(system + "/Temp/old.txt");
    Touch(Host(std::string(kBase) + "/temp_sys_files/x"));
    FileSystem *f = Start();
    ASSERT_EQ(f->GetSystemVolumeID(), 12);
    // Nothing above made these four folders, so finding them shows that the start did.
    for (const char *name : {"Debug Logs", "Custom", "Custom/Skins", "Custom/Splash"})
        EXPECT_TRUE(fs::is_directory(system + "/" + name)) << name;
    EXPECT_FALSE(fs::exists(system + "/Temp"));
    EXPECT_FALSE(fs::exists(Host(std::string(kBase) + "/temp_sys_files")));
}

TEST_F(SystemFolders, SystemPathAndTheOlderLayoutsMoves)
{
    FileSystem *f = Start();
    char letter[1024], base[1024], system[1024];
    // The start has already made the folders. Removing the whole base shows that GetSystemPath
    // makes what it needs by itself.
    fs::remove_all(Host(kBase));
    // The named subfolder is created on disk but is not part of the answer: system ends at "System
    // Files", and callers add the name themselves.
    ASSERT_EQ(f->GetSystemPath(letter, base, system, "Temp"), 0);
    EXPECT_STREQ(letter, "C");
    EXPECT_STREQ(base, kBase);
    EXPECT_EQ(std::string(system), std::string(kBase) + "/System Files");
    EXPECT_TRUE(fs::is_directory(Host(std::string(system) + "/Temp")));

    // A folder of the older layout in the base moves in whole.
    Touch(Host(std::string(kBase) + "/Disk Images/one.iso"));
    // With the base emptied above, "Disk Images" exists just in the old place, so the file can
    // reach the new place only by the move.
    ASSERT_EQ(f->GetSystemPath(letter, base, system, "Disk Images"), 0);
    EXPECT_TRUE(fs::exists(Host(std::string(system) + "/Disk Images/one.iso")));
    EXPECT_FALSE(fs::exists(Host(std::string(kBase) + "/Disk Images")));

    // The disk notes' old folder name is corrected.
    Touch(Host(std::string(system) + "/Disk Info File/disk1.txt"));
    ASSERT_EQ(f->GetSystemPath(letter, base, system, "Disk Info Files"), 0);
    EXPECT_TRUE(fs::exists(Host(std::string(system) + "/Disk Info Files/disk1.txt")));
    EXPECT_FALSE(fs::exists(Host(std::string(system) + "/Disk Info File")));
}

// Before a volume scan there is no system volume: the list says so and
// holds nothing, whatever room the caller offered.
TEST_F(SystemFolders, AFileListWithoutASystemVolumeStoresNothing)
{
    // Init without Initialize, unlike Start(), keeps the file system in its state before the scan.
    ASSERT_EQ(FileSystem::Init(), 0);
    char paths[2][1024] = {};
    // The count works both ways: the rows offered on entry, the rows filled on return.
    int count = 2;
    EXPECT_EQ(theFileSystem->GetFileList("Custom/Skins", paths, &count), err::NoVolume);
    EXPECT_EQ(count, 0);
    // There is still no volume here, so BadValue rather than NoVolume shows that the null count is
    // looked at first.
    EXPECT_EQ(theFileSystem->GetFileList("Custom/Skins", paths, nullptr), err::BadValue);
}

TEST_F(SystemFolders, ListsScratchAndTemplates)
{
    FileSystem *f = Start();
    std::string skins = Host(std::string(kBase) + "/System Files/Custom/Skins");
    for (const char *name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
        Touch(skins + "/" + name);
    // Three rows but a count of 2: the zeroed third row is a guard that shows a write past the
    // offered room.
    char paths[3][1024] = {};
    int count = 2;
    ASSERT_EQ(f->GetFileList("Custom/Skins", paths, &count), 0);
    ASSERT_EQ(count, 2);
    // Five files and room for two must give a and b. A directory walk promises no order, so the
    // listing has to be ordered by name.
    EXPECT_EQ(std::string(paths[0]), std::string(kBase) + "/System Files/Custom/Skins/a.png");
    EXPECT_EQ(std::string(paths[1]), std::string(kBase) + "/System Files/Custom/Skins/b.png");
    EXPECT_EQ(paths[2][0], 0);

    // The scratch tree starts empty each time.
    std::string temp = Host(std::string(kBase) + "/System Files/Temp");
    Touch(temp + "/Disk Images/stale.iso");
    // The first folder is emptied and then the second is made inside it, so the stale file goes
    // and both levels exist afterwards.
    ASSERT_EQ(f->ResetSystemTempPath("Disk Images", "MORVA Files"), 0);
    EXPECT_TRUE(fs::is_directory(temp + "/Disk Images/MORVA Files"));
    EXPECT_FALSE(fs::exists(temp + "/Disk Images/stale.iso"));

    // The junk shows that the call itself empties the buffer. A built-in template gives status 0
    // with an empty path, while a stored one that names no data set gives an empty path with
    // FileNotFound, so callers need the status to tell them apart. The first name is given as a
    // full path, the second bare.
    char out[1024] = "junk";
    EXPECT_EQ(f->GetProjectTemplatePath("C:/x/Project Templates/DEFAULT SETTINGS", out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(f->GetProjectTemplatePath("CURRENT SETTINGS", out), 0);
}

// A stored template is a folder of "Project Templates" holding one backup
// whose system folder keeps the data set: its path is found inside the
// template's folder. A template without a data set, or with two backups,
// names none.
TEST_F(SystemFolders, AStoredTemplatesDataSetIsFoundInItsBackup)
{
    FileSystem *f = Start();
    const std::string templates = std::string(kBase) + "/System Files/Project Templates";
    Touch(Host(templates + "/BAND/SET/MORVA System Files/DSET.TXT"));
    Touch(Host(templates + "/EMPTY/SET/notes.txt"));
    Touch(Host(templates + "/TWICE/ONE/MORVA System Files/DSET.TXT"));
    Touch(Host(templates + "/TWICE/TWO/MORVA System Files/DSET.TXT"));
    const struct {
        const char *name;
        int status;
        std::string path;
    } cases[] = {
        {"BAND", 0, templates + "/BAND/SET/MORVA System Files/DSET.TXT"},
        {"EMPTY", int(err::FileNotFound), ""},
        {"TWICE", int(err::FileNotFound), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The explorer is asked for the templates folder before each lookup; a null answer ends
        // the test.
        ASSERT_NE(f->SystemDirExplorer("Project Templates", nullptr), nullptr);
        // A fresh junk buffer for each case, so an expected empty path proves that the failing
        // lookup cleared it.
        char out[1024] = "junk";
        EXPECT_EQ(int(f->GetProjectTemplatePath(c.name, out)), c.status);
        EXPECT_EQ(std::string(out), c.path);
    }
}

TEST_F(SystemFolders, DiscRecorderDeviceArgument)
{
    FileSystem *f = Start();
    char text[128];
    f->BuildCDRecordDevString(text);
    // Bus and target are disk0_bus and disk0_target from SetUp.
    EXPECT_STREQ(text, "dev=0,3,0");
    // The file system has to go before the unit under it is replaced. Opening the configuration
    // for writing then discards the old text, and TearDown later removes this second pair.
    FileSystem::Quit();
    sim::Unit::Remove();
    std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 0\n";
    ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 0);
    f = Start();
    f->BuildCDRecordDevString(text);
    EXPECT_STREQ(text, "dev=");
}

TEST(DiscRecorderArgument, DriverPaths)
{
    // For a SCSI path the three numbers are copied. For an ATAPI path the bus is raised by 8, and
    // master or slave becomes target 0 or 1: bus 1 master gives 9,0,0. A path that does not parse,
    // an empty one and null leave the bare prefix.
    struct Row {
        const char *path, *expected;
    } rows[] = {
        {"/dev/disk/scsi/0/3/0/raw", "dev=0,3,0"},
        {"/dev/disk/ide/atapi/1/master/0/raw", "dev=9,0,0"},
        {"/dev/disk/ide/atapi/0/slave/0/raw", "dev=8,1,0"},
        {"/dev/disk/scsi/0/raw", "dev="},
        {"/dev/disk/ide/atapi/x/master/0/raw", "dev="},
        {"", "dev="},
        {nullptr, "dev="},
    };
    for (const Row &r : rows) {
        char text[128];
        FileSystem::CDRecordDevString(r.path, text);
        EXPECT_STREQ(text, r.expected) << (r.path ? r.path : "null");
    }
}

TEST_F(SystemFolders, RecoveryFolderPruningAndNewestFile)
{
    FileSystem *f = Start();
    std::string folder = std::string(kBase) + "/System Files/CFT_MORVA/AudioDiskSerNum_00/fats";
    // Makes the folder hold exactly n files with times set an hour apart, since files written in
    // quick succession could share a time. With n = 7, VOL00 is seven hours old and VOL06 one
    // hour.
    auto fill = [&](int n) {
        fs::remove_all(Host(folder));
        auto now = fs::file_time_type::clock::now();
        for (int i = 0; i < n; i++) {
            std::string path = Host(folder + "/VOL0" + std::to_string(i) + ".FAT");
            Touch(path);
            fs::last_write_time(path, now - std::chrono::hours(n - i));  // file 0 oldest
        }
    };
    auto count = [&] { return int(std::distance(fs::directory_iterator(Host(folder)), fs::directory_iterator())); };
    // Below the limit nothing goes; at or above it one file goes per call, to make room for the
    // next. Seven files with a limit of 5 therefore leave 6, not 4.
    struct Row {
        int files, limit, left;
    } rows[] = {{4, 5, 4}, {5, 5, 4}, {7, 5, 6}};
    for (const Row &r : rows) {
        fill(r.files);
        EXPECT_EQ(f->PruneRecoveryDirectory(folder.c_str(), r.limit), 0);
        EXPECT_EQ(count(), r.left) << r.files;
        if (r.left < r.files) {
            EXPECT_FALSE(fs::exists(Host(folder + "/VOL00.FAT"))) << "the oldest goes";
        }
    }
    char out[1024];
    ASSERT_EQ(f->MostRecentRecoveryFileName(folder.c_str(), out), 0);
    // This rests on the last row above: of its seven files VOL00 was pruned, and VOL06 is the
    // newest left.
    EXPECT_EQ(std::string(out), folder + "/VOL06.FAT");
    // An empty folder and a missing one are told apart: FileNotFound for the first,
    // DirectoryNotFound for the second.
    fs::remove_all(Host(folder));
    fs::create_directories(Host(folder));
    EXPECT_EQ(f->MostRecentRecoveryFileName(folder.c_str(), out), err::FileNotFound);
    EXPECT_EQ(f->PruneRecoveryDirectory("/no/such/folder", 5), err::DirectoryNotFound);
}
