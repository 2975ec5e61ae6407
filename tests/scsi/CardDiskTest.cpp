// Disks on the classic card's own bus: SCSI commands, sector transfers,
// cluster jobs and the card's tests through the driver, the card-driven
// storage devices' mapping onto it, and a FAT volume written and read
// through the card, judged by fsck.fat and mtools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/MungeOp.h"
#include "audio/Pellucor.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXClock.h"
#include "rtx/RTXTask.h"
#include "scsi/SCSI.h"
#include "sim/DeviceTable.h"
#include "sim/DiskImageDevice.h"
#include "sim/DspCard.h"
#include "sim/Unit.h"
#include "storage/Storage.h"
#include "storage/StoragePellucor.h"
#include "support/ChipUnit.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/VirtualClock.h"

namespace {

using Block = std::vector<uint32_t>;
constexpr int kSpc = 8;  // sectors per cluster
constexpr int kClusterBytes = kSpc * 512;
// Indexed by disk id. The paths differ in the target number, which matches the disk targets 0 and
// 1 that Make() configures.
const char *const kDisks[2] = {"/dev/disk/scsi/0/0/0/raw", "/dev/disk/scsi/0/1/0/raw"};

// Puts a simulated unit with one or two cards and two 2 MiB disks under the real driver. Tests
// look at a job from two sides: Sent() gives the command blocks the card received, while Bytes()
// and Cluster() read the disk image files directly, past the driver.
class CardDisks : public ::testing::Test {
protected:
    // Each test calls this first. It is no SetUp() because the number of cards and the extra
    // configuration lines differ between tests.
    void Make(int cards, const std::string &extra = "")
    {
        dir = platform::FolderPath(platform::Folder::Devices);
        platform::MakeFolders(dir);
        for (const char *image : {"a.img", "b.img"})
            std::ofstream(dir + "/" + image).put('\0');
        // The configuration and the image files have to be there before the unit is built from
        // them.
        std::ofstream(platform::UnitConfigPath()) << "card_kind = classic\ncard_count = " << cards
                                                  << "\nsync_card = 0\nhost_bus = 1\ndisk_count = 2\n"
                                                     "disk0_image = a.img\ndisk0_size_mb = 2\ndisk0_target = 0\n"
                                                     "disk1_image = b.img\ndisk1_size_mb = 2\ndisk1_target = 1\n"
                                                  << extra;
        ASSERT_GE(sim::Unit::Build([](const std::string &) {}), 3);
        card = dynamic_cast<Pellucor *>(Tovel::Create(0));
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(card->Initialize(0), 0);
        storage = Storage::Create(Storage::CardDrivesDisks);
        ASSERT_NE(storage, nullptr);
        for (int id = 0; id < 2; ++id) {
            auto disk = std::dynamic_pointer_cast<sim::DiskImageDevice>(sim::DeviceTable::Instance().Find(kDisks[id]));
            ASSERT_TRUE(disk);
            // With one card both disks hang on it, since id % 1 is 0. With two cards disk 0 goes
            // to card 0 and disk 1 to card 1, so a copy between the disks has to cross cards.
            Sim(id % cards)->AttachDisk(id, disk);
            ASSERT_EQ(storage->SetClusterSize(id, kSpc, 0, 1), 0);
        }
        // Done last, so the commands of the set-up itself do not show up in a test's first Sent().
        for (int c = 0; c < cards; ++c)
            mark[c] = Sim(c)->Commands().size();
    }
    void TearDown() override
    {
        // The storage goes before the driver, because its devices work through the card.
        delete storage;
        morva::test::RemoveCardDriver();
    }
    // Cards count from 0 here but from 1 in the device names, so card 0 is ".../tovel/1". The
    // result is null when the device is missing or of another type.
    std::shared_ptr<sim::DspCard> Sim(int c)
    {
        return std::dynamic_pointer_cast<sim::DspCard>(
            sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/" + std::to_string(c + 1)));
    }
    // Returns the blocks the card has received since the last call for it and moves the mark on,
    // so calling it and dropping the result discards what came before. In the blocks expected
    // below, word 0 is the block's length in words and word 1 the command number. The upper half
    // of word 1 is masked away so that it does not enter the comparison.
    std::vector<Block> Sent(int c = 0)
    {
        auto all = Sim(c)->Commands();
        std::vector<Block> out;
        for (size_t i = mark[c]; i < all.size(); ++i) {
            out.push_back(all[i]);
            out.back()[1] &= 0xFFFF;
        }
        mark[c] = all.size();
        return out;
    }
    std::string Image(int id) const { return dir + (id == 0 ? "/a.img" : "/b.img"); }
    // Bytes past the end of the file come back as 0, the value the buffer starts with.
    std::vector<unsigned char> Bytes(int id, long offset, size_t n) const
    {
        std::vector<unsigned char> out(n);
        std::ifstream f(Image(id), std::ios::binary);
        f.seekg(offset);
        f.read(reinterpret_cast<char *>(out.data()), std::streamsize(n));
        return out;
    }
    // Writes one cluster straight into the image file; cluster 3 starts at byte 3 * 4096 = 12288.
    // Byte i is seed + 7 * i modulo 256, so seed 10 gives 10, 17, 24 and so on, and two different
    // seeds differ in every byte. Opening for both reading and writing keeps the rest of the
    // image.
    void Pattern(int id, long cluster, unsigned char seed)
    {
        std::vector<unsigned char> b(kClusterBytes);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = (unsigned char)(seed + i * 7);
        std::fstream f(Image(id), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(cluster * kClusterBytes);
        f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    }
    std::vector<unsigned char> Cluster(int id, long cluster) const
    {
        return Bytes(id, cluster * kClusterBytes, kClusterBytes);
    }

    morva::test::ScopedUnitHome home;
    std::string dir;
    Pellucor *card = nullptr;
    Storage *storage = nullptr;
    // For each card, the index of the first command that Sent() has not returned yet.
    size_t mark[2] = {0, 0};
};

}  // namespace

TEST_F(CardDisks, CommandWordsStatusesAndSense)
{
    Make(1);
    unsigned char sense[32];
    // A six-byte command sends nothing of the bytes after its sixth.
    unsigned char tur[10] = {0x00, 0, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    // Word 2 holds the byte count shifted left by 4 with the disk id in the low bits, here 0, and
    // word 3 holds the last argument, 5. The last four words carry the command bytes, and 0xAA to
    // 0xDD must not appear in them.
    EXPECT_EQ(card->DoSCSI(0, tur, 0, nullptr, sense, 32, 10, 5), 0);
    EXPECT_EQ(Sent(), std::vector<Block>({{8, 16, 0x00, 5, 0, 0, 0, 0}}));

    // READ(10) of two sectors: the words and the data.
    Pattern(0, 0, 1);
    std::vector<unsigned char> two(1024);
    EXPECT_EQ(card->ReadSectors(0, 3, 2, two.data(), sense, 32, 512, 10), 0);
    // The command bytes go three to a word, lowest byte first. READ(10) for sector 3 and two
    // sectors is 28 00 00, 00 00 03, 00 00 02, 00, which gives 0x000028, 0x030000, 0x020000 and 0.
    EXPECT_EQ(Sent(), std::vector<Block>({{8, 16, (1024u << 4) | 0, 0, 0x000028, 0x030000, 0x020000, 0}}));
    EXPECT_EQ(two, Bytes(0, 3 * 512, 1024));

    // Write verify switches WRITE(10) to WRITE AND VERIFY.
    std::vector<unsigned char> data(512, 0x3C);
    EXPECT_EQ(card->WriteSectors(1, 9, 1, data.data(), sense, 32, 512, 10), 0);
    EXPECT_EQ(Sent()[0][4] & 0xFF, 0x2Au);
    ASSERT_EQ(card->WriteVerify(1), 0);
    // Drops whatever switching the verify mode sent, so that the write is the first block next
    // time.
    Sent();
    EXPECT_EQ(card->WriteSectors(1, 9, 1, data.data(), sense, 32, 512, 10), 0);
    auto w = Sent();
    EXPECT_EQ(w[0][4] & 0xFF, 0x2Eu);
    // Bit 0x80000 above the byte count marks a write; the read above went out without it. For 512
    // bytes to disk 1 the word is 0x80200 shifted left by 4, plus 1, or 0x802001.
    EXPECT_EQ(w[0][2], ((512u | 0x80000u) << 4) | 1);
    EXPECT_EQ(Bytes(1, 9 * 512, 512), data);

    // Statuses: a check condition fetches the sense (request 115) before
    // the data (113).
    struct Case {
        uint32_t reply;
        err::Code code;
    } cases[] = {{2, err::SCSICheckCondition},
                 {0xFF, err::NoSCSIDevice},
                 {8, err::SCSIDeviceBusy},
                 {0x0100, err::SCSIError},
                 {0x18, err::SCSIError}};
    // 2 and 8 are SCSI's CHECK CONDITION and BUSY. 0x0100 and 0x18 have no error code of their own
    // and must come back as the general SCSIError.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        Sim(0)->ForceDiskReply(c.reply);
        // The request log keeps growing over the cases, so each case looks only at what was added
        // after this point.
        size_t from = Sim(0)->Log().Requests().size();
        EXPECT_EQ(card->ReadSectors(0, 0, 1, data.data(), sense, 32, 512, 10), c.code);
        std::vector<uint32_t> kinds;
        auto reqs = Sim(0)->Log().Requests();
        for (size_t i = from; i < reqs.size(); ++i)
            if (reqs[i].command >= 110)
                kinds.push_back(reqs[i].command);
        // The data request 113 is made even when the command failed. Only a check condition puts
        // the sense request in front of it.
        EXPECT_EQ(kinds,
                  c.reply == 2 ? std::vector<uint32_t>({110, 111, 115, 113}) : std::vector<uint32_t>({110, 111, 113}));
    }
    // A real check condition: a read past the disk's end, its sense key.
    std::memset(sense, 0, sizeof sense);
    // The disk has 2 MiB / 512 = 4096 sectors, so sector 100000 is far outside.
    EXPECT_EQ(card->ReadSectors(0, 100000, 1, data.data(), sense, 32, 512, 10), err::SCSICheckCondition);
    // 0x70 is the response code for a current error; the top bit is a separate flag and is masked
    // off. Sense key 5 in the low half of byte 2 is ILLEGAL REQUEST.
    EXPECT_EQ(sense[0] & 0x7F, 0x70);
    EXPECT_EQ(sense[2] & 0x0F, 5);
    // No disk for the id.
    EXPECT_EQ(card->ReadSectors(3, 0, 1, data.data(), sense, 32, 512, 10), err::NoSCSIDevice);

    // GetSense: a first byte of 0 is an error.
    Sim(0)->SetReceiveWords(std::vector<uint32_t>(8, 0));
    EXPECT_EQ(card->GetSense(sense, 0), err::SCSIError);
    Sim(0)->SetReceiveWords({0x00050070, 0, 0, 0, 0, 0, 0, 0});
    // The bytes leave a word lowest first: 0x00050070 gives 0x70, 0x00, 0x05, so the key lands in
    // sense[2].
    EXPECT_EQ(card->GetSense(sense, 0), 0);
    EXPECT_EQ(sense[2], 5);
}

TEST_F(CardDisks, SmallBuffersAndRefusedSizes)
{
    Make(1);
    // A three-byte INQUIRY and a check condition into a 32-byte sense
    // buffer: the words move whole, the caller's buffers get their bytes.
    unsigned char inquiry[6] = {0x12, 0, 0, 0, 3, 0};
    // Heap blocks of exactly the size passed let a memory checker notice a single byte written
    // past the end. Three bytes do not fill a word, which is where that could happen.
    auto three = std::make_unique<unsigned char[]>(3);
    auto sense = std::make_unique<unsigned char[]>(32);
    EXPECT_EQ(card->DoSCSI(0, inquiry, 3, three.get(), sense.get(), 32, 10, 0), 0);
    EXPECT_EQ(three[0], 0);  // a disk
    auto one = std::make_unique<unsigned char[]>(512);
    EXPECT_EQ(card->ReadSectors(0, 999999, 1, one.get(), sense.get(), 32, 512, 10), err::SCSICheckCondition);
    // Empties the record, so the check at the end of the test covers the six refused calls alone.
    Sent();
    // 512 KiB in one command, or a list of 33 clusters: refused, nothing sent.
    std::vector<unsigned char> big(512 * 1024);
    // 1024 * 512 is 0x80000, the very bit that marks a write in the command word, so this size
    // cannot be told from the flag.
    EXPECT_EQ(card->ReadSectors(0, 0, 1024, big.data(), sense.get(), 32, 512, 10), err::BadValue);
    unsigned char read10[10] = {0x28};
    EXPECT_EQ(card->DoSCSI(0, read10, 0x100000, big.data(), sense.get(), 32, 10, 0), err::BadValue);
    std::vector<ClusterID> list(33, ClusterID(0ul, 1));
    unsigned short done = 0;
    EXPECT_EQ(card->CopyClusters(list.data(), list.data(), 33, kClusterBytes, kSpc, sense.get(), 32, 10),
              err::BadValue);
    EXPECT_EQ(card->ZeroClusters(list.data(), 33, sense.get(), 32, 10), err::BadValue);
    EXPECT_EQ(card->BackupClusters(2, list.data(), 33, kClusterBytes, kSpc, &done, sense.get(), 32, 10), err::BadValue);
    EXPECT_EQ(card->RestoreClusters(2, list.data(), 33, kClusterBytes, kSpc, &done, sense.get(), 32, 10),
              err::BadValue);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(CardDisks, CardTests)
{
    Make(1);
    Sim(0)->SetTestResult(0xABC);
    unsigned long a = 0, b = 0, c = 0;
    using Three = err::Code (Pellucor::*)(unsigned long *, unsigned long *, unsigned long *);
    // The order matters: the loop expects the card's test codes 3, 4, 5, 6 and 7 in this sequence.
    const Three tests[] = {&Pellucor::TestSRAM, &Pellucor::TestDPRAM, &Pellucor::TestINTERNAL, &Pellucor::TestDRAM,
                           &Pellucor::TestSCSIDPRAM};
    uint32_t code = 3;
    for (Three t : tests) {
        // Cleared each time, so that 0xABC must come from this test and not from the one before.
        a = b = c = 0;
        EXPECT_EQ((card->*t)(&a, &b, &c), 0);
        EXPECT_EQ(a, 0xABCul);
        EXPECT_EQ(b, 0xABCul);
        EXPECT_EQ(c, 0xABCul);
        EXPECT_EQ(Sent(), std::vector<Block>({{2, code++}}));
    }
    EXPECT_EQ(card->TestFChip(&a), 0);
    EXPECT_EQ(card->TestSCSI(&b), 0);
    EXPECT_EQ(card->TestXDPRAM(1, 2, &c), 0);
    // The codes go on with 8, 9 and 10. TestXDPRAM also sends its two arguments, which makes its
    // block four words long.
    EXPECT_EQ(Sent(), std::vector<Block>({{2, 8}, {2, 9}, {4, 10, 1, 2}}));
    EXPECT_EQ(card->FillMemory(0x55), 0);
    EXPECT_EQ(Sent(), std::vector<Block>({{5, 1, 52, 0x55, 0}}));
}

TEST_F(CardDisks, ClusterJobsOnOneCard)
{
    Make(1);
    unsigned char sense[32];
    Pattern(0, 1, 10);
    Pattern(1, 2, 20);
    Pattern(0, 3, 30);
    // One block moves a list that mixes disks, each pair to its own disk.
    ClusterID from[3] = {ClusterID(0ul, 1), ClusterID(1ul, 2), ClusterID(0ul, 3)};
    // A ClusterID pairs a disk id with a cluster number, so the first pair copies cluster 1 of
    // disk 0 to cluster 40 of disk 1, the second goes the other way and the third stays on disk 0.
    ClusterID to[3] = {ClusterID(1ul, 40), ClusterID(0ul, 41), ClusterID(0ul, 42)};
    ASSERT_EQ(card->CopyClusters(from, to, 3, kClusterBytes, kSpc, sense, 32, 10), 0);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // After the command number come the job, 0 for a copy, and the number of pairs, 3. Then follow
    // all sources and all destinations, each as a cluster number and a disk word with the id
    // shifted left by 4: {2, 0x10} is cluster 2 of disk 1.
    EXPECT_EQ(sent[0], Block({16, 17, 0, 3, 1, 0, 2, 0x10, 3, 0, 40, 0x10, 41, 0, 42, 0}));
    EXPECT_EQ(Cluster(1, 40), Cluster(0, 1));
    EXPECT_EQ(Cluster(0, 41), Cluster(1, 2));
    EXPECT_EQ(Cluster(0, 42), Cluster(0, 3));

    ClusterID zero[2] = {ClusterID(1ul, 40), ClusterID(0ul, 41)};
    ASSERT_EQ(card->ZeroClusters(zero, 2, sense, 32, 10), 0);
    // Job 3 zeroes: two clusters and no sources, so the length is 4 + 2 * 2 = 8.
    EXPECT_EQ(Sent(), std::vector<Block>({{8, 17, 3, 2, 40, 0x10, 41, 0}}));
    EXPECT_EQ(Cluster(1, 40), std::vector<unsigned char>(kClusterBytes, 0));

    // A backup of 0x8003 names one cluster; the card has no tape (13).
    unsigned short done = 7;
    EXPECT_EQ(card->BackupClusters(4, from, 0x8003, kClusterBytes, kSpc, &done, sense, 32, 10), err::NoSCSIDevice);
    // Job 1 is a backup. The count word goes out unchanged as 0x8003, yet the block has room for
    // one cluster only, {1, 0}, after the tape id 4.
    EXPECT_EQ(Sent(), std::vector<Block>({{7, 17, 1, 0x8003, 4, 1, 0}}));
    Sim(0)->ForceDiskReply(0x050000);
    EXPECT_EQ(card->RestoreClusters(4, from, 2, kClusterBytes, kSpc, &done, sense, 32, 10), 0);
    // The number done is taken from the upper half of the reply, 0x050000 >> 16 = 5, and not from
    // the two clusters asked for.
    EXPECT_EQ(done, 5);
    EXPECT_EQ(Sent(), std::vector<Block>({{9, 17, 2, 2, 4, 1, 0, 2, 0x10}}));
}

TEST_F(CardDisks, ClustersBackedUpToTapeAndRestoredElsewhere)
{
    Make(1, "tape_count = 1\ntape0_folder = tape\ntape0_size_mb = 4\n");
    auto tape = std::dynamic_pointer_cast<sim::LoggedDevice>(
        sim::DeviceTable::Instance().Find(sim::DiskImageDevice::RawPath(2, 0)));
    ASSERT_TRUE(tape);
    // Id 2 keeps the tape clear of the disks at 0 and 1.
    Sim(0)->AttachTape(2, tape);
    unsigned char sense[32];
    // Seeds 40, 80 and 120 make the three clusters differ, so a wrong order on the tape would be
    // noticed.
    for (int c = 1; c <= 3; ++c)
        Pattern(0, c, (unsigned char)(40 * c));
    ClusterID audio[3] = {ClusterID(0ul, 1), ClusterID(0ul, 2), ClusterID(0ul, 3)};
    unsigned short done = 0;
    ASSERT_EQ(card->BackupClusters(2, audio, 3, kClusterBytes, kSpc, &done, sense, 32, 60), 0);
    EXPECT_EQ(done, 3);
    // REWIND. Without it the restore would begin where the backup stopped, behind the data.
    unsigned char rewind[6] = {0x01, 0, 0, 0, 0, 0};
    ASSERT_EQ(card->DoSCSI(2, rewind, 0, nullptr, sense, 32, 60, 0), 0);
    // The restore goes to the other disk, so equal bytes there cannot be the originals left in
    // place.
    ClusterID elsewhere[3] = {ClusterID(1ul, 10), ClusterID(1ul, 11), ClusterID(1ul, 12)};
    ASSERT_EQ(card->RestoreClusters(2, elsewhere, 3, kClusterBytes, kSpc, &done, sense, 32, 60), 0);
    EXPECT_EQ(done, 3);
    // cmp skips 4096 bytes in the first image and 40960 in the second, the starts of clusters 1
    // and 10, and compares the 12288 bytes of three clusters.
    const std::string cmp = "cmp -s -n " + std::to_string(3 * kClusterBytes) + " -i " +
                            std::to_string(1 * kClusterBytes) + ":" + std::to_string(10 * kClusterBytes) + " " +
                            Image(0) + " " + Image(1);
    EXPECT_EQ(std::system(cmp.c_str()), 0);
    // Reading on past what was written meets the end of data.
    ASSERT_EQ(card->RestoreClusters(2, elsewhere, 1, kClusterBytes, kSpc, &done, sense, 32, 60),
              err::SCSICheckCondition);
    // Sense key 8 is BLANK CHECK.
    EXPECT_EQ(sense[2] & 0x0F, 8);
}

TEST_F(CardDisks, ClusterJobsAcrossTwoCards)
{
    Make(2);
    unsigned char sense[32];
    Pattern(0, 1, 10);
    Pattern(1, 2, 20);
    morva::test::LogCapture log;
    // Across cards every cluster goes through the host in 512-byte sectors.
    ClusterID from[2] = {ClusterID(0ul, 1), ClusterID(1ul, 2)};
    // Both pairs cross: disk 0 is on card 0 and disk 1 on card 1, so neither card can do the copy
    // as a job of its own.
    ClusterID to[2] = {ClusterID(1ul, 50), ClusterID(0ul, 51)};
    ASSERT_EQ(card->CopyClusters(from, to, 2, kClusterBytes, kSpc, sense, 32, 10), 0);
    EXPECT_EQ(log.Count("Tovel: CopyClusters() is COPYING ACROSS Tovels!\n"), 1);
    EXPECT_EQ(Cluster(1, 50), Cluster(0, 1));
    EXPECT_EQ(Cluster(0, 51), Cluster(1, 2));
    auto c0 = Sent(0), c1 = Sent(1);
    // Plain SCSI commands throughout, none of the cluster jobs that use command 17.
    for (const auto &b : c0)
        EXPECT_EQ(b[1], 16u);
    EXPECT_EQ(c0.size() + c1.size(), 4u);  // a read and a write per cluster

    // A backup of clusters on card 1 to a tape on card 0 stages them in the
    // copy buffer first.
    ClusterID buffer[2] = {ClusterID(0ul, 60), ClusterID(0ul, 61)};
    // The buffer lies on disk 0, which is on the same card that is to run the backup.
    ASSERT_EQ(card->InitCopyBufferClusters(buffer, 2), 0);
    ClusterID audio[2] = {ClusterID(1ul, 2), ClusterID(1ul, 50)};
    unsigned short done = 0;
    // Clears both records of the copy above, so that the blocks read later belong to the backup.
    Sent(0);
    Sent(1);
    // There is no tape at id 2, so the job itself fails. The staging comes before it, which is why
    // the buffer clusters can still be checked.
    EXPECT_EQ(card->BackupClusters(2, audio, 2, kClusterBytes, kSpc, &done, sense, 32, 10), err::NoSCSIDevice);
    EXPECT_EQ(log.Count("Tovel: BackupClusters() is COPYING ACROSS Tovels! (2 clusters)\n"), 1);
    EXPECT_EQ(Cluster(0, 60), Cluster(1, 2));
    EXPECT_EQ(Cluster(0, 61), Cluster(1, 50));
    auto blocks = Sent(0);
    ASSERT_FALSE(blocks.empty());
    // The job names the buffer clusters 60 and 61 on disk 0 in place of the caller's clusters on
    // disk 1.
    EXPECT_EQ(blocks.back(), Block({9, 17, 1, 2, 2, 60, 0, 61, 0}));
    // More clusters than the copy buffer holds are refused.
    ClusterID three[3] = {ClusterID(1ul, 1), ClusterID(1ul, 2), ClusterID(1ul, 3)};
    EXPECT_EQ(card->BackupClusters(2, three, 3, kClusterBytes, kSpc, &done, sense, 32, 10), err::BadValue);
}

TEST_F(CardDisks, StorageDevicesMapOntoTheCard)
{
    Make(1);
    StorageDevice *d = storage->Device(0);
    ASSERT_NE(dynamic_cast<StoragePellucor *>(d), nullptr);
    ASSERT_NE(dynamic_cast<StoragePellucor *>(storage->Device(9)), nullptr);
    // The cast gives null both for a device of another type and for no device at all; id 9 is the
    // last one on the card.
    EXPECT_EQ(dynamic_cast<StoragePellucor *>(storage->Device(10)), nullptr);
    EXPECT_EQ(d->NumTracks(), 48);
    EXPECT_EQ(d->IsTrackValid(47), 1);
    EXPECT_EQ(d->IsTrackValid(48), 0);

    // The geometry is kept even when the card refuses it.
    Sim(0)->FailSends(1);
    EXPECT_EQ(d->SetSectorSize(0, 1024, 0), err::CantExecuteCommand);
    EXPECT_EQ(d->SectorSize(), 1024);
    EXPECT_EQ(d->SetSectorSize(0, 512, 1), 0);
    // The refused send left no block, so there is one for two calls. It carries the cluster size
    // from Make(), 4096 bytes, and 8 sectors with 0x8000 added, or 0x8008.
    EXPECT_EQ(Sent(), std::vector<Block>({{7, 1, 50, 0, kClusterBytes, kSpc | 0x8000, 0}}));

    // A transport-wide request of the storage layer reaches the card.
    EXPECT_EQ(storage->Direction(0), 0);
    EXPECT_EQ(Sent(), std::vector<Block>({{5, 1, 19, 0xFFFFFF, 0}}));
    EXPECT_EQ(d->Jog(0x10000, 0xFFFFFFFFul), 0);
    EXPECT_EQ(d->SetRecordMirror(2, 3, storage->Device(3)), 0);
    // Two calls, two blocks in the order made. Jog's 0x10000 arrives as 0x8000.
    EXPECT_EQ(Sent(), std::vector<Block>({{5, 7, 0x8000, 0xFFFFFF, 0xFFFFFF}, {5, 1, 51, 2, 3}}));

    // Munge blocks with the card's granule of 16 and base 0.
    MungeOp op;
    // Fields the test does not set must be 0, or the block would vary from run to run. The cast to
    // void pointer avoids the compiler warning about clearing a class object.
    std::memset(static_cast<void *>(&op), 0, sizeof op);
    op.dest = Playlist(ClusterID(0ul, 7), 0, 1024);
    op.destPrev.MakeSilent(1024);
    EXPECT_EQ(d->ComputeMungeBlock(&op, 1, 1024), 0);
    auto m = Sent();
    ASSERT_EQ(m.size(), 1u);
    // The granule of 16 is taken off the length: 1024 - 16 = 1008.
    EXPECT_EQ(m[0][7], 1024u - 16);

    // Channel assignment takes the storage layer's group sizes: with no
    // seamless voice a group, a track that plays and records is flagged.
    ASSERT_EQ(d->GroupTracks(0, PhysicalChannelMask(0xF, 0), 0), 0);
    // These settings belong to the class and outlive the test, so they are saved here and put back
    // at the end. Without an argument the calls read, with one they set.
    const int perGroup = Storage::TracksPerGroup(), perDisk = Storage::ChannelsPerDisk();
    Storage::TracksPerGroup(4);
    Storage::ChannelsPerDisk(0);
    Sent();
    // Bit 0 is set in both masks, so the same track plays and records.
    EXPECT_EQ(d->AssignChannels(PhysicalChannelMask(1, 0), PhysicalChannelMask(1, 0), 0), 0);
    EXPECT_EQ(Sent(), std::vector<Block>({{4, 15, 0x40, 0xFFFFFF}}));
    Storage::TracksPerGroup(perGroup);
    Storage::ChannelsPerDisk(perDisk);
}

TEST_F(CardDisks, FatVolumeWrittenAndReadThroughTheCard)
{
    Make(1);
    SCSI::Init();
    SCSI::InitFlag(1);
    // A 1 MiB FAT volume with two files, made by the peers in a file.
    const std::string volume = dir + "/vol.img", text = dir + "/notes.txt", wave = dir + "/tone.raw";
    {
        std::ofstream(text) << "Take 3 of the bridge, kept.\n";
        // The enclosing braces close this stream, and so flush it, before mcopy reads the file.
        std::ofstream f(wave, std::ios::binary);
        for (int i = 0; i < 48000; ++i) {
            // A square wave whose sign flips every 24 samples. 48000 samples of 2 bytes make 96000
            // bytes, enough to spread over many sectors.
            const int16_t s = int16_t(12000 * ((i / 24) % 2 ? 1 : -1));
            f.write(reinterpret_cast<const char *>(&s), 2);
        }
    }
    // -C creates the file, with 1024 blocks of 1 KiB. The volume takes the first half of the 2 MiB
    // disk.
    ASSERT_EQ(std::system(("mkfs.fat -C -n MORVA " + volume + " 1024 >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("mcopy -i " + volume + " " + text + " " + wave + " :: 2>/dev/null").c_str()), 0);
    std::ifstream in(volume, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 1024u * 1024);

    const size_t before = Sim(0)->Commands().size();
    ASSERT_EQ(SCSI::WriteSectors(0, bytes.data(), 0, 512, int(bytes.size() / 512)), 0);
    // In the layer's 128 KiB requests, each one command 16.
    auto cmds = Sim(0)->Commands();
    size_t writes = 0;
    for (size_t i = before; i < cmds.size(); ++i)
        if ((cmds[i][1] & 0xFFFF) == 16) {
            ++writes;
            // 131072 is 0x20000, so with the write bit the value is 0xA0000.
            EXPECT_EQ(cmds[i][2] >> 4, 0x80000u | 131072u);
        }
    // 1 MiB in pieces of 128 KiB.
    EXPECT_EQ(writes, 8u);

    // With -n the check changes nothing, so the image can still be compared with the original
    // bytes below.
    EXPECT_EQ(std::system(("fsck.fat -n " + Image(0) + " >/dev/null 2>&1").c_str()), 0);
    const std::string back = dir + "/back.raw";
    ASSERT_EQ(std::system(("mcopy -n -i " + Image(0) + " ::tone.raw " + back + " 2>/dev/null").c_str()), 0);
    EXPECT_EQ(std::system(("cmp -s " + wave + " " + back).c_str()), 0);
    // The output file exists already from the first copy; -n lets mcopy overwrite it without
    // asking.
    ASSERT_EQ(std::system(("mcopy -n -i " + Image(0) + " ::notes.txt " + back + " 2>/dev/null").c_str()), 0);
    EXPECT_EQ(std::system(("cmp -s " + text + " " + back).c_str()), 0);

    std::vector<unsigned char> read(bytes.size(), 0);
    ASSERT_EQ(SCSI::ReadSectors(0, read.data(), 0, 512, int(read.size() / 512)), 0);
    EXPECT_TRUE(read == bytes);

    // Starts at a value other than the expected 0, so the call has to write it.
    unsigned int type = 99;
    char vendor[9] = {}, product[17] = {}, revision[5] = {}, serial[40] = {};
    EXPECT_EQ(SCSI::GetDeviceType(0, &type, vendor, product, revision, serial, nullptr, nullptr), 0);
    EXPECT_EQ(type, 0u);
    // SCSI vendor names are eight characters padded with blanks; the ninth byte of the buffer is
    // for the terminator.
    EXPECT_STREQ(vendor, "MORVA   ");
    unsigned long count = 0, size = 0;
    EXPECT_EQ(SCSI::GetDriveSize(0, &count, &size), 0);
    // 4096 sectors: the size of the whole disk, not of the 1 MiB volume on it.
    EXPECT_EQ(count, 2ul * 1024 * 1024 / 512);
    EXPECT_EQ(size, 512ul);
    SCSI::Quit();
}

// A rescan resets the bus and gives its devices half a second to come back,
// but only where the storage resets a bus of its own (the card's); on the
// host's bus the reset does nothing and there is nothing to wait for.
TEST_F(CardDisks, ARescanWaitsForTheDevicesOnlyAfterTheCardResetsItsBus)
{
    Make(1);
    morva::test::VirtualClock clock;
    // Makes this thread the driver, so that the sleeps it asks for during the scan are recorded.
    RTXClock::DriverThread(RTXTask::ActiveID());
    struct Case {
        Storage::Mode mode;
        std::vector<long long> sleeps;
    };
    // Sleeps are in microseconds: one of 500000 is the half second, and the empty list means no
    // sleep at all.
    for (const Case &c : {Case{Storage::CardDrivesDisks, {500000}}, Case{Storage::HostDrivesDisks, {}}}) {
        SCOPED_TRACE(int(c.mode));
        delete storage;
        // Kept in the fixture's pointer, so the next round or TearDown() deletes it.
        storage = new Storage(c.mode);
        // Cleared after the storage is made, so only the scan's own sleeps are compared.
        RTXClock::ClearDriverSleeps();
        SCSI::Scan();
        EXPECT_EQ(RTXClock::DriverSleeps(), c.sleeps);
    }
}
