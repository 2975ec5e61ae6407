// The file allocation table: foreign images made and filled by mkfs.fat and
// mtools, read against an independent python reader and judged by fsck.fat;
// the copy protocol; the table and allocation edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/DirEntry.h"
#include "filelib/FAT.h"
#include "filelib/Fault.h"
#include "filelib/NativeImage.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXSemaphore.h"
#include "support/LogCapture.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"

using nativetest::FormatLikeFormatter;
using nativetest::FormatSpec;
using nativetest::MakeForeignImage;
using nativetest::Mtools;
using nativetest::TestVolume;

namespace {

// The buffer starts out as zero bytes, so a range that runs past the end of the file comes back at
// full length with a zero tail and not shortened.
std::string ReadRange(const std::string &path, uint64_t offset, uint64_t size)
{
    std::ifstream f(path, std::ios::binary);
    f.seekg(std::streamoff(offset));
    std::string out(size, '\0');
    f.read(out.data(), std::streamsize(size));
    return out;
}

void WriteRange(const std::string &path, uint64_t offset, const std::string &bytes)
{
    // Opening for both in and out keeps the existing image; out alone would truncate it to nothing
    // before the patch is written.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(offset));
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// One file as the python reader reports it: the chain lists its clusters in file order and is
// empty when the line names no cluster.
struct PyFile {
    std::string name;
    uint32_t size;
    std::vector<uint32_t> chain;
};

// Parses one output line per file: name, size, then cluster numbers up to the end of the line.
// Fields are split at white space, so a file name must not contain any. A failing script is
// reported with EXPECT, because the ASSERT macros cannot be used in a function that returns a
// value.
std::vector<PyFile> PythonChains(const std::string &image)
{
    int status = 0;
    std::string out =
        nativetest::Run("/usr/bin/python3 " + nativetest::Script("fat_chains.py") + " " + image + " 32", &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<PyFile> files;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        PyFile f;
        words >> f.name >> f.size;
        uint32_t c;
        while (words >> c)
            f.chain.push_back(c);
        files.push_back(f);
    }
    return files;
}

// Records sector writes of the volume's device.
class RecordingDevice : public DiskDevice {
public:
    using DiskDevice::DiskDevice;
    // Notes the write before passing it on, so a write that fails is recorded too. The bytes at 2
    // and 3 are copied from each buffer, but they mean entry 1 only when lba is the first sector
    // of a FAT16 table copy; for other sectors they are ordinary data.
    err::Code WriteSectors(const void *b, unsigned long lba, unsigned short size, int count) override
    {
        writes.push_back({lba, count, static_cast<const uint8_t *>(b)[2], static_cast<const uint8_t *>(b)[3]});
        return DiskDevice::WriteSectors(b, lba, size, count);
    }
    struct Write {
        unsigned long lba;
        int count;
        uint8_t entry1lo, entry1hi;  // bytes 2 and 3: entry 1 of a FAT16 sector 0
    };
    // In the order issued. Tests clear it just before the call they want to look at, so that
    // earlier writes do not shift the indexes.
    std::vector<Write> writes;
};

class FatTest : public morva::test::StartedFileSystem<> {
protected:
    std::string Image(const std::string &name) { return dir / name; }

    // A fragmented foreign volume: files copied in, some deleted, more
    // copied so that chains interleave.
    void FillAndFragment(const std::string &img, int bytesPerCluster)
    {
        std::string data = dir / "data";
        int status = 0;
        for (int i = 0; i < 12; ++i) {
            // The size stays a few bytes short of whole clusters without losing one. With 512-byte
            // clusters, i = 0 gives 512 bytes in 1 cluster, i = 4 gives 2560 - 28 = 2532 bytes in
            // 5, and i = 11 gives 1024 - 77 = 947 bytes in 2.
            std::string content(size_t(bytesPerCluster) * size_t(1 + i % 5) - size_t(i * 7), char('a' + i));
            // The stream is a temporary that is closed at the end of the statement, so the data is
            // on the host file before mcopy reads it.
            std::ofstream(data, std::ios::binary).write(content.data(), std::streamsize(content.size()));
            std::string out = Mtools("mcopy", img, data + " ::F" + std::to_string(i) + ".DAT", &status);
            ASSERT_EQ(status, 0) << out;
        }
        // Deletes F0, F3, F6 and F9, which leaves holes of 1, 4, 2 and 5 clusters at 512 bytes per
        // cluster.
        for (int i = 0; i < 12; i += 3)
            Mtools("mdel", img, "::F" + std::to_string(i) + ".DAT", &status);
        for (int i = 0; i < 4; ++i) {
            // Seven clusters and 3 bytes need 8 clusters, more than the largest hole of 5, so a G
            // file cannot fit into the room of one deleted file.
            std::string content(size_t(bytesPerCluster) * 7 + 3, char('A' + i));
            std::ofstream(data, std::ios::binary).write(content.data(), std::streamsize(content.size()));
            std::string out = Mtools("mcopy", img, data + " ::G" + std::to_string(i) + ".DAT", &status);
            ASSERT_EQ(status, 0) << out;
        }
    }

    morva::test::TempDir dir{"fat"};
};

// ---------------------------------------------------------------------------
// Foreign images.

TEST_F(FatTest, ForeignChainsMatchPythonAndUnchangedWriteIsIdentical)
{
    struct Case {
        const char *name;
        int bits;
        uint64_t megabytes;
        const char *mkfs;
        int clusterBytes;
    };
    // The mkfs option -s 1 asks for one sector per cluster and has to agree with the 512 bytes
    // given to FillAndFragment, which sizes its files by it.
    const Case cases[] = {
        {"fat12", 12, 2, "-s 1", 512},
        {"fat16", 16, 16, "-s 1", 512},
        {"fat32", 32, 40, "-s 1", 512},  // more than 65,525 clusters
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string img = Image(std::string(c.name) + ".img");
        MakeForeignImage(img, c.bits, c.megabytes, c.mkfs);
        FillAndFragment(img, c.clusterBytes);
        std::vector<PyFile> files = PythonChains(img);
        // Twelve files copied, four deleted and four added leave twelve; fewer would mean the
        // reader missed some and the comparison below would prove less.
        ASSERT_GE(files.size(), 12u);

        // The volume is handed a pointer to the device, so the device is declared first and
        // thereby destroyed last.
        DiskDevice dev(0, img.c_str());
        dev.Initialize();
        TestVolume vol(0, 1);
        vol.DeviceID(0, &dev);
        ASSERT_EQ(vol.Mount(0), 0);
        FAT *fat = vol.GetFAT();
        ASSERT_NE(fat, nullptr);
        for (const PyFile &f : files) {
            std::vector<uint32_t> ours;
            // Follows forward links until a value is no valid cluster, such as the end mark. The
            // limit of 100000 is above the cluster count of the largest image here (40 MB / 512 =
            // 81920), so a looping table ends as a mismatch and not as a hang. A file without
            // clusters starts at 0 and must give an empty list.
            for (uint32_t x = f.chain.empty() ? 0 : f.chain[0]; fat->IsValidCluster(x) && ours.size() < 100000;
                 x = fat->NextCluster(x))
                ours.push_back(x);
            EXPECT_EQ(ours, f.chain) << f.name;
            if (!f.chain.empty()) {
                EXPECT_EQ(fat->ChainCount(f.chain[0]), f.chain.size()) << f.name;
                // The first cluster of a chain has no predecessor, and its backward link holds the
                // last-cluster value instead. A backward link of 0 is left for clusters that no
                // chain has reached.
                EXPECT_EQ(fat->PrevCluster(f.chain[0]), fat->LastValue()) << f.name;
                if (f.chain.size() > 1) {
                    EXPECT_EQ(fat->PrevCluster(f.chain[1]), f.chain[0]) << f.name;
                }
            }
        }

        BootSector *bs = vol.BootSector();
        uint64_t fatStart = bs->FirstFATSector() * 512;
        uint64_t fatBytes = bs->FATSectors() * 512;
        // Reads the table region straight from the image, past the volume, so the comparison sees
        // what the disk holds and not what the table object believes.
        std::string before = ReadRange(img, fatStart, fatBytes);
        ASSERT_EQ(fat->Write(), 0);
        EXPECT_TRUE(ReadRange(img, fatStart, fatBytes) == before) << "unchanged table, unchanged FAT region";

        // Allocate, free and write: fsck.fat's free summary stays right.
        uint32_t a = fat->GrowChain(nullptr, 0);
        uint32_t b = fat->GrowChain(nullptr, a);
        ASSERT_EQ(fat->ExtendChain(nullptr, b, 5), err::NoError);
        fat->FreeUnnamedChain(a);
        uint32_t kept = fat->GetContiguous(3);
        ASSERT_NE(kept, 0u);
        fat->FreeUnnamedChain(kept);
        ASSERT_EQ(fat->Write(), 0);
        (void)vol.Unmount(1);
        std::string part = Image(std::string(c.name) + ".part");
        nativetest::ExtractPartition(img, part);
        int status = 0;
        std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
        // The exit status is not judged, just two messages: a free count that disagrees with the
        // table, and structures kept in two copies that no longer match.
        EXPECT_EQ(fsck.find("Free cluster summary wrong"), std::string::npos) << fsck;
        EXPECT_EQ(fsck.find("differ"), std::string::npos) << fsck;
    }
}

// Entry 1 of a copy marks it whole: a torn copy is passed over.
TEST_F(FatTest, ReadFallsBackToTheOtherCopy)
{
    std::string img = Image("copies.img");
    MakeForeignImage(img, 16, 16, "-s 1");
    FillAndFragment(img, 512);
    std::vector<PyFile> files = PythonChains(img);
    DiskDevice dev(0, img.c_str());
    dev.Initialize();
    TestVolume vol(0, 1);
    vol.DeviceID(0, &dev);
    ASSERT_EQ(vol.Mount(0), 0);
    // Both offsets are taken while the volume is mounted, because the boot sector is reached
    // through it; the patches below are made after the unmount.
    uint64_t copy0 = vol.BootSector()->FirstFATSector(0) * 512;
    uint64_t copy1 = vol.BootSector()->FirstFATSector(1) * 512;
    (void)vol.Unmount(1);

    // A FAT16 entry is two bytes, so entry 1 lies at bytes 2 and 3. The second patch clears the
    // copy's next sector, entries 256 to 511.
    WriteRange(img, copy0 + 2, std::string(2, '\0'));      // entry 1 of copy 0
    WriteRange(img, copy0 + 512, std::string(512, '\0'));  // and its chains
    ASSERT_EQ(vol.Mount(0), 0);
    EXPECT_EQ(vol.GetFAT()->ChainCount(files[0].chain[0]), files[0].chain.size()) << "copy 1 was taken";
    (void)vol.Unmount(1);

    // Copy 0 must still be torn at this point. If the mount or unmount above had written the table
    // back, copy 0 would be whole again and the next mount would succeed.
    WriteRange(img, copy1 + 2, std::string(2, '\0'));
    EXPECT_EQ(vol.Mount(0), err::InvalidFAT);
    EXPECT_FALSE(vol.IsMounted());
}

// Update writes, per copy: sector 0 with entry 1 free among the dirty runs,
// each run once, then sector 0 with entry 1 back.
TEST_F(FatTest, UpdateWritesTheEntryOneProtocol)
{
    std::string img = Image("update.img");
    MakeForeignImage(img, 16, 16, "-s 1");
    RecordingDevice dev(0, img.c_str());
    dev.Initialize();
    TestVolume vol(0, 1);
    vol.DeviceID(0, &dev);
    ASSERT_EQ(vol.Mount(0), 0);
    FAT *fat = vol.GetFAT();
    // Flushes whatever the mount left dirty, so that the following call can show that an update
    // with nothing to do writes no sector at all, not even the entry 1 pair.
    EXPECT_EQ(fat->Update(), 0);
    dev.writes.clear();
    EXPECT_EQ(fat->Update(), 0) << "nothing dirty";
    EXPECT_TRUE(dev.writes.empty());

    // 256 entries a sector.
    fat->SetNextCluster(512, fat->LastValue());   // sector 2
    fat->SetNextCluster(513, fat->LastValue());   // sector 2 again
    fat->SetNextCluster(1024, fat->LastValue());  // sector 4
    fat->SetNextCluster(1536, fat->LastValue());  // sector 6
    fat->SetNextCluster(2048, fat->LastValue());  // sector 8
    // Sectors 8 and 9 touch, so they go out as one write of two sectors. The clean sectors 3, 5
    // and 7 keep the other runs apart: a gap of even one sector is not bridged.
    fat->SetNextCluster(2400, fat->LastValue());  // sector 9: one run with 8
    dev.writes.clear();
    ASSERT_EQ(fat->Update(), 0);
    const unsigned long f0 = (unsigned long)vol.BootSector()->FirstFATSector(0);
    const unsigned long f1 = (unsigned long)vol.BootSector()->FirstFATSector(1);
    struct Expect {
        unsigned long lba;
        int count;
    };
    std::vector<Expect> expect;
    // The six writes for copy 0 are all done before copy 1 is begun. That order matters: while one
    // copy is marked torn the other still has its entry 1, so an interrupted update leaves a copy
    // that a mount accepts.
    for (unsigned long base : {f0, f1})
        for (Expect e : {Expect{0, 1}, Expect{2, 1}, Expect{4, 1}, Expect{6, 1}, Expect{8, 2}, Expect{0, 1}})
            expect.push_back({base + e.lba, e.count});
    // Has to be an ASSERT, since the loop below indexes the recorded writes by the expected count
    // of 12.
    ASSERT_EQ(dev.writes.size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i) {
        EXPECT_EQ(dev.writes[i].lba, expect[i].lba) << i;
        EXPECT_EQ(dev.writes[i].count, expect[i].count) << i;
        // Six writes per copy, so i = 0 and 6 open a copy and i = 5 and 11 close it.
        bool first = i % 6 == 0;
        bool last = i % 6 == 5;
        // Or-ing the two bytes gives 0 only if both are 0; and-ing them below gives 0xFF only if
        // both are 0xFF, which makes the entry 0xFFFF.
        if (first) {
            EXPECT_EQ(dev.writes[i].entry1lo | dev.writes[i].entry1hi, 0) << "entry 1 free while writing";
        }
        if (last) {
            EXPECT_EQ(dev.writes[i].entry1lo & dev.writes[i].entry1hi, 0xFF) << "entry 1 back";
        }
    }
    EXPECT_FALSE(fat->IsDirty());
}

// ---------------------------------------------------------------------------
// Table edge cases.

// A disk whose reads of sectors [failFrom, failTo) fail.
class FaultyReadDevice : public DiskDevice {
public:
    using DiskDevice::DiskDevice;
    // Fails a read that overlaps the range at all, not just one that starts in it. With the range
    // [10, 11), a read of 4 sectors from 8 fails (8 < 11 and 12 > 10), while one from 11 passes.
    // The device is not asked, so the buffer stays as it was.
    err::Code ReadSectors(void *b, unsigned long lba, unsigned short size, int count) override
    {
        if (lba < failTo && lba + (unsigned long)count > failFrom)
            return err::FileReadError;
        return DiskDevice::ReadSectors(b, lba, size, count);
    }
    // With both at 0 no read fails, because an unsigned lba is never below 0. Formatting and
    // mounting therefore work until a test sets a range.
    unsigned long failFrom = 0, failTo = 0;
};

// Keeps device and volume as members so that a test can unmount, mount again or make the device
// fail after the table was set up.
class TableFixture : public FatTest {
protected:
    // A formatter-style disk with an empty table, mounted.
    FAT *Open(int kind, uint64_t sectors, uint32_t clusterBytes, uint32_t meta, bool audio = false)
    {
        // The image name is the same for each call, and a later call replaces the device before
        // the volume that uses it. A test that opens several tables must therefore unmount before
        // the next call.
        std::string img = Image("table.img");
        nativetest::MakeSparse(img, sectors * 512);
        dev = std::make_unique<FaultyReadDevice>(0, img.c_str());
        dev->Initialize();
        vol = std::make_unique<TestVolume>(0, audio ? 0 : 1);
        vol->DeviceID(0, dev.get());
        FormatSpec spec;
        spec.sectors = sectors;
        spec.kind = kind;
        spec.clusterBytes = clusterBytes;
        spec.metaClusters = meta;
        spec.audio = audio;
        // Null when formatting fails, which is passed on as a null table for the caller to assert
        // on. Otherwise the boot sector is moved into the volume, which owns it from then on.
        auto bs = FormatLikeFormatter(dev.get(), spec);
        if (!bs)
            return nullptr;
        return vol->InitializeTable(std::move(bs), audio);
    }
    // Declared before the volume so that the volume, which points at it, is destroyed first.
    std::unique_ptr<FaultyReadDevice> dev;
    std::unique_ptr<TestVolume> vol;
};

TEST_F(TableFixture, FAT12EntryAcrossASectorMarksBoth)
{
    FAT *fat = Open(BootSector::kFAT12, 8192, 512, 1);
    ASSERT_NE(fat, nullptr);
    // Clears the dirty marks left by the set-up. Otherwise the next update could write both
    // sectors for some other reason and hide a missing mark.
    ASSERT_EQ(fat->Update(), 0);
    // Entry 341 starts at byte 341 * 1.5 = 511.5: its low four bits are the upper half of byte
    // 511, the last of sector 0, and the other eight are byte 512, the first of sector 1. For
    // 0x123 the 3 goes into sector 0 and the 0x12 into sector 1, so marking one sector would lose
    // part of the value.
    fat->SetNextCluster(341, 0x123);
    EXPECT_EQ(fat->NextCluster(341), 0x123u);
    ASSERT_EQ(fat->Update(), 0);  // dirty sectors 0 and 1 written
    (void)vol->Unmount(1);
    ASSERT_EQ(vol->Mount(0), 0);
    EXPECT_EQ(vol->GetFAT()->NextCluster(341), 0x123u) << "both halves reached the disk";
    EXPECT_EQ(vol->GetFAT()->NumClusters(), 4080u) << "cut to the FAT12 limit";
    EXPECT_EQ(vol->GetFAT()->NibbleCount(), 3);
}

TEST_F(TableFixture, MetaclusterLinks)
{
    FAT *fat = Open(BootSector::kFAT32, 200000, 32768, 3, true);
    ASSERT_NE(fat, nullptr);
    ASSERT_EQ(fat->MetaClusters(), 3u);
    // With 3 clusters per metacluster, metacluster c covers the real clusters from (c - 2) * 3 +
    // 2. So 5 is 11 to 13 and 9 begins at 23. One link becomes three real entries: 11 to 12, 12 to
    // 13, and 13 to 23.
    fat->SetNextCluster(5, 9);
    EXPECT_EQ(fat->RealCluster(11), 12u);
    EXPECT_EQ(fat->RealCluster(12), 13u);
    EXPECT_EQ(fat->RealCluster(13), 23u);
    EXPECT_EQ(fat->MetaToRealCluster(9), 23u);
    EXPECT_EQ(fat->RealToMetaCluster(23), 9u);
    EXPECT_TRUE(fat->IsValidMetaCluster(5));
    // An end mark goes into the last real entry; the inner ones keep linking through the
    // metacluster.
    fat->SetNextCluster(5, fat->LastValue());
    EXPECT_EQ(fat->RealCluster(13), fat->LastValue());
    fat->SetNextCluster(5, 0);
    // Or-ing the three entries shows with one comparison that freeing a metacluster clears each of
    // its real entries.
    EXPECT_EQ(fat->RealCluster(11) | fat->RealCluster(12) | fat->RealCluster(13), 0u);

    DirEntry entry{};
    // The same directory entry is read back in both numberings: metacluster 5 and its first real
    // cluster, 11.
    fat->FirstCluster(&entry, 5);
    EXPECT_EQ(fat->FirstRealCluster(&entry), 11u);
    EXPECT_EQ(fat->FirstCluster(&entry), 5u);

    // A middle real entry that ends the chain early.
    morva::test::LogCapture log;
    // The flag is global and the message is expected with it on, so it is put back afterwards. The
    // checks in between are EXPECTs, which do not leave the test before the restore.
    int saved = FILESYS_DebugFlag;
    FILESYS_DebugFlag = 1;
    fat->SetNextCluster(6, fat->LastValue());
    // Metacluster 6 covers real clusters 14 to 16, so 15 is the middle one. Its end mark
    // contradicts the chain that still has 16 behind it.
    fat->SetRealClusterValue(15, fat->LastValue());
    EXPECT_FALSE(fat->IsValidMetaCluster(6));
    EXPECT_EQ(log.Count("Early end"), 1);
    FILESYS_DebugFlag = saved;

    // The rebuilt metacluster table agrees after a write and a mount.
    fat->SetNextCluster(7, 8);
    fat->SetNextCluster(8, fat->LastValue());
    ASSERT_EQ(fat->Update(), 0);
    (void)vol->Unmount(1);
    ASSERT_EQ(vol->Mount(0), 0);
    EXPECT_EQ(vol->GetFAT()->NextCluster(7), 8u);
    EXPECT_EQ(vol->GetFAT()->NextCluster(8), vol->GetFAT()->LastValue());
    EXPECT_EQ(vol->GetFAT()->PrevCluster(8), 7u);
}

TEST_F(TableFixture, AllocationEdgeCases)
{
    FAT *fat = Open(BootSector::kFAT16, 65536, 2048, 1);
    ASSERT_NE(fat, nullptr);
    const uint32_t n = fat->NumClusters();
    uint32_t free0 = fat->FreeClusterCount(true);
    // NumClusters is one past the highest cluster number, and numbers 0 and 1 are not usable
    // clusters, so an empty table has n - 2 free.
    EXPECT_EQ(free0, n - 2);

    // Free clusters 10-12 and 15-20 only.
    for (uint32_t c = 2; c < n; ++c)
        fat->SetNextCluster(c, fat->LastValue());
    for (uint32_t c : {10u, 11u, 12u, 15u, 16u, 17u, 18u, 19u, 20u})
        fat->SetNextCluster(c, 0);
    // The table was edited entry by entry, so the search for free clusters has to start over
    // before its answers are compared.
    fat->ResetFreeClusters(false);
    EXPECT_EQ(fat->FreeClusterCount(true), 9u);
    // 10 to 12 is free but too short for four, so the run comes from 15 to 20 and takes 15 to 18.
    // That leaves 10 to 12 and 19 to 20, five clusters with no run longer than three.
    EXPECT_EQ(fat->GetContiguous(4), 15u);
    std::vector<uint32_t> run;
    for (uint32_t x = 15; fat->IsValidCluster(x); x = fat->NextCluster(x))
        run.push_back(x);
    EXPECT_EQ(run, (std::vector<uint32_t>{15, 16, 17, 18}));
    EXPECT_EQ(fat->NextCluster(18), fat->LastValue());
    EXPECT_EQ(fat->GetContiguous(4), 0u) << "no run of four left";
    EXPECT_EQ(fat->FreeClusterCount(true), 5u);

    // No free cluster at all.
    for (uint32_t c : {10u, 11u, 12u, 19u, 20u})
        fat->SetNextCluster(c, fat->LastValue());
    fat->ResetFreeClusters(false);
    // A full disk is told in two ways: calls that return a cluster number give 0, which is no
    // valid cluster, and ExtendChain gives an error code.
    EXPECT_EQ(fat->GetNextFreeCluster(false), 0u);
    EXPECT_EQ(fat->GrowChain(nullptr, 0), 0u);
    EXPECT_EQ(fat->ExtendChain(nullptr, 15, 1), err::DiskFull);
    EXPECT_EQ(fat->FreeClusterCount(true), 0u);

    // A walk past a two-cluster chain.
    morva::test::LogCapture log;
    fat->SetNextCluster(15, 16);
    fat->SetNextCluster(16, fat->LastValue());
    // Three steps from 15 are one to 16, one onto the end mark and one too many. The answer is 0
    // and not the end mark, and the overrun is logged once.
    EXPECT_EQ(fat->NextCluster(15, 3), 0u);
    EXPECT_EQ(log.Count("FAT16::NextCluster"), 1);

    fat->IncrementWaveHDRClusterCount(2);
    // Taking 5 from a count of 2 must stop at 0; plain unsigned arithmetic would wrap to
    // 4294967293.
    fat->DecrementWaveHDRClusterCount(5);
    EXPECT_EQ(fat->WaveHDRClusterCount(), 0u);
}

TEST_F(TableFixture, RefillContinuesAfterTheCache)
{
    FAT *fat = Open(BootSector::kFAT16, 65536, 2048, 1);
    ASSERT_NE(fat, nullptr);
    std::vector<uint32_t> taken;
    // Takes 128 clusters one at a time, 2 to 129, so that the next request needs a refill of the
    // cache.
    for (int i = 0; i < 128; ++i)
        taken.push_back(fat->GetNextFreeCluster(false));
    EXPECT_EQ(taken.front(), 2u);
    EXPECT_EQ(taken.back(), 129u);
    fat->FreeCluster(5);  // behind the search position
    EXPECT_EQ(fat->GetNextFreeCluster(false), 130u) << "refill goes on from the search position";
    fat->ResetFreeClusters(false);
    // Clusters 2 to 4 are passed over on the restart, since handing a cluster out leaves it taken
    // in the table; 5 is the lowest one given back.
    EXPECT_EQ(fat->GetNextFreeCluster(false), 5u) << "a restart finds it";

    // A cluster cached and then taken by a run is not handed out again.
    fat->ResetFreeClusters(false);
    // Looks at the next cached cluster without taking it, so the following calls can be checked
    // against a cluster that is still waiting in the cache.
    uint32_t next = fat->NextFreeCluster();
    uint32_t run = fat->GetContiguous(next, 3);
    EXPECT_NE(run, next) << "a run does not take a cached cluster";
    fat->SetNextCluster(next, fat->LastValue());  // something else takes it
    EXPECT_NE(fat->GetNextFreeCluster(false), next) << "re-checked on hand-out";
}

TEST_F(TableFixture, LockedAllocationAndBusyCount)
{
    Fat32Volume *v = nullptr;
    FAT *fat = Open(BootSector::kFAT16, 65536, 2048, 1);
    ASSERT_NE(fat, nullptr);
    v = vol.get();
    uint32_t before = fat->FreeClusterCount(true);
    // While the lock is set, each way of allocating tried here answers 0 as on a full disk, but
    // the free count is unchanged. A caller can thus tell a locked volume from a full one by the
    // count.
    v->LockFreeClusters(1);
    EXPECT_EQ(fat->GetNextFreeCluster(false), 0u);
    EXPECT_EQ(fat->GetContiguous(2), 0u);
    EXPECT_EQ(fat->GetImportNextCluster(), 0u);
    EXPECT_EQ(v->ReservedAudioCluster().ID(), 0u);
    EXPECT_EQ(fat->FreeClusterCount(true), before) << "the lock is not a count of 0";
    v->LockFreeClusters(0);
    EXPECT_NE(fat->GetNextFreeCluster(false), 0u);

    // The lock busy in another thread: the cached count, not 0.
    uint32_t known = fat->FreeClusterCount(true);
    // Handshake between the threads: 1 says the holder has the semaphore, 2 lets it go. The count
    // to compare with is taken before the holder starts.
    std::atomic<int> phase{0};
    std::thread holder([&] {
        RTXSemaphoreBlock block(FileSystem::SyncSem());
        phase = 1;
        while (phase.load() != 2)
            std::this_thread::yield();
    });
    while (phase.load() != 1)
        std::this_thread::yield();
    // This call must return without waiting for the semaphore. The holder leaves only once phase
    // is 2, which is set after this line, so a waiting call would hang the test.
    EXPECT_EQ(fat->FreeClusterCount(false), known);
    phase = 2;
    holder.join();
}

TEST_F(TableFixture, ClusterIOChecksClusterNumbers)
{
    FAT *fat = Open(BootSector::kFAT16, 65536, 2048, 1);
    ASSERT_NE(fat, nullptr);
    std::vector<uint8_t> buf(vol->BytesPerCluster(), 0x5A), back(buf.size());
    const unsigned long n = fat->NumClusters();
    // Valid numbers run from 2 to n - 1: both sides of the range are tried here, and the last
    // valid cluster is written and read back below.
    for (unsigned long bad : {0ul, 1ul, n, n + 100})
        EXPECT_EQ(vol->ReadCluster(back.data(), bad), err::InvalidCluster) << bad;
    EXPECT_EQ(vol->WriteCluster(buf.data(), n), err::InvalidCluster);
    ASSERT_EQ(vol->WriteCluster(buf.data(), n - 1), 0);
    ASSERT_EQ(vol->ReadCluster(back.data(), n - 1), 0);
    EXPECT_EQ(back, buf);
    ASSERT_EQ(vol->WriteClusters(buf.data(), 7, 1), 0) << "one sector";
    EXPECT_EQ(vol->ReadSectors(back.data(), 7, 1, 1), 0);
    // The buffer still held 0x5A from the comparison above, so a 0 must have come from the disk. A
    // cluster has 2048 / 512 = 4 sectors and only the first was written.
    EXPECT_EQ(back[0], 0) << "the second sector of cluster 7 untouched";

    // A volume with neither device nor table must answer with an error code or a default. Cluster
    // access reports the missing volume, while raw sector access reports the missing device.
    TestVolume bare(1, 1);
    EXPECT_EQ(bare.ReadCluster(back.data(), 5), err::NoVolume);
    EXPECT_EQ(bare.ReadSectors(back.data(), 5ul, 1u), err::NoSCSIDevice);
    EXPECT_EQ(bare.BytesPerCluster(), 131072u);
    EXPECT_FALSE(bare.IsNativeBWAV());
}

// ---------------------------------------------------------------------------
// The check.

TEST_F(TableFixture, CheckCountsStrayAndCrossLinkedChains)
{
    FAT *fat = Open(BootSector::kFAT16, 65536, 2048, 1);
    ASSERT_NE(fat, nullptr);
    // Owned chains A: 10-11-12, B: 20-21-12 (cross-linked into A's end).
    auto link = [&](std::vector<uint32_t> chain) {
        for (size_t i = 0; i < chain.size(); ++i)
            fat->SetNextCluster(chain[i], i + 1 < chain.size() ? chain[i + 1] : fat->LastValue());
    };
    link({10, 11, 12});
    link({20, 21});
    // Replaces the end mark of 21 with a link into chain A, so cluster 12 has two predecessors, 11
    // and 21.
    fat->SetNextCluster(21, 12);
    link({30, 31, 32, 33});           // stray: no entry owns it
    fat->SetNextCluster(40, 0xFFF2);  // a reserved value: left alone
    fat->SetNextCluster(41, 0xFF00);  // a link beyond the table: invalid
    fat->InitPrev();
    // The second table reads from the disk, so the hand-made chains must be written out first.
    ASSERT_EQ(fat->Update(), 0);

    std::unique_ptr<FAT> check(vol->NewFAT(1));
    ASSERT_NE(check, nullptr);
    ASSERT_EQ(check->Read(), 0);
    Fault fault(1);
    // The scratch table is used up by the walks: each owned chain is crossed off from its first
    // cluster. The walk from 10 takes 10, 11 and 12; the one from 20 takes 20 and 21 and then
    // meets 12 already gone, which counts as one cross link. What is left over afterwards has no
    // owner.
    check->ConsumeChain(10, nullptr, &fault, 1);
    check->ConsumeChain(20, nullptr, &fault, 1);
    EXPECT_EQ(fault.CrossCount(), 1);

    std::vector<std::pair<uint32_t, uint32_t>> kept;
    // Called with the first cluster and the length of a stray chain. Returning true keeps the
    // chain in the table; the invalid link in cluster 41 is not offered to it.
    fat->SetStrayHandler([&](uint32_t first, uint32_t count, uint32_t) {
        kept.push_back({first, count});
        return true;
    });
    ASSERT_EQ(fat->CheckIntegrity(check.get(), &fault), 0);
    EXPECT_EQ(fault.StrayCount(), 2) << "the stray chain and the invalid link";
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], (std::pair<uint32_t, uint32_t>{30, 4}));
    EXPECT_EQ(fat->NextCluster(41), 0u) << "invalid value freed on repair";
    EXPECT_EQ(fat->NextCluster(40), 0xFFF2u);
    EXPECT_EQ(fat->ChainCount(30), 4u) << "kept for its found file";

    // Without a handler the stray chain is freed.
    std::unique_ptr<FAT> check2(vol->NewFAT(1));
    ASSERT_EQ(check2->Read(), 0);
    fat->SetStrayHandler(nullptr);
    Fault again(1);
    check2->ConsumeChain(10, nullptr, &again, 1);
    check2->ConsumeChain(20, nullptr, &again, 1);
    ASSERT_EQ(fat->Update(), 0);
    // A fresh scratch table is read for the second check, because the first one has already had
    // its chains crossed off and the table has changed since.
    std::unique_ptr<FAT> check3(vol->NewFAT(1));
    ASSERT_EQ(check3->Read(), 0);
    check3->ConsumeChain(10, nullptr, &again, 1);
    check3->ConsumeChain(20, nullptr, &again, 1);
    ASSERT_EQ(fat->CheckIntegrity(check3.get(), &again), 0);
    // The first and last clusters of the stray chain are both looked at, so freeing just the head
    // would not pass.
    EXPECT_EQ(fat->NextCluster(30), 0u);
    EXPECT_EQ(fat->NextCluster(33), 0u);
}

// Loops and links out of range end every walk.
TEST_F(TableFixture, WalksOverDamagedTablesEnd)
{
    FAT *fat = Open(BootSector::kFAT16, 65536, 2048, 1);
    ASSERT_NE(fat, nullptr);
    fat->SetNextCluster(50, 51);
    fat->SetNextCluster(51, 52);
    fat->SetNextCluster(52, 50);      // a loop
    fat->SetNextCluster(60, 0xFFE0);  // out of range
    // A loop has no length, so the count is 0. A chain whose link leaves the table counts the
    // clusters up to that point, here the single cluster 60.
    EXPECT_EQ(fat->ChainCount(50), 0u) << "circular";
    EXPECT_EQ(fat->ChainCount(60), 1u);
    fat->InitPrev();
    // Clusters 50 to 52 have no end to extend, so the point is that the search for one stops and
    // reports no error.
    EXPECT_EQ(fat->ExtendChain(nullptr, 50, 1), 0);
    fat->FreeUnnamedChain(60);
    fat->FreeUnnamedChain(50);
    EXPECT_EQ(fat->NextCluster(50), 0u);
    std::unique_ptr<FAT> check(vol->NewFAT(1));
    ASSERT_EQ(check->Read(), 0);
    Fault fault(0);
    check->ConsumeChain(52, nullptr, &fault, 0);
}

// ---------------------------------------------------------------------------
// Reading a table in.

// The links a table read builds, worked out the plain way from the on-disk
// entries of one copy: every metacluster and every cluster one at a time.
struct LinkModel {
    // Indexed by metacluster number. In prev, 0 means no chain reached the cluster, the
    // last-cluster value marks the head of a chain, and a special cluster holds its own special
    // value.
    std::vector<uint32_t> next, prev;
    uint32_t freeCount = 0;
    // Keyed by the text looked for in the log, with the number of times it should appear there.
    std::map<std::string, int> said;  // the complaints of the backward walk
};

// The entries of a copy of the table held in `bytes` (`bits` wide).
std::vector<uint32_t> DiskEntries(const std::string &bytes, int bits)
{
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    // Whole entries that fit the bytes: 512 bytes hold 341 of 12 bits. The test in the 12-bit
    // branch keeps the two-byte read inside the buffer.
    std::vector<uint32_t> out(bytes.size() * 8 / size_t(bits));
    for (size_t c = 0; c < out.size(); ++c) {
        // The upper four bits of a FAT32 entry are not part of the cluster number and are masked
        // off. The top byte is widened to unsigned before the shift, since shifting it as an int
        // could reach the sign bit.
        if (bits == 32)
            out[c] = (p[4 * c] | p[4 * c + 1] << 8 | p[4 * c + 2] << 16 | uint32_t(p[4 * c + 3]) << 24) & 0x0FFFFFFF;
        else if (bits == 16)
            out[c] = p[2 * c] | p[2 * c + 1] << 8;
        else if (c * 3 / 2 + 1 < bytes.size())
            out[c] =
                (c & 1) ? (p[c * 3 / 2] | p[c * 3 / 2 + 1] << 8) >> 4 : (p[c * 3 / 2] | p[c * 3 / 2 + 1] << 8) & 0xFFF;
    }
    return out;
}

// Works in two passes: first each cluster's forward link from its real entries, then the backward
// links by walking chains in ascending order of cluster number. The order decides which of two
// predecessors is kept and which complaints arise, so it is part of the expected result.
LinkModel ModelLinks(const FAT &fat, const std::vector<uint32_t> &disk)
{
    const uint32_t n = fat.NumClusters(), m = fat.MetaClusters();
    LinkModel out;
    out.next.assign(n, 0);
    out.prev.assign(n, 0);
    // Real entries beyond the bytes read count as bad, so a metacluster hanging over the end is
    // not taken for free.
    auto real = [&](uint64_t r) { return r < disk.size() ? disk[r] : fat.BadValue(); };
    for (uint32_t c = 0; c < n; ++c) {
        if (m == 1 || c < 2) {
            out.next[c] = real(c);
            continue;
        }
        const uint64_t r = uint64_t(c - 2) * m + 2;
        uint32_t value = 0;
        // An end mark in the last real entry settles the metacluster whatever the entries before
        // it say. Otherwise the first special value wins, and failing that the last non-zero link.
        // All zero leaves the metacluster free.
        if (real(r + m - 1) == fat.LastValue()) {
            value = fat.LastValue();
        } else {
            for (uint32_t k = 0; k < m; ++k) {
                const uint32_t e = real(r + k);
                if (e == fat.BadValue() || e == fat.ReservedValue() || e == fat.LastValue() ||
                    e == fat.RFSReservedValue() || e == 0x0FFFFFFC) {
                    value = e;
                    break;
                }
                // Real to metacluster number, rounding down: with m = 4, metacluster 5 is real 14
                // to 17, and (14 + 6) / 4 and (17 + 6) / 4 both give 5. Inner links thus point to
                // the metacluster itself until the last entry overwrites them with the true
                // successor.
                if (e != 0)
                    value = uint32_t((uint64_t(e) + 2 * m - 2) / m);
            }
        }
        out.next[c] = value;
    }
    for (uint32_t c = 2; c < n; ++c)
        out.freeCount += out.next[c] == 0;
    std::vector<uint32_t> &next = out.next, &prev = out.prev;
    for (uint32_t i = 2; i < n; ++i) {
        const uint32_t x = next[i], p = prev[i];
        if (fat.IsFree(x)) {
            // Adding the bool creates the key even when the count stays 0, so the caller also
            // checks that the log is free of this message.
            out.said["Weird free"] += !fat.IsFree(p);
        } else if (fat.IsBad(x) || fat.IsReserved(x)) {
            if (fat.IsFree(p))
                prev[i] = x;
            else
                ++out.said["Weird special"];
        } else if (!fat.IsFree(p)) {
        } else if (fat.IsValidCluster(x)) {
            // An unreached cluster is taken for a head at first, though a link from a higher
            // number may show up later.
            prev[i] = fat.LastValue();
            for (uint32_t cur = i;;) {
                const uint32_t nx = next[cur];
                if (fat.IsLast(nx))
                    break;
                if (!fat.IsValidCluster(nx)) {
                    ++out.said["Bad chain"];
                    break;
                }
                if (fat.IsFree(prev[nx])) {
                    prev[nx] = cur;
                    cur = nx;
                    continue;
                }
                // The cluster was taken for a head and now gets its real predecessor. For the
                // chain 5, 3, 4 the walk from 3 marks 3 as head and links 4 to it; the walk from 5
                // then sets prev[3] to 5 and stops, as the rest is linked. If a predecessor is
                // already set, the first one stays and the second is a complaint.
                if (prev[nx] == fat.LastValue())
                    prev[nx] = cur;
                else
                    ++out.said["odd chain walk"];
                break;
            }
        } else if (fat.IsLast(x)) {
            prev[i] = fat.LastValue();
        } else {
            ++out.said["Unknown state"];
        }
    }
    return out;
}

// Damages a table at random: chains that end, run into each other, loop
// or leave the table, special values and stray on-disk entries inside
// metaclusters, most of them in the first piece of the table and at the
// edges of its second 64 KiB piece and of its 1 MiB read pieces; and
// links out into stretches nothing else touches, so that those stretches
// are passed over with a link leading into them.
void Damage(FAT &fat, uint32_t bits, uint32_t seed)
{
    // The seed is fixed by the caller, so a failing table comes out the same on the next run.
    std::mt19937 rng(seed);
    const uint32_t n = fat.NumClusters(), m = fat.MetaClusters();
    // Entries in 64 KiB: 16384 for FAT32 and 32768 for FAT16. A FAT12 table is treated as one
    // piece.
    const uint32_t perPiece = bits == 12 ? n : 65536 / (bits / 8);
    std::vector<uint32_t> edges;
    if (perPiece < n)
        edges.push_back(perPiece);
    // 1 MiB holds 262144 FAT32 entries, so with 4 per metacluster the edge is near metacluster
    // 262144 / 4 + 2 = 65538. The addition of 2 is approximate for uneven sizes, which the spread
    // in near() covers.
    for (uint64_t e = (1u << 20) * 8 / bits; e / m + 2 < n; e += (1u << 20) * 8 / bits)
        edges.push_back(uint32_t(e / m + 2));
    // Half of the picks fall within two clusters of an edge, if there is one, and the rest in the
    // first piece. The clamp keeps them in 2 to n - 1, so no link is set on an unusable number.
    auto near = [&]() -> uint32_t {
        if (!edges.empty() && rng() % 2)
            return std::clamp<uint32_t>(edges[rng() % edges.size()] + uint32_t(rng() % 5) - 2, 2, n - 1);
        return 2 + rng() % (std::min(perPiece, n) - 2);
    };
    // The last two are no special values but links out of range: 1 lies below the first cluster
    // and n + 5 beyond the table.
    const uint32_t specials[] = {
        fat.LastValue(), fat.BadValue(), fat.ReservedValue(), fat.RFSReservedValue(), 1, n + 5};
    for (int k = 0; k < 200; ++k) {
        uint32_t c = near();
        bool leftRunning = false;
        for (int i = 1 + int(rng() % 12); i > 0 && !leftRunning; --i) {
            // One step in ten jumps anywhere in the table and ends the chain there with no end
            // mark written, so the target often stays free with a link leading into it.
            leftRunning = rng() % 10 == 0;
            const uint32_t to = leftRunning ? 2 + rng() % (n - 2) : near();
            fat.SetNextCluster(c, to);
            c = to;
        }
        const uint32_t kind = leftRunning ? 3 : rng() % 4;  // an end, a special value, a loop back, left running
        if (kind == 0)
            fat.SetNextCluster(c, fat.LastValue());
        else if (kind == 1)
            fat.SetNextCluster(c, specials[rng() % std::size(specials)]);
        else if (kind == 2)
            fat.SetNextCluster(c, near());
        // Overwrites a single real entry so that the entries within a metacluster contradict each
        // other, a state SetNextCluster does not produce.
        if (m > 1 && rng() % 3 == 0)
            fat.SetRealClusterValue(fat.MetaToRealCluster(near()) + rng() % m,
                                    rng() % 2 ? specials[rng() % std::size(specials)] : rng() % (n * m));
    }
}

// A table read in pieces builds the same forward and backward links, free
// count and complaints as a plain entry-by-entry reading of its bytes, on
// every kind of table, with stretches passed over and pieces and
// metaclusters straddling the read pieces.
TEST_F(TableFixture, ReadBuildsTheLinksAPlainReadingWould)
{
    struct Case {
        const char *name;
        int kind;
        uint64_t sectors;
        uint32_t clusterBytes, meta;
    };
    const Case cases[] = {
        {"FAT32, 4 per metacluster, table over 1 MiB", BootSector::kFAT32, 21'000'000, 32768, 4},
        {"FAT32, 3 per metacluster (one straddles a read piece)", BootSector::kFAT32, 21'000'000, 32768, 3},
        {"FAT32 without metaclusters", BootSector::kFAT32, 2'600'000, 4096, 1},
        {"FAT16, table over one piece", BootSector::kFAT16, 260'000, 2048, 1},
        {"FAT12", BootSector::kFAT12, 8192, 512, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FAT *fat = Open(c.kind, c.sectors, c.clusterBytes, c.meta, c.meta > 1);
        ASSERT_NE(fat, nullptr);
        const int bits = c.kind == BootSector::kFAT32 ? 32 : c.kind == BootSector::kFAT16 ? 16 : 12;
        Damage(*fat, uint32_t(bits), uint32_t(c.sectors));
        ASSERT_EQ(fat->Update(), 0);
        // The model uses the bytes of copy 0 in the image and takes just the sizes and special
        // values from the table object, so it does not share the links under test.
        const LinkModel model = ModelLinks(
            *fat, DiskEntries(ReadRange(Image("table.img"), uint64_t(vol->BootSector()->FirstFATSector(0)) * 512,
                                        uint64_t(fat->TableSectors()) * 512),
                              bits));

        // A separate table is read, since the mounted one got its links from the calls in Damage
        // and not from a read. The log capture starts after those calls, so it counts the
        // complaints of this read alone.
        std::unique_ptr<FAT> read(vol->NewFAT(0));
        ASSERT_NE(read, nullptr);
        morva::test::LogCapture log;
        ASSERT_EQ(read->Read(), 0);
        for (uint32_t k = 2; k < read->NumClusters(); ++k) {
            ASSERT_EQ(read->NextCluster(k), model.next[k]) << "forward link of " << k;
            ASSERT_EQ(read->PrevCluster(k), model.prev[k]) << "backward link of " << k;
        }
        // Clusters held back for wave headers are left out of the table's free count, while the
        // model counts each zero link, so they are added back.
        EXPECT_EQ(read->FreeClusterCount(true) + read->WaveHDRClusterCount(), model.freeCount);
        int complaints = 0;
        for (const auto &[what, count] : model.said) {
            EXPECT_EQ(log.Count(what), count) << what;
            complaints += count;
        }
        // Without this, damage that missed the interesting places would let the comparison pass
        // with nothing to complain about.
        EXPECT_GT(complaints, 0) << "the damage reached the walk's complaints";
        (void)vol->Unmount(1);
    }
}

// A copy whose first piece is valid but whose later piece cannot be read
// gives way to the other copy, and nothing built from its first piece
// stays behind.
TEST_F(TableFixture, ReadFailureInsideACopyTakesTheOtherWhole)
{
    FAT *fat = Open(BootSector::kFAT32, 21'000'000, 32768, 4, true);
    ASSERT_NE(fat, nullptr);
    // 2048 sectors of 512 bytes are 1 MiB, the size of one read piece.
    ASSERT_GT(fat->TableSectors(), 2048u) << "more than one read piece";
    fat->SetNextCluster(10, 11);
    fat->SetNextCluster(11, fat->LastValue());
    // Its first real entry is (70000 - 2) * 4 + 2 = 279994, and at 128 entries a sector that is
    // sector 2187, past the first 2048.
    fat->SetNextCluster(70000, fat->LastValue());  // in the second read piece
    ASSERT_EQ(fat->Update(), 0);
    // Copy 0 alone: cluster 20 taken, which copy 1 does not know.
    const unsigned long first0 = (unsigned long)vol->BootSector()->FirstFATSector(0);
    // Four entries, one for each real cluster of the metacluster. Each reads 0x0F0000FF, which is
    // not 0, so cluster 20 is not free in copy 0. They begin at real entry 74, in the first
    // sector, and so are read before the failure.
    std::string entries(16, '\0');
    entries[0] = entries[4] = entries[8] = entries[12] = '\xFF';
    entries[3] = entries[7] = entries[11] = entries[15] = '\x0F';
    WriteRange(Image("table.img"), (uint64_t(first0) * 512) + uint64_t(fat->MetaToRealCluster(20)) * 4, entries);

    dev->failFrom = first0 + 2048;  // copy 0's second read piece
    dev->failTo = first0 + 2049;
    std::unique_ptr<FAT> read(vol->NewFAT(0));
    ASSERT_EQ(read->Read(), 0);
    EXPECT_EQ(read->NextCluster(10), 11u);
    EXPECT_EQ(read->PrevCluster(11), 10u);
    EXPECT_EQ(read->NextCluster(70000), read->LastValue());
    // A reader that kept the first piece of copy 0 and went on with copy 1 would show cluster 20
    // as taken here.
    EXPECT_EQ(read->NextCluster(20), 0u) << "copy 1's entry, not copy 0's";
    EXPECT_EQ(read->PrevCluster(20), 0u);

    // Copy 0's second piece and all of copy 1 unreadable: the read fails.
    dev->failTo = (unsigned long)vol->BootSector()->FirstFATSector(1) + 1;
    std::unique_ptr<FAT> none(vol->NewFAT(0));
    EXPECT_EQ(none->Read(), err::FileReadError);
}

}  // namespace
