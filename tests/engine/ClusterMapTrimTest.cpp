// Cluster usage maps on a native volume: regions marked, files trimmed
// (first run kept, middle freed, later runs moved into new files), every
// used run recorded in the file map; library files only on request; a
// region beyond its chain, a broken chain and a full disk; volumes whose
// audio clusters take three table clusters. fsck.fat judges the volume
// after each trim.
#include <gtest/gtest.h>

#include "NativeEngine.h"
#include "filelib/BootSector.h"
#include "filelib/FAT.h"
#include "model/ClusterMap.h"
#include "model/FileMap.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/ErrorCodes.h"
#include "scsi/SDevice.h"
#include "support/LogCapture.h"

namespace {

using nativeengine::kBay;

class ClusterMapTrim : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        MountNative(false);
        spc = (long long)vol->SamplesPerCluster();
    }
    // A file of n clusters written to the disk; its identifier and chain.
    FileID MakeFile(int n, std::vector<unsigned long> *chain = nullptr)
    {
        FileID fid;
        std::unique_ptr<AudioFile> file(engine->GetNewFile(&fid, 0, 0, 0, 0));
        EXPECT_NE(file, nullptr);
        std::vector<unsigned long> clusters = Record(file.get(), n);
        EXPECT_EQ(vol->Update(1), 0);
        EXPECT_EQ(vol->ReclaimReservedClusters(1), 0);
        if (chain)
            *chain = clusters;
        return fid;
    }
    // Marks clusters [first, first + count) of the file through a region.
    int Mark(ClusterMap &map, FileID fid, long long first, long long count)
    {
        Region r(SampleNumber(1000000 + first * spc), fid, SampleNumber(first * spc), SampleNumber(count * spc));
        return map.MarkRegion(&r);
    }
    uint32_t FreeClusters() { return vol->FAT()->FreeClusterCount(true); }
    std::vector<unsigned long> ChainOf(FileID fid)
    {
        std::vector<unsigned long> out;
        std::unique_ptr<AudioFile> f(engine->GetFile(fid));
        if (!f)
            return out;
        for (unsigned long c = f->FirstAudioCluster(); f->IsValidCluster(c) && out.size() < 100;
             c = f->NextCluster(c, 1))
            out.push_back(c);
        return out;
    }
    long long spc = 0;
};

}  // namespace

TEST_F(ClusterMapTrim, UsedAtStartAndEndKeepsTheFirstRunAndMovesTheLast)
{
    std::vector<unsigned long> chain;
    FileID fid = MakeFile(6, &chain);
    ClusterMap clusters;
    ASSERT_EQ(Mark(clusters, fid, 0, 2), 0);
    ASSERT_EQ(Mark(clusters, fid, 4, 2), 0);
    ASSERT_EQ(Mark(clusters, fid, 5, 1), 0);  // marked twice: one mark
    const uint32_t before = FreeClusters();
    FileMap map;
    ASSERT_EQ(clusters.TrimFiles(&map, 0), 0);
    ASSERT_EQ(vol->Update(1), 0);
    EXPECT_EQ(FreeClusters(), before + 2);

    ASSERT_EQ(map.PartialCount(), 2);
    const FileMap::Partial *kept = map.PartialEntry(0);
    const FileMap::Partial *moved = map.PartialEntry(1);
    EXPECT_EQ(kept->oldID.ID(), fid.ID());
    EXPECT_EQ(kept->newID.ID(), fid.ID());
    EXPECT_EQ(kept->clusterOffset, 0u);
    EXPECT_EQ(kept->clusterCount, 2u);
    EXPECT_EQ(moved->oldID.ID(), fid.ID());
    EXPECT_NE(moved->newID.ID(), fid.ID());
    EXPECT_EQ(moved->clusterOffset, 4u);
    EXPECT_EQ(moved->clusterCount, 2u);
    EXPECT_EQ(ChainOf(fid), (std::vector<unsigned long>{chain[0], chain[1]}));
    EXPECT_EQ(ChainOf(moved->newID), (std::vector<unsigned long>{chain[4], chain[5]}));
    std::unique_ptr<AudioFile> f(engine->GetFile(moved->newID));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Size(), 2 * vol->BytesPerAudioCluster());
    EXPECT_TRUE(f->Entry()->IsArchive());
    Fsck();
}

TEST_F(ClusterMapTrim, AnUnusedTailIsFreedAndTheEmptyNewFileRemoved)
{
    std::vector<unsigned long> chain;
    FileID fid = MakeFile(5, &chain);
    ClusterMap clusters;
    ASSERT_EQ(Mark(clusters, fid, 0, 3), 0);
    const uint32_t before = FreeClusters();
    FileMap map;
    ASSERT_EQ(clusters.TrimFiles(&map, 0), 0);
    ASSERT_EQ(vol->Update(1), 0);
    EXPECT_EQ(FreeClusters(), before + 2);
    EXPECT_EQ(map.PartialCount(), 1);
    EXPECT_EQ(ChainOf(fid), (std::vector<unsigned long>{chain[0], chain[1], chain[2]}));
    std::string listing = nativetest::Mtools("mdir", image, "-b ::/AUDIO");
    EXPECT_EQ(listing.find("00000003"), std::string::npos) << listing;
    EXPECT_NE(listing.find("00000002"), std::string::npos) << listing;
    Fsck();
}

// A chain longer than its entry's size (a take cut short after its
// clusters were linked): the clusters beyond the size hold nothing a
// region plays and are not in the map, so a trim frees them with the rest
// rather than leaving them without an owner; the last run used or not.
TEST_F(ClusterMapTrim, ClustersBeyondTheSizeAreFreedWithTheTrim)
{
    struct Case {
        std::vector<long long> used;  // mapped clusters a region plays
        uint32_t freed;               // 2 beyond the size among them
        std::vector<size_t> kept;     // chain indexes left in the file
    } cases[] = {{{0, 2}, 3, {0}}, {{0, 1}, 3, {0, 1}}};
    for (const Case &c : cases) {
        std::vector<unsigned long> chain;
        FileID fid = MakeFile(5, &chain);
        {
            std::unique_ptr<AudioFile> f(engine->GetFile(fid));
            ASSERT_NE(f, nullptr);
            f->Size(3 * vol->BytesPerAudioCluster());
            f->Dir()->SetDirty(f->Entry());
        }
        ASSERT_EQ(vol->Update(1), 0);
        ClusterMap clusters;
        for (long long u : c.used)
            ASSERT_EQ(Mark(clusters, fid, u, 1), 0);
        ASSERT_EQ(clusters.FindFile(fid)->ClusterCount(), 3);
        const uint32_t before = FreeClusters();
        FileMap map;
        ASSERT_EQ(clusters.TrimFiles(&map, 0), 0);
        ASSERT_EQ(vol->Update(1), 0);
        EXPECT_EQ(FreeClusters(), before + c.freed);
        std::vector<unsigned long> kept;
        for (size_t i : c.kept)
            kept.push_back(chain[i]);
        EXPECT_EQ(ChainOf(fid), kept);
        Fsck();
    }
}

TEST_F(ClusterMapTrim, WhollyUsedAndWhollyUnusedFilesAreLeft)
{
    FileID used = MakeFile(3);
    FileID unused = MakeFile(3);
    ClusterMap clusters;
    ASSERT_EQ(Mark(clusters, used, 0, 3), 0);
    ASSERT_NE(clusters.AddFile(unused), nullptr);
    const uint32_t before = FreeClusters();
    FileMap map;
    morva::test::LogCapture log;
    ASSERT_EQ(clusters.TrimFiles(&map, 0), 0);
    EXPECT_EQ(log.Count("Trim: UNEXPECTED DELETE OF 00000003.SND!"), 1) << log.Text();
    EXPECT_EQ(FreeClusters(), before);
    EXPECT_EQ(map.PartialCount(), 0);
    EXPECT_EQ(ChainOf(unused).size(), 3u);
    ASSERT_EQ(vol->Update(1), 0);
    Fsck();
}

TEST_F(ClusterMapTrim, LibraryFilesAreTrimmedOnlyWithTheFlag)
{
    FileID fid = MakeFile(4);
    FileID shared = fid;
    shared.LibBit(1);
    for (int libFlag : {0, 1}) {
        ClusterMap clusters;
        ASSERT_EQ(Mark(clusters, shared, 0, 1), 0);
        ASSERT_EQ(Mark(clusters, shared, 3, 1), 0);
        FileMap map;
        ASSERT_EQ(vol->Update(1), 0);
        const uint32_t before = FreeClusters();
        ASSERT_EQ(clusters.TrimFiles(&map, libFlag), 0);
        ASSERT_EQ(vol->Update(1), 0);
        EXPECT_EQ(FreeClusters(), before + (libFlag ? 2 : 0)) << libFlag;
        EXPECT_EQ(map.PartialCount(), libFlag ? 2 : 0) << libFlag;
        if (libFlag) {
            // The run moved out of a library file lands in a library file.
            EXPECT_TRUE(map.PartialEntry(1)->newID.IsLib());
            ASSERT_EQ(vol->Update(1), 0);
            char name[16];
            std::snprintf(name, sizeof name, "%08lX", map.PartialEntry(1)->newID.ID() & 0xFFFFFFul);
            std::string listing = nativetest::Mtools("mdir", image, "-b ::/AUDIO");
            EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
            Fsck();
        }
    }
}

TEST_F(ClusterMapTrim, BadChainsAndRegionsBeyondThem)
{
    std::vector<unsigned long> chain;
    FileID fid = MakeFile(3, &chain);
    {
        ClusterMap clusters;
        morva::test::LogCapture log;
        EXPECT_EQ(Mark(clusters, fid, 2, 3), err::FileNotFound);
        EXPECT_EQ(log.Count("Mark(BadRegion)"), 1);
        ChainMap *m = clusters.FindFile(fid);
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->IsUsed(1));
        EXPECT_TRUE(m->IsUsed(2));
    }
    // A chain that leaves the table part-way: 28, and no map is kept.
    vol->FAT()->SetNextCluster(uint32_t(chain[1]), 1);
    ClusterMap clusters;
    EXPECT_EQ(Mark(clusters, fid, 0, 1), err::InvalidCluster);
    EXPECT_EQ(clusters.FileCount(), 0);
    EXPECT_EQ(clusters.FindFile(fid), nullptr);
    // A chain that runs back into itself: the same, the cluster met
    // again named.
    vol->FAT()->SetNextCluster(uint32_t(chain[1]), uint32_t(chain[0]));
    {
        morva::test::LogCapture log;
        EXPECT_EQ(Mark(clusters, fid, 0, 1), err::InvalidCluster);
        EXPECT_EQ(log.Count("ChainMap::CreateMap cluster 2 is invalid"), 1) << log.Text();
        EXPECT_EQ(clusters.FileCount(), 0);
    }
    vol->FAT()->SetNextCluster(uint32_t(chain[1]), uint32_t(chain[2]));
    // A file that is not there: a map without clusters, never trimmed.
    EXPECT_EQ(Mark(clusters, FileID(0x7777ul), 0, 1), 0);
    EXPECT_EQ(clusters.FileCount(), 1);
}

TEST_F(ClusterMapTrim, ADiskFullTrimKeepsTheRestOfTheChainInTheFile)
{
    std::vector<unsigned long> chain;
    FileID fid = MakeFile(7, &chain);
    ClusterMap clusters;
    ASSERT_EQ(Mark(clusters, fid, 0, 1), 0);
    ASSERT_EQ(Mark(clusters, fid, 2, 1), 0);
    ASSERT_EQ(Mark(clusters, fid, 4, 1), 0);
    ASSERT_EQ(Mark(clusters, fid, 6, 1), 0);
    // No room for a new file: no cluster to grow the folder into, and
    // its last unit full.
    ASSERT_EQ(vol->ReserveFile("\\FILL.BIN", vol->FreeBytes()), 0);
    for (int i = 0; i < 4096; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%07d.TMP", i);
        if (!audio->CreateEntry(name, 0))
            break;
    }
    FileMap map;
    morva::test::LogCapture log;
    EXPECT_EQ(clusters.TrimFiles(&map, 0), err::DiskFull);
    EXPECT_EQ(log.Count("Trim: PUKE! The disk is full!"), 1);
    // Nothing could move: the whole chain stays in the file, recorded.
    ASSERT_EQ(map.PartialCount(), 1);
    EXPECT_EQ(map.PartialEntry(0)->clusterOffset, 0u);
    EXPECT_EQ(map.PartialEntry(0)->clusterCount, 7u);
    EXPECT_EQ(ChainOf(fid), chain);
    ASSERT_EQ(vol->Update(1), 0);
    Fsck();
}

// The volume takes one more file only: the first moved run gets it, and the rest of
// the chain stays with that run's file; regions of the later runs map there.
TEST_F(ClusterMapTrim, ADiskFullTrimKeepsTheRunsAlreadyMoved)
{
    std::vector<unsigned long> chain;
    FileID fid = MakeFile(7, &chain);
    ClusterMap clusters;
    for (long long c : {0, 2, 4, 6})
        ASSERT_EQ(Mark(clusters, fid, c, 1), 0);
    ASSERT_EQ(vol->Update(1), 0);
    const uint32_t before = FreeClusters();
    engine->newFileBudget = 1;

    FileMap map;
    morva::test::LogCapture log;
    EXPECT_EQ(clusters.TrimFiles(&map, 0), err::DiskFull);
    EXPECT_EQ(log.Count("Trim: PUKE! The disk is full!"), 1);
    ASSERT_EQ(map.PartialCount(), 2);
    const FileMap::Partial *kept = map.PartialEntry(0);
    const FileMap::Partial *moved = map.PartialEntry(1);
    EXPECT_EQ(kept->newID.ID(), fid.ID());
    EXPECT_EQ(kept->clusterOffset, 0u);
    EXPECT_EQ(kept->clusterCount, 1u);
    EXPECT_NE(moved->newID.ID(), fid.ID());
    EXPECT_EQ(moved->clusterOffset, 2u);
    EXPECT_EQ(moved->clusterCount, 5u);
    EXPECT_EQ(ChainOf(fid), (std::vector<unsigned long>{chain[0]}));
    EXPECT_EQ(ChainOf(moved->newID), (std::vector<unsigned long>(chain.begin() + 2, chain.end())));
    ASSERT_EQ(vol->Update(1), 0);
    EXPECT_EQ(FreeClusters(), before + 1);
    Fsck();

    // A region of the last run plays the same cluster from the moved file.
    RegionList list(10);
    list.AddTail(new Region(SampleNumber(0), fid, SampleNumber(6 * spc + 5), SampleNumber(100)), DelRegion);
    list.Map(&map);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetHead()->File().ID(), moved->newID.ID());
    EXPECT_EQ((long long)list.GetHead()->FileOffset(), 4 * spc + 5);
    list.DestroyAll();
}

TEST_F(ClusterMapTrim, ARegionListMarksEveryRegionAndReportsTheFirstFailure)
{
    FileID fid = MakeFile(4);
    RegionList list(10);
    list.AddTail(new Region(SampleNumber(0), fid, SampleNumber(3 * spc), SampleNumber(2 * spc)), DelRegion);
    list.AddTail(new Region(SampleNumber(10 * spc), fid, SampleNumber(0), SampleNumber(spc)), DelRegion);
    ClusterMap clusters;
    EXPECT_EQ(list.MarkRegions(&clusters), err::FileNotFound);
    ChainMap *m = clusters.FindFile(fid);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->IsUsed(0));
    EXPECT_FALSE(m->IsUsed(1));
    EXPECT_TRUE(m->IsUsed(3));
    list.DestroyAll();
}

namespace {

class ClusterMapTrimBwav : public nativeengine::NativeEngineTest {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        MountNative(true);
    }
};

}  // namespace

// A take that stopped part-way through its last cluster: that cluster is
// still one of the file's, marked by the regions that play it and trimmed
// with the rest. (Each run's file then holds whole clusters, which
// fsck.fat accepts.)
TEST_F(ClusterMapTrimBwav, APartLastClusterBelongsToTheFile)
{
    const unsigned long C = vol->BytesPerAudioCluster();
    const long long spc = (long long)vol->SamplesPerCluster();
    FileID fid;
    std::unique_ptr<AudioFile> file(
        engine->GetNewVolumeFile({.volume = kBay, .fid = &fid, .start = SampleNumber(0).Bias()}));
    ASSERT_NE(file, nullptr);
    std::vector<unsigned long> chain = Record(file.get(), 4);
    const unsigned long size = 3 * C + C / 2;
    ASSERT_EQ(engine->UpdateFileInfo(file.get(), {.length = size, .start = SampleNumber(0).Bias(), .flattened = 1}), 0);
    file->Size(size);
    file.reset();
    ASSERT_EQ(vol->Update(1), 0);
    ASSERT_EQ(vol->ReclaimReservedClusters(1), 0);

    ClusterMap clusters;
    Region first(SampleNumber(0), fid, SampleNumber(0), SampleNumber(spc));
    Region last(SampleNumber(10 * spc), fid, SampleNumber(3 * spc), SampleNumber(spc / 4));
    ASSERT_EQ(clusters.MarkRegion(&first), 0);
    EXPECT_EQ(clusters.MarkRegion(&last), 0);
    ChainMap *m = clusters.FindFile(fid);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->ClusterCount(), 4);
    EXPECT_EQ(m->Cluster(3), chain[3]);
    EXPECT_TRUE(m->IsUsed(3));

    FileMap map;
    ASSERT_EQ(clusters.TrimFiles(&map, 0), 0);
    ASSERT_EQ(map.PartialCount(), 2);
    EXPECT_EQ(map.PartialEntry(1)->clusterOffset, 3u);
    EXPECT_EQ(map.PartialEntry(1)->clusterCount, 1u);
    ASSERT_EQ(vol->Update(1), 0);
    Fsck();
}

// One file played under both forms of its identifier, with and without the
// library bit (a project that shared it and one that still names it the
// old way): one chain, marked by both, trimmed once, and every region of
// either form mapped onto the clusters it played.
TEST_F(ClusterMapTrim, BothFormsOfAnIdentifierShareOneChain)
{
    std::vector<unsigned long> chain;
    FileID plain = MakeFile(5, &chain);
    FileID shared = plain;
    shared.LibBit(1);
    ClusterMap clusters;
    ASSERT_EQ(Mark(clusters, plain, 0, 1), 0);
    ASSERT_EQ(Mark(clusters, shared, 3, 1), 0);
    EXPECT_EQ(clusters.FileCount(), 1);
    ASSERT_EQ(vol->Update(1), 0);
    const uint32_t before = FreeClusters();
    FileMap map;
    ASSERT_EQ(clusters.TrimFiles(&map, 1), 0);
    ASSERT_EQ(vol->Update(1), 0);
    EXPECT_EQ(FreeClusters(), before + 3);
    Fsck();

    RegionList list(10);
    list.AddTail(new Region(SampleNumber(0), plain, SampleNumber(10), SampleNumber(100)), DelRegion);
    list.AddTail(new Region(SampleNumber(10 * spc), shared, SampleNumber(3 * spc + 10), SampleNumber(100)), DelRegion);
    list.Map(&map);
    ASSERT_EQ(list.GetCount(), 2);
    for (void *pos = list.GetHeadPosition(); pos;) {
        const Region *r = list.GetNext(pos);
        std::vector<unsigned long> now = ChainOf(r->File());
        const long long c = (long long)r->FileOffset() / spc;
        ASSERT_LT(c, (long long)now.size()) << std::hex << r->File().ID();
        EXPECT_EQ(now[size_t(c)], chain[r->StartSample() == 0 ? 0 : 3]);
        EXPECT_EQ((long long)r->FileOffset() % spc, 10);
    }
    list.DestroyAll();
}

namespace {

// A volume whose audio clusters take three table clusters each, its table
// clusters one real cluster or a metacluster of four. Files are built
// from reservations, three table clusters at a time, with a pattern in
// every table cluster so a region can be checked to play the same bytes
// after the trim.
class ClusterMapTrimMega : public nativeengine::NativeEngineTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override
    {
        NativeEngineTest::SetUp();
        fs->Volume(kBay)->DeviceID(disk, fs->Device(unsigned(disk)));
        FileVolume *v = fs->ResetVolume(kBay, disk, -1, 0);
        ASSERT_NE(v, nullptr);
        nativetest::FormatSpec spec;
        spec.sectors = nativeengine::kDiskMB * 2048;
        spec.metaClusters = GetParam();
        spec.kind = BootSector::kFAT32;
        spec.label = "!MORVA!";
        std::unique_ptr<BootSector> bs = nativetest::FormatLikeFormatter(fs->Device(unsigned(disk)), spec);
        ASSERT_NE(bs, nullptr);
        bs->OEMName("DAZUVI01");
        ASSERT_EQ(bs->Write(false), 0);
        ASSERT_EQ(v->Initialize("!MORVA!", 512), 0);
        ASSERT_EQ(v->CreateDir("\\AUDIO", 2, false), 0);
        ASSERT_EQ(v->Update(1), 0);
        (void)v->Unmount(1);
        engine = MakeEngine();
        ASSERT_EQ(engine->Mount(), 0);
        vol = engine->Volume(kBay);
        audio = engine->AudioDir(kBay);
        ASSERT_NE(vol, nullptr);
        ASSERT_NE(audio, nullptr);
        ASSERT_EQ(vol->AudioMegaCount(), 3u);
        spc = (long long)vol->SamplesPerCluster();
        dev = fs->Device(unsigned(disk));
        ASSERT_NE(dev, nullptr);
    }
    // A file of n audio clusters; the first table cluster of each.
    FileID MakeFile(int n, std::vector<unsigned long> *chain)
    {
        FileID fid;
        std::unique_ptr<AudioFile> file(
            engine->GetNewVolumeFile({.volume = kBay, .fid = &fid, .start = SampleNumber(0).Bias()}));
        EXPECT_NE(file, nullptr);
        if (!file)
            return fid;
        for (int i = 0; i < n; ++i) {
            // Three reserved in a row make an audio cluster; the others
            // reserved on the way are given back below.
            unsigned long id = 0, c = 0;
            for (int got = 0, tries = 0; got < 3 && tries < 1000; ++tries) {
                unsigned long r = vol->ReservedAudioCluster().ID();
                unsigned long l = vol->LogicalCluster(r);
                if (got == 0 || l != c + unsigned(got)) {
                    id = r;
                    c = l;
                    got = 1;
                } else {
                    ++got;
                }
            }
            int flags = RFATFile::kMustBeReserved;
            EXPECT_EQ(file->AddCluster(&id, vol->BytesPerAudioCluster(), &flags), 0);
            chain->push_back(c);
            for (unsigned long k = 0; k < 3; ++k)
                Stamp(uint32_t(c + k));
        }
        const unsigned long size = (unsigned long)n * vol->BytesPerAudioCluster();
        EXPECT_EQ(engine->UpdateFileInfo(file.get(), {.length = size, .start = SampleNumber(0).Bias(), .flattened = 1}),
                  0);
        file->Size(size);
        file.reset();
        EXPECT_EQ(vol->Update(1), 0);
        EXPECT_EQ(vol->ReclaimReservedClusters(1), 0);
        return fid;
    }
    int Mark(ClusterMap &map, FileID fid, long long cluster)
    {
        Region r(SampleNumber(1000000 + cluster * spc), fid, SampleNumber(cluster * spc), SampleNumber(spc));
        return map.MarkRegion(&r);
    }
    // The table cluster's number in the first bytes of its first sector.
    void Stamp(uint32_t c)
    {
        std::vector<unsigned char> sector(512, 0);
        std::memcpy(sector.data(), &c, sizeof c);
        EXPECT_EQ(dev->WriteSectors(sector.data(), (unsigned long)vol->FAT()->MapSector(c, 0), 512, 1), 0);
    }
    // What the file holds at the start of each table cluster from audio
    // cluster `from` on, read through its chain; 0 where the chain ends.
    std::vector<uint32_t> Played(FileID fid, int from, int count)
    {
        std::vector<uint32_t> out;
        std::unique_ptr<AudioFile> f(engine->GetFile(fid));
        if (!f)
            return out;
        const uint64_t perTable = vol->BytesPerCluster() / 512;
        for (int i = from * 3; i < (from + count) * 3; ++i) {
            uint64_t s = vol->FAT()->MapSector(uint32_t(f->FirstAudioCluster()), uint64_t(i) * perTable);
            uint32_t stamp = 0;
            std::vector<unsigned char> sector(512, 0);
            if (s && dev->ReadSectors(sector.data(), (unsigned long)s, 512, 1) == 0)
                std::memcpy(&stamp, sector.data(), sizeof stamp);
            out.push_back(stamp);
        }
        return out;
    }
    // The file's chain, table cluster by table cluster.
    std::vector<unsigned long> TableChainOf(FileID fid)
    {
        std::vector<unsigned long> out;
        std::unique_ptr<AudioFile> f(engine->GetFile(fid));
        if (!f)
            return out;
        for (unsigned long c = f->FirstAudioCluster(); f->IsValidCluster(c) && out.size() < 100;
             c = f->RFATFile::NextCluster(c, 1))
            out.push_back(c);
        return out;
    }
    long long spc = 0;
    SDevice *dev = nullptr;
};

}  // namespace

// Every unused audio cluster gives back all three of its table clusters,
// and every run's chain ends after the last table cluster of its last
// audio cluster; a chain longer than the size loses the rest too.
TEST_P(ClusterMapTrimMega, EveryTableClusterOfAnAudioClusterIsTrimmed)
{
    struct Case {
        int clusters;  // audio clusters linked
        int sized;     // audio clusters the size covers
        std::vector<long long> used;
        uint32_t freedAudio;  // audio clusters given back
    } cases[] = {
        {6, 6, {0, 1, 4}, 3},
        {6, 5, {0, 2}, 4},
        {5, 5, {1, 3}, 3},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n++);
        std::vector<unsigned long> chain;
        FileID fid = MakeFile(c.clusters, &chain);
        ASSERT_EQ(chain.size(), size_t(c.clusters));
        if (c.sized != c.clusters) {
            std::unique_ptr<AudioFile> f(engine->GetFile(fid));
            ASSERT_NE(f, nullptr);
            f->Size((unsigned long)c.sized * vol->BytesPerAudioCluster());
            f->Dir()->SetDirty(f->Entry());
            ASSERT_EQ(vol->Update(1), 0);
        }
        ClusterMap clusters;
        for (long long u : c.used)
            ASSERT_EQ(Mark(clusters, fid, u), 0);
        ASSERT_EQ(vol->Update(1), 0);
        const uint32_t before = vol->FAT()->FreeClusterCount(true);
        FileMap map;
        ASSERT_EQ(clusters.TrimFiles(&map, 0), 0);
        ASSERT_EQ(vol->Update(1), 0);
        // Each run moved to a new file takes one table cluster for that
        // file's header.
        uint32_t moved = 0;
        for (int p = 0; p < map.PartialCount(); ++p)
            moved += map.PartialEntry(p)->newID.ID() != fid.ID() ? 1 : 0;
        EXPECT_EQ(vol->FAT()->FreeClusterCount(true), before + 3 * c.freedAudio - moved);

        // Each run's file holds exactly the run's table clusters and plays
        // what the run played before.
        ASSERT_GT(map.PartialCount(), 0);
        for (int p = 0; p < map.PartialCount(); ++p) {
            const FileMap::Partial *run = map.PartialEntry(p);
            std::vector<unsigned long> tables;
            std::vector<uint32_t> stamps;
            for (unsigned long i = run->clusterOffset; i < run->clusterOffset + run->clusterCount; ++i)
                for (unsigned long k = 0; k < 3; ++k) {
                    tables.push_back(chain[i] + k);
                    stamps.push_back(uint32_t(chain[i] + k));
                }
            EXPECT_EQ(TableChainOf(run->newID), tables) << p;
            EXPECT_EQ(Played(run->newID, 0, int(run->clusterCount)), stamps) << p;
            std::unique_ptr<AudioFile> f(engine->GetFile(run->newID));
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->Size(), run->clusterCount * vol->BytesPerAudioCluster());
        }
        std::string out = Fsck();
        EXPECT_EQ(out.find("lost"), std::string::npos) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(TableClusters, ClusterMapTrimMega, ::testing::Values(1u, 4u));
