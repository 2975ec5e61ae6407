// Folders and the mounted volume: a formatter-style disk formatted by the
// volume and judged by fsck.fat and mtools; mkfs.fat images read back; the
// folder edge cases; broadcast-wave audio folders; hot swap; the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/NativeImage.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXSemaphore.h"
#include "support/LogCapture.h"
#include "support/NativeVolume.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"

using nativetest::FormatSpec;
using nativetest::Mtools;
using nativetest::TestVolume;

namespace {

// Counts the device's sector transfers.
class CountingDevice : public DiskDevice {
public:
    using DiskDevice::DiskDevice;
    // Adds one per call whatever `count` is, and before the transfer is tried, so a call of many
    // sectors counts once and a failing call counts too.
    err::Code ReadSectors(void *b, unsigned long lba, unsigned short size, int count) override
    {
        ++reads;
        return DiskDevice::ReadSectors(b, lba, size, count);
    }
    err::Code WriteSectors(const void *b, unsigned long lba, unsigned short size, int count) override
    {
        ++writes;
        return DiskDevice::WriteSectors(b, lba, size, count);
    }
    // Running totals that nothing here resets by itself: a test sets them to 0, or keeps an
    // earlier value, just before the step it measures.
    int reads = 0, writes = 0;
};

// Fixture holding one disk image, the device on it and the volume on that device. Members are
// destroyed in reverse order, so the folders in `made` go before the volume they point to, the
// volume before its device, and the temporary folder last. Keep that order when adding members.
class FolderTest : public morva::test::StartedFileSystem<> {
protected:
    // A disk prepared as the formatter does, then formatted by the volume.
    void Format(const std::string &name, uint64_t sectors, int kind, uint32_t clusterBytes, uint32_t meta,
                const char *label, bool audio)
    {
        // Kept in the member so that Fsck() and the tests' own calls to mtools act on the disk
        // formatted last.
        img = dir / name;
        FormatSpec spec;
        spec.sectors = sectors;
        spec.kind = kind;
        spec.clusterBytes = clusterBytes;
        spec.metaClusters = meta;
        spec.audio = audio;
        spec.label = label;
        ASSERT_NO_FATAL_FAILURE(morva::test::FormatNativeVolume(img, spec, label, dev, vol));
        ASSERT_TRUE(vol->IsMounted());
    }

    // A new folder in `parent`, made as the volume's folder creation does.
    Directory *MakeFolder(Directory *parent, const char *name, int audio = 0)
    {
        // The entry comes first, because the Directory object is built on it. The parent's entry
        // is marked dirty after Initialize, so that parent->Write() at the end carries the entry
        // as Initialize left it.
        DirEntry *e = parent->CreateEntry(name, DirEntry::kSubdir);
        // EXPECT with a return of its own, because the fatal ASSERT macros work only in functions
        // that return void. Callers have to check for nullptr.
        EXPECT_NE(e, nullptr);
        if (!e)
            return nullptr;
        auto *d = new Directory(vol.get(), e, parent, 0);
        EXPECT_EQ(d->Initialize(audio, 0), 0);
        parent->SetDirty(e);
        EXPECT_EQ(d->Write(), 0);
        EXPECT_EQ(parent->Write(), 0);
        // `made` owns the object and the caller gets a borrowed pointer, which is dead after
        // made.clear(). Tests clear the list before they unmount, since the objects refer to the
        // volume and to entries of their parent.
        made.emplace_back(d);
        return d;
    }

    // The text returned holds the exit status beside the tool's output, so a test searches it for
    // "status 0".
    std::string Fsck() { return morva::test::FsckPartition(img, dir / "part.img"); }

    morva::test::TempDir dir{"folders"};
    std::string img;
    std::unique_ptr<CountingDevice> dev;
    std::unique_ptr<TestVolume> vol;
    std::vector<std::unique_ptr<Directory>> made;
};

// ---------------------------------------------------------------------------

TEST_F(FolderTest, FormattedAudioDiskIsCleanForFsckAndMtools)
{
    // 32,768-byte clusters in groups of 4 make metaclusters of 131,072 bytes.
    Format("audio.img", 4613734, BootSector::kFAT32, 32768, 4, "TAKES", true);
    Directory *root = vol->RootDir();
    ASSERT_NE(root, nullptr);
    Directory *audio = MakeFolder(root, "AUDIO", 1);
    Directory *user = MakeFolder(root, "USER");
    MakeFolder(user, "SONGS");
    ASSERT_NE(audio, nullptr);
    // Everything is written out while the folder objects still exist; then they are dropped, and
    // only after that is the volume unmounted. Fsck() reads the image itself, so whatever had not
    // been written by then would be missing from its verdict.
    ASSERT_EQ(vol->Update(1), 0);
    made.clear();
    (void)vol->Unmount(0);

    std::string fsck = Fsck();
    EXPECT_NE(fsck.find("status 0"), std::string::npos) << fsck;
    // Searched for apart from the status, so a message with either word fails the test even when
    // the tool ends with 0.
    EXPECT_EQ(fsck.find("wrong"), std::string::npos) << fsck;
    EXPECT_EQ(fsck.find("differ"), std::string::npos) << fsck;
    int status = 0;
    std::string listing = Mtools("mdir", img, "-/ ::", &status);
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("Volume in drive : is TAKES"), std::string::npos) << listing;
    EXPECT_NE(listing.find("AUDIO"), std::string::npos) << listing;
    EXPECT_NE(listing.find("SONGS"), std::string::npos) << listing;

    // And it mounts again with the same folders.
    ASSERT_EQ(vol->Mount(0), 0);
    // SONGS lies inside USER and so does not count among the root's entries.
    EXPECT_EQ(vol->RootDir()->NumEntries(), 3) << "label, AUDIO, USER";
}

// mkfs.fat images filled by mcopy mount; names and bytes agree with mtools.
TEST_F(FolderTest, ForeignImagesReadBack)
{
    struct Case {
        const char *name;
        int bits;
        uint64_t megabytes;
        const char *mkfs;
        int clusterBytes;
    };
    // `clusterBytes` has to agree with the -s option, which counts 512-byte sectors: 2 x 512 =
    // 1024, 4 x 512 = 2048, 1 x 512 = 512. The file sizes below are derived from it.
    const Case cases[] = {
        {"fat12", 12, 2, "-s 2", 1024}, {"fat16", 16, 20, "-s 4", 2048}, {"fat32", 32, 40, "-s 1", 512}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        img = dir / (std::string(c.name) + ".img");
        nativetest::MakeForeignImage(img, c.bits, c.megabytes, c.mkfs);
        std::map<std::string, std::string> files;
        for (int i = 0; i < 6; ++i) {
            std::string name = "FILE" + std::to_string(i) + ".BIN";
            std::string bytes;
            // File i is i x (clusterBytes + 77) bytes long. FILE0 is empty, and the others end
            // inside a cluster: FILE3 on the fat12 image has 3 x 1101 = 3303 bytes, three full
            // clusters and 231 bytes of a fourth. Adding i makes the contents differ from file to
            // file.
            for (int k = 0; k < c.clusterBytes * i + 77 * i; ++k)
                bytes += char((k * 31 + i) & 0xFF);
            std::ofstream(dir / name, std::ios::binary) << bytes;
            int status = 0;
            std::string out = Mtools("mcopy", img, dir / name + " ::" + name, &status);
            ASSERT_EQ(status, 0) << out;
            files[name] = bytes;
        }
        Mtools("mmd", img, "::FOLDER");
        int status = 0;
        std::string bare = Mtools("mdir", img, "-b ::", &status);
        std::set<std::string> mnames = morva::test::MdirBareNames(bare);

        dev = std::make_unique<CountingDevice>(0, img.c_str());
        dev->Initialize();
        vol = std::make_unique<TestVolume>(0, 1);
        vol->DeviceID(0, dev.get());
        ASSERT_EQ(vol->Mount(0), 0);
        Directory *root = vol->RootDir();
        std::set<std::string> ours;
        FAT *fat = vol->GetFAT();
        for (int i = 0; i < root->EntryCount(); ++i) {
            DirEntry *e = root->Entry(i);
            // Deleted or unused slots, long-name slots and the label are passed over, which leaves
            // the names that mdir lists. FOLDER is among them, but it has no bytes in `files`, so
            // just its name is compared.
            if (!e || e->IsEmpty() || e->IsLongFilename() || e->IsVolume())
                continue;
            ours.insert(e->GetFilename());
            auto it = files.find(e->GetFilename());
            if (it == files.end())
                continue;
            std::string got;
            std::vector<uint8_t> buf(vol->BytesPerCluster());
            // The chain is followed to its end in whole clusters and then cut to the size in the
            // entry. FILE1 on the fat12 image gives 2 x 1024 = 2048 bytes, cut to 1101. If the
            // chain ended too early, resize would fill up with zero bytes and the comparison would
            // fail.
            for (uint32_t x = fat->FirstCluster(e); fat->IsValidCluster(x); x = fat->NextCluster(x)) {
                ASSERT_EQ(vol->ReadCluster(buf.data(), x), 0);
                got.append(reinterpret_cast<char *>(buf.data()), buf.size());
            }
            got.resize(e->Size());
            // Compared inside EXPECT_TRUE, so a mismatch prints the file's name and not kilobytes
            // of binary data.
            EXPECT_TRUE(got == it->second) << e->GetFilename();
        }
        EXPECT_EQ(ours, mnames);
        (void)vol->Unmount(1);
    }
}

TEST_F(FolderTest, FolderEdgeCases)
{
    // A FAT32 root of three 4,096-byte clusters.
    Format("root32.img", 200000, BootSector::kFAT32, 4096, 1, "R32", false);
    Directory *root = vol->RootDir();
    // The larger root is written and mounted again, so the counts checked below come from the
    // chain on the disk and not from the object that was grown.
    ASSERT_EQ(root->Grow(3), 0);
    ASSERT_EQ(root->Write(), 0);
    ASSERT_EQ(vol->Update(1), 0);
    (void)vol->Unmount(0);
    ASSERT_EQ(vol->Mount(0), 0);
    // The pointer from before the unmount must not be used again; the root is fetched anew after
    // each mount.
    root = vol->RootDir();
    EXPECT_EQ(root->UnitCount(), 3);
    // 3 clusters x 4,096 bytes / 32 bytes per entry = 384 entries, and 12,288 / 512 = 24 sectors.
    EXPECT_EQ(root->EntryCount(), 384);
    EXPECT_EQ(root->SectorCount(), 24u);
    // Entry() without an index is the folder's own entry. A FAT root has none on the disk, so the
    // name seen here is one the program supplies.
    EXPECT_EQ(root->Entry()->GetFilename(), "~ROOT.DIR");
    EXPECT_EQ(root->FirstCluster(), 2u);

    // ".." of a folder under a root at cluster 2 names cluster 0.
    Directory *sub = MakeFolder(root, "SUB");
    ASSERT_NE(sub, nullptr);
    // Slot 0 is "." and slot 1 is "..". The 0 stands for the root alone: DEEPER, one level further
    // down, names SUB's true first cluster in its "..".
    EXPECT_EQ(sub->FirstCluster(sub->Entry(1)), 0u);
    EXPECT_EQ(sub->FirstCluster(sub->Entry(0)), sub->FirstCluster());
    Directory *deeper = MakeFolder(sub, "DEEPER");
    EXPECT_EQ(deeper->FirstCluster(deeper->Entry(1)), sub->FirstCluster());
    // The "." entry carries the same stamp as the folder's entry in its parent. The HotSwap test
    // depends on this rule, since the two disks there are made to differ in those stamps.
    EXPECT_EQ(deeper->Entry(0)->DateTime(), deeper->Entry()->DateTime());

    // NewEntry(0) after a deleted slot, NewEntry(1) past it.
    DirEntry *a = sub->CreateEntry("A.TXT", 0);
    DirEntry *b = sub->CreateEntry("B.TXT", 0);
    ASSERT_TRUE(a && b);
    a->MakeEmpty();
    // NewEntry finds a slot but does not claim it, which is why the next call can return the same
    // one. NewEntry(1) passes over the slot of A.TXT, deleted just above, and goes on beyond
    // B.TXT.
    DirEntry *atEnd = sub->NewEntry(1);
    EXPECT_GT(sub->EntryIndex(atEnd), sub->EntryIndex(b)) << "first slot whose first byte is 0";
    DirEntry *next = sub->NewEntry(0);
    EXPECT_EQ(next, atEnd) << "the deleted slot lies behind NextNewEntry";
    made.clear();
    (void)vol->Unmount(1);

    // A full FAT16 root: one unit of 16,384 bytes, and no growth.
    Format("root16.img", 65536, BootSector::kFAT16, 2048, 1, "R16", false);
    root = vol->RootDir();
    // The root of a FAT16 disk is a fixed area outside the clusters: 512 entries x 32 bytes =
    // 16,384 bytes, or 32 sectors, held as one unit.
    EXPECT_EQ(root->UnitCount(), 1);
    EXPECT_EQ(root->UnitSize(), 16384);
    EXPECT_EQ(root->SectorCount(), 32u);
    int madeCount = 1;  // the label
    // Each name is short enough to take a single slot. With the label counted as 1, the files F1
    // to F511 fill the 512 slots, and the next CreateEntry returns nullptr and ends the loop.
    while (root->CreateEntry(("F" + std::to_string(madeCount)).c_str(), 0))
        ++madeCount;
    EXPECT_EQ(madeCount, 512);
    EXPECT_EQ(root->NewEntry(0), nullptr);
    EXPECT_EQ(root->UnitCount(), 1);
}

// A folder chain longer than the FAT folder limit is a bad chain: shown
// empty, never written, and no gigabytes allocated for it.
TEST_F(FolderTest, OverlongFolderChainIsABadChain)
{
    Format("long.img", 131072, BootSector::kFAT16, 512, 1, "LONG", false);
    Directory *root = vol->RootDir();
    DirEntry *e = root->CreateEntry("HUGE", DirEntry::kSubdir);
    FAT *fat = vol->GetFAT();
    // A 512-byte cluster holds 16 entries, so 4,096 clusters give exactly 65,536 and 4,097 give
    // 65,552, the shortest chain over the limit.
    uint32_t run = fat->GetContiguous(4097);  // 4,097 x 16 entries > 65,536
    ASSERT_NE(run, 0u);
    fat->FirstCluster(e, run);
    morva::test::LogCapture log;
    // Built directly on the entry, so the chain is judged by the constructor; HasBadChain()
    // answers before anything has been read.
    Directory huge(vol.get(), e, root, 0);
    EXPECT_TRUE(huge.HasBadChain());
    EXPECT_EQ(log.Count("Bad metacluster chain"), 1);
    // Reading a bad chain still succeeds. It yields one unit whose first entry is the end mark, so
    // code that walks the folder stops at once.
    ASSERT_EQ(huge.Read(), 0);
    EXPECT_EQ(huge.UnitCount(), 1);
    EXPECT_TRUE(huge.Entry(0)->IsLastEntry());
    huge.SetDirty(0);
    // Set to 0 after the formatting, so that the check below sees just the writes made on behalf
    // of this folder. Write() and Update(1) both report success although they write nothing.
    dev->writes = 0;
    EXPECT_EQ(huge.Write(), 0);
    EXPECT_EQ(huge.Update(1), 0);
    EXPECT_EQ(dev->writes, 0);
    EXPECT_EQ(huge.NewEntry(0), nullptr) << "never grown";
}

// A native broadcast-wave audio folder: the disk's WAV entry shows as SND.
TEST_F(FolderTest, AudioFolderRealEntries)
{
    Format("bwav.img", 1200000, BootSector::kFAT32, 32768, 4, "!MORVA!", true);
    ASSERT_TRUE(vol->IsNativeBWAV());
    Directory *audio = MakeFolder(vol->RootDir(), "AUDIO", 1);
    ASSERT_NE(audio, nullptr);
    FAT *fat = vol->GetFAT();
    uint32_t run = fat->GetContiguous(4);  // header + 3 audio clusters
    ASSERT_NE(run, 0u);
    ASSERT_EQ(vol->Update(1), 0);
    // Byte position of slot 2, the first after "." and "..": the folder's first sector on the disk
    // x 512, plus 2 x 32. It has to be worked out while `audio` still exists, before made.clear().
    uint64_t entryOffset = audio->MapSector(0) * 512 + 2 * 32;
    made.clear();
    (void)vol->Unmount(0);

    // python writes the real entry "00000012.WAV" into slot 2.
    uint32_t first = run * 4 - 6;  // the metacluster's first real cluster
    // The size in the real entry includes the header: 4 x 131,072 = 524,288 bytes. The SND view
    // checked below leaves the header out and shows 3 x 131,072 = 393,216.
    uint32_t size = 4u * 131072u;
    int status = 0;
    // Writes one 32-byte entry: 11 name bytes, the attribute, 8 zero bytes, then the high half of
    // the first cluster, time, date, the low half and the size. That cluster is a real one:
    // metacluster m starts at (m - 2) x 4 + 2 = 4m - 6, so metacluster 5 starts at cluster 14. The
    // volume is unmounted meanwhile, so the new entry is read from the disk at the next mount.
    std::string out = nativetest::Run(
        "/usr/bin/python3 -c 'import struct,sys; f=open(sys.argv[1],\"r+b\"); f.seek(int(sys.argv[2])); "
        "f.write(b\"00000012WAV\" + bytes([0x20]) + bytes(8) + struct.pack(\"<HHHHI\", " +
            std::to_string(first >> 16) + ", 0, 0x5A21, " + std::to_string(first & 0xFFFF) + ", " +
            std::to_string(size) + "))' " + img + " " + std::to_string(entryOffset),
        &status);
    ASSERT_EQ(status, 0) << out;

    ASSERT_EQ(vol->Mount(0), 0);
    Directory *root = vol->RootDir();
    DirEntry *audioEntry = nullptr;
    for (int i = 0; i < root->EntryCount(); ++i)
        if (root->Entry(i) && root->Entry(i)->GetFilename() == "AUDIO")
            audioEntry = root->Entry(i);
    ASSERT_NE(audioEntry, nullptr);
    Directory *folder = nullptr;
    ASSERT_EQ(vol->GetDir(&folder, audioEntry, root), 0);
    ASSERT_TRUE(folder->HasRealEntries());
    // One slot seen in two ways: Entry() gives the entry as shown to the program, RealEntry() the
    // one that stands on the disk.
    DirEntry *snd = folder->Entry(2);
    DirEntry *wav = folder->RealEntry(2);
    EXPECT_EQ(snd->GetFilename(), "00000012.SND");
    EXPECT_EQ(wav->GetFilename(), "00000012.WAV");
    EXPECT_EQ(snd->Size(), 3u * 131072u);
    // The header fills one metacluster, which is four real clusters, so the shown file starts at
    // first + 4.
    EXPECT_EQ(vol->GetFAT()->FirstRealCluster(snd), first + 4) << "the first audio cluster after the header";

    // The shown entry is marked, yet the real one must go out. Update(0) leaves the change
    // waiting, and Update(1) writes it in a single device call.
    folder->SetDirty(snd);
    dev->writes = 0;
    EXPECT_EQ(folder->Update(0), 0);
    EXPECT_EQ(dev->writes, 0) << "Update(0) writes nothing in an audio folder";
    EXPECT_EQ(folder->Update(1), 0);
    EXPECT_EQ(dev->writes, 1);
    std::ifstream f(img, std::ios::binary);
    // Bytes 8 to 10 of an entry are the extension. Had the shown entry been written by mistake,
    // they would read SND.
    f.seekg(std::streamoff(entryOffset + 8));
    char ext[3];
    f.read(ext, 3);
    EXPECT_EQ(std::string(ext, 3), "WAV") << "the real entry reached the disk";
}

// Another disk's image put in under a mounted MORVA5.0 volume.
TEST_F(FolderTest, HotSwap)
{
    Format("swap.img", 65536, BootSector::kFAT16, 2048, 1, "!MORVA!", true);
    Directory *sub = MakeFolder(vol->RootDir(), "SUB");
    ASSERT_NE(sub, nullptr);
    DirEntry *subEntry = sub->Entry();
    ASSERT_EQ(vol->Update(1), 0);
    made.clear();

    // The other disk: the same layout, other stamps on SUB's "." and "..".
    std::string other = dir / "other.img";
    // The copy is taken after Update(1), so both images start out with the same folders.
    ASSERT_EQ(std::system(("cp --sparse=always " + img + " " + other).c_str()), 0);
    {
        // The second device and volume live in this block alone, so they are gone before the image
        // is copied over the first disk.
        CountingDevice odev(1, other.c_str());
        odev.Initialize();
        TestVolume ovol(1, 0);
        ovol.IsAudio(1);
        ovol.DeviceID(1, &odev);
        ASSERT_EQ(ovol.Mount(0), 0);
        Directory *oroot = ovol.RootDir();
        Directory *osub = nullptr;
        for (int i = 0; i < oroot->EntryCount(); ++i) {
            if (oroot->Entry(i) && oroot->Entry(i)->GetFilename() == "SUB") {
                ASSERT_EQ(ovol.GetDir(&osub, oroot->Entry(i), oroot), 0);
            }
        }
        ASSERT_NE(osub, nullptr);
        // Just the stamps inside SUB change. SUB's entry in the root keeps the old one, so the
        // root gives no hint of the exchange and SUB's own sector has to be looked at.
        osub->Entry(0)->DateTime(0x12345678);
        osub->Entry(1)->DateTime(0x12345678);
        // Marking entry 0 is enough for both: two 32-byte entries at the start of the folder share
        // one sector.
        osub->SetDirty(osub->Entry(0));
        ASSERT_EQ(ovol.Update(1), 0);
        (void)ovol.Unmount(1);
    }

    // Mounted, with SUB cached: then the other disk's bytes go in.
    (void)vol->Unmount(1);
    ASSERT_EQ(vol->Mount(0), 0);
    Directory *root = vol->RootDir();
    Directory *cached = nullptr;
    for (int i = 0; i < root->EntryCount(); ++i) {
        if (root->Entry(i) && root->Entry(i)->GetFilename() == "SUB") {
            // GetDir puts SUB into the cache. Without a cached folder there would be no old stamps
            // in memory to hold against the disk.
            ASSERT_EQ(vol->GetDir(&cached, root->Entry(i), root), 0);
        }
    }
    ASSERT_NE(cached, nullptr);
    (void)subEntry;
    // Checked first with the right disk in place, so that the error below can come from nothing
    // but the exchange.
    EXPECT_EQ(vol->CheckCache(0), 0);
    // cp writes into the existing file instead of putting a new one in its place, so a handle
    // already open on the image sees the other disk's bytes.
    ASSERT_EQ(std::system(("cp " + other + " " + img).c_str()), 0);
    std::string saved = dir / "saved.img";
    // A reference copy, made before the volume can react; the cmp further down uses it to show
    // that the image was left alone.
    ASSERT_EQ(std::system(("cp " + other + " " + saved).c_str()), 0);
    int swaps = FILEDIR_HackSwapCount;
    // Finding the exchange does three things together: the call returns an error, the volume turns
    // read-only and the global count rises by one. The count is compared with its earlier value,
    // since other code may have raised it before.
    EXPECT_EQ(vol->CheckCache(0), err::FileWriteError);
    EXPECT_TRUE(vol->IsReadOnly());
    EXPECT_EQ(FILEDIR_HackSwapCount.load(), swaps + 1);
    // Unmount(0) writes waiting changes back on a normal volume. With this folder dirty, the cmp
    // below shows that the read-only state held them off.
    cached->SetDirty(cached->Entry(0));  // something waits to be written
    (void)vol->Unmount(0);
    EXPECT_EQ(std::system(("cmp -s " + img + " " + saved).c_str()), 0) << "nothing written to the other disk";

    // CheckHotSwap(1) repairs the stamps on a fresh mount.
    vol->IsReadOnly(0);
    ASSERT_EQ(vol->Mount(0), 0);
    root = vol->RootDir();
    for (int i = 0; i < root->EntryCount(); ++i)
        if (root->Entry(i) && root->Entry(i)->GetFilename() == "SUB") {
            // A separate object outside the cache, so Read() has to fetch the folder from the
            // disk. The stamp in the root's entry is the one that counts: "." is brought into line
            // with it.
            Directory stale(vol.get(), root->Entry(i), root, 0);
            ASSERT_EQ(stale.Read(), 0);  // Read corrects and writes the stamps
            EXPECT_EQ(stale.Entry(0)->DateTime(), root->Entry(i)->DateTime());
        }
}

TEST_F(FolderTest, MountCountAndTheCache)
{
    Format("cache.img", 131072, BootSector::kFAT16, 2048, 1, "CACHE", false);
    Directory *root = vol->RootDir();
    std::vector<DirEntry *> entries;
    for (int i = 0; i < 100; ++i) {
        Directory *d = MakeFolder(root, ("D" + std::to_string(i)).c_str());
        ASSERT_NE(d, nullptr);
        entries.push_back(d->Entry());
    }
    ASSERT_EQ(vol->Update(1), 0);
    made.clear();
    (void)vol->Unmount(0);

    dev->reads = 0;
    ASSERT_EQ(vol->Mount(0), 0);
    int afterOne = dev->reads;
    // A mount of a mounted volume just raises the count, so it takes two unmounts before
    // IsMounted() turns false.
    ASSERT_EQ(vol->Mount(0), 0);
    EXPECT_EQ(dev->reads, afterOne) << "a second mount reads nothing";
    (void)vol->Unmount(0);
    EXPECT_TRUE(vol->IsMounted());
    (void)vol->Unmount(0);
    EXPECT_FALSE(vol->IsMounted());

    ASSERT_EQ(vol->Mount(0), 0);
    root = vol->RootDir();
    std::vector<DirEntry *> folders;
    for (int i = 0; i < root->EntryCount(); ++i)
        if (root->Entry(i) && root->Entry(i)->IsSubdir())
            folders.push_back(root->Entry(i));
    ASSERT_EQ(folders.size(), 100u);
    for (int i = 0; i < 99; ++i) {
        Directory *d = nullptr;
        ASSERT_EQ(vol->GetDir(&d, folders[size_t(i)], root), 0);
        // A changed folder must not be pushed out of the cache, or its changes would be lost. With
        // all 99 slots dirty there is no room for the hundredth folder, and GetDir refuses it.
        d->SetDirty(d->Entry(0));
    }
    EXPECT_EQ(vol->CachedDirCount(), 99);
    Directory *d = nullptr;
    EXPECT_EQ(vol->GetDir(&d, folders[99], root), err::TooManyDirectories);
    // New folders enter at slot 0 and move the others back, so slot 98, the last, holds
    // folders[0], the first one loaded. Once written it is clean and can give way.
    Directory *oldest = vol->CachedDir(98);
    ASSERT_EQ(oldest->Update(1), 0);  // one clean folder
    ASSERT_EQ(vol->GetDir(&d, folders[99], root), 0);
    EXPECT_EQ(vol->CachedDir(0), d);
    EXPECT_EQ(vol->CachedDirCount(), 99);
    Directory *again = nullptr;
    // Just folders[0] has left the cache, so this is a hit on an object that was already there.
    ASSERT_EQ(vol->GetDir(&again, folders[5], root), 0);
    EXPECT_EQ(vol->CachedDir(0), again) << "a hit moves to slot 0";
}

TEST_F(FolderTest, UnmountWritesBackUnlessForcedOrReadOnly)
{
    Format("wb.img", 65536, BootSector::kFAT16, 2048, 1, "WB", false);
    // Creating the entry is enough to make the volume dirty; no separate SetDirty is needed.
    ASSERT_NE(vol->RootDir()->CreateEntry("KEPT.TXT", 0), nullptr);
    EXPECT_TRUE(vol->IsDirty());
    (void)vol->Unmount(0);
    ASSERT_EQ(vol->Mount(0), 0);
    // Fetches the root on each call, because the pointer does not outlast an unmount. Empty slots
    // are skipped, so the name of a deleted file is not taken for a file that is there.
    auto has = [&](const char *name) {
        Directory *r = vol->RootDir();
        for (int i = 0; i < r->EntryCount(); ++i)
            if (r->Entry(i) && !r->Entry(i)->IsEmpty() && r->Entry(i)->GetFilename() == name)
                return true;
        return false;
    };
    EXPECT_TRUE(has("KEPT.TXT")) << "written back by the last unmount";

    morva::test::LogCapture log;
    ASSERT_NE(vol->RootDir()->CreateEntry("LOST.TXT", 0), nullptr);
    (void)vol->Unmount(1);
    EXPECT_EQ(log.Count("dropped (forced unmount)"), 1);
    ASSERT_EQ(vol->Mount(0), 0);
    EXPECT_FALSE(has("LOST.TXT"));

    ASSERT_NE(vol->RootDir()->CreateEntry("RO.TXT", 0), nullptr);
    // Set after the entry was made, so a change is already waiting. Update(1) reports the
    // protection to its caller, while the unmount drops the change and leaves a line in the log.
    vol->IsReadOnly(1);
    EXPECT_EQ(vol->Update(1), err::WriteProtected);
    (void)vol->Unmount(0);
    EXPECT_EQ(log.Count("dropped (read-only volume)"), 1);
    vol->IsReadOnly(0);
    ASSERT_EQ(vol->Mount(0), 0);
    EXPECT_FALSE(has("RO.TXT"));
}

// Asking whether a volume is dirty never reads its folders while another
// task holds the file system semaphore (it may be dropping a cached folder
// that very moment), and never waits for it either: a busy semaphore means
// the volume is being changed, which counts as dirty. Once the semaphore is
// free the folders answer again.
TEST_F(FolderTest, DirtyQuestionNeitherWaitsNorReadsUnderAnotherTask)
{
    Format("busy.img", 65536, BootSector::kFAT16, 2048, 1, "BUSY", false);
    ASSERT_EQ(vol->Update(1), 0);
    ASSERT_FALSE(vol->IsDirty());

    // Both start at 0. `held` tells the test that the thread has the lock, and `done` tells the
    // thread to let it go when its function returns.
    RTXSimpleSem held(0, "held"), done(0, "done");
    std::thread holder([&] {
        RTXSemaphoreBlock lock(FAT::TableLock());
        held.Signal();
        done.Wait(10000000);
    });
    // Without this wait the question below could be asked before the thread has the lock, and
    // would then be answered with false.
    ASSERT_EQ(held.Wait(10000000), 0);
    // The volume was found clean just above, so the answer true can come from the busy semaphore
    // alone.
    EXPECT_TRUE(vol->IsDirty()) << "busy: answered at once, as dirty";
    done.Signal();
    // join() returns after the thread's lock object is destroyed, so the semaphore is certain to
    // be free for the next question.
    holder.join();
    EXPECT_FALSE(vol->IsDirty()) << "free again: the folders answer";

    // The holder itself asks through the semaphore it holds.
    RTXSemaphoreBlock lock(FAT::TableLock());
    // The same task may take the semaphore again, so the holder gets the true answer and not the
    // "busy" one.
    EXPECT_FALSE(vol->IsDirty());
}

}  // namespace

// A folder removed while it has changes not yet written leaves no object in
// the volume's cache. A folder object left there would be written over its
// freed cluster by the next update, whatever the cluster holds by then: here
// a file that takes the cluster, whose bytes mtools reads back; fsck.fat
// judges the table.
TEST_F(FolderTest, RemovedFolderWithUnwrittenChangesLeavesTheCache)
{
    constexpr unsigned char kFolders = 0x20;  // the volume's search for folders
    Format("rmdir.img", 131072, BootSector::kFAT16, 2048, 1, "RMDIR", false);
    ASSERT_EQ(vol->CreateDir("\\OLD", 0, true), 0);
    DirEntry *old = vol->FindFile("\\OLD", kFolders);
    ASSERT_NE(old, nullptr);
    Directory *folder = nullptr;
    // Brings the folder into the cache, where the removal has to find it.
    ASSERT_EQ(vol->GetDir(&folder, old, vol->RootDir()), 0);
    const unsigned long first = folder->FirstCluster();
    // An entry made and removed again: the folder is empty but changed.
    DirEntry *gone = folder->CreateEntry("GONE.TXT", 0);
    ASSERT_NE(gone, nullptr);
    // The folder must be empty to be removed and must still have something to write. Making an
    // entry and taking it out again gives both.
    ASSERT_EQ(folder->RemoveEntry(gone, 1), 0);

    ASSERT_EQ(vol->RemoveDir("\\OLD", 0, true), 0);
    for (int i = 0; i < vol->CachedDirCount(); ++i)
        EXPECT_NE(vol->CachedDir(i)->FirstCluster(), first) << "a removed folder is still cached in slot " << i;

    // A file of one cluster takes the lowest free run: the folder's.
    const unsigned long C = vol->BytesPerCluster();
    ASSERT_EQ(vol->ReserveFile("\\DATA.BIN", (long long)C), 0);
    DirEntry *data = vol->FindFile("\\DATA.BIN", 0);
    ASSERT_NE(data, nullptr);
    // The test proves something only if the file lands on the freed cluster; elsewhere, a leftover
    // folder object would do its damage unseen.
    ASSERT_EQ(vol->FAT()->FirstCluster(data), first) << "the file should take the freed cluster";
    std::vector<uint8_t> pattern(C);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(i * 7 + 3);
    // The data goes out before Update(1), which writes the changed folders. A leftover object for
    // OLD would then overwrite these bytes and show up in the comparison.
    ASSERT_EQ(vol->WriteCluster(pattern.data(), first), 0);
    ASSERT_EQ(vol->Update(1), 0);

    int status = 0;
    const std::string out = dir / "data.bin";
    std::string copy = Mtools("mcopy -n", img, "::/DATA.BIN " + out, &status);
    ASSERT_EQ(status, 0) << copy;
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(back == pattern) << "the file's cluster was written over";
    std::string part = dir / "part.img";
    // fsck.fat expects the file system to start at byte 0, so the partition is cut out of the disk
    // image first.
    nativetest::ExtractPartition(img, part);
    std::string fsck = nativetest::Run("fsck.fat -n " + part, &status);
    EXPECT_EQ(status, 0) << fsck;
}
