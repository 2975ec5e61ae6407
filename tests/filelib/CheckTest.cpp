// The disk check: python-injected faults, one image each, counted as found
// and, once repaired, judged clean by fsck.fat; found chains listed by mdir.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "filelib/Directory.h"
#include "filelib/FAT.h"
#include "filelib/Fault.h"
#include "filelib/NativeImage.h"
#include "rtx/ErrorCodes.h"
#include "support/NativeVolume.h"
#include "support/StartedFileSystem.h"
#include "support/TempHome.h"

using nativetest::FormatLikeFormatter;
using nativetest::FormatSpec;
using nativetest::Mtools;
using nativetest::TestVolume;

namespace {

// Offsets count bytes from the start of the image file, since the faults are written into that
// file and not through the volume. The chains are kept in link order, so f1[2] is F1.DAT's last
// cluster.
struct Layout {
    uint64_t fat0, fat1;                  // byte offsets of the two FAT copies
    uint64_t f1Entry, f2Entry, subEntry;  // byte offsets of root entries
    uint64_t subSlot2;                    // byte offset of SUB's third slot
    uint32_t subCluster;
    std::vector<uint32_t> f1, f2;  // chains
};

// Make builds a healthy disk and leaves it unmounted, Link collects table writes, Inject applies
// them to the image file, and the tests then run CheckIntegrity on the same volume object.
class CheckTest : public morva::test::StartedFileSystem<> {
protected:
    // A FAT16 disk with F1.DAT and F2.DAT (3 clusters each) and SUB.
    Layout Make()
    {
        img = dir / "check.img";
        nativetest::MakeSparse(img, 65536 * 512);
        dev = std::make_unique<DiskDevice>(0, img.c_str());
        dev->Initialize();
        vol = std::make_unique<TestVolume>(0, 1);
        vol->DeviceID(0, dev.get());
        vol->DriveLetter('0');
        FormatSpec spec;
        // Matches the 65536 * 512 bytes of the image. At 2048 bytes, or 4 sectors, a cluster,
        // there are at most 16384 clusters, which is within the FAT16 range and gives the 2-byte
        // table entries Link relies on.
        spec.sectors = 65536;
        spec.kind = BootSector::kFAT16;
        spec.clusterBytes = 2048;
        spec.metaClusters = 1;
        spec.audio = false;
        spec.label = "CHECK";
        EXPECT_TRUE(FormatLikeFormatter(dev.get(), spec));
        EXPECT_EQ(vol->Initialize("CHECK", 512), 0);
        Directory *root = vol->RootDir();
        FAT *fat = vol->GetFAT();
        Layout l;
        DirEntry *f1 = root->CreateEntry("F1.DAT", 0);
        DirEntry *f2 = root->CreateEntry("F2.DAT", 0);
        EXPECT_EQ(fat->ExtendChain(f1, 0, 3), err::NoError);
        EXPECT_EQ(fat->ExtendChain(f2, 0, 3), err::NoError);
        // 6144 bytes fill the three clusters exactly; any other cluster count for the size would
        // be a fault in the clean row too.
        f1->Size(3 * 2048);
        f2->Size(3 * 2048);
        // The walk stops at the first value that is no valid cluster, which for a sound chain is
        // its end mark.
        for (uint32_t x = fat->FirstCluster(f1); fat->IsValidCluster(x); x = fat->NextCluster(x))
            l.f1.push_back(x);
        for (uint32_t x = fat->FirstCluster(f2); fat->IsValidCluster(x); x = fat->NextCluster(x))
            l.f2.push_back(x);
        DirEntry *subEntry = root->CreateEntry("SUB", DirEntry::kSubdir);
        Directory sub(vol.get(), subEntry, root, 0);
        EXPECT_EQ(sub.Initialize(0, 0), 0);
        EXPECT_EQ(sub.Write(), 0);
        root->SetDirty(subEntry);
        EXPECT_EQ(vol->Update(1), 0);
        BootSector *bs = vol->BootSector();
        // The offsets are worked out while the volume is still mounted, because they come from its
        // boot sector, table and root folder.
        l.fat0 = bs->FirstFATSector(0) * 512;
        l.fat1 = bs->FirstFATSector(1) * 512;
        uint64_t rootStart = bs->FirstDirSector() * 512;
        // A directory entry takes 32 bytes, so the entry at index 2 starts 64 bytes into the root
        // folder.
        l.f1Entry = rootStart + uint64_t(root->EntryIndex(f1)) * 32;
        l.f2Entry = rootStart + uint64_t(root->EntryIndex(f2)) * 32;
        l.subEntry = rootStart + uint64_t(root->EntryIndex(subEntry)) * 32;
        l.subCluster = fat->FirstCluster(subEntry);
        // The first two slots of a FAT subfolder are for "." and "..", so a planted entry goes
        // into the third, 64 bytes into the cluster.
        l.subSlot2 = bs->MapCluster(l.subCluster) * 512 + 2 * 32;
        (void)vol->Unmount(0);
        return l;
    }

    // python writes little-endian 16- and 32-bit values at byte offsets.
    void Inject(const std::vector<std::tuple<uint64_t, int, uint32_t>> &writes)
    {
        // The script is passed to the shell in single quotes, so it may hold only double quotes.
        // Mode r+b changes bytes in place without truncating the image.
        std::string script = "import struct,sys; f=open(sys.argv[1],\"r+b\")";
        for (auto [offset, width, value] : writes)
            script += "; f.seek(" + std::to_string(offset) + "); f.write(struct.pack(\"" + (width == 2 ? "<H" : "<I") +
                      "\", " + std::to_string(value) + "))";
        int status = 0;
        std::string out = nativetest::Run("/usr/bin/python3 -c '" + script + "' " + img, &status);
        ASSERT_EQ(status, 0) << out;
    }
    // A FAT16 entry in both copies.
    void Link(const Layout &l, std::vector<std::tuple<uint64_t, int, uint32_t>> &w, uint32_t c, uint32_t v)
    {
        // Cluster 500's entry lies 1000 bytes into each table. Writing both copies alike keeps
        // them equal, so the broken chain is the only fault.
        w.push_back({l.fat0 + 2ull * c, 2, v});
        w.push_back({l.fat1 + 2ull * c, 2, v});
    }

    std::string Fsck() { return morva::test::FsckPartition(img, dir / "part.img"); }

    morva::test::TempDir dir{"check"};
    std::string img;
    std::unique_ptr<DiskDevice> dev;
    std::unique_ptr<TestVolume> vol;
};

TEST_F(CheckTest, InjectedFaults)
{
    // The four numbers are what the counting pass must report; the repair pass may report more.
    struct Case {
        const char *name;
        int cross, stray, trunc, other;
        bool repairable;
        const char *listed;  // a name mdir lists after the repair
    };
    const Case cases[] = {
        {"clean", 0, 0, 0, 0, true, nullptr},
        {"cross-link", 1, 1, 0, 0, false, nullptr},  // F2 ends in F1's last cluster; its own is stray
        {"stray chain", 0, 1, 0, 0, true, "FILE0001.CHK"},
        {"size too large", 0, 0, 1, 0, true, nullptr},
        {"size too small", 0, 0, 1, 0, true, "FILE0001.CHK"},  // the cut tail is found on repair
        {"size 100 with cluster 0", 0, 1, 0, 1, true, "FILE0001.CHK"},
        {"folder of size 512", 0, 0, 0, 1, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a newly formatted image, so no fault carries over from the row
        // before.
        Layout l = Make();
        std::vector<std::tuple<uint64_t, int, uint32_t>> w;
        std::string name = c.name;
        // F2's second cluster now leads to F1's third, which two chains then share, while F2's own
        // third cluster has nothing leading to it.
        if (name == "cross-link")
            Link(l, w, l.f2[1], l.f1[2]);
        if (name == "stray chain") {
            // Three linked clusters that no directory entry names count as one stray chain, not
            // three.
            Link(l, w, 500, 501);
            Link(l, w, 501, 502);
            Link(l, w, 502, 0xFFFF);
        }
        // 6145 bytes would need a fourth cluster, but the chain has three.
        if (name == "size too large")
            w.push_back({l.f1Entry + 28, 4, 3 * 2048 + 1});
        // One byte needs one cluster, so the other two of the chain are surplus.
        if (name == "size too small")
            w.push_back({l.f1Entry + 28, 4, 1});
        if (name == "size 100 with cluster 0") {
            // Bytes 26 and 28 of an entry hold the low word of the first cluster and the size.
            // With the cluster zeroed, F1's old chain becomes stray, and the size without a chain
            // is the other fault.
            w.push_back({l.f1Entry + 26, 2, 0});
            w.push_back({l.f1Entry + 28, 4, 100});
        }
        // FAT keeps the size field of a folder at zero.
        if (name == "folder of size 512")
            w.push_back({l.subEntry + 28, 4, 512});
        if (!w.empty())
            Inject(w);

        Fault count(0);
        ASSERT_EQ(vol->CheckIntegrity(&count), 0);
        EXPECT_EQ(count.CrossCount(), c.cross);
        EXPECT_EQ(count.StrayCount(), c.stray);
        EXPECT_EQ(count.TruncCount(), c.trunc);
        EXPECT_EQ(count.OtherCount(), c.other);
        EXPECT_FALSE(vol->IsMounted()) << "a check ends unmounted";

        Fault repair(1);
        ASSERT_EQ(vol->CheckIntegrity(&repair), 0);
        // Cutting a chain during the repair can free a tail that is then found as a stray chain,
        // so the total may exceed the first count.
        EXPECT_GE(repair.TotalCount(), count.TotalCount());
        if (!c.repairable)
            continue;
        std::string fsck = Fsck();
        // The helper's text includes the exit status, and fsck.fat exits with 0 when it finds no
        // errors.
        EXPECT_NE(fsck.find("status 0"), std::string::npos) << fsck;
        Fault again(0);
        ASSERT_EQ(vol->CheckIntegrity(&again), 0);
        EXPECT_EQ(again.TotalCount(), 0) << "nothing left after the repair";
        if (c.listed) {
            int status = 0;
            std::string listing = Mtools("mdir", img, "-b ::", &status);
            EXPECT_NE(listing.find(c.listed), std::string::npos) << listing;
        }
        ASSERT_EQ(vol->Mount(0), 0);
        if (name == "size too large" || name == "size too small") {
            DirEntry *f1 = nullptr;
            Directory *root = vol->RootDir();
            for (int i = 0; i < root->EntryCount(); ++i)
                if (root->Entry(i) && root->Entry(i)->GetFilename() == "F1.DAT")
                    f1 = root->Entry(i);
            ASSERT_NE(f1, nullptr);
            // The repair fits the size to the clusters kept: 6145 falls to 6144 with three
            // clusters, and 1 rises to 2048 with one.
            EXPECT_EQ(f1->Size(), name == "size too large" ? 3u * 2048u : 2048u);
            EXPECT_EQ(vol->GetFAT()->ChainCount(vol->GetFAT()->FirstCluster(f1)), name == "size too large" ? 3u : 1u);
        }
        (void)vol->Unmount(0);
    }
}

// A folder entry that names its own folder again (a loop in the tree, as a
// damaged disk may hold): the check ends and counts a cross-link.
TEST_F(CheckTest, LoopedFolderTreeEnds)
{
    Layout l = Make();
    std::vector<std::tuple<uint64_t, int, uint32_t>> w;
    w.push_back({l.subSlot2, 4, 0x504F4F4C});  // "LOOP"
    w.push_back({l.subSlot2 + 4, 4, 0x20202020});
    // Stored little-endian, this gives three spaces for the extension at bytes 8 to 10 and the
    // folder attribute 0x10 at byte 11.
    w.push_back({l.subSlot2 + 8, 4, 0x10202020});  // blank extension, folder
    // The entry's first cluster is SUB's own, so descending into LOOP reads SUB again.
    w.push_back({l.subSlot2 + 26, 2, l.subCluster});
    Inject(w);
    Fault fault(0);
    ASSERT_EQ(vol->CheckIntegrity(&fault), 0);
    EXPECT_GE(fault.CrossCount(), 1);
}

}  // namespace
