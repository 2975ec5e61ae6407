// The floppy volume on the simulated floppy drive: the host's FAT driver
// stand-in copies the medium into the mount folder and writes it back at
// unmount (judged by mtools and fsck.fat on the image), the mount folder
// is the first free one, a floppy the host mounted by itself is released
// first, UnmountFloppy keeps the native mount count, and the boot loader
// goes into the reserved sectors of a floppy the native code formatted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "NativeImage.h"
#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "filelib/Fault.h"
#include "filelib/FloppyDevice.h"
#include "filelib/FloppyFat32Volume.h"
#include "platform/Folders.h"
#include "platform/MountService.h"
#include "platform/UnitConfig.h"
#include "platform/VolumeRoster.h"
#include "rtx/ErrorCodes.h"
#include "sim/Unit.h"
#include "support/LogCapture.h"
#include "support/NativeVolume.h"
#include "support/TempHome.h"
#include "volume/CFileManagementData.h"
#include "volume/FileImage.h"

namespace {

namespace fsys = std::filesystem;

// A floppy volume whose native mount count a test can set.
class TestFloppy : public FloppyFat32Volume {
public:
    TestFloppy() : FloppyFat32Volume(FileSystem::kFloppyID, -1) { DriveLetter('A'); }
    void SetMountCount(int count) { mountCount = count; }
};

class FloppyVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(platform::UnitConfigPath()) << "card_count = 0\nsync_card = 0\nfloppy = 1\n";
        ASSERT_EQ(sim::Unit::Build([](const std::string &) {}), 1);
        platform::RemoveAllSimulatedVolumes();
        platform::ClearMountables();
        ASSERT_EQ(FileSystem::Init(), 0);
        FloppyFat32Volume::SleepHook([this](int ticks) { waits.push_back(ticks); });
    }
    void TearDown() override
    {
        FloppyFat32Volume::SleepHook(nullptr);
        FileSystem::Quit();
        platform::ClearMountables();
        platform::RemoveAllSimulatedVolumes();
        sim::Unit::Remove();
    }
    static std::string Image() { return platform::FolderPath(platform::Folder::Devices) + "/floppy.img"; }
    static std::string Host(const char *recorderPath) { return platform::MapPath(recorderPath); }
    // Formats the medium in place as a peer would (the device keeps the
    // image open); `options` go to mkfs.fat.
    static void PeerFormat(const std::string &options)
    {
        int status = 0;
        std::string out = nativetest::Run("mkfs.fat " + options + " " + Image(), &status);
        ASSERT_EQ(status, 0) << out;
    }
    static std::string Mtools(const std::string &command, int *status = nullptr)
    {
        return nativetest::Run(command, status);
    }
    static void Put(const fsys::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }
    static std::string Get(const fsys::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool IsEmpty(const std::string &folder) { return fsys::is_empty(folder); }
    // The roster volume mounted at a host folder.
    static bool RosterVolume(const std::string &folder, platform::HostVolumeInfo *out)
    {
        for (const platform::HostVolumeInfo &v : platform::ListHostVolumes())
            if (v.mountFolder == folder) {
                *out = v;
                return true;
            }
        return false;
    }
    static std::string Fsck(int *status) { return nativetest::Run("fsck.fat -n " + Image(), status); }

    morva::test::ScopedUnitHome home;
    std::vector<int> waits;
};

// Ten blocks of a loader: block i filled with i + 1, the first ending 55 AA.
void MakeLoader(FileImage *images, int blocks)
{
    images[0].Grow(unsigned(blocks) * FileImage::kBlockSize);
    for (int i = 0; i < blocks; ++i)
        std::memset(images[0].Block(i), i + 1, FileImage::kBlockSize);
    images[0].Block(0)[510] = 0x55;
    images[0].Block(0)[511] = 0xAA;
}

}  // namespace

TEST_F(FloppyVolume, TheFloppySlotHoldsAFloppyVolumeOfEveryKindAsked)
{
    auto *v = dynamic_cast<FloppyFat32Volume *>(theFileSystem->ResetVolume(FileSystem::kFloppyID, -1, -1, 5));
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->FloppyMountPoint(), "/boot/floppy");
    EXPECT_FALSE(v->IsMounted());
    EXPECT_EQ(v->TrackBuffer(), nullptr);
    EXPECT_EQ(v->FileSysType(), 1);

    // Shutting the manager down releases the drive with what it holds.
    ASSERT_NO_FATAL_FAILURE(PeerFormat(""));
    CFileManagementList &deletes = theFileSystem->FileDeleteList();
    ASSERT_EQ(theFileSystem->AddEntry(&deletes, "C:/boot/home", 0, FileSystem::kOpDelete, 1, 0, 0, 3), 0);
    ASSERT_EQ(deletes.numberOfItems(), 1);
    ASSERT_EQ(v->Mount(0), 0);
    EXPECT_EQ(deletes.numberOfItems(), 1);  // the medium's copy touches no list of the manager
    // A volume scan finds the mount in its slot and leaves it alone.
    theFileSystem->ScanVolumes(0);
    EXPECT_EQ(theFileSystem->Volume(FileSystem::kFloppyID), v);
    EXPECT_TRUE(v->IsMounted());
    EXPECT_EQ(v->BeID(), platform::VolumeOfFolder(Host("/boot/floppy")));
    Put(Host("/boot/floppy/LAST.TXT"), "written at shut-down");
    FileSystem::Quit();
    EXPECT_TRUE(IsEmpty(Host("/boot/floppy")));
    EXPECT_EQ(Mtools("mtype -i " + Image() + " ::LAST.TXT"), "written at shut-down");
}

TEST_F(FloppyVolume, MountsOnTheFirstFreeFolderAndWritesBackAtUnmount)
{
    ASSERT_NO_FATAL_FAILURE(PeerFormat("-n PEERDISK"));
    std::string out = Mtools("echo hello floppy > " + home.Path() + "/hello.txt && mcopy -i " + Image() + " " +
                             home.Path() + "/hello.txt ::HELLO.TXT && mmd -i " + Image() + " ::DOCS && mcopy -i " +
                             Image() + " " + home.Path() + "/hello.txt ::DOCS/INNER.TXT");
    // "/boot/floppy" is taken by a file of somebody else's.
    fsys::create_directories(Host("/boot/floppy"));
    Put(Host("/boot/floppy/OTHER"), "x");

    TestFloppy v;
    ASSERT_EQ(v.Mount(0), 0);
    EXPECT_TRUE(v.IsMounted());
    EXPECT_STREQ(v.FloppyMountPoint(), "/boot/floppy1");
    std::string folder = Host("/boot/floppy1");
    EXPECT_EQ(Get(folder + "/HELLO.TXT"), "hello floppy\n");
    EXPECT_EQ(Get(folder + "/DOCS/INNER.TXT"), "hello floppy\n");
    platform::HostVolumeInfo info;
    ASSERT_TRUE(RosterVolume(folder, &info));
    EXPECT_TRUE(info.removable);
    EXPECT_EQ(info.capacity, FloppyFat32Volume::kFloppyCapacity);
    EXPECT_EQ(info.name, "PEERDISK");
    EXPECT_EQ(waits, std::vector<int>({72}));

    // Changes made in the folder reach the medium at unmount.
    EXPECT_EQ(v.RemoveFile("/boot/floppy1/HELLO.TXT"), 0);
    EXPECT_FALSE(fsys::exists(folder + "/HELLO.TXT"));
    std::string big(70000, 'b');
    Put(folder + "/A long file name.txt", big);
    fsys::create_directories(folder + "/NEW/DEEP");
    Put(folder + "/NEW/DEEP/LEAF.BIN", "leaf");
    ASSERT_EQ(v.Unmount(0), 0);
    EXPECT_FALSE(v.IsMounted());
    EXPECT_TRUE(IsEmpty(folder));
    EXPECT_FALSE(RosterVolume(folder, &info));
    EXPECT_EQ(waits, std::vector<int>({72, 72, 72}));

    int status = 0;
    std::set<std::string> names = morva::test::MdirBareNames(Mtools("mdir -b -i " + Image() + " ::", &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(names, std::set<std::string>({"A long file name.txt", "DOCS", "NEW"}));
    EXPECT_EQ(Mtools("mtype -i " + Image() + " ::NEW/DEEP/LEAF.BIN"), "leaf");
    EXPECT_EQ(Mtools("mtype -i " + Image() + " '::A long file name.txt'").size(), big.size());
    EXPECT_NE(Mtools("mlabel -s -i " + Image() + " ::").find("PEERDISK"), std::string::npos);
    out = Fsck(&status);
    EXPECT_EQ(status, 0) << out;
}

TEST_F(FloppyVolume, AFloppyTheHostMountedIsReleasedFirstWhenItHoldsFiles)
{
    struct Case {
        bool withFile;
        int result;
        const char *released;
    } cases[] = {
        // Found by its files: unmounted there, then mounted on our folder.
        {true, 0, "Unmounted: "},
        // An empty one is not found: our own mount finds the drive busy.
        {false, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.withFile);
        ASSERT_NO_FATAL_FAILURE(PeerFormat(""));
        if (c.withFile)
            Mtools("mcopy -i " + Image() + " " + platform::UnitConfigPath() + " ::UNIT.CNF");
        TestFloppy v;
        std::string hostPlace = home.Path() + "/media/floppy";
        fsys::create_directories(hostPlace);
        ASSERT_EQ(platform::MountService::Current().MountDevice("dos", FloppyDevice::kRawPath, hostPlace), B_OK);
        morva::test::LogCapture log;
        EXPECT_EQ(v.Mount(0), c.result);
        EXPECT_EQ(v.IsMounted(), c.result == 0);
        EXPECT_EQ(log.Count("Floppy was mounted by BeOS.  Trying to unmount..."), c.withFile ? 1 : 0);
        if (c.released) {
            EXPECT_EQ(log.Count(c.released + hostPlace), 1) << log.Text();
            EXPECT_TRUE(IsEmpty(hostPlace));
            EXPECT_EQ(Get(Host("/boot/floppy/UNIT.CNF")), Get(platform::UnitConfigPath()));
            EXPECT_EQ(v.Unmount(0), 0);
        } else {
            EXPECT_EQ(log.Count("mount floppy to"), 0);
            EXPECT_EQ(platform::MountService::Current().UnmountFolder(hostPlace), B_OK);
        }
    }
}

TEST_F(FloppyVolume, UnmountFloppyReleasesTheHostAndKeepsTheCount)
{
    ASSERT_NO_FATAL_FAILURE(PeerFormat(""));
    TestFloppy v;
    ASSERT_EQ(v.Initialize("BOOTDISK", 512), 0);
    EXPECT_EQ(v.MountCount(), 1);
    ASSERT_NE(v.TrackBuffer(), nullptr);
    EXPECT_EQ(v.TrackBuffer()->SectorsPerTrack(), 18);
    v.SetMountCount(2);
    ASSERT_EQ(v.Mount(0), 0);
    std::string folder = Host(v.FloppyMountPoint());

    // A busy folder cannot be released: nothing changes.
    platform::SetBusy(folder, true);
    morva::test::LogCapture log;
    v.UnmountFloppy();
    EXPECT_EQ(log.Count("unmount floppy /boot/floppy fails"), 1);
    EXPECT_TRUE(v.IsMounted());
    EXPECT_EQ(v.MountCount(), 2);

    platform::SetBusy(folder, false);
    v.UnmountFloppy();
    EXPECT_FALSE(v.IsMounted());
    EXPECT_EQ(v.MountCount(), 2);
    EXPECT_NE(v.TrackBuffer(), nullptr);
    EXPECT_NE(v.BootSector(), nullptr);

    // The last native unmount lets the track buffer go.
    EXPECT_EQ(v.Unmount(0), 0);
    EXPECT_EQ(v.MountCount(), 1);
    EXPECT_NE(v.TrackBuffer(), nullptr);
    EXPECT_EQ(v.Unmount(0), 0);
    EXPECT_EQ(v.MountCount(), 0);
    EXPECT_EQ(v.TrackBuffer(), nullptr);
}

TEST_F(FloppyVolume, TheBootLoaderGoesIntoTheReservedSectorsAndTheFilesStayListable)
{
    ASSERT_NO_FATAL_FAILURE(PeerFormat("-R 32 -n BOOTDISK"));
    TestFloppy v;
    ASSERT_EQ(v.Initialize("BOOTDISK", 512), 0);
    ASSERT_EQ(v.BootSector()->ReservedSectors(), 32);
    std::string parameters = nativetest::Run("dd if=" + Image() + " bs=1 skip=3 count=59 2>/dev/null | od -An -v -tx1");

    FileImage images[FileImage::kSystemFiles];
    MakeLoader(images, 20);
    ASSERT_EQ(v.TransferSystem(images), 0);
    EXPECT_EQ(nativetest::Run("dd if=" + Image() + " bs=1 skip=3 count=59 2>/dev/null | od -An -v -tx1"), parameters);
    EXPECT_EQ(nativetest::Run("dd if=" + Image() + " bs=512 skip=19 count=1 2>/dev/null | od -An -v -tx1 | sort -u"),
              " 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14 14\n");

    // 20 blocks into 12 reserved sectors, or a loader that is not one:
    // refused, the medium unchanged.
    std::string copy = Image() + ".before";
    nativetest::Run("cp " + Image() + " " + copy);
    v.BootSector()->ReservedSectors(12);
    EXPECT_EQ(v.TransferSystem(images), err::DiskFull);
    v.BootSector()->ReservedSectors(32);
    images[0].Block(0)[511] = 0;
    EXPECT_EQ(v.TransferSystem(images), err::FormatError);
    int status = 0;
    nativetest::Run("cmp " + Image() + " " + copy, &status);
    EXPECT_EQ(status, 0);
    ::unlink(copy.c_str());

    ASSERT_EQ(v.Mount(0), 0);
    std::string folder = Host(v.FloppyMountPoint());
    Put(folder + "/README.TXT", "boot floppy");
    fsys::create_directories(folder + "/SYSTEM");
    Put(folder + "/SYSTEM/CONFIG.SYS", "files=20");
    ASSERT_EQ(v.Unmount(0), 0);
    std::set<std::string> names = morva::test::MdirBareNames(Mtools("mdir -b -i " + Image() + " ::", &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(names, std::set<std::string>({"README.TXT", "SYSTEM"}));
    EXPECT_NE(Mtools("mlabel -s -i " + Image() + " ::").find("BOOTDISK"), std::string::npos);
    std::string out = Fsck(&status);
    EXPECT_EQ(status, 0) << out;

    // The native check reads what the host driver wrote back.
    Fault fault(0);
    EXPECT_EQ(v.CheckIntegrity(&fault), 0);
    EXPECT_EQ(fault.TotalCount(), 0);
    EXPECT_EQ(v.TrackBuffer(), nullptr);  // the check ends unmounted
}

TEST_F(FloppyVolume, ADamagedMediumIsRefusedAndLeavesTheFolderEmpty)
{
    // Patches of a peer-made medium holding DOCS/BACK and DATA.BIN.
    struct Case {
        const char *what;
        const char *patch;
    } cases[] = {
        {"a folder linked back to its parent",
         "i=d.find(b\"DOCS       \\x10\"); j=d.find(b\"BACK       \\x10\"); d[j+26:j+28]=d[i+26:i+28]"},
        {"a file larger than the medium", "i=d.find(b\"DATA    BIN\"); d[i+28:i+32]=b\"\\xf0\\xff\\xff\\x7f\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(PeerFormat(""));
        int status = 0;
        std::string out = Mtools("mmd -i " + Image() + " ::DOCS ::DOCS/BACK && mcopy -i " + Image() + " " +
                                     platform::UnitConfigPath() + " ::DATA.BIN",
                                 &status);
        ASSERT_EQ(status, 0) << out;
        out = nativetest::Run("/usr/bin/python3 -c 'd=bytearray(open(\"" + Image() + "\",\"rb\").read()); " + c.patch +
                                  "; open(\"" + Image() + "\",\"r+b\").write(d)'",
                              &status);
        ASSERT_EQ(status, 0) << out;
        TestFloppy v;
        EXPECT_EQ(v.Mount(0), -1);
        EXPECT_FALSE(v.IsMounted());
        EXPECT_TRUE(IsEmpty(Host(v.FloppyMountPoint())));
        platform::HostVolumeInfo info;
        EXPECT_FALSE(RosterVolume(Host(v.FloppyMountPoint()), &info));
    }
}

namespace {

// A file with the FAT system attribute comes out into the folder and goes
// back at unmount like any other; a write-back that fails part-way (the
// folder holds more than the medium takes) leaves the medium byte for
// byte as it was (cmp is the judge).
TEST_F(FloppyVolume, WriteBackKeepsSystemFilesAndLeavesTheMediumWholeOnFailure)
{
    ASSERT_NO_FATAL_FAILURE(PeerFormat("-n PEERDISK"));
    int status = 0;
    std::string out = Mtools("echo system file > " + home.Path() + "/sys.txt && mcopy -i " + Image() + " " +
                                 home.Path() + "/sys.txt ::IO.SYS && mattrib -i " + Image() + " +s +h ::IO.SYS",
                             &status);
    ASSERT_EQ(status, 0) << out;

    TestFloppy v;
    ASSERT_EQ(v.Mount(0), 0);
    std::string folder = Host(v.FloppyMountPoint());
    EXPECT_EQ(Get(folder + "/IO.SYS"), "system file\n");
    ASSERT_EQ(v.Unmount(0), 0);
    out = Mtools("mtype -i " + Image() + " ::IO.SYS", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "system file\n");

    // More than a floppy holds: refused, and the medium unchanged.
    ASSERT_EQ(v.Mount(0), 0);
    folder = Host(v.FloppyMountPoint());
    Put(folder + "/TOO BIG.BIN", std::string(2 << 20, 'x'));
    Put(folder + "/NOTE.TXT", "note");
    std::string before = home.Path() + "/before.img";
    nativetest::Run("cp " + Image() + " " + before);
    EXPECT_NE(v.Unmount(0), 0);
    out = nativetest::Run("cmp " + before + " " + Image(), &status);
    EXPECT_EQ(status, 0) << "the medium changed: " << out;
    out = Mtools("mtype -i " + Image() + " ::IO.SYS", &status);
    EXPECT_EQ(out, "system file\n");
}

// A medium whose writes fail from a chosen sector on (the first table,
// the root folder, the data area): the write-back is refused and every
// sector it wrote gets its old bytes back, so the medium is byte for byte
// as it was (cmp); the folder stays mounted, and once the medium takes
// writes again the change goes out whole (mtype, fsck.fat).
TEST_F(FloppyVolume, AWriteBackThatFailsPartWayLeavesTheMediumAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(PeerFormat("-n PEERDISK"));
    int status = 0;
    std::string out = Mtools("echo old text > " + home.Path() + "/old.txt && mcopy -i " + Image() + " " + home.Path() +
                                 "/old.txt ::OLD.TXT",
                             &status);
    ASSERT_EQ(status, 0) << out;
    const std::string before = home.Path() + "/before.img";
    nativetest::Run("cp " + Image() + " " + before);
    const std::string boot = Get(before).substr(0, 512);
    auto word = [&](size_t at) { return long((unsigned char)boot[at] | (unsigned char)boot[at + 1] << 8); };
    const long firstTable = word(14);
    const long root = firstTable + long((unsigned char)boot[16]) * word(22);
    const long data = root + word(17) * 32 / 512;

    TestFloppy v;
    ASSERT_EQ(v.Mount(0), 0);
    std::string folder = Host(v.FloppyMountPoint());
    Put(folder + "/NEW.TXT", std::string(3000, 'n'));
    Put(folder + "/OLD.TXT", "changed\n");
    for (long from : {firstTable, root, data + 2}) {
        SCOPED_TRACE("writes fail from sector " + std::to_string(from));
        FloppyDevice::FailWritesFrom(from);
        EXPECT_NE(v.Unmount(0), 0);
        FloppyDevice::FailWritesFrom(-1);
        out = nativetest::Run("cmp " + before + " " + Image(), &status);
        EXPECT_EQ(status, 0) << "the medium changed: " << out;
        EXPECT_TRUE(v.IsMounted());
        EXPECT_EQ(Get(folder + "/NEW.TXT"), std::string(3000, 'n'));
    }
    ASSERT_EQ(v.Unmount(0), 0);
    EXPECT_EQ(Mtools("mtype -i " + Image() + " ::OLD.TXT", &status), "changed\n");
    EXPECT_EQ(Mtools("mtype -i " + Image() + " ::NEW.TXT", &status), std::string(3000, 'n'));
    out = Fsck(&status);
    EXPECT_EQ(status, 0) << out;
}

}  // namespace
