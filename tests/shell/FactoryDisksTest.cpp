// The factory preparation of a new unit's disks: the builder's first start
// leaves two audio volumes that fsck.fat passes and mtools lists, at the
// partition's offset of 32 sectors; a second start leaves the images as
// they were; without an installed formatter the images stay blank.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "audio/CardCount.h"
#include "file/FileSystem.h"
#include "filelib/BootSector.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "scsi/SDevice.h"
#include "shell/FactoryDisks.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "support/FsckTails.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "volume/FileVolume.h"

namespace {

std::string Image(const char *name) { return platform::FolderPath(platform::Folder::Devices) + "/" + name; }

// Runs a shell command line; its exit status, *output what it printed.
int Shell(const std::string &command, std::string *output = nullptr)
{
    morva::test::ChildProcess child({"/bin/sh", "-c", command + " 2>&1"});
    int status = child.Wait(60000);
    if (output)
        *output = child.Output();
    return status;
}

// The first bytes of a file (at most `size`).
std::string Head(const std::string &path, size_t size)
{
    std::string data(size, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(data.data(), std::streamsize(size));
    data.resize(size_t(in.gcount()));
    return data;
}

// The factory's volume on a disk image as the peers see it: fsck.fat finds
// nothing but the whole-metacluster files a new disk carries (the overview
// files, the backup folder's placeholder), and no FAT32 with too few
// clusters; mtools lists the label at the partition's offset.
void ExpectAudioVolumeThePeersTake(const std::string &image)
{
    std::string part = image + ".part", out;
    ASSERT_EQ(Shell("/usr/bin/python3 " MORVA_SOURCE_DIR "/tests/filelib/scripts/partition_image.py " + image + " " +
                        part + " 32",
                    &out),
              0)
        << out;
    (void)Shell("fsck.fat -n " + part, &out);
    EXPECT_EQ(out.find("less than the required minimum"), std::string::npos) << out;
    EXPECT_EQ(morva::test::FsckBeyondMetaTails(out), "") << out;
    ::unlink(part.c_str());
    EXPECT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mdir -i " + image + "@@16384 ::", &out), 0) << out;
    EXPECT_NE(out.find("MORVA_BWAV"), std::string::npos) << out;
}

class FactoryDisks : public ::testing::Test {
protected:
    void TearDown() override
    {
        sim::Unit::Remove();
        sim::Unit::InstallDiskFormatter(nullptr);
    }
    int Build()
    {
        log.clear();
        return sim::Unit::Build([this](const std::string &line) { log.push_back(line); });
    }
    bool Logged(const std::string &text) const
    {
        for (const std::string &line : log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    morva::test::ScopedUnitHome home;
    std::vector<std::string> log;
};

}  // namespace

TEST_F(FactoryDisks, FirstStartLeavesTwoAudioVolumesThatASecondStartKeeps)
{
    factory::InstallDiskFormatter();
    Build();
    EXPECT_TRUE(Logged("new disk disk0.img prepared as an audio volume"));
    EXPECT_TRUE(Logged("new disk disk1.img prepared as an audio volume"));
    ASSERT_EQ(theFileSystem, nullptr);  // the formatter's manager is gone again
    for (const char *name : {"disk0.img", "disk1.img"}) {
        SCOPED_TRACE(name);
        std::string image = Image(name), out;
        ASSERT_NO_FATAL_FAILURE(ExpectAudioVolumeThePeersTake(image));
        // The folders the engine's mount looks for (hidden ones too).
        EXPECT_EQ(Shell("MTOOLS_SKIP_CHECK=1 mdir -a -i " + image + "@@16384 ::", &out), 0) << out;
        for (const char *folder : {"AUDIO", "PROJECTS", "USER"})
            EXPECT_NE(out.find(folder), std::string::npos) << folder << "\n" << out;
    }

    // A second start: the images are used as they are (not written: same
    // change time, same boot area and tables).
    struct Seen {
        struct stat st {};
        std::string head;
    } before[2], after[2];
    const char *names[] = {"disk0.img", "disk1.img"};
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(::stat(Image(names[i]).c_str(), &before[i].st), 0);
        before[i].head = Head(Image(names[i]), 8 << 20);
    }
    sim::Unit::Remove();
    Build();
    EXPECT_FALSE(Logged("new disk"));
    sim::Unit::Remove();
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(names[i]);
        ASSERT_EQ(::stat(Image(names[i]).c_str(), &after[i].st), 0);
        after[i].head = Head(Image(names[i]), 8 << 20);
        EXPECT_EQ(after[i].st.st_mtim.tv_sec, before[i].st.st_mtim.tv_sec);
        EXPECT_EQ(after[i].st.st_mtim.tv_nsec, before[i].st.st_mtim.tv_nsec);
        EXPECT_EQ(after[i].st.st_size, before[i].st.st_size);
        EXPECT_TRUE(after[i].head == before[i].head);
    }
}

// The prepared disks mount as the recorder's audio volumes: the file
// system's own mount (kind detection, alignment, the AUDIO folder) takes
// them, empty but for the folders.
TEST_F(FactoryDisks, PreparedDisksMountAsAudioVolumes)
{
    factory::InstallDiskFormatter();
    Build();
    sim::Unit::Remove();
    // The same two disks on a unit without cards, so the streaming engine
    // comes up without the card's firmware.
    std::ofstream(platform::UnitConfigPath())
        << "card_count = 0\nsync_card = 0\nhost_bus = 1\ndisk_count = 2\n"
           "disk0_image = disk0.img\ndisk0_size_mb = 4096\ndisk0_bus = 0\ndisk0_target = 0\n"
           "disk1_image = disk1.img\ndisk1_size_mb = 4096\ndisk1_bus = 0\ndisk1_target = 1\n";
    ASSERT_EQ(Build(), 2);
    EXPECT_FALSE(Logged("new disk"));
    int savedCards = cardCount;
    cardCount = 1;
    {
        Storage storage(Storage::HostDrivesDisks);
        ASSERT_EQ(FileSystem::Init(), 0);
        FileSystem::HostWaits([](int) {}, [] {});
        FileSystem *fs = theFileSystem;
        ASSERT_EQ(fs->Initialize(0), 0);
        // Each disk in a drive bay, its kind left to the mount's detection,
        // as the recorder puts a chosen disk there.
        int mounted = 0;
        for (int device = 0; device < fs->NumDevices(); device++) {
            SDevice *d = fs->Device(unsigned(device));
            if (!d || !d->IsDisk())
                continue;
            SCOPED_TRACE(d->DriverString());
            int bay = mounted;
            ASSERT_NE(fs->ResetVolume(bay, device, -1, -1), nullptr);
            FileVolume *m = fs->MountVolume(bay, 0, 0);
            ASSERT_NE(m, nullptr);
            EXPECT_TRUE(m->IsAudioVolume());
            ASSERT_NE(m->BootSector(), nullptr);
            EXPECT_NE(m->BootSector()->VolumeLabel().find("MORVA_BWAV"), std::string::npos);
            EXPECT_GT(m->FreeKBytes(0), 4000000ul);
            (void)m->Unmount(1);
            mounted++;
        }
        EXPECT_EQ(mounted, 2);
        FileSystem::Quit();
        FileSystem::HostWaits(nullptr, nullptr);
    }
    cardCount = savedCards;
}

TEST_F(FactoryDisks, AnImageThatExistedOrNoFormatterStaysAsItWas)
{
    // A unit whose first image is already there (kept by the user): only
    // the image the builder makes is prepared.
    std::string devices = platform::FolderPath(platform::Folder::Devices);
    platform::MakeFolders(devices);
    std::ofstream(Image("disk0.img")) << "user data";
    factory::InstallDiskFormatter();
    Build();
    EXPECT_FALSE(Logged("new disk disk0.img"));
    EXPECT_TRUE(Logged("new disk disk1.img prepared as an audio volume"));
    EXPECT_EQ(Head(Image("disk0.img"), 9), "user data");

    // Without a formatter a fresh home's images stay blank.
    sim::Unit::Remove();
    sim::Unit::InstallDiskFormatter(nullptr);
    morva::test::ScopedUnitHome other;
    Build();
    EXPECT_FALSE(Logged("new disk"));
    std::string head = Head(Image("disk0.img"), 4096);
    EXPECT_EQ(head, std::string(4096, '\0'));
}

// A unit.conf size below the smallest disk that holds the factory's audio
// volume as FAT32 is refused at the first start with a line that names the
// smallest size, and the image is not made (the unit starts without the
// disk); the smallest size itself gives a volume fsck.fat takes without a
// warning and mtools lists.
TEST_F(FactoryDisks, ASizeTooSmallForFAT32IsRefusedWithTheSmallestSize)
{
    const unsigned long smallest = factory::SmallestAudioDiskMB();
    ASSERT_GT(smallest, 2047ul);
    ASSERT_LT(smallest, 2060ul);
    const std::string said = "disk0_size_mb = " + std::to_string(smallest);
    struct Case {
        unsigned long mb;
        bool made;
    } cases[] = {{128, false}, {300, false}, {1024, false}, {smallest - 1, false}, {smallest, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mb);
        sim::Unit::Remove();
        morva::test::ScopedUnitHome fresh;
        std::ofstream(platform::UnitConfigPath()) << "disk0_size_mb = " << c.mb << "\ndisk1_size_mb = " << c.mb << "\n";
        factory::InstallDiskFormatter();
        Build();
        const std::string image = Image("disk0.img");
        struct stat st {};
        if (!c.made) {
            EXPECT_TRUE(Logged("disk0_size_mb = " + std::to_string(c.mb) + " refused: the smallest audio disk is " +
                               std::to_string(smallest) + " MB (" + said + ")"));
            EXPECT_TRUE(Logged("disk 0 left out"));
            EXPECT_NE(::stat(image.c_str(), &st), 0);
            continue;
        }
        EXPECT_TRUE(Logged("new disk disk0.img prepared as an audio volume"));
        EXPECT_FALSE(Logged("refused"));
        ASSERT_NO_FATAL_FAILURE(ExpectAudioVolumeThePeersTake(image));
    }
}
