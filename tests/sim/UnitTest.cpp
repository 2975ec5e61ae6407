// The unit builder and the simulated device namespace: cards, disks and the
// host bus come from unit.conf; a first start writes the default unit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/RawScsi.h"
#include "platform/Status.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDriver.h"
#include "sim/CardDevice.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/OpticalDiscState.h"
#include "sim/SimTapeDrive.h"
#include "sim/Unit.h"
#include "support/TempHome.h"

namespace {

// A fresh unit home, and the unit built from it, for one test.
class UnitTest : public ::testing::Test {
protected:
    void TearDown() override { sim::Unit::Remove(); }

    void WriteConfig(const std::string &text)
    {
        platform::MakeFolders(platform::UnitRoot());
        std::ofstream(platform::UnitConfigPath()) << text;
    }
    // Makes an empty image file in the devices folder.
    void MakeImage(const std::string &name)
    {
        std::string dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        std::ofstream(dir + "/" + name).put('\0');
    }
    int Build()
    {
        log.clear();
        return sim::Unit::Build([this](const std::string &line) { log.push_back(line); });
    }
    bool Logged(const std::string &part) const
    {
        return std::any_of(log.begin(), log.end(), [&](auto &l) { return l.find(part) != std::string::npos; });
    }

    morva::test::ScopedUnitHome home;
    std::vector<std::string> log;
};

// The raw disk paths under a folder, as the disk scan finds them: folders
// are searched in turn except "floppy", entries named "raw" are taken.
void FindRaw(const std::string &folder, std::vector<std::string> *paths)
{
    std::vector<RTXFolderEntry> entries;
    if (RTXDriver::ReadFolder(folder.c_str(), &entries) <= 0)
        return;
    for (auto &e : entries) {
        if (e.isFolder && e.name != "floppy")
            FindRaw(folder + "/" + e.name, paths);
        else if (!e.isFolder && e.name == "raw")
            paths->push_back(folder + "/" + e.name);
    }
}

}  // namespace

TEST_F(UnitTest, FirstStartWritesDefaultUnitWithSparseImages)
{
    EXPECT_EQ(Build(), 6);  // the card, the sync card, two disks, the optical drive and the tape drive
    EXPECT_EQ(RTXDriver::PathExists("/dev/bus/scsi/0"), 1);
    std::string conf = platform::UnitConfigPath();
    for (const char *key : {"card_kind", "card_count", "sync_card", "host_bus", "disk0_image", "disk1_size_mb"})
        EXPECT_FALSE(platform::UnitConfigValue(key).empty()) << key;
    EXPECT_EQ(platform::UnitConfigValue("card_kind"), "ao");
    EXPECT_EQ(platform::UnitConfigValue("disk_count"), "3");
    EXPECT_EQ(platform::UnitConfigValue("disk2_type"), "5");

    const std::string devices = platform::FolderPath(platform::Folder::Devices);
    for (auto [image, mb] : {std::pair{"disk0.img", 4096ull}, {"disk1.img", 4096ull}, {"dvd.img", 4489ull}}) {
        struct stat st {};
        std::string path = devices + "/" + image;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(uint64_t(st.st_size), mb << 20) << image;
        EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(1) << 20) << "image is not sparse";
    }
    // The drive holds a blank DVD-R, named in the disc-state file beside its image.
    std::ifstream disc(devices + "/dvd.img.disc");
    std::string word;
    disc >> word;
    EXPECT_EQ(word, "dvd-r");
    auto drive =
        std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find("/dev/disk/scsi/0/2/0/raw"));
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->Disc().dvdBookType, 2);
    EXPECT_TRUE(drive->Disc().blank);
    EXPECT_GE(RTXDriver::Open("/dev/misc/morva/spc/1", 2, 0, 0), 0);
}

TEST_F(UnitTest, SecondStartKeepsTheConfigurationAsWritten)
{
    Build();
    std::ifstream in(platform::UnitConfigPath());
    std::string first((std::istreambuf_iterator<char>(in)), {});
    sim::Unit::Remove();
    Build();
    std::ifstream again(platform::UnitConfigPath());
    std::string second((std::istreambuf_iterator<char>(again)), {});
    EXPECT_EQ(first, second);
}

// What a first start makes of the file it finds: the user's keys win over
// the defaults (which go in front of them, only those absent), a FIFO or a
// folder gives the default unit unwritten, and what the log quotes of a
// binary or huge file is printable and a few lines long.
TEST_F(UnitTest, FirstStartKeepsTheUsersKeysAndLogsSafely)
{
    std::string binary;
    for (int i = 0; i < 78; ++i)
        binary += "\x1b[2J\x07\xff junk\n";
    std::string huge;
    for (int i = 0; i < 50000; ++i)
        huge += "no equals sign here\n";
    enum Kind { Text, Fifo, Folder };
    struct Case {
        const char *what;
        Kind kind;
        std::string text;
        int devices;           // what the unit is built with
        const char *cardKind;  // the card kind the configuration ends with
        const char *logged;    // a line the log must hold
        size_t maxLogLines;
    } cases[] = {
        {"one user key", Text, "card_kind = pro\n", 6, "pro", "wrote the default configuration", 3},
        {"user keys without a last newline", Text, "card_kind = classic\nsync_card = 0", 5, "classic",
         "wrote the default configuration", 3},
        {"fifo", Fifo, "", 6, "ao", "not a regular file", 4},
        {"folder", Folder, "", 6, "ao", "not a regular file", 4},
        {"binary", Text, binary + "card_count = 0\ndisk_count = 0\ncard_kind = \x1b]0;x\x07\n", 0, nullptr,
         "more malformed lines ignored", 8},
        {"huge", Text, huge + "card_count = 0\ndisk_count = 0\n", 0, nullptr, "49995 more malformed lines ignored", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        morva::test::ScopedUnitHome fresh;
        platform::MakeFolders(platform::UnitRoot());
        std::string path = platform::UnitConfigPath();
        if (c.kind == Fifo)
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        else if (c.kind == Folder)
            std::filesystem::create_directory(path);
        else
            WriteConfig(c.text);
        EXPECT_EQ(Build(), c.devices);
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_LE(log.size(), c.maxLogLines);
        for (const std::string &line : log)
            for (unsigned char byte : line)
                EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << line;
        if (c.kind == Text && c.cardKind) {
            // The user's lines follow the added keys, unchanged, and no key
            // of theirs is given twice.
            std::ifstream in(path);
            std::string now((std::istreambuf_iterator<char>(in)), {});
            size_t kept = now.find(c.text);
            ASSERT_NE(kept, std::string::npos) << now;
            EXPECT_NE(now.rfind("#", kept), std::string::npos) << now;
            EXPECT_EQ(now.find("card_kind"), now.rfind("card_kind")) << now;
            EXPECT_EQ(platform::UnitConfigValue("card_kind"), c.cardKind);
            EXPECT_EQ(platform::UnitConfigValue("disk_count"), "3");
        }
        if (c.kind != Text) {
            std::vector<std::string> devices = sim::Unit::Devices();
            for (const char *disk :
                 {"/dev/disk/scsi/0/0/0/raw", "/dev/disk/scsi/0/1/0/raw", "/dev/disk/scsi/0/2/0/raw"})
                EXPECT_NE(std::find(devices.begin(), devices.end(), disk), devices.end()) << disk;
        }
        sim::Unit::Remove();
    }
}

// A first start makes each default disk's image at the size the user set
// for it (a size the reader refuses gives the default), so the disk the
// unit opens holds the whole image.
TEST_F(UnitTest, FirstStartMakesImagesAtTheUsersSize)
{
    WriteConfig("disk0_size_mb = 256\ndisk1_size_mb = lots\n");
    EXPECT_EQ(Build(), 5);  // disk 1's size is refused: it is left out
    EXPECT_TRUE(Logged("disk 1 left out: size_mb 'lots'"));
    const std::string devices = platform::FolderPath(platform::Folder::Devices);
    struct stat st {};
    ASSERT_EQ(stat((devices + "/disk0.img").c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), uint64_t(256) << 20);
    ASSERT_EQ(stat((devices + "/disk1.img").c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), uint64_t(sim::Unit::kDefaultDiskMB) << 20);
    EXPECT_EQ(platform::UnitConfigValue("disk0_size_mb"), "256");
}

// An image that ends before the volume it holds has lost the volume's end:
// it is grown back, and the log says the volume is damaged. An image grown
// past an intact volume is only grown.
TEST_F(UnitTest, AShortImageIsGrownAndItsVolumeCalledDamaged)
{
    std::string devices = platform::FolderPath(platform::Folder::Devices);
    platform::MakeFolders(devices);
    // A boot sector that says the volume has 4096 sectors of 512 bytes
    // (2 MiB), on an image cut to 1 MiB and on an intact 2 MiB image.
    std::string boot(512, '\0');
    boot[0] = char(0xEB);
    boot[11] = 0x00;
    boot[12] = 0x02;
    boot[19] = 0x00;
    boot[20] = 0x10;
    boot[510] = 0x55;
    boot[511] = char(0xAA);
    for (const auto &[name, size] : {std::pair{"cut.img", 1 << 20}, std::pair{"whole.img", 2 << 20}}) {
        std::ofstream(devices + "/" + name) << boot;
        std::filesystem::resize_file(devices + "/" + name, size);
    }
    WriteConfig("card_count = 0\ndisk_count = 2\n"
                "disk0_image = cut.img\ndisk0_size_mb = 2\ndisk0_target = 0\n"
                "disk1_image = whole.img\ndisk1_size_mb = 4\ndisk1_target = 1\n");
    EXPECT_EQ(Build(), 2);
    EXPECT_TRUE(Logged("disk 0: image " + devices + "/cut.img is short: its volume needs 2097152 bytes"));
    EXPECT_TRUE(Logged("the volume on it is damaged"));
    EXPECT_TRUE(Logged("disk 1: image " + devices + "/whole.img grown from 2097152 to 4194304 bytes"));
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &l) { return l.find("damaged") != std::string::npos; }),
              1);
}

TEST_F(UnitTest, CardOpensByUnitNumberAndLogsItsRequests)
{
    WriteConfig("card_kind = classic\ncard_count = 1\ndisk_count = 0\n");
    ASSERT_EQ(Build(), 1);
    int fd = RTXDriver::Open("/dev/misc/morva/tovel/#", 2, 1, 0);
    ASSERT_GE(fd, 0);
    uint32_t block[5] = {5, 45u << 16 | 1, 19, 1, 0};
    EXPECT_EQ(RTXDriver::Control(fd, 110, block, 5), 0);

    auto card =
        std::dynamic_pointer_cast<sim::CardDevice>(sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/1"));
    ASSERT_TRUE(card);
    auto requests = card->Log().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, sim::DeviceRequest::Control);
    EXPECT_EQ(requests[0].command, 110u);
    EXPECT_EQ(requests[0].block, block);
    EXPECT_EQ(requests[0].length, 5u);
    EXPECT_EQ(RTXDriver::Close(fd), 0);

    // Unit 2 is not fitted.
    EXPECT_EQ(RTXDriver::Open("/dev/misc/morva/tovel/#", 2, 2, 0), B_ENTRY_NOT_FOUND);
}

TEST_F(UnitTest, AbsentCardFailsToOpen)
{
    WriteConfig("card_count = 0\ndisk_count = 0\n");
    Build();
    EXPECT_EQ(RTXDriver::Open("/dev/misc/morva/tovel/#", 2, 1, 0), B_ENTRY_NOT_FOUND);
    sim::Unit::Remove();
    WriteConfig("card_kind = pro\ncard_count = 2\ndisk_count = 0\n");
    Build();
    EXPECT_EQ(RTXDriver::Open("/dev/misc/morva/tovel/#", 2, 1, 0), B_ENTRY_NOT_FOUND);
    int fd = RTXDriver::Open("/dev/misc/morva/pellucorpro/#", 2, 2, 0);
    EXPECT_GE(fd, 0);
    RTXDriver::Close(fd);
}

TEST_F(UnitTest, HostBusFolderFollowsItsKey)
{
    WriteConfig("host_bus = 1\ndisk_count = 0\ncard_count = 0\n");
    Build();
    EXPECT_EQ(RTXDriver::PathExists("/dev/bus/scsi/0"), 1);
    EXPECT_EQ(RTXDriver::PathExists("/dev/bus/scsi/0/"), 1);
    EXPECT_EQ(RTXDriver::PathExists("/dev/bus/scsi"), 1);
    EXPECT_EQ(RTXDriver::PathExists("/dev/bus/scsi/1"), 0);
    sim::Unit::Remove();
    WriteConfig("host_bus = 0\ndisk_count = 0\ncard_count = 0\n");
    Build();
    EXPECT_EQ(RTXDriver::PathExists("/dev/bus/scsi/0"), 0);
}

TEST_F(UnitTest, DiskListingFindsExactlyTheConfiguredRawPaths)
{
    MakeImage("a.img");
    MakeImage("b.img");
    MakeImage("c.img");
    WriteConfig("card_count = 0\nfloppy = 1\ndisk_count = 3\n"
                "disk0_image = a.img\ndisk0_size_mb = 8\ndisk0_bus = 0\ndisk0_target = 0\n"
                "disk1_image = b.img\ndisk1_size_mb = 8\ndisk1_bus = 0\ndisk1_target = 3\n"
                "disk2_image = c.img\ndisk2_size_mb = 8\ndisk2_bus = 6\ndisk2_target = 1\ndisk2_removable = 1\n");
    ASSERT_EQ(Build(), 4);
    std::vector<std::string> raw;
    FindRaw("/dev/disk", &raw);
    std::sort(raw.begin(), raw.end());
    EXPECT_EQ(raw, (std::vector<std::string>{"/dev/disk/scsi/0/0/0/raw", "/dev/disk/scsi/0/3/0/raw",
                                             "/dev/disk/scsi/6/1/0/raw"}));
    // The floppy is there, in the folder the scan skips.
    std::vector<RTXFolderEntry> top;
    ASSERT_EQ(RTXDriver::ReadFolder("/dev/disk", &top), 2);
    EXPECT_EQ(top[0].name, "floppy");
    EXPECT_TRUE(top[0].isFolder);
    EXPECT_EQ(RTXDriver::PathExists("/dev/disk/scsi/6/1/0/"), 1);
    EXPECT_EQ(RTXDriver::PathExists("/dev/disk/scsi/0/0/0/raw"), 0);  // a device, not a folder
    EXPECT_LT(RTXDriver::ReadFolder("/dev/disk/scsi/5", &top), 0);
}

TEST_F(UnitTest, DiskTransfersStayOnTheImage)
{
    MakeImage("a.img");
    WriteConfig("card_count = 0\ndisk_count = 1\ndisk0_image = a.img\ndisk0_size_mb = 1\n");
    ASSERT_EQ(Build(), 1);
    int fd = RTXDriver::Open("/dev/disk/scsi/0/0/0/raw", 2, 0, 0);
    ASSERT_GE(fd, 0);
    char out[512], in[512] = {};
    std::fill(std::begin(out), std::end(out), 'M');
    EXPECT_EQ(RTXDriver::WritePos(fd, 4096, out, sizeof out), 512);
    EXPECT_EQ(RTXDriver::ReadPos(fd, 4096, in, sizeof in), 512);
    EXPECT_EQ(std::string(in, 512), std::string(out, 512));
    // A transfer is cut at the end of the medium, and refused past it.
    EXPECT_EQ(RTXDriver::ReadPos(fd, (1 << 20) - 100, in, sizeof in), 100);
    EXPECT_LT(RTXDriver::WritePos(fd, (1 << 20) + 512, out, sizeof out), 0);
    EXPECT_LT(RTXDriver::ReadPos(fd, -512, in, sizeof in), 0);
    RTXDriver::Close(fd);
}

TEST_F(UnitTest, BadLinesAndMissingImagesLeaveThoseDevicesOut)
{
    MakeImage("good.img");
    WriteConfig("this line has no equals sign\n"
                "card_kind = banjo\ncard_count = 1\n"
                "sync_card = 9\n"
                "disk_count = 5\n"
                "disk0_image = good.img\ndisk0_size_mb = 2\ndisk0_target = 2\n"
                "disk1_image = gone.img\ndisk1_size_mb = 2\ndisk1_target = 3\n"
                "disk2_image = good.img\ndisk2_size_mb = lots\ndisk2_target = 4\n"
                "disk3_image = ../../etc/passwd\ndisk3_size_mb = 2\ndisk3_target = 5\n"
                "disk4_image = good.img\ndisk4_size_mb = 2\ndisk4_target = 2\n");
    EXPECT_EQ(Build(), 1);
    EXPECT_EQ(sim::Unit::Devices(), std::vector<std::string>{"/dev/disk/scsi/0/2/0/raw"});
    EXPECT_TRUE(Logged("line 1 malformed"));
    EXPECT_TRUE(Logged("card_kind 'banjo'"));
    EXPECT_TRUE(Logged("sync_card '9'"));
    EXPECT_TRUE(Logged("disk 1 left out: image"));
    EXPECT_TRUE(Logged("missing"));
    EXPECT_TRUE(Logged("disk 2 left out: size_mb 'lots'"));
    EXPECT_TRUE(Logged("disk 3 left out"));
    EXPECT_TRUE(Logged("disk 4 left out: /dev/disk/scsi/0/2/0/raw is taken"));
    // A short image grows sparsely to its configured size.
    struct stat st {};
    std::string path = platform::FolderPath(platform::Folder::Devices) + "/good.img";
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2 << 20);
}

// Images in unit.conf: a read-only image is a write-protected disk as large
// as the file; a grown image says so; an image that is a link to a file
// outside the devices folder is refused and the file left as it was.
TEST_F(UnitTest, DiskImagesThatAreReadOnlyShortOrLinkedOut)
{
    std::string devices = platform::FolderPath(platform::Folder::Devices);
    morva::test::TempDir elsewhere("outside");
    MakeImage("empty.img");
    std::filesystem::resize_file(devices + "/empty.img", 0);
    {
        std::ofstream ro(devices + "/ro.img");
        ro << std::string(4096, 'R');
    }
    ::chmod((devices + "/ro.img").c_str(), 0444);
    {
        std::ofstream victim(elsewhere / "victim");
        victim << std::string(1000, 'V');
    }
    std::filesystem::create_symlink(elsewhere / "victim", devices + "/link.img");
    MakeImage("inner.img");
    std::filesystem::create_symlink(devices + "/inner.img", devices + "/innerlink.img");
    WriteConfig("card_count = 0\ndisk_count = 4\n"
                "disk0_image = ro.img\ndisk0_size_mb = 1\ndisk0_target = 0\n"
                "disk1_image = empty.img\ndisk1_size_mb = 1\ndisk1_target = 1\n"
                "disk2_image = link.img\ndisk2_size_mb = 4096\ndisk2_target = 2\n"
                "disk3_image = innerlink.img\ndisk3_size_mb = 1\ndisk3_target = 3\n");
    EXPECT_EQ(Build(), 3);
    struct Row {
        const char *what, *line;
    } rows[] = {
        {"read-only", "disk 0: image "},          {"read-only", "is read-only: write-protected"},
        {"0-byte image grown", "disk 1: image "}, {"0-byte image grown", "grown from 0 to 1048576 bytes"},
        {"link out", "disk 2 left out: image "},  {"link out", "lies outside the devices folder"},
    };
    for (const Row &r : rows)
        EXPECT_TRUE(Logged(r.line)) << r.what;
    EXPECT_EQ(std::filesystem::file_size(elsewhere / "victim"), 1000u);
    EXPECT_EQ(std::filesystem::file_size(devices + "/ro.img"), 4096u);
    EXPECT_EQ(std::filesystem::file_size(devices + "/inner.img"), 1u << 20);

    // The read-only disk is there, write-protected, as large as its file.
    int fd = RTXDriver::Open("/dev/disk/scsi/0/0/0/raw", 2, 0, 0);
    ASSERT_GE(fd, 0);
    char buffer[512] = {};
    EXPECT_EQ(RTXDriver::ReadPos(fd, 0, buffer, sizeof buffer), 512);
    EXPECT_EQ(buffer[0], 'R');
    EXPECT_LT(RTXDriver::WritePos(fd, 0, buffer, sizeof buffer), 0);
    EXPECT_EQ(RTXDriver::ReadPos(fd, 4096, buffer, sizeof buffer), 0);
    RTXDriver::Close(fd);
}

TEST_F(UnitTest, NetworkCardIsListedUnderDevNet)
{
    WriteConfig("card_count = 0\ndisk_count = 0\nnet_card = fastnic\n");
    Build();
    std::vector<RTXFolderEntry> entries;
    ASSERT_EQ(RTXDriver::ReadFolder("/dev/net", &entries), 2);
    EXPECT_EQ(entries[0].name, "api");
    EXPECT_EQ(entries[1].name, "fastnic");
    sim::Unit::Remove();
    EXPECT_LT(RTXDriver::ReadFolder("/dev/net", &entries), 0);

    WriteConfig("card_count = 0\ndisk_count = 0\nnet_card = ../x\n");
    Build();
    EXPECT_TRUE(Logged("net_card left out"));
    EXPECT_LT(RTXDriver::ReadFolder("/dev/net", &entries), 0);
}

TEST_F(UnitTest, NetworkCardBringsTheHostsNetworkFilesOnce)
{
    WriteConfig("card_count = 0\ndisk_count = 0\nnet_card = fastnic\n");
    Build();
    std::string conf = platform::MapPath("/boot/beos/etc/network.conf");
    std::ifstream in(conf);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("IF_interface0_DEV=\"/dev/net/fastnic/0\""), std::string::npos) << text;
    std::ofstream(conf) << "edited\n";
    sim::Unit::Remove();
    Build();
    std::ifstream again(conf);
    std::string kept((std::istreambuf_iterator<char>(again)), {});
    EXPECT_EQ(kept, "edited\n");
}

namespace {

TEST_F(UnitTest, TapeEntriesMakeDrivesWithTheirCartridgeFolders)
{
    WriteConfig("card_count = 0\ndisk_count = 0\ntape_count = 3\n"
                "tape0_folder = tape0\ntape0_size_mb = 1\ntape0_partitions = 2\ntape0_product = SIMTAPE\n"
                "tape1_folder = tape1\ntape1_target = 1\ntape1_partitions = 3\n"
                "tape2_folder = ../up\ntape2_target = 2\n");
    ASSERT_EQ(Build(), 1);
    EXPECT_TRUE(Logged("tape 1 left out"));
    EXPECT_TRUE(Logged("tape 2 left out"));
    auto tape =
        std::dynamic_pointer_cast<sim::SimTapeDrive>(sim::DeviceTable::Instance().Find("/dev/disk/scsi/2/0/0/raw"));
    ASSERT_TRUE(tape);
    std::string folder = platform::FolderPath(platform::Folder::Devices) + "/tape0";
    EXPECT_EQ(tape->PartitionPath(1), folder + "/part1.raw");
    struct stat st {};
    EXPECT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The drive answers as a sequential-access device.
    int fd = RTXDriver::Open("/dev/disk/scsi/2/0/0/raw", 2, 0, 0);
    ASSERT_GE(fd, 0);
    platform::RawGeometry g;
    ASSERT_EQ(RTXDriver::Control(fd, platform::kGetGeometry, &g, sizeof g), 0);
    EXPECT_EQ(g.deviceType, 1);
    RTXDriver::Close(fd);
}

}  // namespace

namespace {

// Sends one command to a raw tape device; the data bytes it answers.
std::vector<uint8_t> AskTape(const char *path, std::vector<uint8_t> cdb)
{
    int fd = RTXDriver::Open(path, 2, 0, 0);
    EXPECT_GE(fd, 0);
    std::vector<uint8_t> data(64, 0xFF);
    uint8_t sense[32] = {};
    platform::RawScsiRequest r;
    std::copy(cdb.begin(), cdb.end(), r.command);
    r.length = uint8_t(cdb.size());
    r.data = data.data();
    r.dataLength = data.size();
    r.sense = sense;
    r.senseLength = sizeof sense;
    EXPECT_EQ(RTXDriver::Control(fd, platform::kRawScsiCommand, &r, sizeof r), 0);
    EXPECT_EQ(r.scsiStatus, 0);
    RTXDriver::Close(fd);
    return data;
}

TEST_F(UnitTest, TapeEntriesSayWhetherTheDriveOffersPartitionsAndItsCapacityPage)
{
    WriteConfig("card_count = 0\ndisk_count = 0\ntape_count = 2\n"
                "tape0_folder = tape0\ntape0_partitionable = 0\ntape0_capacity_log = 0\n"
                "tape1_folder = tape1\ntape1_target = 1\ntape1_capacity_log = 2\n");
    ASSERT_EQ(Build(), 1);
    EXPECT_TRUE(Logged("tape 1 left out"));
    const char *path = "/dev/disk/scsi/2/0/0/raw";
    auto page = AskTape(path, {0x1A, 0x00, 0x11, 0x00, 64, 0x00});
    EXPECT_EQ(page[12], 0x11);
    EXPECT_EQ(page[12 + 2], 0) << "no additional partition offered";
    auto logs = AskTape(path, {0x4D, 0x00, 0x00, 0, 0, 0, 0, 0, 64, 0});
    EXPECT_EQ(logs[3], 1) << "only the supported-pages page itself";
}

}  // namespace

namespace {

// The optical drive's disc key: it starts the disc-state file when there is
// none, the file wins once it exists, and a word the drive does not know
// (or a disc on a drive that is not optical) leaves the drive out.
TEST_F(UnitTest, TheDiscKeyStartsTheDiscStateFile)
{
    const std::string devices = platform::FolderPath(platform::Folder::Devices);
    const std::string drive = "card_count = 0\ndisk_count = 1\ndisk0_image = dvd.img\ndisk0_size_mb = 8\n"
                              "disk0_removable = 1\ndisk0_sector_size = 2048\n";
    auto disc = [] {
        auto d = std::dynamic_pointer_cast<sim::DiskImageDevice>(
            sim::DeviceTable::Instance().Find("/dev/disk/scsi/0/0/0/raw"));
        return d ? d->Disc() : sim::OpticalDisc{};
    };
    MakeImage("dvd.img");
    WriteConfig(drive + "disk0_type = 5\ndisk0_disc = cd-da-open\n");
    ASSERT_EQ(Build(), 1);
    EXPECT_EQ(disc().mediumType, 18);
    std::ifstream written(devices + "/dvd.img.disc");
    std::string word;
    written >> word;
    EXPECT_EQ(word, "cd-da-open");

    // Next start: the file holds what the disc became, whatever the key says.
    ASSERT_TRUE(sim::WriteDiscStateFile(devices + "/dvd.img.disc", "cd-da-closed"));
    sim::Unit::Remove();
    ASSERT_EQ(Build(), 1);
    EXPECT_EQ(disc().mediumType, 2);

    const struct {
        const char *lines;
        const char *logged;
    } refused[] = {
        {"disk0_type = 5\ndisk0_disc = bluray\n", "disc 'bluray' unknown (none, open, cd-r"},
        {"disk0_type = 0\ndisk0_disc = dvd-r\n", "not optical"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.lines);
        sim::Unit::Remove();
        WriteConfig(drive + r.lines);
        EXPECT_EQ(Build(), 0);
        EXPECT_TRUE(Logged(r.logged));
    }
}

// The answer of one TEST UNIT READY: 0 good, else key, ASC and ASCQ as
// 0xKKAAQQ.
int TestUnitReady(const char *path)
{
    int fd = RTXDriver::Open(path, 2, 0, 0);
    EXPECT_GE(fd, 0);
    uint8_t sense[32] = {};
    platform::RawScsiRequest r;
    r.length = 6;
    r.sense = sense;
    r.senseLength = sizeof sense;
    EXPECT_EQ(RTXDriver::Control(fd, platform::kRawScsiCommand, &r, sizeof r), 0);
    RTXDriver::Close(fd);
    if (r.scsiStatus == 0)
        return 0;
    return platform::SenseKeyOf(sense) << 16 | platform::SenseCodeOf(sense) << 8 | platform::SenseQualifierOf(sense);
}

TEST_F(UnitTest, TheDefaultUnitHasATapeDriveWithItsChanger)
{
    ASSERT_EQ(Build(), 6);
    EXPECT_EQ(platform::UnitConfigValue("tape_count"), "1");
    const std::string devices = platform::FolderPath(platform::Folder::Devices);
    std::ifstream slot(devices + "/tape0.slot");
    std::string line;
    ASSERT_TRUE(std::getline(slot, line));
    EXPECT_EQ(line, "tape0");
    constexpr const char *kPath = "/dev/disk/scsi/0/3/0/raw";
    auto tape = std::dynamic_pointer_cast<sim::SimTapeDrive>(sim::DeviceTable::Instance().Find(kPath));
    ASSERT_TRUE(tape);
    EXPECT_EQ(tape->PartitionPath(0), devices + "/tape0/part0.raw");
    EXPECT_EQ(TestUnitReady(kPath), 0);
}

// The slot file is read on each TEST UNIT READY: a new name answers UNIT
// ATTENTION once and loads that cartridge, an empty line takes it out, a
// name leaving the devices folder is refused and the cartridge kept.
TEST_F(UnitTest, TheSlotFileSwapsCartridgesAsAHandInTheSlotWould)
{
    WriteConfig("card_count = 0\ndisk_count = 0\ntape_count = 1\ntape0_folder = first\n");
    ASSERT_EQ(Build(), 1);
    constexpr const char *kPath = "/dev/disk/scsi/2/0/0/raw";
    auto tape = std::dynamic_pointer_cast<sim::SimTapeDrive>(sim::DeviceTable::Instance().Find(kPath));
    ASSERT_TRUE(tape);
    const std::string devices = platform::FolderPath(platform::Folder::Devices);
    // Without the slot file the configured cartridge stays, as before.
    EXPECT_EQ(TestUnitReady(kPath), 0);
    EXPECT_EQ(tape->PartitionPath(0), devices + "/first/part0.raw");
    // Another cartridge with a block of signal on it.
    platform::MakeFolders(devices + "/second");
    std::ofstream(devices + "/second/part0.raw", std::ios::binary) << std::string(512, 'S');
    struct Step {
        std::string line;
        int answer;
        std::string folder;  // loaded afterwards
    } steps[] = {
        {"second", 0x062800, "second"},  // new cartridge: attention once
        {"second", 0, "second"},         // then ready
        {"", 0x023A00, "second"},        // taken out
        {"", 0x023A00, "second"},       {"first", 0x062800, "first"},
        {"../up", 0, "first"},  // refused: the cartridge stays
    };
    for (const Step &s : steps) {
        std::ofstream(devices + "/tape0.slot") << s.line << "\n";
        EXPECT_EQ(TestUnitReady(kPath), s.answer) << "'" << s.line << "'";
        EXPECT_EQ(tape->PartitionPath(0), devices + "/" + s.folder + "/part0.raw") << s.line;
    }
    // The second cartridge's data was loaded with it.
    std::ofstream(devices + "/tape0.slot") << "second\n";
    EXPECT_EQ(TestUnitReady(kPath), 0x062800);
    EXPECT_EQ(tape->EndOfData(0), 1u);
}

}  // namespace
